// MIDI data chasing: what a track holds before the start point is sent, the last value of each
// kind, in time order, to the track's output.

#include <gtest/gtest.h>

#include <vector>

#include "midi/MidiMessages.h"
#include "songdb/Chase.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

struct Sent {
    UInt8 port;
    std::vector<UInt8> bytes;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> gSent;

std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    os << "{port " << int(s.port) << ":";
    for (UInt8 b : s.bytes) os << " " << int(b);
    return os << "}";
}

void Record(MidiMessage* m, UInt8 port)
{
    gSent.push_back({port, std::vector<UInt8>(m->data, m->data + (m->length - 6))});
}

class ChaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        gChaseFlags = kChaseDefaultFlags;
        gChaseAllLow = 96;
        gChaseAllHigh = 101;
        gChaseSysexDelay = 7;
        gSent.clear();
        // Before tick 100: three volumes, two programs, a bend and a note; after it a volume.
        InsertShortEvent(0xB0, 10, 2, 7, 10);
        InsertShortEvent(0xB0, 20, 2, 7, 20);
        InsertShortEvent(0xB0, 30, 2, 7, 30);
        InsertShortEvent(0xC0, 40, 2, 5, 0);
        InsertShortEvent(0xC0, 50, 2, 6, 0);
        InsertShortEvent(0xE0, 60, 2, 0, 80);
        InsertNote(70, 2, 60, 100, 10);
        InsertShortEvent(0xB0, 200, 2, 7, 99);
        gCurrentTrack->sendRoutine.setPtr(reinterpret_cast<const void*>(&Record));
        gCurrentTrack->portKind = kPortKindMidiDevice;
        gCurrentTrack->portChannel = 3;
        gCurrentTrack->playFlags |= kTrackAudible;
    }
    void TearDown() override { gCurrentTrack->sendRoutine.clear(); }
    void Chase() { ChaseSectionAt(gCurrentSection, 100); }
};

const Sent Volume(UInt8 v) { return {3, {0xB2, 7, v}}; }
const Sent Program(UInt8 p) { return {3, {0xC2, p}}; }
const Sent Bend() { return {3, {0xE2, 0, 80}}; }

TEST_F(ChaseTest, TheLastValueOfEachKindGoesOutInTimeOrder)
{
    const struct {
        const char* what;
        UInt16 flags;
        UInt8 low, high;
        std::vector<Sent> sent;
    } cases[] = {
        {"defaults", kChaseDefaultFlags, 96, 101, {Volume(30), Program(6), Bend()}},
        {"every volume while SysEx is chased", kChaseDefaultFlags, 0, 127,
         {Volume(10), Volume(20), Volume(30), Program(6), Bend()}},
        {"the range without SysEx", kChaseDefaultFlags & ~kChaseSysEx, 0, 127, {Volume(30), Program(6), Bend()}},
        {"every program", kChaseDefaultFlags | kChaseAllPrograms, 96, 101,
         {Volume(30), Program(5), Program(6), Bend()}},
        {"controllers only", kChaseOn | kChaseOnPlay | kChaseSet | (1u << 11), 96, 101, {Volume(30)}},
        {"not on play", kChaseDefaultFlags & ~kChaseOnPlay, 96, 101, {}},
        {"off", kChaseDefaultFlags & ~kChaseOn, 96, 101, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gSent.clear();
        gChaseFlags = c.flags;
        gChaseAllLow = c.low;
        gChaseAllHigh = c.high;
        Chase();
        EXPECT_EQ(gSent, c.sent);
    }
    // The track keeps what was chased.
    EXPECT_EQ(gCurrentTrack->program, 6);
    EXPECT_EQ(SInt32(gCurrentTrack->pitchBend), 80 * 128);
}

TEST_F(ChaseTest, OnlyOutputsThatCarryMidiTakePart)
{
    for (UInt8 kind : {UInt8(11), UInt8(127), UInt8(13), UInt8(24)}) {
        gSent.clear();
        gCurrentTrack->portKind = kind;
        Chase();
        EXPECT_TRUE(gSent.empty()) << int(kind);
    }
    gCurrentTrack->portKind = kPortKindPlugin;
    Chase();
    EXPECT_EQ(gSent.size(), 3u);
}

TEST_F(ChaseTest, NothingIsChasedAtTheStartOrOnASilentTrack)
{
    ChaseSectionAt(gCurrentSection, 1);
    EXPECT_TRUE(gSent.empty());
    gCurrentTrack->playFlags &= static_cast<UInt8>(~kTrackAudible);
    Chase();
    EXPECT_TRUE(gSent.empty());
}

TEST_F(ChaseTest, ChaseTrackGivesWherePlaybackGoesOn)
{
    // Always chased (with chasing itself off), and on the track's own channel.
    gChaseFlags = 0x7C00;
    gCurrentTrack->midiChannel = 2;
    SeqEvent* list = GetTrackEvents();
    SeqEvent* next = ChaseTrack(list, 100, kChaseAlways);
    EXPECT_EQ(UInt32(next->tick), 200u);
    SendChasedEvents(0, false);
    EXPECT_EQ(gSent, (std::vector<Sent>{Volume(30), Program(6), Bend()}));
    gSent.clear();
    gCurrentTrack->midiChannel = 5;
    ChaseTrack(list, 100, kChaseAlways);
    SendChasedEvents(0, false);
    ASSERT_EQ(gSent.size(), 3u);
    EXPECT_EQ(gSent[0].bytes[0], 0xB5);
}

TEST_F(ChaseTest, SysExWaitsForItsLength)
{
    const struct {
        UInt16 delay;
        UInt32 length;
        UInt32 wait;
    } cases[] = {{0, 6250, 2000}, {0, 100, 32}, {7, 100, 39}, {7, 0, 0}};
    for (const auto& c : cases) {
        gChaseSysexDelay = c.delay;
        EXPECT_EQ(ChaseSysExWait(c.length), c.wait) << c.delay << " " << c.length;
    }
}

}  // namespace
