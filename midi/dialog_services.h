#pragma once
// Least form of the MIDI subsystem's text helper that the dialog helpers use.

// Writes a value in tenths with a decimal point before its last digit: 123 -> "12.3",
// -5 -> "-0.5".
void InsertDecimalPoint(long tenths, char* out, int size);
