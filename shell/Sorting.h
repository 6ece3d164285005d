#pragma once
// In-place sorting driven by compare and swap callbacks.

#include "platform/toolbox/MacTypes.h"

// compare(data, i, j, context) < 0, 0 or > 0 for element i against element j; swap exchanges
// them.
using SortCompareProc = int (*)(void* data, long i, long j, void* context);
using SortSwapProc = void (*)(void* data, long i, long j, void* context);

// Elements 4 bytes wide whose u16 at byte 2 is the offset, in the context handle's data, of a
// length-prefixed string; ordered without regard to case, accents significant.
int CompareListedStrings(void* data, long i, long j, void* context);
void SwapLongElements(void* data, long i, long j, void* context);

// Null callbacks take the two defaults above.
void QuickSort(void* data, long n, void* context, SortCompareProc compare, SortSwapProc swap);
void BubbleSort(void* data, long n, SortCompareProc compare, SortSwapProc swap);
void SortBytes(void* data, long n);  // ascending as signed 8-bit values
