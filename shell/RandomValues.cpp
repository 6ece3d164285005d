// Random indexes and ranges.

#include "shell/RandomValues.h"

#include "shell/RandomNumbers.h"

namespace {

// Turns the signed low half of a generator step into an index or a range; trivial sizes return
// without using up a step.
SInt32 Low16() { return static_cast<SInt16>(static_cast<UInt16>(NextRandom())); }

}  // namespace

SInt32 RandomIndex(SInt32 n)
{
    if (n < 2)
        return 0;
    // A negative draw wraps to a large unsigned one, so the remainder is not negative: -1 with n =
    // 10 gives 4294967295 % 10 = 5.
    UInt32 r = static_cast<UInt32>(Low16());
    return static_cast<SInt32>(r % static_cast<UInt32>(n));
}

SInt32 RandomSymmetric(SInt32 n)
{
    if (n == 0)
        return 0;
    return Low16() % n;
}

SInt32 RandomBetween(SInt16 a, SInt16 b)
{
    if (a == b)
        return a;
    SInt16 lo = a < b ? a : b;
    SInt16 hi = a < b ? b : a;
    return static_cast<SInt16>(lo + RandomIndex(static_cast<SInt16>(hi - lo + 1)));
}
