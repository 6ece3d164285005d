// Controller and pitch-bend ramps of the expression pass and their small helpers.

#include <set>
#include <vector>

#include "compose/Expression.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "shell/RandomNumbers.h"
#include "midi/MidiMessages.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/PitchBendValues.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

struct Message {
    SInt32 tick;
    UInt8 status, data1, data2;
};


class ExpressionTest : public ComposeTest {
public:
    std::vector<Message> Written()
    {
        FlushGeneratedEvents();
        std::vector<Message> out;
        Handle list = gCurrentTrack->events.get();
        if (list && *list)
            for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); UInt32(e->tick) != 0; e = NextEventPtr(e))
                if ((e->status & 0xF0) >= 0xB0) out.push_back({SInt32(UInt32(e->tick)), e->status, e->data[0], e->data[1]});
        PutNotes({});
        return out;
    }

protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        PutNotes({});
        GeneratorSettings& s = *gGeneratorSettings;
        for (int k = 0; k < 8; ++k) {
            s.controllerChance[k] = 0;
            s.controllerLow[k] = 0;
            s.controllerHigh[k] = 127;
            s.modType[k] = 0;
        }
        ASSERT_EQ(BeginGeneratedEvents(), noErr);
    }
    void TearDown() override
    {
        DiscardGeneratedEvents();
        ComposeTest::TearDown();
    }
};

}  // namespace

TEST_F(ExpressionTest, BendValuesFromCents)
{
    const struct {
        SInt32 cents, range;
        UInt16 value;
    } cases[] = {{0, 200, 0x2000}, {100, 200, 0x3000}, {-200, 200, 0}, {200, 200, 0x3FFF}, {500, 200, 0x3FFF}, {50, 0, 0x2000}};
    for (const auto& c : cases) {
        UInt8 lo = 0xFF, hi = 0xFF;
        EXPECT_EQ(CentsToBend14(c.cents, c.range, &lo, &hi), c.value) << c.cents;
        EXPECT_EQ(lo, c.value & 0x7F);
        EXPECT_EQ(hi, c.value >> 7);
    }
}

TEST_F(ExpressionTest, ControllerRamps)
{
    // Equal start and end: only the final value.
    EXPECT_EQ(ControllerRampForSlot(481, 481, 0, 100, 0), 1);
    // Up over a quarter: from the start value, rising, the final value at the end.
    EXPECT_GT(ControllerRampForSlot(961, 1441, 0, 127, 3), 2);
    const std::vector<Message> m = Written();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0].tick, 481);
    EXPECT_EQ(m[0].status & 0xF0, 0xB0);
    EXPECT_EQ(m[0].data1, 1);  // slot 0: the modulation wheel
    EXPECT_EQ(m[0].data2, 100);
    EXPECT_EQ(m[1].tick, 961);
    EXPECT_EQ(m[1].data1, 7);  // slot 3: volume
    EXPECT_EQ(m[1].data2, 0);
    EXPECT_EQ(m.back().tick, 1441);
    EXPECT_EQ(m.back().data2, 127);
    for (size_t k = 2; k < m.size(); ++k) {
        EXPECT_GT(m[k].data2, m[k - 1].data2);
        EXPECT_LE(m[k].tick - m[k - 1].tick, 480 / 4 / 16 * 127);
    }
}

TEST_F(ExpressionTest, SlotRangesPressureAndInitialValues)
{
    GeneratorSettings& s = *gGeneratorSettings;
    s.controllerLow[kPressureSlot] = 20;
    s.controllerHigh[kPressureSlot] = 40;
    ControllerRampForSlot(481, 961, 0, 127, kPressureSlot);
    std::vector<Message> m = Written();
    ASSERT_FALSE(m.empty());
    for (const Message& x : m) {
        EXPECT_EQ(x.status & 0xF0, 0xD0);  // channel pressure: the value is the first byte
        EXPECT_GE(x.data1, 20);
        EXPECT_LE(x.data1, 40);
    }
    EXPECT_EQ(m.front().data1, 20);
    EXPECT_EQ(m.back().data1, 40);

    // A slot that is off writes nothing, not even its start value.
    ASSERT_EQ(BeginGeneratedEvents(), noErr);
    EXPECT_EQ(InitialControllerValue(4), -1);
    EXPECT_EQ(AnyControllerEnabled(), -1);
    s.controllerChance[4] = 30;
    EXPECT_EQ(AnyControllerEnabled(), 4);
    EXPECT_EQ(InitialControllerValue(4), 64);  // pan starts in the middle
    s.controllerChance[2] = 30;
    s.modType[2] = 1;
    const SInt32 drawn = InitialControllerValue(2);
    EXPECT_GE(drawn, 0);
    EXPECT_LE(drawn, 127);
    m = Written();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].data1 == 10 ? m[0].data2 : m[1].data2, 64);
}

TEST_F(ExpressionTest, BendRampsAtASmallResolution)
{
    ResetSongForTestAt(24);  // a sixteenth / 32 is less than a tick
    SelectBars(0, 4);
    ASSERT_EQ(BeginGeneratedEvents(), noErr);
    const int n = PitchBendRamp(2, 2 + 24, 0, 200, 200, 0);
    EXPECT_GT(n, 2);
    EXPECT_LE(n, 25);
    const std::vector<Message> m = Written();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front().status, 0xE0);
    EXPECT_EQ((m.front().data2 << 7) | m.front().data1, 0x2000);
    EXPECT_EQ((m.back().data2 << 7) | m.back().data1, 0x3FFF);
}

TEST_F(ExpressionTest, SmallHelpers)
{
    for (int i = 0; i < 50; ++i) {
        const SInt32 p = ShapeChance(480, 60, false);
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 99);
        const SInt32 b = ShapeChance(480, 60, true);
        EXPECT_GE(b, 0);
        EXPECT_LE(b, 49);
    }
    SInt32 last = 10;
    for (int i = 0; i < 50; ++i) {
        const SInt32 before = last;
        const SInt32 v = RandomAwayFrom(10, 20, &last);
        // A draw near the last value is replaced by the upper bound.
        EXPECT_FALSE(std::abs(v - before) <= 2 && v != 20) << v;
    }
    EXPECT_EQ(ShortSpan(true), 30);   // three quarters of a thirty-second triplet (40 at 480)
    EXPECT_EQ(ShortSpan(false), 20);
    EXPECT_EQ(SlotController(1), -1);
    EXPECT_EQ(SlotController(5), 11);
    gGeneratorSettings->userControllers[1] = 74;
    EXPECT_EQ(SlotController(7), 74);
}

TEST_F(ExpressionTest, ControllerShapesOverNotes)
{
    GeneratorSettings& s = *gGeneratorSettings;
    ExpressionSlots slots;
    // A slot that is off, and the pattern modes, shape nothing.
    EXPECT_FALSE(NoteGesture(0, 481, 960, 60, 0, false, slots));
    s.controllerChance[0] = 100;
    for (UInt8 mode : {3, 4, 6}) {
        s.modType[0] = mode;
        EXPECT_FALSE(NoteGesture(0, 481, 960, 60, 0, false, slots));
    }
    EXPECT_TRUE(Written().empty());

    // Filter: a ramp over the note to a random target; a note inside the shape gets none.
    s.modType[0] = 1;
    ASSERT_EQ(BeginGeneratedEvents(), noErr);
    EXPECT_TRUE(NoteGesture(0, 481, 960, 60, 0, false, slots));
    EXPECT_FALSE(NoteGesture(0, 961, 240, 60, 0, false, slots));
    std::vector<Message> m = Written();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front().tick, 481);
    EXPECT_EQ(m.front().data2, 0);
    for (const Message& x : m) {
        EXPECT_GE(x.tick, 481);
        EXPECT_LE(x.tick, 481 + 960);
    }
    EXPECT_EQ(slots.lastValue[0], m.back().data2);

    // Swell: up from the low half to the high half and back.
    s.modType[0] = 5;
    ASSERT_EQ(BeginGeneratedEvents(), noErr);
    EXPECT_TRUE(NoteGesture(0, 2001, 960, 60, 0, false, slots));
    m = Written();
    ASSERT_FALSE(m.empty());
    UInt8 top = 0;
    for (const Message& x : m) top = std::max(top, x.data2);
    EXPECT_EQ(m.front().data2, 32);
    EXPECT_EQ(top, 96);
    EXPECT_EQ(m.back().data2, 32);

    // Vibrato on long notes: every value inside the note; a legato note gets none.
    s.modType[0] = 0;
    for (UInt32 seed = 1; seed <= 10; ++seed) {
        SeedRandom(seed);
        ExpressionSlots fresh;
        ASSERT_EQ(BeginGeneratedEvents(), noErr);
        EXPECT_TRUE(NoteGesture(0, 481, 1920, 60, 0, false, fresh));
        EXPECT_FALSE(NoteGesture(0, 5001, 1920, 60, kGestureLegato, false, fresh));
        for (const Message& x : Written()) {
            EXPECT_GE(x.tick, 481);
            EXPECT_LE(x.tick, 481 + 1920);
        }
    }
}

TEST_F(ExpressionTest, BendsRenderedFromTheNotesAttributes)
{
    DiscardGeneratedEvents();
    PutNotes({{481, 60, 90, 480}, {961, 62, 90, 480}, {1441, 64, 90, 480}});
    // Amounts in 25-cent units: 50 cents, 500 cents (beyond a range of 2 semitones), none.
    const SInt8 amounts[3] = {2, 20, 0};
    int k = 0;
    Handle list = gCurrentTrack->events.get();
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90) e->data[2] = static_cast<UInt8>(amounts[k++]);
    SeedRandom(11);
    // The first note bends; the second is beyond the range; the third slides in.
    EXPECT_EQ(RenderBends(nullptr, nullptr), 2);
    std::vector<Message> bends;
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*gCurrentTrack->events.get()); UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0xE0) bends.push_back({SInt32(UInt32(e->tick)), e->status, e->data[0], e->data[1]});
    ASSERT_GE(bends.size(), 4u);
    auto value = [](const Message& m) { return (m.data2 << 7) | m.data1; };
    EXPECT_EQ(value(bends.front()), 0x2000);  // the middle before the pass
    EXPECT_EQ(value(bends.back()), 0x2000);   // and at the end
    bool reached = false;
    for (const Message& m : bends) {
        // Nothing inside the second note: its bend was dropped.
        EXPECT_FALSE(m.tick > 961 && m.tick < 961 + 479) << m.tick;
        if (m.tick >= 481 && m.tick < 961) {
            EXPECT_GE(value(m), 0x2000);
            EXPECT_LE(value(m), 0x2000 + 0x2000 / 4);  // at most 50 of 200 cents
            reached |= value(m) == 0x2000 + 0x2000 / 4;
        }
        if (m.tick >= 1441 && m.tick < 1441 + 479) {
            EXPECT_LE(value(m), 0x2000);  // a slide from below
        }
    }
    EXPECT_TRUE(reached);
}

namespace {

std::vector<std::vector<UInt8>> gSent;

void Capture(MidiMessage* m, UInt8) { gSent.push_back({m->data[0], m->data[1], m->data[2], UInt8(m->length - 6)}); }

}  // namespace

TEST_F(ExpressionTest, ResetsGoStraightToTheTracksOutput)
{
    GeneratorSettings& s = *gGeneratorSettings;
    gSent.clear();
    s.pitchbendChance = 20;
    ResetExpression(kBendSlot);  // an unbound track: nothing to send to
    EXPECT_TRUE(gSent.empty());

    ASSERT_GT(gMainChannelCount, 0u);
    BindTrackToMixerChannel(0);
    MixerChannel* channel = MixerChannelAt(0);
    ASSERT_NE(channel, nullptr);
    channel->layerMask |= 1;
    channel->layerChannel[0] = 5;
    SetMixerLayerRoutine(0, 0, Capture);
    s.controllerChance[3] = 10;
    s.controllerChance[1] = 10;
    s.controllerChance[0] = 10;
    s.modType[0] = 1;  // a filter is left where it is
    ResetExpression(kBendSlot);
    ResetExpression(3);
    ResetExpression(kPressureSlot);
    ResetExpression(0);
    ResetExpression(5);  // off
    SetMixerLayerRoutine(0, 0, nullptr);
    const std::vector<std::vector<UInt8>> expected = {
        {0xE5, 0x00, 0x40, 3},  // the bend's middle, 0x2000
        {0xB5, 7, 0, 3},
        {0xD5, 0, 0, 2},
    };
    EXPECT_EQ(gSent, expected);
}
