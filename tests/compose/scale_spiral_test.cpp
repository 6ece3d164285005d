// The scale-spiral motif maker: every algorithm gives valid words within the phrase's room,
// with a duration for every step, pitches off the avoided positions, and decorations paired.

#include <gtest/gtest.h>

#include <cstring>

#include "compose/GeneratorSettings.h"
#include "compose/ScaleSpiral.h"
#include "tests/compose/compose_fixture.h"

namespace {

class ScaleSpiralTest : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        std::memset(&phrase_, 0, sizeof phrase_);
        phrase_.density = 70;
        span_ = ChordContext{};
        span_.end = 100000;
        // Bit n stands for pitch class n: 0x091 is 0, 4 and 7, a major triad, and 0xAB5 is 0, 2,
        // 4, 5, 7, 9 and 11, the major scale.
        span_.chordMask = 0x091;
        span_.scaleMask = 0xAB5;
        // The request holds pointers to the fixture's own members, so a test may change phrase_ or
        // span_ and the next call sees it.
        q_.phrase = &phrase_;
        q_.span = &span_;
        q_.stepTicks = 120;
        q_.length = 8;
        q_.avoidMask = 1u << 3;  // the fourth degree
        q_.startPitch = 3;
    }
    PhraseRecord phrase_;
    ChordContext span_;
    SpiralRequest q_;
};

TEST_F(ScaleSpiralTest, EveryAlgorithmGivesValidWords)
{
    gGeneratorSettings->pitchbendChance = 100;
    for (int algorithm = 1; algorithm <= 11; ++algorithm) {
        // Only one bit is set, so the choice among algorithms is forced and m.algorithm can be
        // checked below.
        gGeneratorSettings->spiralAlgorithms = static_cast<UInt16>(1u << algorithm);
        q_.algs = true;
        for (int run = 0; run < 25; ++run) {
            SpiralMotif m;
            const int n = ScaleSpiralMotif(q_, &m);
            ASSERT_EQ(m.algorithm, algorithm);
            ASSERT_GE(n, 1) << algorithm;
            ASSERT_LE(n, kMotifWords) << algorithm;
            int hammers = 0;
            for (int i = 0; i < n; ++i) {
                const UInt8 c = MusicCodeCode(m.words[i]);
                EXPECT_TRUE(c < 128 || IsTieCode(c) || IsRestCode(c)) << algorithm << " word " << i;
                // The mask leaves the top bit out of the comparison, so a step with only that bit
                // set counts as having no duration.
                EXPECT_GT(gMotifSteps[i].duration & 0x7FFF, 0) << algorithm << " step " << i;
                if (IsNoteCode(c) && MusicCodeBend(m.words[i]) == 0) {
                    // Pitches are scale degrees and can be negative: -4 gives -4, then 3, then 3,
                    // the avoided degree. Bent notes are exempt.
                    EXPECT_NE(((m.pitches[i] % 7) + 7) % 7, 3) << algorithm << " run " << run << " word " << i;
                }
                // Bend 10 opens a hammer-on and bend 11 ends it, so the sum returns to zero when
                // they pair up.
                hammers += MusicCodeBend(m.words[i]) == 10;
                hammers -= MusicCodeBend(m.words[i]) == 11;
            }
            EXPECT_EQ(hammers, 0) << "every hammer-on is ended, algorithm " << algorithm;
        }
    }
}

TEST_F(ScaleSpiralTest, TheMotifStaysWithinThePhrase)
{
    struct Case {
        // The limit is the smaller of the requested 32 and 128 - startIndex: 120 leaves 8, and 128
        // leaves no room, so the result must be 0.
        int startIndex, most;
    } cases[] = {{0, 32}, {120, 8}, {126, 2}, {127, 1}, {128, 0}};
    for (const Case& c : cases) {
        q_.startIndex = c.startIndex;
        q_.length = 32;
        for (int run = 0; run < 10; ++run) {
            SpiralMotif m;
            const int n = ScaleSpiralMotif(q_, &m);
            EXPECT_LE(n, c.most) << c.startIndex;
            if (c.most) {
                EXPECT_GE(n, 1) << c.startIndex;
            }
        }
    }
}

}  // namespace
