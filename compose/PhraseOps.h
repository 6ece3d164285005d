#pragma once
// Operations on a phrase record as a small editable sequence of notes: the slot tests (joined
// notes and their runs), copying, deleting, inserting and clearing notes, repeating and cutting
// the phrase, flag tests, sums of durations, closing a phrase on the beat grid, phrase lengths
// and velocities, and the rhythm decisions the lead generator takes once per run (triplet feel,
// basic step length).
//
// A phrase holds at most 128 notes. The "second duration" of a note is its written length
// (writtenDurations) and the "accompaniment count" is the planned count (plannedCount): copies
// read both the written lengths and the velocity pattern cyclically over their own lengths.
//
// Every routine makes exactly the random draws documented for it, in the order given.

#include "compose/GeneratorState.h"
#include "platform/toolbox/MacTypes.h"

// Further note flags tested here (see GeneratorState.h for the others).
constexpr UInt16 kNotePreset = 0x0008;     // from a preset or a slur; a copy of it loses kNoteSlide
constexpr UInt16 kNoteSlide = 0x0010;
constexpr UInt16 kNoteAccent = kNoteGesture;
constexpr UInt16 kNoteHeld = 0x2000;
constexpr UInt16 kNoteClearKeeps = 0x203E;  // what a cleared note keeps of its flag word
// Note lengths that are triplets: entries 2, 5, 8, 11, 14 and 16 of the note-value table.
constexpr UInt32 kTripletNoteValues = 0x14924;

// PhraseRecord::pitchFlags 0x01: the phrase has its velocities (cleared when the count changes).
constexpr UInt8 kPitchHasVelocities = kPitchCountUnchanged;
// PhraseRecord::stateFlags.
constexpr UInt8 kStateLongOnly = 0x02;     // every note is at least a quarter
constexpr UInt8 kStateFitsScale = 0x04;    // the phrase fits the context's harmony
constexpr UInt8 kStateContinues = 0x08;
constexpr UInt8 kStateBoundary = 0x10;     // the phrase must end at a boundary
constexpr UInt8 kStateStretched = 0x20;
constexpr UInt8 kStateCentred = 0x40;      // centred on scale step 0
constexpr UInt8 kStateDerived = 0x80;
// PhraseRecord::shapeFlags.
constexpr UInt8 kShapeOneRepeat = 0x04;
constexpr UInt8 kShapeLastQuarter = 0x10;  // the last note's velocity is left alone
constexpr UInt8 kShapeLateEnding = 0x40;   // fill or single note: the ending comes late

// ---- Slots --------------------------------------------------------------------------------------

// Slot i (below 127) is tied to the next one.
bool IsJoined(const PhraseRecord& phrase, int i);
bool IsJoinedFromPrevious(const PhraseRecord& phrase, int i);
bool IsInJoinedRun(const PhraseRecord& phrase, int i);
// Sets the note count (at most 128): the velocity position is reset when beyond it, the
// has-velocities flag is cleared when the count changes, and the flag words and marks of the
// notes past it are cleared.
void SetNoteCount(PhraseRecord& phrase, int n);
// The durations of slot i and the slots tied after it; the first variant stops at a chord note.
SInt32 JoinedRunDuration(const PhraseRecord& phrase, int i);
SInt32 JoinedRunLength(const PhraseRecord& phrase, int i);
// The start of the run of tied notes that note i belongs to.
int JoinedRunStart(const PhraseRecord& phrase, int i);
// The start of the last tied run of one pitch before i (i itself when there is none).
int LastPitchRunStart(const PhraseRecord& phrase, int i);
// A harmony interval that is in use (neither 0 nor kNoChordInterval).
inline bool HasChordInterval(SInt8 interval) { return interval != 0 && interval != kNoChordInterval; }

// ---- Run decisions ------------------------------------------------------------------------------

struct OffBeatCounts {
    SInt32 triplet = 0;
    SInt32 straight = 0;
};
// Counts the notes of a track's events in the selection that do not start on a bar as
// triplet-like or straight, by whether they lie nearer the eighth-triplet grid than the
// sixteenth or half-beat grid.
void CountOffBeatNotes(Handle events, OffBeatCounts* counts);
// Only when the enabled lengths include a triplet: whether the audible tracks other than the
// current one that have notes are mostly triplet-like (a coin flip on a tie).
bool PreferTriplets();
// The basic step: an eighth triplet when asked, else a sixteenth below 130 BPM and an eighth
// from 130 BPM on.
SInt32 GridUnitByTempo(bool triplet);

// ---- Small tests and sums -----------------------------------------------------------------------

// Note-value entry k is enabled and passes its "Note weight:" chance.
bool LengthAllowed(int k);
void PercentOf(double* acc, SInt32 a, SInt32 b);  // acc += a x 100 / b
double ScaledSpan(double a, SInt32 b, SInt32 c);  // a x (b - selection start) / c
// The first of the notes whose pitch mod n is the class, else -1.
int StepIndexOfPitch(const PhraseRecord& phrase, int pitchClass, int n);
// The index of the longest written length among the first n notes.
int LongestNote(const PhraseRecord& phrase, int n);
// len when it is an allowed entry of mask; else the next longer allowed entry (triplet
// entries only when triplets are on), else the next shorter one, else a sixteenth.
SInt32 NearestAllowedLength(SInt32 len, UInt32 mask, bool triplets);
// The entry from..to of the note-value table that is len ticks long, else 0.
int LengthEntryOf(SInt32 len, int from, int to);
// More than two of the lowest ten bits are set.
bool IsRichChord(UInt16 mask);

// ---- Anchors and ties ---------------------------------------------------------------------------

// Makes note i an anchor, with the note tied into it and the note it ties to.
void MarkNote(PhraseRecord& phrase, int i);
// Each note tied to its successor becomes an anchor when its bit (note i, bit i of the 64-bit
// mask hi:lo) is set, and stops being one otherwise.
void MarkTiesFromMask(PhraseRecord& phrase, UInt32 lo, UInt32 hi);
// Marks the value byte of the first note of note i's tie chain with 127.
void MarkTieStart(PhraseRecord& phrase, int i);

// ---- Notes --------------------------------------------------------------------------------------

// Copies note i of src to note j of dst (the two may be the same record).
void CopyNote(const PhraseRecord& src, int i, PhraseRecord& dst, int j, bool keepPitch, bool keepExtra,
              bool keepLength, bool keepGroup);
void DeleteNote(PhraseRecord& phrase, int i);
// Clears note i's harmony, value bytes and flags (keeping kNoteClearKeeps).
void ClearNote(PhraseRecord& phrase, int i);
// Clears note i's harmony, value byte, accent request and mark, and its flags 0x0002..0x0020
// and 0x2000.
void ClearNoteValues(PhraseRecord& phrase, int i);
// Moves the notes from `from` on up by `by` places (a note moved past 128 is dropped).
void ShiftNotes(PhraseRecord& phrase, int from, int by, bool keepGroup);
// Appends a rest of len ticks when fewer than 128 notes exist.
void AppendRest(PhraseRecord& phrase, SInt32 len);

// ---- Lengths and the grid -----------------------------------------------------------------------

// The sum of the durations over the repeats; sets kStateLongOnly when the shortest note is at
// least a quarter; an empty sum empties the phrase (note count 0).
SInt32 TotalLength(PhraseRecord& phrase, int repeats);
// The grid that a position falls on: an eighth triplet on the sixteenth-triplet grid of a
// triplet phrase, else a sixteenth on the thirty-second grid, else a beat.
SInt32 GridUnit(SInt32 pos, bool triplet);
// Closes the first `count` notes, ending at `pos`, on a grid of `unit` ticks: a long phrase
// (more than 115 notes on a beat grid) loses trailing notes first; the gap left is given to
// the last note when it is a rest or when the gap is no longer than it (a sounding note that
// reaches a quarter becomes a long note), else a rest of the gap is appended. Returns the note
// count, which is also set.
int FillToGrid(PhraseRecord& phrase, int count, SInt32 pos, SInt32 unit);
// TotalLength and then FillToGrid with the GridUnit of the total; returns the closed length.
SInt32 CloseOnGrid(PhraseRecord& phrase, bool triplet);
// Closes the phrase on the grid and appends copies of its m notes up to the wanted count;
// returns m.
int RepeatPhrase(PhraseRecord& phrase, bool triplet, int len);
// The first note from the middle on that is not tied from its predecessor (0 when none); also
// stored in middleIndex.
int MiddleStartIndex(PhraseRecord& phrase);
// Cuts to a random length (ending after a tie chain, not inside one); returns the new count.
int SplitPoint(PhraseRecord& phrase, int count);
// Cuts after the last note that ends on a quarter-note boundary (past its tie chain).
int BeatSplitPoint(PhraseRecord& phrase);
// A phrase length of unit x factor (see the .cpp).
SInt32 ChoosePhraseLength(PhraseRecord& phrase, bool fixed, SInt32 limit);
// The mean duration of the first (or the second) half of the notes.
SInt32 MeanLength(const PhraseRecord& phrase, bool secondHalf);
// The mean duration of the sounding notes; also stored in averageLength.
SInt32 AverageNoteLength(PhraseRecord& phrase);

// ---- Flags --------------------------------------------------------------------------------------

// Bit k: note i + k has any of the bits, over n notes.
UInt32 FlagPattern(const PhraseRecord& phrase, int i, UInt16 bits, int n);
void ClearFlagEverywhere(PhraseRecord& phrase, UInt16 bits);
void ClearGestureFlags(PhraseRecord& phrase);
void MarkIntervalNotes(PhraseRecord& phrase);
// Clears `clearBits` on the notes that have `ifBits`.
void ReplaceFlag(PhraseRecord& phrase, UInt16 ifBits, UInt16 clearBits);
// The first note (1-based) with the bits, 0 when none; the number of notes with them.
int FirstWithFlag(const PhraseRecord& phrase, UInt16 bits);
int CountWithFlag(const PhraseRecord& phrase, UInt16 bits);
bool HasValueBytes(const PhraseRecord& phrase);

// ---- Shape --------------------------------------------------------------------------------------

// The contour offset (presetOctave) becomes 12, -12 or 0.
void ClampContour(PhraseRecord& phrase);
// Chooses the note that sustains at the end of the phrase.
void ChooseEnding(PhraseRecord& phrase);
// The phrase's contour step (stepDirection).
void ContourStep(PhraseRecord& phrase, int span);

// ---- Velocities and extra voices ----------------------------------------------------------------

// The number of the eight extra-voice switches that are enabled.
int CountExtraVoices();
// A random enabled switch, or -1 with probability extra / (n + extra).
int PickExtraVoice(int n, int extra);
// One random velocity of the pattern rises to at most high, another falls to at least low.
void WidenRange(PhraseRecord& phrase, SInt32 low, SInt32 high);
// Gives the phrase its velocity pattern, and its key/velocity switch marks.
void AssignVelocities(SInt32 minimum, PhraseRecord& phrase, SInt32 maximum, int count, bool keep);
