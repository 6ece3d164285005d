#pragma once
// Indexes and ranges from the program's random generator (only the low 16 bits of each value
// are used, as a signed number).

#include "platform/toolbox/MacTypes.h"

// The generator behind these helpers; the random-number module sets it. Until then a fixed
// linear congruential sequence stands in.
using NextRandomProc = SInt32 (*)();
void SetNextRandomProc(NextRandomProc proc);

SInt32 RandomIndex(SInt32 n);      // 0..n-1; 0 for n < 2
SInt32 RandomSymmetric(SInt32 n);  // -(n-1)..n-1; 0 for n = 0
SInt32 RandomBetween(SInt16 a, SInt16 b);
