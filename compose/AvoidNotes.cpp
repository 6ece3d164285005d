/*
 * Walks a phrase note by note beside the chord contexts and reworks its avoid notes in place.
 * ResolveAvoidNotes drives the scan: it hands a note to ResolveAvoidNote, takes back the new note
 * count and the index to go on from, and moves to the next span as time passes. The rework trades
 * time between adjacent notes, so the phrase keeps its length apart from rounding and clamping.
 * Note values come from gNoteValueTicks, which is refreshed before it is read.
 */
#include "compose/AvoidNotes.h"

#include <algorithm>
#include <cstdlib>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"

namespace {

int Count(const PhraseRecord& p) { return std::min<int>(p.noteCount, kPhraseNotes); }

// Saturates instead of wrapping: a step of 127 raised by one stays 127 and does not become -128.
SInt8 ToStep(SInt32 v) { return static_cast<SInt8>(std::clamp<SInt32>(v, -128, 127)); }
SInt16 ToLength(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// Pitches are relative to the key tonic, so it is added before the degree test; a note that keeps
// its scale is first moved by the chord's root shift as well.
bool OnAvoid(PhraseRecord& phrase, const ChordContext* span, int i)
{
    SInt32 p = phrase.pitches[i] + span->keyTonic;
    if (phrase.noteFlags[i] & kNoteKeepsScale) p += ChordRootShift(phrase, span, p);
    return AvoidDegree(p, span, span->scaleRoot, false) != 0;
}

}  // namespace

// Cuts the note to a short value and lets a random kind decide where the rest of its time goes.
// The early returns hand back count unchanged, though some of them have altered a pitch.
int ResolveAvoidNote(int i, int count, int* nextIndex, PhraseRecord& phrase, const ChordContext* span)
{
    if (i < 0 || i >= count || i >= kPhraseNotes) return count;
    const UInt16 flags = phrase.noteFlags[i];
    if ((flags & (kNoteRest | kNoteChord)) || IsPlainLongNote(phrase, i)) return count;
    SInt32 shift = 0;
    SInt32 p = phrase.pitches[i] + span->keyTonic;
    if (flags & kNoteKeepsScale) {
        shift = ChordRootShift(phrase, span, p);
        p += shift;
    }
    if (!AvoidDegree(p, span, span->scaleRoot, false)) return count;

    // A joined note keeps its time. Only where the join ends, and only when it does not fall below
    // the previous note, is it raised by a step.
    if (IsJoinedFromPrevious(phrase, i)) {
        if (!IsJoined(phrase, i) && phrase.pitches[i] >= phrase.pitches[i - 1]) phrase.pitches[i] = ToStep(phrase.pitches[i] + 1);
        return count;
    }
    if (flags & kNoteKeepsScale) {
        if (phrase.durations[i] > EighthTripletTicks()) {
            const SInt8 old = phrase.pitches[i];
            // Subtracting shift takes the root shift out again, so the stored step is the
            // unshifted pitch snapped to a chord tone. The loop below carries it through joined
            // notes of the same pitch, which would otherwise split.
            const SInt8 snapped = ToStep(SnapPitchToMask(p - shift, span->chordMask, span->chordRoot, 0, 0) - span->keyTonic);
            phrase.pitches[i] = snapped;
            for (int k = i; IsJoined(phrase, k) && k + 1 < count && phrase.pitches[k + 1] == old; ++k) phrase.pitches[k + 1] = snapped;
        }
        return count;
    }

    // The short value the avoid note keeps: the shortest allowed of the same triplet family
    // with a weight, looking from the sixty-fourth up to the dotted thirty-second.
    RefreshNoteValueTicks();
    const bool triplet = IsTripletValue(phrase.durations[i]);
    const UInt32 allowed = AllowedNoteValues();
    int shortest = -1, g = -1;
    for (int k = 17; k >= 13; --k) {
        if (!(allowed >> k & 1u)) continue;
        // This one ignores weight and triplet family and serves as the fallback length of a turn.
        // It is set no later than g, so once g is found it is a valid index too.
        if (shortest < 0) shortest = k;
        if (gGeneratorSettings->noteWeights[k] != 0 && IsTripletValue(gNoteValueTicks[k]) == triplet) {
            g = k;
            break;
        }
    }
    if (g < 0) return count;
    SInt32 L = gNoteValueTicks[g];
    const SInt32 shortTicks = gNoteValueTicks[shortest];

    int kind = RandomIndex(5);
    const SInt32 rem = phrase.durations[i] - L;
    const SInt8 o = phrase.pitches[i];
    if (i + 1 < count && OnAvoid(phrase, span, i + 1)) phrase.pitches[i + 1] = ToStep(phrase.pitches[i + 1] - 1);
    // Kind 0 is the one that inserts nothing. Kinds 1 to 3 add one note and kind 4 adds three or
    // four, so the limits of 125 and 124 leave at most 127 notes.
    if (count > 125 || IsJoined(phrase, i)) kind = 0;
    int u = i > 0 ? i - 1 : i + 1;
    if (u >= count) return count;  // a lone note has no neighbour to take its time
    // The order of these tests matters: a turn that is not possible falls back to kind 3, and kind
    // 3 without two equal durations falls back to kind 0.
    if (kind == 4) {
        if (count < 125 && i + 1 < count && phrase.durations[u] + phrase.durations[i] >= 5 * shortTicks)
            u = i + 1;
        else
            kind = 3;
    }
    if (kind == 3) {
        if (phrase.durations[i] == phrase.durations[u]) {
            if (i + 1 < count && phrase.durations[i + 1] == phrase.durations[i]) u = i + 1;
        } else {
            kind = 0;
        }
    }
    const SInt8 I = phrase.pitches[u];
    // The sum has to be taken before the cut below; the turn divides it among its notes.
    const SInt32 S = phrase.durations[i] + phrase.durations[u];
    if (kind == 0) {
        phrase.durations[u] = ToLength(phrase.durations[u] + rem);
        phrase.writtenDurations[u] = ToLength(phrase.writtenDurations[u] + rem);
    }
    phrase.durations[i] = ToLength(phrase.durations[i] - rem);
    phrase.writtenDurations[i] = ToLength(std::max<SInt32>(1, std::min<SInt32>(phrase.durations[i], phrase.writtenDurations[i] - rem)));
    if (phrase.velocityPattern[u] < phrase.velocityPattern[i]) std::swap(phrase.velocityPattern[u], phrase.velocityPattern[i]);

    switch (kind) {
    case 1:  // the released time resolves onto the neighbour's pitch
        ShiftNotes(phrase, i + 1, 1, false);
        phrase.durations[i + 1] = phrase.writtenDurations[i + 1] = ToLength(rem);
        phrase.pitches[i + 1] = I;
        ClearNote(phrase, i + 1);
        break;
    case 2: {  // a rest, after the avoid note or after the note that follows it
        // The clamp keeps the rest directly behind the last note when the avoid note is the last
        // one.
        const int j = std::min(i + (RandomBit() ? 1 : 0), Count(phrase) - 1);
        ShiftNotes(phrase, j + 1, 1, false);
        ClearNote(phrase, j + 1);
        phrase.noteFlags[j + 1] |= kNoteRest;
        phrase.durations[j + 1] = phrase.writtenDurations[j + 1] = ToLength(rem);
        if (nextIndex) *nextIndex = u + 1;
        break;
    }
    case 3: {  // two equal notes become three of the same total length
        const int m = std::max(i, u);
        const SInt32 d = phrase.durations[u];
        // Two notes of 768 become three of 512. In the triplet family two of 512 become 256, 256
        // and 512.
        const SInt32 H = triplet ? d / 2 : DivRoundSigned(2 * d, 3, nullptr);
        phrase.durations[u] = phrase.writtenDurations[u] = ToLength(H);
        phrase.durations[i] = phrase.writtenDurations[i] = ToLength(H);
        ShiftNotes(phrase, m + 1, 1, false);
        phrase.noteFlags[m + 1] &= static_cast<UInt16>(~kNoteRest);
        phrase.durations[m + 1] = phrase.writtenDurations[m + 1] = ToLength(triplet ? 2 * H : H);
        phrase.pitches[u] = o;
        phrase.pitches[m + 1] = I;
        phrase.pitches[i] = I;
        if (nextIndex) *nextIndex = m;
        break;
    }
    case 4: {  // a turn around the neighbour's pitch
        const int extra = (Count(phrase) < 124 && std::abs(phrase.pitches[i + 1] - phrase.pitches[i]) <= 2 && RandomBit()) ? 1 : 0;
        // Four notes of L must leave more than one L for the last. With L 96 and S 480 only 96
        // would remain; a shortest value of 48 leaves 288.
        if (S <= 5 * L) L = shortTicks;
        ShiftNotes(phrase, i, 3 + extra, false);
        for (int k = i; k < i + 3; ++k) ClearNote(phrase, k);
        const SInt8 turn[5] = {I, o, I, ToStep(I >= o ? I + 1 : I - 1), I};
        const SInt32 top = (phrase.runFlags & 0x02) ? L + L / 4 : L;
        for (int k = 0; k < 5; ++k) phrase.pitches[i + k] = turn[k];
        for (int k = 0; k < 4; ++k) {
            phrase.durations[i + k] = ToLength(L);
            phrase.writtenDurations[i + k] = ToLength(RandomBetween(ToLength(L - L / 16), ToLength(top)));
            phrase.noteFlags[i + k] &= static_cast<UInt16>(~(kNoteRest | kNoteTied));
        }
        const SInt32 tail = S - 4 * L;
        phrase.durations[i + 4] = phrase.writtenDurations[i + 4] = ToLength(tail);
        if (extra) {
            // The last note of the turn is spread over two.
            CopyNote(phrase, i + 4, phrase, i + 5, false, false, false, false);
            phrase.durations[i + 4] = phrase.writtenDurations[i + 4] = ToLength(tail / 2);
            phrase.durations[i + 5] = phrase.writtenDurations[i + 5] = ToLength(tail - tail / 2);
        }
        if (nextIndex) *nextIndex = i + 3 + extra;
        break;
    }
    default:
        break;
    }
    return Count(phrase);
}

void ResolveAvoidNotes(PhraseRecord& phrase, const ChordContext* span, int* count, SInt32 floorSteps, SInt32 tick)
{
    if (!span || !count) return;
    RefreshNoteValueTicks();
    if (span->scaleSteps == 12) {
        const SInt32 selectionEnd = static_cast<SInt32>(gSelectionEnd.tick);
        for (int i = 0; i < *count && i < kPhraseNotes; ++i) {
            // Read before the call, which may cut the note: when the previous note takes the
            // released time, the next one still starts after the full old duration.
            const SInt32 duration = phrase.durations[i];
            if (duration > gNoteValueTicks[14]) {
                int next = 0;
                *count = ResolveAvoidNote(i, *count, &next, phrase, span);
                if (next != 0) i = next;
            }
            // One long note can pass several spans. The last context is kept once it is reached,
            // so span stays inside the array.
            if (duration > 0) tick += duration;
            while (tick >= span->end && tick < selectionEnd && gContextsEnd && span + 1 < gContextsEnd) ++span;
        }
    }
    for (int i = 0; i < *count && i < kPhraseNotes; ++i) {
        const SInt8 c = phrase.chordIntervals[i];
        if (!HasChordInterval(c)) continue;
        const UInt16 flags = phrase.noteFlags[i];
        const int d = std::abs(c);
        if (flags & (kNoteChord | kNoteBendTarget | kNoteHeld)) continue;
        if (d > ((flags & kNoteKeepsScale) ? 2 : 3)) continue;
        if (phrase.durations[i] <= EighthTripletTicks() || phrase.pitches[i] >= floorSteps + 2) continue;
        if ((flags & 0x0400) && phrase.stepsPerOctave != 0) continue;
        // An interval of 3 becomes 15, and -3 becomes 9, which puts the harmony above the note
        // instead of below.
        phrase.chordIntervals[i] = static_cast<SInt8>(c + 12);
    }
}
