// The program's random generator: seeding, the step, saved states and their text form.

#include "shell/RandomNumbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The generator's step written out independently.
RandomState Step(RandomState s)
{
    const unsigned long long t = 5115ull * s.x1 + 1776ull * s.x2 + 1492ull * s.x3 + 2111111111ull * s.x4 + s.carry;
    return RandomState{static_cast<UInt32>(t), s.x1, s.x2, s.x3, static_cast<UInt32>(t >> 32)};
}

}  // namespace

TEST(Random, SeedingWithZeroAndTheFirstOutputs)
{
    // The words before the 19 warm-up steps: s = s * 29943829 - 1, starting from the seed.
    RandomState expected{};
    UInt32 s = 0;
    for (UInt32* w : {&expected.x1, &expected.x2, &expected.x3, &expected.x4, &expected.carry}) {
        s = s * 29943829u - 1u;
        *w = s;
    }
    EXPECT_EQ(expected.x1, 0xFFFFFFFFu);
    EXPECT_EQ(expected.x2, 0xFFFFFFFFu * 29943829u - 1u);
    UInt32 last = 0;
    for (int i = 0; i < 19; ++i) {
        expected = Step(expected);
        last = expected.x1;
    }
    EXPECT_EQ(SeedRandom(0), last);
    RandomState live;
    SaveRandomState(&live);
    EXPECT_EQ(std::memcmp(&live, &expected, sizeof live), 0);
    // The carry of every step stays below 2^31.
    for (int i = 0; i < 1000; ++i) {
        expected = Step(expected);
        ASSERT_EQ(NextRandom(), expected.x1);
        ASSERT_LT(expected.carry, 0x80000000u);
    }
}

TEST(Random, TheSameSeedGivesTheSameSequence)
{
    std::vector<UInt32> a, b;
    SeedRandom(0xC0FFEE);
    for (int i = 0; i < 64; ++i) a.push_back(NextRandom());
    SeedRandom(1);
    SeedRandom(0xC0FFEE);
    for (int i = 0; i < 64; ++i) b.push_back(NextRandom());
    EXPECT_EQ(a, b);
    SeedRandom(0xC0FFEF);
    EXPECT_NE(NextRandom(), a[0]);
}

TEST(Random, ARestoredStateRepeatsItsOutputs)
{
    SeedRandom(77);
    RandomState saved;
    SaveRandomState(&saved);
    std::vector<UInt32> first;
    for (int i = 0; i < 10; ++i) first.push_back(NextRandom());
    RestoreRandomState(&saved);
    for (UInt32 v : first) EXPECT_EQ(NextRandom(), v);
    // A state is set when any word is not 0: zero-filled storage holds none.
    RandomState zero{};
    EXPECT_FALSE(IsRandomStateSet(&zero));
    EXPECT_FALSE(IsRandomStateSet(nullptr));
    for (UInt32 RandomState::*w : {&RandomState::x1, &RandomState::x2, &RandomState::x3, &RandomState::x4,
                                   &RandomState::carry}) {
        RandomState one{};
        one.*w = 1;
        EXPECT_TRUE(IsRandomStateSet(&one));
    }
}

TEST(Random, TheTextFormReadsBackToTheSameWords)
{
    const RandomState states[] = {
        {0, 0, 0, 0, 0},
        {0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu, 1, 0x7FFFFFFFu},
        {1, 2, 3, 4, 5},
    };
    for (const RandomState& s : states) {
        const std::string text = FormatRandomState(&s);
        ASSERT_EQ(text.rfind("Seed = ", 0), 0u) << text;
        RandomState back{9, 9, 9, 9, 9};
        ASSERT_TRUE(ParseRandomState(text.c_str() + 7, &back)) << text;
        EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0) << text;
    }
    EXPECT_STREQ(FormatRandomState(&states[1]), "Seed = 0x80000000 0xffffffff 0xdeadbeef 0x1 0x7fffffff");
    // The live state when none is given.
    SeedRandom(5);
    RandomState live;
    SaveRandomState(&live);
    RandomState back{};
    ASSERT_TRUE(ParseRandomState(FormatRandomState(nullptr) + 7, &back));
    EXPECT_EQ(std::memcmp(&back, &live, sizeof live), 0);
}

TEST(Random, ParsingTakesEveryBaseAndRefusesShortTexts)
{
    RandomState s{};
    ASSERT_TRUE(ParseRandomState("10 0x10 010 -1 +7", &s));
    EXPECT_EQ(s.x1, 10u);
    EXPECT_EQ(s.x2, 16u);
    EXPECT_EQ(s.x3, 8u);
    EXPECT_EQ(s.x4, 0xFFFFFFFFu);
    EXPECT_EQ(s.carry, 7u);
    // Only the low 32 bits of a larger number are kept.
    ASSERT_TRUE(ParseRandomState("0x1FFFFFFFF 0 0 0 1", &s));
    EXPECT_EQ(s.x1, 0xFFFFFFFFu);
    // Four numbers, letters or nothing at all are refused.
    for (const char* bad : {"1 2 3 4", "a b c d e", ""}) {
        RandomState t{};
        EXPECT_FALSE(ParseRandomState(bad, &t)) << bad;
    }
    EXPECT_FALSE(ParseRandomState(nullptr, &s));
}
