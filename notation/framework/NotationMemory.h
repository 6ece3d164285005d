#pragma once
// Memory blocks with the notation editor's conventions, and a growable block of appended pieces.

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

// The application's memory flag, set to 1 around every allocation of the notation editor;
// gives the previous value.
UInt8 SetAppMemoryFlag(UInt8 value);

// A fixed block (cleared for the second); null for a negative size or when memory is short.
Ptr NewScorePtr(Size size);
Ptr NewScorePtrClear(Size size);
// A relocatable block; null for a negative size or when memory is short.
Handle NewScoreHandle(Size size);
// Sets the block's size; on a memory error sounds the notation beep and gives the error.
OSErr ResizeScoreHandle(Handle handle, Size size);
void DisposeScoreHandle(Handle handle);
void DisposeScorePtr(Ptr pointer);
void LockScoreHandle(Handle handle);
void UnlockScoreHandle(Handle handle);

// Pieces appended one after another into one locked relocatable block. Appending n pieces costs
// time linear in their bytes.
class HandleBuffer {
public:
    HandleBuffer() = default;
    ~HandleBuffer() { Free(); }
    HandleBuffer(const HandleBuffer&) = delete;
    HandleBuffer& operator=(const HandleBuffer&) = delete;

    // Count 0, no block (a block held is freed).
    void Init();
    // Frees the block when there is one.
    void Free();
    // Appends a copy of the bytes and counts the piece; false when memory is short (the buffer
    // keeps what it held, locked).
    bool Append(const void* data, Size size);
    // The first byte of the locked block; null while there is none.
    char* Data() const { return block_ ? *block_ : nullptr; }
    // Gives the block `size` bytes (making it when there is none), locked; its address, null when
    // memory is short. The piece count does not change.
    char* Resize(Size size);
    SInt32 Count() const { return count_; }
    // The bytes held.
    Size ByteSize() const { return used_; }

private:
    bool Reserve(Size size);

    SInt32 count_ = 0;
    Handle block_ = nullptr;
    Size used_ = 0;
    Size capacity_ = 0;
};

// Exchanges `count` bytes between two buffers, and two pointers.
void SwapBytes(void* a, void* b, size_t count);
void SwapPointers(void** a, void** b);
