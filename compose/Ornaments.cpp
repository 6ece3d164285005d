/*
 * Varies a finished phrase in place with trills, bent slurs, split or merged notes, a repeating
 * sequence at its end, and reshaped velocities. Pitches are scale steps, so the passes that judge
 * intervals turn them into keys through the chord context first, and the small mask helpers
 * translate between steps, pitch classes and the scales chosen in the settings. Most choices are
 * random draws weighted by gGeneratorSettings. Passes that read gNoteValueTicks refresh that table
 * beforehand, and those that change the number of notes also set the planned and velocity counts
 * to match.
 */
#include "compose/Ornaments.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "editors/sequence/DataLanes.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

int Count(const PhraseRecord& p) { return std::min<int>(p.noteCount, kPhraseNotes); }

// The result is never negative, so -1 in a scale of 7 gives 6, and a size of zero or less gives 0
// instead of a division by zero.
SInt32 Mod(SInt32 a, SInt32 n) { return n > 0 ? ((a % n) + n) % n : 0; }

SInt8 ToStep(SInt32 v) { return static_cast<SInt8>(std::clamp<SInt32>(v, -128, 127)); }

UInt8 ToVelocity(SInt32 v) { return static_cast<UInt8>(std::clamp<SInt32>(v, 0, 127)); }

SInt32 KeyOf(const ChordContext* ctx, SInt32 step) { return StepToPitchInContext(ctx, step, 60); }

// The velocity note i plays: the pattern is read cyclically.
UInt8& VelocityOf(PhraseRecord& p, int i)
{
    // At least 1, because the count is the divisor of the cyclic index.
    const int n = std::clamp<int>(p.velocityCount, 1, kPhraseNotes);
    return p.velocityPattern[i % n];
}

// Marks 1 to 8 index the eight switch entries from 0; the range test has to come before the
// lookup.
bool IsSwitchMark(UInt8 mark) { return mark >= 1 && mark <= 8 && gGeneratorSettings->switchLow[mark - 1] != 0; }

}  // namespace

int OrnamentStart(const PhraseRecord& phrase, int* out, SInt32 chance)
{
    int start = 1;
    if (chance < 100) {
        const int n = Count(phrase);
        // The lower the chance, the later the start can fall: 16 notes at 75 give 16 - 12 + 1 = 5
        // choices, so a start from 1 to 5. At 100 or more it is always 1.
        start = 1 + RandomIndex(n - n * chance / 100 + 1);
    }
    if (out) *out = start;
    return start;
}

SInt32 StepModulo(SInt32 step, const ChordContext* ctx)
{
    // A context whose steps have not been counted falls back on the number of tones in its mask.
    const int n = ctx->scaleSteps ? ctx->scaleSteps : std::popcount(static_cast<unsigned>(ctx->scaleMask & 0xFFF));
    return Mod(step, n);
}

SInt32 PitchOfStepInMask(SInt32 step, UInt16 mask, int n)
{
    if (n <= 0) n = std::popcount(static_cast<unsigned>(mask & 0xFFF));
    if (n <= 0) return 0;
    // The octave is dropped: step 8 in a mask of seven tones becomes step 1, and the answer is the
    // place of that tone within the mask. An empty mask has already returned 0.
    return NthSetBit(Mod(step, n), 12, mask & 0xFFF);
}

SInt32 PitchOfStep(const ChordContext* ctx, SInt32 step, UInt16 mask)
{
    // A mask of 0 stands for the context's own scale.
    const UInt16 m = mask ? mask : ctx->scaleMask;
    return PitchOfStepInMask(step, m, std::popcount(static_cast<unsigned>(m & 0xFFF)));
}

// Turns pitch classes into step numbers of the reference scale by counting the reference tones
// below each one. Against 0xAB5 (0, 2, 4, 5, 7, 9, 11), pitch class 5 has three tones below it and
// sets bit 3. Pitch class 0 is not examined.
UInt16 MaskIndexesOf(UInt16 mask, UInt16 reference)
{
    UInt16 out = 0;
    for (int pc = 1; pc < 12; ++pc)
        if (mask >> pc & 1u) out = static_cast<UInt16>(out | (1u << std::popcount(static_cast<unsigned>(reference & ((1u << pc) - 1)))));
    return out;
}

// An exact match wins at once; otherwise the choice sharing the most tones does, and the earlier
// one on a tie. Empty choices are passed over, and if all eight are empty the mask comes back
// unchanged.
UInt16 ClosestScaleChoice(UInt16 mask)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    int best = -1, shared = -1;
    for (int k = 0; k < 8; ++k) {
        const UInt16 m = s.scaleMasks[k];
        if (!m) continue;
        if (m == mask) return m;
        const int n = std::popcount(static_cast<unsigned>(m & mask & 0xFFF));
        if (n > shared) {
            shared = n;
            best = k;
        }
    }
    return best < 0 ? mask : s.scaleMasks[best];
}

int WeightedFillIndex(const UInt8* weights, SInt32 total)
{
    // Returning here also keeps a null weight table from being read, since SequenceFill passes a
    // total of 0 with it.
    if (total <= 0) return 11;
    const SInt32 r = RandomIndex(total);
    SInt32 sum = 0;
    for (int k = 0; k < kNoteValueCount; ++k) {
        sum += weights[k];
        // Weights 1, 0, 3 have a total of 4: a draw of 0 picks index 0, draws of 1 to 3 pick index
        // 2, and a weight of 0 is never picked.
        if (sum > r) return k;
    }
    return 11;
}

SInt32 BeatOffset(SInt32 tick)
{
    return Mod(tick - static_cast<SInt32>(UInt32(gScratchEvent.tick)), std::max<SInt32>(1, gConductorState.ticksPerBeat));
}

void AddTrills(PhraseRecord& phrase, const ChordContext* ctx)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    const int n = Count(phrase);
    if (!(s.scaleFlags2 & 0x8000) && n > 0 && ctx) {
        // Rounded to the nearest whole number: 20 notes at 12 percent give 290 / 100 = 2 draws.
        // Draws may repeat or hit notes shorter than a quarter, so fewer notes can end up with a
        // trill.
        const int draws = (n * s.trill + 50) / 100;
        for (int d = 0; d < draws; ++d) {
            const int i = RandomIndex(n);
            if (phrase.durations[i] < QuarterTicks()) continue;
            phrase.noteFlags[i] |= kNoteBendTarget;
            const SInt32 key = KeyOf(ctx, phrase.pitches[i]);
            const SInt32 degree = PitchClassFrom(key, ctx->scaleRoot);
            if (TrackType() == 1 && degree != 3 && degree != 7 && degree != 10) {
                phrase.chordIntervals[i] = 12;
                continue;
            }
            // Degrees 3 and 10 look for their neighbour among the chord tones, the rest among the
            // scale tones.
            const bool chord = degree == 3 || degree == 10;
            const UInt16 mask = chord ? ctx->chordMask : ctx->scaleMask;
            const SInt32 root = chord ? ctx->chordRoot : ctx->scaleRoot;
            const bool down = degree == 0 || (degree == 3 && !ChordMemberTest(key + 1, mask, root));
            const int dir = down ? -1 : 1;
            SInt32 k = key + dir;
            // Walks to the nearest member in the chosen direction. Twelve moves cover an octave,
            // so a mask without members still ends the loop. From key 60 on the root of a major
            // scale the walk goes down to 59 and stores -1.
            for (int guard = 0; guard < 12 && !ChordMemberTest(k, mask, root); ++guard) k += dir;
            phrase.chordIntervals[i] = ToStep(k - key);
        }
    }
    ClearGestureFlags(phrase);
}

void AddSlurs(PhraseRecord& phrase, const ChordContext* ctx)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    const SInt32 chance = s.pitchbendChance;
    if (!chance || phrase.presetPattern || !ctx) return;
    const int n = Count(phrase);
    // A single note already tied, in a gesture or in a chord leaves the whole phrase without
    // slurs.
    for (int i = 0; i < n; ++i)
        if (phrase.noteFlags[i] & (kNoteTied | kNoteGesture | kNoteChord)) return;
    const int candidates = phrase.splitCount ? n - 5 : n - 1;
    if (candidates <= 0) return;
    RefreshNoteValueTicks();
    UInt64 drawn[2] = {0, 0};
    // Notes already flagged as preset count toward the quota, and a negative result means no
    // draws. Repeated draws set the same bit, so the number of marked notes can be lower.
    const int draws = chance * candidates / 100 - CountWithFlag(phrase, kNotePreset);
    for (int d = 0; d < draws; ++d) {
        const int at = RandomIndex(candidates);
        drawn[at / 64] |= UInt64(1) << (at % 64);
    }
    const int bendRange = gCurrentTrack ? LaneBendRange(gCurrentTrack) : 2;
    for (int i = 0; i < candidates && i + 1 < n; ++i) {
        if (!(drawn[i / 64] >> (i % 64) & 1u)) continue;
        if (IsJoined(phrase, i) || (phrase.noteFlags[i + 1] & (kNoteTied | kNotePreset | kNoteSlide))) continue;
        const SInt32 pair = phrase.durations[i] + phrase.durations[i + 1];
        // Short pairs are dropped at random, more often the shorter they are: if entry 14 were 60
        // ticks, a pair of 240 would be dropped one time in four.
        if (pair < gNoteValueTicks[8] && RandomIndex(pair) < gNoteValueTicks[14]) continue;
        bool silent = false;
        // The note after the pair is checked too, so a slur is not placed directly before a rest.
        for (int k = i; k <= i + 2 && k < n; ++k) silent |= (phrase.noteFlags[k] & kNoteRest) != 0;
        if (silent || ((phrase.noteFlags[i] | phrase.noteFlags[i + 1]) & (kNoteLong | kNoteChord))) continue;
        if (((phrase.noteFlags[i] | phrase.noteFlags[i + 1]) & kNoteKeepsScale) && !(phrase.durations[i] > SixteenthTicks() || OneIn4()))
            continue;
        const SInt32 key = KeyOf(ctx, phrase.pitches[i]);
        const SInt32 move = KeyOf(ctx, phrase.pitches[i + 1]) - key;
        const SInt32 size = std::abs(move);
        const SInt32 degree = PitchClassFrom(key, ctx->scaleRoot);
        // The move must be reachable by the track's pitch bend and at most 4 semitones up or 3
        // down. Two steps that sound the same key have nothing to slur.
        if (size == 0 || size > bendRange || size > 4 || (size == 4 && move < 0)) continue;
        if (size >= 3 && !RandomBit()) continue;
        if (move < 0) {
            // The mask holds one bit for each degree above the scale root; falling slurs may start
            // from 0, 3, 4, 5, 7, 9 and 10.
            if (!(0x6B9 >> degree & 1u)) continue;
            if (HasChordInterval(phrase.chordIntervals[i]) || n > 126 || (i >= 2 && IsJoined(phrase, i - 2) && IsJoined(phrase, i - 1)) ||
                RandomBit())
                phrase.noteFlags[i] |= kNoteSlide;
            continue;
        }
        // Rising slurs may start from degrees 2 to 7, 9 and 10; a move of 4 semitones adds degree
        // 0.
        if (!((size > 3 ? 0x6FD : 0x6FC) >> degree & 1u)) continue;
        if (HasChordInterval(phrase.chordIntervals[i])) {
            // The harmony note is bent along with the melody, so the degree it lands on is tested
            // as well: degree 4 with an interval of 3 and a move of 1 lands on 8.
            const SInt32 harmony = Mod(degree + phrase.chordIntervals[i] + move, 12);
            if ((s.scaleFlags2 >> harmony & 1u) || degree == 6 || degree == 7) continue;
        }
        const bool repeatedTie = phrase.pitches[i] == phrase.pitches[i + 1];
        if ((!(phrase.noteFlags[i + 1] & (kNotePreset | kNoteSlide)) && !repeatedTie) || OneIn4()) {
            phrase.noteFlags[i] |= kNoteTied;
            // AccentFlaggedNotes gives joined notes the velocity of their run's start, so the
            // accent has to be present on the first note.
            if (phrase.noteFlags[i + 1] & kNoteStruck) phrase.noteFlags[i] |= kNoteStruck;
            phrase.noteValues[i] = phrase.noteValues[i + 1];
            phrase.phraseFlags |= kPhraseSlurred;
        } else if (degree == 4) {
            phrase.noteFlags[i] |= kNotePreset;
        }
    }
}

// With merge set, two equal short notes become one; otherwise a note is split into a grace note
// and a shortened main note. Either way the total length stays the same.
void DiddlyizeNotes(PhraseRecord& phrase, bool merge, int position, const ChordContext* ctx)
{
    const int n = Count(phrase);
    if (n < 2) return;
    RefreshNoteValueTicks();
    UInt64 bits = Random64();
    // Notes are read from a copy because splitting makes the write index overtake the read index,
    // which would overwrite notes not yet read.
    auto source = std::make_unique<PhraseRecord>(phrase);
    const PhraseRecord& src = *source;
    int last = n - 1;
    if (!(phrase.phraseFlags & kPhraseOrnamentToEnd)) last -= (phrase.stateFlags & kStateBoundary) ? 5 : 1;
    while (last > 0 && (src.noteFlags[last] & kNoteRest)) --last;
    auto candidate = [&](int i) {
        return i < last && i + 1 < n && !HasChordInterval(src.chordIntervals[i]) && !HasChordInterval(src.chordIntervals[i + 1]) &&
               !IsInJoinedRun(src, i) && !(src.noteFlags[i + 1] & kNoteRest) && !((src.noteFlags[i] | src.noteFlags[i + 1]) & kNoteChord);
    };
    const SInt32 sixteenth = SixteenthTicks(), whole = 4 * QuarterTicks();
    int w = 0;
    bool ornamented = false;
    const bool ownAvoid = phrase.pitchFlags & kPitchOwnAvoid;
    for (int i = 0; i < n && w < 126; ++i) {
        const SInt32 d = src.durations[i];
        // From a dotted thirty-second to a quarter: at 480 ticks per quarter, 90 to 480. The split
        // needs room for two notes.
        if (!merge && candidate(i) && d >= 3 * whole / 64 && d <= QuarterTicks() && w + 2 <= 126) {
            bool take = bits & 1u;
            bits >>= 1;
            // After the first ornament a second bit can veto the next, so roughly one candidate in
            // four is taken instead of one in two. Once the 64 random bits are used up, nothing
            // more is split.
            if (take && ornamented && (bits & 2u)) {
                take = false;
                bits >>= 1;
            }
            if (take) {
                ornamented = true;
                SInt32 grace = src.pitches[i];
                int dir = 0;
                // Beside a close neighbour the grace note repeats the main step; before a wider
                // leap it moves a step away, further if that step is one to avoid.
                if (std::abs(src.pitches[i + 1] - src.pitches[i]) > (d > sixteenth ? 2 : 1)) {
                    dir = RandomBit() ? 1 : -1;
                    grace += dir;
                    for (int guard = 0; ownAvoid && ctx && guard < 12 && AvoidDegreeOfStep(ctx, grace, false, 0); ++guard) grace += dir;
                }
                // Keeps the grace note from repeating the note written just before it.
                if (w > 0 && phrase.pitches[w - 1] == grace) {
                    if (dir == 0) dir = 1;
                    grace += dir;
                }
                SInt32 graceLength = d / 2;
                // Between equal notes the grace note is shorter: a length of 240 splits into 80
                // and 160 instead of 120 and 120.
                if (src.durations[i + 1] == d && position == 0) graceLength = IsTripletValue(d) ? d / 4 : d / 3;
                CopyNote(src, i, phrase, w, false, false, false, false);
                phrase.pitches[w] = ToStep(grace);
                phrase.durations[w] = phrase.writtenDurations[w] = static_cast<SInt16>(graceLength);
                phrase.velocityPattern[w] = ToVelocity((src.velocityPattern[i] + src.velocityPattern[i + 1]) / 2);
                ++w;
                CopyNote(src, i, phrase, w, false, false, false, false);
                phrase.durations[w] = phrase.writtenDurations[w] = static_cast<SInt16>(d - graceLength);
                if (ctx && dir && (d > sixteenth || RandomBit()) && AvoidDegreeOfStep(ctx, phrase.pitches[w], false, 0))
                    phrase.pitches[w] = ToStep(phrase.pitches[w] + dir);
                ++w;
                continue;
            }
        } else if (merge && candidate(i) && src.durations[i + 1] == d && 2 * d <= PulseLength() && d < sixteenth) {
            CopyNote(src, i, phrase, w, false, false, false, false);
            phrase.durations[w] = static_cast<SInt16>(d + src.durations[i + 1]);
            phrase.writtenDurations[w] = static_cast<SInt16>(src.writtenDurations[i] + src.writtenDurations[i + 1]);
            // The merged note keeps the first pitch unless that is a step to avoid or would repeat
            // the note written before it; then the second pitch is used.
            const bool avoid = ctx && AvoidDegreeOfStep(ctx, src.pitches[i], false, 0);
            const bool repeats = (phrase.pitchFlags & kPitchRrp) && w > 0 && phrase.pitches[w - 1] == src.pitches[i];
            if (avoid || repeats) phrase.pitches[w] = src.pitches[i + 1];
            ++w;
            ++i;
            continue;
        }
        CopyNote(src, i, phrase, w++, false, false, false, false);
    }
    SetNoteCount(phrase, w);
    phrase.plannedCount = w;
    phrase.velocityCount = w;
}

// Replaces everything from index on with copies of the q notes before it, each period optionally
// shifted in pitch. It needs a context, more than 12 notes after index and a positive pulse;
// otherwise the phrase is left alone and its count returned.
int SequenceFill(PhraseRecord& phrase, ChordContext* ctx, int index, SInt32 pulse, UInt16 avoidMask, const UInt8* fillWeights)
{
    int count = Count(phrase);
    if (!ctx || count - index - 1 <= 12 || phrase.method == kMethodChordal || index < 1 || pulse <= 0) return count;
    RefreshNoteValueTicks();
    const GeneratorSettings& s = *gGeneratorSettings;
    const int d = RandomBit() ? 1 : -1;
    for (int i = 0; i < count; ++i)
        if (phrase.noteFlags[i] & kNoteRest) phrase.noteFlags[i] &= static_cast<UInt16>(~0x0006);

    // The grid: drawn on the beat, a sixteenth or an eighth triplet off it.
    SInt32 position = 0;
    for (int i = 0; i < index; ++i) position += phrase.durations[i];
    const SInt32 beat = std::max<SInt32>(1, gConductorState.ticksPerBeat);
    const bool onBeat = position % beat == 0;
    int entry = 12;
    if (onBeat) {
        SInt32 total = 0;
        for (int k = 0; k < kNoteValueCount; ++k) total += fillWeights ? fillWeights[k] : 0;
        entry = WeightedFillIndex(fillWeights, total);
    } else if (IsTripletValue(JoinedRunLength(phrase, JoinedRunStart(phrase, index - 1)))) {
        entry = 11;
    }
    const bool straight = entry == 12 || (onBeat && entry == 9);
    const SInt32 grid = std::max<SInt32>(1, gNoteValueTicks[entry]);
    index = FillToGrid(phrase, index, position, grid);
    const int k = std::max<SInt32>(1, pulse / grid);
    // Three notes on a straight grid cut across the beat: three sixteenths last 360 ticks against
    // a beat of 480, so the pattern meets the beat again after four periods.
    int q = straight ? 3 : 4;

    // The step the sequence moves by after each period.
    double step = 0;
    if (phrase.method != kMethodPreset && !(phrase.pitchFlags & kPitchOwnAvoid) && !(s.flags94 & 0x08)) {
        const SInt32 v = RandomSymmetric(17);
        // Draws up to 4 in size give quarters of a step, 5 to 8 a whole step, and larger ones
        // leave the sequence in place.
        step = std::abs(v) <= 4 ? v * 0.25 : std::abs(v) <= 8 ? (v < 0 ? -1 : 1) : 0;
    }
    if (entry >= 14) q = index >= 2 * q ? 2 * q : 6;
    // A sliver of at most 2 ticks at the end of the source does not use up a place in the period.
    if (index > 0 && phrase.durations[index - 1] <= 2) ++q;
    // k periods of q notes fill q whole pulses: pulse 480, grid 120 and q 3 give 12 notes, which
    // the two doublings can raise to 48.
    int n = q * k;
    if (n < 50 && ThreeIn4()) n *= 2;
    if (n < 65 && ThreeIn4()) n *= 2;
    const int room = 127 - index;
    // Each copy reads q notes back, so there must be q notes before index and room for at least
    // one period; failing that, the phrase is cut at index.
    if (room < q || index < q) {
        SetNoteCount(phrase, index);
        return index;
    }
    if (n > room) n = room - room % q;
    n = std::max(n, q);

    // The steps the fill avoids.
    if (avoidMask == 0) {
        const UInt16 closest = ClosestScaleChoice(ctx->scaleMask);
        // These are the scale tones that the closest chosen scale lacks, as step numbers. In the
        // full chromatic scale step and pitch class coincide, so the settings mask can serve
        // directly.
        avoidMask = MaskIndexesOf(static_cast<UInt16>(ctx->scaleMask & ~closest), ctx->scaleMask);
        if (ctx->scaleMask == 0xFFF && avoidMask == 0) avoidMask = static_cast<UInt16>(s.scaleFlags2 & 0xFFF);
    }
    const int steps = std::max<int>(1, ctx->scaleSteps);
    auto avoided = [&](SInt32 p) { return (avoidMask >> Mod(p, steps) & 1u) != 0; };

    double moved = 0;
    const int dir = step < 0 ? -1 : step > 0 ? 1 : d;
    ChordContext* span = ctx;
    SInt32 tick = static_cast<SInt32>(phrase.startTick) + position;
    for (int j = 0; j < n && index + j < kPhraseNotes; ++j) {
        const int to = index + j, from = to - q;
        CopyNote(phrase, from, phrase, to, false, false, false, false);
        // The running shift is cut to whole steps: at 0.25 a period, the first four periods add 0
        // and the fifth adds 1 to the notes it copies.
        SInt32 p = phrase.pitches[from] + static_cast<SInt32>(moved);
        // Moves on in the direction of the sequence. The limit ends the search when every step is
        // to be avoided.
        for (int guard = 0; guard < steps && avoided(p); ++guard) p += dir;
        if ((phrase.pitchFlags & kPitchRrp) && to > 0 && p == phrase.pitches[to - 1]) p += d;
        phrase.pitches[to] = ToStep(p);
        // A trill's interval was measured from the source note's key, so the flag and the interval
        // are removed together.
        if (phrase.noteFlags[to] & kNoteBendTarget) {
            phrase.noteFlags[to] &= static_cast<UInt16>(~kNoteBendTarget);
            phrase.chordIntervals[to] = kNoChordInterval;
        }
        const SInt32 copied = phrase.durations[from];
        const bool silent = phrase.noteFlags[from] & kNoteRest;
        // Only sounding notes longer than entry 17 keep their length; all others, rests included,
        // become one grid unit.
        phrase.durations[to] = static_cast<SInt16>(copied > gNoteValueTicks[17] && !silent ? copied : grid);
        if (j % q == q - 1) moved += step;
        tick += phrase.durations[to];
        // The contexts the fill runs past arrive with it and keep its scale.
        while (gContextsEnd && span + 1 < gContextsEnd && tick >= span->end && span->end < static_cast<SInt32>(gSelectionEnd.tick)) {
            span->flags |= 0x0080;
            ChordContext* next = span + 1;
            if (next->scaleMask != span->scaleMask && (next->flags & kContextReplaceable)) {
                // Steps get their key from the scale in force, so without this the sequence would
                // change its intervals at the context border.
                next->scaleMask = span->scaleMask;
                next->scaleRoot = span->scaleRoot;
                CountChordNotes(next);
                phrase.slotFlags |= kSlotNoScaleChoice;
            }
            span = next;
        }
    }
    count = std::min(index + n, kPhraseNotes);
    SetNoteCount(phrase, count);
    phrase.noteFlags[count - 1] &= static_cast<UInt16>(~kNoteTied);
    // A period that is not a whole number of pulses can end between them, so the end is filled up
    // to the pulse: 3 x 120 = 360 against 480 needs it, 4 x 120 does not.
    if ((q * grid) % pulse != 0) {
        SInt32 total = 0;
        for (int i = 0; i < count; ++i) total += phrase.durations[i];
        count = FillToGrid(phrase, count, total, pulse);
    }
    phrase.repeatCount = 1;
    phrase.plannedCount = count;
    phrase.velocityCount = count;
    return count;
}

void AccentFlaggedNotes(SInt32 minimum, PhraseRecord& phrase, SInt32 maximum)
{
    const int n = Count(phrase);
    if (CountWithFlag(phrase, kNoteStruck) == 0) return;
    // A range of 40 to 120 gives 80. Chordal phrases draw an accent from 24 to 80; others take a
    // quarter, 20, which is held to 16 three times in four.
    SInt32 a = maximum - minimum;
    if (phrase.method != kMethodChordal) {
        a /= 4;
        if (ThreeIn4()) a = std::min<SInt32>(a, 16);
    } else if (a > 24) {
        a = RandomBetween(24, static_cast<SInt16>(a));
    }
    // A flagged note takes the loudest of the next unflagged notes' velocities.
    for (int i = 0; i < n; ++i) {
        if (!(phrase.noteFlags[i] & kNoteStruck)) continue;
        int loudest = -1;
        for (int k = i + 1; k < n && k <= i + 7; ++k) {
            if ((phrase.noteFlags[k] & kNoteStruck) || IsSwitchMark(phrase.marks[k])) continue;
            if (loudest < 0 || VelocityOf(phrase, k) > VelocityOf(phrase, loudest)) loudest = k;
        }
        // Swapping leaves the overall set of velocities unchanged. The search covers seven notes
        // ahead and passes over switch marks.
        if (loudest >= 0 && VelocityOf(phrase, loudest) > VelocityOf(phrase, i)) std::swap(VelocityOf(phrase, i), VelocityOf(phrase, loudest));
    }
    // Stops at the pattern's length, since a cyclic pattern would otherwise be adjusted again on
    // each pass. An accent of 16 adds 16 to flagged notes and takes 8 from the rest.
    for (int i = 0; i < n && i < std::clamp<int>(phrase.velocityCount, 1, kPhraseNotes); ++i) {
        const SInt32 v = VelocityOf(phrase, i) + ((phrase.noteFlags[i] & kNoteStruck) ? a : -a / 2);
        VelocityOf(phrase, i) = ToVelocity(ClampToVelocityRange(v));
    }
    // Runs last, so joined notes take the final velocity of the note that starts them.
    for (int i = 1; i < n; ++i)
        if (IsJoinedFromPrevious(phrase, i)) VelocityOf(phrase, i) = VelocityOf(phrase, JoinedRunStart(phrase, i));
}

void VelocityCurve(PhraseRecord& phrase, int start, SInt32 low, SInt32 high, bool marks)
{
    const int n = std::min(Count(phrase), std::clamp<int>(phrase.velocityCount, 0, kPhraseNotes));
    for (int i = std::max(start, 0); i < n;) {
        int end = i;
        while (end < n && !(marks && phrase.marks[end])) ++end;
        const int length = end - i;
        // Runs of seven notes or fewer are left as they are, which also keeps length - 1 from
        // being zero below.
        if (length > 7) {
            SInt32 smallest = 127, largest = 0;
            for (int k = i; k < end; ++k) {
                smallest = std::min<SInt32>(smallest, phrase.velocityPattern[k]);
                largest = std::max<SInt32>(largest, phrase.velocityPattern[k]);
            }
            // A run holding a velocity of 0 has no scale to take.
            if (smallest > 0 && largest > 0) {
                // Factors are in 128ths. With a smallest velocity of 40 and low 20 the run starts
                // at 64, so a first note of 40 becomes 20 before clamping; the factor then moves
                // evenly to high over the largest.
                const double from = low * 128.0 / smallest, to = high * 128.0 / largest;
                for (int k = i; k < end; ++k) {
                    const double factor = from + (to - from) * (k - i) / (length - 1);
                    const SInt32 v = static_cast<SInt32>(phrase.velocityPattern[k] * factor / 128.0 + 0.5);
                    phrase.velocityPattern[k] = ToVelocity(ClampToVelocityRange(v));
                }
            }
        }
        // Steps over the marked note that ended the run, so its velocity stays untouched.
        i = end + 1;
    }
}
