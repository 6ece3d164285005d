#include "compose/MelodicLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/EventList.h"

namespace {

int Sign(SInt32 v) { return v < 0 ? -1 : 1; }

SInt8 ToStep(SInt32 v) { return static_cast<SInt8>(std::clamp<SInt32>(v, -128, 127)); }

SInt8 ToPost(SInt32 v) { return static_cast<SInt8>(std::clamp<SInt32>(v, -128, 127)); }

int StepsOf(const PhraseRecord& phrase, const ChordContext* ctx)
{
    const int c = ctx && ctx->scaleSteps ? ctx->scaleSteps : phrase.stepsPerOctave;
    return c > 0 ? c : 7;
}

int IntervalIndex(const IntervalPattern& pattern, int note) { return pattern.length ? (note + 1) % pattern.length : 0; }

SInt32 Previous(const PhraseRecord& phrase, int index) { return PitchAt(phrase, index - 1); }

// Folds a step into lowest..highest by octaves of c.
SInt32 Fold(SInt32 p, SInt32 lowest, SInt32 highest, int c)
{
    if (highest - lowest < c) return std::clamp(p, lowest, std::max(lowest, highest));
    while (p > highest) p -= c;
    while (p < lowest) p += c;
    return p;
}

void Fit(PhraseRecord& phrase, const ChordContext* ctx, int index, SInt32 p)
{
    FitNoteToChord(phrase, ctx, index, p);
}

}  // namespace

SInt8 RandomHarmonyInterval(bool noOctave, int base)
{
    static const SInt8 kIntervals[4] = {4, 7, 9, 12};
    return static_cast<SInt8>(base + kIntervals[RandomIndex(noOctave ? 3 : 4)]);
}

SInt32 PullToCentre(SInt32 limit, SInt32 notes, SInt32 average, SInt32 centre)
{
    if (notes <= 16) return 0;
    const SInt32 d = centre - average;
    if (d > limit) return limit;
    if (d < -limit) return -limit;
    return 0;
}

SInt32 RandomInWindow() { return RandomBetween(gPitchPosts.low, gPitchPosts.high); }

bool IsUniformPattern(const IntervalPattern& pattern)
{
    for (int k = 1; k < pattern.length; ++k)
        if (pattern.steps[k] != pattern.steps[0]) return false;
    return true;
}

void NarrowWindow(int side)
{
    if (side == 1)
        gPitchPosts.high = ToPost(gPitchPosts.low + 3);
    else
        gPitchPosts.low = ToPost(gPitchPosts.high - 3);
}

void ClearWindow() { gPitchPosts = kPostsOpen; }
void ResetWindow() { gPitchPosts = PitchPosts{0, 0}; }
bool IsWindowNone() { return gPitchPosts.low == kPostsOpen.low && gPitchPosts.high == kPostsOpen.high; }
bool IsWindowCleared() { return gPitchPosts.low == 0 && gPitchPosts.high == 0; }

void SetWindowAround(const PhraseRecord& phrase, const IntervalPattern& pattern, int pos)
{
    if (!IsWindowNone() && !IsWindowCleared()) return;
    const SInt32 w = 1 + RandomIndex(std::max<SInt32>(pattern.length, phrase.stepsPerOctave));
    const SInt32 pitch = PitchAt(phrase, pos);
    const SInt32 low = std::max<SInt32>(pitch - w, phrase.lowestStep);
    const SInt32 high = std::min<SInt32>(low + w, phrase.highestStep);
    gPitchPosts = PitchPosts{ToPost(low), ToPost(std::max(low, high))};
}

void FixLongIntervals(PhraseRecord& phrase, const ChordContext* ctx, IntervalPattern& pattern, int pos)
{
    const int n = pattern.length;
    for (int k = 0; k < n; ++k) {
        const int a = std::abs(pattern.steps[k]);
        if (a > n && Chance(8 * a)) pattern.steps[k] = static_cast<SInt8>(Sign(pattern.steps[k]) * (RandomBit() ? 1 : 2));
    }
    if (pos <= 0 || pos >= kPhraseNotes) return;
    const SInt32 prev = phrase.pitches[pos - 1], cur = phrase.pitches[pos], moved = cur - prev;
    if (IsUniformPattern(pattern)) {
        if (std::abs(moved) == 1) Fit(phrase, ctx, pos, cur + moved);
    } else if (std::abs(moved) >= 7 && n > 0) {
        const SInt32 next = pattern.steps[IntervalIndex(pattern, pos + 1)];
        if (next != 0 && Sign(next) != Sign(moved)) Fit(phrase, ctx, pos, cur + (RandomBit() ? 1 : -1));
    }
}

void VaryPattern(PhraseRecord& phrase, const ChordContext* ctx, int side, IntervalPattern& pattern, SInt32 range, int pos)
{
    const SInt32 d = RandomIndex(9);
    const int k = IntervalIndex(pattern, pos);
    SInt8& post = side ? gPitchPosts.high : gPitchPosts.low;
    if (d == 0) {
        post = ToPost(post + RandomSymmetric(range / 2));
        if (gPitchPosts.low > gPitchPosts.high) NarrowWindow(side);
        if (gPitchPosts.low < -48 || gPitchPosts.high > 48) gPitchPosts = PitchPosts{-2, 2};
        for (int j = 0; j < pattern.length; ++j) pattern.steps[j] = static_cast<SInt8>(-pattern.steps[j]);
        return;
    }
    if (d == 3 || d == 4) {
        post = ToPost(post + pattern.steps[k]);
        pattern.steps[k] = d == 3 ? static_cast<SInt8>(-pattern.steps[k]) : ToStep(gPitchPosts.high - gPitchPosts.low);
        return;
    }
    FixLongIntervals(phrase, ctx, pattern, pos);
    for (int j = 0; j < pattern.length; ++j) pattern.steps[j] = static_cast<SInt8>(-pattern.steps[j]);
    if (d == 2) {
        const SInt32 width = gPitchPosts.high - gPitchPosts.low;
        if (width < 2) {
            gPitchPosts.high = ToPost(gPitchPosts.high + 1);
        } else if (width > 5) {
            gPitchPosts.low = ToPost(gPitchPosts.low + 1);
            gPitchPosts.high = ToPost(gPitchPosts.high - 1);
        }
    }
}

void MutatePattern(PhraseRecord& phrase, const ChordContext* ctx, int pos, IntervalPattern& pattern, SInt32 range)
{
    if (range == 0 || pattern.length == 0) return;
    const int n = pattern.length, k = IntervalIndex(pattern, pos);
    const int a = std::abs(pattern.steps[k]);
    if (!Chance(a > n ? 8 * a : (n < 3 ? 15 : 1))) return;
    FixLongIntervals(phrase, ctx, pattern, pos);
    const SInt32 e = RandomIndex(15);
    const SInt32 pitch = PitchAt(phrase, pos);
    if (e == 0) {
        for (int j = 0; j < n; ++j) pattern.steps[j] = ToStep(-(((pitch % range) + range) % range));
    } else if (e == 1) {
        for (int j = 0; j < n; ++j) pattern.steps[j] = ToStep(RandomSymmetric(range));
    } else if (e == 2) {
        for (int j = 0; j < n; ++j) pattern.steps[j] = ToStep(-Sign(pattern.steps[j]) * n);
        if (pos > 0 && pos < kPhraseNotes) phrase.pitches[pos] = ToStep(phrase.pitches[pos - 1] + Sign(pattern.steps[k]));
    } else {
        pattern.steps[k] = static_cast<SInt8>(-pattern.steps[k]);
        if (pos >= 2 && pos < kPhraseNotes && RepeatsStep(phrase, pos, phrase.pitches[pos] - phrase.pitches[pos - 1]))
            phrase.pitches[pos] = phrase.pitches[pos - 1];
    }
}

SInt32 SmallSymmetric(SInt32 n)
{
    SInt32 v = RandomSymmetric(n);
    if (v != 0 && OneIn4()) v = Sign(v);
    return v;
}

void NewPattern(PhraseRecord& phrase, IntervalPattern& pattern)
{
    if (pattern.length == 0) pattern.length = 1;
    const int n = pattern.length;
    const SInt32 d = Percent();
    if (d < 10) {
        const SInt32 range = d < 7 ? 6 : 2;
        for (int j = 0; j < n; ++j) pattern.steps[j] = ToStep(SmallSymmetric(range));
        return;
    }
    const SInt32 s = RandomBit() ? 1 : -1;
    for (int j = 0; j < n; ++j) pattern.steps[j] = ToStep(d < 60 ? s : s * n);
    if (d < 60 && n > 2 && d > 20) phrase.stateFlags |= kStateUniform;
}

bool RepeatsStep(const PhraseRecord& phrase, int pos, SInt32 step)
{
    if (pos < 3 || pos >= kPhraseNotes) return false;
    return phrase.pitches[pos - 1] - phrase.pitches[pos - 2] == step && phrase.pitches[pos - 2] - phrase.pitches[pos - 3] == step;
}

SInt8 NoteHarmony(SInt8 value, int index, const PhraseRecord& phrase, int base, SInt32 draw)
{
    if (phrase.stateFlags & kStateFitsScale) return value;
    if (phrase.presetPattern && IsInJoinedRun(phrase, index)) return value;
    const bool lead = phrase.method == kMethodMusicCode || phrase.method == kMethodSpiral;
    if (draw < gGeneratorSettings->chordProbability && (index == 0 || DurationAt(phrase, index - 1) >= SixteenthTicks()) &&
        !(phrase.stateFlags & kStateCentred) && !lead)
        return RandomHarmonyInterval(false, base);
    return phrase.presetPattern ? value : 0;
}

SInt32 StepPitch(PhraseRecord& phrase, const ChordContext* ctx, int index, int start, IntervalPattern& pattern, bool last,
                 bool noRepeat)
{
    if (index < start) {
        if (IsWindowNone()) ResetWindow();
        return gPitchPosts.low;
    }
    if (index < 0 || index >= phrase.noteCount || index >= kPhraseNotes) return 0;
    // A phrase made from an artist preset follows the preset's contour.
    if (phrase.presetPattern) return phrase.pitches[index];

    const int c = StepsOf(phrase, ctx);
    const int n = pattern.length;
    const SInt32 lowest = phrase.lowestStep, highest = phrase.highestStep;
    const int k = IntervalIndex(pattern, index);
    SInt32 interval = n ? pattern.steps[k] : 0;
    const bool freeFlag = phrase.endFlags & kEndWindowReset;
    const bool free = index - start < std::max(n, 1) || freeFlag;
    const bool first = index == start;
    const SInt32 prev = Previous(phrase, index);
    SInt32 p = prev;

    if (!free) {
        p = n == 1 ? prev + (interval >= 0 ? 1 : -1) : phrase.pitches[index - n] + interval;
        Fit(phrase, ctx, index, p);
        p = phrase.pitches[index];
        if (p > highest) {
            pattern.steps[k] = static_cast<SInt8>(-pattern.steps[k]);
            p = std::max(lowest, std::min(highest, (n == 1 ? prev : phrase.pitches[index - n]) - interval));
            pattern.crossed = index;
        } else if (p < lowest) {
            const SInt32 over = pattern.extension > 0 ? PitchAt(phrase, pattern.extension - 1) : lowest;
            p = Fold(std::max(p, over), lowest, highest, c);
            pattern.crossed = index;
        }
        if (pattern.extension == 0) {
            if (IsWindowNone()) SetWindowAround(phrase, pattern, index - 1);
            if (!IsWindowNone() && (p < gPitchPosts.low || p > gPitchPosts.high)) {
                if (RandomBit())
                    VaryPattern(phrase, ctx, p > gPitchPosts.high ? 1 : 0, pattern, c, index);
                else
                    MutatePattern(phrase, ctx, index, pattern, c);
            }
        }
    } else if (first && last && SevenIn8()) {
        p = c * RandomIndex(n && pattern.steps[0] < 0 ? 3 : 2);
    } else if (freeFlag || ((phrase.stateFlags & kStateUniform) && ((phrase.pitchFlags & kPitchKeepsMethod) || phrase.noteCount > 3))) {
        if (first) {
            p = (freeFlag && RandomBit()) ? 0 : RandomBetween(static_cast<SInt16>(lowest), static_cast<SInt16>(highest));
            pattern.startPitch = p;
        } else {
            const SInt32 i = (index == start + 1 || freeFlag) ? interval : pattern.lastInterval;
            if (phrase.noteFlags[index] & kNoteChord)
                p = pattern.startPitch;
            else if (i < 2)
                p = prev + (OneIn8() ? 2 * i : i);
            else
                p = prev - 1;
        }
    } else if (!IsWindowNone()) {
        bool empty = true;
        for (int j = 0; j < n; ++j) empty &= pattern.steps[j] == 0;
        if (empty) NewPattern(phrase, pattern);
        interval = pattern.length ? pattern.steps[IntervalIndex(pattern, index)] : 0;
        SetWindowAround(phrase, pattern, first ? index : index - 1);
        if (first) {
            SInt32 shift = RandomSymmetric(c) + phrase.rangeStep;
            if (shift < 0 && (gPitchPosts.low < lowest || gScratchEvent.data[0] >= 72)) shift = -shift;
            if (shift > 0 && gPitchPosts.high > highest) shift = -shift;
            gPitchPosts = PitchPosts{ToPost(gPitchPosts.low + shift), ToPost(gPitchPosts.high + shift)};
        }
        p = RandomInWindow();
        if (!first && p == prev) p += interval;
    } else {
        const SInt32 m = Percent();
        if (!first && m > 24) {
            SInt32 i = pattern.lastInterval;
            if (index == start + 1 && std::abs(interval) == 1 && SevenIn8()) i = m < 85 ? 2 * interval : interval * (2 + m % 4);
            if (i == 0) i = interval;
            p = prev + i;
            if (RepeatsStep(phrase, index, i) && RandomIndex(50) != 0) p = prev - i;
        } else if (first && last && m <= 80) {
            p = 0;
        } else {
            SInt32 limit = c;
            SInt32 v = RandomBetween(static_cast<SInt16>(lowest), static_cast<SInt16>(highest));
            for (int draws = 1; draws < 4; ++draws) {
                const bool again = first ? (ctx && AvoidDegreeOfStep(ctx, v, false, 0) != 0) : std::abs(v) > limit;
                if (!again) break;
                limit += c;
                v = RandomBetween(static_cast<SInt16>(lowest), static_cast<SInt16>(highest));
            }
            p = (first ? 0 : prev) + v + phrase.rangeStep;
            if (n && pattern.steps[k] == 0) pattern.steps[k] = static_cast<SInt8>(RandomBit() ? 1 : -1);
        }
        p = Fold(p, lowest, highest, c);
    }
    if (free && (phrase.stateFlags & kStateUniform) && !IsWindowNone()) ResetWindow();

    if (!first && !freeFlag && p == prev && !noRepeat) {
        const SInt32 dir = n ? Sign(pattern.steps[k]) : 1;
        const SInt32 next = n ? pattern.steps[IntervalIndex(pattern, index + 1)] : 0;
        if (phrase.pitchFlags & kPitchRrp) {
            Fit(phrase, ctx, index, p + dir);
            p = phrase.pitches[index];
        } else if ((next != 0 && Sign(next) != dir) || (free && n > 2)) {
            p += n ? pattern.steps[k] : 1;
        } else if (n == 2 && pattern.steps[0] == pattern.steps[1]) {
            SInt32 jump = static_cast<SInt32>(std::lround(c * 5.0 / 7.0));
            if (Percent() & 1) jump = -jump;
            p += jump;
            if (p > highest || p < lowest) {
                const SInt32 back = p > highest ? -c : c;
                p += back;
                phrase.pitches[index - 1] = ToStep(phrase.pitches[index - 1] + back);
            }
            pattern.extension = index + 1;
        } else if (n == 2) {
            pattern.extension = 0;
        }
    }
    RefreshNoteValueTicks();
    if (ctx && phrase.durations[index] > SixteenthTicks() && AvoidDegreeOfStep(ctx, p, false, 0)) p += RandomBit() ? 1 : -1;
    phrase.pitches[index] = ToStep(p);
    if (index < phrase.plannedCount && !last)
        phrase.chordIntervals[index] = NoteHarmony(phrase.chordIntervals[index], index, phrase, 0, RandomIndex(100));
    pattern.lastInterval = p - prev;
    return p;
}
