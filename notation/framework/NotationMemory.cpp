/*
 * Gives the notation editor its blocks from the Mac memory calls, with the application's memory
 * flag raised around each allocation, and builds a growable buffer on top of them. HandleBuffer
 * keeps its block locked between calls. Append and Resize go through Reserve, which unlocks the
 * block just long enough to change its size and locks it again whether or not that worked. An
 * address taken from the buffer therefore holds only until the next call that may grow or free it.
 */
#include "notation/framework/NotationMemory.h"

#include "notation/framework/NotationAlerts.h"
#include "platform/toolbox/MacMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

UInt8 gAppMemoryFlag = 0;

// Sets the memory flag for the length of one allocation.
class AllocationScope {
public:
    // The old value is kept and put back, not simply cleared, so a scope opened while the flag is
    // already 1 leaves it at 1 when it ends.
    AllocationScope() : previous_(SetAppMemoryFlag(1)) {}
    ~AllocationScope() { SetAppMemoryFlag(previous_); }
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

private:
    UInt8 previous_;
};

}  // namespace

UInt8 SetAppMemoryFlag(UInt8 value) { return std::exchange(gAppMemoryFlag, value); }

Ptr NewScorePtr(Size size)
{
    if (size < 0)
        return nullptr;
    AllocationScope scope;
    return NewPtr(size);
}

Ptr NewScorePtrClear(Size size)
{
    if (size < 0)
        return nullptr;
    AllocationScope scope;
    return NewPtrClear(size);
}

Handle NewScoreHandle(Size size)
{
    if (size < 0)
        return nullptr;
    AllocationScope scope;
    return NewHandle(size);
}

OSErr ResizeScoreHandle(Handle handle, Size size)
{
    AllocationScope scope;
    SetHandleSize(handle, size);
    // MemError reports on the latest memory call, so it is read before anything else can run, the
    // beep included.
    OSErr err = MemError();
    if (err != noErr)
        ScoreBeep();
    return err;
}

void DisposeScoreHandle(Handle handle)
{
    if (!handle)
        return;
    HUnlock(handle);
    HPurge(handle);
    DisposeHandle(handle);
}

void DisposeScorePtr(Ptr pointer) { DisposePtr(pointer); }
void LockScoreHandle(Handle handle) { HLockHi(handle); }
void UnlockScoreHandle(Handle handle) { HUnlock(handle); }

// ---- HandleBuffer ------------------------------------------------------------------------------------

void HandleBuffer::Init()
{
    Free();
    count_ = 0;
}

void HandleBuffer::Free()
{
    if (block_) {
        HUnlock(block_);
        DisposeHandle(block_);
    }
    block_ = nullptr;
    used_ = capacity_ = 0;
}

bool HandleBuffer::Reserve(Size size)
{
    if (block_ && size <= capacity_)
        return true;
    if (!block_) {
        block_ = NewScoreHandle(size);
        if (!block_)
            return false;
        capacity_ = size;
        HLockHi(block_);
        return true;
    }
    // The room doubles, so that many small appends copy the data only a few times; when memory
    // is too short for that, the exact room is tried.
    HUnlock(block_);
    // With room for 100 bytes, a request for 120 tries 200 first and then 120. A request for 300
    // is already more than double, so the first try is skipped and 300 is asked for directly.
    Size grown = std::max(size, capacity_ * 2);
    bool done = grown > size && ResizeScoreHandle(block_, grown) == noErr;
    if (done)
        capacity_ = grown;
    else if (ResizeScoreHandle(block_, size) == noErr) {
        capacity_ = size;
        done = true;
    }
    HLockHi(block_);
    return done;
}

bool HandleBuffer::Append(const void* data, Size size)
{
    // Bytes taken from this buffer itself are found again after the block moves.
    const char* from = static_cast<const char*>(data);
    // The source is kept as an offset because growing may move the block and leave the old address
    // pointing at nothing; -1 marks bytes from elsewhere.
    Size inside = block_ && from >= *block_ && from < *block_ + used_ ? from - *block_ : -1;
    if (size < 0 || !Reserve(used_ + size))
        return false;
    if (inside >= 0)
        from = *block_ + inside;
    if (size > 0)
        std::memmove(*block_ + used_, from, static_cast<size_t>(size));
    used_ += size;
    ++count_;
    return true;
}

char* HandleBuffer::Resize(Size size)
{
    if (size < 0)
        return nullptr;
    // A block is made even for size 0, so null here means failure and not an empty buffer.
    // Shrinking only lowers used_; the room stays for later pieces.
    if (size > capacity_ || !block_) {
        if (!Reserve(size))
            return nullptr;
    }
    used_ = size;
    return *block_;
}

void SwapBytes(void* a, void* b, size_t count)
{
    auto* x = static_cast<unsigned char*>(a);
    auto* y = static_cast<unsigned char*>(b);
    for (size_t i = 0; i < count; ++i)
        std::swap(x[i], y[i]);
}

void SwapPointers(void** a, void** b) { std::swap(*a, *b); }
