/*
 * Turns a phrase of scale steps, durations and flags into note events in the generator's buffer,
 * starting at the tick held in gScratchEvent. PerformPhrase walks the notes once per repeat, joins
 * tied notes of one pitch into a single event, moves on through the chord contexts as the tick
 * passes them, and finds velocity and key before handing each note to Emit, with VoiceChord
 * supplying the lower chord keys. The scratch event is shared state: it is both the running clock
 * and the carrier of the last key from one phrase to the next. MarkBendNote and SetRunNote work
 * earlier in the chain, writing the slots, flags and durations that such a performance reads.
 */
#include "compose/PhrasePerformer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "compose/AvoidNotes.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/GeneratorUtilities.h"
#include "compose/NoteKeys.h"
#include "compose/PhraseOps.h"
#include "compose/TakeGeneration.h"
#include "editors/sequence/DataLanes.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

constexpr UInt16 kNoteSoftStart = 0x0004;  // a zero pattern velocity becomes the low velocity
constexpr UInt8 kStrumUpMark = 254;
constexpr UInt8 kStrumDownMark = 255;

// Flag words are named by bit number in the performer's rules.
constexpr UInt16 Bit(int n) { return static_cast<UInt16>(1u << n); }

SInt32 Tick() { return static_cast<SInt32>(UInt32(gScratchEvent.tick)); }
void SetTick(SInt32 t) { gScratchEvent.tick = static_cast<UInt32>(std::max<SInt32>(t, 1)); }

// C major over the whole song, for a performance without harmony.
constexpr ChordContext kPerformDefault{0, 0x7FFFFFFF, 0x091, 0, 0, 0xAB5, 0xAB5, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};

// One note to the buffer at start with key, velocity and length; returns the length the buffer
// keeps (0 when the note was refused).
SInt32 Emit(SInt32 start, SInt32 key, SInt32 velocity, SInt32 length, UInt8 slideAmount)
{
    // Works on a copy, so the clock and last key in gScratchEvent stay as they were, while the
    // other fields, the channel among them, are taken over from it.
    SeqEvent e = gScratchEvent;
    e.tick = static_cast<UInt32>(std::max<SInt32>(start, 1));
    if ((e.status & 0xF0) != 0x90) e.status = static_cast<UInt8>(0x90 | (e.status & 0x0F));
    e.flags = static_cast<UInt8>(e.flags | kEventSelected);
    e.data[0] = static_cast<UInt8>(std::clamp<SInt32>(key, 0, 127));
    e.data[1] = static_cast<UInt8>(std::clamp<SInt32>(velocity, 1, 127));
    e.data[2] = slideAmount;
    SetNoteDuration(&e, static_cast<UInt32>(std::max<SInt32>(length, 0)));
    if (AddGeneratedEvent(14, &e) != noErr) return 0;
    const SInt32 end = gSelectionEnd.tick;
    // The event was added with its full length; just the returned figure is cut to end one tick
    // before the selection end. With an end of 1920, a start of 1900 and a length of 40, the
    // result is 19.
    return start + length >= end ? std::max<SInt32>(end - 1 - start, 0) : length;
}

// The keys stacked below the melody key: chord tones of the context inside the full-chord
// range, no pitch class twice (the melody's included), and no close second low in the range.
int VoiceChord(const ChordContext* ctx, SInt32 melody, int size, SInt32* keys)
{
    const GeneratorSettings& s = *gGeneratorSettings;
    SInt32 low = s.fullChordLow, high = s.fullChordHigh;
    // An empty or reversed full-chord range falls back to the insert range.
    if (low >= high) {
        low = s.insertLow;
        high = s.insertHigh;
    }
    // One bit per pitch class, seeded with the melody's so that no lower voice doubles it.
    UInt16 used = static_cast<UInt16>(1u << PitchClassFrom(melody, 0));
    int n = 0;
    SInt32 above = melody;
    // The melody counts as one of the size voices, hence size - 1. Searching downwards leaves keys
    // in descending order, which the strum code relies on, and starting below the melody means its
    // key is never among them. Fewer keys come back when the range runs out.
    for (SInt32 k = std::min<SInt32>(melody - 1, high); k >= low && k >= 0 && n < size - 1; --k) {
        if (!ChordMemberTest(k, ctx->chordMask, ctx->chordRoot)) continue;
        const int cls = PitchClassFrom(k, 0);
        if (used >> cls & 1u) continue;
        // The distance is measured from the voice just above. Below key 60 a gap of one or two
        // semitones is passed over: with 55 above, 53 is skipped but 52 can be taken.
        if (above - k <= 2 && k < 60) continue;
        used = static_cast<UInt16>(used | 1u << cls);
        keys[n++] = k;
        above = k;
    }
    return n;
}

// Tells whether a note running past the end of ctx must be the phrase's last: either ctx itself
// ends phrases, or the next context is track-synced and this phrase is not.
bool CrossesForbidden(const PhraseRecord& phrase, const ChordContext* ctx, const ChordContext* end)
{
    if (ctx->flags & kContextPhraseEnds) return true;
    const ChordContext* next = ctx + 1;
    return next < end && (next->flags & kContextTrackSync) && phrase.method != kMethodTrackSync;
}

}  // namespace

// Plays the phrase from the current tick and returns kPerform flags. Both arguments are updated:
// the phrase may lose notes and gets a new velocity position, and st accumulates the context
// position and the totals.
int PerformPhrase(PhraseRecord& phrase, PerformState& st)
{
    RefreshNoteValueTicks();
    const GeneratorSettings& s = *gGeneratorSettings;
    const ChordContext* contextsEnd = st.contextsEnd ? st.contextsEnd : gContextsEnd;
    ChordContext fallback = kPerformDefault;
    ChordContext* ctx = st.context ? st.context : &fallback;
    // The fallback is a single context, so the end must lie just after it; otherwise the context
    // loop would step beyond a local variable.
    if (!st.context) contextsEnd = ctx + 1;
    const SInt32 selectionEnd = gSelectionEnd.tick;
    const SInt32 selectionStart = gSelectionStart.tick;
    const SInt32 start = Tick();
    SInt32 velocityIndex = phrase.velocityIndex;
    int result = 0;
    // Starts from the key that the previous performance left in the scratch event.
    SInt32 lastKey = gScratchEvent.data[0];
    bool anyEmitted = false;
    int lastStepIndex = 0;

    int count = std::clamp<int>(phrase.noteCount, 1, kPhraseNotes);
    UInt16 kept[kPhraseNotes];

    // Nothing sounds: the rests and ties go, so that the phrase plays as written notes.
    if (LastSoundingIndex(phrase, count) == 0 && (phrase.noteFlags[0] & kNoteRest)) {
        ClearFlagEverywhere(phrase, Bit(6));
        ClearFlagEverywhere(phrase, Bit(1));
    }
    if (gMethodLog) LogMethod(*gMethodLog, start, phrase.method);
    gScratchEvent.data[2] = 0;
    int repeats = std::max<int>(phrase.repeatCount, 1);
    if (UInt16(s.scaleFlags2) & 0x8000) repeats = 1;

    phrase.noteFlags[count - 1] &= static_cast<UInt16>(~kNoteTied);
    ReplaceFlag(phrase, Bit(11), Bit(7));
    // FirstWithFlag counts from 1, so a hit on note 0 also reads as true here.
    if (FirstWithFlag(phrase, Bit(1))) ClearFlagEverywhere(phrase, Bit(5));

    if (phrase.splitCount == 0) {
        const SInt32 floor = PitchToStepInContext(ctx, s.value174, st.centreOctave);
        // Takes count by address and may change it, so the result is clamped and written back to
        // the phrase before the flags are copied.
        ResolveAvoidNotes(phrase, ctx, &count, floor, start);
        count = std::clamp(count, 1, kPhraseNotes);
        if (count != phrase.noteCount) SetNoteCount(phrase, count);
    }
    // Taken after the corrections above, so that each pass begins with the same flag words; it is
    // copied back at the end of every repeat.
    std::memcpy(kept, phrase.noteFlags, sizeof kept);

    const int mode = st.choice ? st.choice->mode : 0;
    const SInt32 bendRange = LaneBendRange(gCurrentTrack);
    const ChordContext* previousCtx = nullptr;
    NoteKeyState keyState;
    bool tiedFromPrevious = false;

    for (int k = 0; k < repeats && !(result & kPerformReachedEnd); ++k) {
        // A repeat is not a plain replay: the range, the chord and, when an offset is set, the
        // velocities are prepared again.
        if (k > 0) {
            RangeForTransposition(phrase, st.centreOctave, ctx->scaleRoot, ctx->scaleSteps);
            ctx = PrepareStepChord(ctx, nullptr, phrase, 0, st.choice, mode);
            if (phrase.velocityOffset) ApplyVelocityOffset(phrase, st.velocityLow, st.velocityHigh);
        }
        count = std::clamp<int>(phrase.noteCount, 1, kPhraseNotes);
        for (int i = 0; i < count; ++i) {
            // a. The group: this note and the notes of its pitch tied after it.
            const bool continuation = i > 0 && (phrase.noteFlags[i - 1] & kNoteTied) &&
                                      phrase.pitches[i - 1] == phrase.pitches[i];
            SInt32 own = phrase.durations[i];
            if (own < 0) {
                // A pick-up sounds before the running tick, when the time before allows it.
                const SInt32 back = -own;
                // Tick 960 with a duration of -120 starts the note at 840, and the later advance
                // by 120 brings the clock back to 960. Without room after the selection start, the
                // note starts at the running tick instead.
                if (Tick() - back > selectionStart) SetTick(Tick() - back);
                own = back;
            }
            // This note already sounds as part of the event emitted for the first note of its
            // group, so it just moves the clock.
            if (continuation) {
                SetTick(Tick() + own);
                tiedFromPrevious = true;
                if (Tick() >= selectionEnd) {
                    result |= kPerformReachedEnd;
                    break;
                }
                continue;
            }
            SInt32 length = own;
            int last = i;
            while (last + 1 < count && (phrase.noteFlags[last] & kNoteTied) &&
                   phrase.pitches[last + 1] == phrase.pitches[i]) {
                ++last;
                // Tied notes of 240 and 120 at one pitch give one event of 360. The clock still
                // advances by 240 now and by 120 when the loop reaches the second note.
                length += std::abs(phrase.durations[last]);
            }
            if (Tick() >= selectionEnd) {
                // kPerformStoppedEarly is set when a note would begin at or after the selection
                // end, as opposed to a note that reaches the end while playing.
                result |= kPerformStoppedEarly | kPerformReachedEnd;
                break;
            }

            // b. The contexts the note reaches.
            while (ctx + 1 < contextsEnd && Tick() >= ctx->end) {
                // Several short contexts may be passed in one go. The last context is never left,
                // even when the tick is beyond its end.
                previousCtx = ctx;
                ++ctx;
                ++st.contextStep;
                if (!(phrase.noteFlags[i] & kNoteKeepsScale) && !(phrase.phraseFlags & kPhraseSingleNote))
                    ctx = PrepareStepChord(ctx, nullptr, phrase, i, st.choice, mode);
            }
            bool endsHere = false;
            if (Tick() + length > ctx->end && ctx + 1 < contextsEnd) {
                // A boundary shortens what sounds, not the time taken: at tick 1800 with a context
                // end of 1920, a length of 240 becomes 120, but the clock still moves by the
                // written duration.
                if (ctx[1].flags & kContextBoundary) length = ctx->end - Tick();
                if (CrossesForbidden(phrase, ctx, contextsEnd)) endsHere = true;
            }

            // c. Velocity.
            SInt32 velocity = 0;
            if (phrase.velocityCount > 0) {
                // Bit 7 of a pattern entry is a mark of its own, not velocity.
                const SInt32 n = std::min<SInt32>(phrase.velocityCount, kPhraseNotes);
                // The pattern is read cyclically: with three entries, index 7 reads entry 1.
                velocity = phrase.velocityPattern[velocityIndex % n] & 0x7F;
            } else {
                velocity = (st.velocityLow + st.velocityHigh) / 2;
            }
            const bool soft = (phrase.noteFlags[i] & kNoteSoftStart) || (i > 0 && (phrase.noteFlags[i - 1] & kNoteSoftStart));
            if (velocity == 0 && soft) velocity = st.velocityLow;
            const bool sounding = !(phrase.noteFlags[i] & kNoteRest) && velocity > 0 && length > 0;
            // Rests do not use up a pattern entry, so the velocities stay aligned with the notes
            // that are not rests, including those silenced by a zero velocity.
            if (!(phrase.noteFlags[i] & kNoteRest)) ++velocityIndex;

            SInt32 emitted = 0;
            if (sounding) {
                // d. The key.
                SInt32 key = RealiseNoteKey(phrase, i, ctx, previousCtx, keyState, st.centreOctave, 0, false, 0, nullptr);
                // A repeated step (or key) of an R.R.P phrase jumps an octave from the last key.
                if ((phrase.pitchFlags & kPitchRrp) && anyEmitted &&
                    (key == lastKey || phrase.pitches[i] == phrase.pitches[lastStepIndex])) {
                    // Goes down an octave while the last key lies above the insert low, else up: a
                    // last key of 60 with a low of 48 gives 48.
                    key = lastKey + (s.insertLow < lastKey ? -12 : 12);
                    key = std::clamp<SInt32>(key, 0, 127);
                    ctx = PrepareStepChord(ctx, nullptr, phrase, i, st.choice, mode);
                }

                // e. The timing push.
                SInt32 at = Tick();
                // Just this event's start moves, by half the push; the running tick is untouched,
                // so pushes do not add up over the phrase.
                if (HasChordInterval(phrase.chordIntervals[i]) && phrase.timingPush > 0)
                    at = std::max<SInt32>(at - phrase.timingPush / 2, selectionStart);

                // g. A slide into a different tied pitch: the interval, in 25-cent units, goes
                // to the bend renderer in the note's off-velocity byte.
                UInt8 slideAmount = 0;
                // The group scan stopped although its last note is tied, which means that the next
                // note has another pitch.
                if ((phrase.noteFlags[last] & kNoteTied) && last + 1 < count && phrase.pitches[last + 1] != phrase.pitches[last]) {
                    const int dir = phrase.pitches[last + 1] > phrase.pitches[last] ? 1 : -1;
                    SInt32 next = StepToPitchInContext(ctx, phrase.pitches[last + 1], st.centreOctave);
                    for (int guard = 0; next == key && guard < 24; ++guard) {
                        // Two different steps can land on the same key in this context. The target
                        // step is then moved on in its direction until the keys differ, and it is
                        // changed in the phrase itself so that the next note plays the pitch the
                        // slide leads to.
                        phrase.pitches[last + 1] = static_cast<SInt8>(std::clamp(phrase.pitches[last + 1] + dir, -128, 127));
                        next = StepToPitchInContext(ctx, phrase.pitches[last + 1], st.centreOctave);
                    }
                    const SInt32 interval = next - key;
                    // An interval wider than the track's bend range gets no slide. From key 60 to
                    // 57 the amount is -12, stored as the byte 244.
                    if (interval != 0 && std::abs(interval) <= bendRange)
                        slideAmount = static_cast<UInt8>(static_cast<SInt8>(interval * 4));
                }

                // f. Chord notes, stacked or strummed.
                const bool strum = phrase.method == kMethodChordal &&
                                   (phrase.marks[i] == kStrumUpMark || phrase.marks[i] == kStrumDownMark);
                if ((phrase.noteFlags[i] & kNoteChord) || strum) {
                    int size = phrase.poolSize >= 2 ? phrase.poolSize : 3;
                    if (strum) size = std::max<int>(phrase.marks[i] == kStrumUpMark ? s.strumUp : s.strumDown, 1);
                    SInt32 keys[16];
                    // The cap of 16 voices includes the melody, so at most 15 keys are written and
                    // order has room for them and the melody.
                    const int n = VoiceChord(ctx, key, std::min(size, 16), keys);
                    if (strum) {
                        // Low to high for an up strum, high to low down; the melody key last
                        // up and first down.
                        SInt32 order[17];
                        int m = 0;
                        for (int j = n - 1; j >= 0; --j) order[m++] = keys[j];
                        order[m++] = key;
                        if (phrase.marks[i] == kStrumDownMark) std::reverse(order, order + m);
                        const SInt32 spacing = std::max<SInt32>(2 * HundredTwentyEighthTicks(), 1);
                        const SInt32 step = std::max<SInt32>((s.velocityHigh - s.velocityLow) / 8, 1);
                        for (int j = 0; j < m; ++j) {
                            const SInt32 offset = j * spacing;
                            // Each voice loses as much length as it starts late, so before the
                            // random trim they end together: with a spacing of 30, the third voice
                            // of a 480-tick note starts 60 late and lasts 420.
                            SInt32 len = length - offset;
                            if (OneIn4()) len -= RandomIndex(std::max<SInt32>(len / 2, 1));
                            // Every second voice is softer by an eighth of the velocity range: 6
                            // for a range of 64 to 112.
                            const SInt32 v = ClampToVelocityRange(j % 2 ? velocity - step : velocity);
                            const SInt32 got = Emit(at + offset, order[j], v, len, 0);
                            // One voice stands for the whole chord in the totals, so coverage and
                            // note count do not grow with the chord size.
                            if (order[j] == key) emitted = got;
                        }
                    } else {
                        for (int j = 0; j < n; ++j) Emit(at, keys[j], velocity, length, 0);
                        emitted = Emit(at, key, velocity, length, slideAmount);
                    }
                } else {
                    emitted = Emit(at, key, velocity, length, slideAmount);
                }

                // h. The bookkeeping of what was played.
                gScratchEvent.data[0] = static_cast<UInt8>(key);
                SetNoteDuration(&gScratchEvent, static_cast<UInt32>(std::max<SInt32>(length, 0)));
                lastKey = key;
                lastStepIndex = last;
                anyEmitted = true;
                if (emitted > 0) {
                    // Coverage adds the first note's written duration at most, as a percentage of
                    // the selection: 480 of 1920 adds 25. The floor of 1.0 prevents a division by
                    // zero.
                    PercentOf(&st.coverage, std::min<SInt32>(std::abs(phrase.durations[i]), emitted),
                              static_cast<SInt32>(std::max(st.selectionLength, 1.0)));
                    st.lengthSum += emitted;
                    ++st.noteCount;
                }
            }
            ++st.noteIndex;

            // i. The tick moves on past the note's own length; the tied notes of its group follow.
            SetTick(Tick() + own);
            if (endsHere) {
                // The phrase is cut after this group, and kEndArrival also prevents the remaining
                // repeats.
                SetNoteCount(phrase, last + 1);
                phrase.endFlags |= kEndArrival;
                count = last + 1;
                // The tied notes of the group still take their time.
                for (int j = i + 1; j <= last; ++j) SetTick(Tick() + std::abs(phrase.durations[j]));
                i = last;
                if (Tick() >= selectionEnd) result |= kPerformReachedEnd;
                break;
            }
            if (Tick() >= selectionEnd && !tiedFromPrevious) {
                result |= kPerformReachedEnd;
                break;
            }
            tiedFromPrevious = false;
        }
        if (anyEmitted) {
            ChooseDirection(phrase, lastKey);
            const SInt32 diff = SInt32(ctx->chordRoot) - SInt32(ctx->scaleRoot);
            const int sign = diff > 0 ? 1 : diff < 0 ? -1 : 0;
            // When the chord root's side of the scale root disagrees with octaveShift, a last key
            // outside the insert range overrides the chosen direction and turns the line back
            // towards the range.
            if (sign != phrase.octaveShift) {
                if (lastKey < s.insertLow)
                    phrase.direction = 1;
                else if (lastKey > s.insertHigh)
                    phrase.direction = -1;
            }
        }
        // SetNoteCount clears the flag words past a shortened end; this brings them back, though
        // the note count stays reduced.
        std::memcpy(phrase.noteFlags, kept, sizeof kept);
        if (phrase.endFlags & kEndArrival) break;
    }

    // Stored without wrapping, so the next performance of this phrase continues the velocity
    // pattern where this one stopped.
    phrase.velocityIndex = velocityIndex;
    // The fallback context is local to this call, so its address must not reach the caller.
    st.context = st.context ? ctx : nullptr;
    gScratchEvent.data[2] = 0;
    ClampNoteCount(phrase);
    gScratchEvent.data[0] = static_cast<UInt8>(std::clamp<SInt32>(lastKey, 0, 127));
    return result;
}

// Decides by chance whether note i gets kNoteGesture; the longer the note, the likelier. A phrase
// in which some note already has bit 1 is left unchanged, without a random draw.
void MarkBendNote(PhraseRecord& phrase, int i, SInt32 duration, bool halve)
{
    if (i < 0 || i >= kPhraseNotes) return;
    if (FirstWithFlag(phrase, Bit(1))) return;
    SInt32 p = gGeneratorSettings->pitchbendChance;
    if (halve) p /= 2;
    // The unit for the length classes: a pulse in compound meter, else a third of a quarter note,
    // and at least 1 because it is used as a divisor below.
    const SInt32 d = std::max<SInt32>(IsCompoundMeter() ? PulseLength() : gPPQ / 3, 1);
    SInt32 g;
    if (duration <= d || phrase.presetPattern)
        g = duration > d / 2 ? p / 50 : p / 100;
    else if (duration < 3 * d - 1)
        g = (p * (MulDivRound(duration - d, 40, 2 * d) + 60) + 50) / 100;
    else if (duration < 3 * d / 2 + 3 * d - 1)
        g = p;
    else
        g = 2 * p;
    if (Percent() >= g) return;
    // This test comes after the draw, so a phrase with fewer than two notes free of bit 6 has
    // still used one random number.
    if (halve) {
        const int sounding = std::min<int>(phrase.noteCount, kPhraseNotes) - CountWithFlag(phrase, Bit(6));
        if (sounding < 2) return;
    }
    phrase.noteFlags[i] |= kNoteGesture;
    // Applies to the whole phrase, not just note i: bit 9 goes from each note that has bit 5.
    ReplaceFlag(phrase, Bit(5), Bit(9));
}

// Fills slot i of a run and returns the time left after it. The last note may grow without regard
// to remaining, so the result can be negative; an index outside the phrase returns remaining
// unchanged.
SInt32 SetRunNote(PhraseRecord& phrase, int i, int count, SInt32 length, bool longEnd, SInt32 remaining, SInt32 step,
                  const ChordContext* context, bool kindTwo)
{
    if (i < 0 || i >= kPhraseNotes) return remaining;
    const GeneratorSettings& s = *gGeneratorSettings;
    phrase.pitches[i] = static_cast<SInt8>(std::clamp<SInt32>(step, -128, 127));
    phrase.noteValues[i] = 0;
    phrase.accentRequests[i] = 0;
    // One draw governs two things: usually the slot's old harmony and mark are wiped and, further
    // down, its preset and slide flags as well. Otherwise they stay, apart from the interval test
    // below.
    const bool seven = SevenIn8();
    if (seven) {
        phrase.chordIntervals[i] = 0;
        phrase.marks[i] = 0;
    } else if (context && HasChordInterval(phrase.chordIntervals[i])) {
        // Degrees present in both the context's scale and the settings' mask, one bit each,
        // counted from the scale root. A step landing on one of them loses its chord interval.
        const UInt16 shared = static_cast<UInt16>(context->scaleMask & UInt16(s.scaleFlags1) & 0xFFF);
        if (shared) {
            const SInt32 pitch = StepToPitchInContext(context, step, 60);
            if (shared >> PitchClassFrom(pitch, context->scaleRoot) & 1u) phrase.chordIntervals[i] = 0;
        }
    }
    if (seven) phrase.noteFlags[i] &= static_cast<UInt16>(~0x0018);
    if (i == count - 1 && count > 2 && longEnd && ThreeIn4()) {
        const SInt32 m = RandomIndex(5);
        if (m > 0) {
            const SInt32 longest = LongestValueInMask(AllowedNoteValues());
            // A length of 120 with m = 3 grows to 480, unless the longest allowed note value is
            // shorter. When the cap leaves no gain, the length and flags stay as they are.
            const SInt32 grown = std::min<SInt32>(length * (m + 1), longest);
            if (grown > length) {
                length = grown;
                phrase.noteFlags[i] |= kNoteLong;
                phrase.phraseFlags &= static_cast<UInt8>(~kPhraseSingleAfter);
            }
        }
    }
    phrase.durations[i] = static_cast<SInt16>(std::clamp<SInt32>(length, -32768, 32767));
    if (kindTwo && length > gSubPulseTicks) phrase.noteFlags[i] |= kNoteLong;
    // Must follow the lengthening above, since the bend chance depends on the final length.
    MarkBendNote(phrase, i, length, true);
    return remaining - length;
}
