// MIDI Machine Control sent as master and followed as slave, and MIDI Time Code sent while the
// program plays on its own clock, on the manual timer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "midi/ExternalSync.h"
#include "midi/MachineControl.h"
#include "midi/MidiClock.h"
#include "midi/PlayProcedures.h"
#include "midi/TimeCodeOut.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

namespace {

struct Caught {
    std::string hex;
    std::chrono::steady_clock::time_point at;
};
std::vector<Caught> gCaught;

std::string Hex(const UInt8* b, UInt32 n)
{
    std::string s;
    char t[4];
    for (UInt32 i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
        s += t;
    }
    return s;
}

void Catch(const UInt8* m, UInt32 n) { gCaught.push_back({Hex(m, n), std::chrono::steady_clock::now()}); }

std::vector<std::string> Texts()
{
    std::vector<std::string> v;
    for (const Caught& c : gCaught) v.push_back(c.hex);
    return v;
}

class MachineControl : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        ResetEngineForTest();
        UseCurrentSectionForPlayback();
        // Two minutes at 120 BPM.
        gCurrentSection->tempo = 1200;
        gCurrentSection->lengthTicks = 1 + 768 * 120;
        ResetPlayProcedureStack();
        ResetMachineControl();
        gLastClockFlags = 0;
        gTransportRunning = 0;
        gClockOutRoutine = SendNothing;
        gSmpteStart = 0;
        gMachineControl = MachineControlSettings{};
        gMachineControl.commandDelay = 0;
        gMmcSend = Catch;
        gCaught.clear();
        gSongHeader.syncMode = kMachineControlSyncMode;
    }
    void TearDown() override
    {
        ShutDownClock();
        mm::SetTimerManualMode(false);
        gMmcSend = SendMmcToPorts;
        gSongHeader.syncMode = 0;
    }
    void Idle(int passes)
    {
        for (int i = 0; i < passes; ++i) {
            TransportIdle();
            mm::AdvanceTimerClock(33);
        }
    }
    static void Receive(std::initializer_list<UInt8> bytes)
    {
        for (UInt8 b : bytes) ReceiveMTC(b);
    }
};

// 1 hour and 10 seconds at 30 frames per second, in subframes.
constexpr SInt32 kHourTenSeconds = 3600 * 2400 + 10 * 2400;

}  // namespace

TEST_F(MachineControl, MasterCommandsSendTheirBytes)
{
    gSmpteStart = kHourTenSeconds;  // tick 1 is then 01:00:10:00
    gMachineControl.preRollFrames = 5;
    MmcLocate(1);
    EXPECT_EQ(Texts(), std::vector<std::string>{"F0 7F 7F 06 44 06 01 61 00 09 19 00 F7"});

    struct Case {
        const char* name;
        void (*run)();
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"reset", [] { MmcReset(); }, {"F0 7F 7F 06 0D F7"}},
        {"master to all", [] { MmcAssignMaster(); }, {"F0 7F 7F 06 49 01 7F F7"}},
        {"master to a device",
         [] {
             gMachineControl.masterId = 5;
             MmcAssignMaster();
         },
         {"F0 7F 7F 06 49 01 05 F7", "F0 7F 05 06 40 04 5F 02 00 01 F7", "F0 7F 05 06 4B 01 02 F7"}},
        {"play without events", [] { MmcStartPlay(1); },
         {"F0 7F 7F 06 44 06 01 60 00 00 00 00 F7", "F0 7F 7F 06 03 F7"}},
        {"play with a punch range",
         [] {
             gMachineControl.eventCommand = true;
             gPunchFlags = 1;
             gPunchIn = 1 + 768;   // one second at 120 BPM
             gPunchOut = 1 + 1536;
             MmcStartPlay(1);
             gPunchFlags = 0;
         },
         {"F0 7F 7F 06 44 06 01 60 00 00 00 00 F7",
          "F0 7F 7F 06 40 0C 09 60 00 01 00 00 0A 60 00 02 00 00 F7",
          "F0 7F 7F 06 51 06 00 01 00 01 09 06 F7", "F0 7F 7F 06 51 06 00 02 00 01 0A 07 F7",
          "F0 7F 7F 06 03 F7"}},
        {"stop while strobed",
         [] {
             MmcRecord(true);
             MmcStop();
         },
         {"F0 7F 7F 06 06 F7", "F0 7F 7F 06 07 F7", "F0 7F 7F 06 01 F7"}},
        {"stop with events",
         [] {
             gMachineControl.eventCommand = true;
             MmcStop();
         },
         {"F0 7F 7F 06 01 F7", "F0 7F 7F 06 51 02 01 01 51 02 01 02 F7"}},
        {"another sync mode",
         [] {
             gSongHeader.syncMode = 2;
             MmcStartPlay(1);
             MmcStop();
         },
         {}},
    };
    for (const Case& c : cases) {
        gSmpteStart = 0;
        gMachineControl = MachineControlSettings{};
        gMachineControl.commandDelay = 0;
        gSongHeader.syncMode = kMachineControlSyncMode;
        gCaught.clear();
        c.run();
        EXPECT_EQ(Texts(), c.want) << c.name;
    }
    EXPECT_FALSE(MmcRecordStrobed());
}

TEST_F(MachineControl, CommandsKeepTheDelayBetweenThem)
{
    gMachineControl.commandDelay = 100;
    MmcReset();
    MmcStop();
    ASSERT_EQ(gCaught.size(), 2u);
    EXPECT_GE(gCaught[1].at - gCaught[0].at, std::chrono::milliseconds(100));
}

TEST_F(MachineControl, TheTransportDrivesTheSlave)
{
    LocatePlayPosition(1 + 768 * 2);
    TransportCommand(0, 0);
    Idle(3);
    EXPECT_TRUE(gTransportRunning);
    // The first play of the program resets the slave and assigns the master, then locates it
    // and starts it; the run waits for its time code.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"F0 7F 7F 06 0D F7", "F0 7F 7F 06 49 01 7F F7",
                                                 "F0 7F 7F 06 44 06 01 60 00 02 00 00 F7", "F0 7F 7F 06 03 F7"}));
    gCaught.clear();
    TransportCommand(1, 0);
    Idle(3);
    EXPECT_FALSE(gTransportRunning);
    EXPECT_EQ(Texts(), std::vector<std::string>{"F0 7F 7F 06 01 F7"});
    // A second run locates and plays without a new reset.
    gCaught.clear();
    TransportCommand(0, 0);
    Idle(2);
    EXPECT_EQ(gCaught.size(), 2u);
}

TEST_F(MachineControl, TheProgramFollowsLocatePlayAndStopItReceives)
{
    gSongHeader.syncMode = 0;
    // Locate to 00:00:02:00 and deferred play, in one message as a master may send them.
    Receive({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x60, 0x00, 0x02, 0x00, 0x00, 0x03, 0xF7});
    EXPECT_EQ(PendingMachineControlLocate(), 2 * 2400);
    Idle(2);
    ASSERT_TRUE(gTransportRunning);
    EXPECT_EQ(PendingMachineControlLocate(), -1);
    EXPECT_EQ(gPlayPosition.tick, 1 + 768 * 2);
    EXPECT_GE(gCurrentTick.load(), 1 + 768 * 2);
    Receive({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7});
    Idle(3);
    EXPECT_FALSE(gTransportRunning);

    // A locate while playing stops the run and then moves the position.
    Receive({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7});
    Idle(2);
    ASSERT_TRUE(gTransportRunning);
    Receive({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x60, 0x00, 0x01, 0x00, 0x00, 0xF7});
    Idle(4);
    EXPECT_FALSE(gTransportRunning);
    EXPECT_EQ(gPlayPosition.tick, 1 + 768);
}

TEST_F(MachineControl, ReceivedMessagesThatAreNotCommandsForUsAreIgnored)
{
    gSongHeader.syncMode = 0;
    const std::vector<std::vector<UInt8>> ignored = {
        {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7},                    // not real time
        {0xF0, 0x7F, 0x7F, 0x07, 0x02, 0xF7},                    // a response, not a command
        {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x02, 0, 0, 2, 0, 0, 0xF7},  // another locate form
        {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x60, 0xF7},  // a locate cut short
        {0xF0, 0x7F, 0x7F, 0x06, 0x40, 0x7F, 0xF7},              // a count past the message
        {0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0x02, 0xF7},  // too long
    };
    for (const auto& m : ignored) {
        for (UInt8 b : m) ReceiveMTC(b);
        EXPECT_EQ(PendingMachineControlLocate(), -1) << Hex(m.data(), static_cast<UInt32>(m.size()));
        EXPECT_FALSE(gClockFlags.load() & kClockPlayBit) << Hex(m.data(), static_cast<UInt32>(m.size()));
    }
    // As the master the program does not follow the commands that come back to it.
    gSongHeader.syncMode = kMachineControlSyncMode;
    Receive({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7});
    EXPECT_FALSE(gClockFlags.load() & kClockPlayBit);
}

// ---- Time code out ----------------------------------------------------------------------------

namespace {

struct Decoded {
    SmpteTime time;
    UInt8 rate = 0;
    SInt32 tick = 0;  // of the last piece
};

// The times that the quarter frames carried: one for each run of pieces 0 to 7.
std::vector<Decoded> DecodeQuarterFrames(const std::vector<Sent>& sent, int* outOfOrder)
{
    std::vector<Decoded> out;
    UInt8 v[8] = {};
    int expected = 0;
    bool whole = false;
    for (const Sent& s : sent) {
        if (s.data[0] != 0xF1) continue;
        const int piece = s.data[1] >> 4;
        if (piece != expected) ++*outOfOrder;
        if (piece == 0) whole = true;
        expected = (piece + 1) & 7;
        v[piece] = s.data[1] & 0x0F;
        if (piece != 7 || !whole) continue;
        Decoded d;
        d.time.frames = static_cast<UInt8>(v[0] | (v[1] << 4));
        d.time.seconds = static_cast<UInt8>(v[2] | (v[3] << 4));
        d.time.minutes = static_cast<UInt8>(v[4] | (v[5] << 4));
        d.time.hours = static_cast<UInt8>(v[6] | ((v[7] & 1) << 4));
        d.rate = static_cast<UInt8>((v[7] >> 1) & 3);
        d.tick = s.tick;
        out.push_back(d);
    }
    return out;
}

}  // namespace

TEST_F(MachineControl, TimeCodeOutCarriesThePositionsPlayedAtEveryRate)
{
    gSongHeader.syncMode = 0;
    gClockOutRoutine = RecordSend;
    // Starting a little before a minute, so that a drop-frame minute is crossed.
    const SInt32 start = 1 + 768 * 59 + 500;
    for (UInt8 rate = 0; rate < 4; ++rate) {
        SCOPED_TRACE(int(rate));
        SetSmpteFrameRate(rate);
        gSmpteRateIndex = rate;
        LoadTempoStep(1200);
        gSent.clear();
        ASSERT_EQ(StartPlaybackClock(start, false, false), 0);
        mm::AdvanceTimerClock(1500);
        StopPlaybackClock(true);
        int outOfOrder = 0;
        const std::vector<Decoded> times = DecodeQuarterFrames(gSent, &outOfOrder);
        EXPECT_EQ(outOfOrder, 0);
        const double fps = rate == 0 ? 24 : rate == 1 ? 25 : 30;
        ASSERT_NEAR(static_cast<double>(times.size()), 1.5 * fps / 2, 2.0);
        const double perTick = SectionTicksToSubframes(gCurrentSection, 2) - SectionTicksToSubframes(gCurrentSection, 1);
        for (const Decoded& d : times) {
            EXPECT_EQ(d.rate, rate);
            // The last piece goes out seven quarter frames after the frame the time names.
            const double played = SectionTicksToSubframes(gCurrentSection, d.tick);
            EXPECT_NEAR(static_cast<double>(SmpteToSubframes(d.time) + 140), played, perTick + 1);
        }
        // The first frame is the first boundary at or after the start.
        const double at = SectionTicksToSubframes(gCurrentSection, start);
        ASSERT_FALSE(times.empty());
        const SInt64 first = SmpteToSubframes(times[0].time);
        EXPECT_GE(first, at);
        EXPECT_LT(first, at + 80);
    }
    // A run that waits for time code sends none, even while it plays on its own clock as no
    // code has come in yet.
    gSent.clear();
    gSongHeader.syncMode = 2;
    ASSERT_EQ(StartPlaybackClock(start, false, false), 0);
    mm::AdvanceTimerClock(300);
    EXPECT_GT(gCurrentTick.load(), start + 100);
    StopPlaybackClock(true);
    for (const Sent& s : gSent) EXPECT_NE(s.data[0], 0xF1);
}

TEST(TimeCodeMessages, FullFrameAndQuarterFramesOfATime)
{
    SmpteTime t;
    t.hours = 23;
    t.minutes = 59;
    t.seconds = 58;
    t.frames = 29;
    UInt8 full[10];
    MakeFullFrame(t, TimeCodeRateBits(2), full);
    EXPECT_EQ(Hex(full, 10), "F0 7F 7F 01 01 57 3B 3A 1D F7");
    std::string pieces;
    for (int i = 0; i < 8; ++i) {
        const UInt8 d = QuarterFrameData(t, TimeCodeRateBits(2), i);
        pieces += Hex(&d, 1) + (i < 7 ? " " : "");
    }
    EXPECT_EQ(pieces, "0D 11 2A 33 4B 53 67 75");
    EXPECT_EQ(TimeCodeRateBits(9), 0x60);
}
