#include "editors/sequence/NotePasses.h"

#include <algorithm>

std::vector<NotePass> PlanNotePasses(const std::vector<LaneLoop>& loops, bool looped, SInt32 trackLength,
                                     SInt32 leftTick, SInt32 rightTick, size_t maxPasses)
{
    std::vector<NotePass> passes;
    if (!looped) {
        passes.push_back(NotePass{});
        return passes;
    }
    if (loops.empty()) {
        // The whole track repeats at its length; nothing to repeat below a length of 2.
        const SInt32 period = trackLength - 1;
        if (period < 1) {
            passes.push_back(NotePass{});
            return passes;
        }
        SInt64 offset = SInt64(std::max<SInt32>(0, leftTick) / period) * period;
        while (offset <= rightTick && passes.size() < maxPasses) {
            passes.push_back(NotePass{1, period, static_cast<SInt32>(offset), offset >= period});
            offset += period;
        }
        return passes;
    }
    SInt32 cursor = 1;
    for (const LaneLoop& l : loops) {
        if (passes.size() >= maxPasses) return passes;
        passes.push_back(NotePass{cursor, l.end, 0, false});
        const SInt32 length = l.end - l.start;
        // The count counts every play of the region, the first included; forever shows none.
        for (SInt32 p = 1; p < l.count && length > 0 && passes.size() < maxPasses; ++p) {
            const SInt64 offset = SInt64(length) * p;
            if (SInt64(l.start) + offset > rightTick) break;
            passes.push_back(NotePass{l.start, l.end, static_cast<SInt32>(offset), true});
        }
        cursor = l.end;
    }
    // After the last loop the track's own events go on where its repeats end.
    const SInt32 resume = loops.back().resume;
    if (resume != 0x7FFFFFFF && passes.size() < maxPasses) passes.push_back(NotePass{std::max(cursor, resume), 0x7FFFFFFF, 0, false});
    return passes;
}

bool InsideLoopRepeat(const std::vector<LaneLoop>& loops, SInt32 tick)
{
    for (const LaneLoop& l : loops)
        if (l.resume >= tick) return l.end <= tick && tick <= l.resume - 1;
    return false;
}
