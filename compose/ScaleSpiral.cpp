// The scale-spiral motif maker (see ScaleSpiral.h).

#include "compose/ScaleSpiral.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/MotifWords.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

// Builds one short motif from a chain of random draws and hands it back in two places: words and
// pitches in the caller's SpiralMotif, durations, pitch masks and intervals in the two global
// arrays, which the next call overwrites. ScaleSpiralMotif settles a first length and the
// algorithm, then the chosen case fills in the rhythm and may change the length. Once the length
// is final, the pitch walk shapes the intervals, stores a pitch per word and decorates some words.
// The small helpers weigh note values and express ticks as 1800ths of the motif's step.
MotifStep gMotifSteps[kMotifWords];
SInt8 gMotifIntervals[kMotifIntervalCount];

namespace {

constexpr UInt8 kRunFlagSpiral = 0x02;   // runFlags: the motif's steps keep one direction
constexpr UInt8 kEndFlagPair = 0x40;     // endFlags: the motif is a two-step form

// Zero counts as positive, so a walk has a direction even from an interval of 0.
int Sign(int v) { return v < 0 ? -1 : 1; }

SInt32 Weight(const SpiralRequest& q, int k)
{
    // Weights that come with the request take precedence over those of the settings.
    return q.weights && k >= 0 && k < kNoteValueCount ? q.weights[k] : gGeneratorSettings->noteWeights[k];
}

UInt16 RatioOf(SInt32 ticks, SInt32 step)
{
    if (step <= 0) return 1800;
    // A value of 48 ticks on a step of 96 gives 900, half a step. The product is taken in 64 bits
    // so that it can't overflow, and the ceiling of 0x7FFF keeps the kCrossRhythmStep bit clear.
    return static_cast<UInt16>(std::clamp<SInt64>(static_cast<SInt64>(ticks) * 1800 / step, 1, 0x7FFF));
}

// A note value drawn by weight among the entries of `entries`, or -1.
int WeightedAmong(const SpiralRequest& q, const int* entries, int n)
{
    SInt32 total = 0;
    for (int i = 0; i < n; ++i) total += Weight(q, entries[i]);
    // With no weight on the entries as a whole, they are all equally likely.
    if (total <= 0) return entries[RandomIndex(n)];
    SInt32 r = RandomIndex(total);
    for (int i = 0; i < n; ++i) {
        // Weights 2, 0 and 3 with a draw of 2 leave 0, 0 and then -3, so the third entry is taken.
        r -= Weight(q, entries[i]);
        if (r < 0) return entries[i];
    }
    return entries[n - 1];
}

}  // namespace

int ScaleSpiralMotif(const SpiralRequest& q, SpiralMotif* m)
{
    *m = SpiralMotif{};
    // The steps are cleared before the early return below, so a call that gives 0 leaves no
    // durations from the motif before it.
    std::memset(gMotifSteps, 0, sizeof gMotifSteps);
    PhraseRecord* phrase = q.phrase;
    // The motif may not run past the phrase's last note, so the room from the start index caps the
    // length here and in each case that changes it.
    const int room = kPhraseNotes - std::clamp(q.startIndex, 0, kPhraseNotes);
    if (room <= 0 || q.stepTicks <= 0) return 0;
    GeneratorSettings& s = *gGeneratorSettings;
    int len = std::clamp(q.length, 1, std::min(kMotifWords, room));
    const int spo = std::max(1, q.stepsPerOctave);
    UInt32* w = m->words;

    // The start direction and the intervals: one direction to begin with.
    const int direction = RandomBit() ? 1 : -1;
    for (SInt8& v : gMotifIntervals) v = static_cast<SInt8>(direction);

    // Without the setting the algorithm is 1. With it, one of the twelve low bits that are set is
    // drawn and its position is the algorithm; 0, also the result of an empty mask, leaves the
    // choice to the draws further down.
    int k = q.algs ? 0 : 1;
    if (q.algs) {
        const UInt32 algs = static_cast<UInt16>(s.spiralAlgorithms) & 0xFFF;
        const int n = std::popcount(algs);
        k = n ? NthSetBit(RandomIndex(n), 12, algs) : 0;
    }
    // Extra voices for the motif.
    const SInt32 vk = s.vkSwitches ? s.vkSwitches - 1 : 12;
    if (vk > 0 && Chance(vk)) {
        int switches = 0;
        for (int r = 0; r < 8; ++r) switches += s.switchLow[r] != 0;
        // Three switches in use with vk at 12 give 2 * 50 / 12 + 1 = 9, so 0 to 8 extra voices.
        m->extraVoices = switches > 1 ? RandomIndex((switches - 1) * 50 / vk + 1) : 0;
    }
    // A cross-rhythm start.
    if (q.algs && q.motifClass < 6 && Chance(s.polyrhythms[6])) {
        w[0] = WithKind(w[0], 5);
        if (RandomBit()) SetAccent(w, 0);
        const int before = len;
        if (len < 8 && RandomBit()) len = std::min(3 + RandomIndex(9), std::min(kMotifWords, room));
        // If the length is still the old one, an odd class asks for 3 and an even one for 4,
        // doubled half the time, but only where that differs from the old length. Length 4 in
        // class 5 becomes 3 or 6.
        if (len == before) {
            len = (q.motifClass % 2 == 1) ? 3 : 4;
            if (len != before && RandomBit()) len *= 2;
        }
        len = std::min(len, std::min(kMotifWords, room));
        if ((len == 3 || len == 4) && RandomBit()) {
            w[0] = WithKind(WithRepeat(w[0], 1), 0);
            if (len == 3 && RandomBit()) gMotifIntervals[0] = static_cast<SInt8>(Sign(gMotifIntervals[1]));
        } else if (k == 1 && RandomBit()) {
            w[0] = WithKind(w[0], 0);
        }
        VaryIntervals(gMotifIntervals, kMotifIntervalCount, spo, 1, false);
    }
    if (k == 0) {
        const SInt32 repeat = s.value181 ? s.value181 : 51;
        // The repeated cell has to win two draws, the caller's and the setting's. After it come
        // the two-ratio forms, and what is left goes half to algorithm 3 and a tenth each to 7 to
        // 11.
        if (q.algs && Chance(q.callerChance) && Chance(repeat)) k = 6;
        else if (Chance(static_cast<UInt16>(s.exoticRhythms))) k = Chance(s.partPercent) ? 5 : 4;
        else {
            const SInt32 d = RandomIndex(10);
            k = d < 5 ? 7 + d : 3;
        }
    }
    m->algorithm = k;
    if (phrase && !(phrase->runFlags & kRunFlagSpiral) && ThreeIn4()) phrase->runFlags |= kRunFlagSpiral;
    if (OneIn8()) w[0] = WithAmount(w[0], RandomBit() ? -31 : -32);

    const SInt32 step = q.stepTicks;
    // All 32 steps start as one full step with no pitch restriction, so a case needs to write only
    // what differs.
    for (int i = 0; i < kMotifWords; ++i) gMotifSteps[i] = {1800, 0};
    // Set when a two-step form has chosen its own intervals; the pitch walk then leaves them as
    // they are.
    bool twoStep = false;
    switch (k) {
    case 1:
        if ((len == 2 || len == 3) && MusicCodeKind(w[0]) == 0 && OneIn4()) {
            if (len == 2) {
                const int tones = std::popcount(static_cast<unsigned>(q.scaleMask & 0xFFF));
                int v = 0;
                // Draws up to three times for a leap of at least two steps; after the third draw a
                // smaller one is accepted.
                for (int draw = 0; draw < 3 && (v > -2 && v < 2); ++draw) v = RandomSymmetric(tones + 1);
                gMotifIntervals[0] = static_cast<SInt8>(RandomBit() ? v : -v);
                if (phrase) phrase->endFlags |= kEndFlagPair;
                twoStep = true;
            } else {
                const int value = LengthEntryOf(step, 3, 17);
                const int twice = LengthEntryOf(2 * step, 0, 17);
                const SInt32 w1 = value ? Weight(q, value) : 0, w2 = twice ? Weight(q, twice) : 0;
                // The longer value wins in proportion to its weight: with weights 1 and 3 the
                // motif becomes two steps in three cases of four.
                if (value && w2 && RandomIndex(w1 + w2) < w2) {
                    len = 2;
                    // The second interval turns back, so the pair goes out and returns.
                    gMotifIntervals[1] = static_cast<SInt8>(-gMotifIntervals[1]);
                    if (phrase) phrase->endFlags |= kEndFlagPair;
                    twoStep = true;
                }
            }
        } else if (len > 2 && q.fill && OneIn4()) {
            // The word is built from 0, which drops any kind, accent or amount it was given above.
            w[RandomIndex(len)] = WithCode(0, kCodeRest);
        }
        break;
    case 3: {
        if (step < gPPQ) {
            int v = 2 + RandomIndex(15);
            // Draws of 14, 15 and 16 fold back to 3, 5 and 7, which makes those odd lengths twice
            // as likely as the others up to 13.
            if (v > 13) v = 2 * v - 25;
            len = std::clamp(v, 2, std::min(kMotifWords, room));
        }
        // A run with a turning point near the middle.
        const int turn = len / 2 + RandomIndex(2);
        const bool upDown = RandomBit();
        for (int i = 0; i < kMotifIntervalCount; ++i) {
            int v = direction;
            if (upDown && i >= turn) v = -direction;
            if (OneIn16()) v *= 2;
            gMotifIntervals[i] = static_cast<SInt8>(v);
        }
        if (len >= 4 && OneIn4()) {
            // The group is 3 for a triplet value and 2, 4 or 6 otherwise; it is played at half
            // length or, with 1800, left as it was.
            const int group = IsTripletValue(step) ? 3 : 2 * (1 + RandomIndex(3));
            const UInt16 ratio = static_cast<UInt16>(RandomBit() ? 900 : 1800);
            for (int i = 0; i < std::min(group, len); ++i) gMotifSteps[i].duration = ratio;
        }
        break;
    }
    case 4:
    case 5: {
        // Two different ratios with their counts, in random order.
        const SInt32 cycle = RatioOf(PulseLength(), step);
        SInt32 r1 = 0, r2 = 0, rest = 0;
        int c1 = 0, c2 = 0;
        // Up to four attempts to find two different ratios that need at most 24 notes together;
        // the trim below settles what the last attempt leaves over.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const bool carry = k == 5 && ThreeIn4();
            c1 = PickDurationRatio(&r1, &rest, q.weights, q.weightSum, step, cycle, carry);
            c2 = PickDurationRatio(&r2, nullptr, q.weights, q.weightSum, step, cycle, false);
            if (r1 != r2 && c1 + c2 <= 24) break;
        }
        if (c1 + c2 > 24) c2 = std::max(0, 24 - c1);
        const int most = std::min(kMotifWords, room);
        int n = 0;
        while ((c1 > 0 || c2 > 0) && n < most) {
            // Drawn like balls from a bag: with 3 and 1 left, the first ratio comes next in three
            // cases of four, and each draw uses one up.
            const bool first = RandomIndex(c1 + c2) < c1;
            const SInt32 r = first ? r1 : r2;
            (first ? c1 : c2)--;
            gMotifSteps[n++].duration = static_cast<UInt16>(std::clamp<SInt32>(r, 1, 0x7FFF));
        }
        if (rest > 0 && n < most) gMotifSteps[n++].duration = static_cast<UInt16>(std::clamp<SInt32>(rest, 1, 0x7FFF));
        if (n < 2) {
            // A single ratio instead.
            const SInt32 r = QuantizeRatio(RandomBit() ? 0 : 1, 1 + RandomIndex(14));
            for (n = 0; n < std::max(2, len) && n < most; ++n) gMotifSteps[n].duration = static_cast<UInt16>(r);
        }
        len = std::max(n, 1);
        if (phrase && SevenIn8()) phrase->runFlags |= kRunFlagSpiral;
        break;
    }
    case 6: {
        // A repeated cell whose steps alternate their direction.
        const int cell = 2 + RandomIndex(3);
        // A cell of 3 gives the directions +, -, +, +, -, + and so on, starting again with each
        // cell.
        for (int i = 0; i < kMotifIntervalCount; ++i) gMotifIntervals[i] = static_cast<SInt8>((i % cell) % 2 ? -direction : direction);
        len = std::max(len, cell * 2);
        len = std::min(len, std::min(kMotifWords, room));
        break;
    }
    case 7:
    case 8:
    case 9: {
        UInt32 mask = q.allowedMask ? q.allowedMask : AllowedNoteValues();
        int used[kNoteValueCount] = {};
        for (int i = 0; i < len; ++i) {
            const SInt32 total = q.weights ? q.weightSum : 0;
            const int value = WeightedIndex(q.weights ? q.weights : s.noteWeights, total, mask);
            gMotifSteps[i].duration = RatioOf(NoteValueTicks(value), step);
            // Algorithm 8 withdraws a value once it has come twice, as long as more than three
            // remain to draw from.
            if (k == 8 && ++used[value] > 1 && std::popcount(mask) > 3) mask &= ~(1u << value);
            const int code = StepCode(phrase ? *phrase : PhraseRecord{}, w, len, i, NoteValueTicks(value), i > 0, len);
            if (code) w[i] = WithCode(w[i], static_cast<UInt32>(code));
        }
        break;
    }
    case 10: {
        static const int kValues[] = {9, 11, 12, 14, 15};
        const int cells = 3 + RandomIndex(6);
        int n = 0;
        for (int c = 0; c < cells && n < std::min(kMotifWords, room); ++c) {
            const int value = WeightedAmong(q, kValues, 5);
            // The group size goes with the drawn note value, and its notes share that value and
            // one pitch mask; the last group is cut off where the room ends.
            const int group = value == 11 ? 3 : value == 12 ? 2 : value == 14 ? 3 : value == 15 ? 4 : 2;
            const UInt16 mask = q.span ? q.span->chordMask : q.scaleMask;
            for (int g = 0; g < group && n < std::min(kMotifWords, room); ++g) gMotifSteps[n++] = {RatioOf(NoteValueTicks(value), step), mask};
        }
        len = std::max(1, OneIn4() ? 1 : n);
        break;
    }
    case 11: {
        UInt16 arpeggio = q.span ? q.span->chordMask : 0x091;
        // Colour tones are added only to chords of fewer than four tones with nothing in positions
        // 8 to 11, and each only if the scale contains it. Position 3 in the chord makes 2 more
        // likely and 11 rarer.
        if (std::popcount(static_cast<unsigned>(arpeggio & 0xFFF)) < 4 && !(arpeggio & 0xF00)) {
            if ((q.scaleMask >> 9 & 1) && ThreeIn4()) arpeggio |= 1u << 9;
            if (RandomBit()) {
                if ((q.scaleMask >> 10 & 1) && RandomBit()) arpeggio |= 1u << 10;
                if ((q.scaleMask >> 11 & 1) && OneIn4() && (!(arpeggio & 8) || OneIn4())) arpeggio |= 1u << 11;
            }
            if ((q.scaleMask >> 2 & 1) && ((arpeggio & 8) ? RandomBit() : OneIn4())) arpeggio |= 1u << 2;
            if ((q.scaleMask >> 5 & 1) && OneIn16()) arpeggio |= 1u << 5;
        }
        static const int kValues[] = {9, 11, 12, 14};
        const SInt32 beat = std::max<SInt32>(1, gConductorState.ticksPerBeat);
        const int beats = std::max<int>(1, gConductorState.beatsPerBar) * (RandomBit() ? 2 : 1);
        int n = 0;
        for (int b = 0; b < beats && n < std::min(kMotifWords, room); ++b) {
            const int value = WeightedAmong(q, kValues, 4);
            const SInt32 ticks = NoteValueTicks(value);
            // With a beat of 480, a value of 240 comes twice; a value longer than the beat still
            // comes once.
            const int per = ticks > 0 ? std::max<int>(1, beat / ticks) : 1;
            for (int g = 0; g < per && n < std::min(kMotifWords, room); ++g) {
                gMotifSteps[n] = {RatioOf(ticks, step), arpeggio};
                if (g > 0 && (value == 11 || value == 12) && OneIn8()) w[n] = WithCode(w[n], kCodeTie);
                ++n;
            }
        }
        len = std::max(1, n);
        break;
    }
    default: break;
    }
    len = std::clamp(len, 1, std::min(kMotifWords, room));

    // The pitch walk.
    if (!twoStep && k != 3 && len >= 4 && OneIn16()) {
        const int tones = std::popcount(static_cast<unsigned>(q.scaleMask & 0xFFF));
        int d = RandomBit() ? 1 : -1;
        for (int i = 0; i + 1 < kMotifIntervalCount; i += 2) {
            int v = OneIn4() ? 1 + RandomIndex(std::max(1, tones)) : tones;
            if (RandomBit()) v = -v;
            gMotifIntervals[i] = static_cast<SInt8>(v);
            // Each pair of intervals adds up to d: with 7 tones and d at 1, a leap of 7 is
            // followed by -6, so the line leaps by octaves yet moves one step per pair.
            gMotifIntervals[i + 1] = static_cast<SInt8>(d - v);
            if (OneIn4()) d = -d;
        }
    } else if (!twoStep && k != 3) {
        if (len < 5) {
            const int at = RandomIndex(std::min(len, kMotifIntervalCount));
            gMotifIntervals[at] = static_cast<SInt8>(-gMotifIntervals[at]);
        } else {
            for (int guard = 0; guard < 8 && ThreeIn4(); ++guard) {
                // A run of four or more equal intervals turns for two (three) steps.
                const int span = std::min(len, kMotifIntervalCount);
                const int at = RandomIndex(std::max(1, span - 4));
                int run = 1;
                while (at + run < span && gMotifIntervals[at + run] == gMotifIntervals[at]) ++run;
                if (run < 4) continue;
                const int turn = run > 5 ? 3 : 2;
                for (int t = 0; t < turn && at + run + t < kMotifIntervalCount; ++t)
                    gMotifIntervals[at + run + t] = static_cast<SInt8>(-gMotifIntervals[at]);
            }
        }
    }
    // Kept now because a decoration can change the first interval during the walk, and the end of
    // the method still needs the direction.
    const int dir = Sign(gMotifIntervals[0]);
    // The double remainder brings negative pitches into the octave: -1 with 7 steps becomes 6.
    auto avoided = [&](SInt32 p) { return (q.avoidMask >> (((p % spo) + spo) % spo)) & 1; };
    SInt32 pitch = q.startPitch;
    if (q.startIndex == 0 && avoided(pitch)) pitch += dir;
    // At most one octave of moves, so a mask that bars each position can't loop forever.
    for (int guard = 0; guard < spo && avoided(pitch); ++guard) pitch += dir;
    // Low enough that the first word can already be decorated, since decorations must be more than
    // two words apart.
    int lastDecoration = -3;
    for (int i = 0; i < len; ++i) {
        const UInt8 code = MusicCodeCode(w[i]);
        if (IsRestCode(code) && i > 0) {
            if (RandomBit()) pitch = m->pitches[i - 1];
            if (RandomBit() && MusicCodeKind(w[0]) == 5) w[0] = WithKind(w[0], 0);
        }
        m->pitches[i] = static_cast<SInt8>(std::clamp<SInt32>(pitch, -127, 127));
        if (!IsRestCode(code) && !IsTieCode(code)) {
            // The scale step becomes a semitone and then a pitch class from 0 to 11, so -2 is
            // stored as 10. Rests and ties keep their codes.
            const SInt32 semitone = StepToPitch(q.scaleMask, pitch, 0, 0, spo);
            w[i] = WithCode(w[i], static_cast<UInt32>(((semitone % 12) + 12) % 12));
        }
        // Decoration.
        const int interval = gMotifIntervals[std::min(i, kMotifIntervalCount - 1)];
        if (len > 2 && i + 1 < len && i - lastDecoration > 2 && IsNoteCode(MusicCodeCode(w[i])) && MusicCodeBend(w[i]) == 0 &&
            MusicCodeKind(w[i]) != 3 && !(MusicCodeKind(w[i]) == 5 && len == 3) && (interval == 1 || interval == -1 || OneIn32()) &&
            Chance(s.pitchbendChance / 2)) {
            const bool nextEmpty = w[i + 1] == 0;
            // A word that is followed by an empty one stays plain in 37 cases of 137; otherwise
            // each draw lands below 100 and decorates.
            const SInt32 d = RandomIndex(nextEmpty && !twoStep ? 137 : 100);
            if (d < 25 && MusicCodeKind(w[i]) == 0 && gMotifSteps[i].duration == gMotifSteps[i + 1].duration) {
                w[i] = WithKind(w[i], 2);
                m->noTie |= UInt64{1} << (i + 1);
                lastDecoration = i;
            } else if (d < 100) {
                w[i] = WithBend(w[i], 10);
                gMotifIntervals[std::min(i, kMotifIntervalCount - 1)] = static_cast<SInt8>(ClampInterval(interval));
                // The bend begun here is closed one or two words later, and the spacing to the
                // next decoration counts from that closing word.
                const int end = (RandomBit() && i + 2 < len) ? i + 2 : i + 1;
                w[end] = WithBend(w[end], 11);
                lastDecoration = end;
            }
        }
        // The next pitch, a step at a time around the avoided positions.
        const int steps = interval < 0 ? -interval : interval;
        for (int t = 0; t < steps; ++t) {
            pitch += Sign(interval);
            // Avoided positions don't use up a step: from 2 with 3 avoided, an interval of 2 leads
            // to 4 and then 5.
            for (int guard = 0; guard < spo && avoided(pitch); ++guard) pitch += Sign(interval);
        }
    }
    gMotifIntervals[0] = static_cast<SInt8>(RandomBit() ? -dir : dir);
    m->length = len;
    // The walk has also taken the interval after the last word, so this is where a following motif
    // would carry on.
    m->pitch = pitch;
    return len;
}
