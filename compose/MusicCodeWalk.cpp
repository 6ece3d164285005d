// The music-code walk (see MusicCodeWalk.h).

#include "compose/MusicCodeWalk.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/MotifWords.h"
#include "compose/PhraseOps.h"
#include "shell/RandomValues.h"
#include "songdb/SongModel.h"

namespace {

// Turns a motif written as music-code words into notes of a phrase record. PrescanMotif runs
// first: it follows the table calls, fills the walk's pitch list with scale steps and may reject
// the motif with a stop code. WalkMotif then reads the same words again, takes its pitches from
// that list and appends notes, moving the shared index and cursor. A local Walker applies the kind
// and bend of a word once its note is written. When the motif may be extended, the walk asks for
// continuation words, then prescans and walks those too.
SInt16 Clamp16(SInt64 v) { return static_cast<SInt16>(std::clamp<SInt64>(v, -32768, 32767)); }

// Takes semitones above the scale root and tests them against the chord mask, whose bit 0 is the
// chord root. With scale root 2 and chord root 9, semitone 7 is pitch 9 and tests bit 0. The
// double modulo keeps negative differences within 0..11. Without a span, anything counts as a
// chord tone, so the tests built on this do not reject a motif for lack of a chord.
bool IsChordTone(const MusicCodeWalk& w, int semitoneAboveTonic)
{
    if (!w.span) return true;
    const int pitch = semitoneAboveTonic + w.span->scaleRoot;
    return (w.span->chordMask >> ((((pitch - w.span->chordRoot) % 12) + 12) % 12)) & 1;
}

// Bit 0 of the scale mask is the tonic; semitone -1 wraps to bit 11.
bool IsScaleTone(const MusicCodeWalk& w, int semitone) { return (w.scaleMask >> (((semitone % 12) + 12) % 12)) & 1; }

SInt32 StepOf(const MusicCodeWalk& w, int semitone)
{
    return PitchToStep(semitone, w.scaleMask, 0, 0, w.stepsPerOctave, nullptr);
}

bool IsSwitchEnabled(int n)
{
    // Rows 1 and 2 are the mute and ghost switches; the others count only when their row is used.
    if (n < 1 || n > 8) return false;
    // Row n is stored at index n - 1; the range test above keeps the index within 0..7.
    return n <= 2 || gGeneratorSettings->switchLow[n - 1] != 0;
}

// Decides whether a random call may enter an entry. It must open with a note or a call, and no
// word before the first kind 23 may be of kind 9 or 14. The words after a kind 23 are not looked
// at, because playing stops there.
bool EntryUsable(const UInt32* entry, int width)
{
    if (!entry || width <= 0) return false;
    const UInt8 c = MusicCodeCode(entry[0]);
    if (!IsNoteCode(c) && !IsCallWord(entry[0])) return false;
    for (int i = 0; i < width; ++i) {
        const int k = MusicCodeKind(entry[i]);
        if (k == 23) break;
        if (k == 9 || k == 14) return false;
    }
    return true;
}

// The entry a call enters: the given one, or with "Call Random" a random one and then the
// following ones (wrapping) until one is usable.
const UInt32* CalledEntry(const UInt32* call, MusicCodeTable& t)
{
    // A call takes three words: the call code, a pitch word whose pitch class selects the list,
    // and the entry index.
    const int pc = MusicCodeCode(call[1]) % 12;
    const MusicCodeList& list = t.lists[pc];
    const SInt32 count = ListCount(list);
    if (count <= 0) return nullptr;
    // Velocity field 1 on the pitch word asks for the random choice. Otherwise the third word is
    // used as the index, and one past the list's count gives null, which both passes treat as a
    // call to step over.
    if (MusicCodeVelocityField(call[1]) != 1) return MusicCodeEntryAt(list, t.width, static_cast<SInt32>(call[2]), nullptr);
    const SInt32 first = RandomIndex(count);
    for (SInt32 k = 0; k < count; ++k) {
        const UInt32* e = MusicCodeEntryAt(list, t.width, (first + k) % count, nullptr);
        if (EntryUsable(e, t.width)) return e;
    }
    return nullptr;
}

// A reading position in one run of words, either the motif itself or a called entry. Both passes
// read from a current frame and keep the callers on a local stack. A caller is saved with its
// position already three words on, so popping it resumes just after the call.
struct Frame {
    const UInt32* words;
    int n;
    int at;
    SInt32 offset;  // semitones added to the notes of the words
    MusicCodeTable* table;
    // Set while reading a called entry, unless the call word's repeat field is 6. The walk then
    // lets the amounts of its notes become chord intervals even on the first repetition.
    bool pushed;
};

}  // namespace

// Loads the step length of a table as whole ticks plus a remainder in 1800ths. At 480 ticks a
// quarter, a step of 5 gives 33 ticks and remainder 600. It has to run on entering a call and
// again on returning, since tables differ in step length. A null table leaves the previous length
// in force, and the carry is not reset, so rounding goes on across tables.
void SetWalkTable(MusicCodeWalk& w, MusicCodeTable* table)
{
    w.table = table;
    if (!table) return;
    SInt32 remainder = 0;
    w.noteValue = TableStepTicks(*table, &remainder);
    w.fraction = remainder;
}

// ---- Prescan ------------------------------------------------------------------------------------

int PrescanMotif(MusicCodeWalk& w, const UInt32* words, int n)
{
    // The pass adds one slot to pitchList for each word that is no call, in playing order and
    // through the calls. WalkMotif advances its own position by the same rule, so a change to
    // which words take a slot must be made in both places. The result is the stop code; 0 means
    // the list is complete.
    w.pitchCount = 0;
    w.stopCode = 0;
    w.lowestAt = -1;
    Frame stack[kCallStackFrames];
    int depth = 0;
    Frame cur{words, n, 0, 0, w.table, false};
    int repeatSeen = 0, previousKind = 0;
    bool trill = false;
    // All ones cannot equal a note word, whose code is below 128, so the first note is never taken
    // for a repeat. It is set again on entering a call for the same reason.
    MusicCodeWord previous = 0xFFFFFFFFu;
    // Ties and rests that come before any note get the base step.
    SInt8 last = static_cast<SInt8>(w.octaveBase);
    auto put = [&](SInt8 v) {
        if (w.pitchCount >= kPitchListSlots) {
            w.stopCode = kStopListFull;
            return;
        }
        w.pitchList[w.pitchCount++] = v;
    };
    while (!w.stopCode) {
        // At the end of a called entry the caller resumes; at the end of the motif itself the pass
        // is over.
        if (cur.at >= cur.n) {
            if (depth == 0) break;
            cur = stack[--depth];
            continue;
        }
        const MusicCodeWord word = cur.words[cur.at];
        const UInt8 code = MusicCodeCode(word);
        const int kind = MusicCodeKind(word);
        const bool inCall = depth > 0;
        const bool alternate = MusicCodeRepeat(word) == 6;
        // The highest repeat field met so far. A value of 2 or more exempts the later long ties
        // from the test below.
        repeatSeen = std::max<int>(repeatSeen, MusicCodeRepeat(word));
        // Finds the slot of the lowest note from here up to the next kind 23, and notes it in
        // lowestAt. The comparison is strict, so the first of equal notes wins: codes 64, 60, 60
        // met when the list holds two slots give lowestAt 3.
        if (kind == 20) {
            int lowest = 256;
            for (int i = cur.at; i < cur.n && MusicCodeKind(cur.words[i]) != 23; ++i) {
                int c = MusicCodeCode(cur.words[i]);
                if (IsCallWord(cur.words[i]) && i + 1 < cur.n) c = MusicCodeCode(cur.words[i + 1]);
                if (c < 128 && c < lowest) {
                    lowest = c;
                    w.lowestAt = w.pitchCount + (i - cur.at);
                }
            }
        }
        // The amount of a kind 6 word is a switch row, so a row that is off, or an amount outside
        // 1..8, rejects the whole motif.
        if (kind == 6 && (!IsSwitchEnabled(MusicCodeAmount(word)))) {
            w.stopCode = kStopSwitch;
            break;
        }
        // Kinds 9 and 14 reject a motif at the top level but pass inside a called entry. Kind 14
        // with repeat field 6 is decided by a draw instead, at either level.
        if (kind == 14 && alternate) {
            if (SevenIn8()) w.stopCode = kStopExtensionOnly;
        } else if ((kind == 9 || kind == 14) && !inCall) {
            w.stopCode = kStopExtensionOnly;
        }
        if (w.stopCode) break;
        // A call needs its two following words, so a call code among the last two words of a run
        // is handled as a plain word that is no note. The walk makes the same test, which keeps
        // the pitch slots in step.
        if (MusicCodeTable* t = cur.at + 2 < cur.n ? TableOfCode(word) : nullptr) {
            // Thins out motifs whose class has less than an eighth of the total weight. With a sum
            // of 160 and a weight of 5 the draw is among 20 values and 5 of them let the motif
            // through. The draw is made at each call word met; editor motifs are exempt.
            if (!w.editorMotif && w.classWeightSum > 0 && w.classWeight < w.classWeightSum / 8) {
                const SInt32 eighth = std::max<SInt32>(1, w.classWeightSum / 8);
                if (RandomIndex(eighth) >= w.classWeight) {
                    w.stopCode = kStopClassWeight;
                    break;
                }
            }
            const UInt32* callee = CalledEntry(cur.words + cur.at, *t);
            if (!callee || t->width == 0) {
                cur.at += 3;
                continue;
            }
            if (depth >= kCallStackFrames) {
                w.stopCode = kStopNesting;
                break;
            }
            // Transposes the called entry so that its first note falls on the pitch class of the
            // call's pitch word, then adds that word's amount. Pitch word 7 with amount 5 gives 5
            // for an entry starting on 7, and 7 - 19 + 5 = -7 for one starting on 19. If the entry
            // has no first note, only the amount counts.
            const UInt8 first = FirstNoteCode(callee, t->width);
            const SInt32 offset = (IsNoteCode(first) ? MusicCodeCode(cur.words[cur.at + 1]) % 12 - first : 0) +
                                  MusicCodeAmount(cur.words[cur.at + 1]);
            Frame next{cur.words, cur.n, cur.at + 3, cur.offset, cur.table, cur.pushed};
            stack[depth++] = next;
            // Offsets add up through nested calls, so an inner entry is moved by the outer calls
            // as well.
            cur = {callee, t->width, 0, cur.offset + offset, t, !alternate};
            previous = 0xFFFFFFFFu;
            continue;
        }
        if (!IsNoteCode(code)) {
            if (IsTieCode(code)) {
                // Code - 127 counts the tied note's own step as well: 129 means two steps in all.
                // A tie that makes the note longer than a quarter is refused when the note is
                // outside the chord, unless the previous word's kind, an earlier repeat field or
                // an editor motif exempts it.
                const SInt64 length = static_cast<SInt64>(code - 127) * w.noteValue;
                const int lastSemitone = StepToPitch(w.scaleMask, last - w.octaveBase, 0, 0, w.stepsPerOctave);
                if (length > gPPQ && !IsChordTone(w, lastSemitone) && previousKind != 3 && previousKind != 4 &&
                    previousKind != 7 && previousKind != 8 && repeatSeen < 2 && !w.editorMotif) {
                    w.stopCode = kStopLongTie;
                    break;
                }
            }
            // Rests and ties repeat the last step. A tie after a note of kind 16 or 29 leaves an
            // empty slot instead, which the walk replaces by the base step wherever it has to
            // write a pitch.
            put(trill && IsTieCode(code) ? kEmptySlot : last);
            previousKind = kind;
            previous = word;
            ++cur.at;
            if (kind == 23) {
                // "Continue": the words end here (a call's words return to the caller).
                if (!inCall) break;
                cur.at = cur.n;
            }
            continue;
        }
        const int semitone = code + cur.offset;
        // Here the repeat field names a scale for the run instead of a repetition. All its tones
        // must belong to the motif's scale: a mask of 10101 against a scale of 00101 loses a bit
        // in the AND and stops the motif.
        if (kind == 25) {
            const UInt16 m = ScaleMaskOfRepeat(MusicCodeRepeat(word), w.scaleMask, w.scaleMask);
            if ((m & w.scaleMask & 0xFFF) != (m & 0xFFF)) {
                w.stopCode = kStopInScale;
                break;
            }
        }
        // Rejects a note word identical to the one just before it when it has neither bend nor
        // amount. A tie or rest in between becomes the previous word, so the same note may return
        // after it.
        if (word == previous && MusicCodeBend(word) == 0 && MusicCodeAmount(previous) == 0) {
            w.stopCode = kStopRepeatedWord;
            break;
        }
        const SInt32 amount = MusicCodeAmount(word);
        const int bend = MusicCodeBend(word);
        const bool plainKind = kind != 3 && kind != 4 && kind != 6 && kind != 12 && kind != 16 && kind != 25;
        // Checks that a harmony note at this amount would lie in the scale. Amounts -32 and -31
        // are left out because the walk reads them as crescendo marks, and the excluded kinds and
        // bends include some that put the amount to other use, such as the switch row of kind 6 or
        // the length of a kind 25 run.
        if (amount >= -30 && amount <= 31 && amount != 0 && plainKind && bend != 9 && bend != 12 && bend != 15 && !alternate &&
            IsHarmonyAmount(w.harmonies, amount, kind) && !IsScaleTone(w, semitone + amount)) {
            w.stopCode = kStopHarmony;
            break;
        }
        last = static_cast<SInt8>(std::clamp<SInt32>(StepOf(w, semitone) + w.octaveBase, -127, 127));
        put(last);
        trill = kind == 16 || kind == 29;
        previousKind = kind;
        previous = word;
        ++cur.at;
        if (kind == 23) {
            if (!inCall) break;
            cur.at = cur.n;
        }
    }
    // Calls were followed on the local stack; this leaves the shared one empty for whoever uses it
    // next.
    gMusicCodeCallStack.depth = 0;
    return w.stopCode;
}

// ---- The walk -----------------------------------------------------------------------------------

namespace {

// The writing side of one WalkMotif call. It lasts through all repetitions, so an accent request,
// the to-chord state and an open legato run carry over from one pass to the next; only the list
// position is set back. A continuation is walked with a fresh Walker.
struct Walker {
    MusicCodeWalk& w;
    PhraseRecord& p;
    // Index of the current word's slot in pitchList. It has already moved on when ApplyKind and
    // ApplyBend run, so there it points at the next word's pitch.
    int listPos = 0;
    bool firstNote = true;
    int pendingAccent = 0;  // 1 on the beat, 2 off the beat
    // First note index of the open legato run, or -1 when none is open.
    int legatoStart = -1;
    // Once true, Write flags the following notes as well; nothing in the walk clears it again.
    bool toChord = false;
    int crescendoOpen = 0;

    // Write itself does not test for space, so code that appends must check this or a tighter
    // index limit first.
    bool Room() const { return w.index < kPhraseNotes; }

    // Adds up the steps one by one, so that the fractions spread over them. With a remainder of
    // 600 the carry reaches 1800 on the third step, which gains one tick. The carry lives in the
    // walk, so a fraction left by one note is made up in a later one.
    SInt32 Duration(int position, MusicCodeWord word, SInt32 steps)
    {
        SInt32 d = 0;
        for (SInt32 s = 0; s < steps; ++s) {
            SInt32 value = w.noteValue;
            // In a shuffle table the steps at even positions are twice as long: a value of 160
            // from position 0 gives 320, then 160.
            if (w.table && IsShuffleTable(*w.table) && (position + s) % 2 == 0) value *= 2;
            d += value;
            w.carry += w.fraction;
            while (w.carry >= 1800) {
                w.carry -= 1800;
                ++d;
            }
        }
        // The quantize field picks a ratio in 1800ths, so 900 means half the length. A ratio of 0
        // means the list has no such index, and the duration stays as it is.
        const int q = MusicCodeQuantize(word);
        if (q) {
            const SInt32 r = QuantizeRatio(QuantizeListOf(word), q);
            if (r) d = ScaleByQuantizeCore(d, 0, r, &w.carry);
        }
        return d;
    }

    // Appends a note at the index and resets its other fields, so marks, intervals or accents must
    // be set after this call. The cursor moves by the full duration although the stored one is
    // clamped to 16 bits. Helpers that split or replace a note therefore take the ticks off the
    // cursor first, and this puts them back.
    void Write(SInt8 pitch, SInt32 duration, UInt16 flags)
    {
        const int i = w.index;
        p.pitches[i] = pitch;
        p.durations[i] = Clamp16(duration);
        p.writtenDurations[i] = Clamp16(duration);
        p.noteFlags[i] = static_cast<UInt16>(flags | (toChord ? kWalkToChord : 0));
        p.marks[i] = 0;
        p.chordIntervals[i] = kNoChordInterval;
        p.noteValues[i] = 0;
        p.accentRequests[i] = 0;
        w.modulation[i] = 0;
        w.crescendo[i] = 0;
        w.cursor += duration;
        ++w.index;
        if (w.index > p.noteCount) p.noteCount = static_cast<UInt16>(w.index);
    }

    // The joined flag ties a note to the one after it. If notes 3 and 4 carry it and 2 does not,
    // the group of note 5 starts at 3.
    int GroupStart(int i) const
    {
        while (i > 0 && (p.noteFlags[i - 1] & kWalkJoined)) --i;
        return i;
    }

    // Ends the open run at the last written note. Its notes, except rests, become joined and
    // legato and lose any full chord or chord interval. Runs of fewer than two notes, or too near
    // the end of the phrase, are dropped without marking.
    void CloseLegato()
    {
        if (legatoStart < 0) return;
        const int from = legatoStart;
        legatoStart = -1;
        if (w.index - from < 2 || w.index >= 126) return;
        for (int i = from; i < w.index; ++i)
            if (!(p.noteFlags[i] & kWalkRest)) {
                p.noteFlags[i] = static_cast<UInt16>((p.noteFlags[i] | kWalkJoined | kWalkLegato) & ~kWalkFullChord);
                p.chordIntervals[i] = kNoChordInterval;
            }
        // A one-tick tail ends the run.
        const int last = w.index - 1;
        // The last note is now flagged as joined too, so it needs something of the run to join to,
        // or it would reach into whatever is written next. It gives up one tick for an unjoined
        // tail: 120 becomes 119 and 1. The cursor steps back by that tick because the total length
        // is unchanged.
        if (p.durations[last] > 1) {
            p.durations[last] = static_cast<SInt16>(p.durations[last] - 1);
            Write(p.pitches[last], 1, 0);
            w.cursor -= 1;
        }
    }

    int motifWords = 0;  // the words of the motif being walked

    // Kinds 1 and 2: the note alternates with the next pitch (next, this, next) in thirds.
    void Diddlyize(int kind, int i)
    {
        // The following pitch must be available in the list, note i must be the latest one, and
        // there must be space for up to four parts.
        if (w.pitchCount - listPos < 2 || i > 123 || i != w.index - 1) return;
        SInt32 longest = 0;
        const UInt32 allowed = AllowedNoteValues();
        // Takes the first allowed note value in index order as the minimum; steps shorter than it
        // are not split.
        for (int k = 0; k < kNoteValueCount; ++k)
            if ((allowed >> k) & 1) {
                longest = NoteValueTicks(k);
                break;
            }
        if (w.noteValue < longest) return;
        const SInt8 next = w.pitchList[listPos], self = p.pitches[i];
        if (next == kEmptySlot) return;
        const SInt32 d = p.durations[i], third = d / 3;
        if (third < 1) return;
        const UInt16 join = kind == 2 ? static_cast<UInt16>(kWalkJoined | kWalkLegato) : 0;
        // Removes note i so that the first part takes over its slot and its start time.
        w.cursor -= d;
        --w.index;
        // Has to be read before the first Write, which overwrites the flags of slot i. Only the
        // first part inherits them, so an accent sounds once.
        const UInt16 keep = static_cast<UInt16>(p.noteFlags[i] & ~kWalkJoined);
        Write(next, third, static_cast<UInt16>(keep | join));
        Write(self, third, join);
        // The last part takes the rounding: 100 ticks split into 33, 33 and 34. Kind 2 also sets
        // one tick aside for an unjoined tail, so 480 becomes 160, 160, 159 and 1.
        const SInt32 last = d - 2 * third - (kind == 2 ? 1 : 0);
        Write(next, std::max<SInt32>(1, last), join);
        if (kind == 2 && Room()) Write(next, 1, 0);
    }

    // Kind 25: the note becomes a run of |amount| further notes through the scale.
    void ScaleRun(SInt32 amount, int i)
    {
        // Appends the run after the note at the same duration, so the phrase grows by |amount|
        // notes: -3 adds three descending ones. It ends early when the phrase is full.
        p.chordIntervals[i] = kNoChordInterval;
        const int count = amount < 0 ? -amount : amount;
        const int dir = amount < 0 ? -1 : 1;
        SInt32 d = p.durations[i];
        // In a motif of two words the notes of the run take half the length, but at least one
        // tick.
        if (motifWords == 2) d = std::max<SInt32>(1, d / 2);
        const UInt16 avoid = static_cast<UInt16>(gGeneratorSettings->scaleFlags2) & 0xFFF;
        SInt32 pitch = p.pitches[i];
        for (int k = 0; k < count && Room(); ++k) {
            // Steps on past degrees whose bit is set in the avoid mask. The limit of 12 keeps the
            // loop finite even if the mask covers the whole scale.
            for (int guard = 0; guard < 12; ++guard) {
                pitch += dir;
                const SInt32 semitone = StepToPitch(w.scaleMask, pitch, 0, 0, w.stepsPerOctave);
                if (!((avoid >> (((semitone % 12) + 12) % 12)) & 1)) break;
            }
            Write(static_cast<SInt8>(std::clamp<SInt32>(pitch, -127, 127)), d, 0);
        }
    }

    // Applies the word's kind to note i, just written. Kinds 1, 2, 17 and 25 may write more notes,
    // so i need not be the latest one when ApplyBend follows. Kinds without a case leave the note
    // alone.
    void ApplyKind(int kind, MusicCodeWord word, bool alternate, int i)
    {
        UInt16& f = p.noteFlags[i];
        switch (kind) {
        case 1:
        case 2: Diddlyize(kind, i); break;
        case 25: ScaleRun(MusicCodeAmount(word), i); break;
        case 3:
        case 19:
            f |= kWalkFullChord;
            if (kind == 19) f |= kWalkChordAccent;
            // In the editor the chord size rises to the number of tones in the current chord but
            // never above 4: size 2 becomes 3 over a triad.
            if (w.editorMotif && w.span)
                w.chordSize = static_cast<UInt8>(std::min(std::max<int>(std::popcount(static_cast<unsigned>(w.span->chordMask & 0xFFF)), w.chordSize), 4));
            break;
        case 4:
            if (w.chordSize < 4) w.chordSize = 3;
            // One draw makes the note a full chord; failing that, a second may make it a rest, and
            // otherwise it stays a plain note.
            if (RandomBit()) f |= kWalkFullChord;
            else if (ThreeIn4()) f |= kWalkRest;
            break;
        case 6:
            // Runs after the velocity field has been applied, so the switch row replaces a mark
            // set from there.
            p.marks[i] = static_cast<UInt8>(std::clamp<SInt32>(MusicCodeAmount(word), 1, 8));
            p.chordIntervals[i] = kNoChordInterval;
            break;
        case 7:
        case 8:
            if (kind == 8) w.modulation[GroupStart(i)] = 127;
            for (int k = GroupStart(i); k <= i; ++k) p.noteFlags[k] |= kWalkChordAccent;
            w.chordNoteFlag = !alternate;
            break;
        case 10:
            // Chord kind 1 is only for motifs under 16 words whose step exceeds a sixth of a
            // pulse: with a pulse of 480 the step must be above 80.
            if (w.harmonies && motifWords < 16 && 2 * w.noteValue > std::max<SInt32>(1, PulseLength() / 3)) w.chordKind = 1;
            break;
        case 13: w.notExtended = true; break;
        case 15: f |= kWalkTremolo; break;
        case 16:
        case 29:
            if (gGeneratorSettings->trill) {
                f |= kWalkTrill;
                if (kind == 29) f |= kWalkToChord;
            }
            break;
        case 17:
            if (i < 127 && Room()) {
                // Adds a second note of the original length and doubles the first, so 160 turns
                // into 320 and 160 and the cursor ends 320 ticks further on. The copy drops the
                // accent.
                const SInt32 d = p.durations[i];
                Write(p.pitches[i], d, static_cast<UInt16>(f & ~kWalkAccent));
                p.durations[i] = Clamp16(2 * static_cast<SInt64>(d));
                w.cursor += d;
                if (alternate) {
                    p.noteFlags[i] |= kWalkToChord;
                    p.noteFlags[w.index - 1] |= kWalkToChord;
                    toChord = true;
                }
            }
            break;
        case 18: w.legato = true; break;
        case 20: w.honourTransposition = true; break;
        case 21: w.modulation[GroupStart(i)] = 127; break;
        case 22:
            pendingAccent = alternate ? 2 : 1;
            ApplyAccent(i);
            break;
        case 27:
            f |= kWalkLocked;
            // A lock covers the whole joined group, so the notes leading into this one are locked
            // too.
            for (int k = i - 1; k >= 0 && (p.noteFlags[k] & kWalkJoined); --k) p.noteFlags[k] |= kWalkLocked;
            if (alternate) f |= kWalkToChord;
            break;
        case 28:
        case 30:
            f |= kWalkToChord;
            if (kind == 30) f |= kWalkLetRing;
            if (alternate) {
                // Reaches back to the first note of the phrase, not just of this motif, and
                // toChord covers the notes still to come.
                for (int k = 0; k <= i; ++k) p.noteFlags[k] |= kWalkToChord;
                toChord = true;
            }
            break;
        default: break;
        }
    }

    // Called for each newly written note, and the request stays set for the rest of the walk, so
    // later notes on the same part of the pulse are accented too. The note's start is derived from
    // the cursor, so i must be the latest note.
    void ApplyAccent(int i)
    {
        if (!pendingAccent) return;
        const SInt32 pulse = std::max<SInt32>(1, PulseLength());
        const SInt32 start = w.cursor - p.durations[i];
        // Ticks count from 1, so with a pulse of 480 the beats start at 1 and 481. A request of 2
        // accents notes 240 ticks into the pulse, or 320 when the step is a triplet value.
        const SInt32 into = ((start - 1) % pulse + pulse) % pulse;
        const SInt32 third = pulse / 3;
        const bool triplet = IsTripletValue(w.noteValue);
        if (pendingAccent == 1 ? into == 0 : into == (triplet ? pulse - third : pulse / 2)) p.noteFlags[i] |= kWalkAccent;
    }

    // Splits a tail of `tail` ticks off note i, with the given pitch, joined to it.
    void SplitTail(int i, SInt32 tail, SInt8 pitch, UInt8 bendMark)
    {
        // Does nothing when space is short or the tail would take the whole note, so a caller that
        // changes the pitch first must rule that out itself. Otherwise 480 with a tail of 120
        // becomes 360 joined to 120, and the cursor ends where it was.
        if (!Room() || w.index >= 125 || tail <= 0 || tail >= p.durations[i]) return;
        p.durations[i] = Clamp16(p.durations[i] - static_cast<SInt64>(tail));
        p.noteFlags[i] |= kWalkJoined;
        const UInt16 keep = static_cast<UInt16>(p.noteFlags[i] & kWalkToChord);
        w.cursor -= tail;
        Write(pitch, tail, keep);
        p.noteValues[w.index - 1] = bendMark;
    }

    void ApplyBend(int bend, MusicCodeWord word, bool alternate, int i, const MusicCodeWord* next)
    {
        // The last slot has no following note to bend or join into.
        if (i >= 127) return;
        UInt16& f = p.noteFlags[i];
        switch (bend) {
        case 1:
        case 13: {
            if (bend == 13) f |= kWalkHarmonyBend;
            // With repeat field 6 this bend opens a legato run, as bend 10 does.
            if (bend == 13 && alternate) {
                ApplyBend(10, word, alternate, i, next);
                break;
            }
            f |= kWalkJoined;
            // Slides early into the next note when that is one to three semitones higher, and only
            // from a note that neither continues a joined one nor has a head bend. Both words come
            // from the same run, so their raw codes compare directly.
            const bool continues = i > 0 && (p.noteFlags[i - 1] & kWalkJoined);
            if (!continues && !(f & kWalkHeadBend) && next && IsNoteCode(MusicCodeCode(*next)) &&
                MusicCodeCode(*next) - MusicCodeCode(word) > 0 && MusicCodeCode(*next) - MusicCodeCode(word) <= 3 &&
                listPos < w.pitchCount) {
                const SInt32 s = NoteValueTicks(15);
                // Keeps the slide under a quarter of the note: with 480 ticks the limit is at most
                // 120, and the tail is drawn below it.
                const SInt32 m = std::min<SInt32>(s, p.durations[i] / 4);
                SplitTail(i, 1 + RandomIndex(m - 1), w.pitchList[listPos], 0);
            }
            break;
        }
        case 2:
        case 14:
            f |= kWalkJoined;
            if (bend == 14) f |= alternate ? kWalkLetRing : kWalkHarmonyBend;
            break;
        case 5:
            // Normally just a flag; with repeat field 6 it is written out as two notes by the code
            // below.
            if (!alternate) {
                f |= kWalkHeadBend;
                break;
            }
            [[fallthrough]];
        case 3:
        case 4:
        case 15: {
            // A full chord is not split into an approach and a target.
            if (f & kWalkFullChord) break;
            // Approach from below: a first part one or two semitones under the target.
            const SInt32 length = p.durations[i];
            // This is the length of the tail that holds the written pitch. At 480 ticks a quarter,
            // a 240-tick note gets a tail of 120 to 180, and a 480-tick note one of 360 to 420,
            // which leaves 60 to 120 for the approach.
            SInt32 target = length < gPPQ ? RandomBetween(Clamp16(length / 2), Clamp16(length - length / 4))
                                          : RandomBetween(Clamp16(length - gPPQ / 4), Clamp16(length - gPPQ / 8));
            // Bend 5 arrives late instead: the target takes only the last few ticks.
            if (bend == 5) target = RandomBetween(1, 6);
            if (bend == 15) f |= kWalkHarmonyBend;
            target = std::clamp<SInt32>(target, 1, length - 1);
            // Tested before the pitch is lowered, since SplitTail would leave the note unsplit
            // here and all of it would stay a step too low.
            if (length < 2 || w.index >= 125) break;
            const SInt8 pitch = p.pitches[i];
            p.pitches[i] = static_cast<SInt8>(pitch - 1);
            SplitTail(i, target, pitch, 0);
            break;
        }
        case 6: f |= kWalkTailBend; break;
        case 8:
            if (alternate) {
                SplitTail(i, std::max<SInt32>(1, p.durations[i] / 4), p.pitches[i], 131);
            } else if (i == w.index - 1 && w.index < 125 && p.durations[i] >= 4) {
                // The first quarter a scale step lower (past avoided degrees), joined to the rest.
                const UInt16 avoid = static_cast<UInt16>(gGeneratorSettings->scaleFlags2) & 0xFFF;
                SInt32 lower = p.pitches[i];
                for (int guard = 0; guard < 12; ++guard) {
                    --lower;
                    const SInt32 semitone = StepToPitch(w.scaleMask, lower, 0, 0, w.stepsPerOctave);
                    if (!((avoid >> (((semitone % 12) + 12) % 12)) & 1)) break;
                }
                const SInt8 pitch = p.pitches[i];
                const SInt32 length = p.durations[i];
                p.pitches[i] = static_cast<SInt8>(std::clamp<SInt32>(lower, -127, 127));
                SplitTail(i, length - length / 4, pitch, 0);
            }
            // The latest note, which is the tail after a split, is then joined to the following
            // note as with bend 1.
            ApplyBend(1, word, false, w.index - 1, next);
            break;
        case 7: f |= kWalkHeadBend | kWalkTailBend; break;
        case 9:
            if (gGeneratorSettings->pitchbendChance) {
                const SInt32 tail = std::max<SInt32>(1, p.durations[i] / 4);
                // The mark is stored with the tail: 129 by default, or the amount plus 127 with
                // repeat field 6, so amount 2 gives 129 as well.
                const UInt8 mark = static_cast<UInt8>(alternate ? MusicCodeAmount(word) + 127 : 129);
                SplitTail(i, tail, p.pitches[i], mark);
            }
            break;
        case 10:
            // An earlier run is closed before a new one begins. The new run includes this note
            // only if the note before is joined to it; otherwise it starts with the next note.
            CloseLegato();
            legatoStart = (i > 0 && (p.noteFlags[i - 1] & kWalkJoined)) ? i : i + 1;
            break;
        case 11: CloseLegato(); break;
        case 12: {
            // Zero-duration hammer-on: a short first part at the moved pitch, then the note.
            if (i >= 125 || i != w.index - 1) break;
            const SInt32 length = p.durations[i];
            const SInt32 third = std::max<SInt32>(1, PulseLength() / 3);
            SInt32 lo = NoteValueTicks(17), hi = NoteValueTicks(15);
            const SInt32 amount = MusicCodeAmount(word);
            // A negative amount also ties the range to the note: at most an eighth and a quarter
            // of its length.
            if (amount < 0) {
                lo = std::min(lo, length / 8);
                hi = std::min(hi, length / 4);
            }
            if (length >= third) hi = std::min(hi, third / 2);
            // The caps above can push the upper bound below the lower one, so the two are put in
            // order before the draw.
            SInt32 first = RandomBetween(Clamp16(std::min(lo, hi)), Clamp16(std::max(lo, hi)));
            if (length >= PulseLength()) first = std::max(first, NoteValueTicks(16));
            // Leaves at least two ticks, one for the main note and one for the tail.
            first = std::min(first, length - 2);
            if (first < 1) break;
            const SInt8 pitch = p.pitches[i];
            SInt8 moved = pitch;
            // With repeat field 6 the amount counts scale steps; otherwise it counts semitones and
            // the result is brought back to a scale step.
            if (alternate) {
                moved = static_cast<SInt8>(std::clamp<SInt32>(pitch + amount, -127, 127));
            } else {
                const SInt32 semitone = StepToPitch(w.scaleMask, pitch, 0, 0, w.stepsPerOctave) + amount;
                moved = static_cast<SInt8>(std::clamp<SInt32>(PitchToStep(semitone, w.scaleMask, 0, 0, w.stepsPerOctave, nullptr), -127, 127));
            }
            p.pitches[i] = moved;
            p.durations[i] = Clamp16(first);
            f |= kWalkJoined | kWalkLegato;
            // Puts the cursor at the end of the first part; the two notes below make up the rest.
            // A length of 480 with a first part of 40 gives 40, 439 and 1.
            w.cursor -= length - first;
            Write(pitch, length - first - 1, kWalkJoined | kWalkLegato);
            Write(pitch, 1, 0);
            break;
        }
        default: break;
        }
    }

    // A tie merges into the previous note.
    void Tie(int position, MusicCodeWord word, const MusicCodeWord* next)
    {
        // There is a previous note here, because a tie that opens the motif or the phrase is
        // written as a rest by the caller.
        const int prev = w.index - 1;
        const int steps = MusicCodeCode(word) - 128;
        const bool nextBends = next && MusicCodeBend(*next) != 0;
        // A single tied step after an unjoined note becomes a joined note of its own at the same
        // pitch. Longer ties, ties after a joined note and ties before a bent word lengthen the
        // previous note instead.
        if (steps == 1 && !(p.noteFlags[prev] & kWalkJoined) && !nextBends && Room()) {
            p.noteFlags[prev] |= kWalkJoined;
            Write(p.pitches[prev], Duration(position, word, 1), static_cast<UInt16>(p.noteFlags[prev] & kWalkToChord));
        } else {
            const SInt32 d = Duration(position, word, steps);
            p.durations[prev] = Clamp16(p.durations[prev] + static_cast<SInt64>(d));
            p.writtenDurations[prev] = p.durations[prev];
            w.cursor += d;
        }
        if (p.plannedCount > w.index) --p.plannedCount;
    }
};

}  // namespace

int WalkMotif(MusicCodeWalk& w, const UInt32* words, int n)
{
    // The pitch list must come from a prescan of these same words: it is read here, not rebuilt.
    // Without a phrase or words nothing is written.
    if (!w.phrase || n <= 0) return 0;
    Walker k{w, *w.phrase};
    k.motifWords = n;
    const int start = w.index;
    Frame stack[kCallStackFrames];
    int depth = 0;
    Frame cur{words, n, 0, 0, w.table, false};
    // Repetition of a plain motif with a repeat field.
    int times = 1;
    const MusicCodeWord head = words[0];
    // Repeat field 6 is the alternate flag, and under kind 25 the field names a scale, so neither
    // asks for repetition.
    if (MusicCodeRepeat(head) != 0 && MusicCodeRepeat(head) != 6 && MusicCodeKind(head) != 25 && IsNoteCode(MusicCodeCode(head))) {
        const SInt32 quarter = gPPQ;
        const SInt32 third = std::max<SInt32>(1, PulseLength() / 3);
        // The chance in percent, roughly, of adding another pass. There are two passes at least,
        // or three for a two-word motif in short steps.
        SInt32 threshold = w.noteValue < quarter / 2 ? 92 : 75;
        int r = 2;
        if (w.noteValue <= third && n == 2) {
            r = 3;
            threshold = 96;
        }
        // Counts a note for each word and stops while there is still space for one more pass.
        while (r * n + n + w.index < kPhraseNotes) {
            if (RandomIndex(100) > threshold) break;
            ++r;
            if (MusicCodeKind(head) == 15) threshold -= 21;
            // Makes long motifs repeat less. With repeat field 1 the cut grows with the count:
            // from 75 the threshold drops to 71 at three passes and to 63 at four.
            if (static_cast<SInt64>(n) * w.noteValue >= PulseLength() && r > 2) threshold -= MusicCodeRepeat(head) < 2 ? 4 * r - 8 : 1;
        }
        times = r;
    }
    w.repetitions = times;
    int listBase = 0;
    bool ended = false;
    // Repetitions transposed within a scale of their repeat kind.
    const int repeatKind = MusicCodeRepeat(head);
    const bool transposing = times > 1 && ((repeatKind >= 2 && repeatKind <= 5) || repeatKind == 7);
    UInt16 kindMask = ScaleMaskOfRepeat(repeatKind, w.scaleMask, w.scaleMask);
    // A repeat scale with tones outside the motif's scale cannot be used for shifting, so the
    // motif's own scale takes its place.
    if ((kindMask & w.scaleMask & 0xFFF) != (kindMask & 0xFFF)) kindMask = w.scaleMask;
    const int kindSteps = std::max(1, std::popcount(static_cast<unsigned>(kindMask & 0xFFF)));
    // Sign and size of the shift from pass to pass, in steps of the repeat scale; an amount of 0
    // draws one step up or down.
    SInt32 direction = MusicCodeAmount(head);
    if (transposing && direction == 0) direction = RandomBit() ? 1 : -1;
    SInt32 shift = 0;
    // Shifts a slot within the repeat scale and converts it back to a step of the motif's scale.
    // With a major triad as repeat scale inside a major scale, a shift of 1 takes semitone 0 to 4,
    // which is step 2. Empty slots stay empty.
    auto moved = [&](SInt8 slot, SInt32 by) -> SInt8 {
        if (slot == kEmptySlot || by == 0) return slot;
        const SInt32 semitone = StepToPitch(w.scaleMask, slot, 0, 0, w.stepsPerOctave);
        const SInt32 kindStep = PitchToStep(semitone, kindMask, 0, 0, kindSteps, nullptr) + by;
        const SInt32 back = StepToPitch(kindMask, kindStep, 0, 0, kindSteps);
        return static_cast<SInt8>(std::clamp<SInt32>(PitchToStep(back, w.scaleMask, 0, 0, w.stepsPerOctave, nullptr), -127, 127));
    };
    for (int rep = 0; rep < times && k.Room(); ++rep) {
        if (transposing && rep > 0) {
            bool stop = false;
            // Tries the next shift and turns round when the motif would leave the phrase's range.
            // From the third pass on, a failed try may also end the repetition. If all four tries
            // fail, the pass is played at the old shift. A phrase with no real range set accepts
            // any shift.
            for (int attempt = 0; attempt < 4; ++attempt) {
                const SInt32 next = shift + direction;
                int low = 127, high = -127;
                for (int i = 0; i < w.pitchCount; ++i)
                    if (w.pitchList[i] != kEmptySlot) {
                        const int v = moved(w.pitchList[i], next);
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                const bool ranged = w.phrase->highestStep > w.phrase->lowestStep;
                if (!ranged || (low >= w.phrase->lowestStep && high <= w.phrase->highestStep)) {
                    shift = next;
                    break;
                }
                if (rep >= 2 && RandomBit()) {
                    stop = true;
                    break;
                }
                direction = -direction;
            }
            if (stop) break;
        }
        // Every pass reads the words and the pitch list from the top, and position 0 starts the
        // long and short shuffle steps afresh.
        k.listPos = listBase;
        cur = {words, n, 0, 0, w.table, false};
        depth = 0;
        int position = 0;
        while (k.Room()) {
            if (cur.at >= cur.n) {
                if (depth == 0) break;
                cur = stack[--depth];
                // Brings back the caller's step length before its remaining words are read.
                SetWalkTable(w, cur.table);
                continue;
            }
            const MusicCodeWord word = cur.words[cur.at];
            const UInt8 code = MusicCodeCode(word);
            const int kind = MusicCodeKind(word);
            const bool alternate = MusicCodeRepeat(word) == 6;
            const MusicCodeWord* next = cur.at + 1 < cur.n ? cur.words + cur.at + 1 : nullptr;
            if (MusicCodeTable* t = cur.at + 2 < cur.n ? TableOfCode(word) : nullptr) {
                const UInt32* callee = CalledEntry(cur.words + cur.at, *t);
                if (callee && t->width > 0 && depth < kCallStackFrames) {
                    // A call of kind 28 sends the notes that follow to the chord, including those
                    // after the call returns.
                    if (kind == 28) k.toChord = true;
                    stack[depth++] = {cur.words, cur.n, cur.at + 3, cur.offset, cur.table, false};
                    cur = {callee, t->width, 0, 0, t, !alternate};
                    SetWalkTable(w, t);
                } else {
                    cur.at += 3;
                }
                continue;
            }
            SInt32 amount = MusicCodeAmount(word);
            if ((amount == -32 || amount == -31) && rep == 0) {
                if (w.index > 0 || IsNoteCode(code)) {
                    const int at = k.GroupStart(std::max(0, IsNoteCode(code) ? w.index : w.index - 1));
                    w.crescendo[std::min(at, kPhraseNotes - 1)] = amount == -32 ? 255 : 254;
                    k.crescendoOpen = amount == -32 ? 255 : 254;
                }
                amount = 0;
            }
            const int bend = MusicCodeBend(word);
            // Words with a treatment of their own end an open legato run. Bend 10 is left out
            // because it closes the old run itself before opening the next.
            const bool individual = bend != 0 || MusicCodeVelocityField(word) != 0 || (amount != 0 && !w.harmonies) || kind == 2 ||
                                    kind == 3 || kind == 4 || kind == 15 || kind == 16 || kind == 29 || kind == 30 || IsRestCode(code);
            if (individual && bend != 10) k.CloseLegato();
            // Lengthens the previous note so that this word starts on a pulse: with a pulse of 480
            // and the cursor at 601, 360 ticks are added and the cursor goes to 961.
            if (kind == 24 && w.index > 0) {
                const SInt32 pulse = std::max<SInt32>(1, PulseLength());
                const SInt32 off = ((w.cursor - 1) % pulse + pulse) % pulse;
                if (off) {
                    w.phrase->durations[w.index - 1] = Clamp16(w.phrase->durations[w.index - 1] + static_cast<SInt64>(pulse - off));
                    w.cursor += pulse - off;
                }
            }
            int written = -1;
            // Beyond the end of the list the base step stands in.
            const SInt8 slot = k.listPos < w.pitchCount ? moved(w.pitchList[k.listPos], shift) : static_cast<SInt8>(w.octaveBase);
            if (IsTieCode(code) && (k.firstNote || w.index == 0)) {
                // A tie that opens the motif is a rest of its length.
                const int steps = code - 128;
                k.Write(slot == kEmptySlot ? static_cast<SInt8>(w.octaveBase) : slot, k.Duration(position, word, steps), kWalkRest);
                written = w.index - 1;
                position += steps;
            } else if (IsTieCode(code)) {
                k.Tie(position, word, next);
                position += code - 128;
            } else if (IsRestCode(code)) {
                const int steps = code - 137;
                // A rest keeps the pitch of the note before it, and code 138 is a rest of one
                // step.
                k.Write(w.index > 0 ? w.phrase->pitches[w.index - 1] : slot, k.Duration(position, word, steps), kWalkRest);
                written = w.index - 1;
                position += steps;
            } else if (IsNoteCode(code)) {
                k.Write(slot == kEmptySlot ? static_cast<SInt8>(w.octaveBase) : slot, k.Duration(position, word, 1), 0);
                written = w.index - 1;
                ++position;
            } else {
                ++position;  // a code that is no call: a step of nothing
            }
            // Moves on for merged ties as well, as the prescan gave them a slot. It happens before
            // the kind and bend are applied because they look up the next pitch here.
            ++k.listPos;
            // A tie merged into the previous note leaves this at -1, so its velocity, kind and
            // bend are not applied.
            if (written >= 0) {
                k.firstNote = false;
                PhraseRecord& p = *w.phrase;
                const int vel = MusicCodeVelocityField(word);
                if (vel == 2) p.marks[written] = 1;
                if (vel == 3) p.marks[written] = 2;
                if (vel == 1 && kind != 5) p.noteFlags[written] |= kWalkAccent;
                k.ApplyAccent(written);
                // On the first pass of the motif's own words the amount is not turned into an
                // interval; that starts with the repetitions or inside a called entry. The
                // excluded kinds and bends do not get an interval here.
                if (IsNoteCode(code) && amount != 0 && (rep > 0 || cur.pushed) && kind != 3 && kind != 4 && kind != 6 &&
                    kind != 12 && kind != 16 && kind != 25 && kind != 27 && bend != 9 && bend != 12 && w.harmonies) {
                    SInt32 interval = amount;
                    const int semitone = code + cur.offset;
                    // Intervals of 3 and 4 stay as written; others move to the nearest chord tone,
                    // upwards when both sides are equally near. Over a major triad, 2 above the
                    // root becomes 4, since 0 is just as far but tried second.
                    if (w.span && interval != 3 && interval != 4 && !IsChordTone(w, semitone + interval)) {
                        for (int d = 1; d < 12; ++d) {
                            if (IsChordTone(w, semitone + interval + d)) {
                                interval += d;
                                break;
                            }
                            if (IsChordTone(w, semitone + interval - d)) {
                                interval -= d;
                                break;
                            }
                        }
                    }
                    p.chordIntervals[written] = static_cast<SInt8>(std::clamp<SInt32>(interval, -31, 30));
                    w.chordKind = 0;
                }
                if (k.toChord) p.noteFlags[written] |= kWalkToChord;
                // The kind goes before the bend because the bend looks at its flags: a note made a
                // full chord, for example, is not split into an approach.
                if (written < kPhraseNotes) k.ApplyKind(kind, word, alternate, written);
                if (written < 127) k.ApplyBend(bend, word, alternate, written, next);
            }
            // Tested after the note is written, so one that crosses the end of the selection is
            // kept at full length.
            if (w.cursor >= w.selectionEnd) break;
            ++cur.at;
            // In a called entry this returns to the caller. In the motif itself it also cancels
            // the remaining repetitions and the extension.
            if (kind == 23) {
                if (depth == 0) {
                    ended = true;
                    break;
                }
                cur.at = cur.n;
            }
        }
        listBase = 0;
        if (ended || w.cursor >= w.selectionEnd) break;
    }
    // A run may span several passes, so it is closed only once they are all done.
    k.CloseLegato();
    gMusicCodeCallStack.depth = 0;
    // Continuation words for a table motif that may be extended.
    const bool longEnough = w.table && (w.table->width > 2 || w.noteValue * 3 <= gPPQ);
    if (!ended && w.mayExtend && !w.notExtended && longEnough && w.span && w.cursor < w.selectionEnd) {
        // Too few slots are left for a continuation, so the end flag is set instead.
        if (w.index >= 122) {
            w.endFlag = 2;
        } else {
            ExtensionRequest r;
            r.table = w.table;
            r.played = words;
            r.playedCount = std::min(n, kMaxEntryWidth);
            r.context = w.span;
            r.startTick = w.cursor;
            r.stepTicks = w.noteValue;
            r.scaleMask = w.scaleMask;
            r.stepsPerOctave = w.stepsPerOctave;
            r.permissions = w.callPermissions;
            CandidateArea* area = WorkArea(nullptr);
            UInt32 more[kPhraseNotes];
            const int count = ChooseExtension(r, *area, more, kPhraseNotes);
            // Handed back before the continuation is walked, because that walk may need a
            // candidate area of its own.
            WorkArea(area);
            if (count > 0) {
                // The chooser may have switched the request to another table, whose step length
                // the new words need.
                SetWalkTable(w, r.table);
                // The prescan replaces the pitch list with that of the new words; if it rejects
                // them, nothing is added. The nested walk can extend again, until no words are
                // chosen, the phrase or selection is full, or a word forbids it.
                if (PrescanMotif(w, more, count) == 0) WalkMotif(w, more, count);
            }
        }
    }
    // Includes the notes of continuations and the extra parts made by splits and runs, so it can
    // exceed the number of words.
    return w.index - start;
}
