/*
 * Picks an artist preset and transfers its pattern to a phrase. ChoosePresetForPhrase takes the
 * range from PresetRange, tries presets against the phrase's boundary state, the pitchbend setting
 * and the harmony, and hands the first that suits to ApplyPreset, which fills the phrase and, for
 * a preset with a chord mask, the chord context. PickArtistPresetList only selects a number, from
 * lists that PresetList gathers by flags. The choice depends on the shared gGeneratorSettings and
 * the loaded gArtistPresets, and PresetNumberOf turns the record pointer kept in a phrase back
 * into a number.
 */
#include "compose/ArtistPresetChoice.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseOps.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "shell/RandomValues.h"

SInt32 PresetRange(SInt32* low, SInt32* high)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    const SInt32 count = static_cast<SInt32>(PresetCount());
    const SInt32 first = s.presetFrom, last = s.presetTo;
    // The settings count from 1 and use 0 for no range. With 10 presets, 3 to 6 becomes 2..5 and
    // returns 4; an end beyond the file is cut to the last preset.
    if (first != 0) {
        *low = first - 1;
        *high = std::min(count - 1, last - 1);
        return *high - *low + 1;
    }
    *low = 0;
    *high = count - 1;
    return count;
}

int PresetList(UInt16 flagMask, std::vector<UInt16>& list, bool shuffle, SInt32 limit)
{
    list.clear();
    SInt32 low, high;
    PresetRange(&low, &high);
    if (limit != 0 && limit < high) high = limit;
    const SInt32 count = static_cast<SInt32>(PresetCount());
    auto collect = [&](SInt32 from, SInt32 to) {
        for (SInt32 k = std::max<SInt32>(from, 0); k <= to && k < count; ++k)
            if ((PresetRecord(static_cast<UInt32>(k))->flags & flagMask) == flagMask) list.push_back(static_cast<UInt16>(k));
    };
    collect(low, high);
    if (list.empty()) collect(0, count - 1);
    if (shuffle && !list.empty()) ShuffleWords(list.data(), static_cast<int>(list.size()));
    return static_cast<int>(list.size());
}

SInt32 PresetNumberOf(const void* pattern)
{
    const auto& r = gArtistPresets.records;
    const auto* p = static_cast<const ArtistPresetRecord*>(pattern);
    // The number is the distance from the first record, so it holds only for pointers into the
    // present records; loading a file replaces them.
    if (!p || r.empty() || p < r.data() || p >= r.data() + r.size()) return -1;
    return static_cast<SInt32>(p - r.data());
}

namespace {

void ShowRangeError()
{
    Str255 text;
    CToPString("Artist Preset Range Error", text);
    ShowErrorAlert(text);
}

UInt16 AvoidMask() { return gGeneratorSettings->scaleFlags2; }

// Copies the taken preset's pattern into the phrase and fits the context's scale to its mask.
void ApplyPreset(const ArtistPresetRecord* preset, SInt32 number, const PresetRequest& request, PhraseRecord& phrase,
                 ChordContext* ctx)
{
    phrase.presetPattern = preset;
    const int members = std::min<int>(preset->memberCount, kMaxPresetMembers);
    if (RandomIndex(members) == 0)
        phrase.phraseFlags |= kPhrasePresetDraw;
    else
        phrase.phraseFlags &= static_cast<UInt8>(~kPhrasePresetDraw);
    // The loaded record keeps its own number: it is the record's place in the file's index,
    // and writing the drawn number into it would point it at another preset's members.
    if (request.taken) *request.taken = number;
    phrase.stateFlags &= static_cast<UInt8>(~kStateDerived);
    // Cleared first, so that the entries beyond the member count, and all of them when
    // PresetMembers finds nothing, are 0 and not left from an earlier preset.
    std::memset(phrase.noteValues, 0, sizeof phrase.noteValues);
    std::memset(phrase.accentRequests, 0, sizeof phrase.accentRequests);
    if (const PatternMember* m = PresetMembers(preset)) {
        for (int i = 0; i < members; ++i) {
            phrase.noteValues[i] = m[i].valueA;
            phrase.accentRequests[i] = m[i].valueB;
        }
    }
    for (int i = 0; i < members; ++i) {
        UInt16 f = phrase.noteFlags[i];
        // Bit i of each mask belongs to member i. Each flag is cleared as well as set, because the
        // phrase may still carry flags from before.
        f = static_cast<UInt16>((preset->tiedMask >> i) & 1 ? f | kNoteTied : f & ~kNoteTied);
        f = static_cast<UInt16>((preset->maskA >> i) & 1 ? f | kNotePreset : f & ~kNotePreset);
        f = static_cast<UInt16>((preset->maskB >> i) & 1 ? f | kNoteSlide : f & ~kNoteSlide);
        phrase.noteFlags[i] = static_cast<UInt16>(f & ~kNoteRest);
    }
    if (preset->flags & kPresetRunFlag)
        phrase.runFlags |= kRunPresetFlag;
    else
        phrase.runFlags &= static_cast<UInt8>(~kRunPresetFlag);

    if (preset->chordMask) {
        UInt16 mask = static_cast<UInt16>(preset->chordMask | 1);
        // Bit 0 is forced in, and a mask of four notes or fewer is handed to ChooseSettingsScale
        // for the mask to use. A chordMask of 0x090 becomes 0x091, three notes, and goes there;
        // five or more notes are used as they are.
        if (std::popcount(static_cast<unsigned>(mask & 0xFFF)) <= 4) mask = ChooseSettingsScale(ctx, mask);
        const bool avoid = mask & AvoidMask();
        if (avoid)
            phrase.pitchFlags |= kPitchOwnAvoid;
        else
            phrase.pitchFlags &= static_cast<UInt8>(~kPitchOwnAvoid);
        ChooseChordMask(phrase, ctx, mask, ctx->scaleRootCopy, request.choice, phrase.stateFlags & kStateCentred, avoid);
        // Taken from the context and not from mask, since ChooseChordMask can settle on a
        // different scale.
        phrase.heldScale = ctx->scaleMask;
        phrase.scaleRoot = static_cast<SInt8>(ctx->scaleRoot);
    }

    phrase.presetOctave = 0;
    const SInt32 d = Percent();
    if (d > 93) {
        const int octave = (phrase.stateFlags & kStateCentred) ? 12 : ctx->scaleSteps;
        // An odd draw moves up and an even one down: 95 raises, 94 lowers.
        phrase.presetOctave = static_cast<SInt8>(d & 1 ? octave : -octave);
    }
}

}  // namespace

// A return of 1 can mean a preset of one member or none at all; request.taken tells them apart, as
// it stays -1 until ApplyPreset runs.
int ChoosePresetForPhrase(const PresetRequest& request, PhraseRecord& phrase, ChordContext* ctx)
{
    phrase.pitchFlags &= static_cast<UInt8>(~kPitchKeepsMethod);
    if (request.taken) *request.taken = -1;
    SInt32 low, high;
    const SInt32 inRange = PresetRange(&low, &high);
    SInt32 fixed = request.number;
    if (fixed < 0 && inRange <= 1) fixed = low;
    const SInt32 count = static_cast<SInt32>(PresetCount());
    if (count == 0) return 1;
    const bool drawing = fixed < 0;
    const bool bendsOn = gGeneratorSettings->pitchbendChance != 0;

    for (int attempt = 0; attempt < 10; ++attempt) {
        SInt32 number = drawing ? RandomBetween(static_cast<SInt16>(low), static_cast<SInt16>(high)) : fixed;
        if (number < 0 || number > count - 1) {
            ShowRangeError();
            number = 0;
            if (!drawing) fixed = 0;  // reported once; the later tries use preset 0 as well
        }
        const ArtistPresetRecord* preset = PresetRecord(static_cast<UInt32>(number));
        // Only drawn presets must match the phrase's boundary state; a preset asked for by number
        // is exempt. The bool casts are needed because the two flags are different bits.
        if (drawing && bool(preset->flags & kPresetBoundary) != bool(phrase.stateFlags & kStateBoundary)) continue;
        // A preset without ties is taken at once. One with ties needs pitchbend to be on and, if
        // it has a chord mask that may be fitted, a context that takes on exactly that mask;
        // otherwise the context is reset before the next try.
        bool take = preset->tiedMask == 0;
        if (!take) {
            if (!bendsOn) {
                if (!drawing) return 1;
                continue;
            }
            if (preset->chordMask == 0 || !request.fitScale) {
                take = true;
            } else {
                ChooseChordMask(phrase, ctx, preset->chordMask, ctx->scaleRootCopy, request.choice,
                                phrase.stateFlags & kStateCentred, preset->chordMask & AvoidMask());
                if (ctx->scaleMask == preset->chordMask)
                    take = true;
                else
                    ResetChord(ctx);
            }
        }
        if (!take) continue;
        ApplyPreset(preset, number, request, phrase, ctx);
        return preset->memberCount;
    }
    return 1;
}

SInt32 PickArtistPresetList(bool force)
{
    const SInt32 percentage = gGeneratorSettings->turnaroundPresets;
    const SInt32 d = Percent();
    if (!force && d >= percentage) return -1;
    std::vector<UInt16> list;
    try {
        // Reserving here keeps the appends in PresetList from allocating, since it gathers at most
        // one entry per preset and clear keeps the capacity.
        list.reserve(PresetCount() + 3);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // With a percentage of 40, draws of 0 and 1 use the one-repeat list and 2 to 39 the boundary
    // list; a forced call with a higher draw also uses the boundary list.
    const int n = d <= percentage / 32 ? PresetList(kPresetOneRepeat, list, false, static_cast<SInt32>(PresetCount()) - 1)
                                       : PresetList(kPresetBoundary, list, true, 0);
    if (n == 0) return -1;
    return list[static_cast<size_t>(RandomIndex(n))];
}

void AppendNumberToken(std::string& text, SInt32 n, int* count)
{
    if (*count != 0) text.append(", ");
    text.append(std::to_string(n + 1));
    ++*count;
}

void AppendCharToken(std::string& text, char c) { text.push_back(c); }

void AppendNewline(std::string& text) { text.append("\r\n"); }

// The flag says that a separator is owed; writing it settles the debt, so a second call adds
// nothing.
void AppendSeparator(std::string& text, bool* flag)
{
    if (*flag) text.append(", ");
    *flag = false;
}
