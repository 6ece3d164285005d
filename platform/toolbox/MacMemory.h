#pragma once
// The Memory Manager: relocatable blocks reached through handles, and plain pointers.
//
// A handle points at a master pointer that points at the block's data. The data moves only
// inside Memory Manager calls (SetHandleSize, ReallocateHandle) and never while the handle is
// locked: growing a locked block beyond the room it already has fails with memFullErr.
// Every call leaves its result for MemError(); the allocating calls also leave it for
// RecentMemError(). The result is kept per thread.

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

// Handle state bits as HGetState returns them.
enum : SignedByte {
    kHandleIsResourceBit = 5,
    kHandlePurgeableBit = 6,
    kHandleLockedBit = 7,
};
constexpr SignedByte kHandleIsResourceMask = 0x20;
constexpr SignedByte kHandlePurgeableMask = 0x40;
constexpr SignedByte kHandleLockedMask = static_cast<SignedByte>(0x80);

// Allocation. A null result leaves the reason in MemError().
Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);        // zero-filled
Handle NewEmptyHandle();                      // a handle whose master pointer is null
Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposeHandle(Handle h);                 // null is allowed
void DisposePtr(Ptr p);                       // null is allowed

// Sizes. SetHandleSize keeps the contents (new bytes are not cleared).
Size GetHandleSize(Handle h);                 // 0 for null or empty handles
void SetHandleSize(Handle h, Size newSize);
Size GetPtrSize(Ptr p);
void SetPtrSize(Ptr p, Size newSize);         // a pointer never moves: growth past its room fails
void EmptyHandle(Handle h);                   // frees the data, keeps the handle
void ReallocateHandle(Handle h, Size byteCount);

// Handle state.
void HLock(Handle h);
void HUnlock(Handle h);
void HLockHi(Handle h);
void MoveHHi(Handle h);
void HPurge(Handle h);
void HNoPurge(Handle h);
void HSetRBit(Handle h);
void HClrRBit(Handle h);
SignedByte HGetState(Handle h);
void HSetState(Handle h, SignedByte flags);

// Copies. BlockMove and BlockMoveData allow the two ranges to overlap.
void BlockMove(const void* srcPtr, void* destPtr, Size byteCount);
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);
void BlockZero(void* destPtr, Size byteCount);
OSErr HandToHand(Handle* theHndl);            // replaces *theHndl with a new copy of it
OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size);  // a new handle with the bytes
OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size);  // replaces dstHndl's bytes
OSErr HandAndHand(Handle hand1, Handle hand2);                    // appends hand1 to hand2
OSErr PtrAndHand(const void* ptr1, Handle hand2, long size);      // appends the bytes to hand2

// Results and free memory.
OSErr MemError();
OSErr RecentMemError();
Size MaxBlock();                               // the largest block that can be allocated now
Size FreeMem();                                // the free memory in all
Size CompactMem(Size cbNeeded);                // nothing moves here: gives MaxBlock()
void PurgeMem(Size cbNeeded);
