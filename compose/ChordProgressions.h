#pragma once
// Special > Chord Progressions: the submenu's commands.

#include "platform/toolbox/MacTypes.h"

// The submenu by item: 8 "Detect && Insert Chords" names the chords of the current track's notes
// in the time selection as chord markers. Items 4 and 6 are the progression lists, run by their
// own menus.
void ChordProgressionCommand(SInt16 item);
constexpr SInt16 kDetectChordsItem = 8;
