#pragma once
// Reverse: the selected notes' pitches mirrored around a pivot note (by semitones or along a
// scale) through the transpose map, and/or the selected events' times mirrored within the time
// selection. The Options menu's "Reverse..." runs dialog 512.

#include "editors/options/Transpose.h"

struct ReverseSettings {
    UInt8 options = 0x01;  // kReversePitch, kReverseTimes
    ScaleChoice scale{kMajorScaleId, 0};
};
constexpr UInt8 kReversePitch = 0x01, kReverseTimes = 0x02;

extern ReverseSettings gReverseSettings;

// The mirror around the pivot: chromatically 2 x pivot - k; in the scale, k as many scale steps
// on the other side of the pivot as it lies on this one. Every key folded into 0..127.
void BuildReverseMap(int pivot, bool chromatic, const ScaleChoice& scale, UInt8 map[128]);
// The current track's accepted events of [start, end) (but section plays) mirrored in time: an
// event at v goes to start + end - v, where a note's v is its end (held to the selection end).
void ReverseTimes(SInt32 start, SInt32 end);
// Every selected track, as one undoable edit. The pivot is the transpose settings' from-note and
// the chromatic choice gPitchOptions' kPitchChromatic.
void ApplyReverse(const ReverseSettings& settings);

// Options > Reverse...
void ReverseCommand();
bool RunReverseDialog();
