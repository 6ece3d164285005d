/*
 * Scales cents to a clamped 14-bit bend value and splits it into two 7-bit bytes, each stored only
 * where a pointer is given.
 */
#include "songdb/PitchBendValues.h"

#include <algorithm>

UInt16 CentsToBend14(SInt32 cents, SInt32 range, UInt8* low, UInt8* high)
{
    SInt32 value = 0x2000;
    // Multiplied in 64 bits against overflow; 100 cents in a range of 200 give 300 x 8192 / 200 =
    // 12288.
    if (range != 0) value = std::clamp<SInt32>(static_cast<SInt32>((static_cast<SInt64>(cents) + range) * 8192 / range), 0, 0x3FFF);
    if (low) *low = static_cast<UInt8>(value & 0x7F);
    if (high) *high = static_cast<UInt8>(value >> 7);
    return static_cast<UInt16>(value);
}
