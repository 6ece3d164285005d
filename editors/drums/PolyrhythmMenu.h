#pragma once
// The pop-ups of a drum row on the "Drum Polyrhythms" lane: the row's menu (right button on its
// header) with the shift, the three velocities, the four accent levels, the exclusion group and
// the lock, each setting chosen from a second pop-up; and the pulse pop-up over the row's Pulse
// field. Both change the row's settings in the map; the caller regenerates the row.

#include "platform/toolbox/MacTypes.h"

// The short name of a pulse (note-value code 0..17): "4" a quarter, "8t" an eighth triplet, ...
const char* PulseLabel(int code);
// Whether a note-value code is a triplet length.
bool IsTripletPulse(int code);

// The row menu at (h, v) (screen) for 0-based row `row`: true when a setting changed.
bool PolyrhythmRowMenu(Handle map, int row, short h, short v);
// The pulse pop-up at (h, v): true when another pulse was chosen (the triplet feel follows it).
bool PolyrhythmPulsePopup(Handle map, int row, short h, short v);

// What the menus write, for a 0-based row's settings `s`: a velocity item (0 "None", k: 8k held
// to 127) into the accent (0), non-accent (1) or alternate (2) velocity, keeping each one's flag
// bit as the menu does; a level's accent count (held to 15) and its gradual mode (0..3).
void SetPolyVelocityItem(UInt8* s, int which, int item);
void SetPolyAccentCount(UInt8* s, int level, int count);
void SetPolyGradualMode(UInt8* s, int level, int mode);
