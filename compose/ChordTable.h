#pragma once
// Naming chords from sets of pitches and writing them into the song as chord markers: the table
// of every chord of the chord list sorted for matching (root position first, then inversions and
// incomplete chords), the chord-name parser, the chord markers and the detection of the chords
// of the current track's notes in the time selection.

#include <string>

#include "platform/toolbox/MacTypes.h"

struct MarkerList;

#pragma pack(push, 1)
struct ChordTableEntry {
    UInt16 mask;
    UInt8 definition[16];  // the tone count and the 15 steps
    UInt8 name[14];        // length-prefixed, at most 13 characters
};
#pragma pack(pop)
static_assert(sizeof(ChordTableEntry) == 32, "a chord table entry is 32 bytes");

// The table as last built (on the user-interface thread; the timer thread reads it through
// IdentifyChord while it names the chord the arpeggiators play).
const ChordTableEntry* ChordTable();
int ChordTableCount();

// Rebuilds the table from the chord menu: 0, memFullErr, or paramErr when a menu item has no
// resource (the table is then kept with the entries read so far).
OSErr BuildChordTable();

// A pitch list (a count byte, then up to 15 pitches in any order, duplicates allowed) in place
// as steps: the count of distinct pitches, 0, then each distinct pitch's distance from the one
// below it. Gives the lowest pitch.
SInt32 PitchesToSteps(UInt8* list);
// Names the chord of a step string whose lowest pitch is `lowest`: true when one is found, with
// its name ("C", "Dm7"; with rawRoot a one-character name holding the root pitch), its mask
// (with rawRoot the table's own mask, else the pitches' own set seen from the root) and its root
// pitch. Without a name it allocates nothing.
bool IdentifyChord(SInt32 lowest, const UInt8* steps, std::string* name, bool rawRoot, UInt16* mask, SInt32* root);
// The root's letter (spelt by the key) and the entry's name; the plain triad is the letter alone.
std::string FormatChordName(SInt32 rootPitch, bool rawRoot, int index);

// A chord's display name ("Dm7", "F#", "C7/G") as a chord code: the root's key byte in the high
// byte (minor when the scale choice is the minor scale), the chord list's id in the low byte (1
// without a chord type). 0 success, 1 not a chord name, 2 a chord type the list does not have.
int ParseChordName(const std::string& name, UInt16* code, UInt32* bass);

// Marker flag bit 3: a chord marker. Its pitch-class mask lies at offset 22 of the record.
constexpr UInt8 kChordMarkerFlag = 0x08;
constexpr size_t kChordMarkerMaskAt = 22;
UInt16 ChordMarkerMask(const struct Marker& m);

// Names the chord of a pitch list and adds a chord marker from start to end to `list`, unless it
// continues the previous chord (contained in it, seen from the new root) or, before the final
// group, is a lone note. True when a marker was written; prevMask and prevRoot follow it.
bool AddChordMarker(MarkerList& list, UInt8* pitchList, SInt32 start, SInt32 end, UInt16* prevMask, SInt32* prevRoot,
                    bool final);
// Special > Chord Progressions > Detect && Insert Chords: the current track's notes in the time
// selection grouped into chords on the editor's grid, one chord marker per change of chord, as
// one undoable marker edit. False when nothing was written (an empty selection is reported).
bool DetectChordsInSelection();

// The chord of held keys (true for each key held): its name, or an empty name when none is
// found or more than 15 keys are held.
std::string ChordNameOfKeys(const bool* held);
// The same for the keys held on the first MIDI input port, kept in a program-wide string that
// changes only when the chord does.
const std::string& ChordNameOfHeldNotes();
// The chord of held keys as a marker stores it: its name, its root's pitch class and its chord
// list id; false when the keys make no chord of the list.
bool ChordOfKeys(const bool* held, std::string* name, int* rootPitch, int* chordId);
