#pragma once
// Allocations that keep a reserve of 32 KB free, so that the user interface can still work and
// report the failure. None of them reports, except NewHandleOrReport.

#include "platform/toolbox/MacMemory.h"

constexpr Size kMemoryReserve = 32768;

extern OSErr gMemError;       // the memory error of the last guarded allocation
extern SInt16 gLowMemoryFlag; // set to 1 whenever "Insufficient Memory" has been shown

Size LargestFreeBlock();                  // MaxBlock(), or 0x7FFFFFFF when that is negative
Handle NewHandleSafe(Size size);          // zero-filled; null and -108 inside the reserve
Handle NewHandleOrReport(Size size);      // no reserve test; reports a failure
OSErr SetHandleSizeSafe(Handle handle, Size newSize);
OSErr CopyHandleSafe(Handle handle, Handle* copy);
void DisposeHandleAndClear(Handle* variable);
