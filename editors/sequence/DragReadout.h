#pragma once
// The readout of a mouse gesture in the sequence window's control strip: three boxes with the
// position, the pitch and the value or length the gesture would produce.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// origin: the position (the tick at the mouse); pitch: a key (128 or more: none); tick: above 0
// the end whose length from origin box 2 shows, -2 "Long note!", another negative "Frozen!";
// value: shown in box 2 when 0 or more and no length is given.
void ShowDragReadout(SInt32 origin, int pitch, SInt32 tick, int value);
// The position box and the value box with a text made by the caller (a data lane's value in its
// own units).
void ShowDragReadoutValue(SInt32 origin, const std::string& value);
// The three boxes' texts as they are shown.
struct DragReadoutText {
    std::string position, pitch, value;
};
DragReadoutText CurrentDragReadout();
// A length as bars, beats and ticks ("1.0.0" for a bar at 4/4: bars, beats, ticks counted from 0).
std::string FormatLength(SInt32 length);
// A position as bar:beat:tick counted from 1 (ticks with three digits).
std::string FormatPosition(SInt32 tick);
// Draws the boxes into the window's strip (the window's drawing calls it).
void DrawDragReadout(const Rect& client);
// The boxes' rectangles.
Rect DragReadoutBox(int n);
