// Routines around motif words: spans and splits, step words and ties played into a phrase,
// the step code, ornaments, interval variation, ratio lookups and chord tests.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/MotifWords.h"
#include "compose/MusicCodeTables.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"

namespace {

// Fixture for the routines that work on motif words and on a bare phrase. Each test starts with
// phrase_ cleared to zero bytes and every chord interval set to kNoChordInterval, so a test fills
// in just the notes, flags and ranges it needs and anything else it reads there comes from the
// routine under test.
class MotifWords : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        std::memset(&phrase_, 0, sizeof phrase_);
        for (auto& c : phrase_.chordIntervals) c = kNoChordInterval;
    }
    PhraseRecord phrase_;
};

TEST_F(MotifWords, ShortSpansStayBelowASixteenthAndAQuarterOfTheNote)
{
    // The bound is the smaller of a sixteenth (120 ticks) and a quarter of the note, less one, and
    // never below 1. For 960 the sixteenth decides, giving 119; 240 / 4 = 60 gives 59; 8 / 4 = 2
    // gives 1; lengths 4 and 0 still give 1.
    struct Case {
        SInt32 len, most;
    } cases[] = {{960, 119}, {240, 59}, {8, 1}, {4, 1}, {0, 1}};
    for (const Case& c : cases)
        for (int i = 0; i < 50; ++i) {
            const SInt32 s = RandomShortSpan(c.len);
            EXPECT_GE(s, 1) << c.len;
            EXPECT_LE(s, c.most) << c.len;
        }
}

TEST_F(MotifWords, StepWordsBecomeNotesTiesAndRests)
{
    // Four words make three notes, because the tie lengthens the note before it while the rest
    // gets an entry of its own. The pitches are the start value 3 plus each word's interval: 3 + 0
    // = 3 for the first and 3 + 2 = 5 for the last.
    const UInt32 words[] = {WithCode(0, 60), WithCode(0, 130), WithCode(0, 138), WithCode(0, 62)};
    const SInt8 intervals[] = {0, 0, 0, 2};
    const int next = WordsToNotes(phrase_, words, 4, 0, 3, intervals, 240);
    EXPECT_EQ(next, 3);
    EXPECT_EQ(phrase_.noteCount, 3);
    EXPECT_EQ(phrase_.pitches[0], 3);
    EXPECT_EQ(phrase_.durations[0], 320);  // two thirds of the step, plus the tie's
    EXPECT_TRUE(phrase_.noteFlags[1] & kNoteRest);
    EXPECT_EQ(phrase_.durations[1], 160);
    EXPECT_EQ(phrase_.pitches[2], 5);
    // The rest at index 1 is the only silence, so its 160 ticks count up to index 3 and nothing
    // counts up to index 1.
    EXPECT_EQ(SilentLength(phrase_, 3), 160);
    EXPECT_EQ(SilentLength(phrase_, 1), 0);
}

TEST_F(MotifWords, SplitsTieANewNoteOfThePitch)
{
    phrase_.noteCount = 2;
    phrase_.pitches[0] = 4;
    phrase_.pitches[1] = 7;
    phrase_.durations[0] = 480;
    phrase_.durations[1] = 240;
    // Two flags are set to show which one the new note takes over: kNoteCopyOnSplit is copied,
    // kNoteLong is not. The note that was split gains kNoteTied.
    phrase_.noteFlags[0] = kNoteCopyOnSplit | kNoteLong;
    // The new note goes in right after note 0, so the old note 1 moves to index 2, and the
    // returned value is the new count. The new length is cut from note 0, which keeps the sum at
    // 480.
    EXPECT_EQ(InsertShortNote(phrase_, 0, 2, 5, 480), 3);
    EXPECT_EQ(phrase_.pitches[1], 4);
    EXPECT_EQ(phrase_.pitches[2], 7);
    EXPECT_TRUE(phrase_.noteFlags[0] & kNoteTied);
    EXPECT_EQ(phrase_.noteFlags[1], kNoteCopyOnSplit);
    EXPECT_EQ(phrase_.noteValues[1], 132);
    EXPECT_EQ(phrase_.durations[0] + phrase_.durations[1], 480);
    EXPECT_LE(phrase_.durations[1], 119);
    EXPECT_EQ(SplitNote(phrase_, 2, 3), 4);
    EXPECT_EQ(phrase_.pitches[3], 7);
    EXPECT_TRUE(phrase_.noteFlags[2] & kNoteTied);
    EXPECT_EQ(phrase_.writtenDurations[2], 1);
    EXPECT_EQ(phrase_.writtenDurations[3], 1);
    // A full phrase is left alone.
    phrase_.noteCount = 128;
    // When nothing can be inserted, the count passed in comes back unchanged. The second call
    // passes 127 while noteCount says 128, and gets 127 back.
    EXPECT_EQ(SplitNote(phrase_, 0, 128), 128);
    EXPECT_EQ(InsertShortNote(phrase_, 0, 127, 0, 480), 127);
}

TEST_F(MotifWords, TieWordsAddTheirStepsWithShuffleAndRatios)
{
    MusicCodeTable t;
    t.width = 6;
    t.step = 36;  // 240 ticks
    const UInt32 words[] = {WithCode(0, 60), WithCode(0, 129), WithCode(0, 130), WithCode(0, 62), WithCode(0, 129)};
    int taken = 0;
    // The length covers the tie words alone, without the step of the note at the start index. Code
    // 129 adds one step and 130 adds two, so 240 + 2 * 240 = 720, and taken counts the two words,
    // not the three steps.
    EXPECT_EQ(ExpandTieWords(t, words, 5, 0, nullptr, &taken), 240 * 3);
    EXPECT_EQ(taken, 2);
    // The top bit of step is the shuffle bit, so the value is negative as an SInt16, hence the
    // cast.
    t.step = static_cast<SInt16>(36 | 0x8000);  // the even step (word 2) lasts two
    EXPECT_EQ(ExpandTieWords(t, words, 5, 0, nullptr, &taken), 240 + 2 * 480);
    // A ratio of 1800 leaves the 240 ticks as they are and 900 halves them. Word 1 therefore adds
    // 120 and word 2 adds 2 * 240 = 480.
    const UInt16 ratios[] = {1800, 900, 1800, 1800, 1800};
    t.step = 36;
    EXPECT_EQ(ExpandTieWords(t, words, 5, 0, ratios, &taken), 120 + 480);
    EXPECT_EQ(ExpandTieWords(t, words, 5, 3, nullptr, &taken), 240);
}

TEST_F(MotifWords, RatioLookups)
{
    struct Case {
        SInt32 ratio;
        int index, list;
    } cases[] = {{900, 4, 0}, {3600, 11, 0}, {150, 1, 2}, {225, 1, 1}, {1800, 16, 0}, {10800, 15, 1}, {1234, 0, -1}};
    for (const Case& c : cases) {
        // No case expects 9, so a lookup that fails to write the list is noticed. A miss returns
        // index 0, which makes the list value of -1 the sign to test for.
        int list = 9;
        EXPECT_EQ(RatioIndexOf(c.ratio, &list), c.index) << c.ratio;
        EXPECT_EQ(list, c.list) << c.ratio;
    }
    // Of these, 240, 160 and 480 divide 960, and the pick among them is random, hence the loop. 7
    // leaves a remainder and the 0 has to be passed over. With only the 7 to look at, the result
    // is -1.
    const SInt32 lengths[] = {7, 240, 160, 0, 480};
    for (int i = 0; i < 20; ++i) {
        const int k = DivisorIndex(lengths, 5, 960);
        EXPECT_TRUE(k == 1 || k == 2 || k == 4) << k;
    }
    EXPECT_EQ(DivisorIndex(lengths, 1, 960), -1);
    struct Triplet {
        SInt32 a, b;
        bool whole, notThree;
    } triplets[] = {{480, 160, true, false}, {480, 240, true, true}, {480, 100, false, false}, {5, 0, false, false}};
    // 480 / 160 = 3 is whole but a multiple of 3, 480 / 240 = 2 is whole and not one, and 480 /
    // 100 is not whole. A divisor of 0 answers false to both.
    for (const Triplet& t : triplets) {
        const TripletCount r = IsTripletCount(t.a, t.b);
        EXPECT_EQ(r.whole, t.whole);
        EXPECT_EQ(r.notMultipleOf3, t.notThree);
    }
    EXPECT_EQ(ClampInterval(1), 1);
    EXPECT_EQ(ClampInterval(-1), -1);
    EXPECT_EQ(ClampInterval(5), 2);
    EXPECT_EQ(ClampInterval(-7), -2);
}

TEST_F(MotifWords, DurationRatiosGiveAtMostEightStepsAQuarter)
{
    for (SInt32 step : {40, 120, 240}) {
        for (int run = 0; run < 60; ++run) {
            // Both starting values lie outside what the checks below accept, so they pass only if
            // the call has written them.
            SInt32 ratio = 0, rest = -1;
            const bool carry = run % 2;
            const int count = PickDurationRatio(&ratio, &rest, nullptr, 0, step, 3600, carry);
            ASSERT_GT(ratio, 0) << step;
            EXPECT_GE(count, 1);
            // With carry one step more is allowed, and the rest must then be smaller than the
            // ratio.
            EXPECT_LE(count, carry ? 9 : 8) << step << " ratio " << ratio;
            if (carry) {
                EXPECT_GE(rest, 0);
                EXPECT_LT(rest, ratio);
            } else {
                EXPECT_EQ(rest, 0);
            }
        }
    }
}

TEST_F(MotifWords, TheStepCodeFollowsRestsAndDensity)
{
    UInt32 words[4] = {WithCode(0, kCodeRest), 0, 0, 0};
    phrase_.density = 100;  // no draw of 0..99 exceeds it: no rests
    for (int i = 0; i < 4; ++i) {
        const int c = StepCode(phrase_, words, 4, i, 60, true, 4);
        EXPECT_NE(c, kCodeRest);
        if (i == 0 || i == 3) {
            EXPECT_EQ(c, 0);
        }
    }
    // After a rest, a short step is tied.
    EXPECT_EQ(StepCode(phrase_, words, 4, 1, 40, false, 4), kCodeTie);
    phrase_.density = 0;
    int rests = 0;
    for (int i = 0; i < 30; ++i) rests += StepCode(phrase_, words, 4, 0, 240, true, 4) == kCodeRest;
    // At density 0 a draw of 0 is the one way to miss the rest, about 1 in 100, so the bound
    // leaves room for four misses in 30 runs.
    EXPECT_GT(rests, 25);  // the first step: a rest unless the draw is 0
    // Only the sixth argument differs from the call in the loop. When it is false the first step
    // is no rest, even at density 0.
    EXPECT_EQ(StepCode(phrase_, words, 4, 0, 240, false, 4), 0);
}

TEST_F(MotifWords, OrnamentsAccentsAndTransposeKinds)
{
    gGeneratorSettings->pitchbendChance = 100;
    for (int run = 0; run < 40; ++run) {
        // The words are set up anew in each run because placing an ornament writes into them, and
        // a word that already has a bend is refused.
        UInt32 words[4] = {WithCode(0, 60), WithCode(0, 62), WithCode(0, 64), WithCode(0, 65)};
        ASSERT_TRUE(PlaceOrnament(words, 0, 4, false));
        const int bend = MusicCodeBend(words[0]);
        EXPECT_TRUE(bend == 3 || bend == 4 || bend == 5 || bend == 7) << bend;
        if (bend == 3 || bend == 5) {
            EXPECT_EQ(MusicCodeCode(words[1]), 62);
        }
        EXPECT_FALSE(PlaceOrnament(words, 0, 4, false));  // it has a bend now
    }
    gGeneratorSettings->pitchbendChance = 0;
    UInt32 words[2] = {WithCode(0, 60), WithCode(0, 129)};
    EXPECT_FALSE(PlaceOrnament(words, 0, 2, true));
    EXPECT_FALSE(PlaceOrnament(words, 1, 2, true));  // a tie
    SetAccent(words, 0);
    EXPECT_EQ(MusicCodeVelocityField(words[0]), 1);
    EXPECT_FALSE(HasTransposeKind(words, 2));
    words[1] = WithKind(words[1], 29);
    EXPECT_TRUE(HasTransposeKind(words, 2));
    // Only the first count words are looked at, so the kind in word 1 is not seen with a count of
    // 1.
    EXPECT_FALSE(HasTransposeKind(words, 1));
}

TEST_F(MotifWords, VariedIntervalsAndZeroSums)
{
    for (int run = 0; run < 30; ++run) {
        SInt8 v[6] = {1, 1, 1, 1, 1, 1};
        VaryIntervals(v, 6, 5, 3, false);
        int changed = 0;
        for (SInt8 x : v) {
            changed += x != 1;
            EXPECT_GE(x, -2);
            EXPECT_LE(x, 2);
        }
        EXPECT_LE(changed, 2);
        EXPECT_GE(changed, 1);  // two places changed; a random value can come back as 1 only on one
    }
    for (int run = 0; run < 30; ++run) {
        SInt8 v[6] = {1, 1, 1, 1, 1, 0};
        VaryIntervals(v, 6, 5, 3, true);
        int sum = 0;
        bool zero = false;
        for (SInt8 x : v) {
            sum += x;
            zero = zero || x == 0;
        }
        // A 0 may remain only if the whole sums to 0. If two of the ones became -1, the others
        // would sum to 1 and the last place would take -1, giving 1 + 1 + 1 - 1 - 1 - 1 = 0.
        EXPECT_TRUE(sum == 0 || !zero) << "a 0 left takes minus the sum of the others";
    }
    SInt8 two[2] = {1, 2};
    // An array of two is left as it is, even with the zero sum asked for.
    VaryIntervals(two, 2, 5, 3, true);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
}

TEST_F(MotifWords, NotesRangesAndChordTests)
{
    phrase_.noteCount = 4;
    const SInt8 pitches[] = {1, 3, 3, 5};
    for (int i = 0; i < 4; ++i) phrase_.pitches[i] = pitches[i];
    phrase_.noteFlags[1] = kNoteTied;
    phrase_.noteFlags[3] = kNoteRest;
    // The end is exclusive, and rests and notes tied to the next are skipped. From 0 to 4 the rest
    // at 3 is passed over for 2; from 0 to 2 the tied note 1 is passed over for 0; from 1 to 2
    // nothing is left, so -1.
    EXPECT_EQ(LastDistinctNote(phrase_, 0, 4), 2);
    EXPECT_EQ(LastDistinctNote(phrase_, 0, 2), 0);
    EXPECT_EQ(LastDistinctNote(phrase_, 1, 2), -1);
    phrase_.lowestStep = -3;
    phrase_.highestStep = 10;
    struct Fold {
        SInt32 pitch, result;
    } folds[] = {{-10, -3}, {20, 6}, {4, 4}, {11, 4}};
    // Whole octaves of 7 steps are added or taken away until the pitch is within -3 to 10: -10 + 7
    // = -3, 20 - 14 = 6 and 11 - 7 = 4.
    for (const Fold& f : folds) EXPECT_EQ(FoldIntoRange(phrase_, f.pitch, 7), f.result) << f.pitch;
    phrase_.highestStep = -1;  // narrower than an octave: left alone
    EXPECT_EQ(FoldIntoRange(phrase_, 20, 7), 20);

    ChordContext c[3] = {};
    c[0] = {0, 1920, 0x091, 7, 0, 0xAB5, 0xAB5, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};   // G over C: a fifth
    c[1] = {1920, 2880, 0x091, 2, 0, 0xAB5, 0xAB5, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    c[2] = {2880, 3840, 0x091, 0, 0, 0xAB5, 0xAB5, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_TRUE(IsRootOrFifthShift(c[0], 2000));
    EXPECT_FALSE(IsRootOrFifthShift(c[0], 1920));
    EXPECT_FALSE(IsRootOrFifthShift(c[1], 5000));
    EXPECT_TRUE(ChordFits(c, 3, 0, 2000, 1920));
    // One bar back from 1920 is 0 and from 2880 is 960. Both fall in c[0], which runs from 0 to
    // 1920.
    EXPECT_FALSE(ChordFits(c, 3, 1, 2000, 1920));  // one bar before: the G context
    EXPECT_FALSE(ChordFits(c, 3, 2, 2000, 1920));  // one bar before it: still the G context
    c[2].flags = kContextBoundary;
    EXPECT_TRUE(ChordFits(c, 3, 2, 2000, 1920));

    gGeneratorSettings->noteValueMask = (1u << 9) | (1u << 12);
    // A note value needs both its mask bit and a weight above 0. With the bits set but no weights
    // the result is 0, and once both values have weights the shorter one wins.
    for (auto& w : gGeneratorSettings->noteWeights) w = 0;
    EXPECT_EQ(ShortestAllowedLength(), 0);
    gGeneratorSettings->noteWeights[9] = 5;
    EXPECT_EQ(ShortestAllowedLength(), 240);
    gGeneratorSettings->noteWeights[12] = 5;
    EXPECT_EQ(ShortestAllowedLength(), 120);
    CandidateArea* area = WorkArea(nullptr);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(WorkArea(area), nullptr);
    EXPECT_TRUE(IsEmptyName(""));
    EXPECT_FALSE(IsEmptyName("Solo"));
}

}  // namespace
