#pragma once
// The result codes of the program. A result code is a signed 16-bit value, 0 for success:
// negative values are Mac-style system codes and the program's own codes below, 1 to 500 are
// the program's messages (code n is item n+1 of 'STR#' 505), and a value above 500 is a Win32
// error number plus 500.

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

constexpr OSErr kUnsupportedAsioTypeErr = -4;       // with gUnsupportedAsioType set
constexpr OSErr kProgressCancelledErr = -2019;      // the progress window's Stop
constexpr OSErr kPathTooLongErr = -2110;            // longer than the program's path buffers
constexpr OSErr kNotAFileErr = -1302;               // a folder, a pipe or a device, not a file
constexpr OSErr kResourceTooShortErr = -4940;       // a resource shorter than its format
constexpr OSErr kResourceBadSizeErr = -4941;        // a size that is none of the format's sizes
constexpr OSErr kAlreadyReportedErr = -9874;        // reported already, or given up silently

// The first and last program message codes, and the offset of Win32 errors.
constexpr SInt32 kFirstProgramMessage = 1;
constexpr SInt32 kLastProgramMessage = 500;
constexpr SInt32 kPlatformErrorBase = 500;

// The string list of the program's messages and the 'SERR' code table.
constexpr SInt16 kErrorMessageListId = 505;
constexpr SInt16 kErrorCodeTableId = 128;
constexpr SInt16 kMiscStringListId = 129;
constexpr SInt16 kMiscOutOfMemoryItem = 72;  // 1-based: "Out of memory"
