/*
 * Copies a packed event list into one byte vector per event and writes such vectors back as a
 * sorted list with a fresh end marker. Because the runs own their bytes, they can be changed,
 * dropped or moved to another track before the list is overwritten. ShiftTrackTime does both steps
 * around the selection start. None of this notifies the players, so edits during playback need
 * that from the caller.
 */
#include "songdb/EventRuns.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

SInt32 EventRun::tick() const
{
    return static_cast<SInt32>(UInt32(event()->tick));
}

// Ticks below 1 become 1, because a tick of 0 would end the list at this event.
void EventRun::setTick(SInt32 tick)
{
    event()->tick = static_cast<UInt32>(tick < 1 ? 1 : tick);
}

bool TakeEventRuns(Handle list, std::vector<EventRun>* out)
{
    std::vector<EventRun>& runs = *out;
    runs.clear();
    if (!list || !*list) return true;
    const auto* bytes = reinterpret_cast<const UInt8*>(*list);
    const UInt32 used = ValidateEventList(bytes, static_cast<UInt32>(GetHandleSize(list)));
    if (used == 0) return false;
    for (UInt32 at = 0; at < used;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(bytes + at);
        if (UInt32(e->tick) == 0) break;
        const UInt32 n = EventSize(e);
        runs.push_back({std::vector<UInt8>(bytes + at, bytes + at + n)});
        at += n;
    }
    return true;
}

OSErr PutEventRuns(TrackRecord* track, std::vector<EventRun>& runs)
{
    std::stable_sort(runs.begin(), runs.end(), [](const EventRun& a, const EventRun& b) { return a.tick() < b.tick(); });
    Size total = kEndMarkerSize;
    for (const EventRun& r : runs) total += static_cast<Size>(r.bytes.size());
    Handle list = track->events.get();
    if (!list) {
        list = NewHandleClear(total);
        if (!list) return memFullErr;
        track->events.set(list);
    } else {
        const SignedByte state = HGetState(list);
        HUnlock(list);
        SetHandleSize(list, total);
        HSetState(list, state);
        if (MemError() != noErr) return MemError();
    }
    char* p = *list;
    for (const EventRun& r : runs) {
        std::memcpy(p, r.bytes.data(), r.bytes.size());
        p += r.bytes.size();
    }
    std::memset(p, 0, kEndMarkerSize);
    track->eventBytes = static_cast<SInt32>(total);
    return noErr;
}

// A damaged list is left untouched. With the selection at 961 and a delta of -480, events from 961
// to 1440 are dropped and one at 1441 moves to 961; with +480 the event at 961 moves to 1441.
void ShiftTrackTime(SInt32 delta)
{
    Handle h = gCurrentTrack->events.get();
    if (!h || delta == 0) return;
    std::vector<EventRun> runs;
    if (!TakeEventRuns(h, &runs)) return;
    const SInt32 at = gSelectionStart.tick;
    std::vector<EventRun> kept;
    for (EventRun& r : runs) {
        const SInt32 t = r.tick();
        if (t < at) {
            kept.push_back(std::move(r));
        } else if (delta > 0) {
            r.setTick(t + delta);
            kept.push_back(std::move(r));
        } else if (t >= at - delta) {
            r.setTick(t + delta);
            kept.push_back(std::move(r));
        }
    }
    PutEventRuns(gCurrentTrack, kept);
}
