/*
 * Extends a phrase under construction with a beat-aligned passage copied from a remembered phrase
 * or from its own earlier notes. RecallPhrase works on a private copy of the source, whose steps
 * are converted where the scales differ, and asks BeatAlignedStarts where the quote may begin;
 * that function walks the notes strictly, then loosely if nothing was found. Until a start and an
 * end are accepted the target is only read, so the early exits return its count unchanged. From
 * then on it is written from the requested index: pickup rest, copied notes, tie repair, final
 * count.
 */
#include "compose/PhraseRecall.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

int Count(const PhraseRecord& p) { return std::min<int>(p.noteCount, kPhraseNotes); }

SInt32 Beat() { return std::max<SInt32>(1, gConductorState.ticksPerBeat); }

// The result lies in 0 to n - 1 even for a negative a: Mod(-10, 480) is 470, where plain % would
// give -10.
SInt32 Mod(SInt32 a, SInt32 n) { return ((a % n) + n) % n; }

int Steps(UInt16 mask) { return std::popcount(static_cast<unsigned>(mask & 0xFFF)); }

int Walk(PhraseRecord& phrase, SInt32 carry, int* starts, int max, bool loose, int n)
{
    const SInt32 beat = Beat();
    SInt32 pos = carry;
    int found = 0;
    for (int i = 0; i < n && found < max; ++i) {
        const SInt32 off = Mod(pos, beat);
        // Distance to the nearer beat on either side: with a 480-tick beat, position 957 has off
        // 477 and distance 3, so a loose walk accepts it and a strict one does not.
        const SInt32 distance = std::min(off, beat - off);
        if (!IsJoinedFromPrevious(phrase, i) && (off == 0 || (loose && distance <= 3))) starts[found++] = i;
        pos += phrase.durations[i];
    }
    const SInt32 off = Mod(pos, beat);
    // A loose walk trims an end that overhangs the beat, provided more than a sixteenth of the
    // last note remains. With a 480-tick beat and a 120-tick sixteenth, an overhang of 30 turns a
    // last note of 240 into 210.
    if (loose && n > 0 && off > 0 && off < phrase.durations[n - 1] - SixteenthTicks())
        phrase.durations[n - 1] = static_cast<SInt16>(phrase.durations[n - 1] - off);
    return found;
}

}  // namespace

int BeatAlignedStarts(PhraseRecord& phrase, SInt32 carry, int* starts, int max, bool loose, int count)
{
    const int n = count > 0 ? std::min(count, Count(phrase)) : Count(phrase);
    int found = Walk(phrase, carry, starts, max, loose, n);
    if (found == 0) {
        // The retry ignores the carry and may trim the last note, which is why RecallPhrase passes
        // its copy and not the bank's slot. Setting loose afterwards gives the whole-beat test
        // below the same tolerance.
        found = Walk(phrase, 0, starts, max, true, n);
        loose = true;
    }
    if (found > 0) {
        // Whole beats after the last start (within the loose walk's 3 ticks).
        SInt32 after = 0;
        for (int i = starts[found - 1]; i < n; ++i) after += phrase.durations[i];
        const SInt32 rest = after % Beat();
        if (rest != 0 && !(loose && std::min(rest, Beat() - rest) <= 3)) --found;
    }
    return found;
}

bool HasTripletGrid(const PhraseRecord& phrase, int tripletCount)
{
    for (int i = 0; i < Count(phrase); ++i)
        if (LengthEntryOf(phrase.durations[i], 6, 12) != 0) return IsTripletValue(phrase.durations[i]) == (tripletCount != 0);
    // With no note in that range the phrase counts as straight, so the answer is true for 0 and
    // false for 1.
    return tripletCount == 0;
}

int RecallPhrase(PhraseMemory* bank, PhraseRecord& phrase, const ChordContext* ctx, const RecallRequest& request)
{
    int index = std::clamp(request.index, 0, kPhraseNotes);
    if (kPhraseNotes - index < 3) return Count(phrase);
    const SInt32 beat = Beat();

    // The source: a remembered phrase of the same grid whose scale the phrase's holds, or itself.
    auto source = std::make_unique<PhraseRecord>(phrase);
    bool self = true;
    if (bank && RandomBit()) {
        const bool triplet = HasTripletGrid(phrase, 1);
        static const int kOrder[8] = {kLastMotifSlot, 1, 2, 3, 4, 5, 6, 7};
        for (int slot : kOrder) {
            const PhraseRecord& s = bank->slots[slot];
            if (IsEmptySlot(s) || HasTripletGrid(s, 1) != triplet) continue;
            // Refuses a source holding a scale tone the phrase lacks: 0x091 fits inside 0xAB5, but
            // a source with bit 1 set would not. A source with no held scale passes and its steps
            // are used unconverted.
            if (s.heldScale & ~phrase.heldScale & 0xFFF) continue;
            *source = s;
            self = false;
            if (s.heldScale && phrase.heldScale && s.heldScale != phrase.heldScale) {
                // The steps of the source's scale become steps of the phrase's.
                for (int i = 0; i < Count(*source); ++i) {
                    // The conversion goes through a key because a step number means different
                    // tones in different scales: step 1 of 0x091 is four semitones up, which is
                    // step 2 of 0xAB5.
                    const SInt32 key = StepToPitch(s.heldScale, s.pitches[i], 60, 0, Steps(s.heldScale));
                    source->pitches[i] = static_cast<SInt8>(PitchToStep(key, phrase.heldScale, 0, 60, Steps(phrase.heldScale), nullptr));
                }
            }
            break;
        }
    }
    PhraseRecord& src = *source;
    // A phrase quoting itself quotes the notes it has so far.
    const int n = self ? std::min(Count(src), index) : Count(src);
    if (n == 0) return Count(phrase);

    int beats = request.beats;
    if (beats <= 0) {
        switch (RandomIndex(4)) {
        case 0: beats = 1; break;
        case 1: beats = 2; break;
        case 2: beats = RandomBit() ? 2 : 3; break;
        default: beats = gGeneratorSettings->duplication > 59 ? 4 : 1; break;
        }
    }
    const SInt32 length = beats * beat;

    // Where the recall starts: a beat-aligned note of the source, walked back over ties.
    int starts[kPhraseNotes];
    const int found = BeatAlignedStarts(src, 0, starts, kPhraseNotes, false, n);
    if (found == 0) return Count(phrase);
    const int wanted = request.fromLast ? n - 1 : RandomIndex(std::min(n, 3));
    int start = starts[0];
    for (int k = 0; k < found; ++k)
        if (starts[k] <= wanted) start = starts[k];
    start = JoinedRunStart(src, start);

    // The notes it takes, which must not end inside a tie nor on the phrase's current pitch.
    int end = start;
    // Whole notes are taken until the length is reached, so the last may overshoot; the copy loop
    // cuts it. For a length of 960, notes of 480, 360 and 240 are all taken and the third is cut
    // to 120.
    for (SInt32 taken = 0; end < n && taken < length; ++end) taken += src.durations[end];
    if (end > start && IsJoined(src, end - 1) && end < n) return Count(phrase);
    if (index > 0 && end > start && src.pitches[end - 1] == phrase.pitches[index - 1] && end - start == 1) return Count(phrase);

    // A pickup rest first.
    SInt32 position = 0;
    for (int i = 0; i < index; ++i) position += phrase.durations[i];
    SInt32 pickup = 0;
    if (request.pickup && index > 0 && !(ctx && AvoidDegreeOfStep(ctx, phrase.pitches[index - 1], true, 0))) {
        // Off the beat, the rest reaches the next beat and perhaps one more: at position 1200 with
        // a 480-tick beat it is 240 or 720.
        SInt32 rest = Mod(position, beat) ? beat - Mod(position, beat) + (RandomBit() ? beat : 0)
                                          : ThreeIn4() ? (Chance(phrase.density - 10) ? 2 * beat : beat) : EighthTripletTicks();
        // Notes from index on are dropped first so that the rest lands exactly there; index is
        // then read back from the phrase.
        SetNoteCount(phrase, index);
        AppendRest(phrase, rest);
        index = Count(phrase);
        pickup = rest;
    }
    const int firstRecalled = index;

    // An octave of steps away one time in eight, down when the phrase sits high.
    SInt32 shift = 0;
    if (OneIn8()) {
        const SInt32 steps = phrase.stepsPerOctave ? phrase.stepsPerOctave : 7;
        const SInt32 middle = (SInt32(phrase.lowestStep) + SInt32(phrase.highestStep)) / 2;
        shift = index > 0 && phrase.pitches[index - 1] > middle ? -steps : steps;
    }

    SInt32 recalled = 0;
    const SInt32 shortest = ThirtySecondTicks();
    for (int j = start; j < end && index < kPhraseNotes && recalled < length; ++j, ++index) {
        CopyNote(src, j, phrase, index, false, false, false, false);
        phrase.pitches[index] = static_cast<SInt8>(std::clamp<SInt32>(src.pitches[j] + shift, -128, 127));
        SInt32 d = src.durations[j];
        if (recalled + d > length) {
            d = length - recalled;
            phrase.durations[index] = static_cast<SInt16>(d);
            // A remnant below a thirty-second is kept as a rest, so the quote still fills its full
            // length.
            if (d < shortest) phrase.noteFlags[index] |= kNoteRest;
        }
        if (index == firstRecalled && pickup > SixteenthTicks() && ctx) {
            // After a pickup the quote starts a step away from its source note.
            const bool snap = RandomBit();
            const SInt32 moved = phrase.pitches[index] + (RandomBit() ? 1 : -1);
            if (snap) {
                SInt32 key = StepToPitchInContext(ctx, moved, 60);
                if (src.allowedMask) key = SnapPitchToMask(key, src.allowedMask, ctx->scaleRoot, 0, -1);
                phrase.pitches[index] = static_cast<SInt8>(std::clamp<SInt32>(PitchToStepInContext(ctx, key, 60), -128, 127));
            } else {
                FitNoteToChord(phrase, ctx, index, moved);
            }
        }
        if (HasChordInterval(phrase.chordIntervals[index]) && d < EighthTicks()) phrase.chordIntervals[index] = kNoChordInterval;
        recalled += d;
    }
    // A recall that ends inside a tie is cut back to the tie's start.
    if (index > 0 && IsJoined(phrase, index - 1)) index = std::max(JoinedRunStart(phrase, index - 1), request.index + 1);
    // Nothing follows the last note, so its tie flag must go. This comes after the cut above
    // because the cut may change which note is last.
    if (index > 0) phrase.noteFlags[index - 1] &= static_cast<UInt16>(~kNoteTied);
    SetNoteCount(phrase, index);
    return index;
}
