// Scrubbing: mouse motion becomes a speed that the drivers are ramped to without jumps, the
// speed decays while the mouse holds still and turns round when the drag does.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/Scrub.h"

namespace {

std::vector<SInt32> gSpeeds;
void RecordSpeed(SInt32 speed) { gSpeeds.push_back(speed); }

// A driver in the list that notes each speed it is given.
struct SpeedDriver {
    AudioDriver d;
    EngineChannel master;
    AudioDriver* saved;
    SpeedDriver()
    {
        d.SetPlaybackSpeed = RecordSpeed;
        d.masterChannel = &master;
        saved = gAudioDriverList;
        gAudioDriverList = &d;
        gSpeeds.clear();
    }
    ~SpeedDriver() { gAudioDriverList = saved; }
};

}  // namespace

TEST(Scrub, TheDriversSpeedIsRampedInStepsTowardsTheTarget)
{
    SpeedDriver driver;
    struct Case {
        float from, to;
    };
    for (const Case& k : {Case{0, 4}, Case{4, 0}, Case{1, 8}, Case{8, 1}, Case{-3, 0}, Case{0, -2}}) {
        SCOPED_TRACE(testing::Message() << k.from << " to " << k.to);
        gSpeeds.clear();
        RampPlaybackSpeed(k.from, k.to);
        ASSERT_FALSE(gSpeeds.empty());
        const SInt32 target = std::max<SInt32>(1, static_cast<SInt32>(65536 * std::abs(k.to)));
        EXPECT_EQ(gSpeeds.back(), target);
        // Every step is at most a quarter more, or a quarter less, than the one before.
        double previous = std::max(65536.0 * std::abs(k.from), 1.0);
        for (SInt32 v : gSpeeds) {
            EXPECT_LE(v, std::max(previous * 1.25 + 1, static_cast<double>(target)));
            EXPECT_GE(v, std::min(previous * 0.75 - 1, static_cast<double>(target)));
            previous = v;
        }
    }
}

TEST(Scrub, TheSpeedFollowsTheMouseDecaysWhenItHoldsStillAndTurnsWithTheDrag)
{
    ScrubState s;
    s.rate = 48000;
    s.moved = 1;
    gScrubMode = 1;
    UInt32 now = 100;
    // A drag of 4800 frames a tick, forwards.
    float speed = NextScrubSpeed(&s, 4800, ++now, 256, 1, false);
    EXPECT_FLOAT_EQ(speed, 0.1f);
    s.speed = speed;
    // A faster one adds to the speed.
    speed = NextScrubSpeed(&s, 4800 + 9600, ++now, 256, 1, false);
    EXPECT_FLOAT_EQ(speed, 0.3f);
    s.speed = speed;
    // Holding still halves it every pass; a move within one buffer counts as holding still.
    speed = NextScrubSpeed(&s, 14400, ++now, 256, 1, false);
    EXPECT_FLOAT_EQ(speed, 0.15f);
    s.speed = speed;
    speed = NextScrubSpeed(&s, 14400 + 100, ++now, 256, 1, false);
    EXPECT_FLOAT_EQ(speed, 0.075f);
    s.speed = speed;
    // Backwards: the speed turns round (at most normal speed).
    speed = NextScrubSpeed(&s, 14500 - 4800, ++now, 256, 1, false);
    EXPECT_FLOAT_EQ(speed, -0.075f);
    s.speed = 6;
    speed = NextScrubSpeed(&s, 9700 - 100000, ++now, 256, 1, false);
    EXPECT_FLOAT_EQ(speed, -1.0f);
    // Far too fast: at most 8; the S key plays at normal speed in the drag's direction.
    s.speed = 7.9f;
    s.lastDistance = 0;
    EXPECT_FLOAT_EQ(NextScrubSpeed(&s, s.lastPosition + 480000, ++now, 256, 1, false), 8.0f);
    s.speed = 2;
    s.lastDistance = 0;
    EXPECT_FLOAT_EQ(NextScrubSpeed(&s, s.lastPosition + 48000, ++now, 256, 1, true), 1.0f);
    gScrubMode = 1;
}
