#pragma once
// The least of the window placements kept in the preferences fork ('BMID' 193 "Windows", 616
// bytes in the machine's byte order) that reading the preferences needs: the record read back,
// the values that need no window taken over, and the stored colour scheme id. Placing the
// windows belongs to the window layout code; until it exists the record is kept for it in
// gWindowPlacements. The window placements proper replace this file.

#include "platform/toolbox/MacTypes.h"

constexpr Size kWindowPlacementsSize = 616;
constexpr ResID kWindowPlacementsId = 193;

// The record last read (null when there was none) and the editor row height it gave.
extern Handle gWindowPlacements;
extern UInt16 gEditorRowHeight;

// Reads the record from the preferences fork: the frame placement (8 bytes) and the layout
// byte come out; a row height of 1 to 64 is taken, a larger one ignored with a beep; the
// Tracks window's column positions go to the Tracks window and the current section. Returns
// the stored colour scheme id, 0 without a record.
SInt16 ReadWindowPlacements(UInt8 framePlacement[8], UInt8* layoutByte);
