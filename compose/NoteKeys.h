#pragma once
// Realising a phrase note as a MIDI key: the step is walked up the scale of its span, tones
// that clash with the chord are corrected, repeated keys are kept apart, walking notes run a
// line of their own, and the key is kept inside the Insert Note Range. The performer calls it
// once per note, in order; the state carries what later notes and the harmony notes need.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

struct NoteKeyState {
    UInt16 snapMask = 0;     // the mask later notes and harmony notes are snapped to
    SInt32 snapRoot = 0;
    UInt16 chordMask = 0;
    SInt32 scaleRoot = 0;
    bool held = false;       // in: the previous note was held as a chord tone; out: this one is
    SInt32 harmony = 0;      // in: the previous note's harmony interval; 0 or 31 none
    SInt32 key = 0;
    SInt32 direction = 0;    // the melodic direction, +1, -1 or 0
};

// Octave helpers.
SInt32 FoldIntoInsertRange(SInt32 key);
// (NearestOctave, the key of a class nearest a reference, is the chord voicing's.)
SInt32 MaybeNearestOctave(SInt32 key, UInt16 mask, SInt32 previousKey);
SInt32 OctaveNear(SInt32 classSource, SInt32 key);          // key's octave, source's class, key - 5 .. key + 6

// previousSpan is the span before `span` (null when none). The level is the performer's, and
// performerFlag raises its limit. The key is also in state.key; it is always 0..127.
SInt32 RealiseNoteKey(PhraseRecord& phrase, int i, const ChordContext* span, const ChordContext* previousSpan,
                      NoteKeyState& state, SInt32 octaveBase, UInt64 patternNoteMask, bool performerFlag, SInt32 level,
                      PhraseRecord* nextPhrase);
