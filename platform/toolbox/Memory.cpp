// The Memory Manager over the C heap. Every block is counted, so that a test can say how much
// memory is free and the reserve rules of the callers can be exercised.

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MemoryInternal.h"
#include "platform/toolbox/ToolboxTesting.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// Implements handles and plain pointers as heap blocks with a record that carries size, capacity
// and a magic number. Calls that take a handle or pointer look up its record through BlockOf or
// HeaderOf, which reject a wrong magic, and then leave a result in per-thread variables.
// Allocation and growth first claim bytes with Reserve, and freeing or shrinking gives them back
// with Release, so the shared total gUsed follows the blocks' capacities. An optional limit on
// that total makes allocations fail on demand.
constexpr UInt32 kHandleMagic = 0x484E444Cu;  // 'HNDL'
constexpr UInt64 kPtrMagic = 0x505452424C4F434Bull;

// The master pointer comes first, so a Handle is the address of the block record.
struct HandleBlock {
    char* master;
    Size size;
    // The bytes charged to gUsed for this block. size may be smaller after a shrink in place, so
    // Release must be given the capacity and not the size.
    Size capacity;
    UInt32 magic;
    SignedByte state;
};

// The alignment rounds the header up to a multiple of 16 bytes, so the data right behind it keeps
// the 16-byte alignment of the heap block.
struct alignas(16) PtrHeader {
    Size size;
    Size capacity;
    UInt64 magic;
};

thread_local OSErr tMemErr = noErr;
// Written by AllocResult only. A DisposeHandle after a failed NewHandle resets MemError() to
// noErr, while RecentMemError() still reports the failure.
thread_local OSErr tRecentErr = noErr;

std::atomic<Size> gUsed{0};
std::atomic<toolbox::HandleDisposeHook> gResourceDisposeHook{nullptr};
// The highest total gUsed may reach, not the bytes still free; negative means no limit.
std::atomic<Size> gLimit{-1};

OSErr Result(OSErr err)
{
    tMemErr = err;
    return err;
}

OSErr AllocResult(OSErr err)
{
    tMemErr = err;
    tRecentErr = err;
    return err;
}

// Claims `bytes` of the counted memory; false when the test limit leaves no room.
bool Reserve(Size bytes)
{
    if (bytes <= 0)
        return true;
    Size limit = gLimit.load();
    if (limit < 0) {
        gUsed += bytes;
        return true;
    }
    Size used = gUsed.load();
    do {
        // Subtracting from the limit avoids the overflow that used + bytes could cause. With a
        // limit of 1000 and 900 in use, 100 bytes pass and 101 are refused. When another thread
        // changes gUsed first, the exchange reloads used and the test runs again.
        if (used > limit || bytes > limit - used)
            return false;
    } while (!gUsed.compare_exchange_weak(used, used + bytes));
    return true;
}

void Release(Size bytes)
{
    if (bytes > 0)
        gUsed -= bytes;
}

// The memory the process could still get: the kernel's estimate of available memory (free
// memory plus what it can reclaim), read at most four times a second.
Size ReadSystemAvailable()
{
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        long long kb = -1;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1)
                break;
        std::fclose(f);
        if (kb >= 0)
            return static_cast<Size>(kb) * 1024;
    }
    // Reached when /proc/meminfo cannot be opened or has no MemAvailable line. Free pages leave
    // out reclaimable memory, so this estimate is lower.
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0x7FFFFFFF;
    return static_cast<Size>(pages) * static_cast<Size>(pageSize);
}

Size SystemAvailable()
{
    static std::atomic<Size> cached{0};
    static std::atomic<SInt64> readAt{0};
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    SInt64 now = static_cast<SInt64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // Zero marks a value not read yet. The monotonic clock keeps a change of the system time from
    // freezing the cached value.
    if (cached.load() == 0 || now - readAt.load() > 250) {
        cached = ReadSystemAvailable();
        readAt = now;
    }
    return cached.load();
}

HandleBlock* BlockOf(Handle h)
{
    if (!h)
        return nullptr;
    auto* b = reinterpret_cast<HandleBlock*>(h);
    return b->magic == kHandleMagic ? b : nullptr;
}

PtrHeader* HeaderOf(Ptr p)
{
    if (!p)
        return nullptr;
    auto* hdr = reinterpret_cast<PtrHeader*>(p) - 1;
    return hdr->magic == kPtrMagic ? hdr : nullptr;
}

// Data storage of a block: never a null pointer for a live block, even of size 0.
char* AllocData(Size bytes, bool clear)
{
    // malloc(0) may return null, which would look like a failure and like an emptied handle, so at
    // least one byte is requested.
    size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 1;
    return static_cast<char*>(clear ? std::calloc(n, 1) : std::malloc(n));
}

Handle MakeHandle(Size byteCount, bool clear)
{
    if (byteCount < 0) {
        AllocResult(memFullErr);
        return nullptr;
    }
    if (!Reserve(byteCount)) {
        AllocResult(memFullErr);
        return nullptr;
    }
    auto* b = new (std::nothrow) HandleBlock{};
    char* data = b ? AllocData(byteCount, clear) : nullptr;
    if (!data) {
        // Either the record or the data may have failed; deleting a null record does nothing, so
        // one path undoes both cases and returns the claimed bytes.
        delete b;
        Release(byteCount);
        AllocResult(memFullErr);
        return nullptr;
    }
    b->master = data;
    b->size = byteCount;
    b->capacity = byteCount;
    b->magic = kHandleMagic;
    b->state = 0;
    AllocResult(noErr);
    return &b->master;
}

Ptr MakePtr(Size byteCount, bool clear)
{
    if (byteCount < 0 || !Reserve(byteCount)) {
        AllocResult(memFullErr);
        return nullptr;
    }
    // Only byteCount was reserved: the header is not part of the counted memory.
    size_t total = sizeof(PtrHeader) + static_cast<size_t>(byteCount);
    void* raw = clear ? std::calloc(total, 1) : std::malloc(total);
    if (!raw) {
        Release(byteCount);
        AllocResult(memFullErr);
        return nullptr;
    }
    auto* hdr = static_cast<PtrHeader*>(raw);
    hdr->size = byteCount;
    hdr->capacity = byteCount;
    hdr->magic = kPtrMagic;
    AllocResult(noErr);
    return reinterpret_cast<Ptr>(hdr + 1);
}

// Gives the block `newSize` bytes, moving it when it is not locked.
OSErr ResizeBlock(HandleBlock* b, Size newSize)
{
    if (newSize < 0)
        return memFullErr;
    bool locked = (b->state & kHandleLockedMask) != 0;
    // A locked block changes size in place as long as it fits its capacity. An unlocked shrink
    // goes on to realloc, so that the spare room is given back.
    if (b->master && newSize <= b->capacity && (locked || newSize == b->capacity)) {
        b->size = newSize;
        return noErr;
    }
    // A locked handle without data passes, because there is no data address that could change.
    if (locked && b->master)
        return memFullErr;
    // Growth is charged against the capacity, not the size. A block of 100 bytes shrunk to 40
    // while locked keeps capacity 100; unlocked and grown to 120, it claims only 20 more.
    Size extra = newSize - b->capacity;
    if (extra > 0 && !Reserve(extra))
        return memFullErr;
    // With a null master this allocates afresh, which is how an emptied handle gets data again. A
    // size of 0 asks for one byte, since realloc to 0 may free the block.
    void* moved = std::realloc(b->master, newSize > 0 ? static_cast<size_t>(newSize) : 1);
    if (!moved) {
        if (extra > 0)
            Release(extra);
        if (b->master && newSize <= b->capacity) {
            b->size = newSize;  // a shrink never fails: the block keeps its room
            return noErr;
        }
        return memFullErr;
    }
    // Given back only after realloc succeeded; on the failure path above, the block keeps its
    // capacity and its charge.
    if (extra < 0)
        Release(-extra);
    b->master = static_cast<char*>(moved);
    b->size = newSize;
    b->capacity = newSize;
    return noErr;
}

}  // namespace

Handle NewHandle(Size byteCount) { return MakeHandle(byteCount, false); }
Handle NewHandleClear(Size byteCount) { return MakeHandle(byteCount, true); }

Handle NewEmptyHandle()
{
    // The braces zero the record, so master is null and size, capacity and state are 0. Nothing is
    // reserved until the handle is given data.
    auto* b = new (std::nothrow) HandleBlock{};
    if (!b) {
        AllocResult(memFullErr);
        return nullptr;
    }
    b->magic = kHandleMagic;
    AllocResult(noErr);
    return &b->master;
}

Ptr NewPtr(Size byteCount) { return MakePtr(byteCount, false); }
Ptr NewPtrClear(Size byteCount) { return MakePtr(byteCount, true); }

void DisposeHandle(Handle h)
{
    if (!h) {
        Result(noErr);
        return;
    }
    HandleBlock* b = BlockOf(h);
    if (!b) {
        Result(memWZErr);
        return;
    }
    // The hook runs while the record and data are still intact, so it can still use the handle.
    // The lock bit is not consulted: a locked handle is disposed too.
    if (b->state & kHandleIsResourceMask) {
        if (toolbox::HandleDisposeHook hook = gResourceDisposeHook.load())
            hook(h);
    }
    std::free(b->master);
    Release(b->capacity);
    b->magic = 0;
    delete b;
    Result(noErr);
}

void DisposePtr(Ptr p)
{
    if (!p) {
        Result(noErr);
        return;
    }
    PtrHeader* hdr = HeaderOf(p);
    if (!hdr) {
        Result(memWZErr);
        return;
    }
    Release(hdr->capacity);
    hdr->magic = 0;
    std::free(hdr);
    Result(noErr);
}

Size GetHandleSize(Handle h)
{
    HandleBlock* b = BlockOf(h);
    if (!b) {
        Result(h ? memWZErr : nilHandleErr);
        return 0;
    }
    Result(noErr);
    // An emptied handle gives 0 with noErr, an invalid one 0 with an error, so MemError() tells
    // them apart.
    return b->master ? b->size : 0;
}

void SetHandleSize(Handle h, Size newSize)
{
    HandleBlock* b = BlockOf(h);
    if (!b) {
        AllocResult(h ? memWZErr : nilHandleErr);
        return;
    }
    AllocResult(ResizeBlock(b, newSize));
}

Size GetPtrSize(Ptr p)
{
    PtrHeader* hdr = HeaderOf(p);
    if (!hdr) {
        Result(p ? memWZErr : nilHandleErr);
        return 0;
    }
    Result(noErr);
    return hdr->size;
}

void SetPtrSize(Ptr p, Size newSize)
{
    PtrHeader* hdr = HeaderOf(p);
    if (!hdr) {
        AllocResult(p ? memWZErr : nilHandleErr);
        return;
    }
    // The capacity stays as allocated, so a pointer of 100 bytes set to 40 can go back to 100, but
    // not to 101.
    if (newSize < 0 || newSize > hdr->capacity) {
        AllocResult(memFullErr);
        return;
    }
    hdr->size = newSize;
    AllocResult(noErr);
}

void EmptyHandle(Handle h)
{
    HandleBlock* b = BlockOf(h);
    if (!b) {
        Result(h ? memWZErr : nilHandleErr);
        return;
    }
    if (b->state & kHandleLockedMask) {
        Result(memLockedErr);
        return;
    }
    std::free(b->master);
    Release(b->capacity);
    b->master = nullptr;
    b->size = 0;
    b->capacity = 0;
    Result(noErr);
}

void ReallocateHandle(Handle h, Size byteCount)
{
    HandleBlock* b = BlockOf(h);
    if (!b) {
        AllocResult(h ? memWZErr : nilHandleErr);
        return;
    }
    if (b->state & kHandleLockedMask) {
        AllocResult(memLockedErr);
        return;
    }
    // The old data is freed first, so its bytes count as room for the new block. If the allocation
    // then fails, the handle stays valid but empty and the old contents are gone.
    EmptyHandle(h);
    AllocResult(ResizeBlock(b, byteCount));
}

namespace {

void SetStateBits(Handle h, SignedByte set, SignedByte clear)
{
    HandleBlock* b = BlockOf(h);
    if (!b) {
        Result(h ? memWZErr : nilHandleErr);
        return;
    }
    // Bits are cleared before others are set, so a bit in both masks ends up set. With both masks
    // 0 the call just checks the handle, as MoveHHi does.
    b->state = static_cast<SignedByte>((b->state & ~clear) | set);
    Result(noErr);
}

}  // namespace

void HLock(Handle h) { SetStateBits(h, kHandleLockedMask, 0); }
void HUnlock(Handle h) { SetStateBits(h, 0, kHandleLockedMask); }
void HLockHi(Handle h) { HLock(h); }
void MoveHHi(Handle h) { SetStateBits(h, 0, 0); }
// Records the flag only; PurgeMem frees nothing.
void HPurge(Handle h) { SetStateBits(h, kHandlePurgeableMask, 0); }
void HNoPurge(Handle h) { SetStateBits(h, 0, kHandlePurgeableMask); }
void HSetRBit(Handle h) { SetStateBits(h, kHandleIsResourceMask, 0); }
void HClrRBit(Handle h) { SetStateBits(h, 0, kHandleIsResourceMask); }

SignedByte HGetState(Handle h)
{
    HandleBlock* b = BlockOf(h);
    if (!b) {
        Result(h ? memWZErr : nilHandleErr);
        return 0;
    }
    Result(noErr);
    return b->state;
}

void HSetState(Handle h, SignedByte flags)
{
    // All three bits are replaced, not merged: flags without the resource bit clear that mark, and
    // DisposeHandle then skips the hook. Passing back a value saved from HGetState restores the
    // earlier lock state.
    constexpr SignedByte kBits = kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask;
    SetStateBits(h, static_cast<SignedByte>(flags & kBits), kBits);
}

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount)
{
    if (byteCount > 0 && srcPtr != destPtr)
        std::memmove(destPtr, srcPtr, static_cast<size_t>(byteCount));
    Result(noErr);
}

void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount)
{
    BlockMove(srcPtr, destPtr, byteCount);
}

void BlockZero(void* destPtr, Size byteCount)
{
    if (byteCount > 0)
        std::memset(destPtr, 0, static_cast<size_t>(byteCount));
}

OSErr HandToHand(Handle* theHndl)
{
    if (!theHndl || !*theHndl)
        return AllocResult(nilHandleErr);
    HandleBlock* b = BlockOf(*theHndl);
    if (!b)
        return AllocResult(memWZErr);
    if (!b->master)
        return AllocResult(nilHandleErr);
    // The copy has the block's size, not its spare capacity, and starts unlocked and without the
    // resource mark. The original is not disposed, so the caller must hold it elsewhere; on
    // failure *theHndl is unchanged.
    Handle copy = NewHandle(b->size);
    if (!copy)
        return AllocResult(memFullErr);
    if (b->size > 0)
        std::memcpy(*copy, b->master, static_cast<size_t>(b->size));
    *theHndl = copy;
    return AllocResult(noErr);
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size)
{
    // These errors leave *dstHndl untouched, whereas a failed allocation sets it to null.
    if (!dstHndl || size < 0 || (size > 0 && !srcPtr))
        return AllocResult(paramErr);
    Handle h = NewHandle(size);
    if (!h) {
        *dstHndl = nullptr;
        return AllocResult(memFullErr);
    }
    if (size > 0)
        std::memcpy(*h, srcPtr, static_cast<size_t>(size));
    *dstHndl = h;
    return AllocResult(noErr);
}

namespace {

// Appends or replaces bytes that may lie inside the handle's own data, which can move while the
// handle grows: the source is found again by its offset.
OSErr PutBytes(const void* src, Handle h, long size, bool append)
{
    HandleBlock* b = BlockOf(h);
    if (!b)
        return AllocResult(h ? memWZErr : nilHandleErr);
    if (size < 0 || (size > 0 && !src))
        return AllocResult(paramErr);
    const char* s = static_cast<const char*>(src);
    Size oldSize = b->master ? b->size : 0;
    bool inside = b->master && s >= b->master && s < b->master + oldSize;
    Size offset = inside ? s - b->master : 0;
    // A source that starts in the handle's data must also end there.
    if (inside && offset + size > oldSize)
        return AllocResult(paramErr);
    Size start = append ? oldSize : 0;
    Size newSize = append ? oldSize + size : size;
    // Growth comes before the copy, so a failure here leaves the old contents as they were.
    if (newSize > oldSize) {
        OSErr err = ResizeBlock(b, newSize);
        if (err != noErr)
            return AllocResult(err);
    }
    if (inside)
        s = b->master + offset;
    if (size > 0)
        std::memmove(b->master + start, s, static_cast<size_t>(size));
    // Shrinking waits until the bytes are copied. Replacing a 10-byte block by its own last 4
    // bytes moves offsets 6 to 9 to the front and then cuts to 4; cutting first would lose them.
    if (newSize < oldSize) {
        OSErr err = ResizeBlock(b, newSize);
        if (err != noErr)
            return AllocResult(err);
    }
    return AllocResult(noErr);
}

}  // namespace

OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size)
{
    return PutBytes(srcPtr, dstHndl, size, false);
}

OSErr HandAndHand(Handle hand1, Handle hand2)
{
    HandleBlock* b1 = BlockOf(hand1);
    if (!b1)
        return AllocResult(hand1 ? memWZErr : nilHandleErr);
    if (!b1->master)
        return AllocResult(nilHandleErr);
    // Both handles may be the same: the source then lies inside the growing block, and PutBytes
    // finds it again by offset, doubling the contents.
    return PutBytes(b1->master, hand2, b1->size, true);
}

OSErr PtrAndHand(const void* ptr1, Handle hand2, long size)
{
    return PutBytes(ptr1, hand2, size, true);
}

OSErr MemError() { return tMemErr; }
OSErr RecentMemError() { return tRecentErr; }

Size MaxBlock()
{
    // Under a limit the answer is what the limit leaves, so it follows each allocation exactly;
    // otherwise it is the cached system estimate. MemError() is not changed.
    Size limit = gLimit.load();
    if (limit < 0)
        return SystemAvailable();
    Size left = limit - gUsed.load();
    return left > 0 ? left : 0;
}

Size FreeMem() { return MaxBlock(); }
Size CompactMem(Size) { return MaxBlock(); }
void PurgeMem(Size) { Result(noErr); }

void toolbox::SetResourceDisposeHook(HandleDisposeHook hook) { gResourceDisposeHook = hook; }

void ToolboxTestSetFreeMemory(Size bytes)
{
    // The limit is fixed from the present use: with 5000 bytes allocated, 1000 gives a limit of
    // 6000, and blocks freed later add to the room. A negative value removes the limit.
    gLimit = bytes < 0 ? -1 : gUsed.load() + bytes;
}

Size ToolboxTestAllocatedBytes() { return gUsed.load(); }
