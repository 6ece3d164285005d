#pragma once
// The fader law: a 0..127 fader, send or velocity value to a gain 0..32768 (32768 unity).

#include "platform/toolbox/MacTypes.h"

// Entry v is 32768 x (v / 127)^2 in single precision, truncated; entry 127 is 32768. It is
// complete before main runs; BuildVelocityGainTable fills it again and changes nothing.
extern UInt16 GainTable[128];
void BuildVelocityGainTable();
// The smallest value 1..127 whose entry reaches the gain; 0 for 0; 128 above the table.
SInt16 GainToVelocity(SInt32 gain);
