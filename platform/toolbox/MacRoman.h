#pragma once
// Mac Roman, the character set of the program's texts, to and from Unicode and UTF-8.

#include "platform/toolbox/MacTypes.h"

#include <string>

// The Unicode code point of a Mac Roman character.
UInt32 MacRomanToUnicode(unsigned char c);
// The Mac Roman character of a code point; false when Mac Roman has none.
bool UnicodeToMacRoman(UInt32 codePoint, unsigned char* out);

// Whole texts. Characters without a Mac Roman form become '?'; invalid UTF-8 bytes too.
std::string MacRomanToUtf8(const std::string& macRoman);
std::string Utf8ToMacRoman(const std::string& utf8, bool* lossless = nullptr);
