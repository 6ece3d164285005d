#pragma once
// Scale-run painting: a run of notes from where a drag began towards the pointer, climbing or
// falling one tone of a scale per step, with swung step lengths and velocities drawn from a
// range. The Spray Can's Scale Draw method paints it afresh for every pointer position.

#include <vector>

#include "compose/ScaleLists.h"
#include "platform/toolbox/MacTypes.h"

struct ScaleRunNote {
    SInt32 tick;
    int key;
    SInt32 length;  // the step it stands on (negative steps give their magnitude)
    int velocity;
};

// The two alternating step lengths for a note length g: first = g x swing / 50 and second =
// 2g - first, both negative for a run that goes left of its start.
void ScaleRunStepLengths(double g, int swing, bool left, double* first, double* second);
// The step length fitted to a drag of `distance` ticks over `steps` steps: the distance over the
// steps, rounded to the nearest note value (exactly when `exact`), halved until it is at most
// half the distance; at least 1.
SInt32 FitScaleRunStep(SInt32 distance, int steps, bool exact);

struct ScaleRunRequest {
    SInt32 startTick = 1, mouseTick = 1;
    int startKey = 60, mouseKey = 60;
    SInt32 noteLength = 96;  // the step-entry length, or with fitToDrag the first guess
    bool fitToDrag = true;
    bool exact = false;
    int swing = 50;
    int lowVelocity = 64, highVelocity = 110;
    UInt8 scale[kScaleTableSize] = {};
    int tonic = 0;
};
// The run: the start note, then one scale tone further towards the pointer's key each step until
// that key is passed, 128 steps are made or the keyboard ends. `random` gives 0..n-1.
std::vector<ScaleRunNote> PlanScaleRun(const ScaleRunRequest& r, SInt32 (*random)(SInt32 n));
