// The notation utilities: strings, numbers and note names, units, geometry, memory blocks,
// cursors and the error alert.

#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/NotationMemory.h"
#include "notation/framework/NotationNumbers.h"
#include "notation/framework/NotationStrings.h"
#include "notation/framework/ScorePrefs.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "shell/DialogHelpers.h"
#include "shell/PlatformUtilities.h"
#include "tests/notation/notation_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

// Runs its checks on a fixture that opens the program's resources first, because strings, text
// styles and error messages are looked up there. Much of what is tested lives in process-wide
// state: the rotating string buffers, the preferences pointer, the tick clock, the cursor, the
// alert texts and the current drawing port. TearDown puts back the memory limit and the
// preferences pointer, while the tests that freeze the clock, open a further resource file or
// switch the port undo that themselves at their end. Expected values are literal, so a change in
// rounding or truncation shows as a failure.
class Utilities : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(resources.Open()); }
    // Runs even when an ASSERT has left a test early. One test points gScorePrefs at a record on
    // its own stack and another caps the free memory, and either would otherwise leak into the
    // next test.
    void TearDown() override
    {
        ToolboxTestSetFreeMemory(-1);
        gScorePrefs = nullptr;
    }
    ProgramResources resources;
};

// Turns a Pascal string into a std::string: s[0] is the length and the text starts at s + 1, so
// "re" is stored as 2, 'r', 'e'.
std::string P(ConstStringPtr s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

TEST_F(Utilities, NotationStringsComeFromTheirListAndTakeTurnsInFourBuffers)
{
    EXPECT_EQ(P(GetScoreString(3000)), "C");
    EXPECT_EQ(P(GetScoreString(3008)), "re") << "3008 is item 9 of list 3000";
    EXPECT_EQ(std::string(GetScoreCString(3300)), "Marquen New");
    EXPECT_EQ(P(GetScoreString(3301)), "") << "a missing item is empty";

    // The turn does not start at a known buffer, since the calls above have already moved it on,
    // so the addresses are compared. Three further calls leave the first text alone; the next gets
    // the same address and overwrites it. A caller that needs a text for longer must copy it.
    StringPtr first = GetScoreString(3000);
    for (SInt16 id : {3001, 3002, 3003})
        GetScoreString(id);
    EXPECT_EQ(P(first), "C") << "valid until four more calls";
    StringPtr fifth = GetScoreString(3004);
    EXPECT_EQ(fifth, first);
    EXPECT_EQ(P(first), "G");

    Str255 field;
    EXPECT_TRUE(GetScoreListField(1300, 0, field));
    EXPECT_EQ(P(field), "") << "\":\" has two empty fields";
    EXPECT_FALSE(GetScoreListField(1301 + 98, 0, field));

    char tokens[3];
    GetScriptCharacters(tokens, 1);
    EXPECT_STREQ(tokens, "-");

    SampleTextStyle style;
    LoadTextStyle(&style, 512);
    EXPECT_STREQ(style.text, "cresc.");
    EXPECT_EQ(style.font, 20);
    EXPECT_EQ(style.size, 12);
    EXPECT_EQ(style.face, 3);
    // For an id that is not found the text is emptied but the font keeps what the caller had set,
    // here 9.
    SampleTextStyle untouched;
    untouched.font = 9;
    LoadTextStyle(&untouched, 999);
    EXPECT_STREQ(untouched.text, "");
    EXPECT_EQ(untouched.font, 9);
}

TEST_F(Utilities, StringsLongerThanSixtyThreeCharactersComeWhole)
{
    // 200 lies above 63 and below 255, the most a Pascal length byte can hold, so both the Pascal
    // and the C form must return the text uncut.
    std::string text(200, 'x');
    ResFileRefNum ref = OpenStringListFile("strings", 4000, {text});
    ASSERT_NE(ref, kResFileNotOpened);
    EXPECT_EQ(P(GetScoreString(4000)), text);
    EXPECT_EQ(std::string(GetScoreCString(4000)), text);
    CloseResFile(ref);
}

TEST_F(Utilities, NoteNamesAndNumbersReadAsPitches)
{
    // An octave n adds 12 * (n + 2) to the note's place in the scale: C3 is 0 + 60, A#4 is 10 + 72
    // and C-2 is 0. Without an octave the place itself is returned, as Eb gives 3, and plain
    // digits are taken as the pitch. Unreadable text also gives 0, so the result cannot tell it
    // from C-2.
    struct Case {
        const char* text;
        // Chooses the naming: 0 reads letters with B as 11, 1 reads H3 as 71 and B3 as 70, and 2
        // reads syllables, so sol3 is 7 + 60. H is not a note in mode 0 and gives 0.
        SInt16 mode;
        SInt16 pitch;
    } cases[] = {
        {"C3", 0, 60},  {"A#4", 0, 82}, {"Bb2", 0, 58}, {"72", 0, 72},  {"c3", 0, 60},  {"Eb", 0, 3},
        {"C-2", 0, 0},  {"G", 0, 7},    {"H3", 1, 71},  {"B3", 1, 70},  {"B", 1, 11},   {"Bb3", 1, 70},
        {"H3", 0, 0},   {"sol3", 2, 67}, {"si2", 2, 59}, {"mib3", 2, 63}, {"x", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseNoteName(c.text, c.mode), c.pitch) << c.text << " mode " << c.mode;
}

TEST_F(Utilities, FixedPointTextsAndHundredths)
{
    // The value is scaled by ten for each decimal and further digits are dropped, not rounded:
    // "007.25" with one decimal is 72. Reading stops at the first foreign character but the
    // scaling still happens, so "12a" becomes 120.
    struct Fixed {
        const char* text;
        SInt16 decimals;
        SInt16 value;
    } fixed[] = {{"1.5", 2, 150}, {"007.25", 1, 72}, {"3", 2, 300}, {"3.7", 0, 3}, {"12a", 1, 120},
                 {"", 1, 0},      {".5", 1, 5},      {"0.05", 2, 5}};
    for (const Fixed& f : fixed)
        EXPECT_EQ(ParseFixed(f.text, f.decimals), f.value) << f.text;

    // 288 units make 1.00. The hundredths are truncated, so 14 gives 4.86 and shows as .04, and 1
    // gives 0.35 and shows as 0. A zero before the point and zeros at the end of the fraction are
    // left out, while 2880 keeps the zero of its 10.
    struct Hundredths {
        SInt32 value;
        const char* text;
    } hundredths[] = {{288, "1"}, {432, "1.5"}, {14, ".04"}, {0, "0"}, {1, "0"}, {72, ".25"}, {2880, "10"},
                      {3555, "12.34"}, {-432, "-1.5"}};
    for (const Hundredths& h : hundredths) {
        char out[16];
        FormatHundredths(h.value, out);
        EXPECT_STREQ(out, h.text) << h.value;
    }

    char number[8];
    EXPECT_STREQ(NumberToCString(-32768, number), "-32768");
    // Eight bytes hold "ab", five digits and the terminator, so the number loses its last three
    // digits without any sign of it.
    char text[8] = "ab";
    AppendNumber(text, sizeof text, 12345678);
    EXPECT_STREQ(text, "ab12345");
}

TEST_F(Utilities, LengthsShowInHundredthsOfAnInchOrOfACentimetre)
{
    // The conversion reads the unit through the global pointer at call time, so changing the
    // record is enough to switch. 720 units are one inch, which is 100 hundredths of an inch or
    // 254 hundredths of a centimetre.
    ScorePrefsRecord prefs;
    gScorePrefs = &prefs;
    EXPECT_EQ(PointsToDisplayUnits(720), 100);
    EXPECT_EQ(PointsToDisplayUnits(36), 5);
    EXPECT_EQ(DisplayUnitsToPoints(100), 720);
    prefs.metricUnits = 1;
    EXPECT_EQ(PointsToDisplayUnits(720), 254);
    EXPECT_EQ(DisplayUnitsToPoints(254), 720);
}

TEST_F(Utilities, GeometryOfLinesAndCurves)
{
    EXPECT_EQ(InterpolateY(5, 0, 0, 10, 100), 50);
    EXPECT_EQ(InterpolateY(3, 0, 10, 10, 0), 7);
    // A segment of no width must not divide by zero: at its x the first y is returned, beyond it
    // the second.
    EXPECT_EQ(InterpolateY(4, 4, 1, 4, 9), 1);
    EXPECT_EQ(InterpolateY(5, 4, 1, 4, 9), 9);
    EXPECT_EQ(InterpolateOnLine(5, Point{0, 0}, Point{100, 10}), 50);
    EXPECT_EQ(Distance({0, 0}, {3, 4}), 5);
    EXPECT_EQ(Distance({0, 0}, {1, 1}), 1);
    EXPECT_EQ(AngleDegrees(1.0), 45);
    // The arctangent of -0.5 is -26.57 degrees, cut towards zero.
    EXPECT_EQ(AngleDegrees(-0.5), -26);

    // Points are written vertical first and v grows downwards. Degrees run clockwise from straight
    // up, so (100, 150), which lies to the right, is 90.
    Point p{100, 100};
    struct Direction {
        Point q;
        SInt16 degrees;
    } directions[] = {{{100, 150}, 90}, {{50, 100}, 0}, {{150, 100}, 180}, {{100, 50}, 270},
                      {{50, 150}, 45},  {{150, 50}, 225}};
    for (const Direction& d : directions)
        EXPECT_EQ(DirectionDegrees(p, d.q), d.degrees) << d.q.v << "," << d.q.h;

    // Twenty steps produce twenty-one points, so the output array needs one more place than the
    // step count. Halfway the weights are 1, 3, 3, 1 over 8, which gives v = (300 + 100) / 8 = 50
    // and h = (300 + 300) / 8 = 75.
    Point control[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    Point out[21];
    ASSERT_EQ(BezierPoints(control, 20, out), 21);
    EXPECT_EQ(out[0].v, 0);
    EXPECT_EQ(out[20].v, 100);
    EXPECT_EQ(out[20].h, 0);
    EXPECT_EQ(out[10].v, 50);
    EXPECT_EQ(out[10].h, 75);

    // Size 20 leaves a value as it is, but the scaling is not proportional: size 16 gives 128, not
    // 160.
    EXPECT_EQ(ScaleByStaffSize(200, 32), 488);
    EXPECT_EQ(ScaleByStaffSize(200, 16), 128);
    EXPECT_EQ(ScaleByStaffSize(200, 20), 200);

    Rect rect{10, 10, 20, 20};
    EXPECT_EQ(FindDeviceForRect(rect), 0u);
    GetScreenRectForRect(&rect);
    Rect screen;
    GetMainScreenRect(&screen);
    EXPECT_EQ(rect.right, screen.right);
    EXPECT_EQ(GetScreenKind({1, 1}, {5, 5}), 3);
}

TEST_F(Utilities, HandleBuffersAppendPiecesBackToBack)
{
    // Count tells the number of appends and ByteSize the bytes, so 1000 four-byte integers give
    // 1000 and 4000.
    HandleBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(buffer.Append(&i, sizeof i));
    EXPECT_EQ(buffer.Count(), 1000);
    EXPECT_EQ(buffer.ByteSize(), 4000);
    int value = 0;
    std::memcpy(&value, buffer.Data() + 4 * 789, 4);
    EXPECT_EQ(value, 789);
    // Growing the block may move it, so Append has to cope with a source pointer that lies inside
    // the block being resized.
    ASSERT_TRUE(buffer.Append(buffer.Data() + 4, 4)) << "bytes of the buffer itself";
    std::memcpy(&value, buffer.Data() + 4000, 4);
    EXPECT_EQ(value, 1);

    // A failed append must leave count and contents as they were: 65536 bytes cannot fit in 16,
    // and integer 999 is still readable.
    ToolboxTestSetFreeMemory(16);
    std::vector<char> big(1 << 16, 'x');
    EXPECT_FALSE(buffer.Append(big.data(), static_cast<Size>(big.size())));
    EXPECT_EQ(buffer.Count(), 1001);
    std::memcpy(&value, buffer.Data() + 4 * 999, 4);
    EXPECT_EQ(value, 999);
    ToolboxTestSetFreeMemory(-1);
    // Resize changes the bytes but not the count, so the two no longer match until Init clears
    // both.
    ASSERT_NE(buffer.Resize(8), nullptr);
    EXPECT_EQ(buffer.ByteSize(), 8);
    EXPECT_EQ(buffer.Count(), 1001);
    buffer.Init();
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_EQ(buffer.Data(), nullptr);

    Handle h = NewScoreHandle(10);
    EXPECT_EQ(ResizeScoreHandle(h, 20), noErr);
    EXPECT_EQ(GetHandleSize(h), 20);
    DisposeScoreHandle(h);
    EXPECT_EQ(NewScoreHandle(-1), nullptr);
    EXPECT_EQ(NewScorePtr(-1), nullptr);
    Ptr cleared = NewScorePtrClear(8);
    EXPECT_EQ(cleared[7], 0);
    DisposeScorePtr(cleared);

    char a[3] = {'a', 'b', 'c'}, b[3] = {'x', 'y', 'z'};
    SwapBytes(a, b, 2);
    EXPECT_EQ(std::string(a, 3), "xyc");
    EXPECT_EQ(CompareFourBytes("abcd", "abcd"), 0);
    EXPECT_EQ(CompareFourBytes("abcd", "abce"), -1);
    // Bytes compare as unsigned, so 0xFF ranks above 'a'. The literal is split because b, c and d
    // are hex digits and would otherwise be read as part of the escape.
    EXPECT_EQ(CompareFourBytes("\xFF" "bcd", "abcd"), 1);
}

TEST_F(Utilities, NotationCursorsMapOntoTheShellsAndTheBusyCursorSpinsEveryEightTicks)
{
    struct Case {
        SInt16 notation, shell;
    } cases[] = {{kScoreArrowCursor, 0}, {kScoreTextCursor, 4}, {kScoreWatchCursor, 7}, {kScoreCrossCursor, 32515}};
    for (const Case& c : cases) {
        SetScoreCursor(c.notation);
        EXPECT_EQ(CurrentCursorId(), c.shell) << c.notation;
    }

    // The clock is frozen so that the spins depend on the ticks advanced here. No time has passed
    // at the first spin, so neither frame nor cursor changes; after the eighth tick the frame
    // becomes 1, and three more steps go 2, 3, 0.
    ToolboxTestSetTicks(1000);
    SetScoreCursor(kScoreArrowCursor);
    StartBusyCursor(true);
    SpinBusyCursor();
    EXPECT_EQ(BusyCursorFrame(), 0);
    EXPECT_EQ(CurrentCursorId(), 0);
    ToolboxTestAdvanceTicks(8);
    SpinBusyCursor();
    EXPECT_EQ(BusyCursorFrame(), 1);
    EXPECT_EQ(CurrentCursorId(), kShellBusyCursor);
    for (int i = 0; i < 3; ++i) {
        ToolboxTestAdvanceTicks(8);
        SpinBusyCursor();
    }
    EXPECT_EQ(BusyCursorFrame(), 0) << "four frames in turn";
    StartBusyCursor(false);
    ToolboxTestAdvanceTicks(100);
    SpinBusyCursor();
    EXPECT_EQ(BusyCursorFrame(), 0);
    // Hands the clock back, since later tests share it.
    ToolboxTestReleaseTicks();

    // 0x0100 is the command bit and 0x0800 the option bit of the Mac event modifiers.
    SetModifierFlags(0x0100 | 0x0800);
    EXPECT_EQ(gCommandKey, 1);
    EXPECT_EQ(gOptionKey, 1);
    EXPECT_EQ(gShiftKey, 0);
    EXPECT_EQ(gCapsLockKey, 0);
}

TEST_F(Utilities, TheErrorAlertShowsTheCodesMessageAndNumber)
{
    // Takes the alerts so that they can be inspected. Code 0 is success and raises none; -108 is
    // the Mac's out-of-memory result. A code without a message, such as 128, still raises its
    // alert, with the sentence left open.
    AlertRecorder recorder;
    EXPECT_TRUE(ReportScoreError(0));
    EXPECT_TRUE(recorder.Alerts().empty());
    EXPECT_FALSE(ReportScoreError(-108));
    EXPECT_FALSE(ReportScoreError(128));
    ASSERT_EQ(recorder.Alerts().size(), 2u);
    EXPECT_EQ(recorder.Alerts()[0].templateId, 10251u);
    EXPECT_EQ(recorder.Alerts()[0].text4, "Couldn't complete last command because there was not enough memory");
    EXPECT_EQ(recorder.Alerts()[0].text5, "Result Code = -108");
    EXPECT_EQ(recorder.Alerts()[1].text4, "Couldn't complete last command because ");

    SetAlertTexts("one", nullptr, "three", "");
    EXPECT_EQ(P(gParamText[0]), "one");
    EXPECT_EQ(P(gParamText[1]), "");
    EXPECT_EQ(P(gParamText[2]), "three");

    // The real clock is read, so just the shape of the texts can be checked.
    char time[81];
    FormatTimeNow(time, sizeof time);
    EXPECT_TRUE(std::regex_match(time, std::regex("(0[1-9]|1[0-2]):[0-5][0-9] (AM|PM)"))) << time;
    char date[64];
    FormatDateNow(date, sizeof date, 0);
    EXPECT_TRUE(std::regex_match(date, std::regex("[0-1][0-9]/[0-3][0-9]/[0-9][0-9]"))) << date;
    FormatDateNow(date, sizeof date, 1);
    EXPECT_TRUE(std::regex_match(date, std::regex("[A-Z][a-z]+day, [A-Z][a-z]+ [1-9][0-9]?, [0-9]{4}"))) << date;
}

TEST_F(Utilities, TextsAreCutToAWidthWithAnEllipsis)
{
    // TextWidth measures with the font of the current port, so an offscreen port is made current
    // and given a fixed size. The former port must be back in place before this one is disposed
    // of.
    Rect bounds{0, 0, 50, 200};
    GWorldPtr world = nullptr;
    ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), 0);
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    TextSize(12);
    char text[64] = "Orchestral Instruments";
    SInt16 full = TextWidth(text, 0, static_cast<short>(std::strlen(text)));
    TruncateToWidth(text, full);
    EXPECT_STREQ(text, "Orchestral Instruments") << "a text that fits is kept";
    TruncateToWidth(text, static_cast<SInt16>(full / 2));
    size_t length = std::strlen(text);
    ASSERT_GT(length, 1u);
    // 0xC9 is the ellipsis in Mac Roman, a single byte, and it counts towards the width allowed.
    EXPECT_EQ(static_cast<unsigned char>(text[length - 1]), 0xC9);
    EXPECT_LE(TextWidth(text, 0, static_cast<short>(length)), full / 2);
    EXPECT_EQ(std::string(text, length - 1), std::string("Orchestral Instruments").substr(0, length - 1));
    // Not even the ellipsis fits in one pixel, so nothing is left.
    TruncateToWidth(text, 1);
    EXPECT_STREQ(text, "");
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
}

TEST_F(Utilities, TheToolBarStateKeepsItsFlagsAndPort)
{
    InitToolBarState();
    EXPECT_EQ(std::vector<UInt8>(gToolBarState.flags, gToolBarState.flags + 4), (std::vector<UInt8>{1, 0, 0, 1}));
    gToolBarState.flags[0] = 0;
    gToolBarState.flags[1] = 1;
    gToolBarState.flags[2] = 1;
    // From 0, 1, 1, 1 marking sets the first flag, clears the third and leaves the second alone;
    // resetting also clears the second.
    MarkToolBarState();
    EXPECT_EQ(std::vector<UInt8>(gToolBarState.flags, gToolBarState.flags + 4), (std::vector<UInt8>{1, 1, 0, 1}));
    gToolBarState.flags[2] = 1;
    ResetToolBarState();
    EXPECT_EQ(std::vector<UInt8>(gToolBarState.flags, gToolBarState.flags + 4), (std::vector<UInt8>{1, 0, 0, 1}));
}

}  // namespace
