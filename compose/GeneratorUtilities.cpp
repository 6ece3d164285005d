/*
 * Edits phrase records in place, picks turnaround spans and sends finished notes, with
 * gScratchEvent, gGeneratorSettings and the selection bounds as shared state.
 * MarkTurnaroundBoundaries takes its yardstick from MostCommonSpanLength, while EmitKeySwitch
 * borrows the scratch event for an extra note, sends it through EmitAndExtend and then puts the
 * previous values back. The phrase arrays hold kPhraseNotes entries, so code that indexes them
 * caps the count, wraps the index or checks its range first.
 */
#include "compose/GeneratorUtilities.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/NoteKeys.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

int Count(const PhraseRecord& p) { return std::min<int>(p.noteCount, kPhraseNotes); }

// Remainder that stays in 0..n-1 for negative a as well, for positive n: Mod(-1, 7) is 6, where
// plain % gives -1. Steps below the root need this.
SInt32 Mod(SInt32 a, SInt32 n) { return ((a % n) + n) % n; }

SInt32 SelectionEnd() { return static_cast<SInt32>(gSelectionEnd.tick); }

}  // namespace

bool HasShortNote(const PhraseRecord& phrase, int count)
{
    const SInt32 third = gPPQ / 3;
    for (int k = 0; k < count; ++k) {
        // count may exceed the planned notes, so the index wraps: with 3 planned notes, k = 4
        // reads duration 1.
        const int at = phrase.plannedCount > 0 ? k % std::min<int>(phrase.plannedCount, kPhraseNotes) : k % kPhraseNotes;
        if (phrase.durations[at] <= third) return true;
    }
    return false;
}

SInt32 LongestValueInMask(UInt32 mask)
{
    for (int k = 0; k <= 16; ++k)
        if (mask >> k & 1u) return NoteValueTicks(k);
    return INT_MAX;
}

// Swaps length for other allowed lengths until a whole number of them fills the rest of the
// quarter. With 480 ticks per quarter and offset 120 the rest is 360: 240 is rejected, 120 is
// accepted. After 64 tries the last candidate is returned even if it does not fit, so callers
// cannot rely on an exact fit.
SInt32 FitLengthToBeat(SInt32 length, SInt32 offset)
{
    const UInt32 mask = AllowedNoteValues() & 0x3DB40;
    if (offset == 0 || mask == 0) return length;
    const SInt32 rest = gPPQ - offset;
    for (int tries = 0; tries < 64; ++tries) {
        if (length > 0 && rest % length == 0) return length;
        length = NearestAllowedLength(PickNoteValueForTempo(mask), mask, true);
    }
    return length;
}

SInt32 MostCommonSpanLength(const ChordContext* first, const ChordContext* end)
{
    // Counts each length from its position onwards, so its first occurrence gives the full count
    // and later ones can only give less. Lengths 4, 2, 2, 4, 2 count 2 for the 4 and 3 for the 2,
    // giving 2. The strict comparison lets the earlier length win a tie; without spans the result
    // is 0.
    SInt32 best = 0, bestCount = 0, previous = -1;
    for (const ChordContext* p = first; p < end && p->start < SelectionEnd(); ++p) {
        const SInt32 length = p->end - p->start;
        if (length != previous) {
            SInt32 n = 1;
            for (const ChordContext* q = p + 1; q < end && q->start < SelectionEnd(); ++q) n += (q->end - q->start) == length;
            if (n > bestCount) {
                bestCount = n;
                best = length;
            }
        }
        previous = length;
    }
    return best;
}

SInt32 MarkTurnaroundBoundaries(ChordContext* first, ChordContext* end)
{
    const SInt32 L = MostCommonSpanLength(first, end);
    const SInt32 bar = static_cast<SInt32>(gConductorState.ticksPerBar);
    for (ChordContext* p = first; p < end && p->start < SelectionEnd();) {
        // Candidates are spans on the key root that are shorter than the common length; with L = 0
        // none of non-negative length qualifies.
        if (p->end - p->start >= L || KeyRootOffset(*p) != 0) {
            ++p;
            continue;
        }
        // q moves on to the span that reaches one bar past the start of p. With a bar of 1920 and
        // spans of 480 from tick 0, it is the fourth one, which ends at 1920. The end of the array
        // or of the selection stops it earlier.
        ChordContext* q = p;
        while (q + 1 < end && q->end < p->start + bar && q->end < SelectionEnd()) ++q;
        // Chance comes last in the condition, so it is consulted just for spans that pass the
        // other tests.
        if (q->end - q->start < L && !(p->flags & kContextTrackSync) && Chance(gGeneratorSettings->findTurnaround))
            p->flags |= kContextBoundary;
        // Skips the rest of the run of short spans and the long span that closes it, so one run is
        // considered at most once and cannot collect several boundaries.
        ChordContext* next = q;
        while (next < end && next->end - next->start < L) ++next;
        p = next + 1;
    }
    return L;
}

void SetScratchKey(SInt32 pitch) { gScratchEvent.data[0] = static_cast<UInt8>(FoldIntoInsertRange(pitch)); }

// Neither x nor coverage changes inside the loop, so the trailing rests go either all together or
// not at all, and the first note stays even if it is a rest. At x = 60, a coverage of 52 drops
// them and one of 56 keeps them. For a phrase performed once, plannedCount follows noteCount even
// when nothing was dropped.
void TrimTrailingRests(PhraseRecord& phrase, double coverage, SInt32 tick, SInt32 selectionLength)
{
    if (phrase.repeatCount != 1) return;
    bool computed = false;
    double x = 0;
    while (phrase.noteCount > 1 && (phrase.noteFlags[Count(phrase) - 1] & kNoteRest)) {
        if (!computed) {
            x = ScaledSpan(phrase.density, tick, selectionLength);
            computed = true;
        }
        if (x - coverage <= 5.0) break;
        SetNoteCount(phrase, phrase.noteCount - 1);
    }
    phrase.plannedCount = phrase.noteCount;
}

// Marked notes and indexes outside the arrays leave the event untouched. Otherwise velocity is a
// floor, 5 higher on the root: a softer event is raised to it and a louder one is redrawn between
// the floor and its own value.
void ShapeNoteVelocity(const PhraseRecord& phrase, int i, SeqEvent* event, SInt32 velocity, SInt32 root, SInt32 key)
{
    if (i < 0 || i >= kPhraseNotes || phrase.marks[i]) return;
    if (key >= 0 && PitchClassFrom(key, root) == 0) velocity += 5;
    SInt32 e = event->data[1] & 0x7F;
    if (e <= velocity) {
        e = velocity;
    } else {
        SInt32 low = velocity;
        // A struck note keeps at least half of its excess: with a floor of 80 and an event at 100
        // the draw runs from 90 instead of 80.
        if (phrase.noteFlags[i] & kNoteStruck) low = velocity + (e - velocity) / 2;
        e = RandomBetween(static_cast<SInt16>(low), static_cast<SInt16>(e));
    }
    event->data[1] = static_cast<UInt8>(std::clamp<SInt32>(e, 0, 127));
}

// Clears bits 0 and 7 of both pools from size 5 on, and the whole second pool from size 6 on. The
// remaining bits keep their places.
void ShiftPitchPool(PhraseRecord& phrase, int poolSize)
{
    if (poolSize >= 5) {
        phrase.poolMask &= static_cast<UInt16>(~0x0081);
        phrase.secondPoolMask &= static_cast<UInt16>(~0x0081);
    }
    if (poolSize >= 6) phrase.secondPoolMask = 0;
}

void DropTiedNoteEvents(const PhraseRecord& phrase, int i)
{
    if (!IsJoinedFromPrevious(phrase, i)) return;
    // The call itself does the work; the loop ends when it reports that nothing more was dropped.
    while (DropLastGeneratedNote(kEventMarked)) {
    }
}

// The subtraction is done in signed integers, so 10 - 20 reaches the clamp as -10 and does not
// wrap to 246.
void LowerVelocity(UInt8* velocity, SInt32 amount) { *velocity = static_cast<UInt8>(ClampToVelocityRange(*velocity - amount)); }

// Thins a held chord of six or more tones and renumbers the phrase's pitches, which are step
// numbers within that chord. Tones the phrase uses stay in the target, so removing the others
// changes step numbers but not the tones meant. A chord equal to one of the scale masks, or with
// fewer than six tones, is left alone.
int ReducePhraseChord(PhraseRecord& phrase)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    UInt16 mask = static_cast<UInt16>(phrase.heldScale & 0xFFF);
    for (UInt16 m : s.scaleMasks)
        if (m && m == phrase.heldScale) return 1;
    int n = std::popcount(static_cast<unsigned>(mask));
    if (n < 6) return 1;
    phrase.stepsPerOctave = static_cast<UInt8>(n);
    const int count = Count(phrase);
    // Starts with bit 0 set, so the root counts as used even when no note plays it.
    UInt16 used = 1;
    for (int i = 0; i < count; ++i) used = static_cast<UInt16>(used | (1u << NthSetBit(Mod(phrase.pitches[i], n), 12, mask)));
    // If no scale mask contains all the used tones, the chord shrinks towards just the used ones.
    UInt16 target = used;
    for (UInt16 m : s.scaleMasks)
        if (m && (m & used) == used) {
            target = m;
            break;
        }
    for (int k = 1; k < 12 && mask != target && n > 2; ++k) {
        if (!(mask >> k & 1u) || (target >> k & 1u)) continue;
        // The step number of tone k is counted in the mask as already reduced; mask, n and the
        // pitches must therefore change together in each round.
        const SInt32 removed = std::popcount(static_cast<unsigned>(mask & ((1u << k) - 1)));
        for (int i = 0; i < count; ++i) {
            const SInt32 p = phrase.pitches[i];
            if (p >= 0) {
                // One step is lost per octave passed. Removing step 3 of 7 turns pitch 4 into 3
                // and pitch 10 into 8.
                if (p >= removed) phrase.pitches[i] = static_cast<SInt8>(p - ((p - removed) / n + 1));
            } else {
                // The removed steps of the octaves below that lie at or above the pitch.
                SInt32 above = 0;
                // Same example below the root: pitch -5 has the removed step -4 above it and
                // becomes -4, while -1 has none and stays.
                for (SInt32 o = -1; o * n + removed >= p; --o) ++above;
                phrase.pitches[i] = static_cast<SInt8>(p + above);
            }
        }
        --n;
        mask = static_cast<UInt16>(mask & ~(1u << k));
    }
    phrase.heldScale = mask;
    phrase.stepsPerOctave = static_cast<UInt8>(n);
    return 0;
}

// Adds the offset to the pattern and turns its direction at the limits, so repeated calls move
// back and forth. With offset 10 and high 100, a 95 becomes 100 and the next call uses -10. The
// upper limit can be reached, but the lower one is exclusive: values stop at low + 1.
void ApplyVelocityOffset(PhraseRecord& phrase, SInt32 low, SInt32 high)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    SInt32 o = phrase.velocityOffset;
    bool top = false, bottom = false;
    const int n = std::min<int>(phrase.velocityCount, kPhraseNotes);
    for (int i = 0; i < n; ++i) {
        const UInt8 mark = phrase.marks[i];
        // Marks 1 to 8 whose switch mode bit is set keep their velocity and do not influence the
        // direction.
        if (mark >= 1 && mark <= 8 && (s.switchModes >> (mark - 1) & 1u)) continue;
        SInt32 v = phrase.velocityPattern[i] + o;
        if (v > high) {
            v = high;
            top = true;
        } else if (v <= low) {
            v = low + 1;
            bottom = true;
        }
        phrase.velocityPattern[i] = static_cast<UInt8>(std::clamp<SInt32>(v, 0, 127));
    }
    if (top) o = -std::abs(o);
    if (bottom) o = std::abs(o);
    // When both limits were hit the pattern is too wide for the offset; it ends up positive and
    // halved, 12 becoming 6.
    if (top && bottom) o /= 2;
    phrase.velocityOffset = static_cast<SInt8>(std::clamp<SInt32>(o, -128, 127));
}

// 0 also stands for a phrase without a sounding note, so the result alone does not prove that note
// 0 sounds.
int LastSoundingIndex(const PhraseRecord& phrase, int n)
{
    for (int i = std::min(n, kPhraseNotes) - 1; i >= 0; --i)
        if (!(phrase.noteFlags[i] & kNoteRest)) return i;
    return 0;
}

bool RepeatsAfterTie(const PhraseRecord& phrase, int index, SInt32 a, SInt32 b)
{
    // Notes index - 2 and index - 1 are read below, hence the lower bound of 2; index itself is
    // not read and may equal kPhraseNotes.
    if (a != b || index < 2 || index > kPhraseNotes) return false;
    return !IsJoined(phrase, index - 2) && !(phrase.noteFlags[index - 1] & kNoteRest) && FlagPattern(phrase, index - 1, 3, 2) == 0;
}

void OpenListSlot(UInt8* lists, int slot, int* count)
{
    *count = std::min(*count + 1, 8);
    // The count has already grown here, so a slot equal to the old count is accepted as an append.
    if (slot < 0 || slot >= *count) return;
    // Runs from the top down so that no entry is overwritten before it is moved. The opened slot
    // still holds its old value until the caller writes it, and in a full list the eighth entry is
    // lost.
    for (int k = 7; k > slot; --k) {
        lists[k] = lists[k - 1];
        lists[8 + k] = lists[8 + k - 1];
    }
}

void CloseListSlot(UInt8* lists, int slot, int* count)
{
    if (slot < 0 || slot >= 8) return;
    for (int k = slot; k < 7; ++k) {
        lists[k] = lists[k + 1];
        lists[8 + k] = lists[8 + k + 1];
    }
    if (*count > 0) --*count;
}

OSErr EmitAndExtend(SInt32* endTick, const SeqEvent* event)
{
    const SeqEvent* e = event ? event : &gScratchEvent;
    const OSErr err = AddGeneratedEvent(14, e);
    // The end is computed whatever err is, so *endTick can move even when adding the event reports
    // an error.
    const SInt32 end = static_cast<SInt32>(UInt32(e->tick)) + static_cast<SInt32>(NoteDuration(e));
    if (endTick && end > *endTick) *endTick = end;
    return err;
}

void EmitKeySwitch(SInt32 lead, int i, const PhraseRecord& phrase, int row, SInt32* endTick)
{
    if (row < 0 || row > 7) return;
    // Stored as key + 1, with 0 for no key switch: 37 sends key 36.
    const UInt8 stored = gGeneratorSettings->switchLow[row];
    if (stored == 0) return;
    const UInt32 time = UInt32(gScratchEvent.tick);
    const UInt32 duration = NoteDuration(&gScratchEvent);
    const UInt8 key = gScratchEvent.data[0];
    const UInt8 flags = gScratchEvent.flags;
    gScratchEvent.data[0] = static_cast<UInt8>(stored - 1);
    const SInt32 earlier = static_cast<SInt32>(time) - (lead + 1);
    // The switch goes lead + 1 ticks ahead, from 1000 to 989 for a lead of 10. If that is not
    // after the selection start, it keeps the note's own tick.
    if (earlier > static_cast<SInt32>(gSelectionStart.tick)) gScratchEvent.tick = static_cast<UInt32>(earlier);
    if (i >= 0 && i < kPhraseNotes && (phrase.noteFlags[i] & kNoteChord))
        SetNoteDuration(&gScratchEvent, static_cast<UInt32>(std::max<SInt32>(1, phrase.durations[i] - 1)));
    else if (duration > 10)
        SetNoteDuration(&gScratchEvent, duration - 10);
    gScratchEvent.flags = static_cast<UInt8>(flags | 0x10);
    EmitAndExtend(endTick, nullptr);
    // Tick, duration, key and flags are all put back, because the scratch event still describes
    // the note this switch belongs to.
    gScratchEvent.tick = time;
    SetNoteDuration(&gScratchEvent, duration);
    gScratchEvent.data[0] = key;
    gScratchEvent.flags = flags;
}
