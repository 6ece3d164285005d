#pragma once
// Special > Chord Progressions: saving the chord markers of the time selection as a named
// progression (a resource of type 'MSG' 0xA8 in the preferences file, entries relative to the
// key's tonic) and detecting the chords of the selection.

#include <vector>

#include "platform/toolbox/MacTypes.h"

constexpr ResType kProgressionType = 0x4D5347A8;

// One chord of a progression as stored (host order in memory; the byte-order filter of the type
// makes the root and the length big-endian in the file).
#pragma pack(push, 1)
struct ProgressionEntry {
    SInt32 root;        // semitones above the key's tonic
    UInt8 name[8];      // the chord list's name, length-prefixed, at most 7 characters ("" Triad)
    float length;       // in whole notes; 0 one whole note
    UInt8 chordId;      // the low byte of the chord code
    UInt8 unused;
};
#pragma pack(pop)
static_assert(sizeof(ProgressionEntry) == 18, "a progression entry is 18 bytes");

// The submenu by item: 1 "Save Progression as...", 3 "Insert Random Progression", 8 "Detect &&
// Insert Chords". Items 4 and 6 are the progression lists, run by their own menus.
void ChordProgressionCommand(SInt16 item);
constexpr SInt16 kSaveProgressionItem = 1, kRandomProgressionItem = 3, kDetectChordsItem = 8;

// A progression composed at random over whole bars of the time selection (at least its first
// chord), or one of the stored ones, written as chord markers from the selection start in one
// undoable marker edit; false when nothing was written.
bool InsertChordProgression(SInt32 bars);
// The composed entries: chords are added until their lengths reach `bars`.
std::vector<ProgressionEntry> GenerateRandomProgression(SInt32 bars);
// The index of a pitch class among the major scale's degrees; -1 off the scale.
int DegreeOfPitchClass(int pc);
// Chord markers from entries, each an entry's length long (0 a whole note), from `start` with the
// roots above `tonic`, repeating the entries until `end` (0: once).
bool InsertProgressionMarkers(const std::vector<ProgressionEntry>& entries, int tonic, SInt32 start, SInt32 end);

// The chord markers of the time selection as progression entries (null when none of them is a
// chord); `name` gets the first marker's name, proposed for the progression.
Handle BuildProgressionFromSelection(Str255 name);
// Adds the entries to the preferences file under a new id and the name, and lists them in the
// progression menus; the resource error.
OSErr SaveProgression(Handle entries, ConstStr255Param name);
