#pragma once
// The least of the shell's cursor setter that the notation editor calls; the shell's cursors
// proper replace this file.

#include "platform/toolbox/MacTypes.h"

constexpr SInt16 kShellArrowCursor = 0;
constexpr SInt16 kShellIBeamCursor = 4;
constexpr SInt16 kShellWaitCursor = 7;
constexpr SInt16 kShellBusyCursor = 1256;
constexpr SInt16 kShellCrossCursor = 32515;  // system cursors go by their Win32 number

// Sets the cursor by id: 0 arrow, 4 I-beam, 7 wait, 1256 the busy cursor, 32512 and up a system
// cursor; an id it does not know keeps the cursor as it is.
void SetCursorById(SInt16 id);
// The id of the cursor last set.
SInt16 CurrentCursorId();
