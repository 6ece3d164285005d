/*
 * Builds a phrase from artist presets and remembered phrases, and derives its scale from the
 * material used. PresetPhraseGenerator opens the context to all twelve semitones, builds and trims
 * a head rhythm, then splices on further material until the maximum length is reached or nothing
 * more fits. Since each piece may count its steps in a different scale, pitches are held as
 * semitones above the tonic throughout the splicing, while the masks gather in one collected
 * scale. At the end that scale is written to both phrase and context and the pitches become its
 * steps. Only the exit without a phrase head restores the context's former scale.
 */
#include "compose/PresetPhrase.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "compose/ArtistPresetChoice.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "compose/PresetRhythm.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"

namespace {

constexpr UInt16 kChromatic = 0xFFF;

int Bits(UInt16 mask) { return std::popcount(static_cast<unsigned>(mask & 0xFFF)); }

// At least 1, because the phrase's length is taken modulo this value.
SInt32 Beat() { return std::max<SInt32>(1, static_cast<SInt32>(gConductorState.ticksPerBeat)); }

SInt32 Sum(const PhraseRecord& p)
{
    SInt32 s = 0;
    for (int i = 0; i < std::min<int>(p.noteCount, kPhraseNotes); ++i) s += p.durations[i];
    return s;
}

SInt8 ToStep(SInt32 v) { return static_cast<SInt8>(std::clamp<SInt32>(v, -128, 127)); }

// Steps of mask (from its root) into semitones.
void ToChromatic(PhraseRecord& p, UInt16 mask)
{
    // Root and base are both 0, so the result is a distance from the tonic: step 4 of mask 0xAB5
    // becomes 7.
    const int steps = Bits(mask);
    for (int i = 0; i < std::min<int>(p.noteCount, kPhraseNotes); ++i)
        p.pitches[i] = ToStep(StepToPitch(mask, p.pitches[i], 0, 0, steps));
}

// Semitones into steps of mask, keeping the direction of every move.
void ToScaleSteps(PhraseRecord& p, UInt16 mask)
{
    const int steps = Bits(mask);
    const int n = std::min<int>(p.noteCount, kPhraseNotes);
    SInt32 previousPitch = 0, previousStep = 0;
    for (int i = 0; i < n; ++i) {
        const SInt32 pitch = p.pitches[i];
        SInt32 step = PitchToStep(pitch, mask, 0, 0, steps, nullptr);
        // Two different pitches can fall on one step, which would flatten a move into a repeat. If
        // pitches 4 and 5 both gave step 1, the second would be written as step 2. Equal pitches
        // keep their shared step, and the adjusted step is what the next note is compared with.
        if (i > 0 && step == previousStep && pitch != previousPitch) step += pitch > previousPitch ? 1 : -1;
        p.pitches[i] = ToStep(step);
        previousPitch = pitch;
        previousStep = step;
    }
}

void OpenScale(ChordContext* ctx)
{
    // Overwrites the context's scale, so the caller must have saved it. With the tonic as root,
    // semitone 0 is the tonic.
    ctx->scaleMask = kChromatic;
    ctx->scaleSteps = 12;
    ctx->scaleRoot = ctx->keyTonic;
}

// Appends a note of len ticks copied from note `from` of src (a rest when asked).
void AppendNote(PhraseRecord& phrase, const PhraseRecord& src, int from, SInt32 len, bool rest)
{
    const int n = phrase.noteCount;
    // A full phrase or an empty length leaves the phrase as it was, so callers must sum the
    // durations again instead of assuming the length was added.
    if (n >= kPhraseNotes || len <= 0) return;
    CopyNote(src, std::max(from, 0), phrase, n, false, false, false, false);
    phrase.durations[n] = static_cast<SInt16>(std::min<SInt32>(len, 32767));
    phrase.writtenDurations[n] = phrase.durations[n];
    // A rest loses all the copied flags; a sounding note loses only its tie, so it does not run on
    // into whatever is appended next.
    phrase.noteFlags[n] = static_cast<UInt16>(rest ? kNoteRest : phrase.noteFlags[n] & ~kNoteTied);
    phrase.noteCount = static_cast<UInt16>(n + 1);
}

// The end of the rhythm on the beat: a small gap or overhang goes to the last note, a longer
// gap becomes a note of its own.
void CloseOnBeat(PhraseRecord& phrase)
{
    const SInt32 beat = Beat(), sixteenth = SixteenthTicks();
    const int n = phrase.noteCount;
    if (n == 0) return;
    const SInt32 over = Sum(phrase) % beat;
    if (over == 0) return;
    const SInt32 gap = beat - over;
    SInt16& last = phrase.durations[n - 1];
    // Cutting wins when the overhang is smaller than the gap and the last note outlasts it, so no
    // note drops to zero. With a 480-tick beat and a 120-tick sixteenth, a sum of 1000 cuts 40, a
    // sum of 1440 - 40 adds 40, and a sum of 1680 appends a note of 240.
    const SInt32 amount = over < gap && last > over ? -over : gap;
    if (amount < 0 || amount < sixteenth)
        last = static_cast<SInt16>(last + amount);
    else
        AppendNote(phrase, phrase, n - 1, amount, false);
}

}  // namespace

SInt32 PresetPhraseGenerator(ChordContext* ctx, PhraseRecord& phrase, const PresetPhraseInput& input,
                             IntervalPattern& line)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    const UInt16 avoid = static_cast<UInt16>(s.scaleFlags2 & 0xFFF);
    const bool boundary = phrase.stateFlags & kStateBoundary;
    const UInt16 savedMask = ctx->scaleMask;
    const UInt8 savedSteps = ctx->scaleSteps, savedRoot = ctx->scaleRoot;
    const SInt8 savedOctave = phrase.presetOctave;

    // 1. The scale collected from the material starts with the context's.
    UInt16 collected = ctx->keyTonic != ctx->scaleRoot ? 1 : ctx->scaleMask;
    phrase.scaleRoot = static_cast<SInt8>(ctx->keyTonic);
    const auto* head = static_cast<const ArtistPresetRecord*>(phrase.presetPattern);
    if (head && head->chordMask) {
        const UInt16 mask = head->chordMask, u = ScaleChoiceUnion();
        const UInt16 both = static_cast<UInt16>(mask & u);
        // The preset's chord is narrowed to the tones the scale choice shares, if at least three
        // remain. For a chord of 0x091 and a union of 0xAB5 that is 0x091; with fewer shared tones
        // the whole union is used, or the chord when the union is empty.
        collected = Bits(both) > 2 ? both : (u ? u : mask);
    }
    // Kept apart from collected because the head's steps are numbered in its own chord mask and
    // must be read back with that one.
    const UInt16 headMask = head && head->chordMask ? head->chordMask : collected;
    // Only the sign matters from here on: in the chromatic context an octave is 12 steps.
    if (phrase.presetOctave) phrase.presetOctave = phrase.presetOctave > 0 ? 12 : -12;

    // 2. A preset phrase, built in the chromatic context.
    phrase.stateFlags |= kStateCentred;
    auto working = std::make_unique<PhraseRecord>(phrase);
    SInt32 low = 0, high = 0;
    PresetRange(&low, &high);
    OpenScale(ctx);

    // 3. The head's rhythm.
    int count = 0;
    UInt32 values = 0;
    const SInt32 start = BuildPresetRhythm(phrase, ctx, &count, line, false, &values, false, false);
    if (!(phrase.runFlags & kRunPhraseHead)) {
        // Without a phrase head the context gets its scale back and the caller sees 0.
        ctx->scaleMask = savedMask;
        ctx->scaleSteps = savedSteps;
        ctx->scaleRoot = savedRoot;
        phrase.presetOctave = savedOctave;
        return 0;
    }
    if (phrase.presetPattern) ToChromatic(phrase, static_cast<UInt16>(headMask | 1));

    // 4. Details and velocities.
    DetailsText* details = input.details;
    if (details) {
        AppendSeparator(details->text, &details->separator);
        if (boundary) AppendCharToken(details->text, 'T');
        AppendCharToken(details->text, '[');
        if (phrase.presetPattern) details->text.append(std::to_string(PresetNumberOf(phrase.presetPattern) + 1));
    }
    AssignVelocities(s.velocityLow, phrase, s.velocityHigh, phrase.noteCount, false);

    // 5. The length goal and the maximum, both from the start's place in its bar.
    const SInt32 beat = Beat(), bar = std::max<SInt32>(beat, static_cast<SInt32>(gConductorState.ticksPerBar));
    SInt32 maximum = (gConductorState.scaledTempo < 1300 ? 2 : 4) * bar;
    SInt32 goal = RandomBit() ? PulseLength() : ChoosePhraseLength(phrase, false, maximum);
    phrase.repeatCount = 1;
    SInt32 barIndex = 0, intoBar = 0;
    // A start of 0 stands for the running tick.
    TicksToBarAndRemainder(start ? start : static_cast<SInt32>(gScratchEvent.tick), &barIndex, &intoBar);
    // Both lengths are counted from the bar line, so the part of the bar already gone is taken
    // off. Starting 480 into a 1920-tick bar, a goal of 3840 becomes 3360. The floors leave at
    // least half a beat to aim for and one beat of room.
    goal = std::max(goal - intoBar, beat / 2);
    maximum = std::max(maximum - intoBar, beat);

    // 6. The head's rhythm trimmed to the goal and closed on the beat.
    const int headMembers = head ? head->memberCount : 0;
    while (phrase.noteCount > 0 && Sum(phrase) > goal) {
        if (phrase.noteCount >= 3) {
            SetNoteCount(phrase, phrase.noteCount - 1);
        } else {
            // With one or two notes left the goal grows by beats instead, unless it already spans
            // a bar or the head has no further members. Two notes of 1200 ticks in all raise a
            // goal of 480 to 1440 in 480-tick beats; the raised goal also applies to the splicing.
            if (goal >= bar || phrase.noteCount >= headMembers) break;
            goal += beat;
        }
    }
    // Closing can fail to add its note when the phrase is full, so notes are then dropped from the
    // end until whole beats remain.
    CloseOnBeat(phrase);
    while (phrase.noteCount > 1 && Sum(phrase) % beat != 0) SetNoteCount(phrase, phrase.noteCount - 1);
    if (phrase.noteCount > 0) phrase.noteFlags[phrase.noteCount - 1] &= static_cast<UInt16>(~kNoteTied);
    SetNoteCount(phrase, std::max<int>(phrase.noteCount, 1));
    phrase.plannedCount = phrase.noteCount;
    phrase.stateFlags |= kStateDerived;

    // 7. A boundary phrase rarely reuses and does not outgrow its end by a little.
    SInt32 reuse = input.reuseChance;
    SInt32 total = Sum(phrase);
    if (boundary) {
        reuse /= 16;
        // With two beats or less to spare, the maximum is set to the present length and the
        // splicing loop does not run at all.
        if (maximum - total <= 2 * beat) maximum = total;
    }

    // 8. Material spliced on until the maximum.
    bool repeated = false;
    // Some rounds add nothing, for instance on an empty slot or when no preset is taken, so the
    // round limit is what guarantees an end.
    for (int round = 0; round < 64 && total < maximum && phrase.noteCount < kPhraseNotes; ++round) {
        bool remembered = false;
        *working = PhraseRecord{};
        working->stateFlags = static_cast<UInt8>(kStateCentred | (phrase.stateFlags & kStateBoundary));
        working->runFlags = phrase.runFlags;
        if (input.memory && input.remembered >= 2 && Chance(reuse)) {
            int slot = RandomIndex(input.remembered);
            // Slot 0 is used only if drawn twice in a row, which favours the other slots.
            if (slot == 0) slot = RandomIndex(input.remembered);
            const PhraseRecord& from = input.memory->slots[std::min(slot, kMemorySlots - 1)];
            if (IsEmptySlot(from)) continue;
            *working = from;
            working->stateFlags |= kStateCentred;
            // The fallback is the saved mask, since the context's own is chromatic at this point.
            const UInt16 held = from.heldScale ? from.heldScale : savedMask;
            collected |= held;
            ToChromatic(*working, held);
            remembered = true;
        } else {
            if (PresetCount() == 0) break;
            SInt32 number = boundary ? PickArtistPresetList(false) : -1;
            if (number < 0) number = RandomBetween(static_cast<SInt16>(low), static_cast<SInt16>(high));
            SInt32 taken = -1;
            PresetRequest request;
            request.number = number;
            request.taken = &taken;
            ChoosePresetForPhrase(request, *working, ctx);
            // The chooser was handed the context, so the open scale is set again before the rhythm
            // is built in it.
            OpenScale(ctx);
            const auto* preset = static_cast<const ArtistPresetRecord*>(working->presetPattern);
            if (taken < 0 || !preset) continue;
            if (boundary && (working->pitchFlags & kPitchOwnAvoid)) continue;
            if (details) AppendNumberToken(details->text, taken, &details->numbers);
            const UInt16 mask = preset->chordMask;
            if (mask) {
                // Cleared so that a non-zero mask after the call proves one was chosen. If none
                // was, the preset is still spliced in, but the phrase no longer counts as fitting
                // the scale.
                ctx->scaleMask = 0;
                if (ChooseChordMask(*working, ctx, mask, ctx->keyTonic, nullptr, true, mask & avoid) && ctx->scaleMask)
                    collected |= ctx->scaleMask;
                else
                    phrase.stateFlags &= static_cast<UInt8>(~kStateFitsScale);
                OpenScale(ctx);
            }
            for (auto& f : working->noteFlags) f &= static_cast<UInt16>(~(kNoteLong | 0xE000));
            int n = 0;
            UInt32 m = 0;
            BuildPresetRhythm(*working, ctx, &n, line, false, &m, false, false);
            ToChromatic(*working, static_cast<UInt16>((mask ? mask : savedMask) | 1));
            AssignVelocities(s.velocityLow, *working, s.velocityHigh, working->noteCount, false);
        }
        const int wn = std::min<int>(working->noteCount, kPhraseNotes);
        if (wn == 0 || Sum(*working) <= 0) continue;

        // c. The splice point: where the copy's timeline meets the phrase's end, or lies at the
        //    same offset within the pulse.
        const SInt32 pulse = std::max<SInt32>(1, PulseLength());
        int points[8];
        SInt32 at[8];
        int found = 0;
        // A fresh preset away from a boundary is not entered on its last three notes, so a useful
        // stretch remains to copy; a preset of four notes or fewer can only be entered at its
        // first.
        const int walk = boundary || remembered ? wn : std::max(wn - 3, 1);
        SInt32 t = 0;
        for (int j = 0; j < walk && found < 8; ++j) {
            // With a pulse of 1920 and 2400 ticks already built, notes starting at 480 or 2400
            // qualify, since both lie 480 into a pulse. If none does, the copy begins at its first
            // note.
            if (t == total || t % pulse == total % pulse) {
                points[found] = j;
                at[found++] = t;
            }
            t += working->durations[j];
        }
        int splice = 0;
        if (found) {
            const int k = RandomIndex(found);
            splice = points[k];
            if (at[0] > total) AppendNote(phrase, *working, splice, std::min(at[0] - total, maximum - total), true);
        }
        total = Sum(phrase);

        // e. A splice that repeats the last pitch moves a step in a phrase that keeps its register.
        const int last = phrase.noteCount - 1;
        if ((phrase.pitchFlags & kPitchRrp) && !(collected & avoid) && last >= 0 &&
            working->pitches[splice] == phrase.pitches[last] && !(phrase.noteFlags[last] & kNoteTied)) {
            int dir = RandomBit() ? 1 : -1;
            // Pitches are still semitones here. If the last pitch and the splice are both 7 and
            // the next note is 8, moving up would only shift the repeat along, so the splice goes
            // to 6.
            if (splice + 1 < wn && working->pitches[splice] + dir == working->pitches[splice + 1]) dir = -dir;
            working->pitches[splice] = ToStep(working->pitches[splice] + dir);
        }
        // f. A remembered phrase at a boundary enters on a short transposed note.
        if (remembered && boundary) {
            working->noteFlags[splice] = static_cast<UInt16>((working->noteFlags[splice] | kNoteChord) & ~kNoteLong);
            working->durations[splice] = static_cast<SInt16>(std::min<SInt32>(working->durations[splice], QuarterTicks()));
            ClearGestureFlags(*working);
        }

        // g. The copy, from the splice point on.
        const auto* wp = static_cast<const ArtistPresetRecord*>(working->presetPattern);
        const bool mayRepeat = !remembered && wp && !(wp->flags & kPresetOneRepeat);
        int k = splice;
        int copied = 0;
        bool restarted = false;
        while (phrase.noteCount < kPhraseNotes) {
            if (k >= wn) {
                // Preset material may wrap round to its first note once, unless its flags forbid
                // it; remembered phrases are never wrapped.
                if (!mayRepeat || restarted) break;
                k = 0;
                restarted = repeated = true;
                phrase.pitchFlags |= kPitchPresetRepeated;
            }
            const SInt32 d = working->durations[k];
            if (total + d > maximum) {
                if (!(working->noteFlags[k] & kNoteTied) && !IsJoinedFromPrevious(*working, k)) break;
                maximum = total + d;  // a tie is held to its end
            }
            // Past the goal the copy stops only while more than two of its notes remain; a shorter
            // tail is played out. Of eight notes, it can stop before the sixth but not before the
            // seventh.
            if (total >= goal && wn - k > 2 && copied > 0) break;
            CopyNote(*working, k, phrase, phrase.noteCount, false, false, false, false);
            phrase.noteCount = static_cast<UInt16>(phrase.noteCount + 1);
            total += d;
            ++copied;
            ++k;
        }
        if (copied == 0) break;

        // h. The end closed on the beat.
        const int end = phrase.noteCount - 1;
        phrase.noteFlags[end] &= static_cast<UInt16>(~kNoteTied);
        const SInt32 over = total % beat;
        if (over) {
            const SInt32 gap = beat - over;
            SInt16& lastLength = phrase.durations[end];
            // When a beat is no longer than a quarter this branch takes every case, as the gap is
            // always shorter than the beat. The others serve longer beats: with a 720-tick beat
            // and a 480-tick quarter, an overhang of 120 cuts a last note of 480 to 360.
            if (gap < QuarterTicks()) {
                lastLength = static_cast<SInt16>(lastLength + gap);
            } else if (over <= beat / 2 && (lastLength - over >= SixteenthTicks() || over < lastLength / 2)) {
                lastLength = static_cast<SInt16>(lastLength - over);
            } else {
                // The filler is silent when its length matches no known note value.
                const bool silent = LengthEntryOf(gap, 0, kNoteValueCount - 1) == 0 || gap < ThirtySecondTicks();
                AppendNote(phrase, *working, splice, gap, silent);
            }
        }
        total = Sum(phrase);
        phrase.plannedCount = phrase.noteCount;
    }

    // 9. The collected scale becomes the phrase's and the context's; pitches back to its steps.
    if (repeated)
        WidenRange(phrase, s.velocityLow, s.velocityHigh);
    else
        AssignVelocities(s.velocityLow, phrase, s.velocityHigh, phrase.noteCount, false);
    // The tonic is forced in, because steps are counted from it.
    collected = static_cast<UInt16>((collected | 1) & 0xFFF);
    const int steps = Bits(collected);
    ctx->scaleMask = collected;
    ctx->scaleRoot = ctx->keyTonic;
    ctx->scaleSteps = static_cast<UInt8>(steps);
    phrase.heldScale = collected;
    phrase.scaleRoot = static_cast<SInt8>(ctx->keyTonic);
    phrase.stepsPerOctave = static_cast<UInt8>(steps);
    if (collected & avoid)
        phrase.pitchFlags |= kPitchOwnAvoid;
    else
        phrase.pitchFlags &= static_cast<UInt8>(~kPitchOwnAvoid);
    // Must wait until the collected scale is final. From here on pitches are steps again, so
    // semitone 7 becomes step 4 in 0xAB5, and the ending below is chosen on steps.
    ToScaleSteps(phrase, collected);
    phrase.plannedCount = std::min<SInt32>(phrase.plannedCount, phrase.noteCount);
    if (ThreeIn4()) ChooseEnding(phrase);
    if (details) AppendCharToken(details->text, ']');
    return start;
}
