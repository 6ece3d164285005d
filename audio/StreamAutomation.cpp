/*
 * Gives playing channels their own copies of a track's automation list and exchanges them while
 * the audio thread runs. RefreshStreamAutomation finds the channels of the edited track; for each,
 * SwapStreamAutomation has the list copied, rescaled to the channel's rate and shifted to the
 * run's origin before it takes the lock. A copy always ends in a record at kAutomationEnd, which
 * marks where its points stop.
 */
#include "audio/StreamAutomation.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongRecords.h"

namespace {

constexpr Size kRecord = static_cast<Size>(sizeof(AutomationRecord));

// A missing or short state gives 0, which RescaleAutomationTime takes as a reason to leave times
// unchanged.
float StateRate(Handle state)
{
    float rate = 0;
    if (state && GetHandleSize(state) >= kChannelAudioStateSize) std::memcpy(&rate, *state + kAudioStateRate, sizeof rate);
    return rate;
}

}  // namespace

// Time 100 at 44100 is 108.84 at 48000 and becomes 109. A result past the range is held one below
// kAutomationEnd, since reaching it would turn the point into the end of the list.
UInt32 RescaleAutomationTime(UInt32 time, double ownerRate, double streamRate)
{
    if (time >= kAutomationEnd) return time;
    if (!(ownerRate > 0) || !(streamRate > 0) || ownerRate == streamRate) return time;
    // Single precision loses whole frames beyond 2^24 (six minutes at 48 kHz): the product is
    // taken in 64 bits.
    const double scaled = std::floor(static_cast<double>(time) * streamRate / ownerRate + 0.5);
    if (scaled >= static_cast<double>(kAutomationEnd - 1)) return kAutomationEnd - 1;
    return static_cast<UInt32>(scaled);
}

Handle CopyAutomationForStream(Handle list, double ownerRate, double streamRate)
{
    if (!list || GetHandleSize(list) < kRecord) return nullptr;
    const Size whole = GetHandleSize(list) / kRecord * kRecord;
    const auto* from = reinterpret_cast<const AutomationRecord*>(*list);
    size_t n = 0;
    // The points up to the end record; anything after it is not part of the list.
    while (n < static_cast<size_t>(whole / kRecord) && from[n].time < kAutomationEnd) ++n;
    // One record more than the points, for the end record; a list without points still gives a
    // copy holding just that.
    Handle copy = NewHandle(static_cast<Size>(n + 1) * kRecord);
    if (!copy) return nullptr;
    auto* to = reinterpret_cast<AutomationRecord*>(*copy);
    if (n) std::memcpy(to, *list, n * sizeof(AutomationRecord));
    for (size_t i = 0; i < n; ++i) to[i].time = RescaleAutomationTime(to[i].time, ownerRate, streamRate);
    to[n] = AutomationRecord{kAutomationEnd, 0.0f, 0, 0, 0, 0, 0};
    return copy;
}

// With origin 1000, the times 400, 900 and 1500 become 0, 0 and 500.
void ShiftAutomationCopy(Handle copy, SInt64 origin)
{
    if (!copy || origin <= 0) return;
    auto* r = reinterpret_cast<AutomationRecord*>(*copy);
    const size_t n = static_cast<size_t>(GetHandleSize(copy) / kRecord);
    for (size_t i = 0; i < n && r[i].time < kAutomationEnd; ++i)
        r[i].time = static_cast<SInt64>(r[i].time) > origin ? static_cast<UInt32>(r[i].time - origin) : 0;
}

bool SwapStreamAutomation(EngineChannel* c, Handle list, double ownerRate)
{
    Handle copy = CopyAutomationForStream(list, ownerRate, c->sampleRate);
    // Having no list is valid and clears the channel's automation; a failed copy leaves before
    // anything has changed.
    if (list && GetHandleSize(list) >= kRecord && !copy) return false;
    ShiftAutomationCopy(copy, c->automationOrigin);
    // The audio side tries the lock once a buffer and lets it go at the end of its walk: the
    // wait here is at most one walk over one buffer's points.
    SInt32 expected = 0;
    // A failed exchange writes the value it found into expected; without the reset to 0 the next
    // try would match a held lock.
    while (!c->automationLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        expected = 0;
    Handle old = c->automation;
    c->automation = copy;
    if (copy) {
        const SInt64 at = std::atomic_ref<SInt64>(c->position).load(std::memory_order_relaxed);
        // The cursors point into the old copy, so they must change under the same hold as the
        // pointer.
        c->automationCursor = reinterpret_cast<const UInt8*>(FindAutomationRecord(copy, at));
        c->automationCycleCursor = reinterpret_cast<const UInt8*>(FindAutomationRecord(copy, c->cycleStart));
    } else {
        c->automationCursor = c->automationCycleCursor = nullptr;
    }
    c->automationLock.store(0, std::memory_order_release);
    if (old) DisposeHandle(old);
    return true;
}

void RefreshStreamAutomation(Handle section, SInt16 trackNumber, Handle audioState)
{
    if (!section || !audioState || GetHandleSize(audioState) < kChannelAudioStateSize) return;
    Handle list = GetBlockSlot(audioState, kAudioStateAutomation);
    const float rate = StateRate(audioState);
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (c && c->section == section && c->trackNumber == trackNumber) SwapStreamAutomation(c, list, rate);
    }
}
