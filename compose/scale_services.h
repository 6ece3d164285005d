#pragma once
// The least of the scale list that the arpeggiators and the editors read: the program's built-in
// scales by id, as tables of a degree count and the semitone steps between successive degrees
// from the root, and the current scale that moves pitches along its degrees from the current
// key's tonic. The scale list proper (its resources in the preferences file, the user's own
// scales and the scale editor) replaces this file.

#include "platform/toolbox/MacTypes.h"

// A scale table: [0] the number of degrees (1..15), then the steps from the root upward; the
// steps add up to 12. Read on the timer thread: the tables are constant.
constexpr int kScaleTableSize = 16;
// The table of a scale id; false (and the chromatic table) for an id that names no scale.
bool ScaleTableOfId(SInt32 id, UInt8 table[kScaleTableSize]);
// The scales by menu order (sorted by name): their count, and each one's id and name.
int BuiltInScaleCount();
SInt32 BuiltInScaleId(int index);
const char* ScaleNameOfId(SInt32 id);

// ---- The current scale (user-interface thread) ----
// The definition the current scale operations use: the tone count (1..15) and the steps from the
// root upward.
struct ScaleDefinition {
    UInt8 count = 7;
    UInt8 steps[15] = {2, 2, 1, 2, 2, 2, 1};
};
extern ScaleDefinition gCurrentScaleDefinition;
// Copies a scale of the list into the current definition (chromatic, twelve steps of 1, when the
// id names none).
void LoadCurrentScale(SInt32 id);
void ResetScaleToMajor();
// The pitch class of the current key signature's tonic (the conductor state's key byte): the
// major key's, or a minor key's own.
int GetKeyTonic();
// The scale runs from the tonic: the steps from the tonic (at or below the pitch's octave) to the
// first scale tone at or above `pitch`, and in `distance` how far that tone lies above the pitch.
int FindScaleStep(int pitch, int* distance);
// `pitch` put onto the nearer scale tone (the lower one when both are as near), then moved by
// `steps` degrees of the scale, up or down; held to 0..127.
int TransposeInScale(int pitch, int steps);
