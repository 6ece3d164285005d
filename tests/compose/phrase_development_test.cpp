// Reworking a phrase before it repeats: the anchors each type marks, the chromatic scale that
// is never developed, and phrases that stay whole records whatever the draws.

#include <cstring>
#include <memory>
#include <vector>

#include "compose/GeneratorSettings.h"
#include "compose/PhraseDevelopment.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomNumbers.h"
#include "shell/RandomValues.h"
#include "tests/compose/compose_fixture.h"
#include "tests/compose/preset_choice_fixture.h"

namespace {

// Holds one phrase and a major context. Make rebuilds the phrase before each call of
// DevelopPhrase, because that call edits the record in place and a second one would start from its
// result.
class PhraseDevelopmentTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        for (auto& m : gGeneratorSettings->scaleMasks) m = 0;
        ctx_ = MajorContext();
        phrase_ = std::make_unique<PhraseRecord>();
    }
    // Sets one note per duration and goes round the pitches when there are fewer of them, so six
    // pitches serve phrases of two, four or six notes. The pitch list must not be empty if there
    // are durations, because its size is the divisor.
    void Make(std::vector<SInt16> durations, std::vector<SInt8> pitches)
    {
        *phrase_ = PhraseRecord{};
        phrase_->noteCount = static_cast<UInt16>(durations.size());
        phrase_->plannedCount = phrase_->noteCount;
        phrase_->repeatCount = 1;
        phrase_->stepsPerOctave = 7;
        // With seven steps to the octave this allows two octaves below step 0 and three above.
        phrase_->lowestStep = -14;
        phrase_->highestStep = 21;
        for (size_t i = 0; i < durations.size(); ++i) {
            phrase_->durations[i] = durations[i];
            phrase_->writtenDurations[i] = durations[i];
            phrase_->pitches[i] = pitches[i % pitches.size()];
            phrase_->chordIntervals[i] = kNoChordInterval;
        }
    }
    // Gives the marked indexes in rising order, which the check for neighbours relies on.
    std::vector<int> Anchors() const
    {
        std::vector<int> a;
        for (int i = 0; i < phrase_->noteCount; ++i)
            if (phrase_->noteFlags[i] & kNoteAnchor) a.push_back(i);
        return a;
    }
    ChordContext ctx_{};
    std::unique_ptr<PhraseRecord> phrase_;
};

}  // namespace

TEST_F(PhraseDevelopmentTest, AChromaticScaleIsNeverDeveloped)
{
    ctx_.scaleMask = 0xFFF;
    // scaleSteps is derived from the mask, so it has to be counted again after the change: 0xFFF
    // has twelve bits set.
    CountChordNotes(&ctx_);
    ASSERT_EQ(ctx_.scaleSteps, 12);
    for (int type = 0; type < 4; ++type) {
        Make({240, 240, 240, 240, 240, 240, 480}, {0, 2, 4, 5, 7, 9, 11});
        const auto before = std::make_unique<PhraseRecord>(*phrase_);
        EXPECT_EQ(DevelopPhrase(*phrase_, &ctx_, type), kDevelopNothing);
        // Compares the whole record, so a change to a count or flag fails as surely as a changed
        // pitch.
        EXPECT_EQ(std::memcmp(before.get(), phrase_.get(), sizeof(PhraseRecord)), 0) << type;
    }
}

TEST_F(PhraseDevelopmentTest, TheAnchorsOfEachType)
{
    const struct {
        int type;
        int notes;
        int fewest, most;
        bool neighbours;
    } cases[] = {
        {1, 2, 0, 0, false},  // two notes: nothing marked
        {2, 2, 0, 0, false},
        {1, 6, 2, 3, true},
        {2, 4, 2, 3, true},
        {0, 6, 1, 6, false},
    };
    for (const auto& c : cases) {
        // The anchors are drawn, so each case is run 30 times and checked against bounds instead
        // of exact places.
        for (int run = 0; run < 30; ++run) {
            // The round brackets matter: they ask for c.notes copies of 480, where braces would
            // list two durations.
            Make(std::vector<SInt16>(static_cast<size_t>(c.notes), 480), {0, 1, 2, 4, 3, 1});
            phrase_->poolMask = 1;  // differs from the second pool: anchors only
            DevelopPhrase(*phrase_, &ctx_, c.type);
            const std::vector<int> a = Anchors();
            EXPECT_GE(static_cast<int>(a.size()), c.fewest) << c.type << "/" << c.notes;
            EXPECT_LE(static_cast<int>(a.size()), c.most) << c.type << "/" << c.notes;
            if (c.neighbours) {
                // Types 1 and 2 must mark an unbroken run: 2, 3, 4 passes and 1, 3 fails. An empty
                // or single result passes without a comparison.
                for (size_t k = 1; k < a.size(); ++k) EXPECT_EQ(a[k], a[k - 1] + 1);
            }
            EXPECT_EQ(phrase_->noteCount, c.notes);  // nothing more happens with another pool
        }
    }
}

TEST_F(PhraseDevelopmentTest, DevelopedPhrasesStayWhole)
{
    for (int run = 0; run < 300; ++run) {
        const int n = 1 + static_cast<int>(RandomIndex(20));
        std::vector<SInt16> d;
        std::vector<SInt8> p;
        static const SInt16 kLengths[] = {120, 240, 240, 360, 480, 960};
        for (int i = 0; i < n; ++i) {
            // 240 stands twice in the list, so it is drawn twice as often as any other length if
            // the draw is even.
            d.push_back(kLengths[RandomIndex(6)]);
            // Steps -7 to 7, an octave either way and well inside the range Make sets.
            p.push_back(static_cast<SInt8>(RandomIndex(15) - 7));
        }
        Make(d, p);
        if (run % 3 == 0) phrase_->noteFlags[RandomIndex(n)] |= kNoteTied;
        if (run % 5 == 0) phrase_->stateFlags |= kStateBoundary;
        // Ties follow run % 3, the boundary flag run % 5 and the type run % 4. These share no
        // factor, so 60 runs meet every combination and 300 runs meet each one five times.
        const int type = run % 4;
        const int result = DevelopPhrase(*phrase_, &ctx_, type);
        EXPECT_GE(result, kDevelopNothing);
        EXPECT_LE(result, kDevelopRepeated);
        EXPECT_GE(phrase_->noteCount, 1);
        EXPECT_LE(phrase_->noteCount, kPhraseNotes);
        // Fewer planned notes than written ones are accepted; a plan reaching past the last note
        // is not.
        EXPECT_LE(phrase_->plannedCount, phrase_->noteCount) << run;
    }
}
