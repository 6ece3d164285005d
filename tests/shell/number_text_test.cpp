/*
 * Checks number formatting into Pascal strings and the parsers that read typed values back,
 * including their rounding, limits and fallbacks.
 */
#include "shell/NumberText.h"
#include "shell/PStrings.h"
#include "tests/shell/shell_test_util.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberText, Formatting)
{
    EXPECT_EQ(Text(FloatToPString(2.0)), "2");
    EXPECT_EQ(Text(FloatToPString(2.5)), "2.50");
    // -0.125 is exact in binary, a true tie between two decimals; -0.12 is expected, not -0.13.
    EXPECT_EQ(Text(FloatToPString(-0.125)), "-0.12");
    EXPECT_EQ(Text(FloatToPString(-3.0)), "-3");
    PStr out;
    FormatTwoDigits(out, 7);
    EXPECT_EQ(out.str(), "07");
    FormatTwoDigits(out, 123);
    EXPECT_EQ(out.str(), "12");
    FormatTwoDigits(out, 45);
    EXPECT_EQ(out.str(), "45");
    // Bar and beat come in counted from 0 and print from 1; the clock prints unchanged, padded to
    // three digits.
    FormatBarBeatClock(out, 0, 0, 5);
    EXPECT_EQ(out.str(), "1:01:005");
    FormatBarBeatClock(out, 1234, 11, 479);
    EXPECT_EQ(out.str(), "1235:12:479");
    EXPECT_EQ(out.s[0], 4 + 7);
}

TEST(NumberText, Parsing)
{
    PStr s("12.34");
    EXPECT_EQ(ParseTenths(s), 123);
    EXPECT_FLOAT_EQ(gLastParsedValue, 12.34f);
    EXPECT_EQ(s.str(), "12.34");  // the string is given back as it was
    PStr neg("-0.57");
    // -5.7 tenths is cut towards zero, not rounded to -6.
    EXPECT_EQ(ParseTenths(neg), -5);
    PStr huge("1e300");
    EXPECT_EQ(ParseTenths(huge), 2147483647L);
    // A full string has no spare byte for a terminator, and its length byte must still read 255
    // afterwards.
    PStr full(std::string(255, '9'));
    ParseTenths(full);
    EXPECT_EQ(full.s[0], 255);
    PStr factor("1.5");
    EXPECT_DOUBLE_EQ(ParseFactor(factor), 1.5);
    PStr off("off");
    EXPECT_DOUBLE_EQ(ParseFactor(off), 1.0);
    PStr minusOff("-o");
    EXPECT_DOUBLE_EQ(ParseFactor(minusOff), 1.0);
}

}  // namespace
