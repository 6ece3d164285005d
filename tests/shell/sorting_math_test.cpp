/*
 * Checks the shell's sorting, rounding, clamping, random number and modifier key routines against
 * fixed expected results. The sorts reach their data only through compare and swap callbacks, or
 * through a built-in string order when both callbacks are null. The random tests load the
 * generator's state so that the next draw is known, then check how each range function reduces it.
 * The beep counter, the generator and the current event are global state, so the tests compare
 * against a starting count, load their own state or clear it afterwards.
 */
#include "shell/IntegerMath.h"
#include "shell/ModifierKeys.h"
#include "shell/RandomNumbers.h"
#include "shell/RandomValues.h"
#include "shell/Sorting.h"
#include "shell/UserInterfaceHooks.h"
#include "platform/toolbox/MacMemory.h"

#include "platform/win32/WinBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Counts compares and swaps together, so a total of 0 proves that neither callback ran.
int gCalls = 0;
int CountingCompare(void* data, long i, long j, void*)
{
    ++gCalls;
    auto* v = static_cast<int*>(data);
    return v[i] < v[j] ? -1 : v[i] > v[j] ? 1 : 0;
}
void CountingSwap(void* data, long i, long j, void*)
{
    ++gCalls;
    auto* v = static_cast<int*>(data);
    std::swap(v[i], v[j]);
}

TEST(Sorting, QuickSortAndBubbleSortOrder)
{
    int one = 5;
    gCalls = 0;
    QuickSort(&one, 1, nullptr, CountingCompare, CountingSwap);
    QuickSort(nullptr, 0, nullptr, CountingCompare, CountingSwap);
    EXPECT_EQ(gCalls, 0);

    // The fixed seed gives the same inputs on each run. A spread of 3 fills the larger arrays with
    // duplicates, while 1000000 leaves values mostly distinct.
    std::mt19937 rng(7);
    for (int n : {2, 3, 10, 100, 1000}) {
        for (int spread : {3, 1000000}) {
            std::vector<int> v(static_cast<size_t>(n));
            for (int& x : v)
                x = static_cast<int>(rng() % static_cast<unsigned>(spread));
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            std::vector<int> q = v;
            QuickSort(q.data(), n, nullptr, CountingCompare, CountingSwap);
            EXPECT_EQ(q, expected) << n;
            std::vector<int> b = v;
            BubbleSort(b.data(), n, CountingCompare, CountingSwap);
            EXPECT_EQ(b, expected) << n;
        }
    }
    std::vector<int> sorted = {1, 2, 3, 4, 5, 6, 7, 8};
    QuickSort(sorted.data(), 8, nullptr, CountingCompare, CountingSwap);
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Sorting, ListedStringsByDefault)
{
    // Names packed in a handle; 4-byte entries whose u16 at byte 2 is a name's offset.
    std::vector<std::string> names = {"delta", "Alpha", "charlie", "Bravo", "alpha"};
    std::vector<UInt8> pool;
    std::vector<UInt8> entries;
    for (size_t i = 0; i < names.size(); ++i) {
        // The offset is taken before the length byte goes in, so it points at that byte: "delta"
        // is at 0, "Alpha" at 6, "charlie" at 12.
        UInt16 offset = static_cast<UInt16>(pool.size());
        pool.push_back(static_cast<UInt8>(names[i].size()));
        pool.insert(pool.end(), names[i].begin(), names[i].end());
        // Byte 0 keeps the name's original index, which is how the sorted order is read back
        // below.
        UInt8 e[4] = {static_cast<UInt8>(i), 0, 0, 0};
        std::memcpy(e + 2, &offset, 2);
        entries.insert(entries.end(), e, e + 4);
    }
    Handle strings = nullptr;
    PtrToHand(pool.data(), &strings, static_cast<long>(pool.size()));
    QuickSort(entries.data(), static_cast<long>(names.size()), strings, nullptr, nullptr);
    std::vector<std::string> order;
    for (size_t i = 0; i < names.size(); ++i)
        order.push_back(names[entries[4 * i]]);
    // The two spellings compare equal, so either may come first. In plain byte order "Bravo" would
    // stand between them.
    EXPECT_TRUE(order[0] == "Alpha" || order[0] == "alpha");
    EXPECT_TRUE(order[1] == "Alpha" || order[1] == "alpha");
    EXPECT_EQ(order[2], "Bravo");
    EXPECT_EQ(order[3], "charlie");
    EXPECT_EQ(order[4], "delta");
    DisposeHandle(strings);
}

TEST(Sorting, SortBytesAsSignedValues)
{
    UInt8 bytes[] = {0x01, 0xFF, 0x00};
    SortBytes(bytes, 3);
    // 0xFF counts as -1 and so sorts before 0.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x01);
}

TEST(IntegerMath, RoundingDivisions)
{
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. A zero divisor gives 0.
    EXPECT_EQ(DivRound(5, 2), 3);
    EXPECT_EQ(DivRound(-5, 2), -3);
    EXPECT_EQ(DivRound(4, 3), 1);
    EXPECT_EQ(DivRound(7, 0), 0);
    SInt32 rem = 99;
    EXPECT_EQ(DivRoundSigned(-5, 2, &rem), -3);
    // The remainder belongs to the numerator after half the divisor is added in its direction: -5
    // becomes -6, which 2 divides exactly.
    EXPECT_EQ(rem, 0);
    EXPECT_EQ(DivRoundSigned(5, -2, &rem), -3);
    EXPECT_EQ(DivRoundSigned(-5, -2, &rem), 3);
    EXPECT_EQ(DivRoundSigned(7, 2, &rem), 4);
    EXPECT_EQ(rem, 0);
    EXPECT_EQ(DivRoundSigned(7, 3, &rem), 2);  // 8 / 3
    EXPECT_EQ(rem, 2);
    // The product, 10000000000, does not fit in 32 bits although the quotient does.
    EXPECT_EQ(MulDivRound(100000, 100000, 1000), 10000000);
    EXPECT_EQ(MulDivRound(7, 1, 2), 4);
    EXPECT_EQ(MulDivRound(-7, 1, 2), -4);
    // A zero divisor returns the bare product here, unlike DivRound's 0.
    EXPECT_EQ(MulDivRound(6, 7, 0), 42);
    EXPECT_EQ(MulDivRound32(7, 3, 2), 11);
    EXPECT_EQ(MulDivRound32(6, 7, 0), 42);
    SInt32 q, r;
    DivMod(-7, 2, &q, &r);
    // The quotient is cut towards zero and the remainder takes the dividend's sign: -3 * 2 - 1 =
    // -7.
    EXPECT_EQ(q, -3);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(SetByteBit(0x00, 3, true), 0x08);
    EXPECT_EQ(SetByteBit(0xFF, 7, false), 0x7F);
}

TEST(IntegerMath, ClampWithBeep)
{
    const int before = velto::win32::BeepCount();
    EXPECT_EQ(ClampWithBeep(1, 16, 5), 5);
    EXPECT_EQ(velto::win32::BeepCount(), before);
    EXPECT_EQ(ClampWithBeep(1, 16, 0), 1);
    EXPECT_EQ(ClampWithBeep(1, 16, 40), 16);
    // Two short beeps of 2 x 16 ms.
    EXPECT_EQ(velto::win32::BeepCount(), before + 2);
    EXPECT_EQ(velto::win32::LastBeepDuration(), 32u);
}

// The generator's next output is v when every word but the carry is 0.
void NextOutputIs(UInt32 v)
{
    // Good for one draw only, so it is called again before the next draw whose exact value
    // matters.
    const RandomState state{0, 0, 0, 0, v};
    RestoreRandomState(&state);
}

TEST(RandomValues, RangesFromTheLow16Bits)
{
    NextOutputIs(0x1234FFFF);
    EXPECT_EQ(RandomIndex(1), 0);
    RandomState untouched;
    SaveRandomState(&untouched);
    EXPECT_EQ(untouched.carry, 0x1234FFFFu);  // n < 2 draws nothing
    // -1 as unsigned 32 bits is 4294967295, modulo 3 is 0; -2 gives 2; -32768 gives 2.
    EXPECT_EQ(RandomIndex(3), 0);
    NextOutputIs(0x0000FFFE);
    EXPECT_EQ(RandomIndex(3), 2);
    NextOutputIs(0x7FFF8000);
    EXPECT_EQ(RandomIndex(3), static_cast<SInt32>(static_cast<UInt32>(-32768) % 3u));
    NextOutputIs(0xFFF9);
    EXPECT_EQ(RandomSymmetric(4), -3);  // -7 modulo 4 keeps its sign
    NextOutputIs(9);
    EXPECT_EQ(RandomSymmetric(4), 1);
    EXPECT_EQ(RandomSymmetric(0), 0);
    NextOutputIs(5);
    // Reversed bounds are accepted and both ends count: 7 to 10 is four values, and 5 % 4 = 1
    // gives 8.
    EXPECT_EQ(RandomBetween(10, 7), 7 + 5 % 4);
    EXPECT_EQ(RandomBetween(3, 3), 3);
    SeedRandom(12345);
    for (int i = 0; i < 1000; ++i) {
        SInt32 v = RandomIndex(7);
        ASSERT_TRUE(v >= 0 && v < 7);
        SInt32 s = RandomSymmetric(5);
        ASSERT_TRUE(s > -5 && s < 5);
    }
}

TEST(ModifierKeys, OfTheCurrentEvent)
{
    gCurrentEvent.modifiers = shiftKey | controlKey;
    EXPECT_TRUE(IsShiftKeyDown());
    EXPECT_TRUE(IsControlKeyDown());
    EXPECT_FALSE(IsCommandKeyDown());
    EXPECT_FALSE(IsOptionKeyDown());
    // One matching bit of the mask is enough: shift is down, option is not.
    EXPECT_TRUE(EventHasModifier(&gCurrentEvent, optionKey | shiftKey));
    EXPECT_FALSE(EventHasModifier(nullptr, shiftKey));
    // The event is global, so the keys set here would otherwise still look held to later tests.
    gCurrentEvent.modifiers = 0;
}

}  // namespace
