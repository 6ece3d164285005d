/*
 * Picks long, highest or lowest notes ahead of a phrase's closing notes and moves up to three by
 * one octave of scale steps, down from the average pitch or above it, up from below it. Two 64-bit
 * masks, one of block notes and one of moved notes, pass through ShiftUnlessBlocked, so an
 * ordinary note reached by two draws moves once, and a hit on a block note is reported back to be
 * applied to the whole block. The phrase is edited in place.
 */
#include "compose/OctaveDisplacement.h"

#include <algorithm>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

constexpr int kCandidates = 12;
constexpr UInt8 kUsed = 255;

SInt32 Mod(SInt32 a, SInt32 n) { return ((a % n) + n) % n; }

}  // namespace

void ShiftUnlessBlocked(PhraseRecord& phrase, int i, UInt64 blockMask, SInt32 shift, bool* blocked, UInt64* moved)
{
    if (i < 0 || i >= 64) return;
    if (blockMask >> i & 1u) {
        *blocked = true;
        return;
    }
    if (*moved >> i & 1u) return;
    phrase.pitches[i] = static_cast<SInt8>(std::clamp<SInt32>(phrase.pitches[i] + shift, -128, 127));
    *moved |= UInt64(1) << i;
}

void DisplaceOctaves(PhraseRecord& phrase, const ChordContext* span)
{
    const int count = std::min<int>(phrase.noteCount, kPhraseNotes);
    const SInt32 steps = phrase.stepsPerOctave;
    if (steps <= 0 || !span) return;
    const SInt32 T = IsCompoundMeter() ? static_cast<SInt32>(gConductorState.ticksPerBeat) : gPPQ / 3;

    int end = count;
    while (end > 2 && (phrase.noteFlags[end - 1] & kNoteRest)) --end;
    // The closing notes keep their octave: 12 notes with one trailing rest give end 11 and n 8, or
    // 7 with the flag. A cut inside a joined run moves back to the run's start, so that no run is
    // half shifted.
    int n = end - 3 - ((phrase.shapeFlags & kShapeLastQuarter) ? 1 : 0);
    if (n > 0 && IsJoinedFromPrevious(phrase, n)) n = JoinedRunStart(phrase, n);
    n = std::min(n, 64);
    if (n <= 1) return;

    UInt16 stepMask = 0;
    const UInt16 degrees = static_cast<UInt16>(span->scaleMask & gGeneratorSettings->scaleFlags2 & 0xFFF);
    // Phrase pitches are scale steps, so the selected pitch classes are turned into step numbers
    // before the two can be compared.
    for (int pc = 0; pc < 12; ++pc)
        if (degrees >> pc & 1u) stepMask = static_cast<UInt16>(stepMask | (1u << std::clamp<SInt32>(StepsBelow(span->scaleMask, pc, steps, nullptr), 0, 11)));

    UInt8 candidates[kCandidates];
    int held = 0;
    SInt32 lowest = 127, highest = -128, sum = 0, summed = 0;
    for (int i = 1; i < n && held < kCandidates; ++i) {
        const SInt32 d = phrase.durations[i];
        if (d > T || (d >= SixteenthTicks() && RandomBit())) candidates[held++] = static_cast<UInt8>(i);
        lowest = std::min<SInt32>(lowest, phrase.pitches[i]);
        highest = std::max<SInt32>(highest, phrase.pitches[i]);
        sum += phrase.pitches[i];
        ++summed;
    }
    int total = held;
    for (int i = 0; i + 1 < n; ++i)
        if (phrase.pitches[i] == lowest || phrase.pitches[i] == highest) {
            // Past 12 entries the index wraps and the extremes overwrite the earliest candidates.
            // A note can be listed twice, which the moved mask absorbs.
            candidates[total % kCandidates] = static_cast<UInt8>(i);
            ++total;
        }
    const int available = std::min(total, kCandidates);
    if (available == 0) return;

    UInt64 block = 0;
    if (stepMask)
        for (int i = 0; i < n; ++i)
            if (stepMask >> Mod(phrase.pitches[i], steps) & 1u) block |= UInt64(1) << i;

    const SInt32 average = summed ? sum / summed : 0;
    UInt64 moved = 0;
    for (int draw = 0; draw < 3; ++draw) {
        const int c = RandomIndex(available);
        const int note = candidates[c];
        if (note == kUsed || note >= n) continue;
        candidates[c] = kUsed;
        const SInt32 shift = phrase.pitches[note] >= average ? -steps : steps;
        bool blocked = false;
        int i = JoinedRunStart(phrase, note);
        do {
            ShiftUnlessBlocked(phrase, i, block, shift, &blocked, &moved);
        } while (IsJoined(phrase, i++) && i < n);
        if (phrase.durations[note] <= T) {
            while (i < n && phrase.durations[i] <= T) {
                do {
                    ShiftUnlessBlocked(phrase, i, block, shift, &blocked, &moved);
                } while (IsJoined(phrase, i++) && i < n);
            }
        }
        // One hit shifts all block notes by the same amount, which keeps the intervals between
        // them.
        if (blocked)
            for (int k = 0; k < n; ++k)
                if (block >> k & 1u) phrase.pitches[k] = static_cast<SInt8>(std::clamp<SInt32>(phrase.pitches[k] + shift, -128, 127));
    }
}
