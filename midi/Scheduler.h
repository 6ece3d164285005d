#pragma once
// The per-tick scheduler and the track players: the note-off queue, held notes, the conductor
// of the playing section, the metronome, and every playing track sending the events whose time
// has come. Everything here runs under the engine lock.

#include <atomic>
#include <cstdint>

#include "midi/MidiMessages.h"
#include "platform/toolbox/MacTypes.h"
#include "midi/transport/MetronomeSettings.h"
#include "songdb/SongRecords.h"

struct NoteOffNode {
    NoteOffNode* next = nullptr;
    UInt8 key = 0;
    UInt8 status = 0;
    UInt8 release = 0;
    UInt8 port = 0;
    UInt32 due = 0;
    PortSendRoutine routine = nullptr;
    std::uintptr_t owner = 0;
    void* inputPort = nullptr;
};

constexpr int kNoteOffNodes = 512;
constexpr int kDeferredEvents = 128;

extern NoteOffNode* gNoteOffQueue;
extern UInt32 gNoteOffClock;
extern SInt32 gPlayEndTick;        // the end point set by the transport
extern SInt32 gRecordEndTick;
extern UInt8 gTransportSwitches;
constexpr UInt8 kSwitchRecordLoop = 0x01;
constexpr UInt8 kSwitchCueLoop = 0x02;
constexpr UInt8 kSwitchTakeEndReached = 0x04;
constexpr UInt8 kSwitchEndReached = 0x10;       // the section's end was reached
constexpr UInt8 kSwitchMasterVolumeChanged = 0x40;
constexpr UInt8 kSwitchLoopedBack = 0x28;

void InitNoteOffPool();
UInt32 CountFreeNoteOffNodes();
UInt32 CountPendingNoteOffs();

void SequencerTick();
// mixerChannel: the mixer channel the event plays on, -1 for the track's own output.
void PlayTrackEvent(const SeqEvent* event, UInt8 port, TrackRecord* track, UInt8 portKind, UInt8 status,
                    UInt8 kind, PortSendRoutine routine, SInt32 mixerChannel = -1);
void ServiceNoteOffQueue();
void ReleaseNotesOfOwner(std::uintptr_t owner);
void ReleaseSectionNotes(SectionHeader* section);
void ReleaseAllPlayingNotes();
void FlushDeferredEvents();
void QueueDeferredEvent(UInt8 status, UInt8 key, UInt8 port, PortSendRoutine routine);
void ServiceNoteOffsWhileIdle();
bool LoopBackOrStop();
// Counts the loop-backs of every run; the MIDI input stamps its events with it, so that a
// recording tells apart the passes of a cycling run.
extern std::atomic<UInt32> gLoopBackCount;

// The cycle snapshot: the clock's counters at the start of a cycling run. A loop-back puts them
// back and seeks every track of the playing section to the start again, so the snapshot needs
// no room per track.
struct CycleSnapshot {
    bool taken = false;
    SInt32 startTick = 1;
    SInt32 barCounter = 0;
    SInt16 ticksPerBeat = 384;
    UInt16 beatInBar = 0;
    SInt16 beatsPerBar = 4;
    SInt16 tickInBeat = 0;
    UInt16 tempo = 1200;
    SInt32 clockOutCountdown = 0;
    SInt32 clockPhase = 0;
    UInt64 realTime = 0;
    UInt8 smpte[8] = {};
    UInt32 cycles = 0;
};
extern CycleSnapshot gCycleSnapshot;
extern UInt8 gCycleEnabled;   // the run cycles (cue loop or record loop)
void SaveCycleSnapshot(SectionHeader* first, SInt32 startTick);
void RestoreCycleSnapshot();
using CycleHook = void (*)(SectionHeader* section, SInt32 startTick);
extern CycleHook gCycleHook;

SInt32 PlayNoteWithAutoOff(void* inputPort, const SeqEvent* event, PortSendRoutine routine, UInt8 port,
                           std::uintptr_t owner, bool takeLock);
OSErr StopPreviewNotes();
// Plays gScratchEvent (a note) as an audition note on the current track's first output layer:
// for a track bound to a mixer channel through that channel's first layer, on its port and
// channel; otherwise through the track's own send routine and port, on the event's channel.
// The note ends after the event's duration (at least 3 ticks) or at StopPreviewNotes. The
// scratch event is left as it was.
void SetNoteOnStatusForTrack();
// The same for a given track, the note owned by `owner` (0 is the previews' owner), so that
// StopAuditionNotes(owner) ends it and nothing else.
void PlayAuditionNoteOnTrack(TrackRecord* track, std::uintptr_t owner);
// Ends the audition notes of one owner at once; an error when the engine lock stays taken.
OSErr StopAuditionNotes(std::uintptr_t owner);

void SendSysExEvent(TrackRecord* track, const SeqEvent* event);
void MetronomeTick();
void SilenceMetronome();

// Section-play events: the bars of the start offset times the section's ticks per bar, and
// the start of the section an event names (the audio side's triggers pass audioSide).
SInt32 PatternEventLength(SectionHeader* section, const SeqEvent* event);
void TriggerPatternEvent(const SeqEvent* event, SectionHeader* playing, TrackRecord* track, bool audioSide,
                         SInt32 sampleOffset);
UInt32 CountPlayingSubSections();

// A looped track at the end of its current loop record's stretch: the next pass of the stretch,
// or, after its last repeat, the track's own events from the resume tick on. Sets *counter to
// the track's new tick counter (0: nothing moved, the old cursor stays) and returns the cursor
// to play from.
struct LoopList;
SeqEvent* AdvanceTrackLoop(LoopList* loops, TrackRecord* track, SInt32* counter);
void ClearPlayingSubSections();

// Master volume: the conductor's master-volume entries and the scaling of MIDI volumes.
void SetMasterVolumeFromConductor(SInt16 volume, bool send);
void ApplyMasterVolume(bool send);
void UpdateEngineChannelGains();
SInt16 ScaleByMasterVolume(SInt16 value, UInt8 portKind);
// The routine of a mixer channel's output layer: null when the layer is not in use.
PortSendRoutine MixerLayerRoutine(UInt32 channel, int layer);
bool IsMidiOutputKind(UInt8 kind);

// A key moved by a transpose, brought back into 0..127 by whole octaves.
UInt8 FoldKey(int key);

// Track players: the section chain the scheduler walks and each track's place in it.
void ResetTrackPlayers(SectionHeader* section, SInt32 startTick);
// The scheduler's place in the playing section's conductor list: let go of while the list is
// edited (under the engine lock), and found again at a tick afterwards.
void DetachConductorCursor();
void ReseekConductorCursor(SectionHeader* section, SInt32 tick);
// Forgets the playing chain and the conductor position (before the song they point into goes).
void ClearTrackPlayers();
PortSendRoutine TrackSendRoutine(const TrackRecord* track);
void SetTrackSendRoutine(TrackRecord* track, PortSendRoutine routine);

// A metronome click is sounding (its note-off is still to go).
bool IsMetronomeClickPending();
void ClearMetronomeClickPending();
