#pragma once
// Zero crossings of the current track's audio: where an edit's ends may move so that a cut
// makes no click. The search looks both ways from a frame in the first channel of the audio
// around it and takes the nearer crossing.

#include <vector>

#include "platform/toolbox/MacTypes.h"

// The levels of Switches > Zero Crossing: 0 off, 1 loose, 2 medium, 3 tight.
constexpr int kZeroCrossingOff = 0;

// How near to zero a sample at a sign change must be, by level (1 to 3), in the samples' own
// units: for samples of up to 8 bits 127, 5, 1; for more bits 32767, 64, 1 in 16-bit units
// (times 256 for 24- and 32-bit integers, over 32767 for floats).
double ZeroCrossingTolerance(int level, int bits, bool isFloat);

// Walks `samples` (one channel, centred on zero) from `from` by `step` (+1 or -1): the index of
// the first sample that is exactly zero, or where the sign changes between two neighbours the
// newer one when it lies within the tolerance, else the older one when that does; -1 at the end.
SInt64 ScanZeroCrossing(const std::vector<double>& samples, SInt64 from, int step, double tolerance);

// The crossing nearest `frame` (a frame of the current track's audio, from the section's start):
// noErr with *out the frame; -43 (none within the window read, *out = frame); -50 without
// audio (*out = 0). A frame at or below 0 gives 0; a silent gap is its own crossing.
OSErr FindNearestZeroCrossing(SInt64 frame, SInt64* out, int level);
