#pragma once
// Decorations of a phrase once it has its notes: trill partners, slurs and slides between
// neighbours, grace notes, accents on marked notes and linear velocity curves over long runs.
// Pitches are steps of the context's scale.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// PhraseRecord::phraseFlags 0x08: slurs were set between the phrase's notes.
constexpr UInt8 kPhraseSlurred = 0x08;
// PhraseRecord::phraseFlags 0x40: the last notes may be ornamented too.
constexpr UInt8 kPhraseOrnamentToEnd = 0x40;

// A random note to start from: 1 + a draw among the first notes - notes x chance / 100 + 1
// (1 for a chance of 100); also in *out when given.
int OrnamentStart(const PhraseRecord& phrase, int* out, SInt32 chance);
SInt32 StepModulo(SInt32 step, const ChordContext* ctx);
// Step mod n as a semitone through the mask (n = the mask's bit count).
SInt32 PitchOfStepInMask(SInt32 step, UInt16 mask, int n);
SInt32 PitchOfStep(const ChordContext* ctx, SInt32 step, UInt16 mask);
// For each pitch class 1..11 of mask, bit (reference bits below it).
UInt16 MaskIndexesOf(UInt16 mask, UInt16 reference);
UInt16 ClosestScaleChoice(UInt16 mask);
// An index 0..17 drawn by weight; 11 when the total is 0.
int WeightedFillIndex(const UInt8* weights, SInt32 total);
SInt32 BeatOffset(SInt32 tick);

void AddTrills(PhraseRecord& phrase, const ChordContext* ctx);
void AddSlurs(PhraseRecord& phrase, const ChordContext* ctx);
// Grace notes inserted before single notes (merge: equal short pairs merged instead);
// position 0 means the phrase is at its start.
void DiddlyizeNotes(PhraseRecord& phrase, bool merge, int position, const ChordContext* ctx);
// Fills the phrase after note `index` with a sequence that repeats its last few notes on a
// short grid, moving by a growing step (only with more than 12 places left, not for the
// chordal method). avoidMask: scale-step indexes the fill avoids (0: those of the scale off
// its closest Use scale). Returns the note count.
int SequenceFill(PhraseRecord& phrase, ChordContext* ctx, int index, SInt32 pulse, UInt16 avoidMask, const UInt8* fillWeights);
void AccentFlaggedNotes(SInt32 minimum, PhraseRecord& phrase, SInt32 maximum);
// Runs of more than seven notes from start (without a mark, when marks is set) move linearly
// from low to high in proportion to their own velocities.
void VelocityCurve(PhraseRecord& phrase, int start, SInt32 low, SInt32 high, bool marks);
