#pragma once
// Hooks for tests of the Toolbox layer and of the code above it. The program never calls these.

#include "platform/toolbox/MacTypes.h"

// From now on only `bytes` more bytes can be allocated through the Memory Manager; MaxBlock()
// and FreeMem() report what is left. A negative value lifts the limit again.
void ToolboxTestSetFreeMemory(Size bytes);

// Bytes held by live handles and pointers of the Memory Manager.
Size ToolboxTestAllocatedBytes();

// Freezes TickCount() at `ticks`. While frozen, Delay() advances the count instead of sleeping.
void ToolboxTestSetTicks(UInt32 ticks);
void ToolboxTestAdvanceTicks(UInt32 ticks);
// Lets TickCount() run with the clock again, going on from the frozen value.
void ToolboxTestReleaseTicks();
