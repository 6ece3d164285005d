/*
 * Edits phrases held as parallel per-note arrays in a PhraseRecord and makes the random choices
 * about their length, repetition, ending, contour and velocities. A joined run is marked by
 * kNoteTied on the earlier note of each pair, so runs are found by walking the flags. CloseOnGrid
 * measures with TotalLength, takes a unit from GridUnit and lets FillToGrid close the gap;
 * RepeatPhrase does this first and then copies notes. SetNoteCount drops kPitchHasVelocities when
 * the count changes, and AssignVelocities sets it again. Results also depend on shared state: the
 * random generator, the generator settings, the conductor state and the note value table.
 */
#include "compose/PhraseOps.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compose/ArticulationVelocity.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/MelodicLine.h"
#include "midi/MidiClock.h"
#include "shell/RandomNumbers.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

bool InRange(int i) { return i >= 0 && i < kPhraseNotes; }

// The stored count is capped at the array size, so loops over it stay inside the arrays even if
// noteCount holds more.
int Count(const PhraseRecord& phrase) { return std::min<int>(phrase.noteCount, kPhraseNotes); }

// Durations are stored in 16 bits; a longer sum saturates at 32767 instead of wrapping to a
// negative length.
SInt16 ClampDuration(SInt32 d) { return static_cast<SInt16>(std::clamp<SInt32>(d, -32768, 32767)); }

// One note's fields, taken whole so that a copy within one record reads before it writes.
struct NoteFields {
    SInt8 pitch;
    UInt8 mark;
    SInt16 duration;
    UInt8 velocity;
    SInt16 written;
    UInt16 flags;
    SInt8 interval;
    UInt8 value;
    UInt8 accent;
};

// Takes the raw entries at i, without the wrap that CopyNote applies to written durations and
// velocities. DeleteNote needs it that way, because it moves the stored patterns themselves.
NoteFields ReadNote(const PhraseRecord& p, int i)
{
    return NoteFields{p.pitches[i], p.marks[i], p.durations[i], p.velocityPattern[i], p.writtenDurations[i],
                      p.noteFlags[i], p.chordIntervals[i], p.noteValues[i], p.accentRequests[i]};
}

void WriteNote(PhraseRecord& p, int i, const NoteFields& n)
{
    p.pitches[i] = n.pitch;
    p.marks[i] = n.mark;
    p.durations[i] = n.duration;
    p.velocityPattern[i] = n.velocity;
    p.writtenDurations[i] = n.written;
    p.noteFlags[i] = n.flags;
    p.chordIntervals[i] = n.interval;
    p.noteValues[i] = n.value;
    p.accentRequests[i] = n.accent;
}

int LastSounding(const PhraseRecord& p)
{
    for (int i = Count(p) - 1; i >= 0; --i)
        if (!(p.noteFlags[i] & kNoteRest)) return i;
    return -1;
}

}  // namespace

// ---- Slots --------------------------------------------------------------------------------------

bool IsJoined(const PhraseRecord& phrase, int i) { return i >= 0 && i < 127 && (phrase.noteFlags[i] & kNoteTied); }

// The tie flag sits on the earlier note, so a note learns that it continues a run only from its
// predecessor; note 0 never does.
bool IsJoinedFromPrevious(const PhraseRecord& phrase, int i) { return i > 0 && IsJoined(phrase, i - 1); }

bool IsInJoinedRun(const PhraseRecord& phrase, int i) { return IsJoined(phrase, i) || IsJoinedFromPrevious(phrase, i); }

void SetNoteCount(PhraseRecord& phrase, int n)
{
    n = std::clamp(n, 0, kPhraseNotes);
    // A read position past the new end starts over, and stored velocities count as outdated once
    // the number of notes differs.
    if (phrase.velocityIndex > n) phrase.velocityIndex = 0;
    if (phrase.noteCount != n) phrase.pitchFlags &= static_cast<UInt8>(~kPitchHasVelocities);
    phrase.noteCount = static_cast<UInt16>(n);
    // The slots past the end lose flags and marks, because IsJoined and the whole-array flag loops
    // look at them without checking the count.
    for (int i = n; i < kPhraseNotes; ++i) {
        phrase.noteFlags[i] = 0;
        phrase.marks[i] = 0;
    }
}

SInt32 JoinedRunDuration(const PhraseRecord& phrase, int i)
{
    // Sums forward from i, not from the start of the run, and stops before a note flagged
    // kNoteChord. With lengths 120, 120, 240 all tied and the third flagged, this gives 240 while
    // JoinedRunLength gives 480.
    if (!InRange(i)) return 0;
    SInt32 sum = phrase.durations[i];
    while (IsJoined(phrase, i) && i + 1 < kPhraseNotes && !(phrase.noteFlags[i + 1] & kNoteChord)) sum += phrase.durations[++i];
    return sum;
}

SInt32 JoinedRunLength(const PhraseRecord& phrase, int i)
{
    if (!InRange(i)) return 0;
    SInt32 sum = phrase.durations[i];
    while (IsJoined(phrase, i) && i + 1 < kPhraseNotes) sum += phrase.durations[++i];
    return sum;
}

int JoinedRunStart(const PhraseRecord& phrase, int i)
{
    while (i > 0 && IsJoinedFromPrevious(phrase, i)) --i;
    return i;
}

int LastPitchRunStart(const PhraseRecord& phrase, int i)
{
    // Goes back only while the tie also keeps the pitch, so a run tied across a pitch change is
    // cut there; JoinedRunStart would go on to its first note.
    int start = i;
    for (int k = i - 1; k >= 0 && IsJoined(phrase, k) && phrase.pitches[k] == phrase.pitches[k + 1]; --k) start = k;
    return start;
}

// ---- Run decisions ------------------------------------------------------------------------------

void CountOffBeatNotes(Handle events, OffBeatCounts* counts)
{
    if (!events || !*events || gPPQ < 3) return;
    // With 480 ticks per quarter the triplet grid is 160 and the sixteenth grid 120. A note 320
    // into the bar is 0 from the triplet grid and 40 from the straight one, so it counts as
    // triplet; one at 360 is 40 and 0 away and counts as straight.
    const SInt32 triplet = gPPQ / 3, sixteenth = std::max<SInt32>(1, gPPQ / 4);
    const SInt32 from = static_cast<SInt32>(gSelectionStart.tick), to = static_cast<SInt32>(gSelectionEnd.tick);
    // The conversion gets a pointer to this local copy, so whatever it updates while walking the
    // events leaves the global conductor state alone.
    ConductorState state = gConductorState;
    const SInt32 halfBeat = std::max<SInt32>(1, static_cast<SInt32>(state.ticksPerBeat) / 2);
    // An event with tick 0 ends the walk. The break at the selection end relies on the events
    // being in tick order.
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*events); UInt32(e->tick) != 0; e = NextEventPtr(e)) {
        const SInt32 tick = static_cast<SInt32>(UInt32(e->tick));
        if (tick < from) continue;
        if (tick >= to) break;
        if ((e->status & 0xF0) != 0x90) continue;
        SInt32 bars = 0, into = 0;
        TicksToBarAndRemainderIn(tick, gCurrentSection, &state, &bars, &into);
        // The first tick of a bar lies on both grids and says nothing about the feel.
        if (into == 0) continue;
        const SInt32 rt = into % triplet, d = std::min(rt, triplet - rt);
        // A note exactly halfway between two triplet points is left out. At 480 ticks per quarter
        // that is 80 from either point, which includes the plain eighth at 240.
        if (2 * d == triplet) continue;
        const SInt32 rs = into % sixteenth, rh = into % halfBeat;
        const SInt32 straight = std::min(std::min(rs, sixteenth - rs), std::min(rh, halfBeat - rh));
        if (d < straight)
            ++counts->triplet;
        else
            ++counts->straight;
    }
}

bool PreferTriplets()
{
    // Triplets must be among the allowed note values before the other tracks are asked at all.
    if (!(AllowedNoteValues() & kTripletNoteValues) || !gCurrentSection) return false;
    OffBeatCounts counts;
    for (UInt16 n = 0; n < gCurrentSection->trackCount; ++n) {
        TrackRecord* t = GetNthTrackRecord(n);
        if (!t || t == gCurrentTrack || (t->playFlags & kTrackMute)) continue;
        Handle events = t->events.get();
        // A handle no larger than the end marker holds no events to count.
        if (!events || GetHandleSize(events) <= static_cast<Size>(kEndMarkerSize)) continue;
        CountOffBeatNotes(events, &counts);
    }
    // The majority over all the counted tracks decides. A tie, including the case where nothing
    // was counted, is settled by a coin toss.
    if (counts.triplet != counts.straight) return counts.triplet > counts.straight;
    return RandomBit();
}

SInt32 GridUnitByTempo(bool triplet)
{
    if (triplet) return EighthTripletTicks();
    return GetScaledTempo() < 1300 ? SixteenthTicks() : EighthTicks();
}

// ---- Small tests and sums -----------------------------------------------------------------------

bool LengthAllowed(int k)
{
    // The value must first be in the allowed mask; its weight then serves as the chance that it
    // passes, so repeated calls with the same k can differ.
    if (k < 0 || k >= kNoteValueCount || !(AllowedNoteValues() >> k & 1u)) return false;
    return Chance(gGeneratorSettings->noteWeights[k]);
}

void PercentOf(double* acc, SInt32 a, SInt32 b)
{
    if (b != 0) *acc += static_cast<double>(a) * 100.0 / b;
}

double ScaledSpan(double a, SInt32 b, SInt32 c)
{
    if (c == 0) return 0;
    return a * (b - static_cast<SInt32>(gSelectionStart.tick)) / c;
}

int StepIndexOfPitch(const PhraseRecord& phrase, int pitchClass, int n)
{
    if (n <= 0) return -1;
    // The double remainder brings negative steps into 0..n-1: step -1 with n 7 becomes 6.
    for (int i = 0; i < Count(phrase); ++i)
        if (((phrase.pitches[i] % n) + n) % n == pitchClass) return i;
    return -1;
}

int LongestNote(const PhraseRecord& phrase, int n)
{
    n = std::min(n, kPhraseNotes);
    int best = 0;
    // The strict comparison keeps the earliest of equally long notes. Index 0 is also the answer
    // for an empty phrase.
    for (int i = 1; i < n; ++i)
        if (phrase.writtenDurations[i] > phrase.writtenDurations[best]) best = i;
    return best;
}

SInt32 NearestAllowedLength(SInt32 len, UInt32 mask, bool triplets)
{
    RefreshNoteValueTicks();
    // The entry of len, or where it would lie among the entries (longest first).
    int at = 0;
    while (at < kNoteValueCount && gNoteValueTicks[at] > len) ++at;
    // An exact match needs only its mask bit; the triplets switch applies to the replacements
    // below.
    if (at < kNoteValueCount && gNoteValueTicks[at] == len && (mask >> at & 1u)) return len;
    auto usable = [&](int k) { return (mask >> k & 1u) && (triplets || !(kTripletNoteValues >> k & 1u)); };
    // Longer values are tried before shorter ones, whichever is closer. A length of 300 between
    // entries of 480 and 240 becomes 480 if that is usable, and only otherwise 240 or less.
    for (int k = at - 1; k >= 0; --k)
        if (usable(k)) return gNoteValueTicks[k];
    for (int k = at; k < kNoteValueCount; ++k)
        if (k != at || gNoteValueTicks[k] != len)
            if (usable(k)) return gNoteValueTicks[k];
    // With no usable entry the result is this fixed one, whether or not the mask allows it.
    return gNoteValueTicks[12];
}

int LengthEntryOf(SInt32 len, int from, int to)
{
    RefreshNoteValueTicks();
    for (int k = std::max(from, 0); k <= std::min(to, kNoteValueCount - 1); ++k)
        if (gNoteValueTicks[k] == len) return k;
    // No match also gives 0, the same as a match at entry 0, so the caller has to know that the
    // length is in the table.
    return 0;
}

// Only the lowest ten bits count: 0x091 has three tones there and passes, while 0x411 has two,
// since bit 10 is masked off.
bool IsRichChord(UInt16 mask) { return std::popcount(static_cast<unsigned>(mask & 0x3FF)) > 2; }

// ---- Anchors and ties ---------------------------------------------------------------------------

void MarkNote(PhraseRecord& phrase, int i)
{
    if (!InRange(i)) return;
    phrase.noteFlags[i] |= kNoteAnchor;
    // The mark spreads to the directly tied neighbours only, not along the rest of a longer run.
    if (IsJoinedFromPrevious(phrase, i)) phrase.noteFlags[i - 1] |= kNoteAnchor;
    if (IsJoined(phrase, i)) phrase.noteFlags[i + 1] |= kNoteAnchor;
}

void MarkTiesFromMask(PhraseRecord& phrase, UInt32 lo, UInt32 hi)
{
    // Bit i stands for note i. A tied note from index 64 on has no bit and loses its anchor; notes
    // without a tie keep theirs as it was.
    const UInt64 mask = (static_cast<UInt64>(hi) << 32) | lo;
    for (int i = 0; i < Count(phrase); ++i) {
        if (!IsJoined(phrase, i)) continue;
        if (i < 64 && (mask >> i & 1u))
            phrase.noteFlags[i] |= kNoteAnchor;
        else
            phrase.noteFlags[i] &= static_cast<UInt16>(~kNoteAnchor);
    }
}

void MarkTieStart(PhraseRecord& phrase, int i)
{
    if (!InRange(i)) return;
    phrase.noteValues[JoinedRunStart(phrase, i)] = 127;
}

// ---- Notes --------------------------------------------------------------------------------------

void CopyNote(const PhraseRecord& src, int i, PhraseRecord& dst, int j, bool keepPitch, bool keepExtra,
              bool keepLength, bool keepGroup)
{
    if (!InRange(i) || !InRange(j)) return;
    // All fields are read before any is written, so source and destination may be the same record.
    const NoteFields from = ReadNote(src, i);
    // Written durations and velocities are patterns that repeat over the phrase: with plannedCount
    // 4, note 6 reads entry 2.
    const int writtenAt = src.plannedCount > 0 ? i % src.plannedCount : i;
    const int velocityAt = src.velocityCount > 0 ? i % src.velocityCount : i;
    const SInt16 written = src.writtenDurations[writtenAt];
    const UInt8 velocity = src.velocityPattern[velocityAt];
    if (!keepPitch) {
        dst.pitches[j] = from.pitch;
        dst.chordIntervals[j] = from.interval;
    }
    if (!keepLength) dst.durations[j] = from.duration;
    if (!keepExtra) {
        dst.writtenDurations[j] = written;
        dst.velocityPattern[j] = velocity;
    }
    dst.marks[j] = from.mark;
    dst.noteValues[j] = from.value;
    dst.accentRequests[j] = from.accent;
    UInt16 flags = from.flags;
    // With keepGroup the struck flag of the destination stays and all other flags come from the
    // source.
    if (keepGroup) flags = static_cast<UInt16>((flags & ~kNoteStruck) | (dst.noteFlags[j] & kNoteStruck));
    dst.noteFlags[j] = flags;
    // The anchor also has to reach the neighbours in the destination, whose ties may differ from
    // those in the source.
    if (flags & kNoteAnchor) MarkNote(dst, j);
}

void DeleteNote(PhraseRecord& phrase, int i)
{
    const int n = Count(phrase);
    if (i < 0 || i >= n) return;
    // Moves the raw entries down in ascending order, so each is read before it is overwritten; the
    // slot left at the end then loses its flags and mark.
    for (int k = i; k + 1 < n; ++k) WriteNote(phrase, k, ReadNote(phrase, k + 1));
    phrase.noteFlags[n - 1] = 0;
    phrase.marks[n - 1] = 0;
    phrase.noteCount = static_cast<UInt16>(n - 1);
    if (phrase.plannedCount > 0) --phrase.plannedCount;
}

void ClearNote(PhraseRecord& phrase, int i)
{
    if (!InRange(i)) return;
    phrase.chordIntervals[i] = kNoChordInterval;
    phrase.noteValues[i] = 0;
    phrase.accentRequests[i] = 0;
    // Keeps just the bits in kNoteClearKeeps and leaves the mark alone, whereas ClearNoteValues
    // resets the mark and removes a fixed set of flags.
    phrase.noteFlags[i] &= kNoteClearKeeps;
}

void ClearNoteValues(PhraseRecord& phrase, int i)
{
    if (!InRange(i)) return;
    phrase.chordIntervals[i] = kNoChordInterval;
    phrase.noteValues[i] = 0;
    phrase.accentRequests[i] = 0;
    phrase.marks[i] = 0;
    phrase.noteFlags[i] &= static_cast<UInt16>(~(0x003E | kNoteHeld));
}

void ShiftNotes(PhraseRecord& phrase, int from, int by, bool keepGroup)
{
    const int n = Count(phrase);
    if (by <= 0 || from < 0 || from > n) return;
    // Runs from the end so that no note is overwritten before it has been copied. Notes pushed
    // past the array are dropped, and the opened slots keep their old contents until the caller
    // fills them.
    for (int k = n - 1; k >= from; --k)
        if (k + by < kPhraseNotes) CopyNote(phrase, k, phrase, k + by, false, false, false, keepGroup);
    const int count = std::min(n + by, kPhraseNotes);
    phrase.noteCount = static_cast<UInt16>(count);
    // The pattern counts grow only after the loop, because CopyNote wraps its indices by the old
    // ones.
    if (phrase.plannedCount > 0 || phrase.velocityCount > 0) {
        phrase.plannedCount = count;
        phrase.velocityCount = count;
    }
}

void AppendRest(PhraseRecord& phrase, SInt32 len)
{
    const int n = Count(phrase);
    // A full phrase is left as it is, so a caller can't count on the rest being there.
    if (n >= kPhraseNotes) return;
    phrase.durations[n] = ClampDuration(len);
    phrase.writtenDurations[n] = ClampDuration(len);
    phrase.noteFlags[n] = kNoteRest;
    phrase.marks[n] = 0;
    phrase.chordIntervals[n] = kNoChordInterval;
    phrase.noteValues[n] = 0;
    phrase.accentRequests[n] = 0;
    // The rest carries the pitch of the note before it, or 0 when it opens the phrase.
    phrase.pitches[n] = n > 0 ? phrase.pitches[n - 1] : 0;
    phrase.noteCount = static_cast<UInt16>(n + 1);
}

// ---- Lengths and the grid -----------------------------------------------------------------------

SInt32 TotalLength(PhraseRecord& phrase, int repeats)
{
    const int n = Count(phrase);
    SInt32 sum = 0, shortest = 0x7FFFFFFF;
    for (int i = 0; i < n; ++i) {
        sum += phrase.durations[i];
        shortest = std::min<SInt32>(shortest, phrase.durations[i]);
    }
    // Measuring also changes the phrase: a total of 0 or less empties it, and otherwise
    // kStateLongOnly is brought up to date from the shortest note, rests included.
    if (sum <= 0) {
        SetNoteCount(phrase, 0);
        return 0;
    }
    if (shortest >= QuarterTicks())
        phrase.stateFlags |= kStateLongOnly;
    else
        phrase.stateFlags &= static_cast<UInt8>(~kStateLongOnly);
    return sum * std::max(repeats, 1);
}

SInt32 GridUnit(SInt32 pos, bool triplet)
{
    // At 480 ticks per quarter the tests use 80 and 60. With triplets, position 400 takes the
    // eighth-triplet unit; 300 fails the first test but divides by 60 and takes sixteenths; 250
    // fits neither and is closed to the beat.
    const SInt32 sixteenthTriplet = std::max<SInt32>(1, gPPQ / 6), thirtySecond = std::max<SInt32>(1, gPPQ / 8);
    if (triplet && pos % sixteenthTriplet == 0) return EighthTripletTicks();
    if (pos % thirtySecond == 0) return SixteenthTicks();
    return static_cast<SInt32>(gConductorState.ticksPerBeat);
}

int FillToGrid(PhraseRecord& phrase, int count, SInt32 pos, SInt32 unit)
{
    count = std::clamp(count, 0, kPhraseNotes);
    // A unit of 0 or less would break the remainder below, and an empty phrase has no last note to
    // lengthen.
    if (unit <= 0 || count == 0) {
        SetNoteCount(phrase, count);
        return count;
    }
    // A long phrase on a beat grid makes room before it is closed.
    if (count > 115 && unit >= static_cast<SInt32>(gConductorState.ticksPerBeat))
        while (count > 115) pos -= phrase.durations[--count];
    SetNoteCount(phrase, count);
    const SInt32 rest = ((pos % unit) + unit) % unit;
    if (rest == 0) return count;
    // Position 1000 on a unit of 240 is 40 past the grid, so the gap is 200. A last note of 240
    // grows to 440, while a last note of 120 is shorter than the gap and gets a rest of 200 after
    // it.
    const SInt32 gap = unit - rest;
    const int last = count - 1;
    // A final rest always absorbs the gap, and so does the last note of a full phrase, where no
    // rest can be added.
    if ((phrase.noteFlags[last] & kNoteRest) || gap <= phrase.durations[last] || count >= kPhraseNotes) {
        phrase.durations[last] = ClampDuration(phrase.durations[last] + gap);
        if (!(phrase.noteFlags[last] & kNoteRest) && phrase.durations[last] >= QuarterTicks())
            phrase.noteFlags[last] |= kNoteLong;
        return count;
    }
    AppendRest(phrase, gap);
    return Count(phrase);
}

SInt32 CloseOnGrid(PhraseRecord& phrase, bool triplet)
{
    const SInt32 total = TotalLength(phrase, 1);
    if (total <= 0) return 0;
    FillToGrid(phrase, phrase.noteCount, total, GridUnit(total, triplet));
    // Measured again because closing may have changed both the sum and the shortest note.
    return TotalLength(phrase, 1);
}

int RepeatPhrase(PhraseRecord& phrase, bool triplet, int len)
{
    CloseOnGrid(phrase, triplet);
    const int m = Count(phrase);
    if (m == 0) return 0;
    int wanted = len;
    // A positive len is the wanted number of notes; otherwise the phrase is repeated 4, 6 or 8
    // times, occasionally 3, 5 or 7, and twice that for a single note. A negative len sets a
    // minimum: 5 notes repeated 4 times give 20, and with len -32 whole repetitions are added up
    // to 35.
    if (len <= 0) {
        const bool odd = OneIn16();
        const int f = 4 + 2 * RandomIndex(3) - (odd ? 1 : 0);
        wanted = m * (m == 1 ? 2 * f : f);
        while (wanted < -len) wanted += m;
    }
    wanted = std::min(wanted, kPhraseNotes);
    // Done before the copying so that the repetitions lack the slide as well.
    for (int i = 0; i < m; ++i)
        if (phrase.noteFlags[i] & kNotePreset) phrase.noteFlags[i] &= static_cast<UInt16>(~kNoteSlide);
    // The source index wraps at m, so the last repetition may be partial. A wanted count below m
    // copies nothing and shortens nothing.
    for (int k = m; k < wanted; ++k) CopyNote(phrase, k % m, phrase, k, false, false, false, false);
    if (wanted > m) {
        phrase.noteCount = static_cast<UInt16>(wanted);
        phrase.velocityCount = std::max<SInt32>(phrase.velocityCount, wanted);
        phrase.plannedCount = std::max<SInt32>(phrase.plannedCount, wanted);
    }
    // A cut inside a run would leave the last note tied to a slot past the end.
    phrase.noteFlags[Count(phrase) - 1] &= static_cast<UInt16>(~kNoteTied);
    return m;
}

int MiddleStartIndex(PhraseRecord& phrase)
{
    const int n = Count(phrase);
    int found = 0;
    // Looks from the middle onward for a note that begins a run or stands alone; index 0 remains
    // when the whole second half continues a run.
    for (int i = n / 2; i < n; ++i)
        if (!IsJoinedFromPrevious(phrase, i)) {
            found = i;
            break;
        }
    phrase.middleIndex = static_cast<UInt8>(found);
    return found;
}

int SplitPoint(PhraseRecord& phrase, int count)
{
    const bool boundary = phrase.stateFlags & kStateBoundary;
    const int low = boundary ? 5 : 3;
    // Without a boundary b lies in 4..13. For b 9 and count 20 the cut falls at 3..9 notes; when b
    // reaches count, the whole phrase stays. The loop below then lengthens the cut to the end of a
    // joined run.
    const int b = (boundary ? 6 : 4) + RandomIndex(10);
    int len = b < count ? low + RandomIndex(b - low + 1) : count;
    len = std::clamp(len, 0, kPhraseNotes);
    while (len > 0 && len < kPhraseNotes && IsJoined(phrase, len - 1) && len < count) ++len;
    SetNoteCount(phrase, len);
    if (len > 0) phrase.noteFlags[len - 1] &= static_cast<UInt16>(~kNoteTied);
    return len;
}

int BeatSplitPoint(PhraseRecord& phrase)
{
    const int n = Count(phrase);
    const SInt32 quarter = std::max<SInt32>(1, QuarterTicks());
    SInt32 end = 0;
    int cut = 0;
    for (int i = 0; i < n; ++i) {
        end += phrase.durations[i];
        // The latest suitable end wins. With a quarter of 480, lengths 240, 240, 480, 120 end at
        // 240, 480, 960 and 1080, so three notes stay. Without such an end the phrase is left
        // whole.
        if (end % quarter == 0 && !IsJoined(phrase, i)) cut = i + 1;
    }
    if (cut == 0) return n;
    SetNoteCount(phrase, cut);
    return cut;
}

SInt32 ChoosePhraseLength(PhraseRecord& phrase, bool fixed, SInt32 limit)
{
    // Repeated entries raise the odds of a factor: 2 fills five of the twelve places here.
    static const UInt8 kShort[12] = {1, 1, 2, 2, 2, 2, 2, 3, 4, 5, 6, 8};
    static const UInt8 kLong[11] = {1, 2, 3, 3, 4, 4, 5, 6, 8, 10, 12};
    const bool boundary = phrase.stateFlags & kStateBoundary;
    const SInt32 beat = std::max<SInt32>(1, static_cast<SInt32>(gConductorState.ticksPerBeat));
    // TotalLength runs only when neither fixed nor the boundary flag decides, so its changes to
    // the phrase happen only in that case.
    const bool longTable = fixed || (!boundary && TotalLength(phrase, 1) >= 2 * static_cast<SInt32>(gConductorState.ticksPerBar));
    const SInt32 factor = longTable ? kLong[RandomIndex(11)] : kShort[RandomIndex(12)];
    const SInt32 unit = (boundary || ThreeIn4()) ? PulseLength() : beat;
    SInt32 length = unit * factor;
    // The length grows by beats until it covers the joined run at the start, so that run is not
    // cut by it.
    if (phrase.noteCount > 0) {
        const SInt32 chain = JoinedRunLength(phrase, 0);
        while (length < chain) length += beat;
    }
    // Halved once rather than clipped, so a length of twice the limit or more still doesn't fall
    // below it.
    if (limit > 0 && length >= limit) length /= 2;
    return length;
}

SInt32 MeanLength(const PhraseRecord& phrase, bool secondHalf)
{
    // With an odd count the middle note belongs to the second half: 5 notes split into 2 and 3. A
    // single note leaves the first half empty, which gives 0.
    const int n = Count(phrase), half = n / 2;
    const int from = secondHalf ? half : 0, to = secondHalf ? n : half;
    if (to <= from) return 0;
    SInt32 sum = 0;
    for (int i = from; i < to; ++i) sum += phrase.durations[i];
    return sum / (to - from);
}

SInt32 AverageNoteLength(PhraseRecord& phrase)
{
    SInt32 sum = 0, n = 0;
    for (int i = 0; i < Count(phrase); ++i)
        if (!(phrase.noteFlags[i] & kNoteRest)) {
            sum += phrase.durations[i];
            ++n;
        }
    const SInt32 mean = n ? sum / n : 0;
    // Only the stored copy is limited to 16 bits; rests are left out of the mean, unlike in
    // MeanLength.
    phrase.averageLength = static_cast<UInt16>(std::clamp<SInt32>(mean, 0, 0xFFFF));
    return mean;
}

// ---- Flags --------------------------------------------------------------------------------------

UInt32 FlagPattern(const PhraseRecord& phrase, int i, UInt16 bits, int n)
{
    UInt32 pattern = 0;
    // Bit k stands for note i + k and is set if any of the asked flags is present; at most 32
    // notes fit.
    for (int k = 0; k < n && k < 32; ++k)
        if (InRange(i + k) && (phrase.noteFlags[i + k] & bits)) pattern |= 1u << k;
    return pattern;
}

void ClearFlagEverywhere(PhraseRecord& phrase, UInt16 bits)
{
    for (UInt16& f : phrase.noteFlags) f &= static_cast<UInt16>(~bits);
}

void ClearGestureFlags(PhraseRecord& phrase) { ClearFlagEverywhere(phrase, kNoteGesture); }

void MarkIntervalNotes(PhraseRecord& phrase)
{
    for (UInt16& f : phrase.noteFlags)
        if (f & kNoteBendTarget) f |= kNoteStruck;
}

void ReplaceFlag(PhraseRecord& phrase, UInt16 ifBits, UInt16 clearBits)
{
    for (UInt16& f : phrase.noteFlags)
        if (f & ifBits) f &= static_cast<UInt16>(~clearBits);
}

int FirstWithFlag(const PhraseRecord& phrase, UInt16 bits)
{
    for (int i = 0; i < Count(phrase); ++i)
        if (phrase.noteFlags[i] & bits) return i + 1;
    return 0;
}

int CountWithFlag(const PhraseRecord& phrase, UInt16 bits)
{
    int n = 0;
    for (int i = 0; i < Count(phrase); ++i) n += (phrase.noteFlags[i] & bits) != 0;
    return n;
}

bool HasValueBytes(const PhraseRecord& phrase)
{
    for (int i = 0; i < Count(phrase); ++i)
        if (phrase.accentRequests[i]) return true;
    return false;
}

// ---- Shape --------------------------------------------------------------------------------------

void ClampContour(PhraseRecord& phrase)
{
    const int c = phrase.presetOctave;
    // Snaps to whole octaves: 9 and -9 become 0, 10 becomes 12 and -10 becomes -12.
    phrase.presetOctave = static_cast<SInt8>(c >= 10 ? 12 : c < -9 ? -12 : 0);
}

void ChooseEnding(PhraseRecord& phrase)
{
    const int n = Count(phrase);
    if (phrase.method == kMethodChordal || phrase.method == kMethodMusicCode || phrase.method == kMethodSpiral) return;
    if ((phrase.stateFlags & kStateBoundary) || n < 2) return;
    RefreshNoteValueTicks();
    const bool late = phrase.shapeFlags & kShapeLateEnding;
    int chosen = -1;
    if (n > 9 && phrase.durations[0] >= gNoteValueTicks[8] && !late) {
        chosen = 0;
    } else if (late || phrase.durations[n - 1] < QuarterTicks()) {
        // A late ending on 7 or more notes gets one try or none by coin toss; the other cases test
        // three notes in a row from a random start, wrapping at the end.
        const int tries = (late && n >= 7) ? (RandomBit() ? 1 : 0) : 3;
        if (tries > 0) {
            int i = RandomIndex(n);
            for (int t = 0; t < tries; ++t, i = (i + 1) % n)
                if (phrase.durations[i] >= EighthTicks()) {
                    chosen = i;
                    break;
                }
        }
    }
    if (chosen < 0 || IsJoined(phrase, chosen)) return;
    // The flag is added only while fewer than two notes carry it, and the chord flag goes with
    // that change.
    if (CountWithFlag(phrase, kNoteLong) < 2)
        phrase.noteFlags[chosen] = static_cast<UInt16>((phrase.noteFlags[chosen] | kNoteLong) & ~kNoteChord);
}

void ContourStep(PhraseRecord& phrase, int span)
{
    const int n = Count(phrase);
    const int d = Percent();
    int step = 0;
    // The same draw serves all the branches. For one, two or three notes a draw below 7, 11 or 15
    // gives no step.
    if (n >= 1 && n <= 3 && d < 4 * n + 3) {
        step = 0;
    } else if (d > 50) {
        int low = 127, high = -128;
        for (int i = 0; i < n; ++i)
            if (!(phrase.noteFlags[i] & kNoteRest)) {
                low = std::min<int>(low, phrase.pitches[i]);
                high = std::max<int>(high, phrase.pitches[i]);
            }
        const int last = LastSounding(phrase);
        // A phrase climbing from 60 to 67 gives -7, the way back to its start. With span 12 the
        // step is then -1 for an odd draw and -7 for an even one; with span 7 or less it is the
        // full span downward.
        const int towardStart = last > 0 ? phrase.pitches[0] - phrase.pitches[last] : 0;
        const int sign = towardStart < 0 ? -1 : 1;
        if (high >= low && high - low >= span)
            step = sign * span;
        else
            step = (d & 1) ? sign : towardStart;
    } else {
        step = RandomBit() ? 1 : -1;
        // The step is turned round if it would repeat the phrase's own first move.
        if (n > 1 && phrase.pitches[1] - phrase.pitches[0] == step) step = -step;
    }
    phrase.stepDirection = static_cast<SInt8>(std::clamp(step, -128, 127));
    if (n == 1 && step == 0) {
        const SInt32 a = RandomIndex(90), b = RandomIndex(90);
        const SInt32 density = gGeneratorSettings->chordProbability;
        // Both draws must fall below the setting, which squares the chance: 45 of 90 gives one in
        // four.
        if (a < density && b < density) {
            const SInt8 interval = RandomHarmonyInterval(false, 0);
            for (int i = 0; i < n; ++i) {
                phrase.chordIntervals[i] = interval;
                phrase.noteFlags[i] |= kNoteBendTarget;
            }
        }
    }
}

// ---- Velocities and extra voices ----------------------------------------------------------------

int CountExtraVoices()
{
    int n = 0;
    for (UInt8 chance : gGeneratorSettings->controllerChance) n += chance != 0;
    return n;
}

int PickExtraVoice(int n, int extra)
{
    if (n <= 0) return -1;
    // Each extra adds a blank: n 3 with extra 1 gives -1 one time in four.
    const SInt32 r = RandomIndex(n + std::max(extra, 0));
    if (r >= n) return -1;
    int seen = 0;
    // The draw counts off the nonzero entries only, so n must be the result of CountExtraVoices.
    // The size of an entry doesn't weigh here.
    for (int k = 0; k < 8; ++k)
        if (gGeneratorSettings->controllerChance[k] && seen++ == r) return k;
    return -1;
}

void WidenRange(PhraseRecord& phrase, SInt32 low, SInt32 high)
{
    const SInt32 n = std::min<SInt32>(phrase.velocityCount, kPhraseNotes);
    if (n <= 0) return;
    // One entry is redrawn toward high and one toward low; both picks may hit the same entry.
    UInt8& up = phrase.velocityPattern[RandomIndex(n)];
    up = static_cast<UInt8>(std::clamp<SInt32>(RandomBetween(static_cast<SInt16>(up), static_cast<SInt16>(high)), 0, 127));
    UInt8& down = phrase.velocityPattern[RandomIndex(n)];
    down = static_cast<UInt8>(std::clamp<SInt32>(RandomBetween(static_cast<SInt16>(low), static_cast<SInt16>(down)), 0, 127));
}

void AssignVelocities(SInt32 minimum, PhraseRecord& phrase, SInt32 maximum, int count, bool keep)
{
    const UInt32 word = NextRandom();
    const int n = std::clamp(count, 0, kPhraseNotes);
    int patternCount = n;
    if (!keep) {
        bool marked = false;
        const GeneratorSettings& s = *gGeneratorSettings;
        const int voices = CountExtraVoices();
        const int percent = static_cast<int>(s.vkSwitches) - (phrase.method == kMethodMusicCode ? 30 : 0) - 1;
        if (phrase.method != kMethodChordal && phrase.method != kMethodSpiral && voices > 0 && percent > 0) {
            for (int i = 0; i < n; ++i) {
                // Skipping continued notes gives a joined run at most one new mark, on its first
                // note.
                if ((phrase.noteFlags[i] & kNoteStruck) || IsJoinedFromPrevious(phrase, i)) continue;
                if (!Chance(percent)) continue;
                const int voice = PickExtraVoice(voices, 0);
                // Marks are one-based, with 0 for none, which also covers a pick of -1.
                UInt8 mark = static_cast<UInt8>(voice + 1);
                // The first two switches are for short notes: a long joined run keeps its sound.
                if (voice >= 0 && voice <= 1 && JoinedRunDuration(phrase, i) > QuarterTicks()) mark = 0;
                phrase.marks[i] = mark;
                marked |= mark != 0;
            }
        }
        // Without new marks, struck notes or a split, one time in eight bit 3 of the word decides
        // between an empty pattern and the full count.
        if (!marked && CountWithFlag(phrase, kNoteStruck) == 0 && phrase.splitCount == 0 && (word & 7) == 0)
            patternCount = (word & 8) ? 0 : n;
    }
    VelocityPattern pattern;
    BuildVelocityPattern(&pattern, minimum, maximum, patternCount, 0);
    std::memcpy(phrase.velocityPattern, pattern.values, sizeof phrase.velocityPattern);
    phrase.velocityCount = pattern.count;
    phrase.velocityIndex = 0;
    // Avoids a remainder by zero for an empty pattern. A pattern shorter than the phrase is
    // shared, so changing one entry below affects every note that wraps onto it.
    const SInt32 vn = std::max<SInt32>(phrase.velocityCount, 1);
    if (phrase.splitCount > 0) {
        const int split = std::min<int>(phrase.splitCount, n);
        // Softens the notes before the split, going back until a tied one, by redrawing each
        // between the minimum and its present value.
        if (split > 4)
            for (int i = split - 1; i >= 0 && !IsJoined(phrase, i); --i) {
                UInt8& v = phrase.velocityPattern[i % vn];
                v = static_cast<UInt8>(RandomBetween(static_cast<SInt16>(std::min<SInt32>(minimum, v)), static_cast<SInt16>(v)));
            }
        if (!(phrase.shapeFlags & kShapeLastQuarter)) {
            const int last = LastSounding(phrase);
            if (last >= 0) {
                UInt8& v = phrase.velocityPattern[last % vn];
                // The last sounding note is lifted to at least the midpoint: with 40 to 100 and a
                // value of 60, it is redrawn from 70 to 100.
                const SInt32 from = std::max<SInt32>(v, (minimum + maximum) / 2);
                v = static_cast<UInt8>(std::clamp<SInt32>(RandomBetween(static_cast<SInt16>(from), static_cast<SInt16>(std::max(from, maximum))), 0, 127));
            }
        }
    }
    phrase.pitchFlags |= kPitchHasVelocities;
}
