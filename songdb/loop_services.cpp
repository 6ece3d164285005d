/*
 * Checks a track's loop list and sets it up for a start at a given tick. PositionLoopsAt gets the
 * usable records from TrackLoops, resets them all, then looks for the first whose repeats are not
 * over at that tick. The result is spread over the loop records, the header's current index and
 * the track's lengthTicks.
 */
#include "songdb/loop_services.h"

#include <algorithm>

#include "platform/toolbox/MacMemory.h"
#include "songdb/EventList.h"

// The returned pointer leads into the handle's block, so it holds only while that block stays
// where it is.
TrackLoopHeader* TrackLoops(TrackRecord* track, UInt32* records)
{
    *records = 0;
    Handle h = track ? track->loops.get() : nullptr;
    if (!h || !*h) return nullptr;
    const Size size = GetHandleSize(h);
    if (size < static_cast<Size>(sizeof(TrackLoopHeader))) return nullptr;
    auto* header = reinterpret_cast<TrackLoopHeader*>(*h);
    // A count past the block, or a record that spans nothing, would send the player reading
    // beyond the list or looping on one tick; the list ends before either.
    const UInt64 room = static_cast<UInt64>(size - sizeof(TrackLoopHeader)) / sizeof(TrackLoopRecord);
    const UInt32 counted = static_cast<UInt32>(std::min<UInt64>(header->count, room));
    auto* r = reinterpret_cast<TrackLoopRecord*>(header + 1);
    UInt32 n = 0;
    while (n < counted && SInt32(r[n].start) > 0 && SInt32(r[n].end) > SInt32(r[n].start)) ++n;
    *records = n;
    return header;
}

// Does no range check; index must be below the record count TrackLoops gave.
TrackLoopRecord* TrackLoopAt(TrackLoopHeader* header, UInt32 index)
{
    return reinterpret_cast<TrackLoopRecord*>(header + 1) + index;
}

namespace {

// Start 100, end 500 and limit 3 give 100 + 400 x 3 = 1300. The sum is made in 64 bits and capped
// at the endless value, so a large limit cannot overflow.
SInt32 ResumeTick(const TrackLoopRecord& r)
{
    if (SInt32(r.limit) <= 0) return kEndlessLoopResume;
    const SInt64 resume = SInt64(SInt32(r.start)) + SInt64(SInt32(r.end) - SInt32(r.start)) * SInt32(r.limit);
    return static_cast<SInt32>(std::min<SInt64>(resume, kEndlessLoopResume));
}

}  // namespace

SInt32 PositionLoopsAt(TrackRecord* track, SInt32 tick)
{
    UInt32 n = 0;
    TrackLoopHeader* header = TrackLoops(track, &n);
    if (!header) return tick;
    // lengthTicks is overwritten below, so the full length is saved on first use and later calls
    // start from the saved one.
    if (SInt32(header->totalLength) <= 0) header->totalLength = SInt32(track->lengthTicks);
    const SInt32 total = header->totalLength;
    Handle events = track->events.get();
    SeqEvent* first = events && *events ? reinterpret_cast<SeqEvent*>(*events) : nullptr;
    // Every record is reset before the search, which returns as soon as it finds its loop.
    for (UInt32 i = 0; i < n; ++i) {
        TrackLoopRecord* r = TrackLoopAt(header, i);
        r->repeats = 0;
        r->position = SInt32(r->start);
        r->resume = ResumeTick(*r);
        r->loopCursor.setPtr(first ? FindEventAtOrAfter(first, r->start) : nullptr);
        r->restartCursor.setPtr(first && SInt32(r->resume) != kEndlessLoopResume ? FindEventAtOrAfter(first, r->resume)
                                                                                 : nullptr);
    }
    for (UInt32 i = 0; i < n; ++i) {
        TrackLoopRecord* r = TrackLoopAt(header, i);
        // The tick lies past this loop's last repeat, so the next record is tried.
        if (tick >= SInt32(r->resume)) continue;
        header->current = i;
        const SInt32 start = r->start, end = r->end, span = end - start;
        // Ahead of the loop, the track's own events play unchanged up to the loop end or the
        // track's full length, whichever is first.
        if (tick < start) {
            track->lengthTicks = std::min(end, total);
            return tick;
        }
        // With start 100, end 500 and limit 3, tick 950 gives pass 2, position 900 and own tick
        // 150. If the total is 1100, only 200 ticks are left from 900, so the playing length
        // becomes 300 instead of 500.
        const SInt32 pass = (tick - start) / span;
        r->repeats = pass;
        r->position = start + pass * span;
        const SInt32 left = total - SInt32(r->position);
        track->lengthTicks = left < span ? start + std::max(left, 0) : end;
        return start + (tick - start) % span;
    }
    // An index equal to the record count means no loop is left to enter.
    header->current = n;
    track->lengthTicks = total;
    return tick;
}
