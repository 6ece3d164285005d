#pragma once
// Small routines of the lead generator between its big steps: turnaround boundaries among the
// harmony spans, a phrase's held chord reduced, trailing rests trimmed, velocities shaped and
// offset, key-switch notes, and list and event bookkeeping.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// One of the first count durations (cycling through the planned count) is at most a third of
// a quarter.
bool HasShortNote(const PhraseRecord& phrase, int count);
// The longest value of the mask (its lowest index 0..16); the largest integer when none.
SInt32 LongestValueInMask(UInt32 mask);
SInt32 FitLengthToBeat(SInt32 length, SInt32 offset);
// Over the spans first..end (those before the selection end).
SInt32 MostCommonSpanLength(const ChordContext* first, const ChordContext* end);
// Marks short tonic spans followed by another short span as phrase boundaries; returns the
// common span length.
SInt32 MarkTurnaroundBoundaries(ChordContext* first, ChordContext* end);
void SetScratchKey(SInt32 pitch);
// Drops trailing rests of a phrase performed once while the phrase's density is more than 5
// percent ahead of the coverage.
void TrimTrailingRests(PhraseRecord& phrase, double coverage, SInt32 tick, SInt32 selectionLength);
// key < 0: none.
void ShapeNoteVelocity(const PhraseRecord& phrase, int i, SeqEvent* event, SInt32 velocity, SInt32 root, SInt32 key);
void ShiftPitchPool(PhraseRecord& phrase, int poolSize);
// Takes back the buffered notes of a tie that note i continues.
void DropTiedNoteEvents(const PhraseRecord& phrase, int i);
void LowerVelocity(UInt8* velocity, SInt32 amount);
// Non-zero when the phrase's chord is kept as it is.
int ReducePhraseChord(PhraseRecord& phrase);
void ApplyVelocityOffset(PhraseRecord& phrase, SInt32 low, SInt32 high);
int LastSoundingIndex(const PhraseRecord& phrase, int n);
bool RepeatsAfterTie(const PhraseRecord& phrase, int index, SInt32 a, SInt32 b);
// Two 8-entry byte lists side by side (lists[0..7] and lists[8..15]).
void OpenListSlot(UInt8* lists, int slot, int* count);
void CloseListSlot(UInt8* lists, int slot, int* count);
// Adds the event (the scratch note when null) to the generated events; *endTick becomes its
// end when that is later.
OSErr EmitAndExtend(SInt32* endTick, const SeqEvent* event);
// Sends the scratch note once more as the key switch of row `row`, `lead` ticks earlier.
void EmitKeySwitch(SInt32 lead, int i, const PhraseRecord& phrase, int row, SInt32* endTick);
