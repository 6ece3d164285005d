// The generators' toolbox: random decisions and their draw counts, note values, pitch helpers
// and the generated-event buffer.

#include <functional>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

// How many words of the generator a call draws (the bit buffer emptied first).
int WordsDrawn(const std::function<void()>& call)
{
    // Bits left from an earlier call would serve the first requests without a draw and make the
    // count too low.
    ResetRandomBits();
    RandomState before, after;
    SaveRandomState(&before);
    call();
    SaveRandomState(&after);
    RestoreRandomState(&before);
    // Winds the generator back and steps it one word at a time until it reaches the state the call
    // left; the number of steps is the number of words drawn. On a match the generator stands
    // where the call left it. Counts up to 63 can be found; beyond that the result is -1.
    for (int n = 0; n < 64; ++n) {
        RandomState now;
        SaveRandomState(&now);
        if (std::memcmp(&now, &after, sizeof now) == 0) return n;
        NextRandom();
    }
    return -1;
}

SeqEvent Note(SInt32 tick, UInt8 key, UInt8 velocity, UInt32 duration)
{
    SeqEvent e{};
    e.tick = static_cast<UInt32>(tick);
    e.status = 0x90;
    e.data[0] = key;
    e.data[1] = velocity;
    e.data[2] = 64;
    SetNoteDuration(&e, duration);
    return e;
}

}  // namespace

TEST_F(ComposeTest, RandomDecisionsDrawEveryOperand)
{
    // A word supplies 32 single bits, so the 33rd request needs a second word.
    EXPECT_EQ(WordsDrawn([] { for (int i = 0; i < 32; ++i) RandomBit(); }), 1);
    EXPECT_EQ(WordsDrawn([] { for (int i = 0; i < 33; ++i) RandomBit(); }), 2);
    // 16 calls of a two-bit combinator use exactly one word, whatever the first bit was: no
    // operand is skipped.
    for (auto combinator : {ThreeIn4, OneIn4}) {
        for (UInt32 seed : {1u, 2u, 3u, 99u}) {
            SeedRandom(seed);
            // Sixteen calls of two bits use all 32 bits, and a 17th needs a new word. If the
            // second operand were skipped after some first bits, 17 calls could still fit into one
            // word.
            EXPECT_EQ(WordsDrawn([combinator] { for (int i = 0; i < 16; ++i) combinator(); }), 1) << seed;
            EXPECT_EQ(WordsDrawn([combinator] { for (int i = 0; i < 17; ++i) combinator(); }), 2) << seed;
        }
    }
    // Four bits a call: eight calls use 32 bits, one word.
    EXPECT_EQ(WordsDrawn([] { for (int i = 0; i < 8; ++i) OneIn16(); }), 1);
    // A chance of 100 or more is decided without touching the generator, so such calls do not
    // shift the random sequence.
    EXPECT_EQ(WordsDrawn([] { Chance(100); Chance(250); }), 0);
    EXPECT_EQ(WordsDrawn([] { Chance(50); }), 1);
    const UInt8 zeros[kNoteValueCount] = {};
    // The mask 0x3FFFF allows all 18 values, but with no weight anywhere the answer is index 0 and
    // nothing is drawn.
    EXPECT_EQ(WordsDrawn([&] { EXPECT_EQ(WeightedIndex(zeros, 0, 0x3FFFF), 0); }), 0);
}

TEST_F(ComposeTest, CombinatorOddsMatchTheirNames)
{
    struct Case {
        bool (*fn)();
        double p;
    } cases[] = {{ThreeIn4, 0.75}, {SevenIn8, 0.875}, {OneIn4, 0.25}, {OneIn8, 0.125},
                 {FiveIn8, 0.625}, {OneIn16, 0.0625}, {OneIn32, 1.0 / 32}};
    for (const Case& c : cases) {
        int hits = 0;
        for (int i = 0; i < 32000; ++i) hits += c.fn() ? 1 : 0;
        // With 32000 tries the standard deviation is below 0.003, so the tolerance is wide enough
        // for chance yet still separates 1/32 from 1/16.
        EXPECT_NEAR(hits / 32000.0, c.p, 0.015) << c.p;
    }
}

TEST_F(ComposeTest, NoteValueTableFollowsTheResolution)
{
    // These are the ticks at 480 per quarter: 1920 is a whole note, 1440 a dotted half (960 x 1.5)
    // and 1280 a whole-note triplet (1920 x 2/3).
    const SInt32 expected[kNoteValueCount] = {1920, 1440, 1280, 960, 720, 640, 480, 360, 320,
                                              240,  180,  160,  120, 90,  80,  60,  40,  30};
    for (int k = 0; k < kNoteValueCount; ++k) EXPECT_EQ(NoteValueTicks(k), expected[k]) << k;
    // Triplet and dotted values by their ticks.
    EXPECT_TRUE(IsTripletValue(320));
    EXPECT_TRUE(IsTripletValue(160));
    EXPECT_FALSE(IsTripletValue(240));
    EXPECT_TRUE(IsDottedValue(720));
    EXPECT_TRUE(IsDottedValue(180));
    EXPECT_FALSE(IsDottedValue(480));
    // A low resolution never gives a zero length for the shortest value.
    gPPQ = 24;
    // A whole note is four quarters, 4 x 24 = 96. The shortest value would be 30 x 24 / 480 = 1.5
    // ticks, so it must still give at least 1.
    EXPECT_EQ(NoteValueTicks(0), 96);
    EXPECT_GE(NoteValueTicks(17), 1);
    EXPECT_GE(HundredTwentyEighthTicks(), 1);
    // The resolution is global, so it is put back and the tick table rebuilt from it.
    gPPQ = 480;
    RefreshNoteValueTicks();
}

TEST_F(ComposeTest, WeightedIndexPicksOnlyAllowedValues)
{
    UInt8 weights[kNoteValueCount] = {};
    weights[3] = 10;
    weights[9] = 30;
    weights[12] = 60;
    int counts[kNoteValueCount] = {};
    // Index 9 has a weight but is not in the mask, so it must neither be picked nor count towards
    // the total: 12 is expected in 60 of 70 picks, about 0.857.
    for (int i = 0; i < 10000; ++i) ++counts[WeightedIndex(weights, 0, (1u << 3) | (1u << 12))];
    EXPECT_EQ(counts[9], 0);
    EXPECT_EQ(counts[3] + counts[12], 10000);
    EXPECT_NEAR(counts[12] / 10000.0, 60.0 / 70.0, 0.03);
    // The first argument counts set bits from zero. Bits 3, 4 and 6 are set, so 0 finds 3 and 2
    // finds 6.
    EXPECT_EQ(NthSetBit(0, 21, 0b1011000), 3);
    EXPECT_EQ(NthSetBit(2, 21, 0b1011000), 6);
    // None there: bit 0.
    EXPECT_EQ(NthSetBit(3, 21, 0b1011000), 0);
    // The second argument limits the search: bit 40 is not found among 21 bits but is among 64.
    EXPECT_EQ(NthSetBit(0, 21, 1ull << 40), 0);
    EXPECT_EQ(NthSetBit(0, 64, 1ull << 40), 40);
}

TEST_F(ComposeTest, MeterPulses)
{
    EXPECT_FALSE(IsCompoundMeter());
    for (UInt32 beats : {3u, 6u, 9u, 12u}) {
        gConductorState.beatsPerBar = beats;
        EXPECT_TRUE(IsCompoundMeter()) << beats;
        // In these meters a pulse is three beats long.
        EXPECT_EQ(PulseLength(), 3 * SInt32(gConductorState.ticksPerBeat));
    }
    gConductorState.beatsPerBar = 4;
}

TEST_F(ComposeTest, GeneratedEventsAreCutKeptInOrderAndCapped)
{
    SelectBars(0, 30);
    const SInt32 end = gSelectionEnd.tick;
    // Despite the name, this is a key: above key 70 the velocity ceiling falls by 2 a semitone
    // from velocityHigh. Key 127 gives 100 - 2 x 57 = -14, raised to 1.
    gGeneratorSettings->reduceVelocitiesAbove = 70;
    gGeneratorSettings->velocityHigh = 100;
    ASSERT_EQ(BeginGeneratedEvents(), noErr);
    struct Case {
        SInt32 tick;
        UInt8 key;
        UInt8 velocity;
        UInt32 duration;
        OSErr result;
    } cases[] = {
        {500, 60, 90, 100, noErr},           // kept as it is
        {100, 62, 90, 50, noErr},            // earlier: inserted before the first
        {end - 10, 64, 90, 400, noErr},      // cut to end one tick before the selection end
        {end, 65, 90, 100, paramErr},        // starts at the end: nothing left
        {300, 66, 90, 0, paramErr},          // no length
        {300, 67, 90, 33001, paramErr},      // too long
        {700, 80, 120, 10, noErr},           // capped at 100 - 2 x (80 - 70) = 80
        {800, 127, 120, 10, noErr},          // the cap would be below 1: velocity 1
    };
    for (const Case& c : cases) {
        const SeqEvent e = Note(c.tick, c.key, c.velocity, c.duration);
        EXPECT_EQ(AddGeneratedEvent(14, &e), c.result) << c.tick << " " << int(c.key);
    }
    // Five of the eight are accepted; the three refused ones leave nothing in the buffer.
    EXPECT_EQ(GeneratedNoteCount(), 5u);
    PutNotes({});
    FlushGeneratedEvents();
    // The notes come out by tick, not in the order they were added. The last one is cut from 400
    // ticks to 9, so it ends at end - 1.
    const std::vector<NoteOf> expected = {
        {100, 62, 90, 50}, {500, 60, 90, 100}, {700, 80, 80, 10}, {800, 127, 1, 10}, {end - 10, 64, 90, 9}};
    EXPECT_EQ(TrackNotes(), expected) << DumpNotes(TrackNotes());
    EXPECT_FALSE(HasGeneratedEventBuffer());
}

TEST_F(ComposeTest, PitchHelpersStayOnTheScale)
{
    const UInt16 major = 0xAB5;
    for (SInt32 p = 0; p < 128; ++p) {
        const SInt32 s = SnapPitchToMask(p, major, 0, 0, -1);
        EXPECT_TRUE(major >> (s % 12) & 1) << p;
        // Each tone missing from the major scale has scale tones a semitone either side, so no
        // pitch needs to move further than one.
        EXPECT_LE(std::abs(s - p), 1) << p;
    }
    EXPECT_EQ(PitchClassFrom(62, 2), 0);
    // Key 61 is pitch class 1, and 1 - 2 = -1 wraps round to 11.
    EXPECT_EQ(PitchClassFrom(61, 2), 11);
}
