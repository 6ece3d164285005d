// The Mac Roman table: characters 0x00 to 0x7F are ASCII.

#include "platform/toolbox/MacRoman.h"

namespace {

// Converts between Mac Roman bytes and Unicode, both for single characters and for whole UTF-8
// texts. Bytes below 0x80 stand for themselves, and the table gives the code point of 0x80 + index
// for the rest, so 0x8E is entry 14, U+00E9. The two string functions walk their input and call
// the single-character functions, so an entry's position fixes both directions at once.
constexpr UInt16 kHighHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

UInt32 MacRomanToUnicode(unsigned char c)
{
    return c < 0x80 ? c : kHighHalf[c - 0x80];
}

bool UnicodeToMacRoman(UInt32 codePoint, unsigned char* out)
{
    if (codePoint < 0x80) {
        *out = static_cast<unsigned char>(codePoint);
        return true;
    }
    // U+00A4 is not in the table, so it needs its own case. The mapping is one-way: 0xDB reads
    // back as U+20AC, yet Utf8ToMacRoman still reports such a text as lossless.
    if (codePoint == 0x00A4) {  // the currency sign had 0xDB before the euro took it
        *out = 0xDB;
        return true;
    }
    for (int i = 0; i < 128; ++i)
        if (kHighHalf[i] == codePoint) {
            *out = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    return false;
}

std::string MacRomanToUtf8(const std::string& macRoman)
{
    std::string out;
    // The element type must be unsigned: a signed char above 0x7F would become a wrong code point
    // and table index.
    for (unsigned char c : macRoman) {
        UInt32 cp = MacRomanToUnicode(c);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes are enough, since the largest table value is U+FB02.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToMacRoman(const std::string& utf8, bool* lossless)
{
    std::string out;
    bool exact = true;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        UInt32 cp = 0;
        int extra = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            extra = -1;
        }
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < utf8.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char c = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        unsigned char m = '?';
        if (!ok || !UnicodeToMacRoman(cp, &m)) {
            exact = false;
            m = '?';
        }
        out += static_cast<char>(m);
        // A malformed sequence advances by one byte, so each leftover byte is judged again; a
        // well-formed character without a Mac Roman form is skipped whole and gives one '?'.
        i += ok ? static_cast<size_t>(extra) + 1 : 1;
    }
    if (lossless)
        *lossless = exact;
    return out;
}
