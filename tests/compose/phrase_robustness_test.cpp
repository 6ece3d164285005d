// Every phrase routine on phrases of random notes, flags and lengths: counts stay within 128,
// keys within 0..127, and nothing reads or writes outside the records.

#include <memory>

#include "compose/AvoidNotes.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorUtilities.h"
#include "compose/MelodicLine.h"
#include "compose/NoteKeys.h"
#include "compose/OctaveDisplacement.h"
#include "compose/Ornaments.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "compose/PhraseRecall.h"
#include "shell/RandomNumbers.h"
#include "shell/RandomValues.h"
#include "songdb/EventList.h"
#include "tests/compose/compose_fixture.h"

namespace {

// Fills a phrase with n random notes, where n may be 128 and so leave no free place. The values
// need not agree with each other: plannedCount and velocityCount may be anything from 0 to n. The
// caller seeds the generator, so a seed gives the same phrase again.
std::unique_ptr<PhraseRecord> RandomPhrase(int n)
{
    // Includes zero lengths and lengths off the sixteenth grid. The draw below must match the
    // number of entries, 14.
    static const SInt16 kLengths[] = {0, 1, 30, 40, 60, 80, 120, 160, 240, 320, 360, 480, 960, 1920};
    auto p = std::make_unique<PhraseRecord>();
    for (int i = 0; i < n; ++i) {
        p->pitches[i] = static_cast<SInt8>(RandomSymmetric(40));
        p->durations[i] = p->writtenDurations[i] = kLengths[RandomIndex(14)];
        // The mask keeps bits 0x8000, 0x0400 and 0x0100 clear and leaves the others to chance.
        p->noteFlags[i] = static_cast<UInt16>(RandomIndex(0x10000) & 0x7AFF);
        // Two notes in three get no chord interval.
        p->chordIntervals[i] = static_cast<SInt8>(RandomIndex(3) ? kNoChordInterval : RandomSymmetric(13));
        p->velocityPattern[i] = static_cast<UInt8>(RandomIndex(128));
        p->marks[i] = static_cast<UInt8>(RandomIndex(4) ? 0 : RandomIndex(9));
    }
    p->noteCount = static_cast<UInt16>(n);
    p->plannedCount = RandomIndex(n + 1);
    p->velocityCount = RandomIndex(n + 1);
    p->stepsPerOctave = static_cast<UInt8>(RandomIndex(2) ? 7 : 12);
    // The lowest step falls between -10 and -29 and the highest between 10 and 29, so the range is
    // never empty or reversed.
    p->lowestStep = static_cast<SInt8>(-10 - RandomIndex(20));
    p->highestStep = static_cast<SInt8>(10 + RandomIndex(20));
    p->stepDirection = static_cast<SInt8>(RandomSymmetric(9));
    p->method = static_cast<UInt8>(RandomIndex(10));
    p->stateFlags = static_cast<UInt8>(RandomIndex(256));
    p->pitchFlags = static_cast<UInt8>(RandomIndex(256));
    p->phraseFlags = static_cast<UInt8>(RandomIndex(256));
    p->splitCount = static_cast<UInt8>(RandomIndex(3) ? 0 : RandomIndex(8));
    p->heldScale = RandomIndex(2) ? 0xAB5 : 0;
    p->repeatCount = 1;
    return p;
}

// Scale, chord and roots are drawn independently, so chord tones may lie outside the scale. With
// chromatic set, the scale holds all twelve semitones.
ChordContext RandomContext(bool chromatic)
{
    static const UInt16 kScales[] = {0xAB5, 0x5AD, 0x4A9, 0x6B5, 0xFFF};
    static const UInt16 kChords[] = {0x091, 0x089, 0x491, 0x249, 0x111, 0x001};
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 8 * 480;
    c.scaleMask = c.savedScaleMask = chromatic ? 0xFFF : kScales[RandomIndex(5)];
    c.scaleRoot = c.scaleRootCopy = c.keyTonic = static_cast<UInt8>(RandomIndex(12));
    c.chordMask = kChords[RandomIndex(6)];
    c.chordRoot = static_cast<UInt8>(RandomIndex(12));
    c.flags = static_cast<UInt16>(RandomIndex(0x800));
    // Comes after the masks are chosen. The test reads ctx.scaleSteps without setting it anywhere
    // itself.
    CountChordNotes(&c);
    return c;
}

using PhraseRobustnessTest = ComposeTest;

}  // namespace

// Each block starts from a new random phrase and sends it through several routines in turn, so the
// later ones also work on what the earlier ones left. Calls without an expectation check that the
// routine returns; a stray access would show as a crash or under a memory checker.
TEST_F(PhraseRobustnessTest, RandomPhrasesStayInBounds)
{
    // Every seed fixes its whole pass, so one failing seed can be run alone. Every third one uses
    // a chromatic scale.
    for (UInt32 seed = 1; seed <= 1000; ++seed) {
        SeedRandom(seed);
        const int n = 1 + RandomIndex(128);
        ChordContext ctx = RandomContext(seed % 3 == 0);
        gScratchEvent.tick = 481;

        auto a = RandomPhrase(n);
        int count = a->noteCount;
        // The count is passed apart from the record, and the two must still agree afterwards.
        ResolveAvoidNotes(*a, &ctx, &count, 0, 1);
        EXPECT_LE(count, 128) << seed;
        EXPECT_EQ(count, a->noteCount) << seed;

        auto b = RandomPhrase(n);
        RepeatPhrase(*b, seed & 1, -RandomIndex(200));
        EXPECT_LE(b->noteCount, 128);
        ShapePhraseInRange(*b, &ctx, ctx.scaleSteps, true, true, false, 0, 0);
        FitPhraseToChord(*b, &ctx);
        DisplaceOctaves(*b, &ctx);
        ReducePhraseChord(*b);

        auto c = RandomPhrase(n);
        DiddlyizeNotes(*c, seed & 1, 0, &ctx);
        EXPECT_LE(c->noteCount, 126);
        AddTrills(*c, &ctx);
        AddSlurs(*c, &ctx);
        AccentFlaggedNotes(30, *c, 110);
        VelocityCurve(*c, 0, 30, 110, true);
        AssignVelocities(30, *c, 110, c->noteCount, false);

        auto d = RandomPhrase(n);
        UInt8 weights[18] = {};
        // One weight of the eighteen is set, so entry 12 is the only one with any weight.
        weights[12] = 1;
        SequenceFill(*d, &ctx, RandomIndex(n), 480, 0, weights);
        EXPECT_LE(d->noteCount, 128);
        RecallRequest request;
        // Drawn after SequenceFill, which may change the note count. The index may equal the
        // count, which means appending at the end.
        request.index = RandomIndex(d->noteCount + 1);
        request.pickup = seed & 1;
        RecallPhrase(nullptr, *d, &ctx, request);
        EXPECT_LE(d->noteCount, 128);

        auto e = RandomPhrase(n);
        NoteKeyState state;
        for (int i = 0; i < e->noteCount; ++i) {
            const SInt32 key = RealiseNoteKey(*e, i, &ctx, nullptr, state, 60, 0, false, RandomIndex(100), nullptr);
            EXPECT_GE(key, 0);
            EXPECT_LE(key, 127);
            // Hands the key on in the scratch event, where a performance keeps its last melody
            // key, so the next note is worked out from a realistic state.
            gScratchEvent.data[0] = static_cast<UInt8>(key);
        }

        auto f = RandomPhrase(n);
        IntervalPattern pattern;
        pattern.length = static_cast<UInt8>(1 + RandomIndex(4));
        for (int k = 0; k < pattern.length; ++k) pattern.steps[k] = static_cast<SInt8>(RandomSymmetric(5));
        // Every third seed closes both posts to 0, and the others leave them open. These are the
        // same seeds that use the chromatic scale.
        gPitchPosts = seed % 3 ? kPostsOpen : PitchPosts{0, 0};
        for (int i = 0; i < f->noteCount; ++i) StepPitch(*f, &ctx, i, 0, pattern, i + 1 == f->noteCount, false);
        int splitAt = SplitPoint(*f, f->noteCount);
        EXPECT_LE(splitAt, 128);
        ChooseEnding(*f);
        ContourStep(*f, 3);
    }
}
