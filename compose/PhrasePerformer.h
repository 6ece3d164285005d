#pragma once
// Playing a built phrase into the generated-event buffer: from the running tick (the time of
// gScratchEvent) the phrase is played as many times as its repeat count says, note by note,
// following the harmony contexts as time passes. Each step pitch becomes a key in the context
// in force; the velocity pattern, timing push, ties, rests, chord stacks, strums and slides
// are applied; and every note goes to the buffer's note emitter. Also the per-note bend chance
// and the writer of one note of a run.

#include "compose/GeneratorState.h"
#include "compose/PhraseFitting.h"
#include "platform/toolbox/MacTypes.h"

// What a performance reads and updates of the run around it.
struct PerformState {
    int noteIndex = 0;            // in-out: notes performed so far in the run
    UInt8 contextStep = 0;        // in-out: contexts stepped over so far
    ChordChoice* choice = nullptr;
    SInt32 centreOctave = 60;     // the base key of the phrase's steps
    bool kindTwo = false;
    double coverage = 0;          // in-out: percent of the selection covered by notes
    bool ternary = false;
    UInt8 velocityLow = 1;
    UInt8 velocityHigh = 127;
    SInt64 lengthSum = 0;         // in-out: the emitted lengths
    SInt32 noteCount = 0;         // in-out: the emitted notes
    double selectionLength = 1;
    ChordContext* context = nullptr;  // in-out: the context in force (null: a C major default)
    const ChordContext* contextsEnd = nullptr;  // one past the last context (gContextsEnd when null)
};

// Bits of PerformPhrase's result.
constexpr int kPerformReachedEnd = 0x0001;   // the run must end
constexpr int kPerformStoppedEarly = 0x0100; // the next note would have started past the end

// Performs the phrase at the running tick; the tick is left after the last note played.
int PerformPhrase(PhraseRecord& phrase, PerformState& state);

// Gives note i the bend gesture flag by chance, from the settings' pitch-bend chance and the
// note's duration (halved with halve).
void MarkBendNote(PhraseRecord& phrase, int i, SInt32 duration, bool halve);

// Writes note i of a run of count notes: its step, its length (a long end may grow the last
// note), flags and a bend chance. Returns remaining - length (after any growth).
SInt32 SetRunNote(PhraseRecord& phrase, int i, int count, SInt32 length, bool longEnd, SInt32 remaining, SInt32 step,
                  const ChordContext* context, bool kindTwo);
