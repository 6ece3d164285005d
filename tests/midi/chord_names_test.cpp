// Chord names of held pitches over the program's chords: a lone note, root position before
// inversions, the whole-tone pair read as a dominant seventh, incomplete chords and the minor
// chord on the sixth.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "tests/compose/scale_lists_fixture.h"

namespace {

struct Named {
    std::string name;
    UInt16 mask;
    SInt32 root;
};

Named Name(const std::vector<UInt8>& pitches)
{
    UInt8 list[17] = {static_cast<UInt8>(pitches.size())};
    for (size_t i = 0; i < pitches.size(); ++i) list[1 + i] = pitches[i];
    const SInt32 lowest = PitchesToSteps(list);
    Named n{};
    if (!IdentifyChord(lowest, list, &n.name, false, &n.mask, &n.root)) n.name = "(none)";
    return n;
}

}  // namespace

TEST(ChordNames, HeldPitchesAreNamedFromTheChordTable)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    struct Case {
        std::vector<UInt8> pitches;
        const char* name;
        UInt16 mask;
        SInt32 root;
    };
    const Case cases[] = {
        {{62}, "D", 1, 62},
        {{60, 64, 67}, "C", 0x091, 60},
        {{67, 60, 64, 60}, "C", 0x091, 60},   // any order, duplicates
        {{60, 63, 67, 70}, "Cm7", 0x489, 60},  // not Eb6: root position comes first
        {{58, 60}, "C7", 0x491, 60},           // a whole tone: root and seventh a tone up
        {{60, 64, 69}, "Am", 0x211, 0},        // named as A minor, the set kept as it is
        {{64, 67, 72}, "C", 0x091, 72},        // the first inversion: its root the C above
        {{62, 65, 69, 72}, "Dm7", 0x489, 62},
    };
    for (const Case& c : cases) {
        const Named n = Name(c.pitches);
        EXPECT_EQ(n.name, c.name) << c.name;
        EXPECT_EQ(n.mask, c.mask) << c.name;
        EXPECT_EQ(n.root, c.root) << c.name;
    }
    // An incomplete chord: C, E and B flat match the dominant seventh with its fifth missing.
    EXPECT_EQ(Name({60, 64, 70}).name, "C7");
    // The held keys of a keyboard: more than 15 name nothing.
    bool held[128] = {};
    for (int k : {55, 59, 62, 65}) held[k] = true;
    EXPECT_EQ(ChordNameOfKeys(held), "G7");
    for (int k = 40; k < 56; ++k) held[k] = true;
    EXPECT_EQ(ChordNameOfKeys(held), "");
}

TEST(ChordNames, MasksRotateAroundTheOctave)
{
    const UInt16 m = 0x091;
    EXPECT_EQ(RotatePitchMask(m, 0), m);
    EXPECT_EQ(RotatePitchMask(m, 12), m);
    EXPECT_EQ(RotatePitchMask(m, -1), RotatePitchMask(m, 11));
    EXPECT_EQ(RotatePitchMask(0x091, 4), 0x109);  // C E G seen from E: E G C
    const UInt8 seventh[] = {4, 4, 3, 3, 2};
    EXPECT_EQ(PitchMaskFromSteps(seventh), 0x491);
}
