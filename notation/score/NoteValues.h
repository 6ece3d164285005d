#pragma once
// Note values: the table of note value lengths (480 ticks to a quarter) indexed by the note value
// code that the whole notation model uses, and the conversions between ticks and note values.

#include "platform/toolbox/MacTypes.h"

// Codes: 0 two whole notes (the whole bar on head items), 1 whole, 2 half, 3 quarter, 4 eighth,
// 5 sixteenth, 6 32nd, 7 64th, 8 128th.
constexpr SInt16 kNoteValueCount = 9;
extern const SInt16 kNoteValueTicks[kNoteValueCount];

// The table entry (a code outside the table is brought into it).
SInt16 NoteValueTicks(SInt16 code);
// The longest value not longer than the ticks: the first code 0 to 8 whose length is at most
// ticks; 8 when none is.
SInt16 NoteValueFor(SInt32 ticks);
// NoteValueFor, and whether the ticks are exactly one and a half times that value.
void NoteValueAndDot(SInt32 ticks, SInt16* code, SInt16* dotted);
// The code's length with its dots (each half of the previous addition), scaled by normal / n
// when n is not 0.
SInt16 NoteDuration(SInt16 code, SInt16 dots, SInt16 n, SInt16 normal);
// The note palette entry of the digit keys '1' to '8'; -1 for keys without one.
SInt16 NoteToolForKey(SInt16 key);
