#pragma once
// Pitch-bend values from cents: the 14-bit value of a bend of `cents` within a range of
// `range` cents either side, (cents + range) x 8192 / range clamped to 0..0x3FFF (the centre,
// 0x2000, for a range of 0), and its low and high 7-bit data bytes.

#include "platform/toolbox/MacTypes.h"

UInt16 CentsToBend14(SInt32 cents, SInt32 range, UInt8* low, UInt8* high);
