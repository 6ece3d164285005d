// Fitting phrases onto the harmony: avoid degrees, tensions, ranges and directions, the
// tonal centre moved onto the chord root, single notes moved off avoided degrees, the scale
// chosen per step.

#include <memory>
#include <set>

#include "compose/GeneratorSettings.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomNumbers.h"
#include "tests/compose/compose_fixture.h"

namespace {

constexpr UInt16 kMajor = 0xAB5, kPhrygian = 0x5AB, kTriad = 0x091, kMinorTriad = 0x089;

ChordContext Context(UInt16 scale, UInt8 scaleRoot, UInt16 chord, UInt8 chordRoot)
{
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 4 * 480;
    c.scaleMask = c.savedScaleMask = scale;
    c.scaleRoot = c.scaleRootCopy = c.keyTonic = scaleRoot;
    c.chordMask = chord;
    c.chordRoot = chordRoot;
    CountChordNotes(&c);
    return c;
}

std::unique_ptr<PhraseRecord> Phrase(std::initializer_list<std::pair<SInt8, SInt16>> notes)
{
    auto p = std::make_unique<PhraseRecord>();
    int i = 0;
    for (auto [pitch, duration] : notes) {
        p->pitches[i] = pitch;
        p->durations[i] = duration;
        p->chordIntervals[i] = kNoChordInterval;
        ++i;
    }
    p->noteCount = static_cast<UInt16>(i);
    p->stepsPerOctave = 7;
    p->lowestStep = -14;
    p->highestStep = 21;
    return p;
}

class PhraseFittingTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        GeneratorSettings& s = *gGeneratorSettings;
        s.scaleFlags1 = 0x0142;
        s.scaleFlags2 = 0x0102;
        s.insertLow = 36;
        s.insertHigh = 96;
        for (auto& m : s.scaleMasks) m = 0;
        for (auto& w : s.scaleWeights) w = 0;
    }
};

}  // namespace

TEST_F(PhraseFittingTest, AvoidDegrees)
{
    const ChordContext c = Context(kMajor, 0, kTriad, 0);
    const ChordContext dflat = Context(kPhrygian, 0, 0x001 | 0x002, 0);  // a "chord" holding Db
    const struct {
        SInt32 pitch;
        const ChordContext* ctx;
        SInt32 root;
        bool strict;
        int degree;
    } cases[] = {
        {61, &c, 0, true, 1},        // Db over C, strict
        {61, &c, 0, false, 1},
        {66, &c, 0, true, 6},        // F# only in the strict mask
        {66, &c, 0, false, 0},
        {68, &c, 0, false, 8},
        {61, &dflat, 0, true, 0},    // a chord tone is never an avoid degree
        {60, nullptr, 0, true, 0},   // the tonic never counts
        {62, nullptr, 1, true, 1},   // relative to the given root without a context
    };
    for (const auto& x : cases)
        EXPECT_EQ(AvoidDegree(x.pitch, x.ctx, x.root, x.strict), x.degree) << x.pitch << (x.strict ? " strict" : "");
    // The tonic is no avoid degree even when the masks name it.
    gGeneratorSettings->scaleFlags1 = 0x0143;
    EXPECT_EQ(AvoidDegree(48, nullptr, 0, true), 0);

    const ChordContext phrygian = Context(kPhrygian, 0, kMinorTriad, 0);
    EXPECT_EQ(AvoidDegreeOfStep(&phrygian, 1, true, 0), 1);
    EXPECT_EQ(AvoidDegreeOfStep(&phrygian, 2, true, 0), 0);
    EXPECT_EQ(AvoidDegreeOfStep(&phrygian, 1, true, kMajor), 0);  // step 1 of major is D
}

TEST_F(PhraseFittingTest, OnlyTensionsMayBeAdded)
{
    const ChordContext c = Context(kMajor, 0, kTriad, 0);
    const struct {
        UInt16 newMask, oldMask;
        bool noSeventh, ok;
        UInt16 left;
    } cases[] = {
        {kMajor, kMajor, false, true, 0},                  // nothing new
        {0x0FFF, 0x0001, false, false, 0x0FFE},             // more than three: not looked at
        {kMajor | 0x004, kMajor, false, true, 0},          // 2: a ninth
        {0x0001 | 0x200 | 0x400, 0x0001, false, true, 0},  // 9 and 10
        {0x0001 | 0x800, 0x0001, false, false, 0x800},     // the major seventh needs noSeventh
        {0x0001 | 0x800, 0x0001, true, true, 0},
        {0x0001 | 0x002, 0x0001, true, false, 0x002},      // a minor ninth is no tension
        {0x0001 | 0x010, 0x0001, false, true, 0},          // a chord tone
    };
    for (const auto& x : cases) {
        UInt16 left = 0xFFFF;
        EXPECT_EQ(OnlyTensionsAdded(&c, x.newMask, x.oldMask, &left, x.noSeventh), x.ok) << std::hex << x.newMask;
        EXPECT_EQ(left, x.left) << std::hex << x.newMask;
    }
    // Relative to the chord root: over a G chord in C, F (10 above G) is a tension.
    const ChordContext g = Context(0x0001, 0, kTriad, 7);
    EXPECT_TRUE(OnlyTensionsAdded(&g, 0x0001 | 0x020, 0x0001, nullptr, false));
}

TEST_F(PhraseFittingTest, RangesAndTheirCentre)
{
    const struct {
        UInt8 low, high;
        SInt32 centre, remainder;
    } cases[] = {{36, 96, 60, 12}, {0, 127, 60, 7}, {100, 127, 72, 11}, {127, 127, 72, 14}, {48, 72, 60, 0}};
    for (const auto& x : cases) {
        gGeneratorSettings->insertLow = x.low;
        gGeneratorSettings->insertHigh = x.high;
        SInt32 rest = -1;
        EXPECT_EQ(CentreOctave(&rest), x.centre) << int(x.low) << ".." << int(x.high);
        EXPECT_EQ(rest, x.remainder);
    }

    gGeneratorSettings->insertLow = 36;
    gGeneratorSettings->insertHigh = 96;
    auto p = Phrase({});
    const struct {
        SInt32 offset, n, low, high;
    } ranges[] = {
        {0, 7, -14, 21},
        {7, 7, -11, 24},  // an offset of 7 or more counts an octave down: t = 55; 23.9 rounds up
        {0, 12, -24, 36},
        {3, 5, -11, 14},  // t = 63: -27 x 5 / 12 = -11.25 truncated, 33 x 5 / 12 = 13.75 rounded
    };
    for (const auto& r : ranges) {
        const StepRange got = RangeForTransposition(*p, 60, r.offset, r.n);
        EXPECT_EQ(got.low, r.low) << r.offset << "/" << r.n;
        EXPECT_EQ(got.high, r.high) << r.offset << "/" << r.n;
        EXPECT_EQ(p->lowestStep, r.low);
        EXPECT_EQ(p->highestStep, r.high);
    }
    // A change of the insert range is seen at once.
    RangeForTransposition(*p, 60, 0, 7);
    gGeneratorSettings->insertLow = 48;
    EXPECT_EQ(RangeForTransposition(*p, 60, 0, 7).low, -7);
}

TEST_F(PhraseFittingTest, DirectionAndSteps)
{
    const struct {
        SInt32 pitch;
        SInt8 direction;
    } cases[] = {{40, 1}, {90, -1}, {54, 1}, {78, -1}};  // within 18 of a bound: away from it
    for (const auto& x : cases) {
        auto p = Phrase({});
        ChooseDirection(*p, x.pitch);
        EXPECT_EQ(p->octaveShift, x.direction) << x.pitch;
        ChooseDirection(*p, 200 - x.pitch);  // once chosen it stays
        EXPECT_EQ(p->octaveShift, x.direction);
    }
    // With the preferred direction -1 the run direction alternates.
    auto p = Phrase({});
    p->octaveShift = -1;
    p->stepDirection = 1;
    p->timingOffset = 3;
    p->directionHint = 1;
    const SInt8 expected[4] = {-1, 1, -1, 1};
    const SInt32 results[4] = {-3, 4, -5, 6};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(NextStep(*p, false, false), results[k]);
        EXPECT_EQ(p->stepDirection, expected[k]);
    }
    // The walk turns at 12 steps.
    p->timingOffset = 11;
    NextStep(*p, false, false);
    EXPECT_EQ(p->timingOffset, 12);
    EXPECT_EQ(p->directionHint, -1);
    // A result against a forced direction flips the run direction.
    p->stepDirection = 1;
    p->octaveShift = 1;
    p->timingOffset = 5;
    EXPECT_EQ(NextStep(*p, true, false), -5);
    EXPECT_EQ(p->stepDirection, -1);
}

TEST_F(PhraseFittingTest, SpansTiesAndChords)
{
    auto silent = Phrase({{3, 240}, {5, 240}});
    silent->noteFlags[0] = silent->noteFlags[1] = kNoteRest;
    const StepRange none = PhrasePitchSpan(*silent);
    EXPECT_EQ(none.low, 127);
    EXPECT_EQ(none.high, -128);

    auto p = Phrase({{3, 240}, {-2, 0}, {1, 240}, {2, 240}});
    p->noteFlags[2] = kNoteChord;      // counts 7 steps higher: 8
    p->chordIntervals[3] = -12;       // widens down by an octave of steps: -5
    const StepRange span = PhrasePitchSpan(*p);
    EXPECT_EQ(span.low, -5);  // the note of duration 0 is skipped
    EXPECT_EQ(span.high, 8);

    auto tied = Phrase({{0, 240}, {3, 240}, {2, 240}, {7, 240}, {8, 240}});
    tied->noteFlags[0] = tied->noteFlags[1] = kNoteTied;
    tied->noteFlags[3] = kNoteTied;
    EXPECT_EQ(TieChainSpread(*tied, 0), 3);
    EXPECT_EQ(TieChainSpread(*tied, 2), 0);
    EXPECT_EQ(TiedPairBoundary(*tied, 0, 7), 0);  // step 0 going up
    EXPECT_EQ(TiedPairBoundary(*tied, 1, 7), 3);  // 3 -> 2 is on neither step; 7 (step 0) -> 8 is
    tied->pitches[3] = 8;
    tied->pitches[4] = 7;  // step 1 going down
    EXPECT_EQ(TiedPairBoundary(*tied, 1, 7), 3);

    const struct {
        UInt16 mask;
        bool symmetric;
    } chords[] = {{0x111, true}, {0x191, false}, {0x249, true}, {0x249 | 0x001, true}, {0x091, false}, {0x049, false}};
    for (const auto& c : chords) EXPECT_EQ(IsSymmetricChord(c.mask), c.symmetric) << std::hex << c.mask;
}

TEST_F(PhraseFittingTest, ATonalCentreMovesOntoTheChordRoot)
{
    // C major over a G chord: the root is 4 steps up.
    const ChordContext g = Context(kMajor, 0, kTriad, 7);
    auto p = Phrase({{0, 480}, {1, 120}, {2, 120}, {7, 480}});
    EXPECT_EQ(FitPhraseToChord(*p, &g), 7);
    const SInt8 moved[4] = {4, 5, 6, 11};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->pitches[i], moved[i]) << i;

    // The heaviest step is the centre: here step 2 (E), two steps below G. Two steps from the
    // root are 4 semitones: E + 4 is off the scale and maps to A; the others keep their
    // direction from their predecessors.
    auto e = Phrase({{2, 960}, {0, 240}, {3, 240}});
    EXPECT_EQ(FitPhraseToChord(*e, &g), 4);
    const SInt8 fromE[3] = {5, 2, 5};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e->pitches[i], fromE[i]) << i;

    // Over the tonic a phrase centred on step 0 stays; so does a silent one.
    const ChordContext tonic = Context(kMajor, 0, kTriad, 0);
    auto onRoot = Phrase({{0, 960}, {2, 120}});
    EXPECT_EQ(FitPhraseToChord(*onRoot, &tonic), 0);
    EXPECT_EQ(onRoot->pitches[1], 2);
    auto silent = Phrase({{0, 480}, {1, 480}});
    silent->noteFlags[0] = silent->noteFlags[1] = kNoteRest;
    EXPECT_EQ(FitPhraseToChord(*silent, &g), 0);
    EXPECT_EQ(silent->pitches[0], 0);

    // A chord root outside the scale moves the phrase only when most of it lands on the scale.
    const ChordContext bflat = Context(kMajor, 0, kTriad, 10);
    auto off = Phrase({{0, 480}, {3, 480}});  // C and F moved to Bb and Eb: Eb is off C major
    EXPECT_EQ(FitPhraseToChord(*off, &bflat), 0);
    auto on = Phrase({{1, 480}, {2, 480}, {0, 100}});  // D to C and E to D on, C to Bb off
    EXPECT_EQ(FitPhraseToChord(*on, &bflat), -2);
    const SInt8 fromBflat[3] = {0, 1, -1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(on->pitches[i], fromBflat[i]) << i;
}

TEST_F(PhraseFittingTest, SingleNotesLeaveAvoidedDegrees)
{
    const ChordContext c = Context(kPhrygian, 0, kMinorTriad, 0);
    std::set<int> landed;
    for (UInt32 seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        for (SInt16 length : {SInt16(480), SInt16(120)}) {
            auto p = Phrase({{0, length}});
            p->noteFlags[0] = kNoteKeepsScale;
            FitNoteToChord(*p, &c, 0, 1);  // Db: an avoid degree next to C and Eb
            landed.insert(p->pitches[0]);
            EXPECT_EQ(p->noteFlags[0] & kNoteKeepsScale, 0);
        }
    }
    EXPECT_EQ(landed, (std::set<int>{0, 2}));

    // A chord tone or a degree outside the masks stays; without a context the step is taken.
    auto p = Phrase({{0, 480}});
    FitNoteToChord(*p, &c, 0, 3);  // F
    EXPECT_EQ(p->pitches[0], 3);
    FitNoteToChord(*p, nullptr, 0, 1);
    EXPECT_EQ(p->pitches[0], 1);

    // A harmony interval climbs off an avoid degree.
    const ChordContext major = Context(kMajor, 0, kTriad, 0);
    auto h = Phrase({{0, 480}});
    h->noteFlags[0] = kNoteBendTarget;
    h->chordIntervals[0] = 1;  // C + 1 = Db, then D
    EXPECT_TRUE(RaiseIntervalOffAvoid(&major, *h, 0, 60));
    EXPECT_EQ(h->chordIntervals[0], 2);
}

TEST_F(PhraseFittingTest, ChoosingTheContextsScale)
{
    GeneratorSettings& s = *gGeneratorSettings;
    ChordContext c = Context(kMajor, 0, 0x491, 0);  // C7
    auto p = Phrase({});
    const UInt16 lydianDominant = 0x6D5;             // raises F to F#: no tension over C7
    const UInt16 mixolydian = 0x6B5;
    // Not replaceable: nothing changes.
    EXPECT_FALSE(ChooseChordMask(*p, &c, mixolydian, 0, nullptr, false, false));
    c.flags = kContextReplaceable;
    // Tested against the Use scale list: Bb over the major scale is the seventh of C7.
    s.scaleMasks[0] = kMajor;
    EXPECT_TRUE(ChooseChordMask(*p, &c, mixolydian, 0, nullptr, false, false));
    EXPECT_EQ(c.scaleMask, mixolydian);
    EXPECT_EQ(c.scaleSteps, 7);
    EXPECT_FALSE(ChooseChordMask(*p, &c, lydianDominant, 0, nullptr, false, false));  // F# against the list
    EXPECT_EQ(c.scaleMask, mixolydian);
    EXPECT_TRUE(ChooseChordMask(*p, &c, 0x0FFF, 2, nullptr, false, true));  // forced
    EXPECT_EQ(c.scaleMask, 0x0FFF);
    EXPECT_EQ(c.scaleRoot, 2);
    EXPECT_EQ(c.scaleSteps, 12);
    ResetChord(&c);
    EXPECT_EQ(c.scaleMask, kMajor);
    EXPECT_EQ(c.scaleRoot, 0);
    EXPECT_EQ(c.scaleSteps, 7);

    // The settings' scales that hold a mask and add only tensions over C7, by weight.
    s.scaleMasks[0] = 0x0695;  // adds A: a tension
    s.scaleMasks[1] = 0x04B5;  // adds F: refused
    s.scaleMasks[2] = 0x0495;  // the mask itself
    s.scaleWeights[0] = 10;
    s.scaleWeights[1] = 10;
    s.scaleWeights[2] = 5;
    std::set<UInt16> picked;
    for (int i = 0; i < 60; ++i) picked.insert(ChooseSettingsScale(&c, 0x0495));
    EXPECT_EQ(picked, (std::set<UInt16>{0x0695, 0x0495}));
    s.scaleWeights[2] = 0;  // a weight of 0 is taken at once
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ChooseSettingsScale(&c, 0x0495), 0x0495);
    EXPECT_EQ(ChooseSettingsScale(&c, 0x0003), 0x0003);  // none holds Db

    SInt32 root = -1;
    // G B D over C major: G (7), B (11), D (2).
    EXPECT_EQ(RotateToRoot(&c, 0x0091, 7, 0, &root), 0x0884);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(RotateToRoot(&c, 0x0002, 0, 0x0001, &root), 0x0001);  // nothing left: the new mask
}

TEST_F(PhraseFittingTest, MovingAPhraseInsideItsRange)
{
    auto p = Phrase({{0, 240}, {2, 240}, {4, 240}, {6, 240}});
    p->stepDirection = 2;
    p->noteFlags[1] = kNoteAnchor;
    ShapePhraseInRange(*p, nullptr, 7, false, false, false, 0, 0);
    const SInt8 moved[4] = {2, 2, 6, 8};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p->pitches[i], moved[i]) << i;

    // A note that would pass the highest step moves the other way, and the run turns.
    auto top = Phrase({{18, 240}, {20, 240}});
    top->highestStep = 21;
    top->stepDirection = 2;
    top->octaveShift = 1;
    ShapePhraseInRange(*top, nullptr, 7, false, false, false, 0, 0);
    EXPECT_LE(top->pitches[1], 21);

    // Tied notes of one pitch become one note when the move is not a whole octave.
    auto held = Phrase({{0, 240}, {0, 240}, {3, 240}});
    held->noteFlags[0] = kNoteTied;
    held->stepDirection = 1;
    ShapePhraseInRange(*held, nullptr, 7, false, false, false, 0, 0);
    EXPECT_EQ(held->pitches[0], 1);
    EXPECT_EQ(held->durations[0], 479);
    EXPECT_EQ(held->durations[1], 1);
    EXPECT_TRUE(held->noteFlags[1] & kNoteRest);
    EXPECT_EQ(held->pitches[2], 4);

    // A phrase whose own mask holds an avoid degree moves by whole octaves only.
    auto octaves = Phrase({{0, 240}, {1, 240}});
    octaves->pitchFlags = kPitchOwnAvoid;
    octaves->stepDirection = 2;
    ShapePhraseInRange(*octaves, nullptr, 7, false, false, false, 0, 0);
    EXPECT_EQ(octaves->pitches[0], 7);
    EXPECT_EQ(octaves->pitches[1], 8);
}
