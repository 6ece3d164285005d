#pragma once
// Setup > MIDI Time Code...: the document's SMPTE frame rate, the current section's SMPTE start
// time, and how MIDI time code sync treats dropouts and errors.

#include "platform/toolbox/MacTypes.h"

// Runs the dialog; true when confirmed.
bool RunMtcSetupDialog();

// The frame rate by its index (0 = 24, 1 = 25, 2 = 30 drop frame, 3 = 30 non-drop frame per
// second): a negative index or one above 3 becomes 3; stored in the document and the current
// section, and the clock's frame and subframe rates follow.
void SetSmpteRate(SInt32 index);
int FramesPerSecond(int rateIndex);
// The lowest frame number a second has: 2 in drop-frame time at second 0 of a minute that is
// not a multiple of 10 (frames 0 and 1 of such a minute do not exist), else 0.
int DropFrameMinimum(int rateIndex, int second, int minute);

// Record fields the dialog edits: bit 0 of 140 shows incompatibility messages; 141 the errors
// tolerated before syncing.
constexpr Size kPrefMtcMessages = 140;
constexpr Size kPrefMtcTolerance = 141;
