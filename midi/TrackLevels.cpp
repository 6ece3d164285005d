/*
 * Holds a peak per track number: notes raise a slot by compare-and-swap, and reading swaps it back
 * to zero in one step.
 */
#include "midi/TrackLevels.h"

#include <atomic>

#include "songdb/SongRecords.h"

namespace {
std::atomic<UInt8> gLevels[kMaxTrackRecords];
}

void NoteTrackLevel(const TrackRecord* track, UInt8 velocity)
{
    if (!track || track->number >= kMaxTrackRecords) return;
    std::atomic<UInt8>& slot = gLevels[track->number];
    const UInt8 v = velocity > 127 ? 127 : velocity;
    UInt8 old = slot.load(std::memory_order_relaxed);
    // A failed exchange reloads old, so a louder value stored meanwhile ends the loop and stays.
    while (old < v && !slot.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
    }
}

UInt8 TakeTrackNoteLevel(UInt8 number)
{
    if (number >= kMaxTrackRecords) return 0;
    return gLevels[number].exchange(0, std::memory_order_relaxed);
}
