#pragma once
// Transport control: commands set request bits in gClockFlags; ReconcileTransport, run on
// every idle pass, carries out the difference from the state it handled last by pushing play
// procedures, the last of which starts the MIDI clock.

#include "midi/Engine.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

extern UInt8 gLastClockFlags;
extern UInt8 gWasRunning;
extern UInt8 gStateRedrawCountdown;
extern TimeRecord gPlayPosition;
extern TimeRecord gPlayRangeStart;
extern TimeRecord gPlayRangeEnd;
extern TimeRecord gCueStart;
extern TimeRecord gCueEnd;
extern TimeRecord gSavedCueStart;
extern TimeRecord gSavedCueEnd;
extern TimeRecord gPlayEndLimit;
extern SInt32 gLocateTick;
extern UInt8 gCyclingActive;
extern UInt8 gCueLoop;          // the Cue Loop switch
extern UInt8 gEndlessPlay;        // the endless-play option
extern UInt8 gExternalSync;       // the engine follows an external source
extern SInt32 gLastTransportError;
extern UInt32 gSectionGapDeadline;  // TickCount when a section gap ends, 0 without one
extern UInt8 gNoSectionChain;       // the no-section-chain option
extern SInt32 gChainFirstSection;   // index of the section a chain started with
extern SInt16 gRestartAfterEdit;    // audio engine mode + 1 remembered by StopPlayback, 0 none
extern SInt32 gFastForwardSpeed;    // 16.16 speed factor, 0x10000 normal
// The Transport window's Fast Forward button, polled while fast forward runs; null = not held.
extern bool (*gFastForwardHeld)();

void SetTransportRunning(UInt8 running);
bool IsSequencerRunning();
void ReportTransportError(SInt16 code);

// Commands: 0 Play, 1 Stop, 2 Record, 3 Return, 4 Cue, 5 Fast Forward.
void TransportCommand(SInt32 type, SInt32 argument);
void ReconcileTransport();
// One idle pass of the transport: reconcile, then run the top play procedure.
void TransportIdle();
// Starts the audio engine while the transport is stopped (engine mode 1, the transport's own
// clock, from the play position), so that a plug-in instrument played live is heard: only when
// the engine is off, the program is running (not suspended, started up, no device rescan
// waiting) and there is something for the engine to play. A start that failed is not tried
// again for a second.
void RestartAudioAfterEdit();
// What a change of the thru target or a note played for hearing asks of the engine: nothing
// while the transport runs or stops for an edit; for a plug-in port (kind 20) the engine is
// started as above.
void UpdateInputMonitoring(UInt8 portKind);

// The tracks played by a render faster than real time: the players start at `startTick` as a
// play would, and the render then runs the clock's ticks itself (InternalClockTick); the end
// releases every note and marks the transport stopped.
void BeginOfflinePlay(SInt32 startTick, SInt32 endTick);
void EndOfflinePlay();

void StartPlayback();
void StartPlayFrom(SInt32 tick);
// A run that follows an external source waits for it on top of the play procedures: until the
// source starts, the song position it sends moves the play position; once the tick count reaches
// gSyncWaitDeadline (the time-code dropout time-out, two minutes more when recording or under
// machine control) without a start, the run is stopped. 0 when the run did not wait.
extern UInt32 gSyncWaitDeadline;
void WaitForSyncProc();
// While stopped under MIDI clock (no time code): a new song position from the master moves the
// play position and the displays.
void FollowExternalPosition();
// Whether a run started now follows an external source (what StartPlayFrom sets gExternalSync to).
bool WillFollowExternalSync();
// Makes `mode` the song's sync mode; the mode set. ADAT sync follows the sample position of an
// ADAT device through the audio driver in use: without a driver it becomes Internal Sync, with
// a driver that offers no sample position (no driver here does) Audio Sync.
UInt16 SetSyncMode(UInt16 mode);
// The audio driver in use can give an ADAT device's sample position.
bool AdatSyncAvailable();
// Starts the run of a recording from the play position, to stop at `end`, after a count-off
// of that many bars; a negative count waits for the first note played in.
void StartRecordRun(SInt32 end, SInt32 countOffBars);
void StartClockAt(SInt32 tick, UInt8 audioNow);
UInt8 EndPlayback(UInt8 setPosition);
void LocatePlayPosition(SInt32 tick);
// While stopped, the current tempo becomes the song's tempo in force at the play position (the
// scaled tempo shows and scales from it); a running clock keeps its own.
void SyncTempoToPlayPosition();
void SetPlayPosition(SInt32 tick);
void InitTimeRecord(TimeRecord* record, SInt32 tick);
void UpdatePlayEndLimit();
void StartCue();
void UpdateLoopActive();

// Halts a running transport so that the song can be edited; the next idle pass resumes it.
void StopPlayback(SInt32 force);
// Whether a run halted to play on from a new place keeps its audio engine: a plain play does; a
// cue, a recording or a run that follows an external master is built anew.
bool LocateKeepsAudioEngine();
// Halts the running transport for a locate, as StopPlayback does for an edit; the next reconcile
// pass plays on from the play position as it then stands. A plain play keeps its audio engine
// running through it, and the run that follows moves the region streams to the new place in
// place, so that the song is heard from there without a stop. With `holdAudio` those streams
// fall silent at once and wait for that run (a position still being dragged).
void HaltPlayForLocate(bool holdAudio);
void StartFastForward(SInt32 mode);
// The fast-forward speed (16.16) under the sync modes that play audio or a movie: twice the
// stored speed, a quarter of it with Ctrl, doubled again with Alt, 0 with Shift.
SInt32 FastForwardSpeed(SInt32 stored, bool ctrl, bool alt, bool shift);
// The editor windows that follow the play position (kinds 4, 5, 7, 8, 11 and 15).
constexpr UInt32 kEditorWindowKindsMask = (1u << 4) | (1u << 5) | (1u << 7) | (1u << 8) | (1u << 11) | (1u << 15);
void EndFastForward();
void SectionChainProc();

void PlayDoneProc();
void PlayEndProc();
void PlayingProc();
void CueDoneProc();
void CueEndProc();

constexpr SInt16 kNoCueError = 5;  // "There is currently no cue."
