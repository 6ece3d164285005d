// Edit notifications for the engines, and removing single events with them.

#include "songdb/EditNotify.h"

#include "notation/framework/NotationBridge.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/EngineChannel.h"
#include "audio/Workers.h"
#include "audio/RegionStream.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"


namespace {
// Carries one edit through the walk over all tracks: the step with its context, and the section id
// and record index by which a copy of the edited track is recognised.
struct CopyWalk {
    TrackStepFn step;
    TrackStepContext* context;
    UInt16 id;
    UInt16 recordIndex;
};
}  // namespace

// Runs with the visited section current. A section is a copy when it carries the id taken from the
// edited one; the record index then picks the matching track, and a copy with too few records is
// passed over.
static void PlayingCopyStep(void* p)
{
    auto* walk = static_cast<CopyWalk*>(p);
    if (!gCurrentSection || gCurrentSection->sectionId != walk->id) return;
    if (walk->recordIndex >= gCurrentSection->trackCount) return;
    SelectTrackRecord(walk->recordIndex);
    walk->step(walk->context);
}

static void PlayingCopyTrackStep(void* p)
{
    ForEachSubSectionNoLinks(PlayingCopyStep, p);
}

// The current track gets the step first. Copies are searched for only in a linked section while
// the transport runs, and the song context is pushed and popped around the search so the caller's
// selection comes back. The step must not move the section's block, because `self` is written
// through again at the end.
void ApplyToTrackAndPlayingCopies(TrackStepFn step, UInt8 argument)
{
    TrackStepContext context{argument};
    step(&context);
    if (!IsSectionLinked() || !gTransportRunning) return;
    if (PushSongContext() != noErr) return;
    SectionHeader* self = gCurrentSection;
    CopyWalk walk{step, &context, self->sectionId, GetCurrentRecordIndex()};
    // Blanking the id keeps the edited section from matching its own walk and getting the step
    // twice. The real id lives in `walk` until it is put back.
    self->sectionId = 0xFFFF;
    SelectSection(gCurrentSectionIndex);
    ReselectCurrentTrack();
    // Whatever the walk does to the stop flag must not reach the caller's own operation.
    const UInt8 savedStop = gStopFlag;
    ForEachTrack(PlayingCopyTrackStep, &walk);
    gStopFlag = savedStop;
    PopSongContext();
    self->sectionId = walk.id;
}

void MarkTrackForResync(TrackStepContext* context)
{
    (void)context;
    TrackRecord* t = gCurrentTrack;
    // With the transport stopped there is no player to hold off, so old resync marks are dropped
    // and nothing is waited for.
    if (!gTransportRunning) {
        t->stateFlags &= static_cast<UInt8>(~(kTrackResync | kTrackResyncIdle));
        return;
    }
    const SInt32 token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
    if (token < 0) {
        // The engine would not give way: stop it rather than change what it may be reading.
        StopTransport();
    }
    // Resync goes on and reseek goes off in one store under the engine lock, so an earlier request
    // to find the place again does not stand while the list is changed.
    t->stateFlags = static_cast<UInt8>((t->stateFlags | kTrackResync) & ~kTrackReseek);
    UnlockEngine(&gEngineLock, token);
    // The audio side may still use the old positions until its slice ends.
    if (gCoreCount != 0) {
        // Both branches wait while the slice count is zero or more. With worker cores the wait is
        // left to WaitRenderDone; without them the loop below polls every millisecond until a
        // deadline on the steady clock, which clock changes cannot stretch.
        if (gPendingSlices.load() >= 0) WaitRenderDone(kEngineWaitMilliseconds);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineWaitMilliseconds);
        while (gPendingSlices.load() >= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Marked again on each poll, so that a store to the same byte during the wait cannot
            // leave the track unmarked.
            t->stateFlags = static_cast<UInt8>((t->stateFlags | kTrackResync) & ~kTrackReseek);
        }
        t->stateFlags |= kTrackResync;
    }
    if (t->playCursor2.empty()) t->stateFlags |= kTrackNoSecondCursor;
}

void NotifyTrackChangedWhilePlaying()
{
    ApplyToTrackAndPlayingCopies(MarkTrackForResync, 0);
}

// A track with audio and a nonzero kind is first synchronised with the audio engine. Unless its
// audio is rendered, that is all it needs; otherwise the event player is held off as well.
void NotifyAudioTrackChanged()
{
    if (gCurrentTrack->audio.get() && gCurrentTrack->kind != 0) {
        // The engine worker keeps off the regions until the edit's end says where the play goes on.
        SyncPlayingTrackEdit(1);
        if (!IsTrackAudioRendered()) return;
    }
    NotifyTrackChangedWhilePlaying();
}

// The second half of an edit, run once the list has its new content. Without a list the cursor and
// resync marks are cleared; a track outside looped play is only marked for reseeking; in looped
// play the loop position is worked out again and an empty cursor is set to the list's first event.
void RepointTrackPlayCursor(TrackStepContext* context)
{
    (void)context;
    TrackRecord* t = gCurrentTrack;
    Handle events = t->events.get();
    if (!events) {
        t->playCursor.clear();
        t->stateFlags &= static_cast<UInt8>(~(kTrackResync | kTrackResyncIdle));
        return;
    }
    if (!IsTrackPlayingWithLoops(t)) {
        HUnlock(events);
        // The list may have moved: the player finds its place in it again, rather than count
        // on in silence for the rest of the run.
        if (gTransportRunning && (t->stateFlags & (kTrackResync | kTrackResyncIdle))) t->stateFlags |= kTrackReseek;
        return;
    }
    RecomputeTrackLoopPosition(t);
    // Kind 3 keeps its place in the second cursor, the other kinds in the first. A cursor already
    // in use is not overwritten, only flagged for reseeking.
    HandleSlot& cursor = t->kind == 3 ? t->playCursor2 : t->playCursor;
    if (!cursor.empty()) {
        t->stateFlags |= kTrackReseek;
        return;
    }
    const bool hasData = GetHandleSize(events) > 0 || t->audio.get();
    if (!hasData) return;
    if (t->kind == 3) {
        t->stateFlags |= kTrackReseek | kTrackNoSecondCursor;
        if (t->playCursor2.empty()) {
            t->playCursor.setPtr(*events);
            t->playCursor2.setPtr(*events);
        }
        return;
    }
    // Kind 1 keeps its play tick; the kinds that get here otherwise start again from 0.
    if (t->kind != 1) {
        t->playTick = 0;
        t->stateFlags |= kTrackReseek;
    }
    if (t->playCursor.empty()) t->playCursor.setPtr(*events);
}

void RepointAudioTrackPlayCursor(TrackStepContext* context)
{
    if (gCurrentTrack->audio.get()) SyncPlayingTrackEdit(context->argument);
    RepointTrackPlayCursor(context);
}

// Sets the flag for an edit inside a sub-section of a linked section and clears it for any other,
// so it describes the latest edit.
static void MarkEditedInSubSection()
{
    if (!gCurrentSection) return;
    if (IsSectionLinked() && HasCurrentSubSection())
        gCurrentSection->flags |= kSectionEditedInside;
    else
        gCurrentSection->flags &= static_cast<UInt8>(~kSectionEditedInside);
}

void NotifyTrackEventsEdited()
{
    MarkEditedInSubSection();
    ApplyToTrackAndPlayingCopies(RepointTrackPlayCursor, 2);
    // The score notates the edited tracks again at its next paint.
    NotifyScoreTrackEdited();
}

// Repoints like NotifyTrackEventsEdited but leaves the section flag and the score alone, as the
// events are unchanged.
void NotifyTrackPlayerResumes() { ApplyToTrackAndPlayingCopies(RepointTrackPlayCursor, 2); }

void NotifyTrackEventsEditedAudio(UInt8 argument)
{
    MarkEditedInSubSection();
    ApplyToTrackAndPlayingCopies(RepointAudioTrackPlayCursor, argument);
}

// Copies a whole SeqEvent whatever the event's own size, so for an 8-byte event the rest comes
// from what follows it in the list.
void HoldCurrentEvent()
{
    if (gEventCursor) std::memcpy(&gScratchEvent, gEventCursor, sizeof gScratchEvent);
}

// The deletion only closes the gap. The handle keeps its size, and the caller has to shrink it by
// the size of the event.
void HoldAndDeleteCurrentEvent()
{
    HoldCurrentEvent();
    if (gEventCursor && gCurrentTrack->events.get()) DeleteEvent(gEventCursor, gCurrentTrack->events.get());
}

// Reads the event in gScratchEvent, so the note must have been held first. A note at tick 961
// lasting 480 ends at 1441 and reaches the end of a track whose lengthTicks is 1441; lasting 479,
// it does not. The sum is 64-bit so that it cannot wrap.
bool HeldNoteReachesTrackEnd()
{
    // The whole 24-bit duration: a note longer than 65,535 ticks is not mistaken for a short one.
    const UInt32 duration = NoteDuration(&gScratchEvent);
    return static_cast<SInt64>(UInt32(gScratchEvent.tick)) + duration >= SInt32(gCurrentTrack->lengthTicks);
}

// `size` must be the event's own size: the deletion moves the tail by EventSize while the handle
// shrinks by `size`. The player is held off before the bytes change and repointed after the list
// is whole again.
void RemoveCurrentEvent(void* buffer, UInt32 size)
{
    if (!gEventCursor || !gCurrentTrack->events.get()) return;
    NotifyTrackChangedWhilePlaying();
    const UInt32 offset = GetEventCursorOffset();
    // A copy is needed because closing the gap overwrites these bytes.
    std::vector<UInt8> held(reinterpret_cast<UInt8*>(gEventCursor), reinterpret_cast<UInt8*>(gEventCursor) + size);
    SInt32 tick;
    std::memcpy(&tick, held.data(), 4);
    HoldAndDeleteCurrentEvent();
    Handle list = gCurrentTrack->events.get();
    ShrinkHandle(list, static_cast<SInt32>(size));
    UpdateEventBytes();
    // Resizing can move the block, so the cursor is rebuilt from its offset. It now stands on the
    // event that followed the removed one.
    SetEventCursorOffset(offset);
    if (buffer) std::memcpy(buffer, held.data(), size);
    NotifyTrackEventsEdited();
    SetTimeSelectionToPoint(tick);
}

// Changes the caller's event: byte 11 is set to 1, as InsertNewEventAt stores it, and the flags
// are taken from each candidate. A removed note gives whether it reached the track end; any other
// removed event gives true.
bool RemoveMatchingEvent(SeqEvent* event)
{
    reinterpret_cast<UInt8*>(event)[11] = 1;
    const UInt32 size = EventSize(event);
    SetTimeSelectionToPoint(static_cast<SInt32>(UInt32(event->tick)));
    SeqEvent* list = GetTrackEvents();
    if (!list || size == 0) return false;
    for (SeqEvent* e = FindEventAtOrAfter(list, SInt32(gSelectionStart.tick)); e->tick != 0; e = NextEventPtr(e)) {
        if (EventSize(e) != size) continue;
        event->flags = e->flags;  // flags are not compared
        if (std::memcmp(e, event, size) != 0) continue;
        gEventCursor = e;
        std::vector<UInt8> removed(size);
        RemoveCurrentEvent(removed.data(), size);
        // RemoveCurrentEvent has left the note in gScratchEvent, where the end test reads it.
        if ((removed[5] & 0xF0) == 0x90) return HeldNoteReachesTrackEnd();
        return true;
    }
    return false;
}
