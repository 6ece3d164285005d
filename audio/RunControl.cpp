#include "audio/RunControl.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/ChannelProcessing.h"
#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "audio/PluginChannels.h"
#include "audio/Profiling.h"
#include "audio/RecordInput.h"
#include "audio/RecordTakes.h"
#include "audio/PortAudioDriver.h"
#include "audio/RegionStream.h"
#include "audio/RunBuild.h"
#include "audio/Workers.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "shell/ErrorReporter.h"
#include "songdb/SongModel.h"

std::atomic<UInt32> gEngineMode{0};
UInt8 gEngineRunning = 0;
SInt16 gEngineChannelMode = 0;
std::atomic<SInt16> gPendingEngineError{0};
UInt16 gSystemWarnings = 0;
UInt8 gProcessPriorityPreference = 0;
double gEngineSampleRate = 44100.0;
SInt32 gAudioOutputOffsetMs = 0;

void PostEngineError(SInt16 code)
{
    if (code == 0) return;
    RequestPlaybackStop();
    SInt16 none = 0;
    // The first error stays: a later one, even from another thread at the same moment, is dropped.
    gPendingEngineError.compare_exchange_strong(none, code, std::memory_order_acq_rel);
}

void SetSystemWarning(int bit) { gSystemWarnings = static_cast<UInt16>(gSystemWarnings | (1u << bit)); }

namespace {

constexpr size_t kLockedHeader = 16;

void SetProcessPriority(UInt8 preference)
{
    // Above normal, high and realtime as nice values; refused without the right, which leaves
    // the process as it is.
    const int nice = preference == 1 ? -5 : preference == 2 ? -10 : preference == 3 ? -15 : 0;
    setpriority(PRIO_PROCESS, 0, nice);
}

}  // namespace

void* NewLockedBuffer(Size size, OSErr* error)
{
    const size_t bytes = (static_cast<size_t>(size) + 15) & ~static_cast<size_t>(15);
    void* raw = std::aligned_alloc(16, bytes + kLockedHeader);
    if (!raw) {
        if (error) *error = memFullErr;
        return nullptr;
    }
    std::memset(raw, 0, bytes + kLockedHeader);
    std::memcpy(raw, &bytes, sizeof bytes);
    mlock(raw, bytes + kLockedHeader);  // a failed lock only costs a possible page fault
    if (error) *error = noErr;
    return static_cast<UInt8*>(raw) + kLockedHeader;
}

void FreeLockedBuffer(void* block)
{
    if (!block) return;
    UInt8* raw = static_cast<UInt8*>(block) - kLockedHeader;
    size_t bytes = 0;
    std::memcpy(&bytes, raw, sizeof bytes);
    munlock(raw, bytes + kLockedHeader);
    std::free(raw);
}

void FreeCoreScratch(SInt32 core)
{
    if (!gCoreScratch) return;
    for (SInt32 k = 0; k < gCoreScratchCount; ++k) {
        if (core >= 0 && k != core) continue;
        CoreScratch& s = gCoreScratch[k];
        for (int i = 0; i < s.inputs + s.outputs && s.buffers; ++i) FreeLockedBuffer(s.buffers[i]);
        delete[] s.buffers;
        s = CoreScratch{};
    }
    if (core < 0) {
        delete[] gCoreScratch;
        gCoreScratch = nullptr;
        gCoreScratchCount = 0;
    }
}

void PrepareEngineRun()
{
    if (StartWorkerThread(512, &gEngineWorker, EngineWorkerThreadProc, 8) != noErr) {
        ReportError(gEngineWorker.lastError.load());
        StopTransport();
    }
    ResetCoreRoundRobin();
    for (AudioDriver* d = gAudioDriverList; d; d = d->next) d->masterChannel = nullptr;
    SetProcessPriority(gProcessPriorityPreference);
}

void DrainEngineCores(UInt32 mode, bool fade, bool keepPlugins)
{
    (void)fade;  // the relocation fades of region playback arrive with it
    (void)keepPlugins;
    const auto start = std::chrono::steady_clock::now();
    gMidiAudioClocked = 0;
    if (mode != 1) FlushWorkerRings();
    for (;;) {
        for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
            EngineChannel* c = gEngineChannels[i];
            if (!c) continue;
            if (!ChannelNeedsInput(c)) {
                SetChannelIdle(c, true);
                c->sends[0].bus.store(0, std::memory_order_relaxed);
            }
            if (c->recordStream) c->streaming = 0;
        }
        if (!EngineWorkerBusy() || std::chrono::steady_clock::now() - start > std::chrono::seconds(8)) break;
        std::this_thread::yield();
    }
}

void ReleaseEngineChannel(EngineChannel* c, UInt32 keep, SInt32 report)
{
    if (keep == 1 && ChannelNeedsInput(c)) {
        c->readStall = 0;
        c->stallCount = 0;
        c->automationCursor = nullptr;
        c->lastNanoseconds = c->largestNanoseconds = 0;
        c->timedCalls = 0;
        c->totalNanoseconds = 0;
        return;
    }
    SetChannelIdle(c, true);
    for (SInt32 i = 0; i < gEngineChannelCount; ++i)
        if (EngineChannel* o = gEngineChannels[i])
            for (EngineChannel*& s : o->sideChains)
                if (s == c) s = nullptr;
    if (c->pluginStage && ProfilingOn()) ProfileChannelTime(c, nullptr, report == 3 ? kProfileReport : kProfileDebug);
    c->instrument = nullptr;
    if (c->recordStream) {
        c->recordStream->channel = nullptr;
        AttachRecordStream(c, nullptr);
    }
    ReleaseRegionStream(c);
    for (void** p : {&c->preFaderCopy, &c->sourceHalf[0], &c->sourceHalf[1], &c->pluginOutput[0], &c->pluginOutput[1],
                     &c->output[0], &c->output[1], &c->carryOver, &c->inputBuffer}) {
        FreeLockedBuffer(*p);
        *p = nullptr;
    }
    c->directOut = nullptr;
    c->refill = nullptr;
    StopChannelAutomation(c);
    c->section = nullptr;
    if (c->automation) {
        DisposeHandle(c->automation);
        c->automation = nullptr;
    }
    c->stripOf = 0;
    if (const SInt32 s = c->readRequest.state.exchange(0); s < 0) ReportError(s);
}

void ReleaseBusChannels(UInt32 keep)
{
    for (EngineChannel*& b : gAuxBusChannels) {
        if (!b) continue;
        if (keep == 1) {
            b->timedCalls = 0;
            continue;
        }
        ReleaseEngineChannel(b, 0, 2);
        delete b->pluginStage;
        delete b;
        b = nullptr;
    }
}

void FadeOutAllChannels(UInt32 waitMs)
{
    // Channels that play regions fade out over one buffer and then fall silent; the render
    // moves their states on once per buffer.
    std::vector<EngineChannel*> fading;
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (!c || c->recordStream || c->idle.load() || !c->streaming || !c->regionStream) continue;
        std::atomic_ref<UInt8> state(c->fadeState);
        if (state.load() < kFadeOutThenWait) state.store(kFadeOut);
        fading.push_back(c);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (EngineChannel* c : fading) {
        std::atomic_ref<UInt8> state(c->fadeState);
        while (state.load() != kFadeWaitRestart && !c->idle.load() && std::chrono::steady_clock::now() < deadline) {
            const UInt8 now = state.load();
            if (now < kFadeOut || now > kFadeWaitRestart) state.store(kFadeOut);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
}

void SetAudioEngineMode(UInt32 mode, bool fade)
{
    if (gClockFlags.load() & kClockEditHaltBit) mode = 0;
    // A run that plays stops without a click: its region channels fade out first (at most half
    // a second, should the device have stopped calling).
    if (fade && mode != 1 && gEngineMode.load() != 0 && gEngineMode.load() != 3 && gEngineRunning) FadeOutAllChannels(500);
    DrainEngineCores(mode, fade, false);
    if (mode != 1) gEngineRunning = 0;
    gEngineMode.store(mode);
    StopAudioDrivers(0);
    if (ProfilingOn()) gProfilePlugins.fetch_or(kProfileReportDue);
    SetProcessPriority(0);
    const SInt16 pending = gPendingEngineError.load();
    const SInt32 report = pending == 52 ? 3 : 2;
    for (EngineChannel* c : gEngineChannels)
        if (c) ReleaseEngineChannel(c, mode, report);
    ReleaseBusChannels(mode);
    if (mode != 1) {
        gEngineChannelCount = 0;
        gClockChannel = nullptr;
        for (AudioDriver* d = gAudioDriverList; d; d = d->next) d->masterChannel = nullptr;
    }
    if (pending) {
        gTransportRunning = 0;
        if (pending == 52 && ProfilingOn()) RunProfileReportDialog();
        else ReportError(pending);
        gPendingEngineError.store(0);
    }
    if (mode != 1) FreeCoreScratch(-1);
    // The pieces a pass cut its regions into are merged again once no stream reads them.
    if (mode != 1 && gRegionsPrepared) TidyAllTrackRegions();
    gEngineDrainFlags.fetch_and(static_cast<UInt8>(~kEngineDrain));
}

OSErr StartAudioEngine(const TimeRecord* start, const TimeRecord* end, bool preview, AudioDriver* driver, SInt16 mode)
{
    if (gEngineRunning || gEngineMode.load() != 0) SetAudioEngineMode(0, false);
    gMidiAudioClocked = mode != kRunOwnMidiClock;
    gClockChannel = nullptr;
    gEngineChannelCount = 0;
    gPendingEngineError.store(0);
    gEngineRunning = 1;
    PrepareEngineRun();

    RunBuildContext run;
    run.mode = mode;
    run.preview = preview;
    run.startTick = start ? SInt32(start->tick) : 1;
    run.endTick = end ? SInt32(end->tick) : 0x7FFFFFFF;
    // A cue loop goes back to where the run starts; a play without one ends with the section.
    run.cycles = mode == kRunTransport && gCyclingActive && !(gClockFlags.load() & kClockAudioRecordBit);
    if (!gEndlessPlay && gCurrentSection) run.sectionEndTick = std::max<SInt32>(2, gCurrentSection->lengthTicks);
    OSErr err = noErr;
    BeginHostedStages();
    if (IsBusRunMode(mode)) err = BuildBusChannels(&run);
    if (err == noErr) err = BuildTrackChannels(&run);
    if (err == noErr) err = BuildPluginChannels(&run);
    if (err == noErr && !driver && ((gClockFlags.load() & kClockAudioRecordBit) || IsBusRunMode(mode)))
        err = BuildRecordChannels(&run);

    AudioDriver* first = driver ? driver : CurrentAudioDriver();
    if (first && first->masterChannel) {
        gEngineSampleRate = first->sampleRate;
        if (!gAudioStartHeld.load()) gClockChannel = first->masterChannel;
    }
    if (err == noErr && mode != kRunDestructive) gStartCountdown.store(2);
    gEngineSamplePosition.store(0);
    gEngineMode.store(mode == kRunTransport || mode == kRunAudition ? 2 : 3);
    if (err == noErr && mode != kRunDestructive) {
        for (AudioDriver* d = gAudioDriverList; d; d = d->next) {
            if (driver && d != driver) continue;
            if (!d->masterChannel || !(d->flags & kDriverHasOutputs) || !d->ArmStream) continue;
            if (const OSErr e = d->ArmStream(d->masterChannel); e != noErr) {
                err = e;
                break;
            }
        }
    }
    if (err != noErr) {
        // The run is not armed: its channels go again and the caller reports the error.
        gPendingEngineError.store(0);
        SetAudioEngineMode(0, false);
    }
    return err;
}

bool TakeTrackPlaybackPeaks(Handle section, SInt16 trackNumber, SInt32* left, SInt32* right)
{
    *left = *right = 0;
    bool found = false;
    for (SInt32 i = 0; i < gEngineChannelCount && i < kMaxEngineChannels; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (!c || !section || c->section != section || c->trackNumber != trackNumber || IsBusOrStrip(c)) continue;
        found = true;
        *left = std::max(*left, c->peakLeft.exchange(0, std::memory_order_relaxed));
        *right = std::max(*right, c->peakRight.exchange(0, std::memory_order_relaxed));
    }
    return found;
}

bool TakeMixerChannelPeaks(SInt32 mixerIndex, bool any, SInt32* left, SInt32* right)
{
    *left = *right = 0;
    bool found = false;
    auto take = [&](EngineChannel* c) {
        // A track that plays into a strip is metered by the strip, after its fader.
        if (!c || c->directOut || (!any && c->mixerChannel != mixerIndex)) return;
        found = true;
        *left = std::max(*left, c->stripPeakLeft.exchange(0, std::memory_order_relaxed));
        *right = std::max(*right, c->stripPeakRight.exchange(0, std::memory_order_relaxed));
    };
    for (SInt32 i = 0; i < gEngineChannelCount && i < kMaxEngineChannels; ++i) take(gEngineChannels[i]);
    for (EngineChannel* b : gAuxBusChannels) take(b);
    return found;
}

bool AudioEngineRunning() { return gEngineRunning != 0 && gEngineMode.load() >= 2; }

OSErr LocateAudioEngineAt(SInt32 startTick)
{
    if (!CurrentAudioDriver() || !AnyAudioForRun()) return noErr;
    // The record streams of the armed tracks are made anew for the run, once the previous run
    // (an input monitoring run among them) has let go of them. A run that still plays (a
    // locate while playing) fades out first.
    if (gEngineMode.load() != 0 || gEngineRunning) SetAudioEngineMode(0, AudioEngineRunning());
    // A take of a run that ended without the transport's end is kept before its stream goes.
    FinishRecording();
    OpenRecordStreams(static_cast<UInt8>(gAudioDriverId));
    TimeRecord start{}, end{};
    start.tick = startTick;
    end.tick = gPlayEndTick;
    OSErr err = StartAudioEngine(&start, &end, false, nullptr, kRunTransport);
    if (err == noErr && (gClockFlags.load() & kClockAudioRecordBit)) {
        // The takes' files are made before the drivers start; without them the recording stops.
        if ((err = PrepareAudioRecording()) != noErr) {
            SetAudioEngineMode(0, false);
            RequestPlaybackStop();
            if (err == userCanceledErr) err = noErr;
        }
    }
    return err;
}

bool RelocateAudioRun(SInt32 startTick)
{
    // Only a plain play that the engine is rendering moves in place: a recording, a cycle or a
    // run that is not the transport's is built anew.
    if (!AudioEngineRunning() || gEngineMode.load() != 2 || !CurrentAudioDriver()) return false;
    if ((gClockFlags.load() & (kClockRecordBit | kClockAudioRecordBit)) || gCyclingActive) return false;
    if (!CanRelocateRegionStreams()) return false;
    RelocateRegionStreams(startTick);
    return true;
}

void EndAudioRun()
{
    if (gEngineMode.load() != 0 || gEngineRunning) SetAudioEngineMode(0, true);
    // The drivers have stopped: the recorded files become takes before the streams are remade.
    FinishRecording();
    StartMonitorEngine();
}

OSErr RearmAudioInputs()
{
    // A run's streams are made when it starts.
    if (gTransportRunning || !CurrentAudioDriver()) return noErr;
    if (gEngineMode.load() == 1 || gEngineRunning) StopAudioEngine();
    OpenRecordStreams(static_cast<UInt8>(gAudioDriverId));
    const OSErr e = RecordStreamsShareAnInput() ? kDuplicateRecordInputsErr : noErr;
    StartMonitorEngine();
    return e;
}

void StopAudioEngine()
{
    if (gEngineMode.load() != 0 || gEngineRunning) SetAudioEngineMode(0, false);
}

void ReleaseAudioEngine()
{
    StopAudioEngine();
    StopWorkerThread(&gEngineWorker);
    CloseRecordStreams();
    DisposeEngineChannelTables();
}

void StartMonitorEngine()
{
    if (gEngineMode.load() != 0 || !gInputMonitoring || !CurrentAudioDriver()) return;
    if (OpenRecordStreams(static_cast<UInt8>(gAudioDriverId)) == 0) return;
    TimeRecord start{}, end{};
    start.tick = gPlayRangeStart.tick > 0 ? SInt32(gPlayRangeStart.tick) : 1;
    end.tick = 0x7FFFFFFF;
    if (StartAudioEngine(&start, &end, false, nullptr, kRunOwnMidiClock) != noErr) return;
    StartAudioDrivers();
    gEngineMode.store(1);
}

bool WaitForAudioSyncStart(UInt32 ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto ready = [] {
        // The PortAudio driver is the one driver that runs here.
        const SInt32 state = PortAudioState();
        return state != kPaStarted && state != kPaWaitingForEngine;
    };
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}
