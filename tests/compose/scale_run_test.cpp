// Scale-run painting: the swung step lengths, the step fitted to a drag, and the run's notes
// along a scale towards the pointer (and back in time when dragged left), with its limits.

#include <gtest/gtest.h>

#include <vector>

#include "compose/ScaleRun.h"
#include "songdb/SongModel.h"

namespace {

SInt32 Zero(SInt32) { return 0; }

ScaleRunRequest Major()
{
    ScaleRunRequest r;
    const UInt8 major[kScaleTableSize] = {7, 2, 2, 1, 2, 2, 2, 1};
    std::copy(major, major + kScaleTableSize, r.scale);
    r.fitToDrag = false;
    r.noteLength = 96;
    r.lowVelocity = r.highVelocity = 90;
    return r;
}

std::vector<int> Keys(const std::vector<ScaleRunNote>& run)
{
    std::vector<int> k;
    for (const ScaleRunNote& n : run) k.push_back(n.key);
    return k;
}
std::vector<SInt32> Ticks(const std::vector<ScaleRunNote>& run)
{
    std::vector<SInt32> t;
    for (const ScaleRunNote& n : run) t.push_back(n.tick);
    return t;
}

}  // namespace

TEST(ScaleRun, StepLengthsSwingAndFollowTheDragsDirection)
{
    double a = 0, b = 0;
    ScaleRunStepLengths(96, 50, false, &a, &b);
    EXPECT_EQ(a, 96);
    EXPECT_EQ(b, 96);
    ScaleRunStepLengths(96, 60, true, &a, &b);
    EXPECT_NEAR(a, -115.2, 1e-9);
    EXPECT_NEAR(b, -76.8, 1e-9);
    // A drag of two beats over four steps: an eighth (half a beat) fits; exactly, the same.
    EXPECT_EQ(FitScaleRunStep(2 * gPPQ, 4, false), gPPQ / 2);
    EXPECT_EQ(FitScaleRunStep(2 * gPPQ, 4, true), gPPQ / 2);
    // Never more than half the drag.
    EXPECT_LE(FitScaleRunStep(100, 1, true), 50);
}

TEST(ScaleRun, TheRunClimbsOrFallsAlongTheScaleTowardsThePointer)
{
    ScaleRunRequest r = Major();
    r.startTick = 1000;
    r.mouseTick = 2000;
    r.startKey = 60;
    r.mouseKey = 67;  // C up to G
    std::vector<ScaleRunNote> run = PlanScaleRun(r, Zero);
    EXPECT_EQ(Keys(run), (std::vector<int>{60, 62, 64, 65, 67}));
    EXPECT_EQ(Ticks(run), (std::vector<SInt32>{1000, 1096, 1192, 1288, 1384}));
    EXPECT_EQ(run[0].velocity, 90);
    // Dragged left and down: back in time, falling.
    r.mouseTick = 500;
    r.mouseKey = 55;
    run = PlanScaleRun(r, Zero);
    EXPECT_EQ(Keys(run), (std::vector<int>{60, 59, 57, 55}));
    EXPECT_EQ(Ticks(run), (std::vector<SInt32>{1000, 904, 808, 712}));
    // A run that would pass the first tick ends there; one over the whole keyboard stops at its
    // end, within 128 steps.
    r.startTick = 150;
    r.mouseTick = 1;
    EXPECT_EQ(PlanScaleRun(r, Zero).size(), 2u);
    r.startTick = 1;
    r.mouseTick = 1000000;
    r.startKey = 0;
    r.mouseKey = 127;
    const UInt8 chromatic[kScaleTableSize] = {12, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::copy(chromatic, chromatic + kScaleTableSize, r.scale);
    run = PlanScaleRun(r, Zero);
    EXPECT_EQ(run.size(), 128u);
    EXPECT_EQ(run.back().key, 127);
}
