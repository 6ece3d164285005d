// Rounding division. Division by zero gives 0 rather than a trap; the products wrap as 32-bit
// values do where the width is 32 bits.

#include "shell/IntegerMath.h"

#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"

namespace {

SInt32 Wrap(SInt64 v) { return static_cast<SInt32>(static_cast<UInt32>(v)); }

}  // namespace

SInt32 DivRound(SInt32 a, SInt32 b)
{
    if (b == 0)
        return 0;
    SInt64 half = b >> 1;
    SInt64 n = a >= 0 ? static_cast<SInt64>(a) + half : static_cast<SInt64>(a) - half;
    return Wrap(n / b);
}

SInt32 DivRoundSigned(SInt32 a, SInt32 b, SInt32* remainder)
{
    if (b == 0) {
        if (remainder)
            *remainder = 0;
        return 0;
    }
    // The half divisor keeps the divisor's sign; it is added when the quotient is positive and
    // taken away when it is negative, so halves round away from zero.
    SInt64 half = b >> 1;
    bool negative = (a < 0) != (b < 0);
    SInt64 n = negative ? static_cast<SInt64>(a) - half : static_cast<SInt64>(a) + half;
    if (remainder)
        *remainder = Wrap(n % b);
    return Wrap(n / b);
}

SInt32 MulDivRound32(SInt32 a, SInt32 b, SInt32 c)
{
    SInt32 product = Wrap(static_cast<SInt64>(a) * b);
    if (c == 0)
        return product;
    return DivRound(product, c);
}

SInt32 MulDivRound(SInt32 a, SInt32 b, SInt32 c)
{
    SInt64 product = static_cast<SInt64>(a) * b;
    if (c == 0)
        return Wrap(product);
    SInt64 half = c / 2;
    SInt64 n = product < 0 ? product - half : product + half;
    return Wrap(n / c);
}

void DivMod(SInt32 a, SInt32 b, SInt32* quotient, SInt32* remainder)
{
    SInt32 q = 0, r = 0;
    if (b != 0) {
        q = Wrap(static_cast<SInt64>(a) / b);
        r = Wrap(static_cast<SInt64>(a) % b);
    }
    if (quotient)
        *quotient = q;
    if (remainder)
        *remainder = r;
}

UInt8 SetByteBit(UInt8 byte, int n, Boolean on)
{
    if (n < 0 || n > 7)
        return byte;
    UInt8 mask = static_cast<UInt8>(1u << n);
    return static_cast<UInt8>(on ? byte | mask : byte & ~mask);
}

SInt32 ClampWithBeep(SInt32 min, SInt32 max, SInt32 value)
{
    if (value >= min && value <= max)
        return value;
    SoundBeep(2);
    return value < min ? min : max;
}
