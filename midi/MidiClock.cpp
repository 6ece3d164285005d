#include "midi/MidiClock.h"
#include "midi/PitchLfo.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "midi/Arpeggiator.h"
#include "midi/ExternalSync.h"
#include "midi/Scheduler.h"
#include "midi/TimeCodeOut.h"
#include "midi/transport/TempoControl.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/Conductor.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

MidiClock gMidiClock;
std::atomic<UInt8> gClockFlags{0};
SInt32 gTimingPPQ = 384;
UInt8 gSmpteRateIndex = 3;
double gSecondsPerSubframe = 1.0 / 2400.0;

double SubframesPerSecond(UInt8 rateIndex)
{
    switch (rateIndex) {
    case 0: return 1920.0;
    case 1: return 2000.0;
    case 2: return 2397.6;
    default: return 2400.0;
    }
}

std::atomic<TickRoutine> gTickRoutine{AdvanceClock};
TickRoutine gSyncTickProvider = nullptr;
PortSendRoutine gClockOutRoutine = SendToAllMidiOuts;
std::atomic<SInt32> gCurrentTick{1};
std::atomic<UInt8> gCountOffRunning{0};
std::atomic<SInt16> gLateTicks{0};
UInt16 gCurrentTempo = 1200;
UInt16 gTempoHold = 1200;
std::atomic<UInt64> gRealTimePosition{0};
UInt32 gLastUserActivityTicks = 0;
TickRoutine gKeyboardPollRoutine = nullptr;
UInt32 gTickPeriodTable[kTempoTableEntries];
UInt32 gSubframeStepTable[kTempoTableEntries];
std::atomic<SInt32> gPostedEngineError{0};

namespace {

UInt32 gPeriodBegun = 0;
UInt32 gLastSlowDownCheck = 0;
SInt32 gTablesPPQ = 0;     // of the subframe table
SInt32 gTickTablePPQ = 0;  // of the microsecond table
UInt8 gTablesRate = 0xFF;

bool TryEngineLock()
{
    SInt32 expected = 0;
    return gEngineLock.compare_exchange_strong(expected, 1);
}

void FreeEngineLock() { gEngineLock.store(0); }

void EnsureTables()
{
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
    if (gTickTablePPQ != ppq) {
        gTimingPPQ = ppq;
        BuildTickPeriodTable();
    } else if (gTablesPPQ != ppq || gTablesRate != gSmpteRateIndex) {
        BuildSubframeStepTable(ppq, gSmpteRateIndex);
    }
}

}  // namespace

// ---- Tables -----------------------------------------------------------------------------------

UInt32 TickPeriodEntry(SInt32 ppq, UInt32 tempo)
{
    // 60,000,000 / N microseconds, N = ticks per minute: whole part (capped to 16 bits, as the
    // table stores it) and a 16-bit fraction, both exact.
    const UInt64 n = (static_cast<UInt64>(ppq > 0 ? ppq : 0) * tempo) / 10;
    if (n == 0) return 0xFFFFFFFFu;
    const UInt64 whole = 60000000ull / n;
    const UInt64 fraction = ((60000000ull % n) << 16) / n;
    return (static_cast<UInt32>(std::min<UInt64>(whole, 65535)) << 16) + static_cast<UInt32>(fraction);
}

UInt32 SubframeStepEntry(SInt32 ppq, UInt32 tempo, UInt8 frameRateCode)
{
    // 65536 x S x 60 / N with S the subframes per second, in tenths so that the 29.97 rate's
    // 2397.6 stays whole.
    static const UInt64 kTenthsPerSecond[4] = {19200, 20000, 23976, 24000};
    const UInt64 n = (static_cast<UInt64>(ppq > 0 ? ppq : 0) * tempo) / 10;
    if (n == 0) return 0;
    const UInt64 s10 = kTenthsPerSecond[std::min<UInt8>(frameRateCode, 3)];
    return static_cast<UInt32>((65536ull * 60ull * s10) / (10ull * n));
}

void BuildTickPeriodTable()
{
    const SInt32 ppq = gTimingPPQ > 0 ? gTimingPPQ : 384;
    for (int i = 0; i < kTempoTableEntries; ++i) gTickPeriodTable[i] = TickPeriodEntry(ppq, kMinTempo + i);
    gTickTablePPQ = ppq;
    BuildSubframeStepTable(ppq, gSmpteRateIndex);
}

void BuildSubframeStepTable(SInt32 ppq, UInt8 frameRateCode)
{
    if (frameRateCode > 3) frameRateCode = 3;
    gSecondsPerSubframe = 1.0 / SubframesPerSecond(frameRateCode);
    for (int i = 0; i < kTempoTableEntries; ++i)
        gSubframeStepTable[i] = SubframeStepEntry(ppq, kMinTempo + i, frameRateCode);
    gTablesPPQ = ppq;
    gTablesRate = frameRateCode;
}

void SetSmpteFrameRate(UInt8 frameRateCode)
{
    if (frameRateCode > 3) frameRateCode = 3;
    gSmpteRateIndex = frameRateCode;
    static const UInt16 kFps[4] = {24, 25, 30, 30};
    gMidiClock.framesPerSecond = kFps[frameRateCode];
    gMidiClock.subframesPerSecond = static_cast<UInt16>(80 * gMidiClock.framesPerSecond);
    gMidiClock.subframesPerMinute = 60u * gMidiClock.subframesPerSecond;
    gMidiClock.subframesPerHour = 3600u * gMidiClock.subframesPerSecond;
    BuildSubframeStepTable(gTimingPPQ > 0 ? gTimingPPQ : 384, frameRateCode);
}

// ---- Tempo ------------------------------------------------------------------------------------

void LoadTempoStep(UInt16 tempo)
{
    EnsureTables();
    tempo = static_cast<UInt16>(std::clamp<int>(tempo, kMinTempo, kMaxTempo));
    const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
    gMidiClock.secondsPerTick = 600.0 / (static_cast<double>(ppq) * tempo);
    gMidiClock.microsecondsPerTick = gTickPeriodTable[tempo - kMinTempo] >> 16;
    // The accumulator runs on the whole 16.16 period, so that the fraction does not drift and
    // slow tempos at low resolutions are not capped at 65535 microseconds.
    const UInt64 perMinute = static_cast<UInt64>(ppq) * tempo / 10;
    gMidiClock.tickPeriod = perMinute ? (60000000ull << 16) / perMinute : (1302ull << 16);
    gMidiClock.subframeStep = gSubframeStepTable[tempo - kMinTempo];
}

void SetTempo(UInt16 tempo)
{
    gCurrentTempo = tempo;
    if (!(gClockFlags.load() & kClockTempoHoldBit)) LoadTempoStep(ScaleTempo(static_cast<SInt16>(tempo), 0));
}

UInt16 GetScaledTempo() { return ScaleTempo(static_cast<SInt16>(gCurrentTempo), 0); }

void ApplyFollowedTempo()
{
    if (gMidiClock.mode.load() != kClockExternal) return;
    const UInt16 t = static_cast<UInt16>(std::clamp<int>(gMidiClock.followedTempo, kMinTempo, kMaxTempo));
    LoadTempoStep(t);
    gCurrentTempo = t;
}

void ResetClockTempo()
{
    ConductorState& c = gConductorState;
    if (c.beatsPerBar) c.ticksPerBeat = c.ticksPerBar / c.beatsPerBar;
    gCurrentTempo = static_cast<UInt16>(c.tempo);
    // The section keeps the Transport's tempo scale it was left with.
    if (gCurrentSection) gTempoScale = SectionTempoScale();
    LoadTempoStep(GetScaledTempo());
}

// ---- Timer ------------------------------------------------------------------------------------

SInt32 StartMidiTimer(SInt32 startTick, UInt32 mode)
{
    const UInt32 current = gMidiClock.mode.load();
    if (mode == kClockIdle && (current == kClockInternal || current == kClockExternal)) {
        gMidiClock.mode.store(kClockIdle);
        return 0;
    }
    if (gMidiClock.timerId) StopMidiTimer();
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return -1;
    UInt32 period = std::max<UInt32>(1, caps.wPeriodMin);
    period = std::min<UInt32>(period, caps.wPeriodMax ? caps.wPeriodMax : period);
    EnsureTables();
    // Everything the callback reads is set before the timer can run it.
    gMidiClock.timerPeriod = period;
    gMidiClock.periodMicroseconds = period * 1000;
    gCurrentTick.store(startTick);
    gMidiClock.accumulator = static_cast<SInt64>(gMidiClock.tickPeriod);
    gMidiClock.mode.store(mode);
    ResetTickAnchor();
    timeBeginPeriod(period);
    const MMRESULT id = timeSetEvent(period, 0, MidiTimerProc, reinterpret_cast<DWORD_PTR>(&gMidiClock),
                                     TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
        timeEndPeriod(period);
        gMidiClock.mode.store(kClockOff);
        return -1;
    }
    gMidiClock.timerId = id;
    gPeriodBegun = period;
    return 0;
}

void StopMidiTimer()
{
    if (!gMidiClock.timerId) return;
    timeKillEvent(gMidiClock.timerId);
    gMidiClock.timerId = 0;
    gMidiClock.mode.store(kClockOff);
    timeEndPeriod(gPeriodBegun);
}

void InitMidiClock()
{
    // A clock that runs (the idle clock under the real-time arpeggiator) keeps its state; a
    // stopped one starts again from the first tick at the current tempo.
    EnsureTables();
    if (gMidiClock.timerId) return;
    gCurrentTick.store(1);
    LoadTempoStep(gCurrentTempo ? gCurrentTempo : 1200);
}

void StartIdleClock() { StartMidiTimer(1, kClockIdle); }
void ShutDownClock() { StopMidiTimer(); }
bool IsClockRunning()
{
    const UInt32 m = gMidiClock.mode.load();
    return m == kClockInternal || m == kClockExternal;
}
bool IsClockStopped() { return gMidiClock.mode.load() == kClockOff; }

namespace {

// Where the clock stands after a timer callback, for stamping input with its tick: the last
// tick it produced and the time the next one is due. During a count-off the tick counts on
// backwards from the start, so that a note played before the downbeat has a tick before it.
// One writer (the timer thread); readers retry while a write is under way.
std::atomic<UInt32> gAnchorSequence{0};
std::atomic<SInt32> gAnchorTick{1};
std::atomic<std::int64_t> gAnchorNextDueUs{-1};
std::atomic<UInt64> gAnchorPeriod{1302ull << 16};

void PublishTickAnchor(const MidiClock& clock, SInt64 acc)
{
    std::int64_t due = velto::winmm::TimerCallbackDueUs();
    if (due < 0) due = velto::winmm::LayerClockUs();
    // The count-off's counters are read under the engine lock (a first note that ends a wait
    // writes them from the MIDI callback thread); when it is busy the last anchor stays.
    if (!TryEngineLock()) return;
    SInt32 tick = gCurrentTick.load();
    if (gTickRoutine == CountOffTick && !clock.countOffWait) {
        const SInt32 bar = clock.beatsPerBar * clock.ticksPerBeat;
        const SInt32 done = static_cast<SInt32>(clock.beatInBar) * clock.ticksPerBeat + clock.tickInBeat + 1;
        tick = clock.startTick - 1 - (clock.countOffBarsLeft * bar - done);
    }
    const UInt64 period = std::max<UInt64>(clock.tickPeriod, 1);
    FreeEngineLock();
    gAnchorSequence.fetch_add(1, std::memory_order_acq_rel);
    gAnchorTick.store(tick, std::memory_order_relaxed);
    gAnchorNextDueUs.store(due + (acc >> 16), std::memory_order_relaxed);
    gAnchorPeriod.store(period, std::memory_order_relaxed);
    gAnchorSequence.fetch_add(1, std::memory_order_release);
}

}  // namespace

SInt32 TickAtTimeUs(std::int64_t us)
{
    for (;;) {
        const UInt32 before = gAnchorSequence.load(std::memory_order_acquire);
        if (before & 1) continue;
        const SInt32 tick = gAnchorTick.load(std::memory_order_relaxed);
        const std::int64_t due = gAnchorNextDueUs.load(std::memory_order_relaxed);
        const UInt64 period = gAnchorPeriod.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (gAnchorSequence.load(std::memory_order_relaxed) != before) continue;
        if (due < 0 || IsClockStopped()) return gCurrentTick.load();
        // 16.16 microseconds per tick; rounded to the nearest tick.
        const double ticks = static_cast<double>(us - due) * 65536.0 / static_cast<double>(period);
        return tick + 1 + static_cast<SInt32>(std::lround(ticks));
    }
}

void ResetTickAnchor()
{
    gAnchorSequence.fetch_add(1, std::memory_order_acq_rel);
    gAnchorNextDueUs.store(-1, std::memory_order_relaxed);
    gAnchorSequence.fetch_add(1, std::memory_order_release);
}

void CALLBACK MidiTimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* clock = reinterpret_cast<MidiClock*>(user);
    SInt64 acc = clock->accumulator - (static_cast<SInt64>(clock->periodMicroseconds) << 16);
    // Each tick's messages are due at the tick's own time: acc (<= 0) says how long before the
    // callback's deadline the tick fell due.
    const std::int64_t due = velto::winmm::TimerCallbackDueUs();
    while (acc <= 0) {
        if (due >= 0) velto::winmm::SetMidiSendDueUs(due + (acc >> 16));
        acc += static_cast<SInt64>(std::max<UInt64>(clock->tickPeriod, 1));
        switch (clock->mode.load()) {
        case kClockIdle: IdleClockTick(); break;
        case kClockInternal: InternalClockTick(); break;
        case kClockExternal: SyncClockTick(); break;
        default: break;
        }
        if (clock->keyboardPoll && gKeyboardPollRoutine) gKeyboardPollRoutine();
    }
    velto::winmm::SetMidiSendDueUs(-1);
    clock->accumulator = acc;
    PublishTickAnchor(*clock, acc);
}

void IdleClockTick()
{
    gCurrentTick.fetch_add(1);
    if (!TryEngineLock()) return;
    ServiceNoteOffQueue();
    RunArpeggiators();
    RunPitchLfos();
    FreeEngineLock();
}

namespace {

void ClockOutIfDue()
{
    if (--gMidiClock.clockOutCountdown <= 0) {
        const SInt32 ppq = gPPQ > 0 ? gPPQ : 384;
        gMidiClock.clockOutCountdown = std::max<SInt32>(1, ppq / 24);
        // While incoming MIDI clock drives the engine, clock out goes nowhere.
        if (!FollowsMidiClock()) SendMidiRealtime(gClockOutRoutine, 0xF8);
    }
}

}  // namespace

void InternalClockTick()
{
    ClockOutIfDue();
    // A busy lock is only tried, never written: its holder keeps its owner id.
    if (!TryEngineLock()) {
        if (++gLateTicks < 0) RequestPlaybackStop();
        return;
    }
    if (gClockFlags.load() & kClockStopBit) {
        StopPlaybackClock(false);
        FreeEngineLock();
        return;
    }
    if (gLateTicks.load() < 0) {
        ++gLateTicks;
        FreeEngineLock();
        return;
    }
    // The arpeggiators step with every tick the clock plays.
    gTickRoutine.load()();
    RunArpeggiators();
    RunPitchLfos();
    if (gLateTicks.load() != 0) {
        gTickRoutine.load()();
        RunArpeggiators();
        RunPitchLfos();
        --gLateTicks;
        if (gLateTicks.load() != 0) {
            gTickRoutine.load()();
            RunArpeggiators();
            RunPitchLfos();
            --gLateTicks;
        }
    }
    if (gClockFlags.load() & kClockTempoHoldBit) {
        const UInt32 now = TickCount();
        if (now - gLastUserActivityTicks >= 45 && gLateTicks.load() != 0) {
            gTempoHold = static_cast<UInt16>(std::max<int>(kMinTempo, gTempoHold - 100));
            const UInt16 shown = gCurrentTempo;
            gClockFlags.fetch_and(static_cast<UInt8>(~kClockTempoHoldBit));
            SetTempo(gTempoHold);
            gClockFlags.fetch_or(kClockTempoHoldBit);
            gCurrentTempo = shown;
        }
        gLastSlowDownCheck = now;
    }
    FreeEngineLock();
}

void SyncClockTick()
{
    ++gMidiClock.syncTickCount;
    if (gClockFlags.load() & kClockStopBit) return;
    if (!TryEngineLock()) {
        if (++gLateTicks > gMidiClock.latenessLimit) gPostedEngineError.store(47);
        return;
    }
    if (!(gSyncState.started && gSyncState.running)) {
        ApplyFollowedTempo();
        FreeEngineLock();
        return;
    }
    if (gSyncTickProvider) gSyncTickProvider();
    if (gLateTicks.load() < 0) {
        if (gTickRoutine == CountOffTick) CountOffTick();
        ++gLateTicks;
        ApplyFollowedTempo();
        FreeEngineLock();
        return;
    }
    if (gLateTicks.load() > 0) {
        ApplyFollowedTempo();
        ClockOutIfDue();
        gTickRoutine.load()();
        --gLateTicks;
        if (gLateTicks.load() != 0) {
            ClockOutIfDue();
            gTickRoutine.load()();
            --gLateTicks;
            if (gClockFlags.load() & kClockTempoHoldBit) {
                for (int i = 0; i < 3 && gLateTicks.load() != 0; ++i) {
                    ClockOutIfDue();
                    gTickRoutine.load()();
                    --gLateTicks;
                }
            }
        }
    }
    ClockOutIfDue();
    ApplyFollowedTempo();
    gTickRoutine.load()();
    FreeEngineLock();
}

// ---- Tick routines ----------------------------------------------------------------------------

namespace {

void AdvanceSmpte(bool dropFrame)
{
    gCurrentTick.fetch_add(1);
    ++gMidiClock.beatPeriodTick;
    gRealTimePosition += static_cast<UInt64>(gMidiClock.subframeStep) << 16;
    SmpteCounter& c = gMidiClock.smpte;
    c.subframes += gMidiClock.subframeStep;
    // A tick longer than a frame counts every frame it covers.
    while (c.subframes >= (80u << 16)) {
        c.subframes -= 80u << 16;
        if (++c.frames < gMidiClock.framesPerSecond) continue;
        c.frames = 0;
        if (++c.seconds < 60) continue;
        c.seconds = 0;
        if (++c.minutes >= 60) {
            c.minutes = 0;
            ++c.hours;
        }
        if (dropFrame && c.minutes % 10 != 0) c.frames = 2;
    }
    PublishSmpteCounter();
    TimeCodeOutTick();
    SequencerTick();
}

}  // namespace

void PublishSmpteCounter()
{
    const SmpteCounter& c = gMidiClock.smpte;
    gMidiClock.smpteShown.store(UInt32(c.hours) << 24 | UInt32(c.minutes) << 16 | UInt32(c.seconds) << 8 | c.frames,
                                std::memory_order_relaxed);
}

void AdvanceClock() { AdvanceSmpte(false); }
void AdvanceClockDropFrame() { AdvanceSmpte(true); }

void SelectTickRoutine() { gTickRoutine = gSmpteRateIndex == 2 ? AdvanceClockDropFrame : AdvanceClock; }

void BeginCountOff()
{
    gCountOffRunning.store(gMidiClock.countOffBarsLeft != 0 || gMidiClock.countOffWait != 0, std::memory_order_release);
    gTickRoutine = CountOffTick;
    gMidiClock.countOffFinished = 0;
    gLateTicks.store(0);
    gMidiClock.savedBeatInBar = static_cast<SInt16>(gMidiClock.beatInBar);
    gMidiClock.savedTickInBeat = gMidiClock.tickInBeat;
    gMidiClock.beatInBar = 0;
    gMidiClock.tickInBeat = -1;
}

void CountOffClick()
{
    if (gMidiClock.countOffClick) gMidiClock.countOffClick();
}

void CountOffTick()
{
    ++gMidiClock.clockOutCountdown;
    MidiClock& c = gMidiClock;
    if (c.countOffWait) {
        c.countOffBarsLeft = 2;
    } else if (c.countOffBarsLeft == 0) {
        c.countOffFinished = 1;
        EndCountOff();
        return;
    }
    if (++c.tickInBeat >= c.ticksPerBeat) {
        if (++c.beatInBar >= static_cast<UInt16>(c.beatsPerBar)) {
            c.beatInBar = 0;
            if (--c.countOffBarsLeft == 0 && !c.countOffWait) {
                c.countOffFinished = 1;
                EndCountOff();
                return;
            }
        }
        c.tickInBeat = 0;
    }
    CountOffClick();
}

void EndCountOff()
{
    MidiClock& c = gMidiClock;
    c.tickInBeat = 0x7FFF;
    CountOffClick();
    SendStartOrContinue();
    SelectTickRoutine();
    c.beatInBar = static_cast<UInt16>(c.savedBeatInBar);
    c.tickInBeat = c.savedTickInBeat;
    gCurrentTick.store(c.startTick);
    gCountOffRunning.store(0, std::memory_order_release);
    SequencerTick();
}

// ---- Playback ---------------------------------------------------------------------------------

void RequestPlaybackStop() { gClockFlags.fetch_or(kClockStopBit); }

SInt32 StartPlaybackClock(SInt32 startTick, bool followAudio, bool)
{
    MidiClock& c = gMidiClock;
    c.latenessLimit = 100;
    UInt32 mode = GetSyncMode();
    if (mode == 2 && !gSyncState.timeCodeSeen) mode = 0;
    gRecordEndTick = (gClockFlags.load() & kClockAudioRecordBit) ? gPlayEndTick : 0;
    c.startTick = startTick;
    if (mode == 0 && followAudio) mode = 6;
    gLateTicks.store(0);
    gMidiClock.barCounter = 0;
    ResetArpeggiators(startTick);
    // The real-time position is where the start tick lies, as received time code is measured
    // against it; the SMPTE counter counts on from the start's time (a run that starts inside
    // the song would otherwise count on from where the last run stopped).
    {
        SectionHeader* s = gEnginePlaySection ? gEnginePlaySection : gCurrentSection;
        const double at = startTick > 1 && s ? SectionTicksToSubframes(s, startTick) : 0.0;
        gRealTimePosition = static_cast<UInt64>(std::llround(std::max(0.0, at) * 4294967296.0));
        c.smpte = SmpteCounter{};
        if (at > 0) {
            SmpteTime t;
            SplitSmpteTime(static_cast<SInt64>(at), &t);
            c.smpte.hours = static_cast<UInt8>(t.hours & 0x1F);
            c.smpte.minutes = t.minutes;
            c.smpte.seconds = t.seconds;
            c.smpte.frames = t.frames;
            c.smpte.subframes = static_cast<UInt32>(t.subframes) << 16;
        }
        PublishSmpteCounter();
    }
    if (mode == 0) {
        // On its own clock the program is the time code master of the synced devices (not while
        // it waits for time code to come in).
        if (GetSyncMode() == 0) LocateTimeCodeOut(startTick);
        BeginCountOff();
        gEngineLock.store(0);
        return StartMidiTimer(startTick, kClockInternal);
    }
    gSyncTickProvider = SelectSyncTickProvider(mode, followAudio);
    gEngineLock.store(0);
    if (c.countOffBarsLeft || c.countOffWait) BeginCountOff();
    else SelectTickRoutine();
    if (c.beatPeriodLength > 0) c.beatPeriodTick = (startTick - 1) % c.beatPeriodLength;
    gSyncState.running = false;
    gSyncState.playing = true;
    if (mode == 2 || mode == 4) c.followedTempo = gCurrentTempo;
    c.syncTickCount = 0;
    return StartMidiTimer(startTick - 1, kClockExternal);
}

void StopPlaybackClock(bool takeLock)
{
    gCountOffRunning.store(0, std::memory_order_release);
    // An owner that never gives the lock back must not stop the stop: after a bounded wait the
    // clock stops without it (killing the timer waits for a running tick anyway).
    SInt32 token = -1;
    if (takeLock) token = LockEngineBounded(&gEngineLock, 3, kEngineWaitMilliseconds);
    const bool wasRunning = IsClockRunning();
    if (wasRunning) {
        StopTimeCodeOut();
        gSyncState.started = false;
        gSyncState.running = false;
        FlushDeferredEvents();
        StartMidiTimer(gCurrentTick.load(), kClockIdle);
        gSyncState.playing = false;
        gLateTicks.store(0);
        gMidiClock.syncTickCount = 0;
        ReleaseAllPlayingNotes();
        SustainOffAllChannels();
        ReleaseLatchedSustain();
        if (!FollowsMidiClock()) {
            gMidiClock.clockPhase = gMidiClock.clockOutCountdown;
            SendMidiRealtime(gClockOutRoutine, 0xFC);
        }
        const SInt16 keep = gMidiClock.tickInBeat;
        gMidiClock.tickInBeat = 0x7FFF;
        if (gMidiClock.stopHook) gMidiClock.stopHook();
        gMidiClock.tickInBeat = keep;
    }
    // The stop request of a run is answered here; with no run active it stays for the
    // transport, which still has requests to clear.
    if (wasRunning) gClockFlags.fetch_and(static_cast<UInt8>(~kClockStopBit));
    if (takeLock) UnlockEngine(&gEngineLock, token);
}

SInt32 CurrentRecordTick() { return gCurrentTick.load(); }
