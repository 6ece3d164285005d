/*
 * Scales event times across the current section's tracks, arms tracks for recording, and keeps
 * small pieces of editor state such as the stored selection, the lane rows and the Note Pad
 * handles. The functions act on gCurrentTrack and gCurrentSection, so the right track and section
 * must be selected before a call. The section helpers do nothing without a section, while
 * IsTrackDataless needs a current track.
 */
#include "editors/edit_services.h"

#include <cmath>
#include <cstring>

#include "midi/ThruRouting.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

UInt8 gLaneRows[kLaneRowTableSize];

// Rows start with no pending lane kind (byte +15 negative).
static const bool gLaneRowsReady = [] {
    for (Size r = 0; r < 16; ++r) gLaneRows[r * 44 + 15] = 0xFF;
    return true;
}();
Handle gNotePadText = nullptr;
Handle gNotePadStyle = nullptr;


// Tick 1 is the fixed point: tick 481 at factor 0.5 becomes 1 + 480 x 0.5 = 241. The result is
// never 0, because the walk in ScaleAllEventTimes takes tick 0 as the end of the list.
static UInt32 ScaleTick(UInt32 t, double factor)
{
    const double v = std::trunc(1.0 + (static_cast<double>(t) - 1.0) * factor);
    if (v < 1) return 1;
    return v > 0x7FFFFFFE ? 0x7FFFFFFE : static_cast<UInt32>(v);
}

// Lengths scale from zero, so 480 at 0.5 gives 240; a length of 1 would truncate to 0 and is held
// at 1.
static UInt32 ScaleLength(UInt32 d, double factor)
{
    const double v = std::trunc(d * factor);
    if (v < 1) return 1;
    return v > 0xFFFFFF ? 0xFFFFFF : static_cast<UInt32>(v);
}

void ScaleAllEventTimes(double factor)
{
    ForEachTrack(
        [](void* arg) {
            const double f = *static_cast<double*>(arg);
            Handle h = gCurrentTrack->events.get();
            if (!h) return;
            const UInt32 size = static_cast<UInt32>(GetHandleSize(h));
            // The validated size, not the handle's size, bounds the walk.
            const UInt32 used = ValidateEventList(reinterpret_cast<UInt8*>(*h), size);
            UInt32 offset = 0;
            while (offset + kEndMarkerSize <= used) {
                auto* e = reinterpret_cast<SeqEvent*>(*h + offset);
                if (e->tick == 0) break;
                e->tick = ScaleTick(e->tick, f);
                const UInt8 kind = e->status & 0xF0;
                if (kind == 0x90 || kind == 0x50) SetNoteDuration(e, ScaleLength(NoteDuration(e), f));
                offset += EventSize(e);
            }
        },
        &factor);
}

bool IsTrackDataless()
{
    const TrackRecord* t = gCurrentTrack;
    // A list no larger than the end marker holds no events; the remaining tests then decide.
    if (t->events.get() && GetHandleSize(t->events.get()) > static_cast<Size>(kEndMarkerSize)) return false;
    return !t->loops.get() && !t->drumMap.get() && !t->audio.get() && !t->frozen.get() && !t->notation.get() &&
           !t->composition.get() && t->subCount == 0;
}

void ArmTrackForRecording(bool keepOthers, bool routeThru)
{
    if (!gCurrentSection) return;
    if (!keepOthers) {
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i)) t->flags &= static_cast<UInt8>(~kTrackArmed);
    }
    gCurrentTrack->flags |= kTrackArmed;
    UInt8 armed = 0;
    // Counted afresh from the flags, so arming a track that was already armed does not count it
    // twice.
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && (t->flags & kTrackArmed)) ++armed;
    gCurrentSection->recordArmed = armed;
    if (routeThru) RouteThruToArmedTracks();
}

void StoreSelectionInSection()
{
    if (!gCurrentSection) return;
    gCurrentSection->selectionStart = SInt32(gSelectionStart.tick);
    gCurrentSection->selectionEnd = SInt32(gSelectionEnd.tick);
}

void SetSectionMinLength(SInt32 tick)
{
    if (gCurrentSection && SInt32(gCurrentSection->minLength) < tick) gCurrentSection->minLength = tick;
}

Handle NotePadStreamOut()
{
    if (gNotePadText) {
        Handle copy = gNotePadText;
        // HandToHand overwrites its argument with the new handle, so it is given a local and
        // gNotePadText stays in place. The caller owns the result.
        return HandToHand(&copy) == noErr ? copy : nullptr;
    }
    static const char kEmpty[] = "{\\rtf1\\ansi\\deff0 }";
    Handle h = nullptr;
    return PtrToHand(kEmpty, &h, sizeof kEmpty - 1) == noErr ? h : nullptr;
}

void DisposeNotePad()
{
    DisposeHandle(gNotePadText);
    DisposeHandle(gNotePadStyle);
    // Cleared so that NotePadStreamOut falls back to the empty document instead of copying a
    // disposed handle.
    gNotePadText = gNotePadStyle = nullptr;
}

bool IsTrackInLaneRows(UInt8 number)
{
    // The table's row count is its byte +13.
    const Size rows = gLaneRows[13] < 16 ? gLaneRows[13] : 16;
    for (Size r = 0; r < rows; ++r)
        if (gLaneRows[r * 44 + 6] == number) return true;
    return false;
}

void RefreshTrackLengthDisplay() {}
