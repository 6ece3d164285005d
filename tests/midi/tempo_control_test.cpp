// The tempo arithmetic of the transport: tapped tempos, tempo ramps, the slider's scale, the
// stepped tempo scale and the texts of the counters and the tempo fields.

#include <gtest/gtest.h>

#include <string>

#include "editors/conductor/ConductorDialogs.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/transport/TempoControl.h"
#include "midi/transport/TransportDisplays.h"

namespace {

std::string Text(ConstStr255Param p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

}  // namespace

TEST(TapTempo, TwoTapsGiveTheTempoOfTheirIntervalWithinTheTempoRange)
{
    struct Case {
        SInt32 ms;
        UInt16 tempo;
    };
    const Case cases[] = {
        {0, 0},        // two taps in the same message time measure nothing (no division by zero)
        {-20, 0},      // a clock that went back
        {500, 1200},   // 120 BPM
        {333, 1802},   // rounded to the nearest tenth
        {134, 4478},   // near the top of the range
        {133, 0},      // 451.1 BPM: above 450.0, refused
        {5000, 120},   // 12.0 BPM
        {5100, 0},     // below 12.0 BPM
    };
    for (const Case& c : cases) EXPECT_EQ(TapTempoFromInterval(c.ms), c.tempo) << c.ms << " ms";
}

TEST(TempoRamp, ARampEndsAtItsTempoAndAOneTickRangeWritesIt)
{
    TempoPoint points[64];
    // A one-tick range (and an empty one) writes the end tempo there instead of dividing by zero.
    for (SInt32 end : {100, 99}) {
        ASSERT_EQ(RampTempos(100, end, 96, 1000, 1400, points, 64), 1);
        EXPECT_EQ(points[0].tick, 100);
        EXPECT_EQ(points[0].tempo, 1400);
    }
    // 0..1536 in steps of 96: 16 steps up from 100.0 and the end tempo at the last tick.
    const int n = RampTempos(0, 1536, 96, 1000, 2000, points, 64);
    ASSERT_EQ(n, 17);
    EXPECT_EQ(points[0].tempo, 1000);
    EXPECT_EQ(points[n - 1].tick, 1536);
    EXPECT_EQ(points[n - 1].tempo, 2000);
    for (int i = 1; i < n; ++i) {
        EXPECT_GT(points[i].tick, points[i - 1].tick);
        EXPECT_GE(points[i].tempo, points[i - 1].tempo);
    }
    // Downwards, and a list too short for the ramp still ends on the end tempo.
    const int m = RampTempos(0, 1536, 96, 3000, 1500, points, 4);
    ASSERT_EQ(m, 4);
    EXPECT_EQ(points[3].tick, 1536);
    EXPECT_EQ(points[3].tempo, 1500);
    EXPECT_LE(points[2].tempo, points[1].tempo);
}

TEST(TempoSlider, PositionsMapToWholeBeatsPerMinuteAndBack)
{
    const SInt16 range = 96;
    EXPECT_EQ(TempoForSliderPosition(0, range), 120);
    EXPECT_EQ(TempoForSliderPosition(range, range), 3000);
    EXPECT_EQ(TempoForSliderPosition(-5, range), 120);      // clamped to the track
    EXPECT_EQ(TempoForSliderPosition(range + 9, range), 3000);
    EXPECT_EQ(TempoForSliderPosition(10, 0), 1200);         // no track: the default tempo
    for (SInt16 p = 0; p <= range; ++p) {
        const UInt16 t = TempoForSliderPosition(p, range);
        EXPECT_EQ(t % 10, 0) << p;
        EXPECT_NEAR(SliderPositionForTempo(t, range), p, 1) << p;
    }
    EXPECT_EQ(SliderPositionForTempo(4500, range), range);
}

TEST(TempoScale, StepsMoveTheScaledTempoByATenthAndStopAtTheRange)
{
    // From unity at 120.0 one step up gives at least 120.1, one down at most 119.9.
    const UInt16 up = SteppedTempoScale(kUnityTempoScale, 1200, 1);
    const UInt16 down = SteppedTempoScale(kUnityTempoScale, 1200, -1);
    EXPECT_GE(ScaleTempo(1200, up), 1201);
    EXPECT_LE(ScaleTempo(1200, down), 1199);
    EXPECT_GT(up, kUnityTempoScale);
    EXPECT_LT(down, kUnityTempoScale);
    // At the ends of 12.0 .. 450.0 the scale stays.
    EXPECT_EQ(SteppedTempoScale(kUnityTempoScale, kMaxTempo, 1), kUnityTempoScale);
    EXPECT_EQ(SteppedTempoScale(kUnityTempoScale, kMinTempo, -1), kUnityTempoScale);
}

TEST(TransportTexts, TempoAndTimeTexts)
{
    struct TenthsCase {
        long value;
        const char* text;
        int missing;
    };
    const TenthsCase tenths[] = {{1200, "120.0", 0}, {5, ".5", 3}, {45, "4.5", 2}, {4500, "450.0", 0}, {-15, "-1.5", 2}};
    for (const TenthsCase& c : tenths) {
        Str255 out;
        EXPECT_EQ(InsertDecimalPoint(out, c.value), c.missing) << c.value;
        EXPECT_EQ(Text(out), c.text) << c.value;
    }

    Str255 smpte{0};
    FormatSmpteTime(1, 2, 3, 4, 56, smpte);
    EXPECT_EQ(Text(smpte), "1:02:03:04.56");

    struct RoundedCase {
        long h, m, s, f;
        const char* text;
    };
    const RoundedCase rounded[] = {
        {0, 0, 5, 14, "0:05"},     // under half a second of frames
        {0, 0, 5, 15, "0:06"},     // 15 frames round up
        {0, 59, 59, 20, "1:00:00"},  // the carry reaches the hours
        {2, 3, 4, 0, "2:03:04"},
    };
    for (const RoundedCase& c : rounded) {
        Str255 out{0};
        FormatRoundedTime(c.h, c.m, c.s, c.f, out);
        EXPECT_EQ(Text(out), c.text) << c.text;
    }
}
