/*
 * Checks the generator's small state helpers on plain values, with no fixture or settings. They
 * cover naming a method, placing the chord root above the scale root, and keeping the log, the
 * phrase slots and note counts within bounds. Most cases sit at or just past a limit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "compose/GeneratorState.h"

TEST(GeneratorState, MethodNamesAndTheNameOfAnyOtherValue)
{
    const struct {
        int method;
        const char* name;
    } cases[] = {{0, "Norm"}, {1, "Alt "}, {4, "MuCo"}, {6, "ScSp"}, {9, "Turn"},
                 {10, "????"}, {11, "????"}, {255, "????"}, {-1, "????"}};
    for (const auto& c : cases) EXPECT_EQ(std::string(MethodName(c.method)), c.name) << c.method;
    // One buffer: a name taken is overwritten by the next call.
    const char* first = MethodName(2);
    MethodName(3);
    EXPECT_EQ(std::string(first), "Chrd");
}

TEST(GeneratorState, TheChordRootAboveTheScaleRootWrapsIntoAnOctave)
{
    const struct {
        UInt8 chordRoot, scaleRoot;
        // The offset is chord root minus scale root, plus 12 when negative: 2 over 7 gives -5, so
        // 7.
        int offset;
    } cases[] = {{7, 0, 7}, {0, 0, 0}, {2, 7, 7}, {0, 11, 1}, {11, 0, 11}};
    for (const auto& c : cases) {
        ChordContext context{};
        context.chordRoot = c.chordRoot;
        context.scaleRoot = c.scaleRoot;
        EXPECT_EQ(KeyRootOffset(context), c.offset) << int(c.chordRoot) << " over " << int(c.scaleRoot);
    }
}

TEST(GeneratorState, TheRunsRecordsKeepTheirBounds)
{
    MethodLog log{};
    for (int i = 0; i < 130; ++i) LogMethod(log, i * 10, static_cast<UInt8>(i % 10));
    // The log keeps the first 128 entries and drops later ones: the last kept is i = 127 at tick
    // 1270.
    EXPECT_EQ(log.count, kMethodLogEntries);
    EXPECT_EQ(log.entries[127].tick, 1270);

    auto memory = std::make_unique<PhraseMemory>();
    PhraseRecord phrase{};
    phrase.noteCount = 3;
    phrase.method = kMethodTrackSync;
    StorePhrase(*memory, 2, phrase);
    EXPECT_EQ(memory->slots[2].method, kMethodNormal);
    EXPECT_TRUE(IsEmptySlot(memory->slots[1]));
    StorePhrase(*memory, kMemorySlots, phrase);  // out of range: nothing written

    phrase.pitchBefore = -2;
    phrase.pitches[0] = 5;
    EXPECT_EQ(PitchAt(phrase, -1), -2);
    EXPECT_EQ(PitchAt(phrase, 0), 5);
    // Both a zero and an oversized count become 1; 129 isn't cut to the nearest limit.
    for (UInt16 count : {0, 129}) {
        phrase.noteCount = count;
        ClampNoteCount(phrase);
        EXPECT_EQ(phrase.noteCount, 1);
    }
}
