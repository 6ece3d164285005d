// Routines around motif words (see MotifWords.h).

#include "compose/MotifWords.h"

#include <algorithm>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/SongModel.h"

namespace {

// Note lengths are stored in 16 bits; a longer one sticks at 32767 instead of wrapping to a
// negative length.
SInt16 Ticks16(SInt64 v) { return static_cast<SInt16>(std::clamp<SInt64>(v, -32768, 32767)); }

}  // namespace

SInt32 RandomShortSpan(SInt32 len)
{
    // With a sixteenth of 120 and len 400, m is 100 and the result lies in 1..99. For len of 8 or
    // more the span stays below a quarter of the note, so cutting it off leaves the note a
    // positive length.
    const SInt32 m = std::min(SixteenthTicks(), len / 4);
    return 1 + RandomIndex(m - 1);
}

int WordsToNotes(PhraseRecord& phrase, const UInt32* words, int n, int index, SInt32 base, const SInt8* intervals,
                 SInt32 step)
{
    // A step of 120 gives 80 ticks, and a following tie adds another 80, not a full step.
    const SInt32 length = step * 2 / 3;
    for (int i = 0; i < n && index < kPhraseNotes; ++i) {
        const UInt8 code = MusicCodeCode(words[i]);
        if (IsTieCode(code)) {
            // A tie before the first note has nothing to extend and is dropped. After a rest it
            // lengthens the rest. The written length stays that of a single step.
            if (index > 0) phrase.durations[index - 1] = Ticks16(phrase.durations[index - 1] + static_cast<SInt64>(length));
            continue;
        }
        phrase.durations[index] = Ticks16(length);
        phrase.writtenDurations[index] = Ticks16(length);
        if (IsRestCode(code)) {
            phrase.noteFlags[index] = kNoteRest;
            // A rest still gets a pitch, the one before it, so the pitch array has no gaps.
            phrase.pitches[index] = index > 0 ? phrase.pitches[index - 1] : static_cast<SInt8>(base);
        } else {
            phrase.noteFlags[index] = 0;
            // intervals is indexed by word, not by note: ties and rests use up their entry too.
            phrase.pitches[index] = static_cast<SInt8>(std::clamp<SInt32>(base + (intervals ? intervals[i] : 0), -128, 127));
        }
        ++index;
    }
    // The count can only grow, so writing into the middle of a phrase does not cut off the notes
    // behind.
    if (index > phrase.noteCount) phrase.noteCount = static_cast<UInt16>(index);
    return index;
}

SInt32 SilentLength(const PhraseRecord& phrase, int n)
{
    SInt32 sum = 0;
    for (int i = 0; i < std::min(n, kPhraseNotes); ++i)
        if (phrase.noteFlags[i] & kNoteRest) sum += phrase.durations[i];
    return sum;
}

bool IsRootOrFifthShift(const ChordContext& context, SInt32 limit)
{
    const int offset = KeyRootOffset(context);
    return (offset == 0 || offset == 7) && context.end - context.start < limit;
}

bool ChordFits(const ChordContext* contexts, int count, int index, SInt32 limit, SInt32 bar)
{
    if (!contexts || index < 0 || index >= count) return false;
    const ChordContext& c = contexts[index];
    if (c.flags & kContextBoundary) return true;
    if (index > 0) {
        const SInt32 before = c.start - bar;
        // Walks back to the latest context that starts no later than one bar before this one. For
        // a start of 3840, a bar of 1920 and contexts at 0, 1920 and 2880 it stops at 1920. If
        // none starts that early, the first context is used.
        int k = index - 1;
        while (k > 0 && contexts[k].start > before) --k;
        if (IsRootOrFifthShift(contexts[k], limit)) return false;
    }
    return IsRootOrFifthShift(c, limit);
}

SInt32 ShortestAllowedLength()
{
    const UInt32 allowed = AllowedNoteValues();
    // Higher entries are shorter values, so the first hit from the top is the shortest. An allowed
    // value with weight 0 is passed over.
    for (int k = 16; k >= 0; --k)
        if (((allowed >> k) & 1) && gGeneratorSettings->noteWeights[k]) return NoteValueTicks(k);
    return 0;
}

bool IsEmptyName(const char* name) { return !name || name[0] == 0; }

void VaryIntervals(SInt8* intervals, int len, int range, int steps, bool zeroSum)
{
    if (len < 3) return;
    const int m = std::min(len, 24);
    const int first = RandomIndex(m);
    int second = RandomIndex(m - 1);
    // Drawing from one place fewer and stepping over first gives two different places without a
    // retry: first = 2 and a draw of 2 give 3.
    if (second >= first) ++second;
    for (int at : {first, second}) {
        intervals[at] = static_cast<SInt8>(-intervals[at]);
        if (OneIn8()) {
            const int reach = std::max(0, range - steps);
            intervals[at] = static_cast<SInt8>(RandomSymmetric(reach + 1));
        }
    }
    // Just the first 0 is replaced, so 2, 0, -5 becomes 2, 3, -5. Without a 0 the sum stays as it
    // is. This pass covers the whole list, not just the first 24 entries.
    if (zeroSum) {
        for (int i = 0; i < len; ++i)
            if (intervals[i] == 0) {
                int sum = 0;
                for (int k = 0; k < len; ++k) sum += k == i ? 0 : intervals[k];
                intervals[i] = static_cast<SInt8>(std::clamp(-sum, -128, 127));
                break;
            }
    }
}

int SplitNote(PhraseRecord& phrase, int pos, int count)
{
    if (count >= kPhraseNotes || pos < 0 || pos >= count) return count;
    // The caller's count is stored first because the result is read back from phrase.noteCount
    // after the shift.
    phrase.noteCount = static_cast<UInt16>(count);
    ShiftNotes(phrase, pos + 1, 1, false);
    CopyNote(phrase, pos, phrase, pos + 1, false, false, false, false);
    // Set after the copy, so this step adds the tie to the first half alone.
    phrase.noteFlags[pos] |= kNoteTied;
    phrase.writtenDurations[pos] = 1;
    phrase.writtenDurations[pos + 1] = 1;
    return phrase.noteCount;
}

int InsertShortNote(PhraseRecord& phrase, int pos, int count, int value, SInt32 len)
{
    if (count >= kPhraseNotes - 1 || pos < 0 || pos >= count) return count;
    // Drawn after the range check, so a refused call uses up no random number.
    const SInt32 span = RandomShortSpan(len);
    phrase.noteCount = static_cast<UInt16>(count);
    ShiftNotes(phrase, pos + 1, 1, false);
    const int j = pos + 1;
    phrase.pitches[j] = phrase.pitches[pos];
    phrase.durations[j] = Ticks16(span);
    phrase.writtenDurations[j] = Ticks16(span);
    // Flags are taken before pos receives its tie below, and just the kNoteCopyOnSplit part of
    // them goes along.
    phrase.noteFlags[j] = static_cast<UInt16>(phrase.noteFlags[pos] & kNoteCopyOnSplit);
    phrase.chordIntervals[j] = kNoChordInterval;
    phrase.marks[j] = 0;
    phrase.noteValues[j] = value ? static_cast<UInt8>(value + 127) : 0;
    // The new note's span is taken from the old one, so the total stays the same: 480 with a span
    // of 30 becomes 450 + 30.
    phrase.durations[pos] = Ticks16(phrase.durations[pos] - static_cast<SInt64>(span));
    phrase.noteFlags[pos] |= kNoteTied;
    return phrase.noteCount;
}

// Rewrites notes that are already in place; nothing is moved and noteCount does not change. A step
// of 100 over three notes gives 33, 33 and 34, so no tick is lost to the division.
void InsertStepNotes(PhraseRecord& phrase, int pos, int n, SInt32 stepLength)
{
    if (n <= 0 || pos < 0 || phrase.noteCount >= kPhraseNotes - 2 || pos + n > kPhraseNotes) return;
    const SInt32 each = stepLength / n;
    for (int k = 0; k < n; ++k) {
        const int i = pos + k;
        phrase.noteFlags[i] = static_cast<UInt16>(phrase.noteFlags[i] & ~kNoteChord);
        phrase.chordIntervals[i] = kNoChordInterval;
        phrase.durations[i] = Ticks16(k + 1 < n ? each : stepLength - each * (n - 1));
    }
}

SInt32 ExpandTieWords(const MusicCodeTable& table, const UInt32* words, int n, int at, const UInt16* ratios,
                      int* consumed)
{
    SInt32 remainder = 0;
    const SInt32 step = TableStepTicks(table, &remainder);
    SInt32 total = 0, carry = 0;
    int taken = 0;
    for (int i = at + 1; i < n && IsTieCode(MusicCodeCode(words[i])); ++i) {
        // Code 129 is one step and 131 is three.
        const int steps = MusicCodeCode(words[i]) - 128;
        SInt32 length = step;
        // The word's position decides, so all steps of one tie word are doubled or none is.
        if (IsShuffleTable(table) && i % 2 == 0) length *= 2;
        // The top bit is masked off before use. A ratio of 0, like a missing list, leaves the step
        // at its plain length.
        const SInt32 ratio = ratios ? (ratios[i] & 0x7FFF) : 0;
        // Scaled step by step with one carry that lives across steps and words, so the rounding of
        // one step is passed on to the next.
        for (int s = 0; s < steps; ++s)
            total += ratio ? ScaleByQuantizeCore(length, remainder, ratio, &carry) : length;
        ++taken;
    }
    if (consumed) *consumed = taken;
    return total;
}

int RatioIndexOf(SInt32 ratio, int* list)
{
    // A ratio found in more than one list is reported for the first list in this order.
    for (int l : {0, 2, 1})
        for (int i = 1; i <= QuantizeListLength(l); ++i)
            if (QuantizeRatio(l, i) == ratio) {
                if (list) *list = l;
                return i;
            }
    if (list) *list = -1;
    return 0;
}

int StepCode(const PhraseRecord& phrase, const UInt32* words, int n, int i, SInt32 len, bool restAllowed, int count)
{
    // Looks at the word before this one, so a caller filling a motif must store each code before
    // asking for the next.
    const bool afterRest = i > 0 && i - 1 < n && IsRestCode(MusicCodeCode(words[i - 1]));
    // The order fixes how many numbers are drawn: the coin is skipped on the first step and after
    // a rest, and the percentage is drawn once a rest is possible. At density 99 no draw can
    // exceed it, so no rest comes from here.
    if (restAllowed && (i == 0 || afterRest || RandomBit()) && Percent() > phrase.density) return kCodeRest;
    if (i > 0 && i < count - 1) {
        const SInt32 sixteenthTriplet = NoteValueTicks(14);
        if (afterRest && len <= sixteenthTriplet) return kCodeTie;
        if (i % 2 == 0 && OneIn8()) return kCodeTie;
    }
    return 0;
}

void SetAccent(UInt32* words, int i) { words[i] = WithVelocity(words[i], 1); }

bool PlaceOrnament(UInt32* words, int i, int motifLength, bool harmonyAllowed)
{
    // Tested before any draw, so an unsuitable word leaves the random sequence untouched.
    if (i < 0 || i >= motifLength || !IsNoteCode(MusicCodeCode(words[i])) || MusicCodeBend(words[i]) != 0) return false;
    if (!Chance(gGeneratorSettings->pitchbendChance)) return false;
    // Turns the following words into ties, replacing their codes, until a draw fails or the motif
    // ends. At 1 in 4, two ties or more come up once in 16 times.
    auto ties = [&](int oneIn) {
        for (int k = i + 1; k < motifLength; ++k) {
            const bool tie = oneIn == 4 ? OneIn4() : OneIn8();
            if (!tie) break;
            words[k] = WithCode(words[k], kCodeTie);
        }
    };
    if (harmonyAllowed && OneIn8()) {
        words[i] = WithBend(words[i], 15);
        ties(4);
    } else if (OneIn16()) {
        words[i] = WithBend(words[i], RandomBit() ? 7 : 4);
        ties(8);
    } else {
        words[i] = WithBend(words[i], RandomBit() ? 5 : 3);
    }
    return true;
}

int PickDurationRatio(SInt32* ratio, SInt32* remainder, const UInt8* weights, SInt32 sum, SInt32 step, SInt32 cycle,
                      bool carry)
{
    const SInt32 quarter = std::max<SInt32>(1, gPPQ);
    step = std::max<SInt32>(1, step);
    SInt32 r = 0;
    if (RandomBit()) {
        r = QuantizeRatio(0, 1 + RandomIndex(16));
    } else if (RandomBit()) {
        const int list = RandomBit() ? 1 : 2;
        r = QuantizeRatio(list, 1 + RandomIndex(15));
    } else {
        // Without weights of its own the call uses the settings' weights and passes 0 as the sum,
        // since sum belongs to the caller's list.
        int k = WeightedIndex(weights ? weights : gGeneratorSettings->noteWeights, weights ? sum : 0, AllowedNoteValues());
        while (k < kNoteValueCount - 1 && NoteValueTicks(k) != quarter && NoteValueTicks(k) * 2 > quarter) ++k;
        // Expresses the value in 1800ths of the step: 240 ticks on a step of 120 give 3600. The
        // product is formed in 64 bits before dividing.
        r = static_cast<SInt32>(std::max<SInt64>(1, static_cast<SInt64>(NoteValueTicks(k)) * 1800 / step));
    }
    const SInt64 length = std::max<SInt64>(1, static_cast<SInt64>(step) * r / 1800);
    // For a quarter of 480, a step of 120 and r = 600, a length is 40 ticks and the count 12; the
    // loop then makes it 6 with r = 1200. A count of 9 becomes 3 with the ratio tripled, and 11
    // becomes 5 because the division rounds down.
    SInt32 count = static_cast<SInt32>(std::max<SInt64>(1, quarter / length));
    while (count > 8) {
        // Even counts double the ratio, multiples of 3 triple it; any other count doubles it too,
        // so that no quarter holds more than 8 such steps.
        const int by = count % 2 != 0 && count % 3 == 0 ? 3 : 2;
        r *= by;
        count /= by;
    }
    if (remainder) *remainder = 0;
    if (carry && r > 0 && cycle > 0) {
        // A cycle of 7200 with r = 2100 leaves 900. The count rises even when the remainder is 0,
        // so with carry it can reach 9.
        if (remainder) *remainder = cycle % r;
        ++count;
    }
    if (ratio) *ratio = r;
    return count;
}

// Counts the fitting lengths, draws one of them, then walks to it, so each is equally likely. For
// total 480 and lengths 120, 200, 160 a pick of 1 gives index 2. No number is drawn when nothing
// fits.
int DivisorIndex(const SInt32* lengths, int n, SInt32 total)
{
    int count = 0;
    for (int k = 0; k < n; ++k) count += lengths[k] > 0 && total % lengths[k] == 0;
    if (count == 0) return -1;
    int pick = RandomIndex(count);
    // pick is counted down just on fitting lengths, because it comes last in the condition.
    for (int k = 0; k < n; ++k)
        if (lengths[k] > 0 && total % lengths[k] == 0 && pick-- == 0) return k;
    return -1;
}

TripletCount IsTripletCount(SInt32 a, SInt32 b)
{
    // The zero test must come first to keep the remainder from dividing by zero. 8 / 2 = 4 gives
    // true for both fields, 12 / 2 = 6 gives true and false.
    if (b == 0 || a % b != 0) return {false, false};
    return {true, (a / b) % 3 != 0};
}

// Works as a toggle, and the caller owns the block. The result has to replace the caller's
// pointer, since a passed block is gone on return.
CandidateArea* WorkArea(CandidateArea* block)
{
    if (block) {
        delete block;
        return nullptr;
    }
    return new CandidateArea;
}

int LastDistinctNote(const PhraseRecord& phrase, int from, int n)
{
    for (int i = std::min(n, kPhraseNotes) - 1; i >= std::max(from, 0); --i) {
        if (phrase.noteFlags[i] & kNoteRest) continue;
        // In a chain of tied notes of one pitch the last one is returned. The successor may lie at
        // n or beyond, so a note tied across that limit is skipped as well.
        const bool sameAsNext = (phrase.noteFlags[i] & kNoteTied) && i + 1 < kPhraseNotes && phrase.pitches[i + 1] == phrase.pitches[i];
        if (!sameAsNext) return i;
    }
    return -1;
}

SInt32 FoldIntoRange(const PhraseRecord& phrase, SInt32 pitch, SInt32 octave)
{
    // The window must hold a full octave of steps, or folding could jump across it: in 0..4 with
    // octave 7, pitch 5 would land on -2. In 0..6, pitch 9 becomes 2 and -3 becomes 4.
    if (octave <= 0 || phrase.highestStep - phrase.lowestStep < octave - 1) return pitch;
    while (pitch < phrase.lowestStep) pitch += octave;
    while (pitch > phrase.highestStep) pitch -= octave;
    return pitch;
}

bool HasTransposeKind(const UInt32* words, int n)
{
    for (int i = 0; i < n; ++i)
        if (MusicCodeKind(words[i]) == 28 || MusicCodeKind(words[i]) == 29) return true;
    return false;
}
