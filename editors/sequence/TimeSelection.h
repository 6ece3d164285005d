#pragma once
// The time selection as the arrow tool sets it: in the time strip (the ruler band above the
// lanes) its ends snap outward to whole beats, or to bars, or to whole groups of bars when the
// press was on a bar label; elsewhere they stay where the mouse put them. A Shift-click moves
// the nearer end. Also the selection band drawn over the lanes.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// Set by the click dispatch while the press lies in the time strip, and while it hit a bar label.
extern bool gInTimeStrip;
extern bool gOnBarLabel;

SInt32 CeilToBar(SInt32 tick);
SInt32 FloorToBar(SInt32 tick);
SInt32 CeilToBeat(SInt32 tick);
SInt32 FloorToBeat(SInt32 tick);
// The bars one bar label stands for at a zoom level: 1 below level 7, else 2^(level - 6).
int SelectionBarStep(int zoomLevel);
SInt32 SnapSelectionStart(SInt32 tick);
SInt32 SnapSelectionEnd(SInt32 tick);
// The selection from a drag's anchor to the pointer (Shift keeps the anchor as the end of a
// backwards drag).
void SetSelectionFromDrag(SInt32 anchor, SInt32 pointer, bool shift);
SInt32 SelectionMidpoint();
// The press that starts a band; gives the anchor tick the band is dragged from.
SInt32 ClickSelection(SInt32 anchor, bool extend);

// On audio shown in sample frames the selection stays in frames: true while the view scrolls by
// frames, the press is outside the time strip and the current track plays audio (its own or a
// rendered instrument's).
bool IsSampleSelection();
// The same rules in frames: a press makes the point (with extend the nearer end moves, the
// anchor becoming the other end) and a drag orders anchor and pointer; both give the selection
// in the editor's sample rate.
SInt64 ClickSelectionSamples(SInt64 anchor, bool extend);
void SetSelectionSamplesFromDrag(SInt64 anchor, SInt64 pointer);

// The selection's part of a lane (empty when the selection lies outside it or is a point).
Rect SelectionRectInLane(const Rect& lane);
// Shades the selection over a lane that was just drawn (or marks a point selection's insertion
// line); called by the lane drawing after the lane's contents.
void DrawSelectionInLane(const Rect& lane);
