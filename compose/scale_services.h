#pragma once
// The least of the scale list that the arpeggiators read: the program's built-in scales by id,
// as tables of a degree count and the semitone steps between successive degrees from the root.
// The scale list proper (its resources in the preferences file, the user's own scales and the
// scale editor) replaces this file.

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
