#pragma once
// The pattern operations of the Keyboard window's "Options" menu, each on the pattern selected
// for editing: Initialize, Randomize, Randomize Rhythm, Shuffle, Expand Pattern, Copy, Paste,
// Rotate Left and Right, Transpose Up and Down.

#include "midi/Arpeggiator.h"

// "Initialize": every step cleared, 16 steps of "Up Down" eighths an octave wide, no chain, the
// pattern scale 3 (chromatic), "Don't Play", "Relative Mode", straight; a pattern other than the
// first takes Latch from the first.
void InitializeEditedPattern(ArpRecord* rec);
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
