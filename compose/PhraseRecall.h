#pragma once
// A lead quotes itself: the phrase being built goes on with notes of a phrase made earlier in
// the pass (a remembered one, or itself), from a rhythmically matching point, sometimes an
// octave of steps away, fitted to the current scale.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// The untied notes (of the first count; all when 0) at which the running position (from carry)
// is on the beat, or within 3 ticks of it when loose; up to max. Nothing found: tried again
// loosely from 0. The last start is dropped when the notes after it fill no whole beats.
int BeatAlignedStarts(PhraseRecord& phrase, SInt32 carry, int* starts, int max, bool loose, int count);
// The first note of a length between a quarter and a sixteenth lies on a triplet grid
// (tripletCount non-zero) or on a straight one (0).
bool HasTripletGrid(const PhraseRecord& phrase, int tripletCount);

struct RecallRequest {
    int index = 0;           // the phrase's next note place
    bool pickup = false;     // a pickup rest may come first
    bool fromLast = false;   // the recall starts at the source's last note
    int beats = 0;           // the recalled length in beats (0: drawn)
};
// Returns the new note count.
int RecallPhrase(PhraseMemory* bank, PhraseRecord& phrase, const ChordContext* ctx, const RecallRequest& request);
