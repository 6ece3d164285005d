// Numbers as text and the ordering of Mac Roman strings.

#include "platform/toolbox/MacTextUtils.h"

#include <cstring>

namespace {

// Mac Roman letters with accents: the character, its base letter (upper case), whether it is
// lower case, and its upper-case form.
struct AccentedLetter {
    unsigned char ch;
    unsigned char base;
    bool lower;
    unsigned char upper;
};

// FindAccented takes the first match, so a code may stand here once; the order has no other
// meaning. An upper-case entry names itself in its last field: 0x80 gives 0x80, and its lower case
// 0x8A gives 0x80 too. That shared value lets Weight treat the two as the same accent.
constexpr AccentedLetter kAccented[] = {
    {0x80, 'A', false, 0x80}, {0x81, 'A', false, 0x81}, {0x82, 'C', false, 0x82},
    {0x83, 'E', false, 0x83}, {0x84, 'N', false, 0x84}, {0x85, 'O', false, 0x85},
    {0x86, 'U', false, 0x86}, {0x87, 'A', true, 0xE7},  {0x88, 'A', true, 0xCB},
    {0x89, 'A', true, 0xE5},  {0x8A, 'A', true, 0x80},  {0x8B, 'A', true, 0xCC},
    {0x8C, 'A', true, 0x81},  {0x8D, 'C', true, 0x82},  {0x8E, 'E', true, 0x83},
    {0x8F, 'E', true, 0xE9},  {0x90, 'E', true, 0xE6},  {0x91, 'E', true, 0xE8},
    {0x92, 'I', true, 0xEA},  {0x93, 'I', true, 0xED},  {0x94, 'I', true, 0xEB},
    {0x95, 'I', true, 0xEC},  {0x96, 'N', true, 0x84},  {0x97, 'O', true, 0xEE},
    {0x98, 'O', true, 0xF1},  {0x99, 'O', true, 0xEF},  {0x9A, 'O', true, 0x85},
    {0x9B, 'O', true, 0xCD},  {0x9C, 'U', true, 0xF2},  {0x9D, 'U', true, 0xF4},
    {0x9E, 'U', true, 0xF3},  {0x9F, 'U', true, 0x86},  {0xCB, 'A', false, 0xCB},
    {0xCC, 'A', false, 0xCC}, {0xCD, 'O', false, 0xCD}, {0xD8, 'Y', true, 0xD9},
    {0xD9, 'Y', false, 0xD9}, {0xE5, 'A', false, 0xE5}, {0xE6, 'E', false, 0xE6},
    {0xE7, 'A', false, 0xE7}, {0xE8, 'E', false, 0xE8}, {0xE9, 'E', false, 0xE9},
    {0xEA, 'I', false, 0xEA}, {0xEB, 'I', false, 0xEB}, {0xEC, 'I', false, 0xEC},
    {0xED, 'I', false, 0xED}, {0xEE, 'O', false, 0xEE}, {0xEF, 'O', false, 0xEF},
    {0xF1, 'O', false, 0xF1}, {0xF2, 'U', false, 0xF2}, {0xF3, 'U', false, 0xF3},
    {0xF4, 'U', false, 0xF4},
};

// Letters of their own that still have two cases: Æ/æ, Ø/ø, Œ/œ.
constexpr unsigned char kOwnPairs[][2] = {{0xAE, 0xBE}, {0xAF, 0xBF}, {0xCE, 0xCF}};

const AccentedLetter* FindAccented(unsigned char c)
{
    for (const auto& a : kAccented)
        if (a.ch == c)
            return &a;
    return nullptr;
}

// The sort weight of one character: its base letter first, then (when asked) case, then
// accent, so that "a" < "á" < "b" and "A" < "a".
UInt32 Weight(unsigned char c, bool caseSensitive, bool diacSensitive)
{
    UInt32 base = c;
    UInt32 isLower = 0;
    UInt32 accent = 0;
    if (c >= 'a' && c <= 'z') {
        base = c - 'a' + 'A';
        isLower = 1;
    } else if (const AccentedLetter* a = FindAccented(c)) {
        base = a->base;
        isLower = a->lower ? 1 : 0;
        accent = a->upper;  // distinct per accent, the same for both cases
    } else {
        for (const auto& pair : kOwnPairs)
            if (c == pair[1]) {
                base = pair[0];
                isLower = 1;
            }
    }
    // The base letter fills the bits from 16 up, the accent bits 1 to 8 and the case bit 0, so a
    // field counts only when those above it are equal. With both flags set, 0x87 gives 0x410000 |
    // 0xE7 << 1 | 1 = 0x4101CF. A flag that is off leaves its field 0, and characters that differ
    // only there compare equal.
    UInt32 w = base << 16;
    if (diacSensitive)
        w |= accent << 1;
    if (caseSensitive)
        w |= isLower;
    return w;
}

}  // namespace

// Drops accent and case together: 0x87 gives 'A'. The letters of kOwnPairs are not looked up, so
// 0xBE comes back as it is.
unsigned char MacRomanBaseLetter(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    if (const AccentedLetter* a = FindAccented(c))
        return a->base;
    return c;
}

// Keeps the accent: 0x87 gives 0xE7, and 0xBE gives 0xAE through kOwnPairs. Characters without an
// upper-case form come back unchanged.
unsigned char MacRomanUpper(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 'a' + 'A');
    if (const AccentedLetter* a = FindAccented(c))
        return a->upper;
    for (const auto& pair : kOwnPairs)
        if (c == pair[1])
            return pair[0];
    return c;
}

void NumToString(long theNum, Str255 theString)
{
    SInt64 v = theNum;
    // A 64-bit value needs at most 20 digits; the sign goes straight to theString.
    char digits[24];
    int n = 0;
    bool negative = v < 0;
    UInt64 u = negative ? static_cast<UInt64>(-v) : static_cast<UInt64>(v);
    // Division yields the lowest digit first, so the digits are gathered here and copied out
    // backwards: -120 leaves '0', '2', '1' and becomes "-120" with length byte 4. The test comes
    // last so that 0 still gives one digit.
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    int len = 0;
    if (negative)
        theString[++len] = '-';
    while (n > 0)
        theString[++len] = static_cast<unsigned char>(digits[--n]);
    theString[0] = static_cast<unsigned char>(len);
}

void StringToNum(ConstStr255Param theString, long* theNum)
{
    if (!theNum)
        return;
    // Unsigned arithmetic makes a long number wrap modulo 2^32 without undefined behaviour:
    // "4294967297" gives 1. Reading stops at the first character that is no digit, so "12a" gives
    // 12, and an empty or null string gives 0.
    UInt32 value = 0;
    int len = theString ? theString[0] : 0;
    int i = 1;
    bool negative = false;
    if (i <= len && (theString[i] == '-' || theString[i] == '+')) {
        negative = theString[i] == '-';
        ++i;
    }
    for (; i <= len && theString[i] >= '0' && theString[i] <= '9'; ++i)
        value = value * 10 + static_cast<UInt32>(theString[i] - '0');
    if (negative)
        value = 0u - value;
    *theNum = static_cast<SInt32>(value);
}

SInt16 RelString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive,
                 Boolean diacSensitive)
{
    int len1 = str1 ? str1[0] : 0;
    int len2 = str2 ? str2[0] : 0;
    int n = len1 < len2 ? len1 : len2;
    // The first position with unequal weights decides, even over later letters: with accents
    // counted, "áa" comes after "ab". When the common part is equal, the shorter string sorts
    // first. A null string has length 0 and is not indexed.
    for (int i = 1; i <= n; ++i) {
        UInt32 w1 = Weight(str1[i], caseSensitive, diacSensitive);
        UInt32 w2 = Weight(str2[i], caseSensitive, diacSensitive);
        if (w1 != w2)
            return w1 < w2 ? -1 : 1;
    }
    if (len1 == len2)
        return 0;
    return len1 < len2 ? -1 : 1;
}

Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive,
                    Boolean diacSensitive)
{
    return RelString(str1, str2, caseSensitive, diacSensitive) == 0;
}

void UpperString(Str255 theString, Boolean diacSensitive)
{
    // Without diacSensitive the accents go as well as the case: 0x8E becomes 'E', and with it
    // 0x83. One byte replaces one byte, so the length byte stays.
    for (int i = 1; i <= theString[0]; ++i)
        theString[i] = diacSensitive ? MacRomanUpper(theString[i]) : MacRomanBaseLetter(theString[i]);
}
