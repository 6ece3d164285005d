// A phrase quoting an earlier one from a beat-aligned start.

#include <memory>

#include "compose/GeneratorSettings.h"
#include "compose/PhraseOps.h"
#include "compose/PhraseRecall.h"
#include "shell/RandomNumbers.h"
#include "tests/compose/compose_fixture.h"

namespace {

// Lengths in ticks with 480 to the beat: a whole beat, a half and a quarter of one.
constexpr SInt16 kQ = 480, kE = 240, kS = 120;

// Builds a phrase whose pitches count up 0, 1, 2 and so on, so that a quoted note can be traced
// back to its source. The step range runs from two octaves below step 0 to three above, which
// leaves room for octave shifts.
std::unique_ptr<PhraseRecord> Notes(std::initializer_list<SInt16> durations)
{
    auto p = std::make_unique<PhraseRecord>();
    int i = 0;
    for (SInt16 d : durations) {
        p->pitches[i] = static_cast<SInt8>(i);
        p->durations[i] = p->writtenDurations[i] = d;
        p->chordIntervals[i] = kNoChordInterval;
        ++i;
    }
    p->noteCount = static_cast<UInt16>(i);
    p->plannedCount = p->velocityCount = i;
    p->stepsPerOctave = 7;
    p->lowestStep = -14;
    p->highestStep = 21;
    return p;
}

using PhraseRecallTest = ComposeTest;

}  // namespace

TEST_F(PhraseRecallTest, BeatAlignedStarts)
{
    // In the first case the notes start at 0, 480, 720, 960, 1440, 1560 and 1680 ticks, so notes
    // 0, 1, 3 and 4 lie on a beat. In the last case the one note starts on a beat, but its 100
    // ticks do not fill one, so it is no start.
    const struct {
        std::initializer_list<SInt16> durations;
        SInt32 carry;
        bool loose;
        UInt16 tiedNote;  // the note tied to its successor (0xFFFF none)
        std::initializer_list<int> starts;
    } cases[] = {
        {{kQ, kE, kE, kQ, kS, kS, kE}, 0, false, 0xFFFF, {0, 1, 3, 4}},
        {{kQ, kE, kE, kQ, kS, kS, kE}, 0, false, 0, {0, 3, 4}},  // note 1 continues a tie
        {{kQ, kE, kE, kQ}, 2, true, 0xFFFF, {0, 1, 3}},          // within 3 ticks of the beat
        {{kQ, kE, kE, kQ}, 100, false, 0xFFFF, {0, 1, 3}},       // none: again, loosely from 0
        {{kQ, kQ, kE}, 0, false, 0xFFFF, {0, 1}},                // after note 2 no whole beats
        {{100}, 0, false, 0xFFFF, {}},
    };
    for (const auto& c : cases) {
        auto p = Notes(c.durations);
        if (c.tiedNote != 0xFFFF) p->noteFlags[c.tiedNote] = kNoteTied;
        int starts[128];
        const int n = BeatAlignedStarts(*p, c.carry, starts, 128, c.loose, 0);
        // The count is checked first and ends the test on a mismatch, because the loop below would
        // otherwise read entries that were not written.
        ASSERT_EQ(n, static_cast<int>(c.starts.size())) << "carry " << c.carry << " first " << *c.durations.begin() << " notes " << c.durations.size();
        int k = 0;
        for (int s : c.starts) EXPECT_EQ(starts[k++], s);
    }
    // At most max starts.
    auto p = Notes({kQ, kQ, kQ, kQ});
    int starts[2];
    EXPECT_EQ(BeatAlignedStarts(*p, 0, starts, 2, false, 0), 2);

    // 160 ticks is a third of a beat. The second argument is the note the check starts from, and
    // the same notes give different answers from note 1 and from note 0.
    auto triplets = Notes({30, 160, kQ});
    EXPECT_TRUE(HasTripletGrid(*triplets, 1));
    EXPECT_FALSE(HasTripletGrid(*triplets, 0));
    auto straight = Notes({kE, 160});
    EXPECT_TRUE(HasTripletGrid(*straight, 0));
}

TEST_F(PhraseRecallTest, APhraseQuotesItself)
{
    int recalls = 0;
    for (UInt32 seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        auto p = Notes({kQ, kE, kE, kQ, kQ});
        RecallRequest request;
        // The recall is written at place 5, straight after the five existing notes.
        request.index = 5;
        request.beats = 2;
        const int n = RecallPhrase(nullptr, *p, nullptr, request);
        EXPECT_EQ(n, p->noteCount);
        // A recall is left to chance, and an unchanged count means that none was made. The final
        // check makes sure that some seed did recall.
        if (n == 5) continue;
        ++recalls;
        SInt32 recalled = 0;
        for (int i = 5; i < n; ++i) recalled += p->durations[i];
        EXPECT_EQ(recalled, 2 * kQ) << "seed " << seed;
        // The quoted notes are those of the phrase, perhaps an octave of steps away.
        const int shift = p->pitches[5] - (p->pitches[5] % 7 + 7) % 7;
        // The source pitches are 0 to 4, so the remainder modulo 7 is the original step. A quoted
        // 9 gives 9 - 2 = 7 and a quoted -5 gives -5 - 2 = -7.
        EXPECT_TRUE(shift == 0 || shift == 7 || shift == -7);
    }
    EXPECT_GT(recalls, 0);
}

TEST_F(PhraseRecallTest, NothingIsRecalled)
{
    // Fewer than three free places.
    auto full = Notes({});
    // 126 of 128 places are taken, which leaves two. The lengths filled in below do offer
    // beat-aligned starts, so the refusal comes from the lack of room.
    full->noteCount = 126;
    for (int i = 0; i < 126; ++i) full->durations[i] = kS;
    RecallRequest request;
    request.index = 126;
    EXPECT_EQ(RecallPhrase(nullptr, *full, nullptr, request), 126);
    // A source without a beat-aligned start.
    for (UInt32 seed = 1; seed <= 10; ++seed) {
        SeedRandom(seed);
        auto odd = Notes({100});
        RecallRequest r;
        r.index = 1;
        EXPECT_EQ(RecallPhrase(nullptr, *odd, nullptr, r), 1);
        EXPECT_EQ(odd->durations[0], 100);
    }
}

TEST_F(PhraseRecallTest, APickupRestComesFirst)
{
    ChordContext c{};
    c.start = 1;
    c.end = 1 + 16 * 480;
    c.scaleMask = c.savedScaleMask = 0xAB5;
    c.chordMask = 0x091;
    // Set by hand because this context does not go through CountChordNotes.
    c.scaleSteps = 7;
    int recalls = 0;
    for (UInt32 seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        // The lengths add up to 1680 ticks, three and a half beats, so a rest of 240 reaches the
        // next beat and 720 the one after.
        auto p = Notes({kQ, kE, kE, kQ, kE});  // ends half-way through a beat
        RecallRequest request;
        request.index = 5;
        request.pickup = true;
        request.beats = 1;
        const int n = RecallPhrase(nullptr, *p, &c, request);
        // The rest takes place 5, so a real recall ends at 7 notes or more.
        if (n <= 6) continue;
        ++recalls;
        // The rest brings the recall back onto the beat (or a beat later).
        EXPECT_TRUE(p->noteFlags[5] & kNoteRest) << seed;
        EXPECT_TRUE(p->durations[5] == kE || p->durations[5] == kE + kQ) << p->durations[5];
        SInt32 recalled = 0;
        for (int i = 6; i < n; ++i) recalled += p->durations[i];
        // The requested beat counts the quoted notes alone, without the rest before them.
        EXPECT_EQ(recalled, kQ);
    }
    EXPECT_GT(recalls, 0);
}
