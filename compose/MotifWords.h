#pragma once
// The small routines that the music-code lead method and its motif maker use around motif
// words: short spans and note splits, playing step words and ties into a phrase, the rest/tie
// choice of a step, ornaments and accents on words, interval variation, ratio lookups, and the
// chord tests of a context.
//
// Every routine makes exactly the random draws documented for it, in the order given.

#include "compose/GeneratorState.h"
#include "compose/MusicCodeTables.h"
#include "platform/toolbox/MacTypes.h"

// A random 1..(min(a sixteenth, len / 4) - 1) ticks (1 when that range is empty).
SInt32 RandomShortSpan(SInt32 len);
// Plays n step words into the phrase from note `index` on: a note word is a note two thirds of
// the step long at base + intervals[i] (intervals may be null: base); a tie extends the
// previous note by that much; a rest word makes a silent note. Gives the next index (at most 128).
int WordsToNotes(PhraseRecord& phrase, const UInt32* words, int n, int index, SInt32 base, const SInt8* intervals,
                 SInt32 step);
// The total duration of the silent notes among the first n.
SInt32 SilentLength(const PhraseRecord& phrase, int n);
// The chord root lies on the scale root or a fifth above it, and the context lasts fewer than
// limit ticks.
bool IsRootOrFifthShift(const ChordContext& context, SInt32 limit);
// True for a boundary context; otherwise false when the context in effect one bar before this
// one's start (when it is not the first) passes IsRootOrFifthShift, else that test for it.
bool ChordFits(const ChordContext* contexts, int count, int index, SInt32 limit, SInt32 bar);
// The shortest note value that is allowed and has a note weight (from entry 16 towards 0); 0
// when none.
SInt32 ShortestAllowedLength();
// A 24-character name is empty when its first character is 0.
bool IsEmptyName(const char* name);
// For three or more intervals: twice, at two different random places among the first 24, the
// interval is negated and, with a 1-in-8 draw, replaced by a random value within
// +-(range - steps). With zeroSum a 0 then becomes minus the sum of the others.
void VaryIntervals(SInt8* intervals, int len, int range, int steps, bool zeroSum);
// Splits note pos into two tied notes of one pitch (the later notes move up); both get a
// written length of 1. Gives the new note count; nothing happens from 128 notes on.
int SplitNote(PhraseRecord& phrase, int pos, int count);
// Splits a short span (RandomShortSpan of the note) off the end of note pos when fewer than
// 127 notes exist: the note is tied to the new note, which copies its pitch and its kNoteCopyOnSplit
// flag and, for a value other than 0, holds value + 127 as its value byte. Gives the count.
int InsertShortNote(PhraseRecord& phrase, int pos, int count, int value, SInt32 len);
// The step notes pos..pos+n-1 of the phrase (fewer than 126 notes in all) lose their chord
// flag and interval and share the step's length evenly (the last takes the rest).
void InsertStepNotes(PhraseRecord& phrase, int pos, int n, SInt32 stepLength);
// The length the tie words after word `at` add: each tie (129..137, a tie of code - 128 steps)
// adds its steps, each step twice as long at even positions of a shuffle table, scaled by the
// step's ratio (ratios: 1800ths per position, may be null). *consumed gets the ties taken.
SInt32 ExpandTieWords(const MusicCodeTable& table, const UInt32* words, int n, int at, const UInt16* ratios,
                      int* consumed);
// The index (1-based) of a ratio in the lists of the quantize field, searching the standard
// list, then "Alternate 2", then "Alternate"; *list gets the list; 0 when none.
int RatioIndexOf(SInt32 ratio, int* list);
// The code of step i of n words: a rest (138) when rests are allowed, the step is the first or
// follows a rest (or a coin flip), and a draw of 0..99 exceeds the phrase's density; otherwise
// a tie (129) on a later step that is not the last, after a rest on a step of at most a
// sixteenth triplet, or on an even step with a 1-in-8 draw; else 0 (a note).
int StepCode(const PhraseRecord& phrase, const UInt32* words, int n, int i, SInt32 len, bool restAllowed, int count);
void SetAccent(UInt32* words, int i);
// A bend ornament on note word i (without a bend) with the "Pitchbend" chance: a harmony head
// bend (15) followed by ties (each 1 in 4) when harmony bends are allowed and a 1-in-8 draw
// passes; else with a 1-in-16 draw bend 7 or 4 (coin) followed by ties (each 1 in 8); else bend
// 5 or 3 (coin). Gives whether the word got one.
bool PlaceOrnament(UInt32* words, int i, int motifLength, bool harmonyAllowed);
inline int ClampInterval(int n) { return n > -2 && n < 2 ? n : (n < 0 ? -2 : 2); }
// A step ratio (1800ths of the step) and the number of such steps per quarter note: on a coin
// flip a random ratio of the standard list, else on further coins one of the "Alternate" or
// "Alternate 2" lists, else a note value drawn by the weights, moved on to shorter values until
// it gives at least two steps per quarter (or is a quarter). More than 8 steps per quarter are
// reduced by tripling the ratio (odd multiples of 3) or doubling it (any other). With carry the rest
// of the cycle (1800ths) is given in *remainder and counts as one more step.
int PickDurationRatio(SInt32* ratio, SInt32* remainder, const UInt8* weights, SInt32 sum, SInt32 step, SInt32 cycle,
                      bool carry);
// A random one of the n lengths that divide total; -1 when none does.
int DivisorIndex(const SInt32* lengths, int n, SInt32 total);
struct TripletCount {
    bool whole;          // a / b is a whole number
    bool notMultipleOf3; // and it is not a multiple of 3
};
TripletCount IsTripletCount(SInt32 a, SInt32 b);
// The candidate work area of the extension chooser: a new one, or null after freeing `block`.
CandidateArea* WorkArea(CandidateArea* block);
// The last sounding note before n (from `from` on) that differs from its tied successor; -1.
int LastDistinctNote(const PhraseRecord& phrase, int from, int n);
// Adds or subtracts octaves until the pitch lies within the phrase's lowest and highest step.
SInt32 FoldIntoRange(const PhraseRecord& phrase, SInt32 pitch, SInt32 octave);
// Whether any of the first n words has kind 28 or 29.
bool HasTransposeKind(const UInt32* words, int n);
