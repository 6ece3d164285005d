/*
 * Turns a note's scale step into a MIDI key that fits the current chord span, the notes around it
 * and the insert range. RealiseNoteKey does the main work in a fixed order: count the step up from
 * a base key, correct clashes with the chord, decide whether the note is held, snap, adjust the
 * octave, then finish repeated and joined notes. Later steps depend on the mask, root and
 * direction that earlier ones leave in the NoteKeyState, so their order matters. Notes must be
 * realised in playing order, because the previous key comes from gScratchEvent, and the held flag,
 * the direction and the walking line's bytes carry over from call to call.
 */
#include "compose/NoteKeys.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "compose/ChordVoicing.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

// Rounds towards minus infinity, so the remainder of a negative step is never negative: -1 over 7
// gives -1, leaving 6, and -8 over 7 gives -2, also leaving 6. b must be positive.
SInt32 FloorDiv(SInt32 a, SInt32 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

SInt32 Clamp127(SInt32 key) { return std::clamp<SInt32>(key, 0, 127); }

bool HasHarmony(SInt32 h) { return h != 0 && h != kNoChordInterval; }

// One tone of the mask up or down from key.
SInt32 MaskStep(SInt32 key, UInt16 mask, SInt32 root, int dir)
{
    // An empty mask has no tone to find, so the step becomes a plain semitone.
    if ((mask & 0xFFF) == 0) return key + dir;
    // The search starts one semitone past key, so a key already in the mask still moves on.
    return SnapPitchToMask(key + dir, mask, root, dir, -1);
}

}  // namespace

SInt32 FoldIntoInsertRange(SInt32 key)
{
    const SInt32 low = gGeneratorSettings->insertLow, high = gGeneratorSettings->insertHigh;
    // A span of 11 holds twelve keys, one for each pitch class, so octave shifts can always land
    // inside: with 48 to 59, 62 becomes 50 and 47 becomes 59. In a narrower range a shift could
    // jump right over it, so the key is only clamped.
    if (high - low >= 11) {
        while (key > high) key -= 12;
        while (key < low) key += 12;
    }
    return Clamp127(key);
}

SInt32 MaybeNearestOctave(SInt32 key, UInt16 mask, SInt32 previousKey)
{
    // Only masks of at most two tones qualify, and a previous key of 0 or 1 counts as none. The
    // chance is tested last, so it is drawn only when the other conditions hold.
    if (std::popcount(static_cast<unsigned>(mask & 0xFFF)) <= 2 && previousKey > 1 && SevenIn8())
        return NearestOctave(key, previousKey);
    return key;
}

SInt32 OctaveNear(SInt32 classSource, SInt32 key)
{
    // Puts the class of classSource into key's octave, then shifts it into key - 5 to key + 6.
    // With key 60, class 7 starts at 67 and drops to 55, while class 6 stays at 66, so a tritone
    // goes up.
    SInt32 k = key - PitchClassFrom(key, 0) + PitchClassFrom(classSource, 0);
    while (k > key + 6) k -= 12;
    while (k < key - 5) k += 12;
    return k;
}

SInt32 RealiseNoteKey(PhraseRecord& phrase, int i, const ChordContext* span, const ChordContext* previousSpan,
                      NoteKeyState& state, SInt32 octaveBase, UInt64 patternNoteMask, bool performerFlag, SInt32 level,
                      PhraseRecord* nextPhrase)
{
    RefreshNoteValueTicks();
    const GeneratorSettings& s = *gGeneratorSettings;
    const SInt32 quarter = std::max<SInt32>(1, gPPQ), third = quarter / 3, sixteenth = quarter / 4;
    // The scratch event serves two purposes: its tick is the current position, while its key and
    // duration are those of the previous note. The caller must have all three in place before the
    // call.
    const SInt32 cursor = static_cast<SInt32>(UInt32(gScratchEvent.tick));
    const SInt32 previousKey = gScratchEvent.data[0];
    const SInt32 previousLength = static_cast<SInt32>(NoteDuration(&gScratchEvent));
    const int count = std::min<int>(phrase.noteCount, kPhraseNotes);
    const UInt16 flags = phrase.noteFlags[i];
    const SInt32 duration = phrase.durations[i];

    // 1. What kind of note this is.
    const bool joinedPrev = IsJoinedFromPrevious(phrase, i);
    const bool joinedNext = IsJoined(phrase, i) && i + 1 < count;
    const bool fillShort = phrase.fillKind >= 1 && phrase.fillKind <= 3 && duration < gNoteValueTicks[8];
    // A written duration longer than the rhythmic one means the previous note overlaps this one.
    bool legatoBefore = (phrase.pitchFlags & kPitchRrp) || (i > 0 && phrase.writtenDurations[i - 1] > phrase.durations[i - 1]);
    bool walking = IsPlainLongNote(phrase, i);
    bool transposed = (flags & kNoteKeepsScale) || ((span->flags & kContextToChord) && phrase.method != kMethodTrackSync);
    const bool musicCode = phrase.method == kMethodMusicCode || phrase.method == kMethodSpiral;
    // A walking note joined to the next takes that note's step, so it already aims at the pitch
    // that follows.
    SInt32 pitch = (walking && joinedNext) ? phrase.pitches[i + 1] : phrase.pitches[i];
    // The budget is the previous-note length beyond which a clash counts; step 6 widens it for
    // some classes. At 480 ticks a quarter it starts at 320.
    SInt32 budget = 2 * third;

    // 2. The masks.
    state.snapMask = state.chordMask = span->scaleMask;
    // Both masks start as the scale; within this function only the chord-step case below gives
    // state.chordMask another value.
    state.snapRoot = state.scaleRoot = span->scaleRoot;
    // The held flag comes in from the previous note and is dropped here, before it can choose the
    // chord mask.
    if (fillShort || joinedNext || phrase.splitCount) state.held = false;
    if (state.held || HasHarmony(state.harmony) || (s.flags94 & 0x02)) {
        state.snapMask = span->chordMask;
        state.snapRoot = span->chordRoot;
    }
    UInt16 stepMask = span->scaleMask;
    SInt32 root = span->scaleRoot;
    int steps = span->scaleSteps ? span->scaleSteps : std::popcount(static_cast<unsigned>(span->scaleMask & 0xFFF));
    // Here pitches count chord tones instead of scale steps, so walking and transposing, which
    // assume scale steps, are switched off.
    if (phrase.endFlags & kEndChordSteps) {
        stepMask = state.snapMask = state.chordMask = span->chordMask;
        root = state.snapRoot = state.scaleRoot = span->chordRoot;
        steps = std::popcount(static_cast<unsigned>(span->chordMask & 0xFFF));
        walking = transposed = false;
    }
    // Keeps the divisor of FloorDiv positive when the mask is empty.
    if (steps <= 0) steps = 12;

    // 3. The step walked from the base key.
    SInt32 key = octaveBase + root - (root > 6 ? 12 : 0);
    const SInt32 octaves = FloorDiv(pitch, steps);
    key += 12 * octaves;
    // Steps within the base octave leave the direction of the earlier note in force.
    if (octaves != 0) state.direction = octaves > 0 ? 1 : -1;
    // The remainder is always walked upwards. In a seven-step major scale, step 9 is an octave
    // plus two tones, and step -1 is an octave down plus six tones up, one semitone below the
    // base.
    for (SInt32 rest = pitch - octaves * steps; rest > 0; --rest) key = MaskStep(key, stepMask, root, 1);

    const SInt32 chordRoot = span->chordRoot;
    const UInt16 chordMask = span->chordMask;
    const bool pendingHarmony = HasHarmony(state.harmony);
    SInt32 cls = PitchClassFrom(key, chordRoot);

    if (!walking) {
        // 4a. An accent request of 127 is never held.
        if (phrase.accentRequests[i] == 127) state.held = false;
        // 4b. Notes transposed to the chord: a clash with the chord is corrected.
        if (transposed) {
            const SInt32 shift = ChordRootShift(phrase, span, key);
            if (shift != 0) {
                key += shift;
                // The shift can land on a note outside the chord. Joined or tied notes then take
                // the whole shift back, which keeps their interval to their neighbours; others
                // snap to the scale.
                if (!(flags & kNoteHeld) && !IsSymmetricChord(chordMask) && !ChordMemberTest(key, chordMask, chordRoot) &&
                    !AvoidDegree(span->scaleRoot, span, span->scaleRoot, false)) {
                    if (IsInJoinedRun(phrase, i) || FlagPattern(phrase, i, kNoteTied, 2))
                        key -= shift;
                    else
                        key = SnapPitchToMask(key, span->scaleMask, span->scaleRoot, 0, -1);
                    if (!ChordMemberTest(key, span->scaleMask, span->scaleRoot) && duration >= gNoteValueTicks[12])
                        state.held = true;
                }
            }
        }
        // 4c. Long tones lean onto the chord.
        if (duration >= gNoteValueTicks[12]) {
            // Classes count from the chord root. Over a minor triad (bits 0, 3 and 7) a long class
            // 4 leans down to 3, since bit 4 is clear and bit 3 set. Class 6 leans up to the fifth
            // only if the chord has both 3 and 7 and its root is off the scale.
            cls = PitchClassFrom(key, chordRoot);
            int lean = 0;
            if ((cls == 4 || cls == 7 || cls == 11) && !(chordMask >> cls & 1u) && (chordMask >> (cls - 1) & 1u))
                lean = -1;
            else if (cls == 6 && (chordMask & 0x088) == 0x088 && !ChordMemberTest(chordRoot, span->scaleMask, span->scaleRoot))
                lean = 1;
            if (lean) {
                // The chord tone it leans onto may lie off the scale: later snaps go to the chord.
                key += lean;
                state.snapMask = chordMask;
                state.snapRoot = chordRoot;
            }
        }
        // 4d. A repeated key after a legato note moves on.
        if (phrase.fillKind == 24 && i > 0 && !(phrase.noteFlags[i - 1] & kNoteLong)) legatoBefore = false;
        // Clearing legatoBefore also switches off the repeated-key rule of step 13.
        if (i > 1 && IsJoined(phrase, i - 2)) legatoBefore = false;
        if (!phrase.presetPattern && legatoBefore && i > 0 && !(phrase.stateFlags & kStateBoundary) && key == previousKey &&
            !(flags & 0x0018) && !pendingHarmony && !IsInJoinedRun(phrase, i) && duration > gNoteValueTicks[14] &&
            phrase.durations[i - 1] > gNoteValueTicks[14] && !musicCode) {
            // Without a direction, keys up to 60 move up and higher ones down, towards the middle.
            const int dir = state.direction ? state.direction : (key <= 60 ? 1 : -1);
            const SInt32 chordStep = MaskStep(key, chordMask, chordRoot, dir);
            if (previousLength > 2 * quarter / 3) {
                key = chordStep;
            } else {
                // After a short previous note the chord tone is taken unless its class is in the
                // avoid mask, which depends on this note's written length; then the next scale
                // tone is used instead.
                const UInt16 avoid = static_cast<UInt16>(
                    (phrase.writtenDurations[i] <= third ? s.scaleFlags2 : s.scaleFlags1) & 0xFFF);
                key = (avoid >> PitchClassFrom(chordStep, span->scaleRoot) & 1u) ? MaskStep(key, span->scaleMask, span->scaleRoot, dir)
                                                                                  : chordStep;
            }
        }
        // 4f. The low register sounds chord tones only.
        if (!(flags & kNoteBendTarget) && (key < 43 || (key < 55 && pendingHarmony))) {
            key = SnapPitchToMask(key, chordMask, chordRoot, 0, -1);
            state.snapMask = chordMask;
            state.snapRoot = chordRoot;
        }
    } else if (!((joinedPrev && phrase.walkState[0]) ||
                 ((phrase.pitchFlags & 0x04) && !IsInJoinedRun(phrase, i) && ChordMemberTest(key, chordMask, chordRoot)))) {
        // 5. A walking note runs on from the line's last key over the chord (the previous
        // span's while the current one has only just begun).
        const bool fresh = previousSpan && cursor - span->start < third;
        state.snapMask = fresh ? previousSpan->chordMask : chordMask;
        state.snapRoot = fresh ? previousSpan->chordRoot : chordRoot;
        // The direction is kept in an unsigned byte: -1 is stored as 255 and read back through
        // SInt8, and 0 means not chosen yet.
        if (phrase.walkState[1] == 0) phrase.walkState[1] = static_cast<UInt8>(RandomBit() ? 1 : -1);
        SInt32 dir = static_cast<SInt8>(phrase.walkState[1]);
        // The contour of a joined pair overrides the line's direction for this step, but the
        // stored byte is left alone.
        if (joinedNext && i + 1 < count && phrase.pitches[i + 1] != phrase.pitches[i])
            dir = phrase.pitches[i + 1] > phrase.pitches[i] ? 1 : -1;
        // A line key of 0 means none yet, so the line starts from the previous note.
        key = (phrase.walkState[0] ? phrase.walkState[0] : previousKey) + dir;
        state.direction = dir;
    }

    // 6. Class rules against the chord.
    cls = PitchClassFrom(key, chordRoot);
    // Setting the class to 0 treats the note as a chord root, which exempts it from the clash
    // tests below.
    if (cls == 8 && PitchClassFrom(span->scaleRoot, 0) == 7) cls = 0;
    if (IsInJoinedRun(phrase, i) && state.held) cls = 0;
    // With 480 ticks a quarter, class 3 raises the budget from 320 to 480 above key 60 and to 800
    // at or below it; class 5 raises it to 1280.
    if (cls == 3) {
        budget += key > 60 ? third : quarter;
    } else if (cls == 5) {
        // Over a chord a fifth above the scale root, the fourth usually drops five semitones onto
        // the chord root.
        if (PitchClassFrom(chordRoot, span->scaleRoot) == 7 && previousLength > budget && !transposed && ThreeIn4()) {
            key -= 5;
            cls = 0;
        } else {
            budget += 2 * quarter;
        }
    }
    // Below 83, a non-chord tone after a long note becomes held, which sends it to the chord mask
    // in step 7. From 83 up only class 1 is treated, by lowering it to the root.
    if (key < 83) {
        if (previousLength > budget && !(phrase.stateFlags & kStateBoundary) && cls != 0 && !(chordMask >> cls & 1u) &&
            !(flags & kNoteChord))
            state.held = true;
    } else if (cls == 1 && previousLength > budget) {
        key -= 1;
    }

    // 7. Held or snapped.
    if (!state.held) {
        // These classes, chord tones and notes after a short one pass unsnapped here, though step
        // 10 can still move them.
        const bool keep = previousLength < quarter || cls == 0 || cls == 3 || cls == 5 || cls == 7 ||
                          ChordMemberTest(key, chordMask, chordRoot) || PitchClassFrom(key, state.snapRoot) == 0;
        if (!keep) key = SnapPitchToMask(key, state.snapMask, state.snapRoot, 0, -1);
    } else if (i + 1 < count && previousLength < budget) {
        // A hold is dropped when the previous note was short and another note follows.
        state.held = false;
    } else {
        if (state.snapMask == span->scaleMask) state.snapMask = chordMask;
        // previousKey was read earlier, so filling the empty event does not change the comparisons
        // below.
        if (gScratchEvent.data[0] == 0) gScratchEvent.data[0] = static_cast<UInt8>(Clamp127(key));
        if (state.direction == 0) state.direction = 1;
        const SInt32 limit = performerFlag ? 88 : (phrase.runFlags & 0x40) ? 100 : 33;
        // Direction 0 frees the snap of step 10 from the line's up or down movement.
        if (previousLength > sixteenth && ((phrase.pitchFlags & kPitchPreferRoot) || level < limit) &&
            phrase.method != kMethodTrackSync) {
            state.snapRoot = chordRoot;
            state.direction = 0;
        }
    }

    // 8. The walking line's bytes.
    if (walking) {
        // The line key is set one step behind the note, so that step 12 does not take the first
        // note for a repeat.
        if (phrase.walkState[0] == 0) phrase.walkState[0] = static_cast<UInt8>(Clamp127(key - state.direction));
        if (phrase.walkState[3] == 0) phrase.walkState[3] = static_cast<UInt8>(2 + RandomIndex(12));
        // A next phrase without a line key inherits this one, so the line runs on across the
        // phrase border.
        if (nextPhrase && nextPhrase->walkState[0] == 0) {
            nextPhrase->walkState[0] = phrase.walkState[0];
            nextPhrase->walkState[1] = phrase.walkState[1];
            nextPhrase->walkState[3] = phrase.walkState[3];
        }
    }

    // 9. A bare boundary mask gains the seventh and the ninth where the scale allows them.
    if (phrase.stateFlags & kStateBoundary) {
        const UInt16 m = state.snapMask;
        // Matches masks with nothing outside 0, 3, 7 or outside 0, 4, 7: minor and major triads or
        // parts of them.
        if ((m & ~0x0089) == 0 || (m & ~0x0091) == 0) {
            if (AllowedAfterTransposition(span, state.snapRoot, 10)) state.snapMask |= 1u << 10;
            if (AllowedAfterTransposition(span, state.snapRoot, 2)) state.snapMask |= 1u << 2;
        }
    }

    // 10. Snapped in the direction, away from the line's last key.
    const SInt32 before = key;
    if (!(walking && pitch == PitchAt(phrase, i - 1) && i > 0 && (phrase.noteFlags[i - 1] & kNoteLong)))
        key = SnapPitchToMask(key, state.snapMask, state.snapRoot, state.direction, phrase.walkState[0] ? phrase.walkState[0] : -1);
    else
        key = phrase.walkState[0];
    // Once the key has moved, a compound interval is brought within the octave, for example 16
    // becomes 4.
    if (key != before && pendingHarmony)
        while (state.harmony >= 12) state.harmony -= 12;

    // 11. A root-only mask on a joined note gains its fifth.
    if (state.snapMask == 1 && IsInJoinedRun(phrase, i) && PitchClassFrom(key, state.snapRoot) == 0) {
        // With the root alone, the stepping loop of step 15 could only move in octaves.
        state.snapMask |= 1u << 7;
        key = SnapPitchToMask(key, state.snapMask, state.snapRoot, 0, -1);
    }

    // 12. Octaves, and the walking line's turns.
    if (!walking) {
        key = MaybeNearestOctave(key, state.snapMask, previousKey);
    } else {
        const SInt32 low = s.insertLow, high = s.insertHigh;
        SInt32 dir = static_cast<SInt8>(phrase.walkState[1]);
        if (dir == 0) dir = 1;
        // At a range edge the line turns inwards; only a key beyond the edge is folded back and
        // restarts the count.
        if (key <= low || key >= high) {
            dir = key <= low ? 1 : -1;
            if (key < low || key > high) {
                key = SnapPitchToMask(FoldIntoInsertRange(key), state.snapMask, state.snapRoot, dir, -1);
                phrase.walkState[2] = 0;
            }
        }
        if (key == phrase.walkState[0] || (legatoBefore && key == previousKey)) key = MaskStep(key, state.snapMask, state.snapRoot, dir);
        const SInt32 folded = FoldIntoInsertRange(key);
        // Only changed keys count towards the turn. When the count in walkState[2] reaches
        // walkState[3], the direction flips and the count restarts; this note's key is already
        // chosen, so the turn shows from the next one.
        if (folded != phrase.walkState[0]) {
            phrase.walkState[2] = static_cast<UInt8>(phrase.walkState[2] + 1);
            phrase.walkState[0] = static_cast<UInt8>(folded);
        }
        if (phrase.walkState[3] && phrase.walkState[2] >= phrase.walkState[3]) {
            dir = -dir;
            phrase.walkState[2] = 0;
        }
        phrase.walkState[1] = static_cast<UInt8>(dir);
        state.direction = dir;
        if ((phrase.stateFlags & kStateBoundary) && nextPhrase) std::copy(phrase.walkState, phrase.walkState + 4, nextPhrase->walkState);
    }

    // 13. No repeated key after a legato note of nearly the same length.
    if (key == previousKey && legatoBefore &&
        (i == 0 || std::abs(duration - phrase.durations[i - 1]) < gNoteValueTicks[15])) {
        // Uses the mask as steps 7 to 11 left it, so the replacement tone still fits the chord or
        // scale chosen there.
        const int dir = state.direction ? state.direction : 1;
        key = MaskStep(key, state.snapMask, state.snapRoot, dir);
    }

    // 14. The line remembers its key.
    if (walking && !state.held) phrase.walkState[0] = static_cast<UInt8>(Clamp127(key));

    // 15. The final key.
    if (!joinedPrev) {
        key = FoldIntoInsertRange(key);
    } else if (phrase.pitches[i] == phrase.pitches[i - 1]) {
        key = previousKey;
    } else {
        // Joined notes must keep their written contour, so the key steps on until it passes the
        // previous one. With pitches 4 then 5, previous key 64, key 62 and a C major triad, it
        // goes to 64, then 67. The guard ends the search after 24 steps if nothing fits.
        const int dir = phrase.pitches[i] > phrase.pitches[i - 1] ? 1 : -1;
        for (int guard = 0; guard < 24 && (dir > 0 ? key <= previousKey : key >= previousKey); ++guard)
            key = MaskStep(key, state.snapMask, state.snapRoot, dir);
    }
    (void)patternNoteMask;
    // Joined keys are not folded into the insert range, which could reverse their contour, so this
    // clamp is their only limit.
    state.key = Clamp127(key);
    return state.key;
}
