/*
 * Checks which text a numeric error code turns into, and how reporting it changes the state around
 * the dialog. The fixture opens a copy of the program's resource fork, registers the converters
 * for its resources and puts a recording procedure in place of the error dialog, so a report runs
 * to its end without a user. A test then reports a code and compares the recorded message, or asks
 * for the text directly without a dialog. The recordings and the reporter's flags are globals
 * outside the fixture, so their values carry over from one test to the next.
 */
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "shell/ErrorReporter.h"
#include "shell/GuardedMemory.h"
#include "shell/PStrings.h"
#include "shell/ResourceAccess.h"
#include "shell/UserInterfaceHooks.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/services.h"

#include "platform/win32/WinBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> gShown;
std::vector<SInt32> gStatesSeen;
// A code for RecordDialog to report once from inside itself. Zero means none, so code 0 cannot be
// nested this way.
SInt32 gNestedReport = 0;

// Stands in for the dialog. It stores the message as a string of its own and notes the modal state
// at that moment, which a test could not see after ReportError has returned.
void RecordDialog(ConstStr255Param message)
{
    gShown.push_back(Text(message));
    gStatesSeen.push_back(gModalDialogState);
    if (gNestedReport) {
        SInt32 code = gNestedReport;
        // Cleared before the nested report, so that a second call of this procedure could not
        // start another one and recurse without end.
        gNestedReport = 0;
        ReportError(code);  // arrives while the dialog is up
    }
}

class ErrorReporterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fork must be open and the converters registered before the first text is looked up,
        // since the texts come out of its resources.
        ref_ = OpenProgramForkCopy();
        ASSERT_NE(ref_, kResFileNotOpened) << ResError();
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        SetErrorDialogProc(RecordDialog);
    }
    void TearDown() override { CloseResFile(ref_); }

    // Reports a code and returns the last message the dialog received. Clearing the list first
    // keeps an older message from being taken for this one, and "<nothing>" tells a report that
    // opened no dialog from one that showed an empty text.
    std::string Shown(SInt32 code)
    {
        gShown.clear();
        ReportError(code);
        return gShown.empty() ? "<nothing>" : gShown.back();
    }

    ResFileRefNum ref_ = kResFileNotOpened;
};

// Three outcomes are told apart here: no dialog at all (-128), a text found for the code (-43),
// and the fallback for a code without a text, which is the number followed by a carriage return
// (-9999 gives "-9999\r").
TEST_F(ErrorReporterTest, TextsOfEveryKindOfCode)
{
    EXPECT_EQ(Shown(-128), "<nothing>");
    EXPECT_EQ(Shown(-2019), "<nothing>");
    EXPECT_EQ(Shown(-9874), "<nothing>");
    EXPECT_EQ(Shown(7), "No record track selected.");
    EXPECT_EQ(Shown(12), "12\r");  // an empty message item: the number
    EXPECT_EQ(Shown(502), "The file was not found.");
    EXPECT_EQ(Shown(-43), "File not found");
    EXPECT_EQ(Shown(-39), "Logical end-of-file reached during read operation");
    EXPECT_EQ(Shown(0), "No error");
    EXPECT_EQ(Shown(-10842), "MIDI Object Not Found");
    EXPECT_EQ(Shown(-10879), "Invalid Property");
    EXPECT_EQ(Shown(-10830), "MIDI invalid client");
    EXPECT_EQ(Shown(-10849), "AudioUnit Error - the operation cannot be performed because the AU is initialized.");
    EXPECT_EQ(Shown(-10860), "-10860\r");  // between the lists
    EXPECT_EQ(Shown(-9999), "-9999\r");
    EXPECT_EQ(Shown(-4940), "A resource is shorter than its format");
    EXPECT_EQ(Shown(-2110), "Path Too Long!");
    EXPECT_EQ(Shown(1892), "The file or folder is damaged and cannot be read.");
    EXPECT_EQ(Shown(1999), "1999\r");  // a system error without a text: its number
    // The state was recorded inside the last dialog, while the next line reads it after the
    // report: it has to be back at 0, or later reports would count as nested.
    EXPECT_EQ(gStatesSeen.back(), kErrorDialogUp);
    EXPECT_EQ(gModalDialogState, 0);
}

TEST_F(ErrorReporterTest, EveryCodeTheProgramGivesHasAText)
{
    // The codes of the song reader and writer, the preferences, the resource and file layers,
    // the engine lock, the file checks of opening, and the Win32 errors of the file layer: each
    // shows a text, never only its number.
    const SInt32 codes[] = {-9879, -9878, -9876, -9875, -9873, -9872, -9871, -9870, -4941, -4940, -1302, -209, -208, -206, -199,
                            -198,  -196,  -194,  -193,  -192,  -120,  -117,  -112,  -111,  -109,  -61,  -54,  -53,
                            -51,   -50,   -49,   -48,   -47,   -46,   -45,   -44,   -43,   -42,   -40,   -39,  -38,
                            -37,   -36,   -35,   -34,   -33,   13,    14,    15,    43,    71,    213,   502,  503,
                            504,   505,   506,   508,   517,   519,   531,   532,   539,   587,   612,   631,  645,
                            683,   706,   1617,  1892};
    for (SInt32 code : codes) {
        const std::string text = Shown(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text, std::to_string(code) + "\r") << code;
    }
}

// The name follows the text after two line feeds. For a code without a text they take the place of
// the fallback's carriage return: "-9999\r" becomes "-9999\n\n" and the name.
TEST_F(ErrorReporterTest, AReportNamingAFileGivesItsNameAfterTheText)
{
    Str255 name;
    CToPString("Broken Song.bysq", name);
    gShown.clear();
    ReportErrorNamingFile(-9873, name);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0], "The song file is damaged\n\nBroken Song.bysq");
    gShown.clear();
    ReportErrorNamingFile(14, name);  // a program message
    EXPECT_EQ(gShown.at(0), "This Data file is too old. Try using the old version to Export, then Import.\n\nBroken Song.bysq");
    gShown.clear();
    ReportErrorNamingFile(-9999, name);  // a code without a text: its number, then the name
    EXPECT_EQ(gShown.at(0), "-9999\n\nBroken Song.bysq");
    gShown.clear();
    ReportErrorNamingFile(-128, name);  // cancelled: nothing
    EXPECT_TRUE(gShown.empty());
}

TEST_F(ErrorReporterTest, OutOfMemoryAndAsioType)
{
    gLowMemoryFlag = 0;
    EXPECT_EQ(Shown(-108), " Insufficient Memory    -108");
    EXPECT_EQ(gLowMemoryFlag, 1);
    // A nonzero type changes the text of -4, and the report uses it up by setting it back to 0.
    // The same code therefore reads differently the second time.
    gUnsupportedAsioType = 3;
    EXPECT_EQ(Shown(-4), "Error: ASIO Type 3 Unsupported!");
    EXPECT_EQ(gUnsupportedAsioType, 0);
    EXPECT_EQ(Shown(-4), "Unimplemented core routine");
}

// While the first message is up, RecordDialog reports -43. That second report must not open
// another dialog: one message is recorded and the beep count rises by one.
TEST_F(ErrorReporterTest, AReportWhileTheDialogIsUpBeeps)
{
    // The beep count runs on across tests, so only the difference from this starting value is
    // compared.
    const int before = velto::win32::BeepCount();
    gNestedReport = -43;
    EXPECT_EQ(Shown(7), "No record track selected.");
    EXPECT_EQ(gShown.size(), 1u);
    EXPECT_EQ(velto::win32::BeepCount(), before + 1);
    EXPECT_EQ(velto::win32::LastBeepDuration(), 5u * 16);
}

TEST_F(ErrorReporterTest, DrawingFlagsAroundTheDialog)
{
    gDrawingSuspended = false;
    gKeepDrawing = false;
    // Static, because a lambda that captures nothing can still reach it, and only such a lambda
    // converts to a plain function pointer.
    static bool suspendedInside = false;
    SetErrorDialogProc([](ConstStr255Param) { suspendedInside = gDrawingSuspended; });
    ReportError(7);
    EXPECT_TRUE(suspendedInside);
    EXPECT_FALSE(gDrawingSuspended);
    gKeepDrawing = true;
    // The variable still holds true from the first report, so reading false afterwards also proves
    // that the dialog procedure ran again.
    ReportError(7);
    EXPECT_FALSE(suspendedInside);
    gKeepDrawing = false;
}

// With no flags, a code missing from the table is looked up in the lists as well. The table-only
// flag stops before them, so -10842 falls back to its number although a list has a text for it;
// the other flag turns the number fallback into an empty string.
TEST_F(ErrorReporterTest, GetErrorTextFlags)
{
    PStr text;
    GetErrorText(-9999, text, kErrorTextEmptyWhenNone);
    EXPECT_EQ(text.str(), "");
    GetErrorText(-10842, text, kErrorTextTableOnly);
    EXPECT_EQ(text.str(), "-10842\r");
    GetErrorText(-10842, text, 0);
    EXPECT_EQ(text.str(), "MIDI Object Not Found");
    // The lists are loaded through the wrapper, so a table request just before never makes a
    // list convert as the table.
    GetResourceNoted(FourCharCode("SERR"), 128);
    GetErrorText(-10843, text, 0);
    EXPECT_EQ(text.str(), "MIDI ID Not Unique");
    GetErrorText(-10847, text, 0);
    EXPECT_EQ(text.str(), "AudioUnit Error - Unauthorized");
}

TEST_F(ErrorReporterTest, MissingCodeTableReadsOutOfMemory)
{
    // A fork on top with a damaged code table: it does not load, so every text looked up in
    // it is "Out of memory" (taken from the program's fork below).
    fs::path top = velto::test::TestHome() / "top";
    FSSpec spec{};
    NativePathNameToFSSpec(top.c_str(), &spec, 0);
    FSpCreateResFile(&spec, 0, 0, smSystemScript);
    ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    // The first two bytes, 0x03E8 with the high byte first, give the count of 1000, but only six
    // bytes follow them.
    const unsigned char damaged[] = {0x03, 0xE8, 0, 0, 0, 0, 0, 0};  // claims 1000 entries
    Handle h = nullptr;
    PtrToHand(damaged, &h, sizeof damaged);
    RegisterResourceEndianFilter(FourCharCode("SERR"), nullptr);  // store it as it stands
    // The resource goes into the current file, which is the one just opened. From here the handle
    // belongs to the resource map and is not disposed of here.
    AddResource(h, FourCharCode("SERR"), 128, nullptr);
    UpdateResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    CloseResFile(ref);
    // Puts the converter for the table back before the fork is opened again. With the null filter
    // still in place the damaged bytes would load unconverted, and the bad count would not be
    // noticed on loading.
    ASSERT_EQ(RegisterResourceFlippers(), noErr);
    // The fork opened last is searched first, so its table hides the good one in the program's
    // fork until it is closed.
    ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    EXPECT_EQ(Shown(-43), "Out of memory");
    EXPECT_EQ(Shown(7), "No record track selected.");  // messages do not depend on it
    EXPECT_EQ(Shown(502), "The file was not found.");
    CloseResFile(ref);
}

// A failed allocation returns null, leaves the error in gMemError and has already reported -108
// itself, so a caller need not report it again. A later success sets gMemError back to noErr.
TEST_F(ErrorReporterTest, NewHandleOrReportReports)
{
    // With 100 bytes free, the request for 1000 must fail.
    ToolboxTestSetFreeMemory(100);
    EXPECT_EQ(NewHandleOrReport(1000), nullptr);
    EXPECT_EQ(gMemError, memFullErr);
    ASSERT_FALSE(gShown.empty());
    EXPECT_EQ(gShown.back(), " Insufficient Memory    -108");
    ToolboxTestSetFreeMemory(-1);
    Handle h = NewHandleOrReport(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(gMemError, noErr);
    DisposeHandle(h);
}

}  // namespace
