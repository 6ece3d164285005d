#pragma once
// Edits while the song plays: the MIDI engine's track players and the audio engine read track
// records, event lists and play cursors directly, so an edit tells them before it changes a
// track's events (so that the players stop using the old positions) and afterwards (so that the
// cursors are re-pointed into the new list). Both steps also reach every playing copy of a
// linked section. Every wait here is bounded: the engine lock and the audio render slice are
// waited for at most kEngineWaitMilliseconds.

#include <atomic>

#include "midi/Engine.h"
#include "songdb/SongModel.h"

// A section resize refused because the engine kept its lock even after the transport stopped.
constexpr OSErr kEngineBusyErr = -9878;

struct TrackStepContext {
    UInt8 argument;
};
using TrackStepFn = void (*)(TrackStepContext* context);

void ApplyToTrackAndPlayingCopies(TrackStepFn step, UInt8 argument);
void MarkTrackForResync(TrackStepContext* context);
// Before a change of the current track while it plays: its player stops reading the list (it
// only counts) until the change is done and the player is pointed at the list again.
void NotifyTrackChangedWhilePlaying();
void NotifyAudioTrackChanged();
// After a change that left the events as they were (an output, a merge already repointed): the
// player reads the list again where it is.
void NotifyTrackPlayerResumes();
void RepointTrackPlayCursor(TrackStepContext* context);
void RepointAudioTrackPlayCursor(TrackStepContext* context);
void NotifyTrackEventsEdited();
void NotifyTrackEventsEditedAudio(UInt8 argument);

void HoldCurrentEvent();
void HoldAndDeleteCurrentEvent();
bool HeldNoteReachesTrackEnd();
void RemoveCurrentEvent(void* buffer, UInt32 size);
bool RemoveMatchingEvent(SeqEvent* event);
