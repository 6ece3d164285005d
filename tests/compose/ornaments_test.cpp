// Phrase decorations: trills, slurs, grace notes, accents and velocity curves, and their
// small helpers.

#include <memory>
#include <set>

#include "compose/GeneratorSettings.h"
#include "compose/Ornaments.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomNumbers.h"
#include "tests/compose/compose_fixture.h"

namespace {

ChordContext CMajor()
{
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 16 * 480;
    c.scaleMask = c.savedScaleMask = 0xAB5;
    c.chordMask = 0x091;
    CountChordNotes(&c);
    return c;
}

std::unique_ptr<PhraseRecord> Notes(std::initializer_list<std::pair<SInt8, SInt16>> notes) { return PhraseOfNotes(notes); }

SInt32 Total(const PhraseRecord& p) { return PhraseTotal(p); }

class OrnamentsTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        gGeneratorSettings->scaleFlags1 = 0x0142;
        gGeneratorSettings->scaleFlags2 = 0x0102;
        gGeneratorSettings->velocityLow = 1;
        gGeneratorSettings->velocityHigh = 127;
    }
};

}  // namespace

TEST_F(OrnamentsTest, SmallHelpers)
{
    UInt8 weights[18] = {};
    EXPECT_EQ(WeightedFillIndex(weights, 0), 11);
    weights[9] = 5;
    weights[12] = 5;
    std::set<int> drawn;
    for (int i = 0; i < 60; ++i) drawn.insert(WeightedFillIndex(weights, 10));
    EXPECT_EQ(drawn, (std::set<int>{9, 12}));

    EXPECT_EQ(PitchOfStepInMask(9, 0xAB5, 7), 4);
    EXPECT_EQ(PitchOfStepInMask(-1, 0xAB5, 0), 11);
    const ChordContext c = CMajor();
    EXPECT_EQ(PitchOfStep(&c, 4, 0), 7);
    EXPECT_EQ(PitchOfStep(&c, 1, 0x0091), 4);
    EXPECT_EQ(StepModulo(-2, &c), 5);
    EXPECT_EQ(MaskIndexesOf(0x0014, 0xAB5), 0x0006);  // D and E are steps 1 and 2 of major
    EXPECT_EQ(MaskIndexesOf(0x0001, 0xAB5), 0);       // the root is never listed

    GeneratorSettings& s = *gGeneratorSettings;
    for (auto& m : s.scaleMasks) m = 0;
    EXPECT_EQ(ClosestScaleChoice(0x0AB5), 0x0AB5);  // an empty list: the mask itself
    s.scaleMasks[0] = 0x0095;
    s.scaleMasks[1] = 0x06B5;
    s.scaleMasks[2] = 0x0AB5;
    EXPECT_EQ(ClosestScaleChoice(0x0AB5), 0x0AB5);
    EXPECT_EQ(ClosestScaleChoice(0x0EB5), 0x06B5);  // seven shared, the first on ties

    auto p = Notes({{0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}});
    EXPECT_EQ(OrnamentStart(*p, nullptr, 100), 1);
    for (int i = 0; i < 40; ++i) {
        int out = 0;
        const int start = OrnamentStart(*p, &out, 50);
        EXPECT_EQ(out, start);
        EXPECT_GE(start, 1);
        EXPECT_LE(start, 6);
    }
}

TEST_F(OrnamentsTest, TrillPartners)
{
    const ChordContext c = CMajor();
    // A chance of 0 only clears the gesture flags.
    gGeneratorSettings->trill = 0;
    auto none = Notes({{0, 480}, {1, 480}});
    none->noteFlags[0] = kNoteGesture;
    AddTrills(*none, &c);
    EXPECT_EQ(none->noteFlags[0], 0);
    EXPECT_EQ(none->noteFlags[1], 0);

    // C trills down to B, D up to E, E up to F; a short note is never chosen.
    gGeneratorSettings->trill = 100;
    const SInt8 expected[4] = {-1, 2, 1, kNoChordInterval};
    for (UInt32 seed = 1; seed <= 20; ++seed) {
        SeedRandom(seed);
        auto p = Notes({{0, 480}, {1, 480}, {2, 480}, {4, 240}});
        AddTrills(*p, &c);
        for (int i = 0; i < 4; ++i) {
            if (p->noteFlags[i] & kNoteBendTarget) {
                EXPECT_EQ(p->chordIntervals[i], expected[i]) << i;
            }
        }
        EXPECT_FALSE(p->noteFlags[3] & kNoteBendTarget);
    }
    // A lead generator run sets none.
    gGeneratorSettings->scaleFlags2 |= 0x8000;
    auto lead = Notes({{0, 480}});
    AddTrills(*lead, &c);
    EXPECT_FALSE(lead->noteFlags[0] & kNoteBendTarget);
}

TEST_F(OrnamentsTest, SlursBetweenNeighbours)
{
    const ChordContext c = CMajor();
    gGeneratorSettings->pitchbendChance = 100;
    // E up a semitone to F: a slur ties the two.
    auto up = Notes({{2, 480}, {3, 480}});
    AddSlurs(*up, &c);
    EXPECT_TRUE(up->noteFlags[0] & kNoteTied);
    EXPECT_TRUE(up->phraseFlags & kPhraseSlurred);
    // Down from F to E: at most a slide, never a tie.
    for (UInt32 seed = 1; seed <= 20; ++seed) {
        SeedRandom(seed);
        auto down = Notes({{3, 480}, {2, 480}});
        AddSlurs(*down, &c);
        EXPECT_EQ(down->noteFlags[0] & ~kNoteSlide, 0);
    }
    // No slurs in a phrase that has ties or chord notes already, nor without the chance.
    for (UInt16 flags : {kNoteTied, kNoteChord}) {
        auto p = Notes({{2, 480}, {3, 480}, {2, 480}});
        p->noteFlags[2] = flags;
        AddSlurs(*p, &c);
        EXPECT_EQ(p->noteFlags[0], 0);
    }
    gGeneratorSettings->pitchbendChance = 0;
    auto off = Notes({{2, 480}, {3, 480}});
    AddSlurs(*off, &c);
    EXPECT_EQ(off->noteFlags[0], 0);
}

TEST_F(OrnamentsTest, GraceNotesKeepTheRhythm)
{
    const ChordContext c = CMajor();
    bool grew = false;
    for (UInt32 seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        auto p = Notes({{0, 240}, {4, 240}, {1, 240}, {5, 240}, {2, 240}, {6, 240}});
        DiddlyizeNotes(*p, false, 0, &c);
        EXPECT_EQ(Total(*p), 6 * 240) << seed;
        EXPECT_EQ(p->plannedCount, p->noteCount);
        grew |= p->noteCount > 6;
        EXPECT_EQ(p->pitches[p->noteCount - 1], 6);  // the last note is never ornamented
    }
    EXPECT_TRUE(grew);
    // Merging: equal short pairs become one note each.
    SeedRandom(3);
    auto m = Notes({{0, 60}, {1, 60}, {2, 60}, {3, 60}, {4, 480}});
    DiddlyizeNotes(*m, true, 0, &c);
    EXPECT_EQ(m->noteCount, 3);
    EXPECT_EQ(m->durations[0], 120);
    EXPECT_EQ(Total(*m), 720);
}

TEST_F(OrnamentsTest, AccentsAndCurves)
{
    for (UInt32 seed = 1; seed <= 10; ++seed) {
        SeedRandom(seed);
        auto p = Notes({{0, 240}, {0, 240}, {0, 240}});
        p->noteFlags[0] = kNoteStruck;
        p->velocityPattern[0] = 60;
        p->velocityPattern[1] = 80;
        p->velocityPattern[2] = 70;
        AccentFlaggedNotes(40, *p, 120);
        // The accent takes the loudest following velocity and adds a quarter of the range
        // (16 at most on a 3-in-4 draw); the others lose half the accent.
        const int a = p->velocityPattern[0] - 80;
        EXPECT_TRUE(a == 20 || a == 16) << a;
        EXPECT_EQ(p->velocityPattern[1], 60 - a / 2);
        EXPECT_EQ(p->velocityPattern[2], 70 - a / 2);
    }
    auto plain = Notes({{0, 240}, {0, 240}});
    plain->velocityPattern[1] = 33;
    AccentFlaggedNotes(40, *plain, 120);
    EXPECT_EQ(plain->velocityPattern[1], 33);

    // Runs of more than seven notes move from low to high; shorter runs stay.
    for (int length : {7, 8, 12}) {
        auto p = Notes({});
        for (int i = 0; i < length; ++i) {
            p->durations[i] = 240;
            p->velocityPattern[i] = 64;
        }
        p->noteCount = static_cast<UInt16>(length);
        p->velocityCount = length;
        VelocityCurve(*p, 0, 40, 100, true);
        if (length == 7) {
            EXPECT_EQ(p->velocityPattern[0], 64);
            EXPECT_EQ(p->velocityPattern[6], 64);
        } else {
            EXPECT_EQ(p->velocityPattern[0], 40) << length;
            EXPECT_EQ(p->velocityPattern[length - 1], 100) << length;
            for (int i = 1; i < length; ++i) EXPECT_GE(p->velocityPattern[i], p->velocityPattern[i - 1]);
        }
    }
    // A run holding a velocity of 0 is left alone.
    auto zero = Notes({{0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}, {0, 240}});
    zero->velocityPattern[3] = 0;
    VelocityCurve(*zero, 0, 40, 100, true);
    EXPECT_EQ(zero->velocityPattern[0], 64);
}

TEST_F(OrnamentsTest, SequenceFills)
{
    ChordContext c = CMajor();
    UInt8 weights[18] = {};
    weights[12] = 1;  // on the beat: a sixteenth grid
    // Fewer than 13 places after the note: no fill.
    auto few = Notes({{0, 240}, {1, 240}, {2, 240}, {3, 240}});
    few->noteCount = 13;
    EXPECT_EQ(SequenceFill(*few, &c, 1, 480, 0, weights), 13);
    EXPECT_EQ(few->pitches[1], 1);
    // The chordal method gets none either.
    auto chordal = Notes({{0, 240}, {1, 240}});
    chordal->noteCount = 40;
    chordal->method = kMethodChordal;
    EXPECT_EQ(SequenceFill(*chordal, &c, 2, 480, 0, weights), 40);

    std::set<int> lengths;
    for (UInt32 seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        auto p = Notes({{0, 240}, {2, 240}, {4, 240}, {1, 240}, {3, 240}, {5, 240}, {2, 240}, {4, 240}});
        p->noteCount = 40;
        const int count = SequenceFill(*p, &c, 8, 480, 0, weights);
        EXPECT_EQ(count, p->noteCount);
        const int n = count - 8;
        lengths.insert(n);
        EXPECT_EQ(n % 3, 0) << "a straight grid repeats groups of three";
        // The first period repeats the last three notes as they were.
        for (int j = 0; j < 3; ++j) EXPECT_EQ(p->pitches[8 + j], p->pitches[5 + j]) << seed;
        for (int i = 8; i < count; ++i) EXPECT_EQ(p->durations[i], 240);
        EXPECT_EQ(p->repeatCount, 1);
        EXPECT_EQ(p->plannedCount, count);
    }
    EXPECT_TRUE(lengths.count(12) || lengths.count(24) || lengths.count(48));
}
