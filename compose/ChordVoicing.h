#pragma once
// Chords written as notes: the keys a chord definition builds from a root, how many of them are
// written (Special > Chord Type), how they are voiced and led from the previous chord (Special >
// Chord Entry Method), and Special > Enter Chord Mode, where chord names typed one after another
// at the play position become chord markers and the chords' notes.

#include <array>
#include <functional>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// A 'CHRD' definition as stored: byte 0 the interval count c, bytes 1 to 15 the intervals between
// successive chord tones (used cyclically), bytes 16 to 31 omit flags by semitone distance from
// the root (that chord tone is left out once), then the pitch-class mask.
using ChordDefinition = std::array<UInt8, 34>;

// A chord's keys: a count, then up to 16 keys.
struct ChordNoteList {
    UInt8 count = 0;
    UInt8 keys[16] = {};
};

// The voices written for the previous chord of a run (voice leading starts from them).
struct ChordVoicing {
    SInt8 count = 0;
    UInt8 keys[15] = {};
};
extern ChordVoicing gPrevChordVoicing;

// The chord entry methods (the Chord Entry Method menu's items) and the Chord Type item that
// writes the definition's own number of notes.
enum : UInt8 { kChordEntryNormal = 1, kChordEntryKeepTones = 2, kChordEntryRandom = 3, kChordEntryPreserveBass = 4 };
constexpr UInt8 kChordTypeAsDefined = 4;

// The definition of a chord list id from the preferences file; false when there is none.
bool LoadChordDefinition(SInt32 id, ChordDefinition* out);

// Eight keys from the root: the intervals repeat, each omitted tone left out once.
void BuildChordNotes(const ChordDefinition& definition, ChordNoteList* list, int root);
// The notes a chord writes for a Chord Type item (0 to 9): 0 to 3, the definition's interval
// count for "As Defined", 4 to 8 for the items after it.
int ChordNoteCount(const ChordDefinition& definition, int chordType);
// The key moved by a random octave (-2 to +2) and folded into 0..127.
int RandomOctave(int key);
// The first index u in 1..count-1 whose candidate lies above target, with low = u - 1; up =
// count - 1 and low = 0 when there is none.
void FindNeighbourIndexes(const UInt8* candidates, int count, int target, int* up, int* low);
// The voices moved an octave up when some lie below low and none above high, or an octave down
// when some lie above high and none below low.
void FitVoicesIntoRange(ChordNoteList* list, int low, int high);
// The key of the same pitch class nearest the reference (within a tritone; six above goes down).
int NearestOctave(int key, int reference);

// The voices to write for a chord of `notes`, `count` of them at most, voice-led from
// gPrevChordVoicing by the method, held to low..high (when low < high). gPrevChordVoicing becomes
// the voices chosen (its count the number returned).
int ChooseChordVoices(const ChordNoteList& notes, int count, int method, int low, int high, UInt8* out);

// Writes a chord at t: each chosen voice through `insert` (tick, key) → the note's end, 0 when
// nothing was inserted. Gives the end of the last note written (0 when none).
using ChordNoteInserter = std::function<SInt32(SInt32 tick, int key)>;
SInt32 VoiceChord(SInt32 t, const ChordNoteList& notes, int count, int low, int high, const ChordNoteInserter& insert);

// A chord name's keys from a root at or above `low` (near the previous root when given): the
// definition's keys with the bass (bit 31 of `bass`, its pitch class below) put under them or
// the chord inverted onto it. *count gets the number of notes to write.
void BuildNamedChord(const ChordDefinition& definition, int rootPitchClass, UInt32 bass, int low, int* previousRoot,
                     ChordNoteList* list, int* count);

// Special > Enter Chord Mode: the user types chord names at the play position in the sequence
// window (Tab goes on by a step, Shift-Tab back); each becomes a chord marker and its notes on
// the current track, voiced between low and high, the whole run one undoable edit.
void EnterChordMode(SInt16 low, SInt16 high);

// The composer's chord track: the chord markers (plain and named markers whose names are chord
// names) from the selection's start to its end become the chords' notes on the current track,
// each lasting until the next marker (or the selection's end), voiced between low and high and
// led from chord to chord. A marker whose name is no chord writes nothing. The marker whose
// chord span covers the selection's start gives the first chord. True when a note was written.
bool ChordEntryFromMarkers(SInt16 low, SInt16 high);

// The pencil's chord (a chord list id; 0 none chosen yet) and its pop-up menu at a screen point.
extern SInt32 gPencilChordId;
bool ChoosePencilChord(Point screen);
// The chord the pencil writes at key on tick (the Chord Type's number of notes, the default
// velocity); the end of its last note, 0 when none was written (no definition, "No Notes").
SInt32 InsertPencilChord(SInt32 tick, int key, const ChordNoteInserter& insert);
