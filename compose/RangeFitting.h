#pragma once
// Whole-phrase sweeps shared by the phrase derivation and the lead generator's phrase handling:
// fitting a phrase into its pitch range by octaves, turning its steps into semitones, adding a
// parallel harmony voice, jittering its velocities, re-dividing a group of equal notes into a
// run of the other subdivision, and a few phrase tests.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// Moves the phrase by octaves into its range; non-zero when pitches had to move.
SInt32 FitPhraseToRange(PhraseRecord& phrase, const ChordContext* span);
// The first count pitches become semitone steps from the centre; the phrase's scale becomes
// all twelve classes. Nothing happens at 12 steps per octave.
void ChromaticisePhrase(UInt16 scaleMask, int stepsPerOctave, SInt32 centre, PhraseRecord& phrase, int count);
// A parallel voice a drawn interval (or an octave or two) from each of the first count notes.
// The span, and the spans that follow it up to the selection end, become chromatic; the spans
// run up to gContextsEnd.
void AddParallelHarmony(PhraseRecord& phrase, ChordContext* span, int count);
// Moves the velocity pattern's values by up to amount, skipping entries at random.
void JitterVelocities(PhraseRecord& phrase, SInt32 amount);

// A group of nA notes of length a (or nB of length b) found from a random entry of starts is
// followed by a run of the other subdivision over the same time; the notes after the group are
// replaced. Returns the index after the run, 0 when no group was found or the run does not fit.
int InsertNoteRun(PhraseRecord& phrase, const ChordContext* span, const UInt8* starts, int startCount, SInt32 a,
                  int nA, SInt32 b, int nB);
// The four figures: 0 eighth triplets against sixteenths (3:4), 1 a quarter against eighth
// triplets (1:3), 2 eighth triplets against sixteenth triplets (3:6), 3 quarters against eighth
// triplets (2:6).
constexpr int kNoteRunFigures = 4;
int InsertNoteRunFigure(PhraseRecord& phrase, const ChordContext* span, const UInt8* starts, int startCount, int figure);

// True when the phrase's ties are sparse: no two consecutive notes both tied on, something
// sounds, and fewer than a quarter of the sounding notes are tied on.
bool FewJoinedNotes(const PhraseRecord& phrase);
// The lowest and highest pitch of the tied run that starts at note i.
void RunPitchRange(const PhraseRecord& phrase, int i, SInt32* lowest, SInt32* highest);
// Notes i..127 cleared, with no duration.
void ClearNotesFrom(PhraseRecord& phrase, int i);
