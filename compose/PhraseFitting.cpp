/*
 * Places phrases, whose notes are stored as scale steps, onto the scale and chord of the context
 * in force. PrepareStepChord picks the context for a note and lets SelectChordForStep settle the
 * scale and refresh the phrase's step range. The shaping functions then move notes inside that
 * range, so it has to be set before they run. Contexts hold scales as twelve-bit masks relative to
 * a root, and the conversions rely on mask, root and step count matching. gChosenScale carries the
 * scale from call to call, and the current tick is read from gScratchEvent.
 */
#include "compose/PhraseFitting.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/EventList.h"

// The scale SelectChordForStep settled on last. Zero means none yet, and the next selection seeds
// it from the context.
UInt16 gChosenScale = 0;
// One past the last context of the array. While it is null, PrepareStepChord stays on the context
// it was given.
ChordContext* gContextsEnd = nullptr;

namespace {

int Count(const PhraseRecord& p) { return std::min<int>(p.noteCount, kPhraseNotes); }

// Zero counts as positive, so callers that need to keep a zero move test for it first.
int Sign(SInt32 v) { return v < 0 ? -1 : 1; }

// The remainder is never negative, so Mod(-3, 12) is 9, and a divisor of zero or less gives 0
// instead of dividing.
SInt32 Mod(SInt32 a, SInt32 n) { return n > 0 ? ((a % n) + n) % n : 0; }

UInt16 StrictAvoidMask() { return static_cast<UInt16>(gGeneratorSettings->scaleFlags1 & 0xFFF); }
// The low twelve bits are pitch classes; bit 0x8000 of the same field is a separate switch, hence
// the masking.
UInt16 AvoidMask() { return static_cast<UInt16>(gGeneratorSettings->scaleFlags2 & 0xFFF); }
bool LeadRunInstallsAtOnce() { return gGeneratorSettings->scaleFlags2 & 0x8000; }

UInt16 UseScaleMask(int k) { return gGeneratorSettings->scaleMasks[k]; }

int StepsOf(UInt16 mask) { return std::popcount(static_cast<unsigned>(mask & 0xFFF)); }

bool IsChordTone(const ChordContext* ctx, SInt32 pitch) { return ChordMemberTest(pitch, ctx->chordMask, ctx->chordRoot); }

// Steps are stored in eight bits. Clamping makes a large move stop at the limit instead of
// wrapping to the other end.
SInt8 ToStep(SInt32 v) { return static_cast<SInt8>(std::clamp<SInt32>(v, -128, 127)); }

// A major triad (bits 0, 4, 7) over a major scale (bits 0, 2, 4, 5, 7, 9, 11) on root 0, lasting
// to the largest tick so that it does not run out.
ChordContext DefaultContext()
{
    ChordContext c{};
    c.start = 0;
    c.end = 0x7FFFFFFF;
    c.chordMask = 0x091;
    c.scaleMask = c.savedScaleMask = 0xAB5;
    c.scaleSteps = 7;
    return c;
}

ChordContext gDefaultContext = DefaultContext();

// The scratch event has to carry the position being generated before contexts or scale changes are
// looked at.
SInt32 CurrentTick() { return static_cast<SInt32>(UInt32(gScratchEvent.tick)); }

}  // namespace

// ---- Contexts -----------------------------------------------------------------------------------

bool ChordMemberTest(SInt32 pitch, UInt16 mask, SInt32 root) { return mask >> PitchClassFrom(pitch, root) & 1u; }

// Counts the scale's notes, not the chord's. It has to follow each change of scaleMask, because
// the step conversions prefer the stored count to the mask.
void CountChordNotes(ChordContext* ctx) { ctx->scaleSteps = static_cast<UInt8>(StepsOf(ctx->scaleMask)); }

void ResetChord(ChordContext* ctx)
{
    ctx->scaleMask = ctx->savedScaleMask;
    ctx->scaleRoot = ctx->scaleRootCopy;
    CountChordNotes(ctx);
}

// Roots from 7 up are placed an octave lower, the same fold that RangeForTransposition applies to
// its offset. PitchToStepInContext must use the same limit, or a round trip would come back an
// octave off.
SInt32 StepToPitchInContext(const ChordContext* ctx, SInt32 step, SInt32 base)
{
    if (ctx->scaleRoot >= 7) base -= 12;
    const int steps = ctx->scaleSteps ? ctx->scaleSteps : StepsOf(ctx->scaleMask);
    return StepToPitch(ctx->scaleMask, step, base, ctx->scaleRoot, steps);
}

SInt32 PitchToStepInContext(const ChordContext* ctx, SInt32 pitch, SInt32 base)
{
    if (ctx->scaleRoot >= 7) base -= 12;
    const int steps = ctx->scaleSteps ? ctx->scaleSteps : StepsOf(ctx->scaleMask);
    return PitchToStep(pitch, ctx->scaleMask, ctx->scaleRoot, base, steps, nullptr);
}

void InstallContextScale(PhraseRecord& phrase, const ChordContext* ctx, int* steps)
{
    if (!ctx) return;
    phrase.heldScale = ctx->scaleMask;
    phrase.scaleRoot = static_cast<SInt8>(ctx->scaleRoot);
    const int n = StepsOf(ctx->scaleMask);
    phrase.stepsPerOctave = static_cast<UInt8>(n);
    if (steps) *steps = n;
}

// A phrase that already holds a scale keeps the root belonging to it; otherwise the context's root
// is taken over.
void SetPhraseStepsPerOctave(PhraseRecord& phrase, int steps, const ChordContext* ctx)
{
    if (steps > 0) phrase.stepsPerOctave = static_cast<UInt8>(steps);
    if (ctx && phrase.heldScale == 0) phrase.scaleRoot = static_cast<SInt8>(ctx->scaleRoot);
}

// ---- Avoid degrees ------------------------------------------------------------------------------

int AvoidDegree(SInt32 pitch, const ChordContext* ctx, SInt32 root, bool strict)
{
    // A chord tone is never treated as a note to avoid, whatever the settings say.
    if (ctx && IsChordTone(ctx, pitch)) return 0;
    // With a context the class is measured from the key's tonic and the root argument is ignored.
    const SInt32 pc = PitchClassFrom(pitch, ctx ? ctx->keyTonic : root);
    const UInt16 mask = strict ? StrictAvoidMask() : AvoidMask();
    // The result is the class itself, so class 0 reads as "not avoided" even when its bit is set.
    return (mask >> pc & 1u) ? pc : 0;
}

int AvoidDegreeOfStep(const ChordContext* ctx, SInt32 step, bool strict, UInt16 mask)
{
    const UInt16 scale = mask ? mask : ctx->scaleMask;
    const int steps = mask ? StepsOf(mask) : (ctx->scaleSteps ? ctx->scaleSteps : StepsOf(scale));
    const SInt32 pitch = StepToPitch(scale, step, 0, ctx->scaleRoot, steps);
    return AvoidDegree(pitch, ctx, ctx->scaleRoot, strict);
}

// Tests whether going from oldMask to newMask adds nothing but notes that the chord tolerates.
// resultMask receives the classes that failed, or all added classes when there are more than
// three, which is refused outright.
bool OnlyTensionsAdded(const ChordContext* ctx, UInt16 newMask, UInt16 oldMask, UInt16* resultMask, bool noSeventh)
{
    UInt16 added = static_cast<UInt16>(newMask & ~oldMask & 0xFFF);
    if (std::popcount(static_cast<unsigned>(added)) > 3) {
        if (resultMask) *resultMask = added;
        return false;
    }
    // The classes are relative to the scale root; their interval above the chord root decides.
    const SInt32 offset = Mod(SInt32(ctx->scaleRoot) - SInt32(ctx->chordRoot), 12);
    // With scale root 0 and chord root 7 the offset is 5, so class 5 lies 10 above the chord root
    // and is struck out as harmless. Over chord root 0 with mask 0x091, an added class 6 stays and
    // makes the test fail.
    for (int c = 0; c < 12; ++c) {
        if (!(added >> c & 1u)) continue;
        const SInt32 rel = Mod(c + offset, 12);
        if ((ctx->chordMask >> rel & 1u) || rel == 2 || rel == 9 || rel == 10 || (rel == 11 && noSeventh))
            added = static_cast<UInt16>(added & ~(1u << c));
    }
    if (resultMask) *resultMask = added;
    return added == 0;
}

// Installs the candidate if it agrees with one of the settings' scales. False means the context is
// untouched, either because the candidate was refused or because it is already in place.
bool ChooseChordMask(PhraseRecord& phrase, ChordContext* ctx, UInt16 candidate, UInt8 root, ChordChoice* choice,
                     bool allowAdd, bool force)
{
    if (candidate == ctx->scaleMask || !(ctx->flags & kContextReplaceable)) return false;
    if (!LeadRunInstallsAtOnce() && !force) {
        const bool noSeventh = !(ctx->chordMask & 0x400) || allowAdd;
        UInt16 left = candidate;
        UInt16 last = 0;
        bool drew = false;
        for (int k = 0; k < 8; ++k) {
            // The slots are filled from the front, so an empty one ends the search. An empty first
            // slot may be stood in for by the context's own scale.
            UInt16 mask = UseScaleMask(k);
            if (mask == 0) {
                if (k == 0 && ctx->scaleMask && (ctx->flags & kContextOwnFirstSlot))
                    mask = ctx->scaleMask;
                else
                    break;
            }
            last = mask;
            if (!OnlyTensionsAdded(ctx, candidate, mask, &left, noSeventh)) continue;
            if (choice && choice->mode == 5 && !(phrase.stateFlags & kStateFitsScale)) {
                drew = true;
                if (RandomIndex(std::max<SInt32>(choice->total, 1)) > 2 * gGeneratorSettings->scaleWeights[k]) continue;
            }
            break;
        }
        // Last chance for phrases that may add notes: the candidate is measured against all
        // settings scales taken together rather than one at a time.
        if (left && allowAdd) OnlyTensionsAdded(ctx, candidate, static_cast<UInt16>(ScaleChoiceUnion() | last), &left, noSeventh);
        if (drew && (candidate & ~ctx->scaleMask & 0xFFF)) left = 0;
        if (left) return false;
    }
    ctx->scaleMask = candidate;
    ctx->scaleRoot = root;
    CountChordNotes(ctx);
    return true;
}

// Picks a settings scale that contains the whole mask and adds only tolerated notes, or returns
// the mask unchanged when none does. A fitting scale of weight 0 is taken at once, without a draw.
UInt16 ChooseSettingsScale(const ChordContext* ctx, UInt16 mask)
{
    int fits[8];
    int n = 0;
    SInt32 total = 0;
    for (int k = 0; k < 8 && UseScaleMask(k); ++k) {
        const UInt16 m = UseScaleMask(k);
        if ((m & mask) != mask || !OnlyTensionsAdded(ctx, m, mask, nullptr, false)) continue;
        if (gGeneratorSettings->scaleWeights[k] == 0) return m;
        fits[n++] = k;
        total += gGeneratorSettings->scaleWeights[k];
    }
    if (n == 0) return mask;
    // Walks the running sum of weights: with weights 3 and 1, draws 0 to 2 take the first scale
    // and 3 takes the second.
    const SInt32 r = RandomIndex(total);
    SInt32 sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += gGeneratorSettings->scaleWeights[fits[i]];
        if (sum > r) return UseScaleMask(fits[i]);
    }
    return UseScaleMask(fits[n - 1]);
}

// The interval counts semitones above the note's pitch. It is raised by at most an octave, so a
// mask that avoids nearly everything cannot hold the loop.
bool RaiseIntervalOffAvoid(const ChordContext* ctx, PhraseRecord& phrase, int pos, SInt32 pitch)
{
    if (pos < 0 || pos >= kPhraseNotes || !(phrase.noteFlags[pos] & kNoteBendTarget)) return false;
    SInt8& interval = phrase.chordIntervals[pos];
    if (!HasChordInterval(interval)) return false;
    bool moved = false;
    for (int guard = 0; guard < 12 && AvoidDegree(pitch + interval, ctx, ctx ? ctx->scaleRoot : 0, false); ++guard) {
        interval = static_cast<SInt8>(interval + 1);
        moved = true;
    }
    return moved;
}

// Moves a note of at least limit ticks by delta steps until it leaves the avoided classes or
// reaches the top of the range. True means the last pitch tested was still avoided.
bool RaiseOffAvoid(PhraseRecord& phrase, const ChordContext* ctx, int pos, SInt32 limit, int delta)
{
    if (pos < 0 || pos >= kPhraseNotes || phrase.durations[pos] < limit || delta == 0) return false;
    bool avoid = false;
    for (int guard = 0; guard < 24; ++guard) {
        avoid = AvoidDegree(StepToPitchInContext(ctx, phrase.pitches[pos], 60), ctx, ctx->scaleRoot, false) != 0;
        if (!avoid || phrase.pitches[pos] >= phrase.highestStep) break;
        phrase.pitches[pos] = ToStep(phrase.pitches[pos] + delta);
    }
    return avoid;
}

// The first test accepts a diminished seventh (0, 3, 6, 9) even with further notes present; the
// augmented triad (0, 4, 8) has to match exactly.
bool IsSymmetricChord(UInt16 mask) { return (mask & 0x249) == 0x249 || mask == 0x111; }

UInt16 ScaleChoiceUnion()
{
    UInt16 u = 0;
    for (int k = 0; k < 8; ++k) u |= UseScaleMask(k);
    return u;
}

// A strictly avoided class is still allowed if any of the settings' scales contains it.
bool AllowedAfterTransposition(const ChordContext* ctx, SInt32 a, SInt32 b)
{
    const SInt32 pc = PitchClassFrom(a + b, ctx->scaleRoot);
    return !((StrictAvoidMask() >> pc & 1u) && !(ScaleChoiceUnion() >> pc & 1u));
}

// Re-expresses a mask built on oldRoot relative to the context's scale root, then keeps what it
// shares with newMask. From root 7 to root 0, bit 0 becomes bit 7. If nothing is shared, newMask
// itself is returned, so the result is not emptied by the intersection.
UInt16 RotateToRoot(const ChordContext* ctx, UInt16 mask, SInt32 oldRoot, UInt16 newMask, SInt32* newRoot)
{
    const SInt32 root = ctx->scaleRoot;
    if (newMask == 0) newMask = ctx->scaleMask;
    const SInt32 by = Mod(oldRoot - root, 12);
    UInt16 rotated = 0;
    for (int c = 0; c < 12; ++c)
        if (mask >> c & 1u) rotated = static_cast<UInt16>(rotated | (1u << Mod(c + by, 12)));
    UInt16 met = static_cast<UInt16>(rotated & newMask & 0xFFF);
    if (met == 0) met = newMask;
    if (newRoot) *newRoot = root;
    return met;
}

// Bit 0 stands for the semitone below, bit 1 for the pitch itself and bit 2 for the one above.
// Pitch 61 over 0xAB5 on root 0 gives 5: both neighbours belong, the pitch does not.
UInt8 NeighbourTones(SInt32 pitch, UInt16 mask, SInt32 root)
{
    UInt8 tones = 0;
    for (int d = -1; d <= 1; ++d)
        if (ChordMemberTest(pitch + d, mask, root)) tones = static_cast<UInt8>(tones | (1u << (d + 1)));
    return tones;
}

// The shift is signed and not folded into an octave. As a side effect, differing roots settle the
// phrase's octaveShift if it is still open.
SInt32 ChordRootShift(PhraseRecord& phrase, const ChordContext* ctx, SInt32 pitch)
{
    const SInt32 shift = SInt32(ctx->chordRoot) - SInt32(ctx->scaleRoot);
    if (shift != 0) ChooseDirection(phrase, pitch);
    return shift;
}

bool IsPlainLongNote(const PhraseRecord& phrase, int pos)
{
    return pos >= 0 && pos < kPhraseNotes && (phrase.noteFlags[pos] & (kNoteLong | kNoteChord)) == kNoteLong;
}

// ---- Range and direction ------------------------------------------------------------------------

SInt32 CentreOctave(SInt32* remainder)
{
    // The sum is twice the middle of the insert range, so dividing by 24 finds its octave. A range
    // of 48 to 84 gives 132, hence 60 with a remainder of 12.
    const SInt32 sum = SInt32(gGeneratorSettings->insertLow) + SInt32(gGeneratorSettings->insertHigh);
    if (remainder) *remainder = sum % 24;
    return std::min<SInt32>(sum / 24 * 12, 72);
}

// Turns the insert range in semitones into steps around the transposed centre and stores it in the
// phrase. For 48 to 84 around 60 with seven steps, that is -7 to 14.
StepRange RangeForTransposition(PhraseRecord& phrase, SInt32 centre, SInt32 offset, SInt32 n)
{
    // The cache is keyed on the insert range as well, so that a change of the range or of the
    // settings in use is never answered with a stale range.
    struct Cache {
        SInt32 n = -1, t = 0, low = 0, high = 0;
        StepRange range{0, 0};
    };
    static Cache cache;
    const SInt32 t = centre + (offset >= 7 ? offset - 12 : offset);
    const SInt32 low = gGeneratorSettings->insertLow, high = gGeneratorSettings->insertHigh;
    StepRange r;
    if (cache.n == n && cache.t == t && cache.low == low && cache.high == high && cache.range.low != cache.range.high) {
        r = cache.range;
    } else {
        r.low = (low - t) * n / 12;
        const SInt32 scaled = (high - t) * n;
        // Rounds to the nearest step. Integer division truncates toward zero, so negative values
        // are negated first: -20 becomes -2.
        r.high = scaled >= 0 ? (scaled + 6) / 12 : -((-scaled + 6) / 12);
        cache = Cache{n, t, low, high, r};
    }
    // Written on a cache hit too, because the cached range may have been computed for another
    // phrase.
    phrase.lowestStep = ToStep(r.low);
    phrase.highestStep = ToStep(r.high);
    return r;
}

// A direction already chosen is kept. Within 18 semitones of either end the phrase heads away from
// the nearer one: pitch 72 in 48 to 84 has 24 below and 12 above, so it turns down. Elsewhere
// chance decides.
void ChooseDirection(PhraseRecord& phrase, SInt32 pitch)
{
    if (phrase.octaveShift != 0) return;
    const SInt32 low = gGeneratorSettings->insertLow, high = gGeneratorSettings->insertHigh;
    const SInt32 toLow = pitch - low, toHigh = high - pitch;
    if (toLow <= 18 || toHigh <= 18)
        phrase.octaveShift = toHigh < toLow ? -1 : 1;
    else
        phrase.octaveShift = RandomBit() ? 1 : -1;
}

SInt32 NextStep(PhraseRecord& phrase, bool forceDown, bool forceUp)
{
    if (phrase.octaveShift == 0)
        ChooseDirection(phrase, forceDown ? gGeneratorSettings->insertHigh : gGeneratorSettings->insertLow);
    phrase.stepDirection = static_cast<SInt8>(phrase.stepDirection * phrase.octaveShift);
    // The offset from before this call is what gets returned; the advanced one waits for the next
    // call.
    const SInt32 before = phrase.timingOffset;
    const SInt32 next = before + phrase.directionHint;
    // The walk turns round once it reaches 12. From 10 with a hint of 2, 12 is stored and the hint
    // becomes -2, so the offset after that is 10 again.
    if (std::abs(next) >= 12 && phrase.directionHint != 0 && Sign(phrase.directionHint) == Sign(next))
        phrase.directionHint = static_cast<SInt8>(-phrase.directionHint);
    phrase.timingOffset = ToStep(next);
    SInt32 result = phrase.stepDirection < 0 ? -before : before;
    // A forced direction overrides the sign and flips stepDirection with it, so later moves agree.
    // An offset of 0 passes unchanged.
    if ((forceDown && result > 0) || (forceUp && result < 0)) {
        phrase.stepDirection = static_cast<SInt8>(-phrase.stepDirection);
        result = -result;
    }
    return result;
}

// With no sounding note the result stays inverted, low 127 above high -128. Callers have to test
// low <= high before using it.
StepRange PhrasePitchSpan(const PhraseRecord& phrase)
{
    StepRange r{127, -128};
    const SInt32 steps = phrase.stepsPerOctave;
    for (int i = 0; i < Count(phrase); ++i) {
        if ((phrase.noteFlags[i] & kNoteRest) || phrase.durations[i] == 0) continue;
        // A note flagged kNoteChord is measured an octave higher. The chord interval below is in
        // semitones and is scaled to steps: 7 in a seven-step scale becomes 4.
        const SInt32 p = phrase.pitches[i] + ((phrase.noteFlags[i] & kNoteChord) ? steps : 0);
        r.low = std::min(r.low, p);
        r.high = std::max(r.high, p);
        if (HasChordInterval(phrase.chordIntervals[i])) {
            const SInt32 q = p + phrase.chordIntervals[i] * steps / 12;
            r.low = std::min(r.low, q);
            r.high = std::max(r.high, q);
        }
    }
    return r;
}

// This is the largest move between neighbours in the tied chain from pos on, not its total range:
// 0, 1, 2 gives 1.
SInt32 TieChainSpread(const PhraseRecord& phrase, int pos)
{
    if (!IsJoined(phrase, pos)) return 0;
    SInt32 spread = 0;
    for (int i = pos; IsJoined(phrase, i) && i + 1 < Count(phrase); ++i)
        spread = std::max<SInt32>(spread, std::abs(phrase.pitches[i + 1] - phrase.pitches[i]));
    return spread;
}

// Finds the first tied pair that rises from degree 0 or falls from degree 1, or -1 if there is
// none.
int TiedPairBoundary(const PhraseRecord& phrase, int from, int steps)
{
    if (steps <= 0) return -1;
    for (int i = std::max(from, 0); i + 1 < Count(phrase); ++i) {
        if (!IsJoined(phrase, i)) continue;
        const SInt32 degree = Mod(phrase.pitches[i], steps);
        if ((degree == 0 && phrase.pitches[i + 1] > phrase.pitches[i]) || (degree == 1 && phrase.pitches[i + 1] < phrase.pitches[i]))
            return i;
    }
    return -1;
}

void TransposePhrase(PhraseRecord& phrase, SInt32 n)
{
    for (int i = 0; i < Count(phrase); ++i) phrase.pitches[i] = ToStep(phrase.pitches[i] + n);
}

// The override is stored one higher than its value, which leaves 0 free to mean none; an override
// of 1 sets density 0.
void SetPhraseDensity(const ChordContext* ctx, PhraseRecord& phrase)
{
    phrase.density = (ctx && ctx->densityOverride) ? static_cast<UInt8>(ctx->densityOverride - 1) : phrase.runDensity;
}

// ---- Fitting ------------------------------------------------------------------------------------

bool ChordToneShare(const PhraseRecord& phrase, const ChordContext* ctx, SInt32 offset, SInt32 root)
{
    // Notes are weighed by duration, so one long note can outvote several short ones. An even
    // split counts as a failure.
    SInt32 on = 0, off = 0;
    for (int i = 0; i < Count(phrase); ++i) {
        if (phrase.noteFlags[i] & kNoteRest) continue;
        const SInt32 pitch = StepToPitchInContext(ctx, phrase.pitches[i], 60) + offset - root;
        (ChordMemberTest(pitch, ctx->scaleMask, ctx->scaleRoot) ? on : off) += phrase.durations[i];
    }
    return on > off;
}

// Distinct steps can land on the same step after a chromatic move. Where the direction between two
// neighbours would change, the later note is placed one step from its predecessor the old way: 2,
// 3 that both map to 4 become 4, 5.
void MapToScaleSteps(PhraseRecord& phrase, const ChordContext* ctx, SInt32 offset)
{
    const int n = Count(phrase);
    // The loop overwrites the pitches, yet the old contour is needed for comparison.
    SInt8 before[kPhraseNotes];
    std::copy(phrase.pitches, phrase.pitches + n, before);
    for (int i = 0; i < n; ++i) {
        SInt32 mapped = PitchToStepInContext(ctx, StepToPitchInContext(ctx, before[i], 60) + offset, 60);
        if (i > 0) {
            const int was = (before[i] > before[i - 1]) - (before[i] < before[i - 1]);
            const int now = (mapped > phrase.pitches[i - 1]) - (mapped < phrase.pitches[i - 1]);
            if (was != now) mapped = phrase.pitches[i - 1] + was;
        }
        phrase.pitches[i] = ToStep(mapped);
    }
}

// Moves a phrase so that its weightiest step falls on the chord root, and returns the move in
// semitones. Zero means the phrase was left alone.
SInt32 FitPhraseToChord(PhraseRecord& phrase, const ChordContext* ctx)
{
    if (!ctx) return 0;
    const int steps = ctx->scaleSteps ? ctx->scaleSteps : StepsOf(ctx->scaleMask);
    if (steps <= 0) return 0;
    const SInt32 rootDistance = Mod(SInt32(ctx->chordRoot) - SInt32(ctx->scaleRoot), 12);
    const SInt32 target = StepsBelow(ctx->scaleMask, rootDistance, steps, nullptr);
    const bool rootOnScale = ctx->scaleMask >> rootDistance & 1u;
    SInt32 move = 0;
    if (!rootOnScale) {
        // A root outside the scale calls for a chromatic move by the shorter way, so 10 becomes
        // -2. It is made only if more of the sounding time then falls on scale notes than off
        // them.
        const SInt32 d = rootDistance > 6 ? rootDistance - 12 : rootDistance;
        if (!ChordToneShare(phrase, ctx, d, 0)) return 0;
        move = d;
    } else {
        if (target == 0 && phrase.presetPattern) return 0;
        SInt32 sums[12] = {};
        const int n = Count(phrase);
        // The heaviest step; on equal sums the one that reached it first in note order.
        auto heaviest = [&](int skip, SInt32* weight) {
            SInt32 running[12] = {};
            int best = -1;
            SInt32 bestSum = 0;
            for (int i = 0; i < n; ++i) {
                if (phrase.noteFlags[i] & kNoteRest) continue;
                const int s = static_cast<int>(Mod(phrase.pitches[i], steps));
                if (s == skip) continue;
                running[s] += phrase.durations[i];
                if (running[s] > bestSum) {
                    bestSum = running[s];
                    best = s;
                }
            }
            *weight = bestSum;
            return best;
        };
        for (int i = 0; i < n; ++i)
            if (!(phrase.noteFlags[i] & kNoteRest)) sums[Mod(phrase.pitches[i], steps)] += phrase.durations[i];
        SInt32 weight = 0;
        int centre = heaviest(-1, &weight);
        if (centre < 0 || weight <= 0) return 0;  // nothing sounds: nothing to centre
        // Step 0 is preferred as the centre when it has at least three quarters of the heaviest
        // step's time, such as 300 ticks against 400.
        if (((phrase.stateFlags & kStateCentred) && sums[0] > 0) || sums[0] * 256 >= 192 * weight) centre = 0;
        SInt32 steps_moved = Mod(target - centre, steps);
        // The phrase already sits on the chord root, so the next heaviest step is moved there
        // instead; with no second step, the whole distance is used.
        if (steps_moved == 0 && target != 0) {
            const int next = heaviest(centre, &weight);
            steps_moved = next < 0 ? target : Mod(target - next, steps);
        }
        move = StepToPitch(ctx->scaleMask, steps_moved, 0, 0, steps);
    }
    if (move == 0) return 0;
    phrase.stateFlags &= static_cast<UInt8>(~kStateFitsScale);
    MapToScaleSteps(phrase, ctx, move);
    for (int i = TiedPairBoundary(phrase, 0, steps); i >= 0;) {
        int last = i;
        while (IsJoined(phrase, last) && last + 1 < Count(phrase)) ++last;
        for (int k = i; k <= last; ++k) phrase.pitches[k] = ToStep(phrase.pitches[k] - 1);
        // Searching on from behind the lowered chain means it is not lowered twice, and the loop
        // ends.
        i = TiedPairBoundary(phrase, last + 1, steps);
    }
    return move;
}

void FitNoteToChord(PhraseRecord& phrase, const ChordContext* ctx, int pos, SInt32 step)
{
    if (pos < 0 || pos >= kPhraseNotes) return;
    if (!ctx) {
        phrase.pitches[pos] = ToStep(step);
        phrase.noteFlags[pos] &= static_cast<UInt16>(~kNoteKeepsScale);
        return;
    }
    RefreshNoteValueTicks();
    // Longer notes are judged by the strict mask, which is why the tick table is refreshed first.
    const UInt16 avoid = phrase.durations[pos] > gNoteValueTicks[11] ? StrictAvoidMask() : AvoidMask();
    SInt32 pitch = StepToPitchInContext(ctx, step, 60);
    for (int guard = 0; guard < 12; ++guard) {
        pitch = StepToPitchInContext(ctx, step, 60);
        if (IsChordTone(ctx, pitch)) break;
        if (!(avoid >> PitchClassFrom(pitch, ctx->scaleRoot) & 1u)) break;
        // One side is tried at random. If no chord tone lies there, the note moves a step the
        // other way and is tested again, at most twelve times.
        const int d = RandomBit() ? 1 : -1;
        if (IsChordTone(ctx, StepToPitchInContext(ctx, step + d, 60))) {
            step += d;
            pitch = StepToPitchInContext(ctx, step, 60);
            break;
        }
        step -= d;
    }
    // The interval is checked against the final pitch, so it has to come after the search.
    RaiseIntervalOffAvoid(ctx, phrase, pos, pitch);
    phrase.noteFlags[pos] &= static_cast<UInt16>(~kNoteKeepsScale);
    phrase.pitches[pos] = ToStep(step);
}

// Moves the notes from first on by the phrase's stepDirection; n of 0 or less means up to the end.
// Anchors stay, tied chains move as one, and lowestStep and highestStep must already be set.
void ShapePhraseInRange(PhraseRecord& phrase, ChordContext* ctx, int steps, bool useScale, bool breakRepeats,
                        bool wholeOctaves, int first, int n)
{
    const int count = Count(phrase);
    if (steps <= 0 || first < 0 || first >= count) return;
    const int end = n <= 0 ? count : std::min(count, first + n);
    const SInt32 lowest = phrase.lowestStep, highest = phrase.highestStep;
    SInt32 d = phrase.stepDirection;
    // A direction that does not fit between the limits is cut to a single step the same way.
    if (!(d > lowest && d < highest)) d = d == 0 ? 0 : Sign(d);
    bool octavesOnly = wholeOctaves;
    // Such a phrase may move by whole octaves only: 2 in a seven-step scale becomes 7.
    if ((phrase.pitchFlags & kPitchOwnAvoid) && !wholeOctaves) {
        if (d % steps != 0) d = Sign(d) * steps;
        octavesOnly = true;
    }
    const StepRange span = PhrasePitchSpan(phrase);
    if (span.low <= span.high) {
        // A phrase touching the limit it is heading for gets a new move away from it. The span
        // covers the whole phrase, not just the notes about to move.
        if (d > 0 && span.high >= highest)
            d = NextStep(phrase, true, false);
        else if (d < 0 && span.low <= lowest)
            d = NextStep(phrase, false, true);
    }
    if (octavesOnly) {
        d = static_cast<SInt32>(std::lround(static_cast<double>(d) / steps)) * steps;
        if (span.low <= span.high && (span.low + d < lowest || span.high + d > highest)) d = 0;
    }
    if (d != 0) {
        if (d % steps != 0) {
            if (useScale && ctx) InstallContextScale(phrase, ctx, nullptr);
            phrase.stateFlags &= static_cast<UInt8>(~kStateFitsScale);
        }
        // Here the first moved note would repeat the pitch of the last one, so a single step is
        // reversed and a larger move is cut to one step.
        if (breakRepeats && span.low + d > lowest && span.high + d < highest &&
            phrase.pitches[first] + d == phrase.pitches[end - 1])
            d = (d == 1 || d == -1) ? -d : Sign(d);
        RefreshNoteValueTicks();
        for (int i = first; i < end; ++i) {
            if (phrase.noteFlags[i] & kNoteAnchor) {
                // An anchor stays, and so do the notes tied to it.
                for (int k = i; IsJoined(phrase, k) && k + 1 < end; ++k) phrase.noteFlags[k + 1] |= kNoteAnchor;
                continue;
            }
            if (IsJoinedFromPrevious(phrase, i) && i > first) continue;  // moved with its chain
            SInt32 p = phrase.pitches[i] + d;
            if (!octavesOnly) {
                if (p > highest) {
                    // A note that would leave the range is mirrored: from 13 with a move of 2 and
                    // a limit of 14 it goes to 11. Turning stepDirection affects later calls,
                    // while d stays as it is for this pass.
                    p = phrase.pitches[i] - d;
                    if (phrase.stepDirection > 0) phrase.stepDirection = static_cast<SInt8>(-phrase.stepDirection);
                } else if (p < lowest) {
                    p = phrase.pitches[i] - d;
                    if (phrase.stepDirection < 0) phrase.stepDirection = static_cast<SInt8>(-phrase.stepDirection);
                }
            }
            const SInt32 moved = p - phrase.pitches[i];
            int last = i;
            while (IsJoined(phrase, last) && last + 1 < end) ++last;
            const SInt32 spread = TieChainSpread(phrase, i);
            if (last > i && spread == 0 && moved % steps != 0) {
                // A held pitch split over tied notes becomes one note.
                for (int k = i + 1; k <= last; ++k) {
                    // The total length is kept: 240 and 240 become 479 and 1. The cap protects the
                    // 16-bit duration.
                    phrase.durations[i] = static_cast<SInt16>(std::min<SInt32>(32767, phrase.durations[i] + phrase.durations[k] - 1));
                    phrase.durations[k] = 1;
                    phrase.noteFlags[k] |= kNoteRest;
                }
            } else if (last > i && spread >= 2) {
                for (int k = i + 1; k <= last; ++k) {
                    const SInt32 step = phrase.pitches[k] - phrase.pitches[k - 1];
                    if (std::abs(step) >= 2) phrase.pitches[k] = ToStep(phrase.pitches[k - 1] + Sign(step));
                }
            }
            // Longer notes go on in the direction of the move until they leave the avoided
            // classes, without crossing the range.
            if (ctx && phrase.durations[i] > gNoteValueTicks[12]) {
                const int by = moved < 0 ? -1 : 1;
                for (int guard = 0; guard < steps && p + by >= lowest && p + by <= highest &&
                                    AvoidDegree(StepToPitchInContext(ctx, p, 60), ctx, ctx->scaleRoot, false);
                     ++guard)
                    p += by;
            }
            const SInt32 shift = p - phrase.pitches[i];
            if (ctx)
                FitNoteToChord(phrase, ctx, i, p);
            else
                phrase.pitches[i] = ToStep(p);
            // p - shift is the pitch before the move, so fitted is the chain head's whole
            // displacement, including what FitNoteToChord added. The tied notes follow by the same
            // amount.
            const SInt32 fitted = phrase.pitches[i] - (p - shift);
            for (int k = i + 1; k <= last; ++k)
                if (!(phrase.noteFlags[k] & kNoteRest)) phrase.pitches[k] = ToStep(phrase.pitches[k] + fitted);
        }
    }
    // This runs even when nothing was moved above.
    if (breakRepeats && !phrase.presetPattern && !(phrase.stateFlags & (kStateFitsScale | kStateCentred)) &&
        phrase.splitCount == 0) {
        const int r = RandomBit() ? 1 : -1;
        if (useScale && ctx) ResetChord(ctx);
        // The comparison sees notes already changed, so 5, 5, 5 with r of 1 becomes 5, 6, 5.
        for (int i = std::max(first, 1); i < end; ++i)
            if (phrase.pitches[i] == phrase.pitches[i - 1] && !(phrase.noteFlags[i] & kNoteAnchor) && !IsInJoinedRun(phrase, i))
                phrase.pitches[i] = ToStep(phrase.pitches[i] + r);
    }
}

// Returns the length of the first part, which is also the distance between repeats.
int SplitAndRepeat(PhraseRecord& phrase, int steps, bool wholeRest, int direction, int interval, int length)
{
    const int m = Count(phrase);
    if (m == 0) return 0;
    if (length == 0 && AverageNoteLength(phrase) >= EighthTicks()) length = 2 * m;
    RepeatPhrase(phrase, phrase.phraseFlags & kPhraseTernary, length);
    const int count = Count(phrase);
    for (int k = m, r = 1; k < count; k += m, ++r) {
        // A given direction alternates: with interval 2 and direction 2, repeats 2, 4 and 6 get 2,
        // -2 and 2.
        if (interval > 0 && r % interval == 0) {
            if (direction == 0) {
                phrase.stepDirection = static_cast<SInt8>(RandomBit() ? 1 : -1);
            } else {
                phrase.stepDirection = static_cast<SInt8>(direction);
                direction = -direction;
            }
        }
        // With wholeRest the later repeats move along, so shifts add up from one repeat to the
        // next; otherwise each call moves one repeat. The null context skips chord fitting.
        ShapePhraseInRange(phrase, nullptr, steps, false, false, false, k, wholeRest ? 0 : m);
    }
    return m;
}

// ---- Scale per step -----------------------------------------------------------------------------

StepRange SelectChordForStep(PhraseRecord& phrase, ChordContext* ctx, ChordChoice* choice, int mode)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    const bool applies = (ctx->flags & kContextReplaceable) && !(phrase.slotFlags & kSlotNoScaleChoice) && mode != 6;
    bool listed = false;
    for (int k = 0; k < 8; ++k) listed |= s.scaleMasks[k] && s.scaleMasks[k] == ctx->savedScaleMask;
    // A choice needs at least two filled slots, and the context's saved scale has to be one of
    // them.
    if (applies && s.scaleMasks[1] && listed) {
        if (gChosenScale == 0) gChosenScale = ctx->scaleMask;
        UInt16 chosen = gChosenScale;
        const UInt16 before = ctx->scaleMask;
        // Set for the time of the choice and put back below, so that the comparison there can tell
        // whether the scale really changes.
        ctx->scaleMask = gChosenScale;
        if (!(phrase.stateFlags & kStateBoundary) && choice) {
            if (mode == 1 || mode == 5) {
                int slot = 7;
                SInt32 sum = 0;
                if (choice->kind == 1) {
                    const SInt32 r = RandomIndex(100);
                    // Shares are percentages: with 50, 30 and 20, a draw of 60 passes 50, stays
                    // under 80 and takes slot 1. Slot 7 remains if the shares do not reach the
                    // draw.
                    for (int k = 0; k < 8; ++k) {
                        sum += choice->shares[k];
                        if (sum > r) {
                            slot = k;
                            break;
                        }
                    }
                } else {
                    const SInt32 r = RandomIndex(std::max<SInt32>(choice->total, 1));
                    for (int k = 0; k < 8; ++k) {
                        sum += s.scaleWeights[k];
                        if (sum > r) {
                            slot = k;
                            break;
                        }
                    }
                }
                const UInt16 mask = s.scaleMasks[slot];
                ctx->savedScaleMask = mask;
                if (phrase.heldScale == 0) {
                    phrase.heldScale = mask;
                    choice->slot = static_cast<UInt8>(slot);
                    choice->tick = 0;
                    chosen = mask ? mask : gChosenScale;
                } else {
                    // A phrase that already holds a scale goes on with it for now; the drawn one
                    // is left pending.
                    phrase.pendingScale = mask;
                    ctx->scaleRootCopy = static_cast<UInt8>(phrase.scaleRoot);
                    chosen = phrase.heldScale;
                }
            } else if (mode == 3 || mode == 4) {
                if (phrase.heldScale == 0) {
                    UInt16 mask = 0;
                    if (mode == 3) {
                        // At least one slot must be filled, or the redraw below would not end.
                        if (ScaleChoiceUnion())
                            while (mask == 0) mask = s.scaleMasks[RandomIndex(8)];
                    } else if (choice->length > 0) {
                        // The position is kept in the choice, so successive phrases go on through
                        // the order. Counting tries stops a list of empty slots from looping
                        // forever.
                        for (int tries = 0; tries < choice->length && mask == 0; ++tries) {
                            mask = s.scaleMasks[choice->order[choice->position] & 7];
                            choice->position = static_cast<UInt8>((choice->position + 1) % choice->length);
                        }
                    }
                    if (mask) {
                        phrase.heldScale = mask;
                        phrase.scaleRoot = static_cast<SInt8>(ctx->scaleRoot);
                    }
                }
                if (phrase.heldScale) chosen = phrase.heldScale;
                ctx->savedScaleMask = chosen;
                ctx->scaleRootCopy = static_cast<UInt8>(phrase.scaleRoot);
            }
        }
        gChosenScale = chosen;
        ctx->scaleMask = before;
        if (chosen && chosen != before) {
            ctx->scaleMask = chosen;
            phrase.scaleRoot = static_cast<SInt8>(ctx->scaleRoot);
            if (choice && choice->mode == 0) {
                choice->changed = 1;
                choice->tick = CurrentTick();
            }
            // The held scale has notes the chosen one lacks, so the phrase no longer counts as
            // fitting.
            if (phrase.heldScale & ~chosen & 0xFFF) phrase.stateFlags &= static_cast<UInt8>(~kStateFitsScale);
        }
        CountChordNotes(ctx);
    } else if (phrase.heldScale == 0 || (ctx->flags & kContextFromMarker)) {
        ResetChord(ctx);
    } else {
        ctx->scaleMask = phrase.heldScale;
        CountChordNotes(ctx);
    }
    if (ctx->scaleSteps == 0) CountChordNotes(ctx);
    // The range depends on root and step count, so it is worked out after both are final.
    return RangeForTransposition(phrase, CentreOctave(), ctx->scaleRoot, ctx->scaleSteps);
}

// Returns the context that applies to the note, which may be the one after ctx. Callers should use
// the returned pointer from here on.
ChordContext* PrepareStepChord(ChordContext* ctx, int* stepsOut, PhraseRecord& phrase, int pos, ChordChoice* choice,
                               int mode)
{
    ChordContext* given = ctx;
    ChordContext* in = ctx;
    if (!in) {
        // Rebuilt for each such call, because the selection below writes scales into the context.
        gDefaultContext = DefaultContext();
        in = given = &gDefaultContext;
        gChosenScale = 0;
    } else if (in->end < CurrentTick() && gContextsEnd && in + 1 < gContextsEnd) {
        // Advances by a single context, and only if the given one ended before the current tick.
        ++in;
    }
    SetPhraseDensity(in, phrase);
    if (!(phrase.endFlags & kEndChordSteps)) {
        SelectChordForStep(phrase, in, choice, mode);
        if (mode == 6) {
            if ((in->flags & kContextReplaceable) && !(in->flags & kContextKeepInMode6)) {
                // In mode 6 the given context's scale carries over to the next one, or the
                // phrase's held scale if the given context is fixed.
                if (given->flags & kContextReplaceable) {
                    in->scaleMask = given->scaleMask;
                    in->scaleRoot = given->scaleRoot;
                } else if (phrase.heldScale) {
                    in->scaleMask = phrase.heldScale;
                    in->scaleRoot = static_cast<UInt8>(phrase.scaleRoot);
                }
            }
        } else if ((in->flags & (kContextReplaceable | kContextFromMarker)) == kContextReplaceable) {
            // The scale the phrase holds (a phrase from an artist preset holds its pattern's).
            const UInt16 candidate = phrase.heldScale;
            if (candidate) {
                const bool allowAdd = (phrase.stateFlags & kStateCentred) || phrase.method == kMethodMusicCode ||
                                      phrase.method == kMethodSpiral;
                const bool force = phrase.presetPattern && (phrase.pitchFlags & kPitchOwnAvoid);
                // A refusal is not an error: the context then keeps the scale that
                // SelectChordForStep gave it.
                ChooseChordMask(phrase, in, candidate, in->scaleRootCopy, choice, allowAdd, force);
            }
            in->scaleRoot = in->scaleRootCopy;
        } else if (pos >= 0 && pos < kPhraseNotes && (phrase.noteFlags[pos] & kNoteKeepsScale) && given != in) {
            // A note that keeps its scale takes the earlier context's scale across the change.
            in->scaleMask = given->scaleMask;
            in->scaleRoot = given->scaleRoot;
        }
    }
    // The branches above may have replaced the mask, so the count is renewed before it is handed
    // out.
    CountChordNotes(in);
    if (stepsOut) *stepsOut = in->scaleSteps;
    SetPhraseStepsPerOctave(phrase, in->scaleSteps, in);
    return in;
}
