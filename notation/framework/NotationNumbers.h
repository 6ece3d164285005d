#pragma once
// Numbers, measurements, note names and times as the notation editor reads and writes them.

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

// The decimal text of a 16-bit number, zero-terminated (at least 7 bytes).
char* NumberToCString(SInt16 n, char* out);
// Appends the decimal text of n to the zero-terminated text in a buffer of `capacity` bytes (cut
// to fit).
void AppendNumber(char* text, size_t capacity, SInt32 n);
// A number with `decimals` decimals, scaled by 10 to that power: "1.5" with 2 decimals is 150,
// "007.25" with 1 decimal is 72. Reading stops at the first other character and when the
// decimals are used up; the result is the low 16 bits.
SInt16 ParseFixed(const char* text, SInt16 decimals);
// A length in units of 1/288 inch as hundredths: 288 is "1", 432 "1.5", 14 ".04" (at least 16
// bytes).
void FormatHundredths(SInt32 value, char* out);
// Units of 1/720 inch as hundredths of an inch, or of a centimetre with the preferences' metric
// units; and back.
SInt32 PointsToDisplayUnits(SInt32 value);
SInt32 DisplayUnitsToPoints(SInt32 value);
// A pitch from a note name with an optional octave ("C3" is 60, "A#4" 82, "Bb2" 58), or a plain
// number ("72"). Mode 1 reads German names (H is B, B alone before an octave is B flat), mode 2
// solfege syllables.
SInt16 ParseNoteName(const char* text, SInt16 mode);
char ToUpperASCII(char c);
// Cuts the zero-terminated text so that it fits the pixel width in the current port (an
// ellipsis ends a cut text).
void TruncateToWidth(char* text, SInt16 width);
// 0 when the four bytes are equal, else -1 or 1 by the first differing byte (unsigned).
SInt16 CompareFourBytes(const void* a, const void* b);
// The script call for the value when more than one script is installed; 0 here.
SInt32 ScriptCall(SInt32 value);

// The local time as "hh:mm AM" (at most 80 bytes with the terminator; empty when it cannot be
// had).
void FormatTimeNow(char* out, size_t capacity);
// The current date: style 0 "12/17/24", 1 "Tuesday, December 17, 2024", 2 "Tue, Dec 17, 2024",
// 3 "December 17, 2024".
void FormatDateNow(char* out, size_t capacity, SInt16 style);
