// QuickSort with a fixed partition (recursion on the left part, a loop on the right part), and
// a bubble sort that ends each pass at the previous pass's last swap.

#include "shell/Sorting.h"

#include "platform/toolbox/MacMemory.h"
#include "shell/PStrings.h"

#include <cstring>
#include <utility>

int CompareListedStrings(void* data, long i, long j, void* context)
{
    auto* elements = static_cast<UInt8*>(data);
    Handle strings = static_cast<Handle>(context);
    UInt16 oi, oj;
    std::memcpy(&oi, elements + 4 * i + 2, 2);
    std::memcpy(&oj, elements + 4 * j + 2, 2);
    // The block size bounds offset and length byte alike: with 10 bytes and offset 6, a length of
    // 9 is cut to 10 - 6 - 1 = 3 characters. An offset past the end, or a null handle, compares as
    // an empty string.
    Size size = strings && *strings ? GetHandleSize(strings) : 0;
    Str255 a = {0}, b = {0};
    auto fetch = [&](UInt16 off, StringPtr out) {
        if (off < size) {
            const UInt8* s = reinterpret_cast<const UInt8*>(*strings) + off;
            Size len = s[0] < size - off ? s[0] : size - off - 1;
            out[0] = static_cast<unsigned char>(len);
            std::memcpy(out + 1, s + 1, static_cast<size_t>(len));
        }
    };
    fetch(oi, a);
    fetch(oj, b);
    return RelStringNoCase(a, b, true);
}

void SwapLongElements(void* data, long i, long j, void* context)
{
    auto* e = static_cast<UInt8*>(data);
    UInt8 t[4];
    std::memcpy(t, e + 4 * i, 4);
    std::memcpy(e + 4 * i, e + 4 * j, 4);
    std::memcpy(e + 4 * j, t, 4);
}

namespace {

void SortRange(void* data, long lo, long hi, void* context, SortCompareProc compare, SortSwapProc swap)
{
    // The pivot waits at hi during the scans, since compare takes indexes, not values. For 3, 1, 2
    // the middle 1 goes last (3, 2, 1), j comes down to i = 0, and the final swap gives 1, 2, 3.
    while (lo < hi) {
        long mid = (lo + hi) >> 1;
        swap(data, mid, hi, context);
        long i = lo, j = hi;
        for (;;) {
            while (compare(data, i, hi, context) <= 0 && i < j)
                ++i;
            if (i >= j)
                break;
            while (compare(data, j, hi, context) >= 0 && j > i)
                --j;
            if (i < j)
                swap(data, i, j, context);
            else
                break;
        }
        // Elements before i are not above the pivot and the one at i is not below it, so the pivot
        // lands in its final place and both remaining ranges leave it out.
        if (i != hi)
            swap(data, i, hi, context);
        SortRange(data, lo, i - 1, context, compare, swap);
        lo = i + 1;
    }
}

int CompareSignedBytes(void* data, long i, long j, void*)
{
    auto* b = static_cast<SInt8*>(data);
    // Both bytes widen to int first, so the difference cannot overflow.
    return b[i] - b[j];
}

void SwapBytes(void* data, long i, long j, void*)
{
    auto* b = static_cast<UInt8*>(data);
    std::swap(b[i], b[j]);
}

}  // namespace

void QuickSort(void* data, long n, void* context, SortCompareProc compare, SortSwapProc swap)
{
    if (n < 2)
        return;
    // Each default replaces its own null callback; both expect 4-byte elements.
    SortRange(data, 0, n - 1, context, compare ? compare : CompareListedStrings,
              swap ? swap : SwapLongElements);
}

void BubbleSort(void* data, long n, SortCompareProc compare, SortSwapProc swap)
{
    long end = n;
    while (end > 1) {
        long lastSwap = 0;
        for (long i = 1; i < end; ++i)
            if (compare(data, i - 1, i, nullptr) > 0) {
                swap(data, i - 1, i, nullptr);
                lastSwap = i;
            }
        // Everything from the last swap on is in place: 2, 1, 3, 4 swaps only at i = 1, so end
        // becomes 1 and the loop stops.
        end = lastSwap;
    }
}

void SortBytes(void* data, long n) { BubbleSort(data, n, CompareSignedBytes, SwapBytes); }
