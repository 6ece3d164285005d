// The clock, the scheduler and the send routines, driven tick by tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "editors/sequence/Tools.h"
#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "audio/AudioDriver.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "songdb/EventList.h"
#include "shell/RandomNumbers.h"

namespace {

// Builds a note event by hand, for tests that call the play routines without a track. The 24-bit
// duration is scattered: its top byte is in data[3], its low byte in data[6] and its middle byte
// in data[7], so 70000 (0x11170) is stored as 1, 0x70 and 0x11. The channel here does not matter
// much, as PlayTrackEvent is given the status to send as an argument.
SeqEvent Note(UInt8 key, UInt8 velocity, UInt8 release, UInt32 duration)
{
    SeqEvent e{};
    e.tick = 1;
    e.status = 0x90;
    e.data[0] = key;
    e.data[1] = velocity;
    e.data[2] = release;
    e.data[3] = static_cast<UInt8>(duration >> 16);
    e.data[6] = static_cast<UInt8>(duration & 0xFF);
    e.data[7] = static_cast<UInt8>((duration >> 8) & 0xFF);
    return e;
}

// The engine's state is global and outlives a fixture object, so each test of this class starts by
// resetting it; no TearDown undoes what a test leaves behind.
class Engine : public testing::Test {
protected:
    void SetUp() override { ResetEngineForTest(); }
};

}  // namespace

TEST(TempoTables, EntriesFollowTicksPerMinute)
{
    // 384 ticks per quarter at 120 BPM: 46080 ticks a minute, 1302.083 us a tick.
    EXPECT_EQ(TickPeriodEntry(384, 1200), (1302u << 16) + 5461u);
    // 960 x 450 is 432000 ticks a minute, or 138.89 us a tick; the shift drops the 16-bit fraction
    // and leaves 138.
    EXPECT_EQ(TickPeriodEntry(960, 4500) >> 16, 138u);
    // 30 fps: 2400 subframes a second; at 46080 ticks a minute a tick is 3.125 subframes.
    EXPECT_NEAR(SubframeStepEntry(384, 1200, 3), 3.125 * 65536, 1);
    // A scale of 2048 means unchanged, so 4096 doubles 1200 to 2400. Tempos are in tenths of a BPM
    // and the result is held within 120 to 4500: 100 is raised to 120 and 5000 lowered to 4500.
    EXPECT_EQ(ScaleTempo(100, 2048), 120);
    EXPECT_EQ(ScaleTempo(5000, 2048), 4500);
    EXPECT_EQ(ScaleTempo(1200, 4096), 2400);
}

TEST_F(Engine, LockTriesAndBusyTicksKeepTheOwner)
{
    // The lock word holds its owner's id, with 0 for free. Nothing else runs here that could
    // release it, so the attempt by owner 1 has to give up with -1 and leave the 2 in place.
    gEngineLock.store(2);
    EXPECT_EQ(LockEngine(&gEngineLock, 1, 1), -1);
    EXPECT_EQ(gEngineLock.load(), 2);

    // A tick that finds the lock busy counts itself late and leaves the holder's id alone.
    gMidiClock.mode.store(kClockInternal);
    InternalClockTick();
    EXPECT_EQ(gEngineLock.load(), 2);
    EXPECT_EQ(gLateTicks.load(), 1);

    UnlockEngine(&gEngineLock, 0);
    EXPECT_EQ(gEngineLock.load(), 0);
    EXPECT_EQ(LockEngine(&gEngineLock, 3, 1), 0);
    EXPECT_EQ(gEngineLock.load(), 3);
    // UnlockEngine takes what LockEngine returned: 0 frees the lock, while the -1 of a failed
    // attempt does nothing. A caller that never got the lock therefore cannot release somebody
    // else's.
    UnlockEngine(&gEngineLock, -1);
    EXPECT_EQ(gEngineLock.load(), 3);
}

// The counter is at file scope because a tick routine is a plain function without arguments and
// has nowhere else to keep its count.
static int gTicksRun = 0;
static void CountTick() { ++gTicksRun; }

TEST_F(Engine, LateTicksAreMadeUpAtMostThreePerPeriod)
{
    gTickRoutine = CountTick;
    gMidiClock.mode.store(kClockInternal);
    // With the lock held by 1, three timer periods run no tick and only add to gLateTicks, which
    // stands at 3 when the lock is freed.
    gEngineLock.store(1);
    for (int i = 0; i < 3; ++i) InternalClockTick();
    EXPECT_EQ(gTicksRun, 0);
    gEngineLock.store(0);
    InternalClockTick();   // this period's tick and two of the three late ones
    EXPECT_EQ(gTicksRun, 3);
    EXPECT_EQ(gLateTicks.load(), 1);
    // This period runs its own tick and the one late tick left, so the total rises by two, from 3
    // to 5, and the debt is paid.
    InternalClockTick();
    EXPECT_EQ(gTicksRun, 5);
    EXPECT_EQ(gLateTicks.load(), 0);
    EXPECT_EQ(gEngineLock.load(), 0);
    gTickRoutine = AdvanceClock;
}

TEST_F(Engine, TimerPeriodsRunTicksAtTheTempo)
{
    // 1302 us a tick on a 1 ms timer: 1000 periods make 768 ticks (give or take the one started).
    gMidiClock.periodMicroseconds = 1000;
    // Starting from one whole tick period keeps the count from depending on what an earlier tempo
    // left in the accumulator. It is set again after each LoadTempoStep below, since the period
    // changes with the tempo.
    gMidiClock.accumulator = static_cast<SInt64>(gMidiClock.tickPeriod);
    gMidiClock.mode.store(kClockIdle);
    gCurrentTick.store(1);
    // The timer callback is called directly, with the clock as its user data, so the result
    // depends on the number of calls and not on real time.
    for (int i = 0; i < 1000; ++i) MidiTimerProc(0, 0, reinterpret_cast<DWORD_PTR>(&gMidiClock), 0, 0);
    EXPECT_NEAR(gCurrentTick.load() - 1, 768, 1);

    // 450 BPM at 960 ticks per quarter: 138 us a tick, 7 or 8 ticks in every period.
    gPPQ = 960;
    LoadTempoStep(4500);
    EXPECT_EQ(gMidiClock.microsecondsPerTick, 138u);
    gMidiClock.accumulator = static_cast<SInt64>(gMidiClock.tickPeriod);
    // 1000 us divided by 138.89 is 7.2, so most periods run 7 ticks and the remainder carried over
    // adds an eighth now and then.
    for (int i = 0; i < 50; ++i) {
        const SInt32 before = gCurrentTick.load();
        MidiTimerProc(0, 0, reinterpret_cast<DWORD_PTR>(&gMidiClock), 0, 0);
        const SInt32 ran = gCurrentTick.load() - before;
        EXPECT_TRUE(ran == 7 || ran == 8) << ran;
    }

    // The fraction of the tick period does not drift: 450 BPM at 384 ticks a quarter is
    // 347.2 us a tick, 28800 ticks in ten seconds; and slow tempos are not capped.
    struct Case {
        SInt32 ppq;
        UInt16 tempo;
        SInt32 ticks;
    };
    // Ten thousand periods are ten seconds. Whole microseconds would not pass the first case: at
    // 347 us a tick, 28818 ticks would run instead of 28800. The second has 24 x 12 = 288 ticks a
    // minute, so 48 in ten seconds, each lasting more than 208 ms and thus spanning many periods.
    for (const Case& c : {Case{384, 4500, 28800}, Case{24, 120, 48}}) {
        gPPQ = c.ppq;
        LoadTempoStep(c.tempo);
        gMidiClock.accumulator = static_cast<SInt64>(gMidiClock.tickPeriod);
        const SInt32 before = gCurrentTick.load();
        for (int i = 0; i < 10000; ++i) MidiTimerProc(0, 0, reinterpret_cast<DWORD_PTR>(&gMidiClock), 0, 0);
        EXPECT_NEAR(gCurrentTick.load() - before, c.ticks, 1) << c.ppq;
    }
    gMidiClock.mode.store(kClockOff);
}

TEST_F(Engine, DropFrameCounterSkipsFramesOfDroppedMinutes)
{
    // Rate index 2 is 29.97 frames a second, for which the drop-frame count is used.
    SetSmpteFrameRate(2);
    struct Case {
        UInt8 m, s, f;
        UInt8 wantM, wantS, wantF;
    };
    // Leaving 0:59:29 skips frames 0 and 1 and lands on 1:00:02. Minute ten is one of those that
    // keep all their frames, so 9:59:29 goes to 10:00:00. The last case is the ordinary step by
    // one, just after the skipped numbers.
    for (const Case& c : {Case{0, 59, 29, 1, 0, 2}, Case{9, 59, 29, 10, 0, 0}, Case{1, 0, 2, 1, 0, 3}}) {
        gMidiClock.smpte = SmpteCounter{};
        gMidiClock.smpte.minutes = c.m;
        gMidiClock.smpte.seconds = c.s;
        gMidiClock.smpte.frames = c.f;
        gMidiClock.subframeStep = 80u << 16;  // one frame a tick
        AdvanceClockDropFrame();
        EXPECT_EQ(gMidiClock.smpte.minutes, c.wantM);
        EXPECT_EQ(gMidiClock.smpte.seconds, c.wantS);
        EXPECT_EQ(gMidiClock.smpte.frames, c.wantF);
    }
    // A tick longer than a frame counts every frame it covers.
    SetSmpteFrameRate(3);
    gMidiClock.smpte = SmpteCounter{};
    // With 80 subframes to a frame, 250 makes three whole frames (240) and leaves 10, which must
    // stay in the counter for the next tick. Both the step and the subframe counter are 16.16
    // values, hence the shifts.
    gMidiClock.subframeStep = 250u << 16;
    AdvanceClock();
    EXPECT_EQ(gMidiClock.smpte.frames, 3);
    EXPECT_EQ(gMidiClock.smpte.subframes, 10u << 16);
}

TEST_F(Engine, NoteOffsAreReleasedInDueOrderWithTheirReleaseVelocity)
{
    const SeqEvent a = Note(60, 100, 64, 1);
    const SeqEvent b = Note(62, 100, 40, 2);
    const SeqEvent c = Note(64, 100, 64, 2);
    // The status argument 0x91 puts all three notes on channel 1, although the events themselves
    // say 0x90. Each call sends the note-on at once and queues the release.
    PlayTrackEvent(&a, 0, nullptr, 22, 0x91, 0x90, RecordSend);
    PlayTrackEvent(&b, 0, nullptr, 22, 0x91, 0x90, RecordSend);
    PlayTrackEvent(&c, 0, nullptr, 22, 0x91, 0x90, RecordSend);
    ASSERT_EQ(gSent.size(), 3u);
    gSent.clear();
    SequencerTick();
    ASSERT_EQ(gSent.size(), 1u);  // duration 1: the next tick
    EXPECT_EQ(gSent[0].data[0], 0x91);
    EXPECT_EQ(gSent[0].data[2], 0);  // release velocity 64: a note-on of velocity 0
    gSent.clear();
    SequencerTick();
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].data[1], 64);  // the later of two notes due together goes first
    // A release velocity of 40 cannot be carried by a note-on of velocity 0, so this note ends
    // with a real note-off, 0x81, that holds the value.
    EXPECT_EQ(gSent[1].data[0], 0x81);
    EXPECT_EQ(gSent[1].data[2], 40);
}

TEST_F(Engine, IdleServiceReleasesWithNoteOffs)
{
    const SeqEvent a = Note(60, 100, 64, 1);
    const SeqEvent b = Note(62, 100, 40, 1);
    PlayTrackEvent(&a, 0, nullptr, 22, 0x90, 0x90, RecordSend);
    PlayTrackEvent(&b, 0, nullptr, 22, 0x90, 0x90, RecordSend);
    gSent.clear();
    ServiceNoteOffQueue();
    ASSERT_EQ(gSent.size(), 2u);
    // Unlike SequencerTick, the idle service sends a note-off even for release velocity 64, which
    // is why both messages must have status 0x80.
    for (const Sent& s : gSent) EXPECT_EQ(s.data[0], 0x80);
    // The sum of the two velocities checks that both were sent without fixing which of the two
    // notes is released first.
    EXPECT_EQ(gSent[0].data[2] + gSent[1].data[2], 64 + 40);
}

TEST_F(Engine, LongDurationsPlayInFull)
{
    // 70000 does not fit in 16 bits; a duration cut to its low two bytes would be 4464 and the
    // release would come during the silent loop below.
    const SeqEvent e = Note(60, 100, 64, 70000);
    PlayTrackEvent(&e, 0, nullptr, 22, 0x90, 0x90, RecordSend);
    gSent.clear();
    for (int i = 0; i < 69999; ++i) SequencerTick();
    EXPECT_TRUE(gSent.empty());
    SequencerTick();
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].data[1], 60);
}

TEST_F(Engine, PoolAndHeldNotesHaveFixedRoom)
{
    const SeqEvent e = Note(60, 100, 64, 10);
    // No ticks run in this loop, so no release is sent and each note keeps its node. The 513th
    // finds none of the 512 free, and sounding it would leave no node to hold its release.
    for (int i = 0; i < 513; ++i) PlayTrackEvent(&e, 0, nullptr, 22, 0x90, 0x90, RecordSend);
    EXPECT_EQ(gSent.size(), 512u);  // the 513th note is not played
    EXPECT_EQ(CountFreeNoteOffNodes(), 0u);
    ReleaseAllPlayingNotes();
    EXPECT_EQ(CountFreeNoteOffNodes(), 512u);

    // A held-open note whose slot is needed again is released first.
    gSent.clear();
    // A duration of 0 gives the note no due tick. It does not wait in the timed queue but occupies
    // one of the kDeferredEvents slots until it is flushed or pushed out.
    const SeqEvent held = Note(70, 100, 64, 0);
    for (int i = 0; i < kDeferredEvents + 1; ++i) PlayTrackEvent(&held, 0, nullptr, 22, 0x90, 0x90, RecordSend);
    // One note-on more than there are slots, plus the release that makes room, gives
    // kDeferredEvents + 2 messages. The release sits at index kDeferredEvents, before the last
    // note-on, and all the slots are full again for the flush below.
    ASSERT_EQ(gSent.size(), static_cast<size_t>(kDeferredEvents + 2));
    EXPECT_EQ(gSent[kDeferredEvents].data[2], 0);
    gSent.clear();
    FlushDeferredEvents();
    EXPECT_EQ(gSent.size(), static_cast<size_t>(kDeferredEvents));
}

TEST_F(Engine, KeysFoldIntoRangeAndRandomVelocitiesStayInRange)
{
    // Keys outside 0 to 127 move by whole octaves, not to the nearest limit, so the note name is
    // kept: 144 goes to 132 and then 120, -14 goes to -2 and then 10, and 130 goes to 118.
    EXPECT_EQ(FoldKey(120 + 24), 120);
    EXPECT_EQ(FoldKey(10 - 24), 10);
    EXPECT_EQ(FoldKey(130), 118);
    // Velocity 0x80 | 100 draws from random table 200 (folded onto the 128 tables).
    SeqEvent e = Note(60, 0x80 | 100, 200, 5);
    for (int i = 0; i < 64; ++i) PlayTrackEvent(&e, 0, nullptr, 22, 0x90, 0x90, RecordSend);
    // No tick has run, so gSent holds note-ons only and the lower bound of 100 applies to every
    // message, with no releases to leave out.
    for (const Sent& s : gSent) {
        EXPECT_GE(s.data[2], 100);
        EXPECT_LE(s.data[2], 127);
    }
}

// The random velocities are drawn from the program's generator when the tables are built: the
// same seed gives the same velocities, table n adds 0..n, table 0 nothing.
TEST_F(Engine, RandomVelocitiesComeFromTheSeededGenerator)
{
    // Plays 32 notes of base velocity 100 from the given table and returns the velocities sent, in
    // order. Zeros are left out, as a velocity of 0 is a release.
    auto draws = [](UInt8 table) {
        std::vector<int> v;
        SeqEvent e = Note(60, 0x80 | 100, table, 5);
        gSent.clear();
        for (int i = 0; i < 32; ++i) PlayTrackEvent(&e, 0, nullptr, 22, 0x90, 0x90, RecordSend);
        for (const Sent& s : gSent)
            if (s.data[2]) v.push_back(s.data[2]);
        return v;
    };
    SeedRandom(1234);
    BuildRandomTable();
    // Table 9 is drawn from first after each rebuild, so the runs compared below begin under the
    // same conditions; draws(0) comes after it for that reason.
    const std::vector<int> first = draws(9), none = draws(0);
    SeedRandom(1234);
    BuildRandomTable();
    EXPECT_EQ(draws(9), first);
    SeedRandom(99);
    BuildRandomTable();
    EXPECT_NE(draws(9), first);

    // All 32 draws must be there before the range is checked, since min_element on an empty vector
    // would give an iterator that must not be dereferenced.
    ASSERT_EQ(first.size(), 32u);
    EXPECT_GE(*std::min_element(first.begin(), first.end()), 100);
    EXPECT_LE(*std::max_element(first.begin(), first.end()), 109);
    // A table of one repeated value would also pass the range checks; asking for more than three
    // different values among 32 draws rules that out.
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 3u);
    EXPECT_EQ(std::set<int>(none.begin(), none.end()), std::set<int>{100});
}

TEST_F(Engine, MetronomeClickIsCutAtTheBeatAndAccentsReplaceTheVelocity)
{
    SetMetronomeOn(true);
    // The click is made longer than a beat of 96 ticks, so that its release can only come in time
    // if the next beat cuts it short.
    gMetronome.bar.duration = 200;
    // Beats are counted from 0 in an accent, so 2 is the third beat and 99 the velocity that takes
    // the place of the beat click's own.
    gMetronome.accents[1] = MetronomeAccent{2, 99};  // the third beat
    gMidiClock.metronomeRoutine = RecordSend;
    gMidiClock.stopHook = MetronomeTick;
    gMidiClock.ticksPerBeat = 96;
    gMidiClock.beatsPerBar = 4;
    // The tick counter is raised before it is used: from -1 the first tick makes it 0, the start
    // of the bar, and after 96 ticks it stands at 95.
    gMidiClock.tickInBeat = -1;
    gMidiClock.beatInBar = 0;
    for (int i = 0; i < 96; ++i) SequencerTick();
    // The bar click and its release both come within the first beat, despite the duration of 200.
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].data[1], gMetronome.bar.note);
    EXPECT_EQ(gSent[0].data[2], gMetronome.bar.velocity);
    EXPECT_EQ(gSent[1].data[2], 0);
    EXPECT_EQ(gMidiClock.tickInBeat, 95);
    // Beats 2 and 3: the beat click, the third at its accent's velocity.
    gSent.clear();
    // Each beat gives a click and its release, so indexes 0 and 2 are the two clicks and 1 and 3
    // their releases.
    for (int i = 0; i < 2 * 96; ++i) SequencerTick();
    ASSERT_EQ(gSent.size(), 4u);
    EXPECT_EQ(gSent[0].data[1], gMetronome.beat.note);
    EXPECT_EQ(gSent[0].data[2], gMetronome.beat.velocity);
    EXPECT_EQ(gSent[2].data[2], 99);
}

TEST_F(Engine, MessagesAndPortCodes)
{
    // SendMidiMessage passes on both data bytes whatever the status, even for a program change.
    // The length of 9 counts six bytes besides the three of the message; PlayTrackEvent below
    // drops the unused data byte, which makes it 8.
    SendMidiMessage(RecordSend, 3, 0xC0, 5, 0x80);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].length, 9);
    SeqEvent program{};
    program.tick = 1;
    program.status = 0xC2;
    program.data[0] = 5;
    program.data[1] = 0x80;
    gSent.clear();
    PlayTrackEvent(&program, 0, nullptr, 22, 0xC2, 0xC0, RecordSend);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].length, 8);  // a program change goes out with one data byte

    struct Case {
        UInt8 kind, port, cables, wantKind, wantPort;
    };
    // Kind 8 is the one case that depends on gSecondSerialHasCables: without cables port 3 becomes
    // kind 1, port 0, and with them kind 3, port 3. Kind 22 is already normal and keeps both
    // values.
    for (const Case& c : {Case{8, 3, 0, 1, 0}, Case{8, 3, 1, 3, 3}, Case{13, 4, 0, 17, 4}, Case{127, 9, 0, 127, 0},
                          Case{6, 0, 0, 22, 0}, Case{22, 5, 0, 22, 5}}) {
        gSecondSerialHasCables = c.cables;
        // NormalizeOutputPort writes its answer through the two pointers, so it works on copies
        // and the case keeps its input for the failure message.
        UInt8 k = c.kind, p = c.port;
        NormalizeOutputPort(&k, &p, 0);
        EXPECT_EQ(k, c.wantKind) << int(c.kind);
        EXPECT_EQ(p, c.wantPort) << int(c.kind);
    }
}

TEST_F(Engine, TracksPlayTheirEventsAtTheirTicks)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    AddNote(97, 0, 62, 90, 5);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    AddTrack(1, 1);
    AddNote(50, 1, 40, 80, 200);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    UseCurrentSectionForPlayback();
    // The players are set up after the notes are in and the section is chosen, for a start at tick
    // 1.
    ResetTrackPlayers(gEnginePlaySection, 1);
    gCurrentTick.store(1);
    // AdvanceClock moves to the next tick before playing it, so tick 1 itself has to be played by
    // a direct call. The 300 steps that follow reach tick 301, past the last release at 250.
    SequencerTick();
    for (int i = 0; i < 300; ++i) AdvanceClock();
    std::vector<std::pair<SInt32, UInt32>> got;  // tick, status | key << 8 | velocity << 16
    for (const Sent& s : gSent) got.push_back({s.tick, s.data[0] | (s.data[1] << 8) | (s.data[2] << 16)});
    // Each release comes at the note's tick plus its duration, as in 97 + 5 = 102, and is a
    // note-on of velocity 0. The low byte keeps the channel, so events of the two tracks can be
    // told apart in the merged list.
    const std::vector<std::pair<SInt32, UInt32>> want = {
        {1, 0x90 | (60 << 8) | (100 << 16)},  {11, 0x90 | (60 << 8)},
        {50, 0x91 | (40 << 8) | (80 << 16)},  {97, 0x90 | (62 << 8) | (90 << 16)},
        {102, 0x90 | (62 << 8)},              {250, 0x91 | (40 << 8)},
    };
    EXPECT_EQ(got, want);
}

TEST_F(Engine, PlaybackStopsAtTheEndPointAndSendsStop)
{
    // Transport bytes go out through gClockOutRoutine, so recording it shows the stop byte, 0xFC.
    gClockOutRoutine = RecordSend;
    gPlayEndTick = 10;
    gCurrentTick.store(1);
    gMidiClock.mode.store(kClockInternal);
    gMidiClock.timerId = 0;
    // The limit of 12 steps ends the loop even if the clock fails to stop at tick 10.
    for (int i = 0; i < 12 && IsClockRunning(); ++i) AdvanceClock();
    EXPECT_FALSE(IsClockRunning());
    EXPECT_TRUE(gTransportSwitches & kSwitchEndReached);
    ASSERT_FALSE(gSent.empty());
    EXPECT_EQ(gSent.back().data[0], 0xFC);
    // Stopping an idle clock sends nothing more.
    gSent.clear();
    StopPlaybackClock(true);
    EXPECT_TRUE(gSent.empty());
    gClockOutRoutine = SendToAllMidiOuts;
}

TEST_F(Engine, TempoEntriesApplyOneTickEarly)
{
    AddTrack(0, 0);
    // This asks for 60 BPM (600) at tick 1000. The loop below halts at 998, two ticks before the
    // entry, to show that the old tempo still holds there.
    ASSERT_EQ(SetTempoAt(600, 1000), noErr);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    SetTempo(1200);
    gCurrentTick.store(1);
    SequencerTick();
    while (gCurrentTick.load() < 998) AdvanceClock();
    EXPECT_EQ(gCurrentTempo, 1200);
    AdvanceClock();  // tick 999
    EXPECT_EQ(gCurrentTempo, 600);
    // The new tempo must also reach the clock's period: 384 x 60 is 23040 ticks a minute, or 2604
    // whole microseconds a tick.
    EXPECT_EQ(gMidiClock.microsecondsPerTick, TickPeriodEntry(384, 600) >> 16);
}

TEST_F(Engine, CountOffEndsWithStartAndTheFirstTick)
{
    AddTrack(0, 0);
    AddNote(1, 0, 60, 100, 10);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    gClockOutRoutine = RecordSend;
    gMidiClock.startTick = 1;
    gMidiClock.countOffBarsLeft = 1;
    gMidiClock.ticksPerBeat = 4;
    gMidiClock.beatsPerBar = 2;
    BeginCountOff();
    int ticks = 0;
    // CountOffTick replaces gTickRoutine when the count-off ends, so the routine is read afresh on
    // each turn. The limit of 100 keeps a count-off that never ends from hanging the test.
    while (gTickRoutine == CountOffTick && ticks < 100) {
        gTickRoutine.load()();
        ++ticks;
    }
    EXPECT_EQ(ticks, 9);  // one bar of two beats of four ticks, then the song's first tick
    // The ninth call is still to CountOffTick, which sends the start byte 0xFA and then plays tick
    // 1 itself. The order matters to a device following the clock: it must be started before the
    // first note arrives.
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].data[0], 0xFA);
    EXPECT_EQ(gSent[1].data[0], 0x90);
    EXPECT_EQ(gSent[1].tick, 1);
    gClockOutRoutine = SendToAllMidiOuts;
}

TEST_F(Engine, AuditionNotesDueTogetherGoInTheOrderPlayed)
{
    const SeqEvent a = Note(60, 100, 64, 5);
    const SeqEvent b = Note(62, 100, 64, 5);
    const SeqEvent tiny = Note(64, 100, 64, 1);  // auditions last at least 3 ticks
    ASSERT_EQ(PlayNoteWithAutoOff(nullptr, &a, RecordSend, 0, 0, true), 0);
    ASSERT_EQ(PlayNoteWithAutoOff(nullptr, &b, RecordSend, 0, 0, true), 0);
    ASSERT_EQ(PlayNoteWithAutoOff(nullptr, &tiny, RecordSend, 0, 7, true), 0);
    EXPECT_EQ(gEngineLock.load(), 0);
    gSent.clear();
    // After three calls only the short note is due, its duration of 1 having been raised to 3. Two
    // more calls reach 5, where 60 goes before 62: the older note first, the reverse of track
    // notes that fall due together.
    for (int i = 0; i < 3; ++i) ServiceNoteOffQueue();
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].data[1], 64);
    gSent.clear();
    for (int i = 0; i < 2; ++i) ServiceNoteOffQueue();
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].data[1], 60);
    EXPECT_EQ(gSent[1].data[1], 62);

    // Stopping previews releases only the notes of owner 0.
    PlayNoteWithAutoOff(nullptr, &a, RecordSend, 0, 0, false);
    // The fifth argument is the note's owner. This one belongs to 9, so it survives
    // StopPreviewNotes and is the single release still pending at the end.
    PlayNoteWithAutoOff(nullptr, &b, RecordSend, 0, 9, false);
    gSent.clear();
    EXPECT_EQ(StopPreviewNotes(), noErr);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].data[1], 60);
    EXPECT_EQ(CountPendingNoteOffs(), 1u);
}

TEST(TempoTables, BothTablesAreExactAndTheSongReadsTheSubframeOne)
{
    struct Case {
        SInt32 ppq;
        UInt32 tempo;
        UInt8 rate;
        UInt32 microseconds;  // 16.16
        UInt32 subframes;     // 16.16
    };
    for (const Case& c : {Case{384, 1200, 3, (1302u << 16) + 5461u, 204800u},
                          // 29.97: 65536 x 60 x 2397.6 / 5184 is exactly 1818624; a floating
                          // evaluation in the other order truncates it to 1818623.
                          Case{384, 135, 2, (11574u << 16) + 4854u, 1818624u},
                          Case{960, 4500, 0, (138u << 16) + 58254u, 17476u}}) {
        // BuildTickPeriodTable works from these two globals, so both must be set before it is
        // called.
        gTimingPPQ = c.ppq;
        gSmpteRateIndex = c.rate;
        BuildTickPeriodTable();
        // The tables begin at tempo 120, the slowest allowed, so tempo 1200 is found at entry
        // 1080.
        EXPECT_EQ(gTickPeriodTable[c.tempo - 120], c.microseconds) << c.ppq << " " << c.tempo;
        EXPECT_EQ(gSubframeStepTable[c.tempo - 120], c.subframes) << c.ppq << " " << c.tempo;
        // Despite its name, this function returns the subframe step and not the microseconds of a
        // tick.
        EXPECT_EQ(GetTickPeriodForTempo(static_cast<SInt32>(c.tempo)), c.subframes);
    }
}

TEST_F(Engine, TrackTransposeVelocityOffsetAndQuantiseShapeWhatPlays)
{
    struct Case {
        SInt16 transpose, velocityOffset;
        UInt8 key, velocity;
        UInt8 wantKey, wantVelocity;
    };
    // Keys fold by octaves and velocities are clamped: 120 + 24 = 144 folds back to 120, while 120
    // + 20 = 140 stops at 127 and 30 - 50 stops at 0. The note with velocity 0 is still sent, so
    // each case expects exactly one message.
    for (const Case& c : {Case{24, 0, 120, 100, 120, 100}, Case{-24, 0, 10, 100, 10, 100},
                          Case{5, 20, 60, 120, 65, 127}, Case{0, -50, 60, 30, 60, 0}}) {
        // Without a reset in each pass, the earlier cases' tracks and messages would be counted
        // too.
        ResetEngineForTest();
        TrackRecord* t = AddTrack(0, 0);
        t->transpose = c.transpose;
        t->velocityOffset = c.velocityOffset;
        AddNote(1, 0, c.key, c.velocity, 10);
        SetTrackSendRoutine(gCurrentTrack, RecordSend);
        UseCurrentSectionForPlayback();
        ResetTrackPlayers(gEnginePlaySection, 1);
        gCurrentTick.store(1);
        SequencerTick();
        ASSERT_EQ(gSent.size(), 1u);
        EXPECT_EQ(gSent[0].data[1], c.wantKey) << c.transpose << " " << int(c.key);
        EXPECT_EQ(gSent[0].data[2], c.wantVelocity) << c.velocityOffset << " " << int(c.velocity);
    }

    // A grid of 96: tick 140 plays with the event at 96, tick 145 on the next step, 192.
    ResetEngineForTest();
    TrackRecord* t = AddTrack(0, 0);
    // Half a step is 48 ticks: 140 lies 44 past 96 and goes back to it, while 145 lies 49 past and
    // goes on to 192. The two notes that meet at 96 keep their order in the track.
    t->playQuantize = 96;
    AddNote(96, 0, 60, 100, 1);
    AddNote(140, 0, 61, 100, 1);
    AddNote(145, 0, 62, 100, 1);
    SetTrackSendRoutine(gCurrentTrack, RecordSend);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    gCurrentTick.store(1);
    SequencerTick();
    while (gCurrentTick.load() < 300) AdvanceClock();
    std::vector<std::pair<int, SInt32>> ons;
    for (const Sent& s : gSent)
        if (s.data[2] != 0) ons.push_back({s.data[1], s.tick});
    const std::vector<std::pair<int, SInt32>> want = {{60, 96}, {61, 96}, {62, 192}};
    EXPECT_EQ(ons, want);
}

TEST_F(Engine, SectionPlayEventsPlayTheirSubSectionForItsLength)
{
    // The sub-section: one track with notes at its ticks 1 and 30.
    Handle sub = NewHandleClear(kSectionHeaderSize + kTrackRecordSize);
    ASSERT_NE(sub, nullptr);
    auto* sh = reinterpret_cast<SectionHeader*>(*sub);
    sh->trackCount = 1;
    sh->ticksPerBeat = 384;
    sh->beatsPerBar = 4;
    auto* st = reinterpret_cast<TrackRecord*>(*sub + kSectionHeaderSize);
    st->length = static_cast<SInt16>(kTrackRecordSize);
    st->playFlags = kTrackAudible;
    st->lengthTicks = 0x7FFFFFF0;
    Handle events = NewHandleClear(2 * sizeof(SeqEvent) + 4);
    auto* ev = reinterpret_cast<SeqEvent*>(*events);
    for (int i = 0; i < 2; ++i) {
        ev[i].tick = i == 0 ? 1u : 30u;
        ev[i].status = 0x92;
        ev[i].data[0] = static_cast<UInt8>(70 + i);
        ev[i].data[1] = 90;
        ev[i].data[5] = 1;
        SetNoteDuration(&ev[i], 5);
    }
    st->events.set(events);
    SetTrackSendRoutine(st, RecordSend);

    // The main track plays it at tick 10 for 20 ticks.
    AddTrack(0, 0);
    ASSERT_EQ(SetSubSectionCount(1), 0);  // no stop
    // Read after SetSubSectionCount, so it does not matter whether making room for the slot moved
    // the record.
    TrackRecord* t = gCurrentTrack;
    TrackSubSections(t)[0].section.set(sub);
    AddNote(10, 0, 60, 100, 20);
    SeqEvent* e = reinterpret_cast<SeqEvent*>(*t->events.get());
    // The note becomes a section-play event in place. Bytes 3, 6 and 7 are left alone because they
    // hold the duration of 20, which now is the play length.
    e->status = 0x50;
    e->data[0] = 0;  // sub-section 0, shifted left by 2
    e->data[1] = 0;
    e->data[2] = 0;  // no start offset into the sub-section
    e->data[4] = 0;
    SetTrackSendRoutine(t, RecordSend);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    gCurrentTick.store(1);
    SequencerTick();
    while (gCurrentTick.load() < 60) {
        AdvanceClock();
        // The play covers ticks 10 to 29, so tick 20 is inside it; by tick 60 the sub-section must
        // have been dropped.
        if (gCurrentTick.load() == 20) {
            EXPECT_EQ(CountPlayingSubSections(), 1u);
        }
    }
    EXPECT_EQ(CountPlayingSubSections(), 0u);
    // Its tick 1 is the trigger's tick; the note past its play length never sounds, and the
    // section-play event itself sends nothing.
    ASSERT_EQ(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].data[0], 0x92);
    EXPECT_EQ(gSent[0].data[1], 70);
    EXPECT_EQ(gSent[0].tick, 10);
    EXPECT_EQ(gSent[1].data[2], 0);
    // The order matters: the engine's players let go first, then the records' references are
    // cleared, and only then are the handles disposed, so nothing is left pointing at freed
    // memory.
    ClearPlayingSubSections();
    TrackSubSections(gCurrentTrack)[0].section.clear();  // the test owns the sub-section
    st->events.clear();
    DisposeHandle(events);
    DisposeHandle(sub);
}

TEST_F(Engine, APlayingSubSectionPlaysOnForTheLengthItIsGiven)
{
    // As above: notes at the sub-section's ticks 1 and 30, played at tick 10 for 20 ticks; at
    // tick 20 its play is lengthened by 20, so the second note (song tick 39) sounds too.
    Handle sub = NewHandleClear(kSectionHeaderSize + kTrackRecordSize);
    ASSERT_NE(sub, nullptr);
    auto* sh = reinterpret_cast<SectionHeader*>(*sub);
    sh->trackCount = 1;
    auto* st = reinterpret_cast<TrackRecord*>(*sub + kSectionHeaderSize);
    st->length = static_cast<SInt16>(kTrackRecordSize);
    st->playFlags = kTrackAudible;
    st->lengthTicks = 0x7FFFFFF0;
    Handle events = NewHandleClear(2 * sizeof(SeqEvent) + 4);
    auto* ev = reinterpret_cast<SeqEvent*>(*events);
    for (int i = 0; i < 2; ++i) {
        ev[i].tick = i == 0 ? 1u : 30u;
        ev[i].status = 0x92;
        ev[i].data[0] = static_cast<UInt8>(70 + i);
        ev[i].data[1] = 90;
        SetNoteDuration(&ev[i], 5);
    }
    st->events.set(events);
    SetTrackSendRoutine(st, RecordSend);
    AddTrack(0, 0);
    ASSERT_EQ(SetSubSectionCount(1), 0);
    TrackRecord* t = gCurrentTrack;
    TrackSubSections(t)[0].section.set(sub);
    AddNote(10, 0, 60, 100, 20);
    SeqEvent* e = reinterpret_cast<SeqEvent*>(*t->events.get());
    e->status = 0x50;
    e->data[0] = e->data[1] = e->data[2] = e->data[4] = 0;
    SetTrackSendRoutine(t, RecordSend);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    // A playing sub-section is found by its header, and the call reports false when there is none,
    // as here before the first tick.
    EXPECT_FALSE(AdjustPlayingSubSection(sh, 20));  // not playing yet
    gCurrentTick.store(1);
    SequencerTick();
    while (gCurrentTick.load() < 80) {
        AdvanceClock();
        if (gCurrentTick.load() == 20) {
            // The play would end at tick 30; 20 more carry it to 50. The second note then sounds
            // at 10 + 30 - 1 = 39 and is released at 44, still inside the play.
            EXPECT_TRUE(AdjustPlayingSubSection(sh, 20));
        }
    }
    std::vector<int> keys;
    for (const Sent& s : gSent)
        if (s.data[2] != 0) keys.push_back(s.data[1]);
    EXPECT_EQ(keys, (std::vector<int>{70, 71}));
    EXPECT_EQ(CountPlayingSubSections(), 0u);
    ClearPlayingSubSections();
    TrackSubSections(gCurrentTrack)[0].section.clear();
    st->events.clear();
    DisposeHandle(events);
    DisposeHandle(sub);
}

TEST_F(Engine, MasterVolumeFollowsTheConductorOnlyWhileAutomationPlays)
{
    EXPECT_EQ(ScaleByMasterVolume(100, kPortKindMidiDevice), 100);
    SetMasterVolume(0);
    EXPECT_EQ(ScaleByMasterVolume(100, kPortKindMidiDevice), 0);
    EXPECT_EQ(ScaleByMasterVolume(100, kPortKindPlugin), 100);  // plug-ins keep their own level
    SetMasterVolume(127);

    AddTrack(0, 0);
    ASSERT_EQ(InsertMasterVolumeEntry(64, 5), noErr);
    // Only 0x01 lets the conductor's volume entry through: bit 0 switches it on, and 0x05 shows
    // that bit 2 holds it back even so.
    for (UInt8 switches : {UInt8(0x00), UInt8(0x05), UInt8(0x01)}) {
        // Volume and transport switches are set afresh for each pass, so that a 64 or a change
        // flag can only come from the entry at tick 5 in this pass.
        SetMasterVolume(127);
        gMixerAutomationSwitches = switches;
        gTransportSwitches = 0;
        UseCurrentSectionForPlayback();
        ResetTrackPlayers(gEnginePlaySection, 1);
        gCurrentTick.store(1);
        SequencerTick();
        while (gCurrentTick.load() < 10) AdvanceClock();
        const bool plays = switches == 0x01;
        EXPECT_EQ(gMasterVolume, plays ? 64 : 127) << int(switches);
        EXPECT_EQ((gTransportSwitches & kSwitchMasterVolumeChanged) != 0, plays);
    }
    // ResetEngineForTest assigns neither of these itself, so the test puts them back.
    gMixerAutomationSwitches = 0;
    SetMasterVolume(127);
}

TEST_F(Engine, PortKindsChooseTheirSendRoutines)
{
    EXPECT_EQ(GetPortSendRoutine(kPortKindMidiDevice), &SendToMidiPort);
    EXPECT_EQ(GetPortSendRoutine(kPortKindPlugin), &SendToPluginPort);
    EXPECT_EQ(GetPortSendRoutine(kPortKindReWire), &SendToReWirePort);
    EXPECT_EQ(GetPortSendRoutine(17), &SendNothing);  // no driver of that id is listed
    AudioDriver driver;
    driver.id = 17;
    driver.SendMidi = RecordSend;
    // A kind that is no built-in one is looked up by driver id in this table. The driver is a
    // local object, so its entry must be null again before the test returns.
    gAudioDriverTable[0] = &driver;
    EXPECT_EQ(GetPortSendRoutine(17), &RecordSend);
    EXPECT_EQ(GetPortSendRoutine(24), &SendNothing);
    gAudioDriverTable[0] = nullptr;

    // ReWire messages wait in their ring; a full ring drops what does not fit.
    ReWireEvent got{};
    // The ring may still hold messages from earlier use, which would spoil the count, so it is
    // emptied first.
    while (TakeReWireEvent(&got)) {}
    for (int i = 0; i < 300; ++i) SendMidiMessage(SendToReWirePort, 3, 0x90, static_cast<UInt8>(i & 0x7F), 100);
    int n = 0;
    while (TakeReWireEvent(&got)) {
        if (n == 0) {
            EXPECT_EQ(got.port, 3);
        }
        ++n;
    }
    // Of 300 messages 256 are kept and 44 dropped.
    EXPECT_EQ(n, 256);
}

TEST_F(Engine, AStepPreviewPlaysTheNotesStartingInTheStepAndEndsThoseEndingInIt)
{
    SetTrackSendRoutine(AddTrack(0, 0), RecordSend);
    AddNote(1, 0, 60, 100, 48);    // ends within the step
    AddNote(50, 0, 64, 100, 200);  // sounds on past it
    AddNote(96, 0, 67, 100, 10);   // the next step's
    TrackRecord* muted = AddTrack(1, 0);
    // The muted track records as well, so a note wrongly played from it would show up in gSent.
    SetTrackSendRoutine(muted, RecordSend);
    AddNote(10, 1, 72, 100, 20);
    muted->playFlags &= static_cast<UInt8>(~kTrackAudible);
    gSent.clear();
    // The step covers ticks 1 to 95. The first note ends at 1 + 48 = 49 and gets its release
    // within the preview; the second runs to tick 250 and is left sounding.
    PreviewStepNotes(1, 95);
    std::vector<std::pair<UInt8, UInt8>> ons, offs;  // key, channel
    for (const Sent& s : gSent) {
        const bool on = (s.data[0] & 0xF0) == 0x90 && s.data[2] > 0;
        // Either form of release counts, a note-off or a note-on of velocity 0, so the test does
        // not depend on which one the preview sends.
        const bool off = (s.data[0] & 0xF0) == 0x80 || ((s.data[0] & 0xF0) == 0x90 && s.data[2] == 0);
        if (on) ons.push_back({s.data[1], static_cast<UInt8>(s.data[0] & 0x0F)});
        if (off) offs.push_back({s.data[1], static_cast<UInt8>(s.data[0] & 0x0F)});
    }
    EXPECT_EQ(ons, (std::vector<std::pair<UInt8, UInt8>>{{60, 0}, {64, 0}}));
    EXPECT_EQ(offs, (std::vector<std::pair<UInt8, UInt8>>{{60, 0}}));
    EXPECT_EQ(gEngineLock.load(), 0);
    gSent.clear();
    EXPECT_EQ(StopPreviewNotes(), noErr);
    ASSERT_EQ(gSent.size(), 1u) << "the note still sounding ends with the previews";
    EXPECT_EQ(gSent[0].data[1], 64);
}
