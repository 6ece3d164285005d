#pragma once
// Integer scaling and division that round half away from zero, bit helpers and clamping.

#include "platform/toolbox/MacTypes.h"

SInt32 DivRound(SInt32 a, SInt32 b);
SInt32 DivRoundSigned(SInt32 a, SInt32 b, SInt32* remainder);
SInt32 MulDivRound32(SInt32 a, SInt32 b, SInt32 c);  // 32-bit product
SInt32 MulDivRound(SInt32 a, SInt32 b, SInt32 c);    // 64-bit product
void DivMod(SInt32 a, SInt32 b, SInt32* quotient, SInt32* remainder);
UInt8 SetByteBit(UInt8 byte, int n, Boolean on);
// value inside [min, max]; otherwise a short beep and the value clamped.
SInt32 ClampWithBeep(SInt32 min, SInt32 max, SInt32 value);
