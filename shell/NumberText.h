#pragma once
// Numbers and times as text for display, and parsing of typed numbers.

#include "platform/toolbox/MacTypes.h"

extern float gLastParsedValue;  // the value last parsed by ParseTenths

StringPtr FloatToPString(double value);  // into gScratchString: "2" or "2.50"
void FormatTwoDigits(StringPtr out, long n);  // "07"; a longer text keeps its first two
void FormatBarBeatClock(StringPtr out, long bar, long beat, long clock);  // 0,0,5 -> "1:01:005"
long ParseTenths(StringPtr string);  // "12.34" -> 123
double ParseFactor(StringPtr string);  // "o..." or "-o..." -> 1.0
