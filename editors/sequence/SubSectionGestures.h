#pragma once
// Section-play events in a note row of the sequence window: each is drawn as a bar at the
// display slot of the section it plays, named after that section. Its ends change where the
// played section starts (the left one, over whole bars of that section, the music keeping its
// place in time) and how long it plays (the right one); its body moves the event in time and
// all bars of that section to another slot.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "songdb/SongRecords.h"

// The offset into the played section in whole bars (two bytes of the event).
UInt32 SectionPlayOffsetBars(const SeqEvent* e);
void SetSectionPlayOffsetBars(SeqEvent* e, UInt32 bars);
// The section a section-play event of the track plays (null when the reference names none).
SectionHeader* PlayedSection(TrackRecord* track, const SeqEvent* e);
SInt32 SectionTicksPerBar(const SectionHeader* section);

// The hit code of x on a bar [left, right): 3 the left handle (its first 12 pixels), 4 the
// right handle (from 11 pixels before its end to 2 after), 1 the body, 0 outside.
enum : int { kSubSectionNone = 0, kSubSectionBody = 1, kSubSectionLeft = 3, kSubSectionRight = 4 };
int SubSectionHitCode(int left, int right, int x);
// The start a left-handle drag gives: `snapped` (the mouse's tick snapped to the played
// section's bars) is taken whole bars of the played section after the event's origin (the tick
// where that section's bar 1 lies), rounded half away from zero; before the origin, the origin.
SInt32 SubSectionStartFor(SInt32 snapped, SInt32 origin, SInt32 ticksPerBar);

// The bar's rectangle of a section-play event in a row (window coordinates).
Rect SubSectionBarRect(int row, const SeqEvent* e, const SectionHeader* played);

// The bar under a window point in a row and the part of it that the point is on.
struct SubSectionHit {
    int code = kSubSectionNone;
    UInt32 offset = 0;  // of the event in the track's list
    SeqEvent event{};
    Rect bar{};
};
SubSectionHit SubSectionAtPoint(int row, Point p);

// The press on a bar: with apply, the gesture of its part runs. Gives the hit code.
int SubSectionClick(int row, Point p, bool apply);
