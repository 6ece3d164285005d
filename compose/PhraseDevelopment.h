#pragma once
// Reworking a phrase before it is repeated: anchor notes that keep their pitch are marked (by
// one of four types), then the phrase is either reshaped in its range around them or cut and
// repeated as a sequence of its first part.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// What DevelopPhrase did.
enum DevelopResult : int {
    kDevelopNothing = 0,
    kDevelopReshaped = 1,  // reshaped around its anchors and marked fresh
    kDevelopRepeated = 2,  // cut, or split and repeated
};

// type 0..3. Nothing happens over a scale of more than 10 steps per octave.
int DevelopPhrase(PhraseRecord& phrase, ChordContext* ctx, int type);
