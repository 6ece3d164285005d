#pragma once
// Numbers as text and the comparison of length-prefixed Mac Roman strings.

#include "platform/toolbox/MacTypes.h"

// The decimal text of a value ("-123").
void NumToString(long theNum, Str255 theString);

// The value of a decimal text with an optional sign. Reading stops at the first character that
// is not a digit; the value wraps as a 32-bit number does.
void StringToNum(ConstStr255Param theString, long* theNum);

// Orders two strings: -1, 0 or 1. Letters are ordered by their base letter; with
// caseSensitive an upper-case letter comes before its lower-case one, with diacSensitive a plain
// letter before its accented forms. A string that is a prefix of the other comes first.
SInt16 RelString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive,
                 Boolean diacSensitive);
Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive,
                    Boolean diacSensitive);

// Upper-cases a string in place (accents kept unless diacSensitive is false).
void UpperString(Str255 theString, Boolean diacSensitive);

// The base letter of a Mac Roman character, upper-cased, with its accent dropped ('é' -> 'E');
// other characters are returned unchanged.
unsigned char MacRomanBaseLetter(unsigned char c);
// The upper-case form of a Mac Roman character, accents kept ('é' -> 'É').
unsigned char MacRomanUpper(unsigned char c);
