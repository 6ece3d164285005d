// Whole-phrase sweeps: octave fitting into the range, semitone steps, a parallel harmony
// voice, velocity jitter, runs of the other subdivision, and the tie and run tests.

#include <cstdlib>
#include <memory>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "compose/RangeFitting.h"
#include "shell/RandomNumbers.h"
#include "songdb/EventList.h"
#include "tests/compose/compose_fixture.h"

namespace {

// `durations` repeats over the phrase by index modulo its size, so `{240}` gives every note 240
// ticks; it must not be empty, or the modulo divides by zero. `flags` does not repeat: notes past
// its end get 0.
std::unique_ptr<PhraseRecord> Phrase(const std::vector<SInt8>& pitches, const std::vector<SInt16>& durations,
                                     const std::vector<UInt16>& flags = {})
{
    auto p = std::make_unique<PhraseRecord>();
    for (size_t i = 0; i < pitches.size(); ++i) {
        p->pitches[i] = pitches[i];
        p->durations[i] = p->writtenDurations[i] = durations[i % durations.size()];
        p->noteFlags[i] = i < flags.size() ? flags[i] : 0;
        p->chordIntervals[i] = kNoChordInterval;
        p->velocityPattern[i] = 90;
    }
    p->noteCount = static_cast<UInt16>(pitches.size());
    p->plannedCount = p->velocityCount = static_cast<SInt32>(pitches.size());
    // Pitches count scale steps, seven to the octave: pitch 7 is one octave above pitch 0. Tests
    // in chord tones or semitones rely on the called function to change this, or set it
    // themselves.
    p->stepsPerOctave = 7;
    p->repeatCount = 1;
    return p;
}

ChordContext CMajor()
{
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 16 * 480;
    // Bit n stands for n semitones above C: 0xAB5 has bits 0, 2, 4, 5, 7, 9 and 11, the major
    // scale, and 0x091 below has bits 0, 4 and 7, the major triad.
    c.scaleMask = c.savedScaleMask = 0xAB5;
    c.chordMask = 0x091;
    CountChordNotes(&c);
    return c;
}

std::vector<SInt8> Pitches(const PhraseRecord& p)
{
    return std::vector<SInt8>(p.pitches, p.pitches + p.noteCount);
}

class RangeFittingTest : public ComposeTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines after it write through
        // `gGeneratorSettings`.
        ComposeTest::SetUp();
        GeneratorSettings& s = *gGeneratorSettings;
        s.insertLow = 48;  // steps -7 .. 13 of C major around middle C
        s.insertHigh = 84;
        s.scaleFlags1 = 0;
        s.scaleFlags2 = 0;
        span = CMajor();
        gContextsEnd = nullptr;
    }
    void TearDown() override
    {
        // The parallel harmony test points this global into an array on its own stack, so it is
        // cleared here before another test can follow a dangling pointer.
        gContextsEnd = nullptr;
        ComposeTest::TearDown();
    }
    ChordContext span{};
};

TEST_F(RangeFittingTest, PhrasesMoveByOctavesIntoTheirRange)
{
    struct Case {
        std::vector<SInt8> pitches;
        SInt32 result;
        std::vector<SInt8> fitted;
    };
    // The top of the range is exclusive. For {21, 28}, two octaves down would leave 14, equal to
    // `highestStep`, so a third is taken and the shift is -21. In the last case the result is not
    // the shift of each note: -3 stays where it is while 28 drops by 21 to 7, yet -7 is returned.
    for (const Case& c : {Case{{0, 2, 4}, 0, {0, 2, 4}},          // inside: untouched
                          Case{{14, 16, 18}, -7, {7, 9, 11}},     // an octave high
                          Case{{-10, -8}, 7, {-3, -1}},           // an octave low
                          Case{{21, 28}, -21, {0, 7}},            // three octaves past the top
                          Case{{-3, 28}, -7, {-3, 7}}}) {         // wider than the range: unit by unit
        SCOPED_TRACE(testing::PrintToString(c.pitches));
        auto p = Phrase(c.pitches, {240});
        EXPECT_EQ(FitPhraseToRange(*p, &span), c.result);
        EXPECT_EQ(Pitches(*p), c.fitted);
        // Keys 48 and 84 counted from key 60 in seven-step octaves: one octave down is -7, two
        // octaves up is 14.
        EXPECT_EQ(p->lowestStep, -7);
        EXPECT_EQ(p->highestStep, 14);
    }
}

TEST_F(RangeFittingTest, ChordStepPhrasesFitInChordTones)
{
    // Three chord tones an octave: the range is counted in them.
    auto p = Phrase({9, 10}, {240});
    // With this flag the fitting itself replaces the helper's seven steps per octave by three. Key
    // 84 is then step 2 * 3 = 6, and 9 - 3 = 6 still touches that exclusive top, so the phrase
    // drops two octaves, by 6 in all.
    p->endFlags = kEndChordSteps;
    EXPECT_EQ(FitPhraseToRange(*p, &span), -6);
    EXPECT_EQ(p->stepsPerOctave, 3);
    EXPECT_EQ(Pitches(*p), (std::vector<SInt8>{3, 4}));
    EXPECT_EQ(p->highestStep, 6);
}

TEST_F(RangeFittingTest, ChromaticisedStepsKeepTheirKeys)
{
    struct Case {
        SInt8 root;
        int steps;
        std::vector<SInt8> pitches;
        std::vector<SInt8> semitones;
    };
    // Roots 0 and 7 expect the same numbers because the results are distances from the root, not
    // keys: step 2 is 4 semitones, step 7 is 12, and step -1 is one semitone below.
    for (const Case& c : {Case{0, 7, {0, 1, 2, 7, -1}, {0, 2, 4, 12, -1}}, Case{7, 7, {0, 1, 2, 7, -1}, {0, 2, 4, 12, -1}},
                          Case{0, 12, {0, 1, 2, 7, -1}, {0, 1, 2, 7, -1}}}) {  // already semitones
        SCOPED_TRACE(testing::Message() << int(c.root) << '/' << c.steps);
        auto p = Phrase(c.pitches, {240});
        p->scaleRoot = c.root;
        p->stepsPerOctave = static_cast<UInt8>(c.steps);
        // Set beforehand so the last check can tell a converted phrase, whose held scale becomes
        // 0xFFF, from one already in semitones, which keeps 0xAB5.
        p->heldScale = 0xAB5;
        ChromaticisePhrase(0xAB5, c.steps, 60, *p, p->noteCount);
        EXPECT_EQ(Pitches(*p), c.semitones);
        EXPECT_EQ(p->stepsPerOctave, 12);
        EXPECT_EQ(p->heldScale, c.steps == 12 ? 0xAB5 : 0xFFF);
    }
}

TEST_F(RangeFittingTest, ParallelHarmonyGivesEveryNoteAnIntervalAndAnOctaveDoublingNeverZero)
{
    ChordContext spans[3] = {CMajor(), CMajor(), CMajor()};
    spans[0].end = spans[1].start = 1 + 480;
    spans[1].end = spans[2].start = 1 + 960;
    bool sawOctave = false, sawInterval = false;
    for (UInt32 seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        ResetRandomBits();
        // The harmony call widens the masks of the spans it reaches to 0xFFF, so each seed has to
        // start from the seven-note scale again.
        for (ChordContext& c : spans) c.scaleMask = 0xAB5, c.scaleSteps = 7;
        gContextsEnd = spans + 3;
        gScratchEvent.tick = 1;
        // Starting at tick 1, the four notes end at 1 + 4 * 240 = 961, exactly where the third
        // span starts, so its mask must stay 0xAB5.
        auto p = Phrase({0, 2, 4, 1}, {240});  // 960 ticks: reaches the second span only
        AddParallelHarmony(*p, spans, p->noteCount);
        EXPECT_EQ(p->stepsPerOctave, 12);
        EXPECT_EQ(spans[0].scaleMask, 0xFFF);
        EXPECT_EQ(spans[1].scaleMask, 0xFFF);
        EXPECT_EQ(spans[2].scaleMask, 0xAB5);
        const SInt8 first = p->chordIntervals[0];
        // The first interval tells which kind of voice this seed drew. An octave doubling may lie
        // above or below, but has one offset throughout; any other voice stays 1 to 11 semitones
        // above its notes.
        const bool octave = std::abs(first) == 12 || std::abs(first) == 24;
        for (int i = 0; i < p->noteCount; ++i) {
            const SInt8 h = p->chordIntervals[i];
            EXPECT_NE(h, 0);
            if (octave) {
                EXPECT_EQ(h, first);  // one offset for the whole voice
            } else {
                EXPECT_GT(h, 0);
                EXPECT_LT(h, 12);
            }
        }
        (octave ? sawOctave : sawInterval) = true;
    }
    // Both kinds must turn up within the 40 seeds, or one branch of the checks above would pass
    // without having run.
    EXPECT_TRUE(sawOctave);
    EXPECT_TRUE(sawInterval);
}

TEST_F(RangeFittingTest, JitteredVelocitiesStayNearTheirValues)
{
    gGeneratorSettings->velocityLow = 1;
    gGeneratorSettings->velocityHigh = 127;
    for (SInt32 amount : {0, 5, 20}) {
        SCOPED_TRACE(amount);
        auto p = Phrase(std::vector<SInt8>(40, 0), {240});
        // Odd notes carry bit 7, which the jitter must leave alone. The values run from 60 to 99,
        // so even an amount of 20 stays within 40 to 119, clear of the 1 to 127 limits.
        for (int i = 0; i < 40; ++i) p->velocityPattern[i] = static_cast<UInt8>((i % 2 ? 0x80 : 0) | (60 + i));
        JitterVelocities(*p, amount);
        int changed = 0;
        for (int i = 0; i < 40; ++i) {
            const int v = p->velocityPattern[i] & 0x7F;
            EXPECT_EQ(p->velocityPattern[i] & 0x80, i % 2 ? 0x80 : 0);
            EXPECT_LE(std::abs(v - (60 + i)), amount);
            changed += v != 60 + i;
        }
        if (amount == 0) {
            EXPECT_EQ(changed, 0);
        } else {
            EXPECT_GT(changed, 0);
        }
    }
}

TEST_F(RangeFittingTest, NoteRunsReDivideAGroupOfEqualNotes)
{
    const UInt8 starts[1] = {0};
    bool special = false, appended = false;
    for (UInt32 seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        ResetRandomBits();
        auto p = Phrase({0, 1, 2, 4}, {160, 160, 160, 480});
        // The return value is the index just past the run. Three notes of 160 last 480 ticks, as
        // do four of 120: in place, that gives 4 + 1 = 5 notes, and after the group 3 + 4 = 7.
        // Both keep the phrase at 960 ticks.
        const int after = InsertNoteRunFigure(*p, &span, starts, 1, 0);
        if (after == 4) {
            // In place: four sixteenths where the three triplets were, the quarter kept.
            special = true;
            ASSERT_EQ(p->noteCount, 5);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(p->durations[i], 120) << i;
            EXPECT_EQ(p->durations[4], 480);
        } else {
            // After the group: four sixteenths replace what followed it.
            appended = true;
            ASSERT_EQ(after, 7);
            ASSERT_EQ(p->noteCount, 7);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(p->durations[i], 160) << i;
            for (int i = 3; i < 7; ++i) EXPECT_EQ(p->durations[i], 120) << i;
            EXPECT_FALSE(p->noteFlags[2] & kNoteTied);
        }
    }
    EXPECT_TRUE(special);
    EXPECT_TRUE(appended);
}

TEST_F(RangeFittingTest, NoteRunsRefuseWhatDoesNotFit)
{
    const UInt8 starts[1] = {0};
    struct Case {
        const char* what;
        std::unique_ptr<PhraseRecord> phrase;
        int figure;
    };
    // The only group of a 127-note phrase ends it: the run would pass the last slot.
    auto full = Phrase(std::vector<SInt8>(127, 0), {480});
    for (int i = 0; i < 127; ++i) full->pitches[i] = static_cast<SInt8>(i % 5);
    for (int i = 124; i < 127; ++i) full->durations[i] = 160;
    // The first and third notes of the group share pitch 2, which together with the flag set below
    // makes the group ineligible.
    auto rrp = Phrase({2, 1, 2, 4}, {160, 160, 160, 480});
    rrp->pitchFlags = kPitchRrp;
    Case cases[] = {{"127 notes", std::move(full), 0},
                    {"no group", Phrase({0, 1, 2}, {480}), 0},
                    {"R.R.P group returns to its pitch", std::move(rrp), 0},
                    {"no figure 4", Phrase({0, 1, 2}, {160}), 4}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int count = c.phrase->noteCount;
        // A refusal returns 0, which no success can, since a run ends at index 4 or later; the
        // note count must be unchanged too.
        EXPECT_EQ(InsertNoteRunFigure(*c.phrase, &span, starts, 1, c.figure), 0);
        EXPECT_EQ(c.phrase->noteCount, count);
    }
}

TEST_F(RangeFittingTest, JoinedNoteTestsAndClearing)
{
    constexpr UInt16 T = kNoteTied, R = kNoteRest;
    struct Case {
        std::vector<UInt16> flags;
        bool few;
    };
    // Tied notes and rests both count as joined. The limit lies between one in five, about 51 /
    // 256, and one in four, 64 / 256, which is already too many.
    for (const Case& c : {Case{{0, 0, 0, 0}, true}, Case{{T, T, 0, 0}, false}, Case{{R, R, R}, false},
                          Case{{T, 0, 0, 0}, false},      // one in four: 64 / 256
                          Case{{T, 0, 0, 0, 0}, true}}) { // one in five
        SCOPED_TRACE(testing::PrintToString(c.flags));
        auto p = Phrase(std::vector<SInt8>(c.flags.size(), 0), {240}, c.flags);
        EXPECT_EQ(FewJoinedNotes(*p), c.few);
    }

    auto p = Phrase({3, -2, 5, 9}, {240}, {T, T, 0, 0});
    SInt32 lo = 0, hi = 0;
    // The ties on notes 0 and 1 carry the run through note 2, so it spans 3, -2 and 5 but not 9.
    // The second call reuses `lo` and `hi`, showing that they are overwritten rather than widened:
    // `lo` goes from -2 up to 9.
    RunPitchRange(*p, 0, &lo, &hi);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 5);
    RunPitchRange(*p, 3, &lo, &hi);
    EXPECT_EQ(lo, 9);
    EXPECT_EQ(hi, 9);

    // Given a real interval first, so that the clearing has something to remove at its first
    // index.
    p->chordIntervals[2] = 4;
    ClearNotesFrom(*p, 2);
    EXPECT_EQ(p->durations[1], 240);
    // Clearing runs to the end of the arrays, not just to the four notes in use, while note 1,
    // just before the start, keeps its duration.
    for (int i = 2; i < kPhraseNotes; ++i) {
        EXPECT_EQ(p->durations[i], 0);
        EXPECT_EQ(p->chordIntervals[i], kNoChordInterval);
    }
}

}  // namespace
