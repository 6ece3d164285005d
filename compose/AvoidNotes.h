#pragma once
// Avoid notes of a phrase whose steps are semitones: before a phrase is performed, every note
// that falls on an avoid degree of its span is cut to a short value and the time it releases
// goes to a neighbour, a resolving note, a rest, a triplet or a turn; then close harmony
// intervals of low, long notes are widened by an octave.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// count: the note count, in and out. floorSteps: the lowest note of close harmony in steps of
// the span; tick: the phrase's start. The spans are consecutive, up to gContextsEnd.
void ResolveAvoidNotes(PhraseRecord& phrase, const ChordContext* span, int* count, SInt32 floorSteps, SInt32 tick);
// Treats note i; returns the new count, and where the scan goes on in *nextIndex (when given
// and notes were inserted).
int ResolveAvoidNote(int i, int count, int* nextIndex, PhraseRecord& phrase, const ChordContext* span);
