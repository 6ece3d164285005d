#pragma once
// Time of the Toolbox layer: ticks of 1/60 second.

#include "platform/toolbox/MacTypes.h"

// Ticks (60 per second) from a monotonic clock; never goes backwards.
UInt32 TickCount();

// Waits numTicks ticks; *finalTicks (when given) receives TickCount() afterwards.
void Delay(long numTicks, unsigned long* finalTicks);
