#include "midi/Transport.h"

#include "midi/MachineControl.h"
#include "midi/MidiClock.h"
#include "shell/ErrorReporter.h"

Handle gEnginePlaySectionHandle = nullptr;
SectionHeader* gEnginePlaySection = nullptr;
Handle gEngineSectionChain = nullptr;
UInt8 gTransportRunning = 0;
UInt8 gLastClockFlags = 0;
UInt8 gWasRunning = 0;
UInt8 gStateRedrawCountdown = 0;
// Set while a playing run is ended only to start again elsewhere (Return while playing): the
// audio engine goes on and its region streams move to where the new run starts.
bool gKeepEngineForLocate = false;
TimeRecord gPlayPosition{};
TimeRecord gPlayRangeStart{};
TimeRecord gPlayRangeEnd{};
TimeRecord gCueStart{};
TimeRecord gCueEnd{};
TimeRecord gSavedCueStart{};
TimeRecord gSavedCueEnd{};
TimeRecord gPlayEndLimit{};
SInt32 gLocateTick = 1;
UInt8 gCyclingActive = 0;
UInt8 gCueLoop = 0;
UInt8 gEndlessPlay = 0;
UInt8 gExternalSync = 0;
SInt32 gLastTransportError = 0;
UInt32 gSectionGapDeadline = 0;
UInt8 gNoSectionChain = 0;
SInt32 gChainFirstSection = 0;
SInt16 gRestartAfterEdit = 0;
SInt32 gFastForwardSpeed = 0x10000;
bool (*gFastForwardHeld)() = nullptr;

void SetTransportRunning(UInt8 running) { gTransportRunning = running; }

bool IsSequencerRunning() { return IsClockRunning(); }

void StopTransport()
{
    if (gClockFlags.load() & kClockTempoHoldBit) gClockFlags.fetch_and(static_cast<UInt8>(~kClockTempoHoldBit));
    StopPlaybackClock(true);
}

void ReportTransportError(SInt16 code)
{
    gLastTransportError = code;
    ShowErrString(code);
    StopTransport();
}

// ---- Runs -----------------------------------------------------------------------------------

#include <algorithm>

#include "midi/Arpeggiator.h"
#include "midi/ExternalSync.h"
#include "midi/PlayProcedures.h"
#include "midi/InputPorts.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "songdb/Chase.h"
#include "songdb/Conductor.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/SectionsWindow.h"
#include "audio/engine_services.h"
#include "compose/TakeGeneration.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/win32/Windows.h"
#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RunControl.h"
#include "audio/RunBuild.h"
#include "audio/RegionStream.h"
#include "shell/FrameWindow.h"
#include "shell/AppGlobals.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "midi/transport/MetronomeSettings.h"
#include "midi/transport/TransportDisplays.h"
#include "midi/transport/TransportWindow.h"
#include "media/media_services.h"
#include "media/undo_services.h"

namespace {

UInt8 Flags() { return gClockFlags.load(); }
void SetFlags(UInt8 bits) { gClockFlags.fetch_or(bits); }
void ClearFlags(UInt8 bits) { gClockFlags.fetch_and(static_cast<UInt8>(~bits)); }

SInt32 SixteenthTicks() { return std::max<SInt32>(1, (gPPQ > 0 ? gPPQ : 384) / 4); }

void PreparePlayPosition(SInt32 end)
{
    const SInt32 pos = std::max<SInt32>(1, gPlayPosition.tick);
    gPlayEndTick = end;
    SectionHeader* s = gEnginePlaySection;
    const SInt32 length = s ? std::max<SInt32>(1, s->lengthTicks) : 1;
    gMidiClock.beatPeriodLength = length;
    gMidiClock.beatPeriodTick = (pos - 1) % length + 1;
    if (!(gExternalSync && !gSyncState.timeCodeSeen.load()))
        SendSongPosition((pos - 1) % SixteenthTicks(), (pos - 1) / SixteenthTicks());
    ResetTrackPlayers(s, pos);
    // The instruments take the state the song has at the start before the clock runs.
    ChaseSectionAt(s, pos);
    if (s) GetConductorStateAtIn(pos, s, &gConductorState);
    ResetClockTempo();
    gMidiClock.beatsPerBar = static_cast<SInt16>(std::max<UInt32>(1, gConductorState.beatsPerBar));
    gMidiClock.ticksPerBeat = static_cast<SInt16>(std::max<UInt32>(1, gConductorState.ticksPerBeat));
    const SInt32 intoBar = (pos - 1) % (gMidiClock.beatsPerBar * gMidiClock.ticksPerBeat);
    gMidiClock.beatInBar = static_cast<UInt16>(intoBar / gMidiClock.ticksPerBeat);
    gMidiClock.tickInBeat = static_cast<SInt16>(intoBar % gMidiClock.ticksPerBeat - 1);
}

void LaunchPlayback()
{
    ChooseClickRoutine();
    SelectPlayCursorWindow();
    if (gSectionGapDeadline) return;  // the section chain starts it when the gap has passed
    PushPlayProcedure(PlayingProc);
    StartPlayFrom(gPlayPosition.tick);
    RunPlayProcedure(0);
}

void StartPlaybackRun()
{
    SetTransportRunning(1);
    PreparePlayPosition(gPlayEndLimit.tick);
    // The movie's time base starts with the song, at the play position.
    StartDocumentMovie(gPlayPosition.tick);
    if (!gSectionGapDeadline) PushPlayProcedure(PlayEndProc);
    gSavedCueEnd = gCueEnd;
    LaunchPlayback();
}

void StartPlaybackInSection()
{
    if (!gEnginePlaySection) SetPlaySection(gCurrentSectionHandle);
    SectionHeader* s = gEnginePlaySection;
    if (!gEndlessPlay && s && gPlayPosition.tick >= std::max<SInt32>(1, s->lengthTicks)) SetPlayPosition(1);
    UpdatePlayEndLimit();
    StartPlaybackRun();
}

}  // namespace

void BeginOfflinePlay(SInt32 startTick, SInt32 endTick)
{
    SetPlaySection(gCurrentSectionHandle);
    SetPlayPosition(startTick);
    SetTransportRunning(1);
    PreparePlayPosition(endTick);
    gMidiClock.startTick = startTick;
    gLateTicks.store(0);
    gCurrentTick.store(startTick);
    ResetArpeggiators(startTick);
    SelectTickRoutine();
    gEngineLock.store(0);
}

void EndOfflinePlay()
{
    ReleaseAllPlayingNotes();
    FlushDeferredEvents();
    SetTransportRunning(0);
    gPlayEndTick = 0;
}

void InitTimeRecord(TimeRecord* r, SInt32 tick)
{
    r->tick = tick;
    r->samples = 0;
    r->rate = 0.0f;
}

void SetPlayPosition(SInt32 tick) { InitTimeRecord(&gPlayPosition, tick); }

void StartRecordRun(SInt32 end, SInt32 countOffBars)
{
    if (!gEnginePlaySection) SetPlaySection(gCurrentSectionHandle);
    SetTransportRunning(1);
    PreparePlayPosition(end);
    ChooseClickRoutine();
    SelectPlayCursorWindow();
    gMidiClock.countOffWait = countOffBars < 0 ? 1 : 0;
    WaitForFirstNote(countOffBars < 0);
    gMidiClock.countOffBarsLeft = static_cast<UInt8>(std::clamp<SInt32>(countOffBars, 0, 255));
    StartPlayFrom(gPlayPosition.tick);
}

void LocatePlayPosition(SInt32 tick)
{
    if (tick == 0) {
        gPlayPosition = gSelectionStart;
        tick = gPlayPosition.tick;
    } else {
        SetPlayPosition(tick);
    }
    gPlayRangeStart = gPlayPosition;
    gLocateTick = tick;
    if (!gTransportRunning) {
        SyncTempoToPlayPosition();
        RefreshTransportCounter(tick);
        UpdatePlayCursors(true);
    }
}

void SyncTempoToPlayPosition()
{
    if (gTransportRunning || !gCurrentSection) return;
    ConductorState state;
    GetConductorStateAtIn(std::max<SInt32>(1, gPlayPosition.tick), gCurrentSection, &state);
    gCurrentTempo = static_cast<UInt16>(std::clamp<UInt32>(state.tempo, UInt32(kMinTempo), UInt32(kMaxTempo)));
}

void UpdatePlayEndLimit()
{
    SectionHeader* s = gEnginePlaySection ? gEnginePlaySection : gCurrentSection;
    const SInt32 length = s ? std::max<SInt32>(1, s->lengthTicks) : 1;
    InitTimeRecord(&gPlayEndLimit, gEndlessPlay ? 0x7FFFFFFF : length);
}

void UpdateLoopActive()
{
    gCyclingActive = ((Flags() & kClockCueBit) && gCueLoop) || ((Flags() & kClockRecordBit) && IsLoopRecording());
}

void StartClockAt(SInt32 tick, UInt8 audioNow)
{
    UpdateLoopActive();
    gCycleEnabled = gCyclingActive;
    gCycleSnapshot.taken = false;
    if (gCyclingActive) SaveCycleSnapshot(gEnginePlaySection, tick);
    // The audio of the run is built and armed before the clock starts, and its drivers start
    // with the clock.
    if (gKeepEngineForLocate) {
        gKeepEngineForLocate = false;
        if (RelocateAudioRun(tick)) {
            // The devices never stopped: the regions play from the new place from the next buffer.
            StartPlaybackClock(tick, false, audioNow != 0);
            return;
        }
    }
    if (const OSErr e = LocateAudioEngineAt(tick); e != noErr) ReportError(e);
    if (!AudioEngineRunning()) {
        StartPlaybackClock(tick, false, audioNow != 0);
        return;
    }
    // The drivers warm up (their first buffers prime the channels) while the audio start is
    // held; the clock starts when they are ready, and the audio goes with it, so that the first
    // MIDI events and the first audio buffer go out together.
    gAudioStartHeld.store(1);
    StartAudioDrivers();
    WaitForAudioSyncStart(500);
    StartPlaybackClock(tick, false, audioNow != 0);
    gAudioStartHeld.store(0);
}

bool WillFollowExternalSync()
{
    const UInt16 mode = GetSyncMode();
    return mode == 1 || (mode == 2 && gSyncState.timeCodeSeen.load());
}

UInt32 gSyncWaitDeadline = 0;

bool AdatSyncAvailable()
{
    const AudioDriver* d = CurrentAudioDriver();
    return d && d->GetSyncPosition;
}

UInt16 SetSyncMode(UInt16 mode)
{
    if (mode == 7 && !AdatSyncAvailable()) mode = CurrentAudioDriver() ? 6 : 0;
    gSongHeader.syncMode = mode;
    return mode;
}

void StartPlayFrom(SInt32 tick)
{
    if (Flags() & kClockStopBit) return;
    const UInt16 mode = GetSyncMode();
    gExternalSync = WillFollowExternalSync();
    if (mode == kMachineControlSyncMode) {
        MmcEnsureMasterAssigned();
        MmcStartPlay(tick);
    }
    StartClockAt(tick, gExternalSync ? 0 : 1);
    gSyncWaitDeadline = 0;
    if (gExternalSync && !gSyncState.started.load()) {
        // The master is given the time-code dropout time-out to start, two minutes more when a
        // recording or a machine waits for it.
        const bool longer = (Flags() & kClockRecordBit) || mode == kMachineControlSyncMode;
        gSyncWaitDeadline = TickCount() + std::max<UInt32>(15, gTimeCodeDropoutTicks) + (longer ? 7200u : 0u);
        PushPlayProcedure(WaitForSyncProc);
    }
}

void WaitForSyncProc()
{
    if (gSyncState.started.load()) {
        gSyncWaitDeadline = 0;
        PopPlayProcedure();
        return;
    }
    FollowExternalPosition();
    if (IsClockRunning() && gSyncWaitDeadline && TickCount() >= gSyncWaitDeadline) RequestPlaybackStop();
    if (!IsClockRunning() || (Flags() & kClockStopBit)) {
        gSyncWaitDeadline = 0;
        PopPlayProcedure();
    }
}

void FollowExternalPosition()
{
    static SInt32 followed = -1;
    if (GetSyncMode() != 1 || gSyncState.timeCodeSeen.load() || gSyncState.started.load()) {
        followed = -1;
        return;
    }
    const SInt32 position = ReceivedSongPosition();
    if (position == followed) return;
    const bool first = followed < 0;
    followed = position;
    // The position the master had before following began is not a move.
    if (first && position == 0) return;
    SetPlayPosition(SongPositionToTicks());
    RefreshEditorWindows(kEditorWindowKindsMask, gPlayPosition.tick);
    RedrawTransportControl(kTransportCounter);
    RedrawTransportControl(kTransportSmpte);
}

void StartPlayback()
{
    gSectionGapDeadline = 0;
    if (!gExternalSync && !gNoSectionChain) {
        PushPlayProcedure(SectionChainProc);
        // The remaining times count from the playing section on.
        if (const UInt8 mode = SectionAdvanceMode(); mode == 1 || mode == 3) RedrawSectionsWindow();
    }
    gChainFirstSection = gCurrentSectionIndex;
    // A run halted for an edit resumes in the section it played.
    if ((Flags() & kClockEditHaltBit) && gEnginePlaySectionHandle) SelectSectionByHandle(gEnginePlaySectionHandle);
    // In "CountOff" mode a new run counts off its bars before playback first (a run that
    // resumes after an edit does not).
    gMidiClock.countOffWait = 0;
    gMidiClock.countOffBarsLeft = 0;
    if (!(Flags() & kClockEditHaltBit) && GetCountOffMode() == 1 && gCountOffBarsBeforePlayback > 0)
        gMidiClock.countOffBarsLeft = static_cast<UInt8>(std::min<SInt32>(gCountOffBarsBeforePlayback, kMaxCountOffBars));
    StartPlaybackInSection();
    ClearFlags(kClockEditHaltBit);
}

void SectionChainProc()
{
    if (gSectionGapDeadline) {
        if (Flags() & kClockStopBit) {
            gSectionGapDeadline = 0;
        } else if (TickCount() < gSectionGapDeadline) {
            return;
        } else {
            gSectionGapDeadline = 0;
            PushPlayProcedure(PlayEndProc);
            PushPlayProcedure(PlayingProc);
            StartPlayFrom(gPlayPosition.tick);
            return;
        }
    }
    const UInt8 mode = SectionAdvanceMode();
    if ((gTransportSwitches & kSwitchEndReached) && mode != 0 && !(Flags() & kClockStopBit)) {
        gTransportSwitches = static_cast<UInt8>(gTransportSwitches & ~kSwitchEndReached);
        // The Sections window moves on to the next section in every mode; mode 2 stops there.
        const SInt32 before = gCurrentSectionIndex;
        const SInt32 next = StepToNextSection(1);
        const bool goesOn = next != before && mode != 2 && (next > gChainFirstSection || mode == 3);
        if (goesOn) {
            SetPlaySection(gCurrentSectionHandle);
            const UInt8 wait = GetSectionTiming().waitSeconds;
            gSectionGapDeadline = wait ? TickCount() + 60u * wait : 0;
            SetFlags(kClockPlayBit);
            gLastClockFlags = static_cast<UInt8>(gLastClockFlags | kClockPlayBit);
            // The next section plays from its own start, not from where the last one ended.
            SetPlayPosition(1);
            StartPlaybackInSection();
            return;
        }
    }
    RedrawSectionsWindow();
    PopPlayProcedure();
}

void StopPlayback(SInt32 force)
{
    if (!gRestartAfterEdit) gRestartAfterEdit = static_cast<SInt16>(gEngineMode + 1);
    if (gEngineMode != 0 && (force || gEngineMode == 1)) SetAudioEngineMode(0, false);
    if (gTransportRunning) {
        const UInt8 was = static_cast<UInt8>(Flags() | kClockEditHaltBit);
        SetFlags(kClockEditHaltBit);
        RunPlayProceduresUntilDone();
        gSyncState.started.store(false);
        gLastClockFlags = 0;
        gClockFlags.store(static_cast<UInt8>(was & ~kClockStopBit));
        FlagSubSectionChanged();
    } else {
        gSavedCueStart = gCueStart;
        gSavedCueEnd = gCueEnd;
    }
    // A cue set during the run is dropped.
    gCueStart = gSavedCueStart;
    gCueEnd = gSavedCueEnd;
}

bool LocateKeepsAudioEngine()
{
    return gTransportRunning && !gExternalSync && !(Flags() & (kClockCueBit | kClockRecordBit | kClockAudioRecordBit)) &&
           !IsRecording();
}

void HaltPlayForLocate(bool holdAudio)
{
    if (!gTransportRunning) return;
    gKeepEngineForLocate = LocateKeepsAudioEngine() && AudioEngineRunning();
    if (gKeepEngineForLocate && holdAudio) HoldRegionStreams();
    StopPlayback(0);
}

void EndFastForward()
{
    ClearFlags(kClockTempoHoldBit);
    gLastClockFlags = static_cast<UInt8>(gLastClockFlags & ~kClockTempoHoldBit);
    gFastForwardSpeed = 0x10000;
    const UInt16 mode = GetSyncMode();
    if (mode != 5 && mode != 6) LoadTempoStep(GetScaledTempo());
}

SInt32 FastForwardSpeed(SInt32 stored, bool ctrl, bool alt, bool shift)
{
    if (shift) return 0;
    SInt32 speed = ctrl ? stored / 4 : 2 * stored;
    if (alt) speed *= 2;
    return speed;
}

namespace {

bool KeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The speed the modifier keys ask for now. A change of the scrub key (S) re-cues every audio
// channel at the engine's position: mode 4 while the key is down, 6 once it is up.
SInt32 ComputeFastForwardSpeed()
{
    const bool scrub = KeyDown('S');
    if (scrub != gEngineScrubKeyDown) {
        gEngineScrubKeyDown = scrub;
        const SInt64 at = GetEngineSamplePosition();
        for (SInt32 c = 0; c < std::min<SInt32>(gEngineChannelCount, kMaxEngineChannels); ++c)
            RecueEngineChannel(static_cast<UInt32>(c), scrub ? 4 : 6, at);
    }
    return FastForwardSpeed(gFastForwardSpeed, KeyDown(VK_CONTROL), KeyDown(VK_MENU), KeyDown(VK_SHIFT));
}

// The audio drivers that are open and the document's movie play at the speed.
void ApplyFastForwardSpeed(SInt32 speed)
{
    SetAllDriversPlaybackSpeed(speed);
    if (gDocumentMovie) SetMovieRate(speed);
}

bool FastForwardHeld() { return gFastForwardHeld && gFastForwardHeld(); }

// Stopped: the locate position steps one bar on (not past the section's end) at the press and
// again each time the repeat delay passes while the button is held; the delay shortens with
// every step. The editors follow on release.
void StepLocateWhileHeld()
{
    const SInt32 limit = gCurrentSection ? std::max<SInt32>(1, gCurrentSection->lengthTicks) : 0x7FFFFFFF;
    auto step = [limit] {
        const SInt32 bar = TicksToBarsRoundedUp(std::max<SInt32>(1, gPlayPosition.tick) + 1);
        SetPlayPosition(std::min(BarToTicks(bar), limit));
    };
    step();
    UInt32 delay = 30;
    UInt32 last = TickCount();
    while (FastForwardHeld()) {
        if (TickCount() - last >= delay) {
            step();
            last = TickCount();
            delay = delay > 5 ? delay - 5 : 0;
        }
        Delay(1, nullptr);
    }
    RefreshEditorWindows(kEditorWindowKindsMask, gPlayPosition.tick);
}

}  // namespace

void StartFastForward(SInt32 mode)
{
    const bool latch = mode == 2;
    if (!IsSequencerRunning()) {
        StepLocateWhileHeld();
        ClearFlags(kClockTempoHoldBit);
        return;
    }
    const UInt16 sync = GetSyncMode();
    if (sync == 5 || sync == 6) {
        // The speed is a rate of the audio drivers and the movie, not a tempo.
        if (!latch) ClearFlags(kClockTempoHoldBit);
        SInt32 speed = ComputeFastForwardSpeed();
        if (latch && (speed > 0x20000 || speed == 0x10000)) {
            EndFastForward();
        } else {
            ApplyFastForwardSpeed(speed);
            while (FastForwardHeld()) {
                Sleep(2);
                RunPlayProcedure(1);
                const SInt32 now = ComputeFastForwardSpeed();
                if (now != speed) ApplyFastForwardSpeed(speed = now);
            }
            if (latch)
                gFastForwardSpeed = speed;
            else
                ApplyFastForwardSpeed(gFastForwardSpeed);
        }
    } else if (gFastForwardSpeed == 0x10000) {
        SetFlags(kClockTempoHoldBit);
        gTempoHold = 4000;
        LoadTempoStep(gTempoHold);
        gFastForwardSpeed = 0x20000;
        while (FastForwardHeld()) RunPlayProcedure(1);
        if (!latch) EndFastForward();
    } else {
        EndFastForward();
    }
    gLateTicks.store(0);
    if (latch)
        gLastClockFlags = static_cast<UInt8>((gLastClockFlags & ~kClockTempoHoldBit) | (Flags() & kClockTempoHoldBit));
}

UInt8 EndPlayback(UInt8 setPosition)
{
    if (!gTransportRunning) return 0;
    StopTransport();
    if (GetSyncMode() == kMachineControlSyncMode) MmcStop();
    if (!gKeepEngineForLocate) EndAudioRun();
    if (setPosition && GetSyncMode() != 1) SetPlayPosition(std::max<SInt32>(1, gCurrentTick.load()));
    SetTransportRunning(0);
    gPlayEndTick = 0x7FFFFFFF;
    // The computer keyboard plays from the clock's ticks: its clock keeps running.
    if (!gExternalSync && !gMidiClock.keyboardPoll.load()) ShutDownClock();
    // A click that sounds only while recording goes off with the run.
    if (gMetronomeFlags.load() & kMetronomeRecordOnly) SetMetronomeOn(false);
    UpdatePlayCursors(true);
    RefreshTransportCounter(gPlayPosition.tick);
    return 1;
}

void PlayingProc()
{
    IdleUpdateDisplays(false);
    if (IsSequencerRunning()) return;
    PopPlayProcedure();
    RunPlayProcedure(1);
}

void PlayEndProc()
{
    const TimeRecord start = gPlayPosition;
    EndPlayback(1);
    if (SInt32(gCueEnd.tick) == SInt32(gSavedCueEnd.tick)) {
        // The range just played becomes the cue range: from the start to the bar after the stop.
        gCueStart = start;
        InitTimeRecord(&gCueEnd, BarToTicks(TicksToBarsRoundedUp(gPlayPosition.tick)));
    }
    PopPlayProcedure();
    RunPlayProcedure(0);
}

void PlayDoneProc()
{
    PopPlayProcedure();
    gLastClockFlags = static_cast<UInt8>(gLastClockFlags & ~kClockPlayBit);
    ClearFlags(kClockPlayBit);
}

void CueEndProc()
{
    EndPlayback(0);
    PopPlayProcedure();
    RunPlayProcedure(0);
}

void CueDoneProc()
{
    const UInt8 f = Flags();
    ClearFlags(kClockPlayBit);
    if ((f & (kClockPlayBit | kClockCueBit)) == (kClockPlayBit | kClockCueBit)) {
        ClearFlags(kClockStopBit);
        gLastClockFlags = 0;
        PopPlayProcedure();
        return;
    }
    PopPlayProcedure();
    ClearFlags(kClockCueBit);
    gLastClockFlags = static_cast<UInt8>(gLastClockFlags & ~(kClockPlayBit | kClockCueBit));
}

void StartCue()
{
    if (SInt32(gCueEnd.tick) == SInt32(gCueStart.tick)) {
        gLastTransportError = kNoCueError;
        ShowErrString(kNoCueError);
        return;
    }
    if (!gEnginePlaySection) SetPlaySection(gCurrentSectionHandle);
    gSavedCueStart = gCueStart;
    gSavedCueEnd = gCueEnd;
    PushPlayProcedure(CueEndProc);
    gPlayPosition = gCueStart;
    SetTransportRunning(1);
    PreparePlayPosition(gCueEnd.tick);
    LaunchPlayback();
}

void TransportCommand(SInt32 type, SInt32 argument)
{
    if (type < 0 || type > 5) return;
    gTransportLightsOff &= static_cast<UInt8>(~kRecordLight);
    const UInt8 old = Flags();
    SetFlags(static_cast<UInt8>(1u << type));
    if (IsClockStopped() && old != 0 && gTransportRunning) StopTransport();
    if (type == 5) {
        StartFastForward(argument);
        return;
    }
    if (type == 4 && old == kClockCueBit) gLastClockFlags = 0;
    if (type == 0) {
        if (old & kClockTempoHoldBit) ClearFlags(kClockTempoHoldBit);
        if (old & kClockCueBit) {
            // The running cue becomes plain play that runs on to the end limit.
            UpdatePlayEndLimit();
            gPlayEndTick = gPlayEndLimit.tick;
            ClearFlags(kClockCueBit);
            gLastClockFlags = Flags();
        }
        if (GetSyncMode() == 1) {
            ClearFlags(kClockPlayBit);
            ReceiveMidiClock(0xFB);
        }
    }
    gWasRunning = gTransportRunning;
    if (gTransportRunning && type != 0 && type != 2 && (Flags() & kClockRecordBit)) {
        ClearFlags(kClockRecordBit);
        StopTransport();
    }
}

void ReconcileTransport()
{
    UInt8 f = Flags();
    UInt8 l = static_cast<UInt8>(gLastClockFlags & ~kClockStopBit);
    if (f == l) {
        // Once the countdown is out the state follows the flags on every pass (a no-op while they
        // stand): a run that unwinds under a modal dialog clears them where no reconcile pass
        // sees the change, and its lights would otherwise stay lit until the next run.
        if (!gStateRedrawCountdown || --gStateRedrawCountdown == 0) UpdateTransportState();
        return;
    }
    UpdateTransportState();
    bool latest = false;
    // Return while playing (the key asks for a stop first) starts the play again from the start,
    // and a locate halted the play to go on from its new place: the audio engine is not stopped
    // for either.
    const bool returning = (f & kClockReturnBit) && !(f & kClockCueBit) && gWasRunning;
    gKeepEngineForLocate = (gKeepEngineForLocate || returning) && AudioEngineRunning() && !IsRecording();
    if (f & kClockStopBit) {
        RunPlayProceduresUntilDone();
        gClockFlags.fetch_and(0xA8);
        gStateRedrawCountdown = 4;
        l = Flags();
    }
    if (Flags() & kClockReturnBit) {
        RunPlayProceduresUntilDone();
        // Editing Mode leaves the editors where they are; otherwise every open editor, the
        // Notation window among them, goes back to the start with the play position.
        if (gEditingMode) LocatePlayPosition(1);
        else RefreshEditorWindows(kAllEditorKindsMask, 1);
        ClearFlags(kClockReturnBit);
        if (gWasRunning) SetFlags(kClockPlayBit);
        gStateRedrawCountdown = 4;
        l = Flags();
    }
    f = Flags();
    if ((f & kClockPlayBit) && !(f & kClockCueBit) && !(f & kClockRecordBit)) {
        RunPlayProceduresUntilDone();
        // Tracks marked for regeneration get a new take as a run starts; a run that resumes
        // after an edit plays on what it was playing.
        if (!(f & kClockEditHaltBit)) RegenerateMarkedTracks(nullptr, false);
        SetFlags(kClockPlayBit);
        PushPlayProcedure(PlayDoneProc);
        StartPlayback();
        l = Flags();
    }
    f = Flags();
    if ((f & kClockRecordBit) && !IsRecording()) {
        RunPlayProceduresUntilDone();
        ClearFlags(kClockPlayBit);
        PushPlayProcedure(RecordDoneProc);
        if (const SInt32 err = BeginRecording(); err != 0) {
            RunPlayProceduresUntilDone();
            ReportError(err);
        }
        latest = true;
    } else if (f & kClockCueBit) {
        RunPlayProceduresUntilDone();
        ClearFlags(kClockPlayBit);
        SetFlags(kClockCueBit);
        PushPlayProcedure(CueDoneProc);
        StartCue();
        latest = true;
    }
    if (Flags() & kClockTempoHoldBit) {
        EndFastForward();
        latest = true;
    }
    gLastClockFlags = latest ? Flags() : l;
    if (gKeepEngineForLocate) {
        // The run that was to take the engine over did not start.
        gKeepEngineForLocate = false;
        if (!gTransportRunning) EndAudioRun();
    }
}

void RestartAudioAfterEdit()
{
    static UInt32 failedAt = 0;
    static bool failed = false;
    if (gSystemSuspended || !gStartupComplete || gEngineMode.load() != 0 || gDeviceChangeCount) return;
    if (!CurrentAudioDriver() || !AnyAudioForRun()) return;
    const UInt32 now = GetTickCount();
    if (failed && now - failedAt < 1000) return;
    TimeRecord start{}, end{};
    start.tick = gPlayPosition.tick > 0 ? gPlayPosition.tick : 1;
    end.tick = 0x7FFFFFFF;
    failed = StartAudioEngine(&start, &end, false, nullptr, kRunOwnMidiClock) != noErr;
    if (failed) {
        failedAt = now;
        return;
    }
    StartAudioDrivers();
    gEngineMode.store(1);
}

void UpdateInputMonitoring(UInt8 portKind)
{
    if (gTransportRunning || (Flags() & kClockEditHaltBit)) return;
    // No ReWire device can be open here: only plug-in ports ask for the engine.
    if (portKind == kPortKindPlugin) RestartAudioAfterEdit();
}

void TransportIdle()
{
    if (!gTransportRunning) FollowExternalPosition();
    FollowMachineControl();
    ReconcileTransport();
    RunPlayProcedure(0);
}
