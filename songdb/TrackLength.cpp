// Track and section lengths.

#include "songdb/TrackLength.h"

#include <algorithm>
#include <cstring>

#include "editors/edit_services.h"
#include "editors/markers/MarkerList.h"
#include "editors/menu_services.h"
#include "editors/undo_services.h"
#include "media/media_services.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"

// Works out how long the current track is and keeps the section's length in step with it.
// Recalculation gathers the last used tick from movie, audio, events and loops, rounds it up to a
// bar line, stores it, then remeasures the section over its tracks. All of it works on shared
// globals, the current track and section, so these must be set before a call. A held track ignores
// new lengths until its flag is cleared, which is why the extending and shortening paths clear it
// first.
bool gTrackLengthLocked = false;

SInt32 GetTrackLength()
{
    TrackRecord* t = gCurrentTrack;
    UInt32 n = 0;
    if (IsTrackPlayingWithLoops(t))
        if (LoopList* list = TrackLoops(t, &n); list && SInt32(list->savedLength) > 0) return list->savedLength;
    return t->lengthTicks;
}

void SetTrackLength(SInt32 length)
{
    TrackRecord* t = gCurrentTrack;
    if (t->stateFlags & kTrackLengthHeld) return;
    UInt32 n = 0;
    if (IsTrackPlayingWithLoops(t))
        if (LoopList* list = TrackLoops(t, &n); list && SInt32(list->savedLength) > 0) {
            list->savedLength = length;
            return;
        }
    t->lengthTicks = length;
}

void ClearTrackLengthFlag()
{
    gCurrentTrack->stateFlags &= static_cast<UInt8>(~kTrackLengthHeld);
}

void SetTrackLengthRounded(SInt32 tick, bool redraw)
{
    // Keeps `tick + 1` below from overflowing.
    if (tick >= 0x7FFFFFFF) tick = 0x7FFFFFFE;
    // `tick` is the last tick to cover, so its end is one later. With 1920-tick bars, 1919 gives
    // 1920, while 1920 gives 3840.
    SInt32 length = BarToTicks(TicksToBarsRoundedUp(tick + 1));
    // Past the last bar the tick range holds, the length stays on the last whole bar.
    for (int tries = 0; length >= 0x7FFFFFFF && tick > 1 && tries < 64; ++tries) {
        ConductorState s;
        GetConductorStateAt(tick);
        GetSectionMeter(gCurrentSection, &s);
        // The minimum step of 1 makes each try move back even when the meter reports a zero bar
        // length.
        tick -= static_cast<SInt32>(std::max<UInt32>(s.ticksPerBar, 1));
        length = BarToTicks(TicksToBarsRoundedUp(tick + 1));
    }
    // An unchanged length also skips the section recalculation and the redraw.
    if (length == GetTrackLength()) return;
    SetTrackLength(length);
    RecalcSectionLength();
    if (redraw) RefreshSongViews(false);
}

SInt32 AudioDataEndTicks(Handle* audio, SInt64* samplesOut, bool withAutomation)
{
    if (samplesOut) *samplesOut = 0;
    if (!audio || !*audio || GetHandleSize(*audio) < kChannelAudioStateSize) return 0;
    const float rate = CurrentTrackAudioRate();
    // The sum of the region lengths up to the last region that is not hidden.
    SInt64 samples = 0, shown = 0;
    if (Handle regions = GetBlockSlot(*audio, kAudioStateRegions)) {
        const Size n = GetHandleSize(regions) / kAudioRegionSize;
        for (Size i = 0; i < n; ++i) {
            const char* r = *regions + i * kAudioRegionSize;
            SInt64 length = 0;
            UInt16 flags = 0;
            std::memcpy(&length, r + kAudioRegionLength, sizeof length);
            std::memcpy(&flags, r + kAudioRegionFlags, sizeof flags);
            samples += std::max<SInt64>(length, 0);
            // A hidden region counts only when a visible one follows it. Lengths 100, 50 hidden,
            // 30, 40 hidden give 180: the inner gap stays and the tail is dropped.
            if (!(flags & kAudioRegionHidden)) shown = samples;
        }
    }
    samples = shown;
    if (withAutomation)
        if (Handle points = GetBlockSlot(*audio, kAudioStateAutomation)) {
            // 16-byte points, the sample time at +0 and the kind at +12; kind 0 ends the list.
            const Size n = GetHandleSize(points) / 16;
            for (Size i = 0; i < n; ++i) {
                // The terminator's own time is not used; the point before it gives the end. A
                // terminator in first place adds nothing.
                if ((*points)[i * 16 + 12] == 0) {
                    if (i > 0) {
                        UInt32 at = 0;
                        std::memcpy(&at, *points + (i - 1) * 16, sizeof at);
                        samples = std::max<SInt64>(samples, at);
                    }
                    break;
                }
            }
        }
    // Stored before the rate test, so the caller gets the sample count even when no tick value can
    // be computed.
    if (samplesOut) *samplesOut = samples;
    if (rate <= 0) return 0;
    ConductorState state;
    return static_cast<SInt32>(std::min<SInt64>(SamplesToTicks(&state, samples, rate), 0x7FFFFFFE));
}

void RecalcTrackLength(bool quiet)
{
    // The lock stops only this recalculation; the setters still write.
    if (gTrackLengthLocked) return;
    TrackRecord* t = gCurrentTrack;
    SInt32 result = 0;
    if (t->kind == 2) {
        result = MovieDurationTicks();
        result = result > 0 ? result - 1 : 0;
    } else {
        if (Handle audio = GetTrackPlayableAudio()) {
            const bool recordingLoop =
                (gClockFlags.load() & kClockAudioRecordBit) && (gTransportSwitches & kSwitchRecordLoop);
            // While a loop is being recorded the present length is kept. Ends become last ticks by
            // subtracting 1, which the rounding adds back, so an end of 1920 stays on that bar
            // line.
            result = recordingLoop ? GetTrackLength() - 1 : AudioDataEndTicks(&audio, nullptr, true) - 1;
            if (result < 0) result = 0;
        }
        if (t->events.get()) result = GetEventListEnd(&t->events, result);
        UInt32 n = 0;
        if ((t->playFlags & kTrackLooped) && !(t->stateFlags & kTrackLengthHeld))
            if (LoopList* list = TrackLoops(t, &n); list && n > 0) {
                // `n` is unsigned, so the `n > 0` test above must come before `n - 1`.
                const SInt32 end = LoopAt(list, n - 1)->repetitionsEnd;
                if (end - 1 > result) result = end - 1;
            }
    }
    // Zero bypasses the rounding, which would turn it into a whole bar.
    if (result == 0)
        SetTrackLength(0);
    else
        SetTrackLengthRounded(result, !quiet);
    RefreshTrackLengthDisplay();
}

void ExtendTrackLength(SInt32 tick)
{
    if (tick > GetTrackLength()) {
        ClearTrackLengthFlag();
        SetTrackLengthRounded(tick, true);
    }
    RefreshTrackLengthDisplay();
}

void RecalcLengthIfPast(SInt32 tick)
{
    // A tick equal to the length also recomputes, whereas ExtendTrackLength needs a tick beyond
    // it.
    if (tick < GetTrackLength()) return;
    ClearTrackLengthFlag();
    RecalcTrackLength(false);
}

void RecalcSectionLength()
{
    SectionHeader* s = gCurrentSection;
    if (!s) return;
    SInt32 longest = std::max<SInt32>(s->minLength, MarkersEndTick());
    for (UInt16 i = 0; i < s->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) break;
        // Repeats the choice made in GetTrackLength, which can't serve here because it reads only
        // the current track.
        SInt32 length = t->lengthTicks;
        UInt32 n = 0;
        if (IsTrackPlayingWithLoops(t))
            if (LoopList* list = TrackLoops(t, &n); list && SInt32(list->savedLength) > 0) length = list->savedLength;
        longest = std::max(longest, length);
    }
    const SInt32 bars = std::max<SInt32>(1, TicksToBarsRoundedUp(longest));
    // The bar count is split into 16-bit halves: 70000 is stored as low 4464 and high 1.
    s->barsLow = static_cast<UInt16>(bars & 0xFFFF);
    s->barsHigh = static_cast<UInt16>((bars >> 16) & 0xFFFF);
    SetSectionLength(BarToTicks(bars));
    RecomputeSongScrollRange();
}
