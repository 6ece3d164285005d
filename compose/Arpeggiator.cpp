// The arpeggiator actions (see Arpeggiator.h).

#include "compose/Arpeggiator.h"

#include <algorithm>
#include <vector>

#include "compose/ArticulationVelocity.h"
#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/RhythmActions.h"
#include "compose/TakeGeneration.h"
#include "editors/generator_services.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

SInt32 Rb(SInt32 a, SInt32 b) { return RandomBetween(static_cast<SInt16>(a), static_cast<SInt16>(b)); }

// The settings' insert range when it is a range, else every key.
void PartRange(SInt32* low, SInt32* high)
{
    // Equal ends count as no range: 60 to 60 gives 0 to 127, not the single key 60.
    const GeneratorSettings& s = *gGeneratorSettings;
    *low = s.insertLow < s.insertHigh ? s.insertLow : 0;
    *high = s.insertLow < s.insertHigh ? s.insertHigh : 127;
}

// Keeps the low three bits of value in bits 3 to 5 of the log entry's flags and leaves the other
// bits alone: 5 is stored as 0x28. Without a current log entry it does nothing.
void SetResultRhythm(SInt32 value)
{
    if (!gCurrentLogEntry) return;
    gCurrentLogEntry->resultFlags = static_cast<UInt8>((gCurrentLogEntry->resultFlags & ~0x38) | ((value & 7) << 3));
}

}  // namespace

// Sets the direction from the type: 0 down, 1 up, 2 the opposite of the present one, anything else
// by chance.
void SetOrder(ArpeggioState* state, SInt32 type)
{
    state->orderType = type;
    if (type == 0) state->down = true;
    else if (type == 1) state->down = false;
    else if (type == 2) state->down = !state->down;
    else state->down = RandomBit();
}

// With a dotted step, odd cells shrink to a third, so each pair fills an even value: 144 and 48
// ticks make 192. An index outside the list is ignored, and no cell is shorter than one tick.
void SetCellLength(ArpeggioState* state, int index, SInt32 length)
{
    if (index < 0 || index >= kArpeggioCells) return;
    if (IsDottedValue(state->step) && (index & 1)) length /= 3;
    state->cells[index] = std::max<SInt32>(1, length);
}

void SetCellCount(ArpeggioState* state, int count)
{
    // Dotted steps need whole pairs, so the count becomes 2, 4, 8 or 16: 3 gives 2, 7 gives 4. For
    // other steps a count of 0 or 1 turns into 8.
    if (IsDottedValue(state->step)) count = count <= 4 ? 2 : count <= 8 ? 4 : count <= 16 ? 8 : 16;
    if (count < 2) count = 8;
    // The list holds 34 cells; longer rhythms are cut to it.
    state->cellCount = std::min(count, kArpeggioCells);
}

// Turns the collected chord into single notes from its start to its latest end: sorted keys,
// thinned or widened, become a list of steps that is walked over the rhythm cells. The steps begin
// anew with each chord, while the cell and contour positions stay in the state and run on from
// chord to chord. Once an event is refused, later calls return at once.
void RenderChord(ArpeggioState* st, SInt32 X, bool withContour)
{
    if (st->noteCount == 0 || st->refused) return;
    SInt32 low, high;
    PartRange(&low, &high);
    std::vector<SInt32> keys;
    for (int i = 0; i < st->noteCount; ++i) keys.push_back(st->notes[i].data[0] & 0x7F);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const SInt32 bass = keys.front();
    const SInt32 length = st->latestEnd - st->start;
    if (keys.size() >= 2) {
        // A chord too short for its span: fewer cells for a small chord, else half the tones.
        const SInt32 wanted = (st->span + 1) * X * static_cast<SInt32>(keys.size());
        // With a step of 96, a span of 1 and three keys, 2 * 96 * 3 = 576 ticks are wanted, so a
        // chord of 480 is too short. The halved cell count stays in the state for the chords that
        // follow.
        if (length < wanted) {
            if (keys.size() < 4) {
                st->cellCount = std::max(1, st->cellCount / 2);
            } else {
                std::vector<UInt8> order(keys.begin(), keys.end());
                SwapRandomPairs(order.data(), static_cast<int>(order.size()), st->extension ? 0 : -1);
                // The first half of the shuffled keys survives, 5 leaving 2. The bass was taken
                // before this, so it remains the chord's lowest key even if that tone is dropped.
                order.resize(order.size() / 2);
                keys.assign(order.begin(), order.end());
                std::sort(keys.begin(), keys.end());
            }
        }
    }
    // The span adds tones an octave up (inside the part range, never repeating a key).
    const size_t base = keys.size();
    // The bound is the size before the loop, so only the original tones are raised: with a span of
    // 2, key 60 adds 72 and 84.
    for (SInt32 s = 0; s < st->span; ++s)
        for (size_t i = 0; i < base; ++i) {
            const SInt32 k = keys[i] + 12 * (s + 1);
            if (k >= std::max<SInt32>(low, 0) && k <= high && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        }
    if (st->oneOctave) {
        // Folds each key into the octave above the bass: over a bass of 60, 79 becomes 67. Tones
        // added by the span land on their originals, hence the second removal of duplicates.
        for (SInt32& k : keys) {
            while (k >= bass + 12) k -= 12;
            while (k < bass) k += 12;
            while (k > high && k - 12 >= low) k -= 12;
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
    std::sort(keys.begin(), keys.end());
    if (st->down) std::reverse(keys.begin(), keys.end());
    // The steps: the key list walked h times (the direction turning for order type 2), with
    // the alternate option every other step on the bass.
    std::vector<SInt32> steps;
    for (SInt32 pass = 0; pass < st->repeat; ++pass) {
        std::vector<SInt32> run = keys;
        if (st->orderType == 2 && (pass & 1)) std::reverse(run.begin(), run.end());
        for (size_t i = 0; i < run.size(); ++i) {
            steps.push_back(run[i]);
            // For keys 60 64 67 going up this gives 60 60 64 67 60 with the extension, and 60 64
            // 64 67 60 without it, where the next tone of the run is used instead of the bass.
            if (st->alternate && keys.size() > 2 && (i & 1) == 0) steps.push_back(st->extension ? bass : run[(i + 1) % run.size()]);
        }
    }
    if (steps.empty()) return;
    // The first collected note is the pattern for each new one: whatever is not overwritten below
    // comes from it, and so does the velocity when no contour applies.
    const SeqEvent& like = st->notes[0];
    SInt32 at = st->start;
    size_t k = 0;
    while (at < st->latestEnd && !st->refused) {
        const SInt32 cell = st->cells[st->cellIndex % std::max(1, st->cellCount)];
        st->cellIndex = (st->cellIndex + 1) % std::max(1, st->cellCount);
        SInt32 velocity = like.data[1] & 0x7F;
        bool rest = false;
        if (withContour && st->hasContour && st->contourCount > 0) {
            const SInt32 v = st->contour[st->contourIndex % st->contourCount];
            // Cells and contour turn on their own indexes, so 8 cells against 12 velocities
            // coincide again only after 24 notes. Rests use up a contour value too.
            st->contourIndex = (st->contourIndex + 1) % st->contourCount;
            if (v == 0) rest = true;
            else velocity = std::clamp<SInt32>(v + st->windowOffset, std::max<SInt32>(1, st->windowLow), std::min<SInt32>(127, st->windowHigh));
        }
        // A cell is both the note's length and the distance to the next one. The last note is cut
        // at the chord's end: with cells of 96 and 500 ticks to fill, the sixth starts at 480 and
        // lasts 20.
        const SInt32 duration = std::min(cell, st->latestEnd - at);
        if (!rest) {
            SeqEvent e = like;
            e.tick = static_cast<UInt32>(at);
            e.flags = kEventSelected;
            e.data[0] = static_cast<UInt8>(steps[k % steps.size()]);
            e.data[1] = static_cast<UInt8>(std::clamp<SInt32>(velocity, 1, 127));
            e.data[5] = 1;
            SetNoteDuration(&e, static_cast<UInt32>(std::max<SInt32>(1, duration)));
            if (AddGeneratedEvent(14, &e) != noErr) st->refused = true;
            else st->wrote = true;
        }
        // A rest also moves on to the next step, so it leaves out a tone and does not delay it.
        ++k;
        at += std::max<SInt32>(1, cell);
    }
}

// Draws step, rhythm and velocity contour once for the whole selection, then gathers its notes
// into chords and has RenderChord write each. Returns true only if at least one note was written.
bool ArpeggiateSelection(SInt32 mode)
{
    const GeneratorSettings& settings = *gGeneratorSettings;
    SInt32 r = RandomIndex(4);
    const bool c = RandomBit();
    ArpeggioState st;
    st.mode = mode;
    SInt32 s = RandomIndex(7);
    // Folding 5 and 6 back makes spans of 3 and 4 twice as likely as 0, 1 or 2.
    if (s == 5) s = 3;
    if (s == 6) s = 4;
    st.span = s;
    st.repeat = 1;
    const bool bass = IsBassTrackType();
    if (bass) {
        SInt32 q = 8;
        if (mode > 0) {
            q = 6;
            if (r == 2 || r == 3) r -= 2;
        }
        // The bass mostly stays within one octave: 7 times in 8 for mode 0 without a span and 3 in
        // 4 with one, or 5 in 6 and 2 in 3 for higher modes.
        if (s != 0) q /= 2;
        st.oneOctave = RandomIndex(q) != 0;
    } else if (mode > 0) {
        st.repeat = 2 + RandomBit();
    }
    if (BeginGeneratedEvents() != noErr) return false;
    if (s >= 3 && (r == 2 || r == 3))
        if (SevenIn8()) r = RandomBit() ? 0 : 1;
    st.variant = r;
    // Both 2 and 3 reach SetOrder as 3, so the direction is drawn once here and holds for all
    // chords.
    SetOrder(&st, r == 2 ? 3 : r);
    st.alternate = OneIn8();
    const SInt32 window = ThirtySecondTicks() - gPPQ / 128;
    st.extension = !(s == 0 && RandomIndex(20) == 0);

    // At least 1, because the rhythms below divide by the step.
    const SInt32 X = std::max<SInt32>(1, PickNoteValueForTempo(AllowedNoteValues()));
    st.step = X;
    st.stepThird = X / 3;
    const SInt32 density = Rb(settings.densityFrom, settings.densityTo);
    st.cellCount = 1;
    st.cells[0] = X;
    if (IsDottedValue(X)) {
        st.cellCount = 2;
        st.cells[1] = std::max<SInt32>(1, X / 3);
    }

    const int variability = settings.durationVariability;
    // Without variability only rhythm 0 can come up. At variability 2 the draw repeats until it is
    // something else.
    const SInt32 k = variability == 0 ? 1 : 6;
    SInt32 o;
    do {
        o = RandomIndex(k);
        if (bass && (o == 2 || o == 3)) o = RandomIndex(k);
    } while (variability == 2 && o == 0);
    // Shifted by one so that 0 stays free for an action that wrote nothing, set at the end.
    SetResultRhythm(o + 1);
    const SInt32 L = MulDivRound(X / 2, settings.articulation, 100);
    // Cells whose random part grows along the cycle, or shrinks in one case of eight. With a step
    // of 96, q is 24 and e is 12: the first cell is 72 plus up to 23 ticks, the second 60 plus up
    // to 35. A drawn count of 2 is replaced by the number of steps in four quarters.
    auto caseFive = [&] {
        SInt32 q = X / 4, e = X / 8;
        SInt32 n = 2 << RandomIndex(3);
        if (n == 2) n = 4 * gPPQ / X;
        if (OneIn8()) {
            q = q + e * n;
            e = -e;
        }
        SetCellCount(&st, static_cast<int>(n));
        for (int i = 0; i < st.cellCount; ++i) {
            const SInt32 qi = std::max<SInt32>(0, q + i * e);
            SetCellLength(&st, i, (X - qi) + RandomIndex(qi));
        }
    };
    switch (o) {
    case 0:
        if (!(variability == 0 || RandomIndex(16) == 1)) caseFive();
        break;
    case 1: {
        SetCellCount(&st, static_cast<int>(1 + RandomIndex(8)));
        for (int i = 0; i < st.cellCount; ++i) {
            SInt32 v = RandomIndex(X + (variability == 2 ? X / 2 : -4)) + L + 2;
            // With a step of 96, full articulation and variability 1, lengths run from 50 to 141.
            // Those above the step are mostly cut back to it, so many cells end up exactly on the
            // step.
            if (v > X && SevenIn8()) v = X;
            SetCellLength(&st, i, v);
        }
        break;
    }
    case 2: {
        const SInt32 n = RandomBit() ? 1 + RandomIndex(8) : 2 << (1 + RandomIndex(3));
        SetCellCount(&st, static_cast<int>(n));
        SetCellLength(&st, 0, X);
        const SInt32 rest = RandomIndex(X / 2 + (variability == 2 ? X : 0)) + L + 2;
        for (int i = 1; i < st.cellCount; ++i) SetCellLength(&st, i, rest);
        break;
    }
    case 3: {
        RandomBit();
        // A step longer than a quarter gives 0 here, which SetCellCount turns into 8.
        SetCellCount(&st, static_cast<int>(std::min<SInt32>(gPPQ / X, 8)));
        const SInt32 v = RandomIndex(2 * X / 3) + L + 2;
        for (int i = 0; i < st.cellCount; ++i) SetCellLength(&st, i, v);
        SetCellLength(&st, static_cast<int>(RandomIndex(st.cellCount)), X);
        break;
    }
    case 4: {
        const SInt32 e = std::max<SInt32>(1, X / 8);
        SetCellCount(&st, static_cast<int>(std::min<SInt32>(2 * gPPQ / X, 8)));
        SetCellLength(&st, 0, X - e + RandomIndex(e));
        for (int i = 1; i < st.cellCount; ++i) SetCellLength(&st, i, e + RandomIndex(X - e) + L);
        break;
    }
    default: caseFive(); break;
    }

    // The velocity contour.
    const SInt32 vLow = settings.velocityLow, vHigh = std::max(settings.velocityLow, settings.velocityHigh);
    bool contour = mode >= 5;
    if (!contour) contour = SevenIn8() && settings.velocitySpread != 0;
    if (contour) {
        const bool walk = RandomBit();
        SInt32 n;
        if (c) {
            n = 2 + RandomIndex(32);
        } else {
            const SInt32 pick = RandomIndex(5);
            static const SInt32 kLengths[9] = {2, 3, 4, 4, 6, 8, 8, 12, 16};
            n = pick <= 1 ? kLengths[RandomIndex(9)] : pick <= 3 ? 2 + RandomIndex(11) : 2 + RandomIndex(32);
        }
        // Modes from 5 up fill the whole contour, and the density test below leaves them without
        // rests.
        if (mode >= 5) n = kArpeggioCells;
        n = std::min<SInt32>(n, kArpeggioCells);
        if (walk) VelocityWalk(st.contour, static_cast<int>(n), vLow, vHigh);
        bool any = false;
        for (SInt32 i = 0; i < n; ++i) {
            if (mode < 5 && !Chance(density)) st.contour[i] = 0;
            else if (!walk) st.contour[i] = static_cast<UInt8>(Rb(vLow, vHigh));
            any = any || st.contour[i] != 0;
        }
        // If density turned every entry into a rest, nothing would sound, so the last one gets a
        // velocity of at least 1.
        if (!any) st.contour[n - 1] = static_cast<UInt8>(std::max<SInt32>(1, Rb(vLow, vHigh)));
        if (n < 8) {
            SInt32 lo = 127, hi = 0;
            for (SInt32 i = 0; i < n; ++i)
                if (st.contour[i]) {
                    lo = std::min<SInt32>(lo, st.contour[i]);
                    hi = std::max<SInt32>(hi, st.contour[i]);
                }
            st.windowLow = lo - RandomIndex(lo) + 1;
            st.windowHigh = hi + RandomIndex(127 - hi);
            // The wider the pattern, the smaller the possible shift: velocities from 60 to 90 give
            // (60 - 90 + 127) / 6 = 16. It is drawn once and holds for all chords.
            st.windowOffset = RandomSymmetric((lo - hi + 127) / 6);
        }
        st.contourCount = static_cast<int>(n);
        st.hasContour = true;
    } else {
        std::fill(std::begin(st.contour), std::end(st.contour), UInt8{64});
        st.contourCount = kArpeggioCells;
    }

    // Chords of the selection, each rendered when the next begins.
    const SInt32 shortNote = ThirtySecondTicks();
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (list) {
        for (UInt32 offset : AcceptedNoteOffsets()) {
            const SeqEvent* e = reinterpret_cast<const SeqEvent*>(*list + offset);
            const SInt32 t = static_cast<SInt32>(UInt32(e->tick)), d = static_cast<SInt32>(NoteDuration(e));
            // Measured from the chord's first note, not from the one before: with a window of 45
            // ticks, notes at 0, 30 and 60 split at 60.
            if (st.noteCount > 0 && t - st.start > window) {
                RenderChord(&st, X, true);
                st.noteCount = 0;
            }
            // Very short notes are left out of a chord already begun, but one can still open a
            // chord.
            if (st.noteCount > 0 && d <= shortNote) continue;
            if (st.noteCount == 0) {
                st.start = t;
                st.latestEnd = t + d;
            }
            st.notes[st.noteCount++] = *e;
            st.latestEnd = std::max(st.latestEnd, t + d);
            // Rendering a full chord at once keeps the note array within bounds; further notes of
            // the same chord start a new one.
            if (st.noteCount == kArpeggioChordNotes) {
                RenderChord(&st, X, true);
                st.noteCount = 0;
            }
        }
        // No later note follows to set off the last chord, so it is rendered here. With nothing
        // collected the call returns at once.
        RenderChord(&st, X, true);
    }
    // The selected notes have to stay until here, since the loop above reads them by their offsets
    // in the list.
    DeleteFilteredEvents();
    FlushGeneratedEvents();
    if (st.wrote && settings.articulation == 100 && OneIn16()) {
        DurationRecord legato;
        legato.mode = 2;
        legato.flags = 4;
        legato.limit = static_cast<UInt8>(std::clamp<SInt32>(SixteenthTicks() / 4, 1, 255));
        DurationEdit(legato);
    }
    if (!st.wrote) SetResultRhythm(0);
    return st.wrote;
}
