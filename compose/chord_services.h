#pragma once
// The least of chord identification that the Keyboard window and the arpeggiators use: the
// program's built-in chords as a table sorted for matching, and the naming of a set of pitches
// from it (root position first, then inversions and incomplete chords). The chord list proper
// (the user's own chords in the preferences file) and the chord markers replace this file.

#include <string>

#include "platform/toolbox/MacTypes.h"

// A definition's pitch-class mask: bit 0, then one bit per step of the running sum (mod 12).
UInt16 PitchMaskFromSteps(const UInt8* definition);
// The set seen from a root n semitones higher (n taken mod 12): pitch class k moves to k - n.
UInt16 RotatePitchMask(UInt16 mask, SInt32 n);
// A pitch list (a count byte, then up to 15 pitches in any order, duplicates allowed) in place
// as steps: the count of distinct pitches, 0, then each distinct pitch's distance from the one
// below it. Gives the lowest pitch.
SInt32 PitchesToSteps(UInt8* list);
// Names the chord of a step string whose lowest pitch is `lowest`: true when one is found, with
// its name ("C", "Dm7") when asked, its pitch-class mask (with `rawRoot` the chord's whole mask
// from its root, else the pitches' own seen from the root) and its root pitch. Without a name
// it allocates nothing, so the timer thread may call it once the table is made.
bool IdentifyChord(SInt32 lowest, const UInt8* steps, std::string* name, bool rawRoot, UInt16* mask, SInt32* root);
// Makes the chord table (on the user-interface thread, before the timer thread needs it).
void PrepareChordTable();
// The chord of held keys (true for each key held), or an empty name when none is found or more
// than 15 keys are held.
std::string ChordNameOfKeys(const bool* held);
// The built-in chords by definition id, as marker chords store them: id 1 stands for no chord,
// ids 2 up the chords in the list's order. Null for an id that names none.
int BuiltInChordCount();
const char* ChordNameOfId(int id);
// The chord of held keys as a marker stores it: its name, its root's pitch class and its
// definition id (see ChordNameOfId); false when the keys make no chord of the list.
bool ChordOfKeys(const bool* held, std::string* name, int* rootPitch, int* chordId);
