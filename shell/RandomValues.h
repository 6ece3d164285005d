#pragma once
// Indexes and ranges from the program's random generator (RandomNumbers.h); only the low 16
// bits of each output are used, as a signed number.

#include "platform/toolbox/MacTypes.h"

SInt32 RandomIndex(SInt32 n);      // 0..n-1; 0 for n < 2
SInt32 RandomSymmetric(SInt32 n);  // -(n-1)..n-1; 0 for n = 0
SInt32 RandomBetween(SInt16 a, SInt16 b);
