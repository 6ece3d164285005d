// SMPTE arithmetic, clock out, and following incoming MIDI clock and MIDI Time Code.

#include <gtest/gtest.h>

#include <cstdlib>

#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

namespace {

class Sync : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        ResetEngineForTest();
        UseCurrentSectionForPlayback();
    }
    void TearDown() override
    {
        ShutDownClock();
        mm::SetTimerManualMode(false);
    }
};

std::string Text(const SmpteTime& t)
{
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d:%02d.%02d", t.hours, t.minutes, t.seconds, t.frames, t.subframes);
    return b;
}

}  // namespace

TEST_F(Sync, SmpteSplitsWithAndWithoutDropFrame)
{
    struct Case {
        UInt8 rate;
        SInt64 subframes;
        const char* text;
    };
    for (const Case& c : {Case{2, 1438560, "00:10:00:00.00"}, Case{2, 144000, "00:01:00:02.00"},
                          Case{2, 146240, "00:01:01:00.00"}, Case{2, 146239, "00:01:00:29.79"},
                          Case{2, 8631360, "01:00:00:00.00"}, Case{3, 144000, "00:01:00:00.00"},
                          Case{0, 1920 * 61 + 85, "00:01:01:01.05"}}) {
        SetSmpteFrameRate(c.rate);
        SmpteTime t;
        SplitSmpteTime(c.subframes, &t);
        EXPECT_EQ(Text(t), c.text) << c.subframes;
    }
    // Splitting and joining again gives the count back, across minute and hour boundaries.
    for (UInt8 rate : {UInt8(2), UInt8(3), UInt8(1)}) {
        SetSmpteFrameRate(rate);
        for (SInt64 n = 0; n < 9000000; n += 997) {
            SmpteTime t;
            SplitSmpteTime(n, &t);
            ASSERT_EQ(SmpteToSubframes(t), n) << int(rate) << " " << Text(t);
        }
    }
}

TEST_F(Sync, SongPositionSetsTheTickAndClockOutFollowsIt)
{
    gPPQ = 96;
    ReceiveMidiClock(0xF2);
    ReceiveMidiClock(4);
    ReceiveMidiClock(0);
    EXPECT_EQ(gCurrentTick.load(), 97);

    // As master: a start between sixteenths goes to the next one; the first clock falls on it.
    gClockOutRoutine = RecordSend;
    gSendSongPosition = 1;
    SendSongPosition(10, 3);
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].data[0], 0xF2);
    EXPECT_EQ(gSent[0].data[1], 4);
    EXPECT_EQ(gMidiClock.clockPhase, 24 - 10);
    SendStartOrContinue();
    EXPECT_EQ(gSent.back().data[0], 0xFB);
    EXPECT_EQ(gMidiClock.clockOutCountdown.load(), 14);
}

TEST_F(Sync, InternalPlaybackSendsClocksAtTheRateOfTheTicks)
{
    gClockOutRoutine = RecordSend;
    SendSongPosition(0, 0);
    ASSERT_EQ(StartPlaybackClock(1, false, false), 0);
    mm::AdvanceTimerClock(1000);  // 768 ticks at 120 BPM
    std::vector<SInt32> clocks;
    for (const Sent& s : gSent)
        if (s.data[0] == 0xF8) clocks.push_back(s.tick);
    ASSERT_GE(gSent.size(), 2u);
    EXPECT_EQ(gSent[0].data[0], 0xFA);
    ASSERT_NEAR(static_cast<double>(clocks.size()), 768.0 / 16, 1.0);
    for (size_t i = 1; i < clocks.size(); ++i) EXPECT_EQ(clocks[i] - clocks[i - 1], 16);
    StopPlaybackClock(true);
    EXPECT_EQ(gSent.back().data[0], 0xFC);
}

TEST_F(Sync, FollowsIncomingMidiClock)
{
    gPPQ = 96;
    gSongHeader.syncMode = 1;
    ASSERT_EQ(StartPlaybackClock(1, false, false), 0);
    ReceiveMidiClock(0xFA);
    EXPECT_TRUE(gClockFlags.load() & kClockPlayBit);
    // 100 BPM: a clock every 25 ms, four ticks each.
    for (int i = 0; i < 240; ++i) {
        ReceiveMidiClock(0xF8);
        mm::AdvanceTimerClock(25);
        if (i > 12) {
            ASSERT_NEAR(gCurrentTick.load(), 1 + 4 * i, 8) << i;  // within two clocks
        }
    }
    // Clocks that come while the engine plays nothing leave the tempo alone (no division by 0).
    gMidiClock.mode.store(kClockIdle);
    for (int i = 0; i < 30; ++i) ReceiveMidiClock(0xF8);
    EXPECT_GE(gMidiClock.followedTempo, kMinTempo);
    EXPECT_LE(gMidiClock.followedTempo, kMaxTempo);
}

namespace {

// Sends the eight quarter frames of one frame-pair starting at SMPTE time hh:mm:ss:ff.
void QuarterFrames(int hh, int mm, int ss, int ff, int rateBits, std::vector<UInt8>* out)
{
    const int v[8] = {ff & 0xF, ff >> 4, ss & 0xF, ss >> 4, mm & 0xF, mm >> 4, hh & 0xF, (hh >> 4) | (rateBits << 1)};
    for (int i = 0; i < 8; ++i) out->push_back(static_cast<UInt8>((i << 4) | v[i]));
}

}  // namespace

TEST_F(Sync, FollowsMidiTimeCode)
{
    gSongHeader.syncMode = 2;
    gMtcLockCount = 2;
    gSyncState.timeCodeSeen.store(true);
    ASSERT_EQ(StartPlaybackClock(1, false, false), 0);
    // Three seconds of 30 fps time code: a quarter frame every 1/120 s.
    int ms = 0, sent = 0;
    for (int frame = 0; frame < 90; frame += 2) {
        std::vector<UInt8> qf;
        QuarterFrames(0, 0, frame / 30, frame % 30, 3, &qf);
        for (UInt8 b : qf) {
            ReceiveMTC(0xF1);
            ReceiveMTC(b);
            ++sent;
            const int due = sent * 1000 / 120;
            mm::AdvanceTimerClock(static_cast<DWORD>(due - ms));
            ms = due;
        }
    }
    // 3 s at 120 BPM and 384 ticks per quarter is 2304 ticks; the time code runs a frame pair
    // behind the quarter frames, so allow a frame's worth either way.
    EXPECT_NEAR(gCurrentTick.load(), 2304, 30);
    EXPECT_NEAR(static_cast<double>(gRealTimePosition >> 32), 3.0 * 2400, 100);
}

TEST_F(Sync, TimeCodeJumpsWaitForTheLockCountAndTinyTicksDoNotDivideByZero)
{
    gSyncState.running.store(true);
    gMtcLockCount = 3;
    gRealTimePosition = static_cast<UInt64>(1000) << 32;
    MtcSyncToPosition(1030);  // a drift under half a frame is corrected at once
    EXPECT_GT(gLateTicks.load(), 0);
    gLateTicks.store(0);
    MtcSyncToPosition(1100);
    MtcSyncToPosition(1100);
    EXPECT_EQ(gLateTicks.load(), 0);
    MtcSyncToPosition(1100);
    EXPECT_EQ(gLateTicks.load(), 32);  // 100 subframes at 3.125 subframes a tick

    gPPQ = 1728;
    LoadTempoStep(4500);
    ASSERT_LT(gMidiClock.subframeStep, 32768u);  // under half a subframe a tick
    gMtcLockCount = 1;
    MtcSyncToPosition(1010);
    EXPECT_GT(gLateTicks.load(), 10);
}

TEST_F(Sync, FullFrameNearThePositionIsIgnoredWhilePlaying)
{
    gSyncState.running.store(true);
    gSyncState.playing.store(true);
    gRealTimePosition = static_cast<UInt64>(2400 * 10 + 20) << 32;  // 00:00:10:00 and a quarter frame
    for (UInt8 b : {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x0A, 0x00, 0xF7}) ReceiveMTC(b);
    EXPECT_FALSE(gClockFlags.load() & kClockStopBit);
    for (UInt8 b : {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x00, 0x14, 0x00, 0xF7}) ReceiveMTC(b);
    EXPECT_TRUE(gClockFlags.load() & kClockStopBit);
    EXPECT_EQ(LastMtcPosition(), 2400 * 20);
}
