#pragma once
// Choosing an artist preset for a phrase: the preset range of the settings, lists of presets by
// their flags, the draw of a preset that suits the phrase and the harmony, and the copy of the
// preset's pattern into the phrase (its flags, per-note values and, through the context, its
// scale). Also the short tokens that the preset routines write into the generation details.

#include <string>
#include <vector>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorState.h"
#include "compose/PhraseFitting.h"
#include "platform/toolbox/MacTypes.h"

// ArtistPresetRecord::flags.
constexpr UInt16 kPresetOneRepeat = 0x0004;  // performed once; the short list of PickArtistPresetList
constexpr UInt16 kPresetBoundaryBit = 0x0008;
constexpr UInt16 kPresetRunFlag = 0x0040;   // goes to bit 7 of the phrase's run flags
constexpr UInt16 kPresetBoundary = 0x0080;  // meant for phrases that end at a boundary

// PhraseRecord::phraseFlags 0x01 as the preset choice sets it: a 1-in-member-count draw.
constexpr UInt8 kPhrasePresetDraw = kPhraseSingleAfter;
// PhraseRecord::runFlags 0x80: the preset's run flag.
constexpr UInt8 kRunPresetFlag = 0x80;

// What the caller asks of ChoosePresetForPhrase.
struct PresetRequest {
    bool fitScale = true;          // the scale may be fitted to the preset (false: never)
    ChordChoice* choice = nullptr; // handed on to ChooseChordMask
    SInt32 number = -1;            // the preset wanted; negative: draw one from the range
    SInt32* taken = nullptr;       // receives the number taken (-1 none); may be null
};

// The settings' preset range as 0-based numbers low..high; returns the number of presets in
// it, or the preset count when no range is set.
SInt32 PresetRange(SInt32* low, SInt32* high);
// The presets of the range (up to limit when that is non-zero and below the range's end) whose
// flags hold every bit of flagMask; when none does, all presets from 0 are searched once more.
// Shuffled on request. Returns the count (also list.size()).
int PresetList(UInt16 flagMask, std::vector<UInt16>& list, bool shuffle, SInt32 limit);
// Draws a preset for the phrase, copies its pattern and fits the scale; returns the member
// count of the preset taken, or 1 when none was.
int ChoosePresetForPhrase(const PresetRequest& request, PhraseRecord& phrase, ChordContext* ctx);
// A preset number from the repeat or the boundary list, by the "Presets:" percentage (always
// when forced); -1 when the draw says no or no preset qualifies.
SInt32 PickArtistPresetList(bool force);
// The number a phrase's preset was taken under (its place among the loaded presets); -1 none.
SInt32 PresetNumberOf(const void* pattern);

// Tokens of the details text.
void AppendNumberToken(std::string& text, SInt32 n, int* count);
void AppendCharToken(std::string& text, char c);
void AppendNewline(std::string& text);
void AppendSeparator(std::string& text, bool* flag);
