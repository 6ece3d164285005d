/*
 * Pins the margin that allocating, resizing and copying handles must leave free, by setting the
 * simulated free memory and asking for one byte either side of the limit. Both tests put the
 * setting back to -1 when they are done with it, since it outlasts the test that made it.
 */
#include "platform/toolbox/ToolboxTesting.h"
#include "shell/GuardedMemory.h"

#include <gtest/gtest.h>

namespace {

TEST(GuardedMemory, ReserveBoundary)
{
    ToolboxTestSetFreeMemory(100000);
    Size size = LargestFreeBlock() - kMemoryReserve;
    EXPECT_EQ(NewHandleSafe(size), nullptr);  // exactly size + 32768 free: refused
    EXPECT_EQ(gMemError, memFullErr);
    Handle h = NewHandleSafe(size - 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gMemError, noErr);
    EXPECT_EQ((*h)[0], 0);
    DisposeHandleAndClear(&h);
    EXPECT_EQ(h, nullptr);
    DisposeHandleAndClear(&h);  // a null variable is left alone
    ToolboxTestSetFreeMemory(-1);
}

TEST(GuardedMemory, ResizeAndCopyKeepTheReserve)
{
    ToolboxTestSetFreeMemory(50000);
    Handle h = NewHandleSafe(1000);
    ASSERT_NE(h, nullptr);
    Size free = LargestFreeBlock();  // 49000
    // Only the growth counts against free memory: 49000 - 32768 = 16232 more bytes would leave
    // exactly the reserve and are refused, while 16231 are granted.
    EXPECT_EQ(SetHandleSizeSafe(h, 1000 + free - kMemoryReserve), memFullErr);
    EXPECT_EQ(GetHandleSize(h), 1000);
    EXPECT_EQ(SetHandleSizeSafe(h, 1000 + free - kMemoryReserve - 1), noErr);
    ToolboxTestSetFreeMemory(0);
    EXPECT_EQ(SetHandleSizeSafe(h, 10), noErr);  // a shrink is never refused
    EXPECT_EQ(GetHandleSize(h), 10);
    // Starts non-null so that the check below proves a failed copy sets it to null.
    Handle copy = reinterpret_cast<Handle>(1);
    EXPECT_EQ(CopyHandleSafe(h, &copy), memFullErr);
    EXPECT_EQ(copy, nullptr);
    ToolboxTestSetFreeMemory(-1);
    ASSERT_EQ(CopyHandleSafe(h, &copy), noErr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GetHandleSize(copy), 10);
    DisposeHandle(copy);
    DisposeHandle(h);
    // A request near the top of the range never wraps into a margin.
    EXPECT_EQ(NewHandleSafe(0x7FFFFFFFFFFFFFFF), nullptr);
}

}  // namespace
