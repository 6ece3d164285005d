#pragma once
// The rhythm of a phrase taken from its artist preset pattern: the pattern's lengths (stored at
// 768 ticks per quarter note) in ticks of the song, the phrase squared to the grid when it ends
// on a rest, cut at two bars for boundary phrases, and placed on the bar grid at the pattern's
// own position within the bar. Each note gets its pitch through the melodic line.

#include "compose/ArtistPresets.h"
#include "compose/GeneratorState.h"
#include "compose/MelodicLine.h"
#include "platform/toolbox/MacTypes.h"

// PhraseRecord::phraseFlags set when the phrase took the preset's rhythm (bit 0x02 also marks a
// single-note phrase elsewhere; the preset rhythm builder clears and sets it for itself).
constexpr UInt8 kPhrasePresetRhythm = 0x02;
constexpr UInt8 kPhrasePresetCut = 0x04;  // the two-bar cut may apply

// A length of the pattern (768ths of a quarter) in ticks; triplet: 3/2 of that.
SInt32 PresetTicks(SInt32 ticks768, bool triplet);
// The lengths of the preset's members and its final length (the pattern's position in its bar);
// a zero mask becomes the allowed note values. Returns 1.
int PresetRhythmLengths(SInt32 lengths[kMaxPresetMembers], SInt32* final, UInt32* mask, bool triplet,
                        const ArtistPresetRecord* preset);
// Whether the phrase may start offset ticks after a beat.
bool OffBeatFits(SInt32 offset, const PhraseRecord& phrase);
// Gives the phrase the rhythm of its preset pattern and places it; returns the start tick, or 0
// when the phrase keeps the running tick. *count receives the note count; mask (optional) is
// the allowed note-value mask (0: the settings'), written back. simple selects the short form.
SInt32 BuildPresetRhythm(PhraseRecord& phrase, const ChordContext* span, int* count, IntervalPattern& line, bool simple,
                         UInt32* mask, bool unitFlag, bool lineOption);
