#pragma once
// The preset phrase generator: a phrase head takes the rhythm of its artist preset, and further
// presets, or copies of phrases remembered earlier in the run, are spliced onto it until it is
// two or four bars long. It works in twelve chromatic steps (the context's scale is opened to
// all twelve pitch classes meanwhile) and gives the phrase the scale collected from the
// material at the end, its pitches turned back into steps of that scale.

#include <string>

#include "compose/GeneratorState.h"
#include "compose/MelodicLine.h"
#include "platform/toolbox/MacTypes.h"

// PhraseRecord::runFlags 0x20: the phrase head bit of the run.
constexpr UInt8 kRunPhraseHead = 0x20;
// PhraseRecord::pitchFlags 0x01 as the generator leaves it: the last preset was repeated from
// its start.
constexpr UInt8 kPitchPresetRepeated = kPitchCountUnchanged;

// The generation details being written: the text and its separator flag.
struct DetailsText {
    std::string text;
    bool separator = false;
    int numbers = 0;
};

struct PresetPhraseInput {
    PhraseMemory* memory = nullptr;  // the phrases remembered in the run (may be null)
    int remembered = 0;              // slots of memory in use
    SInt32 reuseChance = 0;          // percent
    DetailsText* details = nullptr;  // may be null
};

// Builds the phrase; returns its start tick (0 when it keeps the running tick, or when the
// phrase is not a phrase head: then the context's scale is left as it was).
SInt32 PresetPhraseGenerator(ChordContext* ctx, PhraseRecord& phrase, const PresetPhraseInput& input,
                             IntervalPattern& line);
