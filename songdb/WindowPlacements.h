#pragma once
// The window arrangement kept in the preferences fork between runs ('BMID' 193 "Windows", 616
// bytes in the machine's byte order): written at quit, read back while the preferences are read
// at start-up, when the windows are placed from it.

#include "platform/toolbox/MacTypes.h"

constexpr Size kWindowPlacementsSize = 616;
constexpr ResID kWindowPlacementsId = 193;

// The editor row height the record gave (0 when none).
extern UInt16 gEditorRowHeight;
// The frame placement and show command the record gave, for the start-up layout.
extern UInt8 gStoredFramePlacement[8];
extern UInt8 gStoredFrameShow;

// Builds the record from the windows as they stand and writes it to the preferences fork.
OSErr SaveWindowPlacements();
// Reads the record: the frame placement (8 bytes) and the layout byte come out; a row height of
// 1 to 64 is taken, a larger one ignored with a beep; each window is placed from its slot; the
// Tracks window's column positions go to the Tracks window and the current section. Returns the
// stored colour scheme id, 0 without a record.
SInt16 ReadWindowPlacements(UInt8 framePlacement[8], UInt8* layoutByte);
