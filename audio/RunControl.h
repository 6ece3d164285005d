#pragma once
// Engine runs: StartAudioEngine builds the channels of a run, arms the drivers and warms the
// engine up; SetAudioEngineMode drains the cores, stops the drivers, releases the channels and
// reports the error that an audio or worker thread posted meanwhile.

#include <atomic>

#include "platform/toolbox/MacTypes.h"

struct AudioDriver;
struct EngineChannel;
struct TimeRecord;

// The engine's mode word: 0 off; 1 the previous run keeps its input channels; 2 a run of run
// mode 0 or 1; 3 a run of any other mode; 4 the jukebox's file player.
extern std::atomic<UInt32> gEngineMode;
extern UInt8 gEngineRunning;
// The engine's channel mode, which a section change made while stopped puts back from 1 to 0.
extern SInt16 gEngineChannelMode;
// The first engine error posted since it was last cleared; 0 none.
extern std::atomic<SInt16> gPendingEngineError;
extern UInt16 gSystemWarnings;
// The process priority preference: 1 above normal, 2 high, 3 realtime, else normal.
extern UInt8 gProcessPriorityPreference;
// The engine's sample rate, and the audio-to-MIDI offset in milliseconds the drivers publish.
extern double gEngineSampleRate;
extern SInt32 gAudioOutputOffsetMs;

// Run modes.
enum : SInt16 {
    kRunTransport = 0,
    kRunAudition = 1,
    kRunFileSizes = 2,
    kRunDestructive = 3,
    kRunReverse = 4,
    kRunOwnMidiClock = 5,
    kRunToEnd = 6,
    kRunOffline = 7,
    kRunBusses = 8,
};
// Run modes that build the aux busses, the master and the mixer strips.
inline bool IsBusRunMode(SInt16 mode) { return mode == 0 || mode == 5 || mode == 7 || mode == 8; }

OSErr StartAudioEngine(const TimeRecord* start, const TimeRecord* end, bool preview, AudioDriver* driver, SInt16 mode);
void SetAudioEngineMode(UInt32 mode, bool fade);
void PrepareEngineRun();
void DrainEngineCores(UInt32 mode, bool fade, bool keepPlugins);
// Fades every channel that plays regions out over one buffer and waits (at most `waitMs`) until
// each has fallen silent or gone idle; the render moves the fades on.
void FadeOutAllChannels(UInt32 waitMs);
void ReleaseEngineChannel(EngineChannel* channel, UInt32 keep, SInt32 report);
void ReleaseBusChannels(UInt32 keep);

// Asks the transport to stop and keeps the code unless an error is already pending. Safe on
// every thread.
void PostEngineError(SInt16 code);
void SetSystemWarning(int bit);

// A zeroed block aligned to 16 bytes, locked in memory where the system allows it; -108 in
// `error` when it cannot be had. FreeLockedBuffer takes null.
void* NewLockedBuffer(Size size, OSErr* error);
void FreeLockedBuffer(void* block);
void FreeCoreScratch(SInt32 core);

// The engine is running a transport run (play or record).
bool AudioEngineRunning();

// The loudest samples (0..32767) the engine channels of a section's track mixed since this was
// last asked, left and right, after their volume and pan; the channels start again from 0.
// False when no channel plays the track.
bool TakeTrackPlaybackPeaks(Handle section, SInt16 trackNumber, SInt32* left, SInt32* right);
// The same for the engine channels (and aux busses) that play through mixer record
// `mixerIndex`, read on the Mixer window's own pair of peaks (with `any`, every one of them).
bool TakeMixerChannelPeaks(SInt32 mixerIndex, bool any, SInt32* left, SInt32* right);

// The transport's side: when audio should play for a run from `startTick`, builds and arms
// the run; the clock start then starts the drivers. The result is the build's error.
OSErr LocateAudioEngineAt(SInt32 startTick);
// A locate while the transport's run plays: the engine and its devices go on and the region
// streams move to `startTick` in place. False when the run cannot move so (a recording, a cycle,
// no engine run): the caller ends it and builds a new one.
bool RelocateAudioRun(SInt32 startTick);
// The transport's end of a run: the engine keeps the channels that monitor inputs.
void EndAudioRun();
// When the engine is off and an armed audio track monitors its input, starts an input
// monitoring run (run mode 5, then engine mode 1).
void StartMonitorEngine();
// After the arming or the input of an audio track changed, between runs: the record streams are
// made anew, and the input monitoring run starts again with them (or stops when no armed track
// is left). 57 when two armed tracks read the same device input.
OSErr RearmAudioInputs();
// Off unless it is already off (the stop before a song closes, a device change or quit).
void StopAudioEngine();
// At quit, after the drivers shut down: the engine worker stops, and the channels and record
// streams go.
void ReleaseAudioEngine();

// Waits (at most `ms`) until every started driver has primed its channels and waits for the
// held audio start; true when they all got there.
bool WaitForAudioSyncStart(UInt32 ms);
