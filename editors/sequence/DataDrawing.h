#pragma once
// Drawing continuous data with the mouse in a data lane of the sequence window: the stroke goes
// into the lane's per-pixel curve, shows as it is drawn, and on release becomes the song's data
// for the lane (pitch bend, controller, after touch, program and poly after touch events of the
// row's track, note velocities, or tempo changes of the conductor list), as one undoable edit.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// A press in the sequence window at a window point; true when it fell in a data lane and drew.
// With Command the stroke is a straight line from the press; with Option it keeps the value of
// the press.
bool DataLaneClick(Point p, bool command, bool option);

// The columns from..to of a curve (inclusive, either order) set along a straight line from
// value a (at `from`) to value b (at `to`): value at i from the left end = left + i x (right -
// left) / max(1, width).
void InterpolateCurve(std::vector<SInt16>& values, int from, SInt16 a, int to, SInt16 b);
// After a stroke: in first..last, every column without a value takes the one before it (the
// first such column, with none before it, stays empty).
void CloseCurveGaps(std::vector<SInt16>& values, int first, int last, SInt32 threshold);

// Writes columns first..last of a curve into the current track as events of a data lane index
// (0 pitch bend, 1 controller, 3 after touch, 4 program change, 5 poly after touch): the lane's
// events in the columns' tick range are replaced by one event per column whose value differs
// from the column before it. `columnTick` gives a column's tick; `selector` is the controller
// number or the key; `channel` the MIDI channel of new events.
void WriteDrawnEvents(int index, const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int),
                      int selector, UInt8 channel);
// The same for the tempo lane: the tempo changes in the range replaced, tempos kept in 12.0 to
// 450.0 BPM (tenths 120..4500).
void WriteDrawnTempo(const std::vector<SInt16>& values, int first, int last, SInt32 (*columnTick)(int));
