// The automatic slow-down: while the clock holds its tempo (fast forward) and the user interface
// has not sampled the mouse for 45 ticks of TickCount, a clock tick that is still behind drops the
// held tempo by 10 BPM, never below 12 BPM.

#include <gtest/gtest.h>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacEvents.h"
#include "tests/midi/engine_fixture.h"

namespace {

int gTicksRun = 0;
void CountTick() { ++gTicksRun; }

}  // namespace

TEST(SlowDown, AStalledInterfaceLowersTheHeldTempoWhileTicksAreLate)
{
    ResetEngineForTest();
    const TickRoutine saved = gTickRoutine;
    gTickRoutine = CountTick;
    struct Case {
        UInt16 held;
        UInt32 idleTicks;
        SInt32 late;
        UInt16 after;
    };
    for (const Case& c : {Case{1000, 100, 5, 900}, Case{1000, 10, 5, 1000}, Case{1000, 100, 1, 1000}, Case{150, 100, 5, 120}}) {
        gClockFlags.store(kClockTempoHoldBit);
        gTempoHold = c.held;
        gLastUserActivityTicks = TickCount() - c.idleTicks;
        gLateTicks = c.late;
        InternalClockTick();
        EXPECT_EQ(gTempoHold, c.after) << c.held << " " << c.idleTicks << " " << c.late;
        EXPECT_NE(gClockFlags.load() & kClockTempoHoldBit, 0);
    }
    gClockFlags.store(0);
    gLateTicks = 0;
    gTickRoutine = saved;
}
