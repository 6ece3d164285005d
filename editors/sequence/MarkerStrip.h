#pragma once
// Presses in the sequence window's markers strip (the band of marker flags above the bar
// numbers): the right button chooses which markers the strip shows, a press on a marker's label
// drags the marker along the time line.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// Whether a window point lies in the markers strip (right of the lanes' header column).
bool IsInMarkerStrip(Point p);
// The marker whose label lies under a window x in the strip: the last one in list order that the
// strip shows, its label from its x to x plus its name's width (8 more for plain and named
// markers, which carry a flag). False when none.
bool MarkerAtPoint(Point p, UInt32* index);
// Moves marker n to a tick, keeping the list in tick order (a marker keeps its place among those
// at the same tick) and its stored time that of its tick. False when n names no marker.
bool MoveMarkerToTick(UInt32 n, SInt32 tick);
// A press at p in the strip: with the right button the filter pop-up; on a marker the drag,
// one undoable edit when the marker moved.
void MarkerStripClick(Point p, bool rightButton);
