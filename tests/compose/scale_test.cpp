// The current scale: pitches moved along its degrees from the current key's tonic, an off-scale
// pitch first put onto the nearer scale tone.

#include <gtest/gtest.h>

#include "compose/ScaleLists.h"
#include "tests/compose/scale_lists_fixture.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"

TEST(CurrentScale, PitchesMoveAlongTheScaleFromTheKeysTonic)
{
    ScaleListsForTest lists;
    ASSERT_TRUE(lists.ok);
    const UInt8 savedKey = gConductorState.key;
    struct Case {
        const char* what;
        int tonic;
        bool minor;
        SInt32 scale;
        int pitch, steps, want;
    } cases[] = {
        {"D major: A up a degree is B", 2, false, 1, 57, 1, 59},
        {"D major: two degrees up from A is C#", 2, false, 1, 57, 2, 61},
        {"D major: down past the tonic", 2, false, 1, 62, -2, 59},
        {"a scale tone stays", 2, false, 1, 66, 0, 66},
        {"C between B and C#: as near to both, the lower", 2, false, 1, 60, 0, 59},
        {"C# in C major: as near to C as to D, C, then a degree up", 0, false, 1, 61, 1, 62},
        {"A minor walks A's own minor scale", 9, true, 2, 69, 2, 72},
        {"A minor: a degree below A is G", 9, true, 2, 69, -1, 67},
        {"major pentatonic from C: three degrees up from E is the next C", 0, false, 6, 64, 3, 72},
        {"an id that names no scale is chromatic", 0, false, 999, 60, 5, 65},
        {"held to the top key", 0, false, 1, 120, 20, 127},
        {"held to the bottom key", 0, false, 1, 2, -10, 0},
    };
    for (const Case& c : cases) {
        gConductorState.key = MakeKeyByte(c.tonic, c.minor);
        ASSERT_EQ(GetKeyTonic(), c.tonic) << c.what;
        LoadScaleById(c.scale);
        EXPECT_EQ(TransposeInScale(c.pitch, c.steps), c.want) << c.what;
    }
    // The steps from the tonic to the scale tone at or above a pitch, and how far above it lies.
    gConductorState.key = MakeKeyByte(0, false);
    ResetScaleToMajor();
    int distance = -1;
    EXPECT_EQ(FindScaleStep(61, &distance), 1);  // C#: D, one step from C, a semitone above
    EXPECT_EQ(distance, 1);
    EXPECT_EQ(FindScaleStep(59, &distance), 6);  // B, the seventh degree
    EXPECT_EQ(distance, 0);
    gConductorState.key = MakeKeyByte(7, false);
    EXPECT_EQ(FindScaleStep(60, &distance), 3);  // C in G major, from the G below
    EXPECT_EQ(distance, 0);
    gConductorState.key = savedKey;
    ResetScaleToMajor();
}
