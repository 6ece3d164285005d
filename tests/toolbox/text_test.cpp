/*
 * Checks the conversion, comparison and case calls for Pascal strings, whose first byte is the
 * length. P builds such a string from C++ text and Text turns one back for comparison. Accented
 * letters are written as Mac Roman bytes, 8E for é and 83 for É.
 */
#include "platform/toolbox/MacTextUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct P {
    unsigned char s[256];
    explicit P(const std::string& t)
    {
        // The text may have at most 255 characters, to fit both the length byte and the buffer.
        // Bytes behind it are left unset, so readers must go by the length.
        s[0] = static_cast<unsigned char>(t.size());
        std::memcpy(s + 1, t.data(), t.size());
    }
};

std::string Text(const unsigned char* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

TEST(ToolboxText, NumToStringAndBack)
{
    struct {
        long value;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-45, "-45"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (auto c : cases) {
        Str255 s;
        NumToString(c.value, s);
        EXPECT_EQ(Text(s), c.text);
        // Starting from 1 shows that the result is really written in the case whose value is 0.
        long back = 1;
        StringToNum(s, &back);
        EXPECT_EQ(back, c.value) << c.text;
    }
    Str255 big;
    NumToString(5000000000L, big);  // wider than the Toolbox's 32 bits: written in full
    EXPECT_EQ(Text(big), "5000000000");
    long v = 0;
    StringToNum(P("+12").s, &v);
    EXPECT_EQ(v, 12);
    // Reading stops at the first character that is not a digit, so the 9 is ignored.
    StringToNum(P("34x9").s, &v);
    EXPECT_EQ(v, 34);
    StringToNum(P("").s, &v);
    EXPECT_EQ(v, 0);
    // 4294967297 is 2 to the power 32 plus 1, which leaves 1.
    StringToNum(P("4294967297").s, &v);  // wraps as a 32-bit value
    EXPECT_EQ(v, 1);
}

TEST(ToolboxText, RelStringOrders)
{
    // The expected value is the sign of the order: -1, 0 or 1. Rows that differ only in a flag
    // show what that flag adds.
    struct {
        const char* a;
        const char* b;
        bool caseSens;
        bool diacSens;
        int expected;
    } cases[] = {
        {"abc", "abc", true, true, 0},
        {"abc", "abd", true, true, -1},
        {"abd", "abc", false, false, 1},
        {"ab", "abc", false, false, -1},
        {"ABC", "abc", false, false, 0},
        {"ABC", "abc", true, false, -1},
        {"Zebra", "apple", false, false, 1},
        {"\x8E" "t\x8E", "ete", false, false, 0},   // été, ete
        {"\x8E" "t\x8E", "ete", false, true, 1},    // accents count after the plain letter
        {"\x8E" "a", "f", false, true, -1},         // but never beyond the next letter
        {"\x83", "\x8E", false, true, 0},           // É and é differ only in case
        {"\x83", "\x8E", true, true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RelString(P(c.a).s, P(c.b).s, c.caseSens, c.diacSens), c.expected)
            << c.a << " / " << c.b;
    EXPECT_TRUE(EqualString(P("Hello").s, P("hELLO").s, false, true));
    EXPECT_FALSE(EqualString(P("Hello").s, P("hELLO").s, true, true));
}

TEST(ToolboxText, UpperString)
{
    P s("caf\x8E");
    UpperString(s.s, true);
    EXPECT_EQ(Text(s.s), "CAF\x83");
    // The string was changed in place and is now "CAFÉ", so this call shows the accent being
    // stripped from a capital letter.
    UpperString(s.s, false);
    EXPECT_EQ(Text(s.s), "CAFE");
}

}  // namespace
