/*
 * Reworks generated phrases in place: shifts them into a playable range, adds a parallel harmony,
 * varies velocities and appends answering note runs. Pitches are stored as scale steps around a
 * root, so moving by an octave means moving by the phrase's own steps per octave, not by 12. Range
 * fitting works on units, where a joined run moves as one so that its notes keep their relative
 * pitches. The harmony code first rewrites the steps chromatically, after which step and semitone
 * arithmetic agree. That path also rewrites the chord contexts it is given, so later readers of
 * those contexts see the changed scale.
 */
#include "compose/RangeFitting.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/PhraseOps.h"
#include "compose/TakeGeneration.h"
#include "shell/RandomNumbers.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

// Caps the stored count so that loops over the notes stay inside the phrase arrays.
int Count(const PhraseRecord& phrase) { return std::min<int>(phrase.noteCount, kPhraseNotes); }

// Saturates instead of wrapping: a step of 130 is stored as 127, so a move at the limit can be
// shorter than asked.
SInt8 ToStep(SInt32 v) { return static_cast<SInt8>(std::clamp<SInt32>(v, -128, 127)); }

// The base key of a phrase's steps: the centre, an octave lower for roots of 7 and above.
SInt32 StepBase(SInt32 centre, SInt32 root) { return centre - (root >= 7 ? 12 : 0); }

// The notes of the unit (a tied run counts as one) that starts at i; returns its last note.
int UnitEnd(const PhraseRecord& phrase, int i)
{
    const int n = Count(phrase);
    int last = i;
    while (last + 1 < n && IsJoined(phrase, last)) ++last;
    return last;
}

// Both ends are inclusive, so first and last may be the same note.
void MoveUnit(PhraseRecord& phrase, int first, int last, SInt32 by)
{
    for (int j = first; j <= last; ++j) phrase.pitches[j] = ToStep(phrase.pitches[j] + by);
}

// One sounding note is enough to make the whole unit count as sounding.
bool IsRestUnit(const PhraseRecord& phrase, int first, int last)
{
    for (int j = first; j <= last; ++j)
        if (!(phrase.noteFlags[j] & kNoteRest)) return false;
    return true;
}

// The unit's harmony width in steps: the harmony interval scaled, an octave for a chord note.
SInt32 UnitWidth(const PhraseRecord& phrase, int first, int last, SInt32 steps)
{
    // Starting from 0 means intervals below the note add no width; only harmony above it matters
    // for the upper limit.
    SInt32 w = 0;
    for (int j = first; j <= last; ++j) {
        // Intervals are in twelfths of an octave and get scaled to steps: 7 in a seven-step scale
        // gives 7 * 7 / 12 = 4.
        if (phrase.noteFlags[j] & kNoteChord) w = std::max(w, steps);
        else if (HasChordInterval(phrase.chordIntervals[j])) w = std::max<SInt32>(w, phrase.chordIntervals[j] * steps / 12);
    }
    return w;
}

// Semitones above the note. Three of the nine entries are 0, and a 0 leads to a draw from the
// octave offsets below.
constexpr SInt8 kHarmonyIntervals[9] = {0, 0, 0, 3, 4, 5, 7, 9, 10};
constexpr SInt32 kOctaveOffsets[4] = {-24, -12, 12, 24};

}  // namespace

// Returns the shift applied to the whole phrase, in steps. Later moves of single units are not
// included, and 0 means that no common shift was made.
SInt32 FitPhraseToRange(PhraseRecord& phrase, const ChordContext* span)
{
    // Without a span there is no scale or chord to measure steps against, so the phrase stays
    // untouched.
    if (!span || Count(phrase) == 0) return 0;
    SInt32 root = span->scaleRoot;
    SInt32 steps = phrase.stepsPerOctave ? phrase.stepsPerOctave : (span->scaleSteps ? span->scaleSteps : 7);
    if (phrase.endFlags & kEndChordSteps) {
        root = span->chordRoot;
        // At least 1, because the loops below advance by steps and would not end with 0.
        steps = std::max(std::popcount(static_cast<unsigned>(span->chordMask & 0xFFF)), 1);
        phrase.stepsPerOctave = static_cast<UInt8>(steps);
    }
    // The range is half open: a pitch equal to range.high is already too high.
    const StepRange range = RangeForTransposition(phrase, CentreOctave(), root, steps);
    const StepRange pitches = PhrasePitchSpan(phrase);
    if (pitches.low > pitches.high || range.low >= range.high) return 0;

    SInt32 d = 0;
    // Whole octaves only, so scale degrees survive. With 7 steps, a range of 0 to 14 and pitches
    // 10 to 16, d becomes -7 and the phrase lands on 3 to 9.
    for (SInt32 h = pitches.high; h >= range.high; h -= steps) d -= steps;
    for (SInt32 l = pitches.low; l < range.low; l += steps) d += steps;
    if (d == 0) return 0;
    if (pitches.low + d >= range.low && pitches.high + d < range.high) {
        TransposePhrase(phrase, d);
        return d;
    }

    // The phrase is wider than its range: it moves by one octave at most, and then unit by
    // unit.
    if (std::abs(d) > steps) d = d > 0 ? steps : -steps;
    TransposePhrase(phrase, d);
    const int n = Count(phrase);
    // Starts at -1 so that the first unit moved down can take along everything from note 0.
    int lastMoved = -1;  // the end of the last unit moved down
    for (int i = 0; i < n; ++i) {
        const int last = UnitEnd(phrase, i);
        if (IsRestUnit(phrase, i, last)) {
            i = last;
            continue;
        }
        SInt32 low, high;
        RunPitchRange(phrase, i, &low, &high);
        const SInt32 w = UnitWidth(phrase, i, last, steps);
        // The harmony above the unit counts too, so a unit whose own notes fit may still have to
        // go down.
        if (high + w >= range.high) {
            MoveUnit(phrase, i, last, -steps);
            // The units since the last moved one follow it down while they stay in range.
            for (int j = lastMoved + 1; j < i; ++j) {
                const int e = UnitEnd(phrase, j);
                SInt32 lo, hi;
                RunPitchRange(phrase, j, &lo, &hi);
                if (!IsRestUnit(phrase, j, e) && lo - steps >= range.low) MoveUnit(phrase, j, e, -steps);
                j = e;
            }
            lastMoved = last;
        } else {
            // Only a unit lying wholly below the range, harmony included, is raised here; the
            // guard bounds the climb at 20 octaves.
            for (int guard = 0; high + w < range.low && guard < 20; ++guard) {
                MoveUnit(phrase, i, last, steps);
                high += steps;
            }
        }
        // After a downward shift, notes below step 0 lose their narrow harmony, and the lower the
        // note, the wider the interval that goes. With 7 steps, a note at -3 loses intervals up to
        // 3 and one at -7 loses intervals up to 7. Chord notes and bend targets are left alone.
        if (d < 0) {
            for (int j = i; j <= last; ++j) {
                const SInt32 p = phrase.pitches[j];
                if (p >= 0 || (phrase.noteFlags[j] & (kNoteChord | kNoteBendTarget))) continue;
                const SInt32 limit = p <= -steps ? 7 : 3;
                if (HasChordInterval(phrase.chordIntervals[j]) && phrase.chordIntervals[j] <= limit)
                    phrase.chordIntervals[j] = kNoChordInterval;
            }
        }
        i = last;
    }
    // A second pass over the bare pitches, without harmony width, catches units that one octave
    // did not bring home.
    for (int i = 0; i < n; ++i) {
        const int last = UnitEnd(phrase, i);
        if (!IsRestUnit(phrase, i, last)) {
            SInt32 low, high;
            RunPitchRange(phrase, i, &low, &high);
            for (int guard = 0; low < range.low && guard < 20; ++guard, low += steps, high += steps)
                MoveUnit(phrase, i, last, steps);
            // The lower limit wins: a unit goes down only if its lowest note still stays in range,
            // so this cannot undo the raise above.
            for (int guard = 0; high >= range.high && low - steps >= range.low && guard < 20; ++guard, high -= steps, low -= steps)
                MoveUnit(phrase, i, last, -steps);
        }
        i = last;
    }
    return d;
}

// Rewrites scale steps as semitone steps from the same root and base, keeping the sounding keys.
// The whole phrase is then marked as chromatic, so count has to cover all notes in use: those
// beyond it keep their old step numbers.
void ChromaticisePhrase(UInt16 scaleMask, int stepsPerOctave, SInt32 centre, PhraseRecord& phrase, int count)
{
    if (stepsPerOctave == 12) return;
    const SInt32 root = PitchClassFrom(phrase.scaleRoot, 0);
    const SInt32 base = StepBase(centre, root);
    // With no step count given, the scale's size is taken from the number of classes in its mask.
    const int steps = stepsPerOctave > 0 ? stepsPerOctave : std::max(std::popcount(static_cast<unsigned>(scaleMask & 0xFFF)), 1);
    for (int i = 0; i < std::min(count, kPhraseNotes); ++i) {
        const SInt32 key = StepToPitch(scaleMask, phrase.pitches[i], base, root, steps);
        phrase.pitches[i] = ToStep(PitchToStep(key, 0xFFF, root, base, 12, nullptr));
    }
    phrase.heldScale = 0xFFF;
    phrase.stepsPerOctave = 12;
}

// Gives each sounding note up to count a harmony interval, drawn once for the whole phrase.
// Changes both the phrase and the contexts it covers.
void AddParallelHarmony(PhraseRecord& phrase, ChordContext* span, int count)
{
    if (!span) return;
    count = std::min(count, kPhraseNotes);
    ClearFlagEverywhere(phrase, kNoteHeld);
    // A phrase without a scale of its own takes the span's. This must come before the contexts are
    // widened below, or the steps would be read against all twelve classes.
    if (phrase.heldScale == 0) {
        phrase.heldScale = span->scaleMask;
        phrase.stepsPerOctave = span->scaleSteps;
    }
    const SInt32 centre = CentreOctave();
    ChromaticisePhrase(phrase.heldScale, phrase.stepsPerOctave, centre, phrase, count);
    const SInt32 root = PitchClassFrom(phrase.scaleRoot, 0);
    // The spans the notes reach hear every class from now on.
    SInt32 tick = static_cast<SInt32>(UInt32(gScratchEvent.tick));
    SInt32 reach = tick;
    // Only the size of a duration counts here, so negative ones also extend the reach.
    for (int i = 0; i < count; ++i) reach += std::abs(phrase.durations[i]);
    reach = std::min<SInt32>(reach, gSelectionEnd.tick);
    for (ChordContext* c = span;; ++c) {
        c->scaleMask = 0xFFF;
        c->scaleSteps = 12;
        c->scaleRoot = static_cast<UInt8>(root);
        // The first context is always changed; the walk then stops at the end of the list or once
        // a context covers the reach. Without a list end only the first is touched.
        if (!gContextsEnd || c + 1 >= gContextsEnd || c->end >= reach) break;
    }

    const SInt32 c = kHarmonyIntervals[RandomIndex(9)];
    const SInt32 f = c == 0 ? kOctaveOffsets[RandomIndex(4)] : 0;
    const SInt32 base = StepBase(centre, root);
    // The scale root was overwritten just above, so this is the distance from the phrase's root to
    // the chord's.
    const SInt32 shift = SInt32(span->chordRoot) - SInt32(span->scaleRoot);
    for (int i = 0; i < count; ++i) {
        if (phrase.noteFlags[i] & kNoteRest) continue;
        SInt32 k = base + root + phrase.pitches[i];
        if (AvoidDegree(k, span, span->scaleRoot, true)) {
            // The snapped pitch is written back, so the melody itself changes, not just its
            // harmony.
            k = SnapPitchToMask(k, span->chordMask, span->chordRoot, 0, -1);
            phrase.pitches[i] = ToStep(k - base - root);
        }
        // This shift is used only for choosing the harmony; it is not stored in the pitch.
        if ((phrase.noteFlags[i] & kNoteKeepsScale) || ((span->flags & kContextToChord) && phrase.method != kMethodTrackSync))
            k += shift;
        SInt32 h = c + k;
        // A joined run is judged as a whole: if any of its notes or their harmonies is to be
        // avoided, the interval falls back to the octave offset alone, or 0 when a nonzero
        // interval was drawn.
        if (IsInJoinedRun(phrase, i)) {
            const int first = JoinedRunStart(phrase, i);
            const int last = UnitEnd(phrase, first);
            bool avoid = false;
            for (int j = first; j <= last; ++j) {
                const SInt32 kj = base + root + phrase.pitches[j];
                avoid |= AvoidDegree(kj, span, span->scaleRoot, true) != 0;
                avoid |= AvoidDegree(kj + c, span, span->scaleRoot, true) != 0;
            }
            if (avoid) h = k;
        } else if (AvoidDegree(h, span, span->scaleRoot, true)) {
            h = SnapPitchToMask(h, span->chordMask, span->chordRoot, 0, -1);
        }
        // Stored relative to the note: k = 60 and c = 4 give 4 if nothing was snapped, while c = 0
        // with f = -12 gives -12.
        phrase.chordIntervals[i] = ToStep(h - k + f);
        if (HasChordInterval(phrase.chordIntervals[i])) {
            if (RandomBit()) phrase.noteFlags[i] &= static_cast<UInt16>(~kNoteChord);
            if (RandomBit()) phrase.noteFlags[i] &= static_cast<UInt16>(~kNoteLong);
        }
    }
}

// Moves velocities by up to amount either way and leaves random gaps of one to six entries
// unchanged.
void JitterVelocities(PhraseRecord& phrase, SInt32 amount)
{
    const int n = std::min<int>(phrase.velocityCount, kPhraseNotes);
    const SInt32 a = std::max<SInt32>(amount, 0);
    const int notes = Count(phrase);
    for (int j = 0; j < n; ++j) {
        // Draws above 2a are skips. With a = 10 the draw is 0 to 26: 13 adds 3, while 24 leaves
        // this entry and the next three alone.
        const SInt32 r = RandomIndex(2 * a + 7);
        if (r > 2 * a) {
            j += static_cast<int>(r - 2 * a) - 1;
            continue;
        }
        // The top bit is not part of the velocity and is carried over unchanged.
        const UInt8 high = phrase.velocityPattern[j] & 0x80;
        const SInt32 v = phrase.velocityPattern[j] & 0x7F;
        SInt32 nv = ClampToVelocityRange(v + r - a);
        // The pattern can be longer than the phrase, so its index wraps onto the notes; the notes
        // > 0 test also prevents a division by zero.
        if (notes > 0 && JoinedRunLength(phrase, j % notes) > gSubPulseTicks && (phrase.marks[j] == 1 || phrase.marks[j] == 2))
            phrase.marks[j] = 0;
        // If the clamp swallowed the change, the same amount is tried in the other direction.
        if (nv == v) nv = std::clamp<SInt32>(v - (r - a), 1, 127);
        phrase.velocityPattern[j] = static_cast<UInt8>(high | (nv & 0x7F));
    }
}

// Looks for nA notes in a row of length a, or nB of length b, and follows them with a run in the
// other rhythm. Returns the index after the new notes, or 0 if nothing was changed.
int InsertNoteRun(PhraseRecord& phrase, const ChordContext* span, const UInt8* starts, int startCount, SInt32 a,
                  int nA, SInt32 b, int nB)
{
    const int n = Count(phrase);
    if (n == 0 || nA <= 0 || nB <= 0) return 0;
    if (IsCompoundMeter()) {
        a = a * 3 / 2;
        b = b * 3 / 2;
    }
    int i = startCount > 0 && starts ? starts[RandomIndex(startCount)] : 0;
    if (i >= n) i = 0;
    int countA = 0, countB = 0;
    bool groupA = false, found = false;
    // Visits each note at most once, wrapping at the end. The counts restart there, so a group
    // never spans the end and first stays inside the phrase.
    for (int walked = 0; walked < n; ++walked, ++i) {
        if (i >= n) {
            i = 0;
            countA = countB = 0;
        }
        const SInt32 d = phrase.durations[i];
        if (d == a) {
            ++countA;
            countB = 0;
        } else if (d == b) {
            ++countB;
            countA = 0;
        } else {
            countA = countB = 0;
        }
        if (countA == nA || countB == nB) {
            groupA = countA == nA;
            found = true;
            break;
        }
    }
    if (!found) return 0;
    const int size = groupA ? nA : nB;
    const int runLength = groupA ? nB : nA;
    const int first = i - size + 1;
    // Checked before any write, so a run that does not fit leaves the phrase as it was.
    if (i + 1 + runLength >= kPhraseNotes) return 0;
    const bool rrp = phrase.pitchFlags & kPitchRrp;
    if (rrp && phrase.pitches[first] == phrase.pitches[i]) return 0;

    const bool e = RandomBit();
    UInt32 w = NextRandom();
    // Clearing bit 14 rules out the in-place conversion below when the group opens with a repeated
    // pitch.
    if (size >= 2 && phrase.pitches[first] == phrase.pitches[first + 1]) w &= ~((1u << 6) | (1u << 14));

    if (groupA && nA == 3 && nB == 4 && (w & (1u << 14)) && n < 127) {
        // Three eighth triplets become four sixteenths in place.
        ShiftNotes(phrase, first, 1, false);
        // The group's last note is copied into the opened slot, so notes x y z become z x y z.
        CopyNote(phrase, first + 3, phrase, first, false, false, false, false);
        for (int j = first; j < first + 4; ++j) phrase.durations[j] = static_cast<SInt16>(b);
        return first + 4;
    }

    // The run becomes the end of the phrase: notes that stood after the group are overwritten or
    // cut off.
    SetNoteCount(phrase, i + 1 + runLength);
    phrase.plannedCount = phrase.noteCount;
    // Otherwise the group's last note would be tied into the run.
    phrase.noteFlags[i] &= static_cast<UInt16>(~kNoteTied);
    const SInt16 length = static_cast<SInt16>(groupA ? b : a);
    // The run first repeats the group's pitches. After a group of three with a run of four, three
    // notes are copied and the fourth continues stepwise. At least one copy is made, so the two
    // notes looked back on below exist.
    const int copies = std::min(nA, runLength);
    for (int j = 0; j < copies; ++j) {
        const int at = i + 1 + j;
        CopyNote(phrase, at - size, phrase, at, false, false, false, false);
        phrase.durations[at] = length;
        if (rrp && size == 1) FitNoteToChord(phrase, span, at, phrase.pitches[at - 1] + (e ? 1 : -1));
    }
    for (int j = copies; j < runLength; ++j) {
        const int at = i + 1 + j;
        CopyNote(phrase, at - 1, phrase, at, false, false, false, false);
        const int dir = phrase.pitches[at - 1] >= phrase.pitches[at - 2] ? 1 : -1;
        phrase.pitches[at] = ToStep(phrase.pitches[at - 1] + dir);
        phrase.durations[at] = length;
        ClearNoteValues(phrase, at);
    }

    // When bit 1 is clear, the copied pitches are replaced by a stepwise line from the group's
    // last note. As that bit is 0 here, the opening offset can only be 1 or -1.
    if (!(w & 0x2)) {
        SInt32 t = phrase.pitches[i];
        if ((w & 0xC) || rrp) t += (w & 3) ? SInt32(w & 3) : -1;
        SInt32 r = (w & 0x8000) ? -1 : 1;
        // The direction flips after the next pitch is already set. From t = 5 upwards with four
        // notes and turn = 2 the line is 5, 6, 7, 6, if the chord fit changes nothing. A turn of 0
        // never flips.
        const int turn = RandomIndex(runLength + 1);
        for (int j = 0; j < runLength; ++j) {
            const int at = i + 1 + j;
            FitNoteToChord(phrase, span, at, t);
            ClearNoteValues(phrase, at);
            t = phrase.pitches[at] + r;
            if (j + 1 == turn) r = -r;
        }
    }
    return i + 1 + runLength;
}

// The two rhythms of a figure fill the same time. At 480 ticks per quarter, figure 0 pairs 3 x 160
// with 4 x 120, and figure 3 pairs 2 x 480 with 6 x 160. Unknown figures change nothing and return
// 0.
int InsertNoteRunFigure(PhraseRecord& phrase, const ChordContext* span, const UInt8* starts, int startCount, int figure)
{
    const SInt32 q = std::max<SInt32>(gPPQ, 1);
    switch (figure) {
    case 0: return InsertNoteRun(phrase, span, starts, startCount, q / 3, 3, q / 4, 4);
    case 1: return InsertNoteRun(phrase, span, starts, startCount, q, 1, q / 3, 3);
    case 2: return InsertNoteRun(phrase, span, starts, startCount, q / 3, 3, q / 6, 6);
    case 3: return InsertNoteRun(phrase, span, starts, startCount, q, 2, q / 3, 6);
    default: return 0;
    }
}

// True if fewer than a quarter of the sounding notes are joined and no two joins follow each
// other. One in four gives 256 / 4 = 64 and fails; one in five gives 51 and passes. A phrase of
// rests gives false.
bool FewJoinedNotes(const PhraseRecord& phrase)
{
    const int n = Count(phrase);
    int joined = 0, sounding = 0;
    for (int i = 0; i < n; ++i) {
        if (IsJoined(phrase, i) && IsJoined(phrase, i + 1) && i + 1 < n) return false;
        joined += IsJoined(phrase, i);
        sounding += !(phrase.noteFlags[i] & kNoteRest);
    }
    if (sounding == 0) return false;
    return joined * 256 / sounding < 64;
}

// Measures from i to the end of its run, so a start in the middle ignores the earlier notes. An
// index outside the arrays yields 127 and -128, a lowest above the highest. Either output may be
// null.
void RunPitchRange(const PhraseRecord& phrase, int i, SInt32* lowest, SInt32* highest)
{
    SInt32 lo = 127, hi = -128;
    if (i >= 0 && i < kPhraseNotes) {
        const int last = UnitEnd(phrase, i);
        for (int j = i; j <= last; ++j) {
            lo = std::min<SInt32>(lo, phrase.pitches[j]);
            hi = std::max<SInt32>(hi, phrase.pitches[j]);
        }
    }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
}

// Clears to the end of the arrays, not just to the note count, which is not set here. A negative i
// clears from the first note.
void ClearNotesFrom(PhraseRecord& phrase, int i)
{
    for (int j = std::max(i, 0); j < kPhraseNotes; ++j) {
        ClearNote(phrase, j);
        phrase.durations[j] = 0;
    }
}
