/*
 * Checks the tick count and the key map through injected state. The tick tests read TickCount
 * around a sleep or a Delay, first on the running clock and then on a frozen one. The key test
 * injects taps of Q and reads them back through two calls that treat a finished tap differently.
 */
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinUser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(ToolboxTicks, RunSixtyPerSecondAndNeverGoBack)
{
    UInt32 first = TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    UInt32 later = TickCount();
    // 120 ms at 60 ticks a second is 7.2 ticks, so a bound of 6 leaves room for rounding.
    EXPECT_GE(later - first, 6u);
    unsigned long final = 0;
    Delay(3, &final);
    EXPECT_GE(final, later + 3);
}

TEST(ToolboxTicks, FrozenForTests)
{
    ToolboxTestSetTicks(1000);
    EXPECT_EQ(TickCount(), 1000u);
    ToolboxTestAdvanceTicks(60);
    EXPECT_EQ(TickCount(), 1060u);
    unsigned long final = 0;
    Delay(120, &final);  // advances the frozen count, no waiting
    EXPECT_EQ(final, 1180u);
    ToolboxTestReleaseTicks();
    // Once released, the count goes on from 1060 + 120 = 1180; the upper bound allows less than
    // one second to have passed.
    UInt32 t = TickCount();
    EXPECT_GE(t, 1180u);
    EXPECT_LT(t, 1180u + 60u);
}

// Q is Mac key code 12: bit 4 of byte 1.
bool QIn(const KeyMap keys) { return (keys[1] & 0x10) != 0; }

TEST(ToolboxKeys, AKeyTappedBetweenTwoReadsIsSeenOnceByTheReadThatTakesPresses)
{
    KeyMap keys;
    GetKeysAndPresses(keys);  // whatever earlier tests pressed
    velto::win32::InjectKey('Q', true);
    velto::win32::InjectKey('Q', false);
    GetKeys(keys);
    EXPECT_FALSE(QIn(keys)) << "the held keys alone: Q is up";
    velto::win32::InjectKey('Q', true);
    velto::win32::InjectKey('Q', false);
    GetKeysAndPresses(keys);
    EXPECT_TRUE(QIn(keys)) << "the tap is seen";
    GetKeysAndPresses(keys);
    EXPECT_FALSE(QIn(keys)) << "once";
    velto::win32::InjectKey('Q', true);
    GetKeysAndPresses(keys);
    EXPECT_TRUE(QIn(keys));
    GetKeysAndPresses(keys);
    EXPECT_TRUE(QIn(keys)) << "a held key stays down";
    velto::win32::InjectKey('Q', false);
    GetKeysAndPresses(keys);
    EXPECT_FALSE(QIn(keys));
}

}  // namespace
