#pragma once
// The MIDI clock: the multimedia timer's periodic callback turned into sequencer ticks at the
// current tempo or as an external source decides; the tick routines with their real-time and
// SMPTE counters; the count-off; the tempo arithmetic and its per-tempo tables; the engine
// lock; and the clock's side of starting and stopping playback.

#include <atomic>
#include <cstdint>

#include "midi/MidiMessages.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/winmm/MMSystem.h"

using TickRoutine = void (*)();

enum ClockMode : UInt32 { kClockOff = 0, kClockIdle = 1, kClockInternal = 2, kClockExternal = 3 };

// Bits of gClockFlags: requests 0 play, 1 stop, 2 record, 3 return, 4 cue, 5 fast forward (also
// the tempo-hold bit), 6 audio recording, 7 halted for an edit. Threads change them with atomic
// read-modify-writes only.
constexpr UInt8 kClockPlayBit = 0x01;
constexpr UInt8 kClockStopBit = 0x02;
constexpr UInt8 kClockRecordBit = 0x04;
constexpr UInt8 kClockReturnBit = 0x08;
constexpr UInt8 kClockCueBit = 0x10;
constexpr UInt8 kClockTempoHoldBit = 0x20;
constexpr UInt8 kClockAudioRecordBit = 0x40;
constexpr UInt8 kClockEditHaltBit = 0x80;
extern std::atomic<UInt8> gClockFlags;

struct SmpteCounter {
    UInt32 subframes = 0;  // 16.16 subframes within the current frame
    UInt8 hours = 0, minutes = 0, seconds = 0, frames = 0;
};

struct MidiClock {
    UInt32 timerPeriod = 1;
    UInt32 periodMicroseconds = 1000;
    SInt64 accumulator = 0;       // 16.16 microseconds until the next tick is due
    std::atomic<UInt32> mode{kClockOff};
    UInt32 microsecondsPerTick = 1302;
    // 16.16 microseconds per tick, not capped; a tempo change writes it while the timer runs.
    std::atomic<UInt64> tickPeriod{1302ull << 16};
    SInt32 beatPeriodTick = 0;
    SInt32 beatPeriodLength = 1536;
    double secondsPerTick = 0;
    std::atomic<SInt32> sectionTriggerLock{0};
    TickRoutine stopHook = nullptr;
    PortSendRoutine metronomeRoutine = nullptr;
    UInt8 metronomePort = 0;
    TickRoutine countOffClick = nullptr;
    UInt32 timerId = 0;
    // The beat place is advanced by the timer thread and read by the record light's blink.
    std::atomic<UInt16> beatInBar{0};
    SInt16 beatsPerBar = 4;
    std::atomic<SInt16> tickInBeat{0};
    SInt16 ticksPerBeat = 384;
    SInt32 barCounter = 0;
    UInt8 countOffBarsLeft = 0;
    std::atomic<UInt8> countOffWait{0};  // cleared by the timer thread, read by the recording
    UInt8 countOffFinished = 0;
    SInt16 savedBeatInBar = 0;
    SInt16 savedTickInBeat = 0;
    std::atomic<SInt32> clockOutCountdown{0};  // counted down by the timer thread, read at stop
    SInt32 clockPhase = 0;
    UInt16 syncTickCount = 0;
    std::atomic<UInt16> followedTempo{1200};  // written by the sync receivers (callback thread)
    SInt16 songPosition = 0;
    UInt16 framesPerSecond = 30;
    UInt16 subframesPerSecond = 2400;
    UInt32 subframesPerMinute = 144000;
    UInt32 subframesPerHour = 8640000;
    std::atomic<UInt32> subframeStep{0};  // read by the time code receiver (callback thread)
    SmpteCounter smpte;
    // The counter's hours, minutes, seconds and frames as the timer thread left them after a tick,
    // one byte each from the top: the displays read this, never the counter it is changing.
    std::atomic<UInt32> smpteShown{0};
    std::atomic<UInt8> keyboardPoll{0};  // set by the user-interface thread
    SInt32 latenessLimit = 100;
    SInt32 startTick = 1;
};

extern MidiClock gMidiClock;
// Chosen by the user-interface thread and by the timer thread itself when a count-off ends.
extern std::atomic<TickRoutine> gTickRoutine;
// Makes the SMPTE counter's present value the one the displays show.
void PublishSmpteCounter();
extern TickRoutine gSyncTickProvider;
extern PortSendRoutine gClockOutRoutine;
extern std::atomic<SInt32> gCurrentTick;
// Set while a count-off of bars (or a wait for the first note) runs before the start tick; the
// audio recorder's takes begin when it ends.
extern std::atomic<UInt8> gCountOffRunning;
extern std::atomic<SInt16> gLateTicks;
extern UInt16 gCurrentTempo;
extern UInt16 gTempoHold;
extern std::atomic<UInt64> gRealTimePosition;  // subframes since the start, 32.32
extern UInt32 gLastUserActivityTicks;  // TickCount when the user interface last sampled the mouse
extern TickRoutine gKeyboardPollRoutine;

// The per-tempo tables (gTickPeriodTable, gSubframeStepTable, BuildTickPeriodTable) are
// declared with the timing globals in Engine.h. One entry of each, computed in
// whole numbers so that an exact period is not truncated one below:
UInt32 TickPeriodEntry(SInt32 ppq, UInt32 tempo);
UInt32 SubframeStepEntry(SInt32 ppq, UInt32 tempo, UInt8 frameRateCode);
void BuildSubframeStepTable(SInt32 ppq, UInt8 frameRateCode);
void SetSmpteFrameRate(UInt8 frameRateCode);

// Timer.
SInt32 StartMidiTimer(SInt32 startTick, UInt32 mode);
void StopMidiTimer();
void InitMidiClock();  // the clock's tables and step; a running clock keeps its state
void StartIdleClock();
void ShutDownClock();
bool IsClockRunning();
bool IsClockStopped();
void CALLBACK MidiTimerProc(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void IdleClockTick();
void InternalClockTick();
void SyncClockTick();

// Tick routines.
void AdvanceClock();
void AdvanceClockDropFrame();
void CountOffTick();
void SelectTickRoutine();
void BeginCountOff();
void EndCountOff();
void CountOffClick();

// Tempo.
void SetTempo(UInt16 tempo);
void LoadTempoStep(UInt16 tempo);
void ApplyFollowedTempo();
UInt16 GetScaledTempo();
void ResetClockTempo();

// Playback.
SInt32 StartPlaybackClock(SInt32 startTick, bool followAudio, bool startAudioDrivers);
void StopPlaybackClock(bool takeLock);
void RequestPlaybackStop();

// The tick that incoming MIDI is stamped with.
SInt32 CurrentRecordTick();
// The tick a moment on the MIDI layer's clock (microseconds) falls on, at the tempo in force:
// from where the running clock stood after its last timer callback, so that an input event
// gets the tick of the time it was played rather than of the time it was read. Before the
// downbeat of a count-off it lies before the start tick. The current tick while stopped.
SInt32 TickAtTimeUs(std::int64_t us);
void ResetTickAnchor();

// Engine error 47 (too slow to keep up) posted from the timer thread.
extern std::atomic<SInt32> gPostedEngineError;
