#pragma once
// The scale-spiral motif maker: when no music-code table supplies a motif, it makes one of up
// to 32 words (notes, ties, rests, accents, bends, trills and step kinds) with a duration and a
// pitch mask per step, the walk of step intervals, and the pitch of every step. One of eleven
// motif algorithms gives the rhythm; the pitches then walk through the scale around the avoided
// degrees and a few words are decorated.

#include "compose/GeneratorState.h"
#include "compose/MusicCodeTables.h"
#include "platform/toolbox/MacTypes.h"

constexpr int kMotifWords = 32;
constexpr int kMotifIntervalCount = 24;
constexpr UInt16 kCrossRhythmStep = 0x8000;

struct MotifStep {
    UInt16 duration;   // 1800ths of the motif's step length; kCrossRhythmStep marks a cross rhythm
    UInt16 pitchMask;  // the pitch classes the step's pitch must belong to (0: any)
};
extern MotifStep gMotifSteps[kMotifWords];
extern SInt8 gMotifIntervals[kMotifIntervalCount];

struct SpiralRequest {
    PhraseRecord* phrase = nullptr;
    const ChordContext* span = nullptr;
    SInt32 startPitch = 0;      // steps
    int startIndex = 0;         // the phrase's note the motif starts at
    UInt16 scaleMask = 0xAB5;
    int stepsPerOctave = 7;
    UInt16 avoidMask = 0;       // positions in the octave (as steps) not to land on
    int motifClass = 5;         // 1..6
    SInt32 stepTicks = 0;
    int length = 4;             // the steps wanted
    UInt32 allowedMask = 0;     // note values; 0 the allowed ones
    const UInt8* weights = nullptr;
    SInt32 weightSum = 0;
    int repeatTranspose = 0;
    bool fill = false;
    bool algs = false;          // draw the algorithm from the "Algs" setting
    SInt32 callerChance = 0;    // for the repeated-cell algorithm
};

struct SpiralMotif {
    UInt32 words[kMotifWords] = {};
    int length = 0;
    UInt64 noTie = 0;           // steps that must not be tied
    SInt8 pitches[kMotifWords] = {};
    SInt32 pitch = 0;           // the pitch after the motif
    int algorithm = 0;
    int extraVoices = 0;
};

// Makes a motif; gives its length (at least 1 unless the phrase is full).
int ScaleSpiralMotif(const SpiralRequest& request, SpiralMotif* out);
