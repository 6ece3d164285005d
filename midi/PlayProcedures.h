#pragma once
// The play-procedure stack: long-running transport work cut into routines without arguments
// that the idle routine runs once per pass. Only the top one runs; the bottom slot always holds
// the empty routine.

#include "platform/toolbox/MacTypes.h"

using PlayProcedure = void (*)();

constexpr int kPlayProcedureSlots = 8;
constexpr SInt16 kPushPlayProcedureError = 125;  // "PushPlayProcedure Logic Error."
constexpr SInt16 kPopPlayProcedureError = 126;   // "PopPlayProcedure Logic Error."

struct PlayProcedureStack {
    PlayProcedure slots[kPlayProcedureSlots] = {};
    int top = 1;  // past the topmost used slot
};
extern PlayProcedureStack gPlayProcedureStack;
extern PlayProcedure gRunningPlayProcedure;

void PushPlayProcedure(PlayProcedure routine);
void PopPlayProcedure();
void ResetPlayProcedureStack();
PlayProcedure TopPlayProcedure();
int PlayProcedureDepth();  // used slots, the empty bottom one included
SInt32 RunPlayProcedure(UInt8 refreshMeters);
SInt32 RunPlayProceduresUntilDone();

// Passes RunPlayProceduresUntilDone makes before it gives a stuck procedure up and resets the
// stack.
constexpr int kUnwindPassLimit = 1000;
