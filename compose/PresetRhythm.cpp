/*
 * Scales the note lengths of an artist preset to song ticks, writes them with the preset's pitches
 * into a phrase, and decides where that phrase starts. BuildPresetRhythm drives the work:
 * PresetRhythmLengths supplies the scaled lengths, StepPitch handles the pitch of each note, the
 * result is squared or shortened, and OffBeatFits then tells whether the running tick suits it.
 * The running tick in gScratchEvent and the meter in gConductorState are read along the way, so
 * both must be current before the call.
 */
#include "compose/PresetRhythm.h"

#include <algorithm>

#include "compose/ArtistPresetChoice.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseOps.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"

namespace {

constexpr int kQuarterValue = 6;  // the quarter note's entry in the note-value table

// Zero counts as a multiple, and a quarter length of zero gives false instead of a division by
// zero.
bool IsMultipleOfQuarter(SInt32 ticks)
{
    const SInt32 q = QuarterTicks();
    return q > 0 && ticks % q == 0;
}

void PitchNote(PhraseRecord& phrase, const ChordContext* span, int i, IntervalPattern& line, bool lineOption)
{
    StepPitch(phrase, span, i, 0, line, lineOption, false);
}

}  // namespace

// With 480 ticks per quarter, 384 becomes 240, and the triplet form stretches that to 360.
SInt32 PresetTicks(SInt32 ticks768, bool triplet)
{
    SInt32 t = MulDivRound(ticks768, QuarterTicks(), 768);
    if (triplet && t > 0) t = MulDivRound(t, 3, 2);
    return t;
}

int PresetRhythmLengths(SInt32 lengths[kMaxPresetMembers], SInt32* final, UInt32* mask, bool triplet,
                        const ArtistPresetRecord* preset)
{
    const int n = std::min<int>(preset->memberCount, kMaxPresetMembers);
    const PatternMember* m = PresetMembers(preset);
    // A preset without a member table still fills its n entries, with zeros.
    for (int i = 0; i < n; ++i) lengths[i] = m ? PresetTicks(m[i].duration, triplet) : 0;
    *final = PresetTicks(preset->barPosition, triplet);
    if (*mask == 0) *mask = AllowedNoteValues();
    return 1;
}

// Walks the phrase in runs. A note whose kind, triplet or straight, differs from the offset's
// opens a run that must close on a whole quarter before it grows past one. At 480 per quarter with
// a straight offset, triplet notes of 160, 160 and 160 close at 480 and fit, while 160 followed by
// 480 reaches 640 and fails. A run cut off by the end of the phrase is accepted.
bool OffBeatFits(SInt32 offset, const PhraseRecord& phrase)
{
    if (IsMultipleOfQuarter(offset)) return true;
    const SInt32 q = QuarterTicks();
    const int n = std::min<int>(phrase.noteCount, kPhraseNotes);
    const bool offsetTriplet = IsTripletValue(offset);
    for (int i = 0; i < n; ++i) {
        const SInt32 d = phrase.durations[i];
        if (d == offset || IsTripletValue(d) == offsetTriplet || IsMultipleOfQuarter(d)) continue;
        SInt32 sum = d;
        for (int j = i + 1; j < n; ++j) {
            sum += phrase.durations[j];
            if (IsMultipleOfQuarter(sum)) {
                i = j;
                break;
            }
            if (sum > q) return false;
        }
    }
    return true;
}

SInt32 BuildPresetRhythm(PhraseRecord& phrase, const ChordContext* span, int* count, IntervalPattern& line, bool simple,
                         UInt32* mask, bool unitFlag, bool lineOption)
{
    // One draw serves both the note count of the simple form and the placement test near the end.
    const SInt32 d = RandomIndex(1000);
    const bool compound = IsCompoundMeter();
    UInt32 allowed = mask && *mask ? *mask : AllowedNoteValues();
    if (mask) *mask = allowed;
    const auto* preset = static_cast<const ArtistPresetRecord*>(phrase.presetPattern);
    const ConductorState& meter = gConductorState;

    if (simple) {
        int n = phrase.noteCount;
        if (!preset) {
            n = d < 334 ? 1 : 4;
            SetNoteCount(phrase, n);
        }
        // Without a preset, a draw of 600 first gives four notes and is then reduced here to one
        // note of a beat, provided the quarter is allowed; a draw of 400 keeps the four.
        if ((allowed >> kQuarterValue & 1u) && n == 4 && d > 555) {
            n = 1;
            SetNoteCount(phrase, 1);
            phrase.durations[0] = static_cast<SInt16>(meter.ticksPerBeat);
            PitchNote(phrase, span, 0, line, lineOption);
        }
        *count = n;
        return 0;
    }

    phrase.phraseFlags &= static_cast<UInt8>(~kPhrasePresetRhythm);
    SInt32 lengths[kMaxPresetMembers]{};
    SInt32 final = 0;
    bool boundary = false;
    if (preset) {
        // The coin is drawn only for a short pattern of a phrase not centred on step 0.
        if ((phrase.stateFlags & kStateCentred) || preset->memberCount > 3 || RandomBit()) {
            UInt32 m = allowed;
            PresetRhythmLengths(lengths, &final, &m, compound, preset);
            if (mask) *mask = m;
            phrase.phraseFlags |= kPhrasePresetRhythm | kPhrasePresetCut;
            if (preset->flags & kPresetBoundaryBit)
                phrase.stateFlags |= kStateLongOnly;
            else
                phrase.stateFlags &= static_cast<UInt8>(~kStateLongOnly);
            boundary = phrase.stateFlags & kStateBoundary;
        }
    }
    if (!(phrase.phraseFlags & kPhrasePresetRhythm)) {
        *count = phrase.noteCount;
        return 0;
    }

    // The preset cannot be null here: the flag tested above was cleared first and is set again
    // only inside the preset branch.
    int n = std::min<int>(preset->memberCount, kMaxPresetMembers);
    phrase.noteCount = static_cast<UInt16>(n);
    phrase.plannedCount = n;
    const PatternMember* members = PresetMembers(preset);
    for (int i = 0; i < n; ++i) {
        phrase.durations[i] = static_cast<SInt16>(std::clamp<SInt32>(lengths[i], -32768, 32767));
        // The preset's own contour: the melodic line keeps it for a phrase with a pattern.
        if (members) phrase.pitches[i] = members[i].pitch;
        PitchNote(phrase, span, i, line, lineOption);
    }

    // A phrase ending on a rest is squared to the grid unit, down only when the cut is small.
    if (n > 0 && (phrase.noteFlags[n - 1] & kNoteRest)) {
        // With a unit of 120 and a final rest of 240, a remainder of 30 shortens the rest to 210,
        // while a remainder of 70 lengthens it by 50. A rest of 50 with remainder 30 is lengthened
        // by 90, since cutting would take more than half of it.
        const SInt32 u = GridUnitByTempo(compound ? true : unitFlag);
        const SInt32 total = TotalLength(phrase, 1);
        const SInt32 r = u > 0 ? total % u : 0;
        if (r != 0 && phrase.noteCount > 0) {
            SInt16& last = phrase.durations[n - 1];
            if (r < u - r && 2 * r < last)
                last = static_cast<SInt16>(last - r);
            else
                last = static_cast<SInt16>(last + (u - r));
        }
        n = phrase.noteCount;
    }

    if ((phrase.phraseFlags & kPhrasePresetCut) && boundary && !compound) {
        const SInt32 twoBars = 2 * static_cast<SInt32>(meter.ticksPerBar);
        SInt32 sum = 0;
        // The cut waits for a note that is not joined, so a joined group reaching past two bars
        // stays whole.
        for (int i = 0; i < n; ++i) {
            sum += phrase.durations[i];
            if (sum >= twoBars && !IsJoined(phrase, i)) {
                SetNoteCount(phrase, i + 1);
                break;
            }
        }
        n = phrase.noteCount;
    }

    const SInt32 cursor = static_cast<SInt32>(gScratchEvent.tick);
    SInt32 bar = 0, beat = 0, tick = 0;
    TicksToBarBeatTick(cursor, &bar, &beat, &tick);
    SInt32 dst = 0;
    // A boundary phrase keeps just the offset within one bar: 2400 in a bar of 1920 becomes 480.
    if (final != 0) dst = boundary && meter.ticksPerBar ? final % static_cast<SInt32>(meter.ticksPerBar) : final;
    const bool misfit = tick != 0 && !OffBeatFits(tick, phrase);

    SInt32 result = 0;
    // A draw above 200 on its own records a start tick in the phrase but leaves the result at 0.
    if (boundary || dst != 0 || d > 200 || misfit) {
        const bool atOrAfter = span && cursor >= span->start;
        const bool leadMode = gGeneratorSettings->scaleFlags2 & 0x8000;
        const SInt32 intoBar = beat * static_cast<SInt32>(meter.ticksPerBeat) + tick;
        // With beats of 480 and the cursor one beat into the bar, an offset of 960 is still ahead
        // and uses this bar, while an offset of 0 has passed and moves to the next. Boundary
        // phrases may start behind the cursor, except at offset 0 from the last beat on.
        const bool thisBar = (atOrAfter && intoBar <= dst) ||
                             (atOrAfter && boundary && !(dst == 0 && beat >= static_cast<SInt32>(meter.beatsPerBar) - 1)) ||
                             leadMode;
        const SInt32 start = BarBeatTickToTicks(thisBar ? bar : bar + 1, 0, dst);
        phrase.startTick = start;
        if (boundary || dst != 0 || misfit) result = start;
    }

    // A long pattern that would start before the running tick drops its leading notes.
    if (n >= 8 && dst == 0 && result != 0 && result < cursor) {
        SInt32 start = result;
        // Dropping a note moves the start by that note's length, so the remaining notes keep their
        // places in time. One note is always left.
        while (start < cursor && phrase.noteCount > 1) {
            start += phrase.durations[0];
            DeleteNote(phrase, 0);
        }
        if (start >= cursor) {
            phrase.startTick = start;
            result = start;
        }
    }
    *count = phrase.noteCount;
    return result;
}
