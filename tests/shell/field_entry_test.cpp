// Typing values into fields: digits, the step keys, the limits, tenths and "--" fields, text
// fields, and the keys that end an entry.

#include "shell/FieldEntry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/quickdraw/QuickDraw.h"

namespace {

// What the commit callback received. The defaults mark an entry that has not been committed: count
// stays 0, and -999 lies outside the limits used in these tests.
struct Committed {
    SInt32 value = -999;
    UInt8 endKey = 0;
    bool tabbed = false;
    int count = 0;
};
Committed gCommitted;

// Commit callback for the fields under test. The end key sits in the state word from bit 8 up, so
// Return, stored as 13 << 8 = 3328, comes out as 13. The tab flag is stored inverted: a clear
// kFieldNotTabbed means tabbed.
void Record(FieldEntry* e)
{
    gCommitted.value = e->value;
    gCommitted.endKey = static_cast<UInt8>((e->state & kFieldEndKeyMask) >> 8);
    gCommitted.tabbed = !(e->state & kFieldNotTabbed);
    ++gCommitted.count;
}

// The buffer is a Pascal string: byte 0 holds the length and the text starts at byte 1, so the
// length is passed on instead of relying on a closing zero.
std::string Shown() { return std::string(reinterpret_cast<const char*>(gFieldEntry.buffer + 1), gFieldEntry.buffer[0]); }

// Clears the record, then begins a field of at most six characters. Beginning a field commits one
// that is still running, and that commit would land in the freshly cleared record, so a test that
// counts commits must start with no entry active.
void Start(SInt32 value, SInt32 minimum, SInt32 maximum, UInt32 bits = 1, UInt8 mode = kNumberRight)
{
    gCommitted = Committed{};
    BeginNumberField(nullptr, Rect{0, 0, 16, 60}, bits, value, minimum, maximum, 6, mode, Record);
}

void Type(const std::string& keys)
{
    for (char c : keys) FieldEntryKey(static_cast<UInt8>(c));
}

}  // namespace

// The meaning of '-' depends on the field: with a minimum of 0 it steps down (7 to 6), with a
// negative minimum it starts a number (-12), and in a "--" field it picks the minimum. Typing past
// the maximum beeps, while a step past it (120 + 10) is held at 127 silently. Halving 7 gives 4,
// so the odd one stays.
TEST(FieldEntry, KeysBuildStepAndCommitTheValue)
{
    struct Case {
        const char* name;
        // In a tenths field the value and both limits count tenths: 1200 is 120.0 and 3000 is
        // 300.0.
        SInt32 value, minimum, maximum;
        UInt32 bits;
        std::string keys;
        SInt32 committed;
        bool beeped;
    } cases[] = {
        {"digits replace the shown value", 64, 0, 127, 1, "96\r", 96, false},
        {"300 in 0..127 is held at 127", 64, 0, 127, 1, "300\r", 127, true},
        {"'-' with a minimum of 0 lowers by one", 7, 0, 127, 1, "-\r", 6, false},
        {"'-' with a negative minimum starts a negative number", 7, -64, 63, 1, "-12\r", -12, false},
        {"'d' doubles", 7, 0, 127, 1, "d\r", 14, false},
        {"'h' takes half off", 7, 0, 127, 1, "h\r", 4, false},
        {"'+' adds ten, '=' one", 7, 0, 127, 1, "+=\r", 18, false},
        {"a step is held to the limits without a beep", 120, 0, 127, 1, "+\r", 127, false},
        {"letters are ignored", 5, 0, 127, 1, "x1y2\r", 12, false},
        {"backspace on an empty buffer leaves it empty", 5, 0, 127, 1, "\b\b\b3\r", 3, false},
        {"backspace takes the last digit", 5, 0, 127, 1, "123\b\r", 12, false},
        {"a tenths field takes 12.5 as 125", 1200, 0, 3000, kFieldTenths | 1, "12.5\r", 125, false},
        {"'.' in a plain field is ignored", 5, 0, 127, 1, "1.5\r", 15, false},
        {"a '--' field takes '-' as its minimum", 5, 0, 16, kFieldDashes | 1, "-\r", 0, false},
        {"six characters at most", 0, 0, 99999999, 1, "12345678\r", 123456, false},
    };
    for (const Case& c : cases) {
        Start(c.value, c.minimum, c.maximum, c.bits);
        // The beep counter is never reset here, so the case compares it with its value before
        // typing.
        const UInt32 beeps = gFieldEntryBeeps;
        Type(c.keys);
        EXPECT_EQ(gCommitted.count, 1) << c.name;
        EXPECT_EQ(gCommitted.value, c.committed) << c.name;
        EXPECT_EQ(gFieldEntryBeeps != beeps, c.beeped) << c.name;
        EXPECT_FALSE(IsFieldEntryActive()) << c.name;
    }
}

TEST(FieldEntry, TheShownValueFollowsTheFieldsFormat)
{
    Start(1205, 0, 3000, kFieldTenths | 1);
    EXPECT_EQ(Shown(), "120.5");
    // Begins while the 120.5 entry is still running, which commits that one first.
    Start(0, 0, 16, kFieldDashes | 1);
    EXPECT_EQ(Shown(), "--");
    // The value 0 behind the "--" goes up by one and is then shown as a number.
    Type("=");
    EXPECT_EQ(Shown(), "1");
    Start(42, 0, 127);
    EXPECT_EQ(Shown(), "42");
    Type("7");  // the first key replaces what was shown
    EXPECT_EQ(Shown(), "7");
    CommitFieldEntry();
}

// Each of these keys commits the typed 5. That includes Escape (27), which does not bring back the
// starting 10. Tab and the two brackets also mark the entry as tabbed.
TEST(FieldEntry, TheKeysThatEndAnEntry)
{
    struct Case {
        UInt8 key;
        bool tabbed;
    } cases[] = {{13, false}, {3, false}, {27, false}, {30, false}, {31, false}, {9, true}, {'[', true}, {']', true}};
    for (const Case& c : cases) {
        Start(10, 0, 127);
        Type("5");
        FieldEntryKey(c.key);
        EXPECT_EQ(gCommitted.count, 1) << int(c.key);
        EXPECT_EQ(gCommitted.value, 5) << int(c.key);
        EXPECT_EQ(gCommitted.endKey, c.key);
        EXPECT_EQ(gCommitted.tabbed, c.tabbed) << int(c.key);
        // The end key can still be read after the entry is over.
        EXPECT_EQ(FieldEntryEndKey(), c.key);
    }
    // Keys with no entry running go nowhere; a commit without one does nothing.
    gCommitted = Committed{};
    FieldEntryKeyIfActive('5');
    CommitFieldEntry();
    EXPECT_EQ(gCommitted.count, 0);
}

// The first field is committed through its own callback before the second takes over the shared
// entry. The second has no callback, so committing it leaves the record alone.
TEST(FieldEntry, StartingAnotherFieldCommitsTheFirst)
{
    Start(10, 0, 127);
    Type("77");
    BeginNumberField(nullptr, Rect{0, 0, 16, 60}, 1, 3, 0, 9, 2, kNumberRight, nullptr);
    EXPECT_EQ(gCommitted.count, 1);
    EXPECT_EQ(gCommitted.value, 77);
    EXPECT_TRUE(IsFieldEntryActive());
    EXPECT_EQ(GetTypedValue(), 3);
    CommitFieldEntry();
}

// In a text field the brackets are dropped and do not end the entry, unlike in a number field.
// Return still commits.
TEST(FieldEntry, TextFieldsTakeAnyCharacterButBrackets)
{
    Start(0, 0, 0, 1, kTextField);
    static int lastLength = -1;
    gFieldEntry.textChanged = [](FieldEntry*, int n) { lastLength = n; };
    Type("Bass[]!");
    EXPECT_EQ(Shown(), "Bass!");
    EXPECT_EQ(lastLength, 5);
    EXPECT_TRUE(IsFieldEntryActive());
    FieldEntryKey(13);
    EXPECT_EQ(gCommitted.count, 1);
}

TEST(FieldEntry, LeadingNonBreakingSpacesAreSkipped)
{
    Start(0, 0, 999);
    // Written straight into the buffer, past the key handling, and after Start, which fills the
    // buffer with the shown value. The length of 4 covers two 0xCA bytes, the Mac Roman
    // non-breaking space, and the digits "42".
    gFieldEntry.buffer[0] = 4;
    gFieldEntry.buffer[1] = 0xCA;
    gFieldEntry.buffer[2] = 0xCA;
    gFieldEntry.buffer[3] = '4';
    gFieldEntry.buffer[4] = '2';
    EXPECT_EQ(GetTypedValue(), 42);
    // Parsing skips the leading blanks, takes the sign and stops at the first character that is
    // not a digit.
    EXPECT_EQ(ParseTrimmedNumber("   -17x"), -17);
    CommitFieldEntry();
}
