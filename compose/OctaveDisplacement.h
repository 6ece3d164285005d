#pragma once
// A re-used phrase varied by octaves: up to three chosen notes jump an octave toward the
// middle of the phrase, carrying their tied notes and the short notes after them, while notes
// on selected scale degrees move as one block. The rhythm is untouched.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

void DisplaceOctaves(PhraseRecord& phrase, const ChordContext* span);
// Moves note i by shift unless it is a block note (then *blocked is set) or moved already.
void ShiftUnlessBlocked(PhraseRecord& phrase, int i, UInt64 blockMask, SInt32 shift, bool* blocked, UInt64* moved);
