#pragma once
// The loops of a track in the Sequence window: a start marker where each repeated stretch begins
// and an end marker where it ends, with the repeat count beside the end (two infinity signs for
// an endless loop) and, while the song plays inside the repeats, the pass being played beside
// the start. A double click on a marker changes that loop in the Looping Options dialog.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct TrackRecord;

// The two markers of loop record `index` in a row whose lane is `lane`.
Rect LoopStartMarkerRect(const TrackRecord* track, const Rect& lane, UInt32 index);
Rect LoopEndMarkerRect(const TrackRecord* track, const Rect& lane, UInt32 index);

// Draws the markers of a looped track's loops that start before `rightTick`.
void DrawLoopMarkers(TrackRecord* track, const Rect& lane, SInt32 rightTick);

// The loop record whose marker lies under the point (the last records first), -1 for none or a
// track that is not looped.
SInt32 HitLoopMarker(const TrackRecord* track, const Rect& lane, Point p);

// The pass shown for the play position: that of the first loop while the position lies from its
// start to the end of its repeats, else 0.
SInt32 CurrentLoopPass(const TrackRecord* track, SInt32 playTick);
// The start markers of a row's loops with the pass number beside them, marked for repainting.
void InvalidateLoopMarkers(int row);
// Called as the play position moves: when the pass the row's track shows has changed since the
// last call for that row, its start markers are repainted at once. True when they were.
bool FollowLoopPass(int row, const TrackRecord* track, SInt32 playTick);
