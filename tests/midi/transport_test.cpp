// The play-procedure stack and transport runs driven by idle passes on the manual timer.

#include <gtest/gtest.h>

#include "audio/AudioDriver.h"
#include "editors/sequence/TransportEntry.h"
#include "midi/MidiClock.h"
#include "midi/PlayProcedures.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "songdb/SectionsWindow.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

namespace {

int gRuns = 0;
SInt32 gInnerResult = -1;
void Counting() { ++gRuns; }
void CallsItself() { gInnerResult = RunPlayProcedure(0); }

class Transport : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        ResetEngineForTest();
        ResetPlayProcedureStack();
        gLastClockFlags = 0;
        gTransportRunning = 0;
        gLastTransportError = 0;
        gClockOutRoutine = SendNothing;
    }
    void TearDown() override
    {
        ShutDownClock();
        mm::SetTimerManualMode(false);
    }
    // Idle passes at 30 a second with the timer running between them.
    void Idle(int passes)
    {
        for (int i = 0; i < passes; ++i) {
            TransportIdle();
            mm::AdvanceTimerClock(33);
        }
    }
};

}  // namespace

TEST_F(Transport, StackKeepsItsBottomAndRefusesOverflow)
{
    EXPECT_EQ(RunPlayProcedure(0), 0);
    EXPECT_EQ(RunPlayProceduresUntilDone(), 0);
    for (int i = 0; i < 7; ++i) PushPlayProcedure(Counting);
    EXPECT_EQ(PlayProcedureDepth(), 8);
    PushPlayProcedure(CallsItself);
    EXPECT_EQ(gLastTransportError, kPushPlayProcedureError);
    EXPECT_EQ(PlayProcedureDepth(), 8);
    EXPECT_EQ(TopPlayProcedure(), &Counting);

    ResetPlayProcedureStack();
    PopPlayProcedure();
    EXPECT_EQ(gLastTransportError, kPopPlayProcedureError);
    EXPECT_EQ(PlayProcedureDepth(), 1);
    EXPECT_EQ(TopPlayProcedure(), nullptr);

    PushPlayProcedure(CallsItself);
    EXPECT_EQ(RunPlayProcedure(0), 0);
    EXPECT_EQ(gInnerResult, 1);  // not re-entered
}

TEST_F(Transport, AStuckProcedureDoesNotHangTheUnwind)
{
    PushPlayProcedure(Counting);  // never pops itself
    RunPlayProceduresUntilDone();
    EXPECT_EQ(gRuns, kUnwindPassLimit);
    EXPECT_EQ(PlayProcedureDepth(), 1);
}

TEST_F(Transport, PlayRunsToTheEndAndTheRangeBecomesTheCue)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    AddNote(700, 0, 62, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 800;
    UseCurrentSectionForPlayback();
    SetPlayPosition(1);

    TransportCommand(0, 0);
    TransportIdle();
    EXPECT_TRUE(IsSequencerRunning());
    EXPECT_EQ(gTransportRunning, 1);
    EXPECT_EQ(PlayProcedureDepth(), 5);  // empty, done, section chain, end, playing
    Idle(40);                            // 800 ticks take 1.04 s
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_EQ(gTransportRunning, 0);
    EXPECT_EQ(PlayProcedureDepth(), 1);
    EXPECT_EQ(gClockFlags.load() & kClockPlayBit, 0);
    ASSERT_EQ(gSent.size(), 4u);
    EXPECT_EQ(gSent[2].tick, 700);
    EXPECT_EQ(gCueStart.tick, 1);
    EXPECT_EQ(gCueEnd.tick, 1 + 1536);  // the first tick of the bar after the stop
    EXPECT_TRUE(IsClockStopped());
}

TEST_F(Transport, StopKeepsOnlyTheLatchedBitsAndReturnLocates)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 2000);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 100000;
    UseCurrentSectionForPlayback();
    SetPlayPosition(1);
    TransportCommand(0, 0);
    Idle(5);
    ASSERT_TRUE(IsSequencerRunning());
    TransportCommand(1, 0);
    TransportIdle();
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_EQ(gClockFlags.load() & ~0xA8, 0);
    EXPECT_EQ(gStateRedrawCountdown, 4);
    EXPECT_GT(gPlayPosition.tick, 1);  // where the clock stopped
    EXPECT_EQ(gSent.back().data[2], 0);  // the held note was released
    EXPECT_EQ(PlayProcedureDepth(), 1);

    TransportCommand(3, 0);
    TransportIdle();
    EXPECT_EQ(gPlayPosition.tick, 1);
    EXPECT_FALSE(IsSequencerRunning());
}

// A modal dialog opened at once after Stop (Setup > MIDI Setup...) runs only the top play
// procedure in its idle passes: the run unwinds there, so when the dialog closes the flags already
// match what the reconcile pass last saw. The lights must still come down.
TEST_F(Transport, TheLightsComeDownWhenARunEndsUnderAModalDialog)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 2000);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 100000;
    UseCurrentSectionForPlayback();
    SetPlayPosition(1);
    TransportCommand(0, 0);
    Idle(5);
    ASSERT_TRUE(IsSequencerRunning());
    TransportCommand(1, 0);
    UpdateTransportState();  // the Stop button's click draws Play and Stop lit
    ASSERT_EQ(gTransportDrawnState, kClockPlayBit | kClockStopBit);
    for (int i = 0; i < 20; ++i) {  // the dialog's idle passes
        RunPlayProcedure(0);
        mm::AdvanceTimerClock(33);
    }
    Idle(10);  // the dialog has closed
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_EQ(gClockFlags.load() & (kClockPlayBit | kClockStopBit), 0);
    EXPECT_EQ(gTransportDrawnState, gClockFlags.load());
}

TEST_F(Transport, EmptyCueReportsAndPlaysNothing)
{
    UseCurrentSectionForPlayback();
    InitTimeRecord(&gCueStart, 100);
    InitTimeRecord(&gCueEnd, 100);
    TransportCommand(4, 0);
    TransportIdle();
    EXPECT_EQ(gLastTransportError, kNoCueError);
    EXPECT_FALSE(IsSequencerRunning());
}

TEST_F(Transport, CueLoopCyclesUntilStopped)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    AddNote(150, 0, 64, 100, 100);  // still sounding at the loop-back
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 100000;
    UseCurrentSectionForPlayback();
    InitTimeRecord(&gCueStart, 1);
    InitTimeRecord(&gCueEnd, 201);
    gCueLoop = 1;
    TransportCommand(4, 0);
    Idle(31);  // about 1 s: 768 ticks, three passes of 200 and more
    EXPECT_TRUE(IsSequencerRunning());
    int starts = 0, releasesAtLoop = 0;
    for (const Sent& s : gSent) {
        if (s.data[1] == 60 && s.data[2] == 100) ++starts;
        if (s.data[1] == 64 && s.data[2] == 0 && s.tick == 201) ++releasesAtLoop;
    }
    EXPECT_GE(starts, 3);
    EXPECT_GE(releasesAtLoop, 2);  // the long note is released at each loop-back
    EXPECT_GE(gCycleSnapshot.cycles, 2u);
    TransportCommand(1, 0);
    Idle(2);
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_EQ(PlayProcedureDepth(), 1);
    gCueLoop = 0;
}

TEST_F(Transport, StopIsKeptWhenNoRunIsActive)
{
    // Stale requests with no run behind them: stopping the clock must leave the Stop request
    // for the next pass, which clears the rest.
    gClockFlags.store(kClockPlayBit | kClockCueBit | kClockStopBit);
    gLastClockFlags = kClockPlayBit | kClockCueBit;
    StopTransport();
    EXPECT_TRUE(gClockFlags.load() & kClockStopBit);
    TransportIdle();
    EXPECT_EQ(gClockFlags.load() & ~0xA8, 0);
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_EQ(PlayProcedureDepth(), 1);
}

TEST_F(Transport, AnEditHaltsTheRunAndTheNextPassResumesIt)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 100000;
    UseCurrentSectionForPlayback();
    SetPlayPosition(1);
    TransportCommand(0, 0);
    Idle(5);
    ASSERT_TRUE(IsSequencerRunning());
    gSavedCueStart = gCueStart;
    gSavedCueEnd = gCueEnd;
    InitTimeRecord(&gCueEnd, 9999);  // a cue set during the run
    StopPlayback(0);
    EXPECT_FALSE(IsSequencerRunning());
    EXPECT_TRUE(gClockFlags.load() & kClockEditHaltBit);
    EXPECT_TRUE(gClockFlags.load() & kClockPlayBit);
    EXPECT_NE(SInt32(gCueEnd.tick), 9999);
    const SInt32 stoppedAt = gPlayPosition.tick;
    EXPECT_GT(stoppedAt, 1);
    TransportIdle();
    EXPECT_TRUE(IsSequencerRunning());
    EXPECT_EQ(gClockFlags.load() & kClockEditHaltBit, 0);
    EXPECT_GE(gCurrentTick.load(), stoppedAt - 1);
}

// A bar typed into the Transport's counter while the song plays: the run goes on from the new bar
// as a plain play, whatever ran. Only a plain play keeps its audio engine through the locate (its
// region streams are moved in place); a cue or a recording is built anew.
TEST_F(Transport, ANewBarTypedWhilePlayingPlaysOnFromItAsAPlainPlay)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 100000;
    UseCurrentSectionForPlayback();
    constexpr SInt32 kBar = 1536;
    struct Case {
        const char* name;
        SInt32 command;  // Play or Cue
        int bar;
        bool keepsAudio;
    };
    const Case cases[] = {{"play", 0, 3, true}, {"cue", 4, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPlayPosition(1);
        InitTimeRecord(&gCueStart, 1);
        InitTimeRecord(&gCueEnd, 4 * kBar);
        TransportCommand(c.command, 0);
        Idle(5);
        ASSERT_TRUE(IsSequencerRunning());
        EXPECT_EQ(LocateKeepsAudioEngine(), c.keepsAudio);
        SetCounterPart(kCounterBar, c.bar);
        EXPECT_TRUE(IsSequencerRunning());
        EXPECT_EQ(gClockFlags.load() & (kClockPlayBit | kClockCueBit), kClockPlayBit);
        const SInt32 at = 1 + (c.bar - 1) * kBar;
        EXPECT_GE(gCurrentTick.load(), at);
        EXPECT_LT(gCurrentTick.load(), at + 100);
        // The SMPTE counter counts from the new bar's time: two seconds a bar at 120 BPM.
        EXPECT_EQ(gMidiClock.smpte.seconds, 2 * (c.bar - 1));
        EXPECT_EQ(gMidiClock.smpte.minutes, 0);
        Idle(3);
        EXPECT_GT(gCurrentTick.load(), at);
        TransportCommand(1, 0);
        Idle(2);
        ASSERT_FALSE(IsSequencerRunning());
    }
}

TEST_F(Transport, AChainedSectionPlaysFromItsFirstTick)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 400;
    const SInt32 first = gCurrentSectionIndex;
    if (GetSectionSlotCount() < 2) SetSectionSlotCount(2);
    gCurrentSectionIndex = 1;
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    AddTrack(0, 0);
    AddNote(1, 0, 72, 100, 10);
    AddNote(300, 0, 74, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 800;
    SelectSection(first);
    UseCurrentSectionForPlayback();
    SectionTiming advance;
    advance.advanceMode = 1;
    ASSERT_TRUE(SetSectionTiming(advance));
    SetPlayPosition(1);
    TransportCommand(0, 0);
    Idle(60);
    SetSectionTiming(SectionTiming{});
    std::vector<std::pair<int, SInt32>> ons;
    for (const Sent& s : gSent)
        if ((s.data[0] & 0xF0) == 0x90 && s.data[2] != 0) ons.push_back({s.data[1], s.tick});
    // The second section starts at its own tick 1, so its first note is heard.
    const std::vector<std::pair<int, SInt32>> want = {{60, 1}, {72, 1}, {74, 300}};
    EXPECT_EQ(ons, want);
    EXPECT_EQ(PlayProcedureDepth(), 1);
}

TEST_F(Transport, AdvancingToTheNextSectionMovesOnAndStopsThere)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 400;
    const SInt32 first = gCurrentSectionIndex;
    if (GetSectionSlotCount() < 3) SetSectionSlotCount(3);
    // An empty slot between the two sections is passed over.
    gCurrentSectionIndex = 2;
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    AddTrack(0, 0);
    AddNote(1, 0, 72, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 800;
    SelectSection(first);
    UseCurrentSectionForPlayback();
    SectionTiming advance;
    advance.advanceMode = 2;
    ASSERT_TRUE(SetSectionTiming(advance));
    SetPlayPosition(1);
    TransportCommand(0, 0);
    Idle(60);
    SetSectionTiming(SectionTiming{});
    std::vector<int> keys;
    for (const Sent& s : gSent)
        if ((s.data[0] & 0xF0) == 0x90 && s.data[2] != 0) keys.push_back(s.data[1]);
    EXPECT_EQ(keys, std::vector<int>{60}) << "the next section is not played";
    EXPECT_EQ(gCurrentSectionIndex, 2);
    EXPECT_EQ(PlayProcedureDepth(), 1);
}

TEST_F(Transport, PlayFromInsideTheSongChasesWhatCameBefore)
{
    AddTrack(0, 0);
    InsertShortEvent(0xB0, 10, 0, 7, 40);
    InsertShortEvent(0xB0, 20, 0, 7, 90);
    InsertShortEvent(0xC0, 30, 0, 12, 0);
    AddNote(100, 0, 60, 100, 10);
    AddNote(500, 0, 62, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    gCurrentSection->lengthTicks = 800;
    UseCurrentSectionForPlayback();
    SetPlayPosition(400);

    TransportCommand(0, 0);
    TransportIdle();
    // The volume and the program come before anything plays; the earlier note does not.
    ASSERT_GE(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].data[0], 0xB0);
    EXPECT_EQ(gSent[0].data[2], 90);
    EXPECT_EQ(gSent[1].data[0], 0xC0);
    EXPECT_EQ(gSent[1].data[1], 12);
    Idle(20);
    ASSERT_GE(gSent.size(), 3u);
    EXPECT_EQ(gSent[2].data[1], 62);
    for (const Sent& s : gSent) EXPECT_NE(s.data[1], 60);
}

// ADAT sync needs the audio driver in use to give an ADAT device's sample position: without a
// driver the song falls back to Internal Sync, with one that gives none to Audio Sync; the
// other modes are set as chosen.
TEST_F(Transport, AdatSyncFallsBackWithoutADriverThatGivesASamplePosition)
{
    AudioDriver driver;
    driver.id = 24;
    const UInt32 savedId = gAudioDriverId;
    gAudioDriverId = 24;
    struct Case {
        const char* what;
        bool listed, position;
        UInt16 mode, want;
    };
    const Case cases[] = {
        {"no driver", false, false, 7, 0},
        {"a driver without a sample position", true, false, 7, 6},
        {"a driver with one", true, true, 7, 7},
        {"clock sync", false, false, 1, 1},
        {"audio sync", true, false, 6, 6},
    };
    for (const Case& c : cases) {
        gAudioDriverList = c.listed ? &driver : nullptr;
        OSErr (*position)(SInt32, SInt64*) = [](SInt32, SInt64* p) -> OSErr {
            *p = 0;
            return noErr;
        };
        driver.GetSyncPosition = c.position ? position : nullptr;
        EXPECT_EQ(AdatSyncAvailable(), c.listed && c.position) << c.what;
        EXPECT_EQ(SetSyncMode(c.mode), c.want) << c.what;
        EXPECT_EQ(GetSyncMode(), c.want) << c.what;
    }
    gAudioDriverList = nullptr;
    gAudioDriverId = savedId;
    SetSyncMode(0);
}
