#pragma once
// The pop-ups of a drum row on the "Drum Polyrhythms" lane: the row's menu (right button on its
// header) with the shift, the three velocities, the four accent levels, the exclusion group and
// the lock, each setting chosen from a second pop-up; and the pulse pop-up over the row's Pulse
// field. Both change the row's settings in the map; the caller regenerates the row.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"
#include "songdb/SongRecords.h"

// The short name of a pulse (note-value code 0..17): "4" a quarter, "8t" an eighth triplet, ...
const char* PulseLabel(int code);
// Whether a note-value code is a triplet or a dotted length, and the plain value it is a form
// of (0 whole, 1 half, 2 quarter ... 6 sixty-fourth; -1 for no code).
bool IsTripletPulse(int code);
bool IsDottedPulse(int code);
int PulseBaseValue(int code);
// A pulse's note value drawn as a small note inside `box` in the current colour: an open or
// filled head, its stem and flags, the dot of a dotted value, a 3 over a triplet.
void DrawPulseGlyph(const Rect& box, int code);

// What a choice from the row menu asks of the lane.
enum PolyrhythmMenuResult : int {
    kPolyMenuNothing = 0,
    kPolyMenuChanged = 1,     // a setting of the row changed: regenerate unless it is locked
    kPolyMenuRegenerate = 2,  // the generation range changed: regenerate now
};
// The row menu at (h, v) (screen) for 0-based row `row` of track `track`'s map.
PolyrhythmMenuResult PolyrhythmRowMenu(TrackRecord* track, Handle map, int row, short h, short v);

// The generation range of a track: the two items of the row menu as they read, and what they
// set: the start from the time selection's start (the first step falls on the selection's
// first tick), the end from its end (none when the selection is empty).
std::string GenerationMenuItem(const TrackRecord* track, bool end);
void SetGenerationStartFromSelection(TrackRecord* track);
void SetGenerationEndFromSelection(TrackRecord* track);

// The "Drum Shift Clocks" dialog over a shift in ticks: false when cancelled. A value outside
// -32767..32767 is held to that range with a beep.
bool AskShiftClocks(SInt16 current, SInt16* ticks);
// The dialog while it is open (null otherwise).
extern HWND gShiftClocksDialog;
// The test hook: answers instead of the dialog.
using ShiftClocksHook = bool (*)(SInt16 current, SInt16* ticks);
void SetShiftClocksHook(ShiftClocksHook hook);
// The pulse pop-up at (h, v): true when another pulse was chosen (the triplet feel follows it).
bool PolyrhythmPulsePopup(Handle map, int row, short h, short v);

// What the menus write, for a 0-based row's settings `s`: a velocity item (0 "None", k: 8k held
// to 127) into the accent (0), non-accent (1) or alternate (2) velocity, keeping each one's flag
// bit as the menu does; a level's accent count (held to 15) and its gradual mode (0..3).
void SetPolyVelocityItem(UInt8* s, int which, int item);
void SetPolyAccentCount(UInt8* s, int level, int count);
void SetPolyGradualMode(UInt8* s, int level, int mode);
