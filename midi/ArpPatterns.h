#pragma once
// The pattern operations of the Keyboard window's "Options" menu, each on the pattern selected
// for editing: Initialize, Randomize, Randomize Rhythm, Shuffle, Expand Pattern, Copy, Paste,
// Rotate Left and Right, Transpose Up and Down.

#include <vector>

#include "midi/Arpeggiator.h"

// "Initialize": every step cleared, 16 steps of "Up Down" eighths an octave wide, no chain, the
// pattern scale 3 (chromatic), "Don't Play", "Relative Mode", straight; a pattern other than the
// first takes Latch from the first. The record loses its name (it is no longer the preset it was
// named after), and in accompaniment mode its input range becomes the accompaniment's keys.
void InitializeEditedPattern(ArpRecord* rec);
// The keys the arranger takes its chords from: those below middle C, so that the right hand
// stays free (0 would mean no input range, so the range starts at 1).
constexpr UInt8 kAccompanimentKeyLow = 1, kAccompanimentKeyHigh = 59;

// A pattern made of notes (a Standard MIDI File dropped on the Keyboard window): the edited
// pattern is initialised with every step a rest, then each note goes into the step its start
// falls in, the sync being the note value nearest the shortest gap between the notes' starts.
struct ArpSourceNote {
    SInt32 tick;
    UInt8 key;
    UInt8 velocity;
    SInt32 duration;
};
struct ArpNotesRange {
    SInt32 start = 1;           // the notes' time 0
    SInt32 end = 1;             // the end of the range (a note starting there is left out)
    SInt32 ticksPerBar = 1536;  // the pattern lasts a bar at least
    int keyTonic = 0;           // the key signature's tonic (0..11): the root the pitches count from
    bool drums = false;         // notes of a drum lane: "Fixed Note" over the distinct notes
};
// False (and the record unchanged) when no note starts inside the range.
bool ArpPatternFromNotes(ArpRecord* rec, std::vector<ArpSourceNote> notes, const ArpNotesRange& range);
// The same from a Standard MIDI File as read: the notes of all its tracks from its start to the
// end of its last note, in the meter and key it begins with (4/4 and C when it names none).
struct MidiImport;
bool ArpPatternFromMidiImport(ArpRecord* rec, const MidiImport& import);
// "Randomize" (`rhythmOnly` false) draws a new method, Diatonic, every step's pitch, velocity,
// duration and tone choice, swing, flam, octaves, step count and sync; "Randomize Rhythm" draws
// only the steps' velocities, durations and tone choices. From the program's generator.
void RandomizeArpPattern(ArpPattern* p, SInt32 ppq, bool rhythmOnly);
// "Shuffle": each step in turn changes places with a step of the pattern drawn at random.
void ShuffleArpPattern(ArpPattern* p);
// "Expand Pattern": the steps repeated to fill 32; a repeated step with revolutions plays the
// entry of its repetition as a plain pitch.
void ExpandArpPattern(ArpPattern* p);
// "Rotate Left" (-1) and "Rotate Right" (1): the steps move by one place within the step count.
void RotateArpPattern(ArpPattern* p, int direction);
// "Transpose Up" and "Down": every step pitch (and its revolutions) moves by `delta`.
void TransposeArpPattern(ArpPattern* p, int delta);
// The degrees of a pattern's scale (12 without one): what Option with Transpose moves by.
int ArpPatternDegrees(const ArpPattern& p);
// "Copy" and "Paste": the arpeggiators' clipboard holds one pattern until replaced or the song
// closes. Paste does nothing while it is empty.
void CopyArpPattern(const ArpPattern& p);
bool PasteArpPattern(ArpPattern* p);
void ClearArpClipboard();
