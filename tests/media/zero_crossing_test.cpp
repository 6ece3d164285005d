// Zero crossings of a track's audio: the scan's rules on a few samples, and the search on an
// imported sine, by level, across a gap and without audio.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "editors/sequence/TimeSelection.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/TrackRegions.h"
#include "media/ZeroCrossing.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/MenuCommands.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

TEST(ZeroCrossing, TheScanStopsAtZeroOrAtTheSideOfASignChangeWithinTheTolerance)
{
    struct Case {
        std::vector<double> samples;
        SInt64 from;
        int step;
        double tolerance;
        SInt64 expected;
    };
    for (const Case& c : {
             Case{{5, 3, 0, -2}, 0, 1, 1, 2},         // exactly zero
             Case{{5, 3, -1, -2}, 0, 1, 1, 2},        // the newer side of the change is near enough
             Case{{5, 1, -9, -2}, 0, 1, 1, 1},        // else the older side
             Case{{5, 4, -9, -2}, 0, 1, 1, -1},       // neither: none in the buffer
             Case{{5, 4, -9, -2}, 0, 1, 32767, 2},    // a loose level takes any change
             Case{{-3, -1, 4, 6}, 3, -1, 1, 1},       // backwards: the newer side is the earlier one
             Case{{1, 2, 3}, 5, 1, 1, -1},            // a start outside the buffer
         })
        EXPECT_EQ(ScanZeroCrossing(c.samples, c.from, c.step, c.tolerance), c.expected);
    EXPECT_EQ(ZeroCrossingTolerance(2, 8, false), 5);
    EXPECT_EQ(ZeroCrossingTolerance(2, 16, false), 64);
    EXPECT_EQ(ZeroCrossingTolerance(2, 24, false), 64 * 256);
    EXPECT_NEAR(ZeroCrossingTolerance(1, 32, true), 1.0, 1e-9);
}

TEST(ZeroCrossing, TheSearchFindsTheNearerCrossingOfTheTracksAudio)
{
    ResetAudioForTest();
    SInt64 out = 7;
    EXPECT_EQ(FindNearestZeroCrossing(1000, &out, 3), paramErr);  // no audio yet
    EXPECT_EQ(out, 0);
    // A 300 Hz sine at 96 kHz without dither crosses zero every 160 frames.
    const fs::path folder = velto::test::TestHome() / "zero";
    fs::create_directories(folder);
    const fs::path p = folder / "Sine.wav";
    ASSERT_EQ(velto::test::RunCommand({"sox", "-D", "-n", "-r", "96000", "-b", "16", "-c", "1", p.string(), "synth", "1",
                                       "sine", "300"}),
              0);
    FSSpec spec{};
    NativePathNameToFSSpec(p.c_str(), &spec, 0);
    ASSERT_EQ(ImportAudioFile(&spec, false, false, true, 0, false), noErr);
    ASSERT_NE(GetActiveTrackAudioData(), nullptr);
    struct Case {
        SInt64 frame;
        int level;
        SInt64 low, high;  // where the crossing may lie (the sine's samples round either way)
    };
    for (const Case& c : {Case{1000, 3, 959, 961}, Case{1100, 3, 1119, 1121}, Case{1030, 2, 959, 961}, Case{1040, 3, 1119, 1121},  // a tie goes ahead
                         
                          Case{0, 3, 0, 0}, Case{-5, 3, 0, 0}}) {
        SInt64 hit = -1;
        EXPECT_EQ(FindNearestZeroCrossing(c.frame, &hit, c.level), noErr) << c.frame;
        EXPECT_GE(hit, c.low) << c.frame;
        EXPECT_LE(hit, c.high) << c.frame;
    }
    // A selection dragged over the audio takes the crossings while Zero Crossing is on.
    gZeroCrossingMode = 3;
    SetTimeSelectionFromSamples(0, 0, 96000.0f);
    SetSelectionSamplesFromDrag(1000, 1100);
    EXPECT_NEAR(double(gSelectionStart.samples), 960, 1);
    EXPECT_NEAR(double(gSelectionEnd.samples), 1120, 1);
    gZeroCrossingMode = 0;
    SetSelectionSamplesFromDrag(1000, 1100);
    EXPECT_EQ(SInt64(gSelectionStart.samples), 1000);
    // A gap of silence is its own crossing.
    Handle list = AudioBlockRegions(GetActiveTrackAudioData());
    ASSERT_EQ(InsertRegionGap(list, 20000, 30000), noErr);
    SInt64 hit = -1;
    EXPECT_EQ(FindNearestZeroCrossing(25000, &hit, 3), noErr);
    EXPECT_EQ(hit, 25000);
    ClearAudioFileTable();
}
