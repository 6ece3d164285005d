// The melodic line: interval patterns along a phrase, the wandering pitch window, and the
// harmony interval of each note.

#include <memory>
#include <set>

#include "compose/GeneratorSettings.h"
#include "compose/MelodicLine.h"
#include "compose/PhraseOps.h"
#include "shell/RandomNumbers.h"
#include "tests/compose/compose_fixture.h"

namespace {

std::unique_ptr<PhraseRecord> Line(int notes, SInt16 duration)
{
    auto p = std::make_unique<PhraseRecord>();
    for (int i = 0; i < notes; ++i) {
        p->durations[i] = duration;
        p->chordIntervals[i] = kNoChordInterval;
    }
    p->noteCount = static_cast<UInt16>(notes);
    p->stepsPerOctave = 7;
    p->lowestStep = -100;
    p->highestStep = 100;
    return p;
}

IntervalPattern Pattern(std::initializer_list<SInt8> steps)
{
    IntervalPattern pattern;
    for (SInt8 s : steps) pattern.steps[pattern.length++] = s;
    return pattern;
}

}  // namespace

using MelodicLineTest = ComposeTest;

TEST_F(MelodicLineTest, AOneIntervalPatternStepsFromThePreviousNote)
{
    // Leaving the window varies the pattern: with a window around the first notes the line
    // turns back at its edge.
    {
        SeedRandom(5);
        ClearWindow();
        auto p = Line(30, 240);
        IntervalPattern pattern = Pattern({1});
        for (int i = 1; i < 30; ++i) StepPitch(*p, nullptr, i, 0, pattern, false, false);
        EXPECT_FALSE(IsWindowNone());
        std::set<int> moves;
        for (int i = 1; i < 30; ++i) moves.insert(p->pitches[i] - p->pitches[i - 1]);
        EXPECT_TRUE(moves.count(-1)) << "the line never turned";
    }
    for (SInt8 interval : {SInt8(3), SInt8(-2)}) {
        for (UInt32 seed : {1u, 7u, 99u}) {
            SeedRandom(seed);
            // A window wide enough that the line never leaves it (which would vary the pattern).
            gPitchPosts = PitchPosts{-100, 100};
            auto p = Line(10, 240);
            IntervalPattern pattern = Pattern({interval});
            for (int i = 1; i < 10; ++i) StepPitch(*p, nullptr, i, 0, pattern, false, false);
            const int dir = interval > 0 ? 1 : -1;
            for (int i = 1; i < 10; ++i) EXPECT_EQ(p->pitches[i] - p->pitches[i - 1], dir) << "seed " << seed << " note " << i;
        }
    }
}

TEST_F(MelodicLineTest, ANoteAboveTheRangeFoldsBackUnderIt)
{
    auto p = Line(4, 240);
    p->pitches[0] = 19;
    p->pitches[1] = 20;
    p->highestStep = 21;
    IntervalPattern pattern = Pattern({3, 3});
    gPitchPosts = PitchPosts{10, 20};
    EXPECT_EQ(StepPitch(*p, nullptr, 2, 0, pattern, false, false), 16);
    EXPECT_EQ(p->pitches[2], 16);
    EXPECT_EQ(pattern.steps[1], -3);
    EXPECT_EQ(pattern.crossed, 2);
    // Before the start the window's low is given.
    EXPECT_EQ(StepPitch(*p, nullptr, 0, 1, pattern, false, false), 10);
}

TEST_F(MelodicLineTest, TheWindow)
{
    ResetWindow();
    EXPECT_EQ(gPitchPosts.low, 0);
    EXPECT_EQ(gPitchPosts.high, 0);
    EXPECT_TRUE(IsWindowCleared());
    ClearWindow();
    EXPECT_TRUE(IsWindowNone());

    // Without a window the free rules draw on their own and leave the window as it is.
    for (UInt32 seed = 1; seed <= 30; ++seed) {
        SeedRandom(seed);
        ClearWindow();
        auto p = Line(6, 240);
        IntervalPattern pattern = Pattern({1, -2, 1});
        for (int i = 0; i < 3; ++i) StepPitch(*p, nullptr, i, 0, pattern, false, false);
        EXPECT_TRUE(IsWindowNone()) << seed;
    }
    // With a cleared window the first note draws inside a window set around it.
    for (UInt32 seed = 1; seed <= 30; ++seed) {
        SeedRandom(seed);
        ResetWindow();
        auto p = Line(6, 240);
        IntervalPattern pattern = Pattern({1, -2, 1});
        const SInt32 first = StepPitch(*p, nullptr, 0, 0, pattern, false, false);
        EXPECT_FALSE(IsWindowCleared());
        EXPECT_GE(first, gPitchPosts.low);
        EXPECT_LE(first, gPitchPosts.high);
    }

    const struct {
        int side;
        SInt8 low, high;
    } narrow[] = {{1, 4, 7}, {0, 6, 9}};
    for (const auto& x : narrow) {
        gPitchPosts = PitchPosts{4, 9};
        NarrowWindow(x.side);
        EXPECT_EQ(gPitchPosts.low, x.low);
        EXPECT_EQ(gPitchPosts.high, x.high);
    }
}

TEST_F(MelodicLineTest, PatternsAndTheirTests)
{
    EXPECT_TRUE(IsUniformPattern(Pattern({2, 2, 2})));
    EXPECT_TRUE(IsUniformPattern(Pattern({-1})));
    EXPECT_TRUE(IsUniformPattern(Pattern({})));
    EXPECT_FALSE(IsUniformPattern(Pattern({2, 2, -2})));

    auto p = Line(6, 240);
    const SInt8 pitches[6] = {0, 2, 4, 6, 5, 4};
    for (int i = 0; i < 6; ++i) p->pitches[i] = pitches[i];
    EXPECT_TRUE(RepeatsStep(*p, 3, 2));
    EXPECT_TRUE(RepeatsStep(*p, 4, 2));
    EXPECT_FALSE(RepeatsStep(*p, 5, 2));
    EXPECT_FALSE(RepeatsStep(*p, 2, 2));  // needs two moves before

    std::set<SInt32> small;
    for (int i = 0; i < 300; ++i) small.insert(SmallSymmetric(4));
    EXPECT_EQ(small, (std::set<SInt32>{-3, -2, -1, 0, 1, 2, 3}));

    // A new pattern: small random intervals, or one direction throughout, or the pattern
    // length in one direction.
    for (UInt32 seed = 1; seed <= 100; ++seed) {
        SeedRandom(seed);
        auto q = Line(4, 240);
        IntervalPattern pattern = Pattern({0, 0, 0, 0});
        NewPattern(*q, pattern);
        const bool uniform = IsUniformPattern(pattern);
        if (uniform && std::abs(pattern.steps[0]) == 4) continue;
        if (uniform && std::abs(pattern.steps[0]) == 1) continue;
        for (int j = 0; j < 4; ++j) EXPECT_LE(std::abs(pattern.steps[j]), 5) << seed;
        EXPECT_FALSE(q->stateFlags & kStateUniform);
    }

    const struct {
        SInt32 notes, average, centre, pull;
    } pulls[] = {{16, 0, 60, 0}, {17, 50, 60, 3}, {17, 70, 60, -3}, {40, 58, 60, 0}, {40, 57, 60, 0}, {40, 56, 60, 3}};
    for (const auto& x : pulls) EXPECT_EQ(PullToCentre(3, x.notes, x.average, x.centre), x.pull) << x.notes << "/" << x.average;
}

TEST_F(MelodicLineTest, HarmonyIntervalsOfNotes)
{
    gGeneratorSettings->chordProbability = 100;
    const struct {
        UInt8 method;
        UInt8 stateFlags;
        SInt16 before;
        bool harmony;
    } cases[] = {
        {kMethodNormal, 0, 240, true},
        {kMethodMusicCode, 0, 240, false},  // the music-code methods never get one
        {kMethodSpiral, 0, 240, false},
        {kMethodNormal, kStateCentred, 240, false},
        {kMethodNormal, 0, 60, false},      // the note before is shorter than a sixteenth
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 20; ++i) {
            auto p = Line(3, 240);
            p->method = c.method;
            p->stateFlags = c.stateFlags;
            p->durations[0] = c.before;
            const SInt8 h = NoteHarmony(kNoChordInterval, 1, *p, 0, 50);
            if (c.harmony)
                EXPECT_TRUE(h == 4 || h == 7 || h == 9 || h == 12) << int(h);
            else
                EXPECT_EQ(h, 0) << "method " << int(c.method);
        }
    }
    // A phrase fitted to its harmony keeps what it has; a draw at the chance gives none.
    auto p = Line(3, 240);
    p->stateFlags = kStateFitsScale;
    EXPECT_EQ(NoteHarmony(5, 1, *p, 0, 0), 5);
    gGeneratorSettings->chordProbability = 30;
    p->stateFlags = 0;
    EXPECT_EQ(NoteHarmony(5, 1, *p, 0, 30), 0);
    std::set<int> intervals;
    for (int i = 0; i < 100; ++i) intervals.insert(RandomHarmonyInterval(true, 12));
    EXPECT_EQ(intervals, (std::set<int>{16, 19, 21}));
}
