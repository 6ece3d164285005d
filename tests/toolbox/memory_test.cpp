/*
 * Checks the handle and pointer calls of the toolbox memory layer by what they leave behind:
 * sizes, contents, block addresses and the code in MemError. That code belongs to the latest call,
 * so each check of it follows directly on the call it judges. Two test hooks reach state shared by
 * the process: one reads the total of allocated bytes, the other sets a limit on free memory,
 * which its test lifts again before it ends.
 */
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

std::vector<char> Bytes(Handle h) { return std::vector<char>(*h, *h + GetHandleSize(h)); }

TEST(MemoryManager, HandlesAllocateClearAndDispose)
{
    // The total is compared with this starting value, not with zero, because blocks allocated
    // before this test may still be counted. The 140 expected below is 100 for the handle and 40
    // for the pointer, so only requested bytes count, with no overhead.
    Size before = ToolboxTestAllocatedBytes();
    Handle h = NewHandleClear(100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ((*h)[i], 0);
    Ptr p = NewPtrClear(40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetPtrSize(p), 40);
    EXPECT_EQ(ToolboxTestAllocatedBytes(), before + 140);
    DisposeHandle(h);
    DisposePtr(p);
    EXPECT_EQ(ToolboxTestAllocatedBytes(), before);
    DisposeHandle(nullptr);
    EXPECT_EQ(MemError(), noErr);

    // A handle of size zero still has a block, so its master pointer is not null. That sets it
    // apart from the result of NewEmptyHandle, whose master pointer is null.
    Handle zero = NewHandle(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_NE(*zero, nullptr);
    EXPECT_EQ(GetHandleSize(zero), 0);
    DisposeHandle(zero);
}

TEST(MemoryManager, SetHandleSizeKeepsContentsAndMovesOnlyWhenUnlocked)
{
    Handle h = NewHandle(16);
    for (int i = 0; i < 16; ++i)
        (*h)[i] = static_cast<char>(i);
    SetHandleSize(h, 1 << 20);
    ASSERT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(h), 1 << 20);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((*h)[i], i);

    // Bytes from 8 on are given up here, and the shrink to 4 below gives up bytes 4 to 7 as well.
    // That is why only the first four values are compared after the failed growth.
    SetHandleSize(h, 8);
    EXPECT_EQ(GetHandleSize(h), 8);
    HLock(h);
    EXPECT_TRUE(HGetState(h) & kHandleLockedMask);
    Ptr pinned = *h;
    SetHandleSize(h, 4);  // a locked block can shrink in place
    EXPECT_EQ(MemError(), noErr);
    SetHandleSize(h, 8);  // and grow back into its room
    EXPECT_EQ(MemError(), noErr);
    SetHandleSize(h, 4096);  // but never move
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(RecentMemError(), memFullErr);
    EXPECT_EQ(*h, pinned);
    EXPECT_EQ(GetHandleSize(h), 8);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*h)[i], i);
    HUnlock(h);
    // The same request that failed under the lock succeeds now, because the block may move.
    // Pointers taken from *h before this call, such as pinned, must not be used after it.
    SetHandleSize(h, 4096);
    EXPECT_EQ(MemError(), noErr);
    DisposeHandle(h);
}

TEST(MemoryManager, StateSavesAndRestores)
{
    Handle h = NewHandle(4);
    SignedByte saved = HGetState(h);
    EXPECT_EQ(saved, 0);
    HLock(h);
    HPurge(h);
    HSetRBit(h);
    SignedByte all = HGetState(h);
    EXPECT_EQ(all & (kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask),
              kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask);
    // HSetState replaces the whole set of flags: the saved 0 clears all three, and restoring the
    // second value sets them again in one call.
    HSetState(h, saved);
    EXPECT_EQ(HGetState(h), 0);
    HSetState(h, all);
    EXPECT_EQ(HGetState(h), all);
    HNoPurge(h);
    HClrRBit(h);
    HUnlock(h);
    EXPECT_EQ(HGetState(h), 0);
    DisposeHandle(h);
}

TEST(MemoryManager, CopiesAndAppends)
{
    const char text[] = "abcdef";
    Handle a = nullptr;
    ASSERT_EQ(PtrToHand(text, &a, 6), noErr);
    // HandToHand reads the source from the variable and puts the new handle in its place, so copy
    // starts as an alias of a. Afterwards there are two separate handles and both must be
    // disposed.
    Handle copy = a;
    ASSERT_EQ(HandToHand(&copy), noErr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(Bytes(copy), Bytes(a));
    (*copy)[0] = 'X';
    EXPECT_EQ((*a)[0], 'a');

    ASSERT_EQ(HandAndHand(a, copy), noErr);
    EXPECT_EQ(std::string(*copy, 12), "Xbcdefabcdef");
    ASSERT_EQ(PtrAndHand("gh", copy, 2), noErr);
    EXPECT_EQ(std::string(*copy, 14), "Xbcdefabcdefgh");
    ASSERT_EQ(PtrToXHand("zz", copy, 2), noErr);
    EXPECT_EQ(std::string(*copy, GetHandleSize(copy)), "zz");

    // A handle appended to itself, and bytes taken from the handle's own data while it grows.
    ASSERT_EQ(HandAndHand(a, a), noErr);
    EXPECT_EQ(std::string(*a, GetHandleSize(a)), "abcdefabcdef");
    // The source lies inside the block being grown from 12 to 18 bytes. If the block moves, the
    // old address is stale, so the append has to find the source again in the new block.
    ASSERT_EQ(PtrAndHand(*a + 6, a, 6), noErr);
    EXPECT_EQ(std::string(*a, GetHandleSize(a)), "abcdefabcdefabcdef");

    Handle none = nullptr;
    EXPECT_EQ(HandToHand(&none), nilHandleErr);
    DisposeHandle(a);
    DisposeHandle(copy);
}

TEST(MemoryManager, BlockMoveAllowsOverlap)
{
    char buf[16];
    std::iota(buf, buf + 16, 0);
    // A plain copy from low to high would overwrite bytes 4 to 7 before reading them and give 0,
    // 1, 2, 3, 0, 1, 2, 3.
    BlockMove(buf, buf + 4, 8);  // forward overlap
    EXPECT_EQ(std::vector<char>(buf + 4, buf + 12), std::vector<char>({0, 1, 2, 3, 4, 5, 6, 7}));
    std::iota(buf, buf + 16, 0);
    BlockMoveData(buf + 4, buf, 8);  // backward overlap
    EXPECT_EQ(std::vector<char>(buf, buf + 8), std::vector<char>({4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(MemoryManager, FreeMemoryLimitGovernsAllocationAndMaxBlock)
{
    ToolboxTestSetFreeMemory(100000);
    EXPECT_EQ(MaxBlock(), 100000);
    EXPECT_EQ(FreeMem(), 100000);
    Handle h = NewHandle(60000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(MaxBlock(), 40000);
    EXPECT_EQ(NewHandle(40001), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(NewPtr(40001), nullptr);
    EXPECT_EQ(RecentMemError(), memFullErr);
    // One byte over the whole limit fails and leaves the handle at 60000. The later growth to
    // exactly 100000 passes because only the extra 40000 is charged, not a second full block.
    SetHandleSize(h, 100001);
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(GetHandleSize(h), 60000);
    Handle dup = h;
    // A copy needs another 60000 bytes with 40000 left. On failure the variable keeps the original
    // handle, so the caller does not lose it.
    EXPECT_EQ(HandToHand(&dup), memFullErr);
    EXPECT_EQ(dup, h);
    SetHandleSize(h, 100000);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(MaxBlock(), 0);
    DisposeHandle(h);
    EXPECT_EQ(MaxBlock(), 100000);
    ToolboxTestSetFreeMemory(-1);
    EXPECT_GT(MaxBlock(), 100000);
}

TEST(MemoryManager, BadArgumentsGiveCodes)
{
    EXPECT_EQ(NewHandle(-1), nullptr);
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(GetHandleSize(nullptr), 0);
    EXPECT_EQ(MemError(), nilHandleErr);
    SetHandleSize(nullptr, 4);
    EXPECT_EQ(MemError(), nilHandleErr);
    Ptr p = NewPtr(8);
    SetPtrSize(p, 4);
    EXPECT_EQ(MemError(), noErr);
    SetPtrSize(p, 9);  // a pointer cannot move to grow
    EXPECT_EQ(MemError(), memFullErr);
    EXPECT_EQ(GetPtrSize(p), 4);
    DisposePtr(p);

    Handle e = NewEmptyHandle();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(*e, nullptr);
    EXPECT_EQ(GetHandleSize(e), 0);
    // ReallocateHandle gives a block to a handle that has none. EmptyHandle then frees the block
    // but keeps the handle itself, which must still be disposed.
    ReallocateHandle(e, 10);
    EXPECT_EQ(MemError(), noErr);
    EXPECT_EQ(GetHandleSize(e), 10);
    EmptyHandle(e);
    EXPECT_EQ(*e, nullptr);
    DisposeHandle(e);
}

}  // namespace
