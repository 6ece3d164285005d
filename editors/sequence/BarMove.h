#pragma once
// The Bar Move tool: a bar line is dragged to a place in the music (typically a downbeat that
// was played freely). The bar line keeps its tick; the music between the two neighbouring bar
// lines is rescaled instead, so that what lay under the pointer now lies on the bar line, and
// the tempo of the two bars follows, so that every event still plays at its old real time.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// One move: the bar line at `line` (with the bar lines `before` and `after` around it) is
// dragged to `target`, before < target < after.
struct BarLineMove {
    SInt32 before = 0;
    SInt32 line = 0;
    SInt32 after = 0;
    SInt32 target = 0;
};

// The bar line a press at `tick` takes: within PPQ/16 ticks after a bar's start that bar's line,
// within PPQ/16 ticks before the next bar that one's. The song's first bar line cannot move.
// False (the tool then acts as the arrow) for a press anywhere else.
bool BarLineNearTick(SInt32 tick, BarLineMove* move);
// The target kept at least PPQ/16 ticks inside the two neighbouring bar lines.
SInt32 ClampBarMoveTarget(const BarLineMove& move, SInt32 target);

// Where a tick goes: [before, target) becomes [before, line), [target, after) becomes
// [line, after); ticks outside stay.
SInt32 BarMoveMapTick(const BarLineMove& move, SInt32 tick);
// Every event of a list body rescaled (notes and section plays by their start and end, at least
// a tick long), the list re-sorted.
void RescaleEventsForBarMove(std::vector<UInt8>& body, const BarLineMove& move);
// The current section's conductor: tempo, key and master-volume entries between the
// neighbouring bar lines rescaled (meters stay at their bars); the tempo of each half scaled by
// how much its ticks shrank or grew, and set at the two outer bar lines and the moved one.
OSErr RescaleConductorForBarMove(const BarLineMove& move);
// The whole move as one undoable edit of every track and the conductor ("Scale Time").
OSErr ApplyBarLineMove(const BarLineMove& move);

// The bar line being dragged (the target's tick), drawn in the lanes; 0 when none.
extern SInt32 gBarMoveFeedbackTick;

void BarMoveToolClick(int row, Point p);
