#pragma once
// The melodic line of a phrase: once a phrase has its rhythm, each note gets a pitch in scale
// steps from a short interval pattern that repeats along the phrase, inside a pitch window
// that wanders (gPitchPosts, shared by the phrases of one pass) and the phrase's lowest and
// highest step, with the harmony interval of each note.
//
// The window is "none" at {-128, 127} (ClearWindow: the free rules then draw without it) and
// "cleared" at {0, 0} (ResetWindow); a window is set around a note when it is either.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

constexpr int kPatternSteps = 16;

// An interval pattern with the line's working values: note i (0-based) uses interval
// (i + 1) mod length.
struct IntervalPattern {
    UInt8 length = 0;
    SInt8 steps[kPatternSteps]{};
    SInt32 extension = 0;     // the note after a jump of the line (0 none)
    SInt32 startPitch = 0;    // the first note's pitch in the uniform free rules
    SInt32 lastInterval = 0;  // the move of the last note from its predecessor
    SInt32 crossed = -1;      // the note that crossed the range
};

// PhraseRecord::stateFlags 0x01: the phrase moves by one uniform interval.
constexpr UInt8 kStateUniform = 0x01;

// base + one of 4, 7, 9 semitones (4, 7, 9, 12 when an octave is allowed), drawn uniformly.
SInt8 RandomHarmonyInterval(bool noOctave, int base);
// After more than 16 notes: centre - average, as +-limit when it lies outside -limit..limit,
// else 0.
SInt32 PullToCentre(SInt32 limit, SInt32 notes, SInt32 average, SInt32 centre);
SInt32 RandomInWindow();
bool IsUniformPattern(const IntervalPattern& pattern);
// side 1: high = low + 3; side 0: low = high - 3.
void NarrowWindow(int side);
void ClearWindow();  // to none
void ResetWindow();  // to {0, 0}
bool IsWindowNone();
bool IsWindowCleared();
void SetWindowAround(const PhraseRecord& phrase, const IntervalPattern& pattern, int pos);
void FixLongIntervals(PhraseRecord& phrase, const ChordContext* ctx, IntervalPattern& pattern, int pos);
void VaryPattern(PhraseRecord& phrase, const ChordContext* ctx, int side, IntervalPattern& pattern, SInt32 range, int pos);
void MutatePattern(PhraseRecord& phrase, const ChordContext* ctx, int pos, IntervalPattern& pattern, SInt32 range);
// A random -(n-1)..n-1; a non-zero value becomes +-1 one time in 4.
SInt32 SmallSymmetric(SInt32 n);
void NewPattern(PhraseRecord& phrase, IntervalPattern& pattern);
// The two moves before pos were both `step`.
bool RepeatsStep(const PhraseRecord& phrase, int pos, SInt32 step);
// The harmony interval of note index (draw: a percentage drawn by the caller).
SInt8 NoteHarmony(SInt8 value, int index, const PhraseRecord& phrase, int base, SInt32 draw);
// The pitch of note index, also stored in the phrase.
SInt32 StepPitch(PhraseRecord& phrase, const ChordContext* ctx, int index, int start, IntervalPattern& pattern, bool last,
                 bool noRepeat);
