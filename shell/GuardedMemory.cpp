// The guarded allocators. Free-space arithmetic is signed 64-bit, so a huge request never wraps
// into a positive margin.

#include "shell/GuardedMemory.h"

#include "shell/ResultCodes.h"

OSErr gMemError = noErr;
SInt16 gLowMemoryFlag = 0;

Size LargestFreeBlock()
{
    Size largest = MaxBlock();
    return largest < 0 ? 0x7FFFFFFF : largest;
}

namespace {

bool LeavesReserve(Size bytes)
{
    // The margin must exceed the reserve: with 100000 bytes free, a request for 67231 passes and
    // one for 67232, which leaves exactly 32768, is refused.
    SInt64 margin = static_cast<SInt64>(LargestFreeBlock()) - static_cast<SInt64>(bytes);
    return margin > kMemoryReserve;
}

}  // namespace

Handle NewHandleSafe(Size size)
{
    if (size < 0 || !LeavesReserve(size)) {
        gMemError = memFullErr;
        return nullptr;
    }
    Handle h = NewHandleClear(size);
    gMemError = RecentMemError();
    return h;
}

OSErr SetHandleSizeSafe(Handle handle, Size newSize)
{
    Size current = GetHandleSize(handle);
    // Only the growth is tested, since the block already holds the current size; shrinking goes
    // through even when memory is short.
    if (newSize > current && !LeavesReserve(newSize - current))
        return memFullErr;
    SetHandleSize(handle, newSize);
    return MemError();
}

OSErr CopyHandleSafe(Handle handle, Handle* copy)
{
    if (!LeavesReserve(GetHandleSize(handle))) {
        *copy = nullptr;
        return memFullErr;
    }
    Handle h = handle;
    // HandToHand overwrites its argument with the new handle, so it works on a local and the
    // caller's handle stays as it was.
    OSErr err = HandToHand(&h);
    *copy = err == noErr ? h : nullptr;
    return err;
}

void DisposeHandleAndClear(Handle* variable)
{
    if (variable && *variable) {
        DisposeHandle(*variable);
        *variable = nullptr;
    }
}
