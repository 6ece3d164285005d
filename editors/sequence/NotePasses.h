#pragma once
// What a note lane draws of a looped track: the track's own stretch of time, then each repeat
// of a loop's region at its offset in the ghost style, then the rest of the track; or, for a
// track that loops as a whole, its length minus one over and over. Events at or after the
// track's length, and events the loops' repeats cover, are drawn as ghosts too.

#include <vector>

#include "platform/toolbox/MacTypes.h"

// A loop as the lane sees it: the region start..end - 1 played `count` times (0 forever), its
// repeats taking the time from end to resume.
struct LaneLoop {
    SInt32 start = 0, end = 0, count = 0, resume = 0;
};

// One walk over the track's events: those with from <= tick < to, drawn at tick + offset;
// ghost: every note of it in the ghost style.
struct NotePass {
    SInt32 from = 1, to = 0x7FFFFFFF, offset = 0;
    bool ghost = false;
};

// The passes for a view from leftTick to rightTick. With loops, the regions repeat (a count of 1
// or 0 shows no repeat) and the rest of the track follows the last loop's repeats; a track that
// loops without loops repeats with period length - 1 from the period holding leftTick (ghosts
// from the second period on). At most `maxPasses` passes.
std::vector<NotePass> PlanNotePasses(const std::vector<LaneLoop>& loops, bool looped, SInt32 trackLength,
                                     SInt32 leftTick, SInt32 rightTick, size_t maxPasses = 4096);
// A tick lies inside a repeat when the first loop whose resume is not below it has end <= tick
// < resume.
bool InsideLoopRepeat(const std::vector<LaneLoop>& loops, SInt32 tick);
