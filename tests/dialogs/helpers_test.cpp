// The shell's dialog helpers over the real templates of the program's resource fork: alerts
// with parameter texts, the Error dialog and the modal state, nesting, item wrappers, spin
// steps, the in-place editor, and a picture of an alert.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "shell/UserInterfaceHooks.h"
#include "platform/shell/ShellApi.h"
#include "shell/HelpTags.h"
#include "shell/dialog_services.h"
#include "songdb/Conductor.h"
#include "tests/support/services.h"
#include "tools/rescomp/ResourceSource.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the dialog helpers by running them on a headless display and comparing what controls,
// globals and return values show afterwards. The fixture gives each test an opened resource fork,
// a plain host window and a recorder for shell commands. Helpers that work on single items are
// tried on child controls made on that host. A modal call blocks until its dialog ends, so those
// tests first install a hook; it is called with the open dialog, notes what it sees through its
// data pointer, and presses a button so that the call can return. Parameter texts, modal state and
// the hook are shared globals, so they must be set before the dialog is run.
struct PText {
    Str255 s;
    // Gives a pointer into this object, so the PText must outlive each use of that pointer. This
    // is why the tests keep their strings in named locals.
    operator ConstStr255Param() const { return s; }
};
PText P(const char* text)
{
    // Converts the C string into a Pascal string, whose first byte holds the length. That limits
    // the text to 255 bytes.
    PText p;
    CToPString(text, p.s);
    return p;
}

// Counts the EN_CHANGE notices that reach the host, which lets a test tell an edit that was
// rewritten with the same text from one that was left alone.
int gChanges = 0;

LRESULT CALLBACK HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    // An edit control reports to its parent through WM_COMMAND, with the notice code in the high
    // word of wParam and the control id in the low word.
    if (m == WM_COMMAND && HIWORD(w) == EN_CHANGE)
        ++gChanges;
    return DefWindowProcA(hwnd, m, w, l);
}

std::string TextOf(HWND dlg, int item)
{
    // Text beyond 2047 bytes would be cut here. The longest text these tests can produce is six
    // parameters of 255 bytes, 1530 in total, so a shorter result comes from the helper and not
    // from this buffer.
    char text[2048] = {};
    GetDlgItemTextA(dlg, item, text, sizeof text);
    return text;
}

// What the dialogs hand to the desktop's opener.
std::vector<std::vector<std::string>> gShellCommands;

class DialogHelpers : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the first window is made, so that the tests need no real screen.
        velto::win32::UseHeadlessDisplay();
        fs::path data = velto::test::TestHome() / "velto";
        { std::FILE* f = std::fopen(data.c_str(), "wb"); if (f) std::fclose(f); }
        // The fork lies beside the empty data file under the same name plus ".#res". The FSSpec
        // below names the data file, and the Resource Manager call finds the fork from it.
        fs::copy_file(velto::test::BinDir() / "velto.#res", data.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(data.c_str(), &spec, 0);
        fork = FSpOpenResFile(&spec, fsRdPerm);
        // A failure here skips the test body, yet TearDown still runs. That is why fork starts as
        // kResFileNotOpened and is checked again before it is closed.
        ASSERT_NE(fork, kResFileNotOpened);
        SetErrorDialogProc(ShowErrorDialogWindow);
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "HELPERHOST";
        RegisterClassA(&wc);
        host = CreateWindowExA(0, "HELPERHOST", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 300, nullptr,
                               nullptr, nullptr, nullptr);
        gChanges = 0;
        // These globals outlive a test, so they are put back here; otherwise a test that failed
        // halfway would change the results of the next one.
        gModalDialogState = 0;
        gShellCommands.clear();
        SetShellCommandRecorder(&gShellCommands);
    }
    void TearDown() override
    {
        // The recorder and the modal hook hold pointers to data of the test, so they are taken out
        // before the next test can run into them.
        SetShellCommandRecorder(nullptr);
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        SetErrorDialogProc(nullptr);
        if (fork != kResFileNotOpened)
            CloseResFile(fork);
    }
    // Makes a control on the host. The id sets the row: id 20 gives 20 % 8 = 4 and a top of 130,
    // id 23 gives 7 and a top of 220. Ids that differ by 8 share a row.
    HWND Child(const char* cls, const char* text, int id, DWORD style = 0)
    {
        // For a child window the menu argument carries the control id, which is what GetDlgItem
        // later searches for.
        return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10 + 30 * (id % 8), 200, 24, host,
                               reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    }
    ResFileRefNum fork = kResFileNotOpened;
    HWND host = nullptr;
};

// Only ^0 to ^3 name a parameter; "^4" and a lone caret stay as they are. With "a" and "-" the
// item "^0^1^0" becomes "a-a".
TEST_F(DialogHelpers, ParamTextsAreSubstitutedInOnePass)
{
    struct Case {
        const char* item;
        const char* p0;
        const char* expected;
    } cases[] = {
        {"Save \"^0\" now?", "Take 3", "Save \"Take 3\" now?"},
        {"^4 and ^ stay", "x", "^4 and ^ stay"},
        {"^0^1^0", "a", "a-a"},
        {"name ^0", "^0^1", "name ^0^1"},  // an inserted text is not scanned again
        {"^0", "", ""},
    };
    PText dash = P("-");
    for (const Case& c : cases) {
        HWND item = Child("STATIC", c.item, 4);
        PText p0 = P(c.p0);
        SetParamText(p0, dash, nullptr, nullptr);
        ApplyParamText(host, 4);
        EXPECT_EQ(TextOf(host, 4), c.expected) << c.item;
        // The next round makes another control with id 4, and a lookup by id must not find the old
        // one.
        DestroyWindow(item);
    }
    // Four long parameters: the result is cut, never written past its buffer.
    std::string big(255, 'x');
    PText p = P(big.c_str());
    SetParamText(p, p, p, p);
    HWND item = Child("STATIC", "^0^1^2^3^0^1", 4);
    ApplyParamText(host, 4);
    // The full text would be 6 * 255 = 1530 bytes. An exact match with the limit shows that the
    // result is filled right up to it and not dropped.
    EXPECT_EQ(TextOf(host, 4).size(), kParamTextLimit);
    DestroyWindow(item);
    // Mac Roman parameters show as their characters.
    PText accented = P("Caf\x8E");
    // Byte 0x8E is e-acute in Mac Roman. The control holds UTF-8, so the same letter comes back as
    // the two bytes C3 A9.
    SetParamText(accented, nullptr, nullptr, nullptr);
    item = Child("STATIC", "^0", 4);
    ApplyParamText(host, 4);
    EXPECT_EQ(TextOf(host, 4), "Caf\xC3\xA9");
}

// Carries data both ways between a test and its hook: press says which button to click, the other
// fields take what the hook saw. The -1 in stateInside shows a hook that did not run.
struct AlertSeen {
    std::string message;
    std::vector<UINT> ids;
    SInt32 stateInside = -1;
    int press = 3;
};

// Reads the text and the state before the click, because the click ends the dialog and with it the
// controls and the raised state.
void AnswerSaveAlert(HWND dialog, UINT id, void* data)
{
    auto* seen = static_cast<AlertSeen*>(data);
    seen->ids.push_back(id);
    seen->message = TextOf(dialog, 4);
    seen->stateInside = gModalDialogState;
    SendDlgItemMessageA(dialog, seen->press, BM_CLICK, 0, 0);
}

TEST_F(DialogHelpers, SaveChangesAlertShowsItsParametersAndGivesTheButton)
{
    PText title = P("Song 1");
    PText reason = P("quitting");
    SetParamText(title, reason, nullptr, nullptr);
    AlertSeen seen;
    velto::win32::SetModalDialogHook(AnswerSaveAlert, &seen);
    // Each button's id must come back as the result of the alert. Running it three times also
    // shows that one run leaves nothing behind that disturbs the next.
    for (int press : {3, 1, 2}) {
        seen.press = press;
        EXPECT_EQ(RunAlert(kSaveChangesAlertId, 0), press);
    }
    EXPECT_EQ(seen.message, "Do you want to save changes to \"Song 1\" before quitting?");
    EXPECT_EQ(seen.stateInside, 1);
    EXPECT_EQ(gModalDialogState, 0) << "the state is put back";
    EXPECT_FALSE(gModalOptionBit);
    EXPECT_EQ(gDialogOpenWord, 1);
}

// Notes whether item 2 can be seen, then presses Return on the link, which follows it as a click
// would.
void PressLink(HWND dialog, UINT, void* data)
{
    *static_cast<bool*>(data) = IsWindowVisible(GetDlgItem(dialog, 2));
    SendDlgItemMessageA(dialog, 5, WM_KEYDOWN, VK_RETURN, 0);
}

TEST_F(DialogHelpers, AlertLinkOpensItsAddressAndEndsTheAlert)
{
    std::vector<rescomp::CompiledResource> out;
    std::string error;
    ASSERT_TRUE(rescomp::ParseResourceSource(R"(resource 'W32D' 900 dialog {
        title "Update"
        size 200 60
        ltext "Version ^0 is out." 4 8 8 180 10
        link "<a href=\"https://example.org/get\">Download</a>" 5 8 22 100 10
        defpushbutton "OK" 1 140 40 50 14
        pushbutton "Cancel" 2 84 40 50 14
    })", "alert.vres", &out, &error)) << error;
    // Registers the template compiled above under id 900, so RunAlert can open a dialog that the
    // resource fork need not contain.
    velto::win32::SetDialogResource(900, std::vector<BYTE>(out[0].data.begin(), out[0].data.end()));
    // Starts as true so that the last check fails if the hook is not called.
    bool cancelShown = true;
    velto::win32::SetModalDialogHook(PressLink, &cancelShown);
    // The two fives have nothing to do with each other: the argument is the kind of alert, the
    // result is the item id of the link.
    EXPECT_EQ(RunAlert(900, 5), 5) << "the link's id ends the alert";
    EXPECT_EQ(LastShellAddress(), "https://example.org/get");
    EXPECT_FALSE(cancelShown) << "an alert of kind 4 or more hides item 2";
}

TEST_F(DialogHelpers, PathTextWrapsBeforeBackslashesOnAtMostFourLines)
{
    HDC dc = GetDC(host);
    // The width limit is measured with the same font that the wrapping uses; another font would
    // make the limit meaningless.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE one{};
    GetTextExtentPoint32A(dc, "Music\\", 6, &one);
    // Room for about two path parts on a line. The path has seven, so it needs the full four
    // lines.
    int width = one.cx * 2 + 4;
    std::string path = "Music\\Songs\\Takes\\Drums\\Kick\\Snare\\Final.msd";
    std::vector<std::string> lines = WrapPathText(dc, path, width);
    ASSERT_EQ(lines.size(), 4u);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i];
        // The last line is left out of the width check because it takes whatever remains, even if
        // that is too wide.
        if (i + 1 < lines.size()) {
            SIZE sz{};
            GetTextExtentPoint32A(dc, lines[i].c_str(), static_cast<int>(lines[i].size()), &sz);
            EXPECT_LE(sz.cx, width) << lines[i];
            EXPECT_EQ(lines[i + 1][0], '\\') << "each break comes before a backslash";
        }
    }
    EXPECT_EQ(joined, path) << "nothing is lost; the last line holds the rest";
    // Forty letters without a backslash in the width of six characters: with no break to use, the
    // text has to be split between letters.
    std::vector<std::string> unbroken = WrapPathText(dc, std::string(40, 'x'), one.cx);
    EXPECT_GT(unbroken.size(), 1u) << "a text without breaks is cut where it stops fitting";
    EXPECT_EQ(WrapPathText(dc, "short", 1000), std::vector<std::string>{"short"});
    ReleaseDC(host, dc);
}

TEST_F(DialogHelpers, BarBeatClockSpinsFollowTheMeter)
{
    Child("EDIT", "1", 20, WS_BORDER);
    HWND spin = Child(UPDOWN_CLASSA, "", 23);
    gConductorState.beatsPerBar = 7;
    gConductorState.ticksPerBeat = 480;
    int lo = -1, hi = -1;
    struct Case {
        int item, lo, hi;
    } cases[] = {{20, 1, 9999}, {21, 1, 7}, {22, 0, 479}};
    for (const Case& c : cases) {
        SetBarBeatClockSpinRange(host, c.item, 23, 20);
        SendMessageA(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
        EXPECT_EQ(lo, c.lo) << c.item;
        EXPECT_EQ(hi, c.hi) << c.item;
    }
}

// The record that both levels of NestedReports write to. The order of the entries shows the order
// in which the dialogs acted.
struct ErrorSeen {
    std::vector<UINT> ids;
    std::vector<std::string> texts;
    std::vector<SInt32> states;
    std::vector<std::string> helpPages;
    int beepsBefore = 0, beepsInside = 0;
};

// Is entered twice, once inside the other. The save alert raises an error, whose dialog calls this
// hook again; that inner call finishes and closes the Error dialog before the outer one goes on to
// its own help button and Cancel.
void NestedReports(HWND dialog, UINT id, void* data)
{
    auto* seen = static_cast<ErrorSeen*>(data);
    seen->ids.push_back(id);
    seen->states.push_back(gModalDialogState);
    if (id == kSaveChangesAlertId) {
        // A report while another modal dialog runs still shows the Error dialog.
        PText text = P("Disk full");
        ShowErrorAlert(text);
        SendMessageA(dialog, WM_COMMAND, kDialogHelpItem, 0);
        // The page is the last argument of the latest recorded command. An empty record gives an
        // empty string, so a missing command fails the comparison and does not read past the
        // vector.
        seen->helpPages.push_back(gShellCommands.empty() ? "" : gShellCommands.back().back());
        SendDlgItemMessageA(dialog, 2, BM_CLICK, 0, 0);
    } else if (id == kErrorDialogId) {
        // Must be read before the parameter texts are replaced by empty ones further down.
        seen->texts.push_back(TextOf(dialog, 3));
        // While the Error dialog is up, a second report only beeps.
        seen->beepsBefore = velto::win32::BeepCount();
        PText again = P("Another");
        ShowErrorAlert(again);
        seen->beepsInside = velto::win32::BeepCount();
        // A dialog opened from inside keeps the Error state, so reports still beep there.
        PText none = P("");
        SetParamText(none, none, nullptr, nullptr);
        AlertSeen inner;
        inner.press = 2;
        ErrorSeen* saved = seen;
        // The hook is swapped for the inner alert. With NestedReports still in place the save
        // alert would report an error again and add its own entries. It is put back before this
        // dialog closes.
        velto::win32::SetModalDialogHook(AnswerSaveAlert, &inner);
        RunAlert(kSaveChangesAlertId, 0);
        velto::win32::SetModalDialogHook(NestedReports, saved);
        seen->states.push_back(inner.stateInside);
        SendMessageA(dialog, WM_COMMAND, kDialogHelpItem, 0);
        seen->helpPages.push_back(gShellCommands.empty() ? "" : gShellCommands.back().back());
        SendDlgItemMessageA(dialog, 1, BM_CLICK, 0, 0);
    }
}

TEST_F(DialogHelpers, ErrorDialogInsideAnotherDialogAndReportsWhileItIsUp)
{
    ErrorSeen seen;
    velto::win32::SetModalDialogHook(NestedReports, &seen);
    EXPECT_EQ(RunAlert(kSaveChangesAlertId, 0), 2);
    // Exactly two entries: the second report opened no dialog of its own, and the innermost alert
    // went to the other hook.
    ASSERT_EQ(seen.ids.size(), 2u);
    EXPECT_EQ(seen.ids[0], static_cast<UINT>(kSaveChangesAlertId));
    EXPECT_EQ(seen.ids[1], static_cast<UINT>(kErrorDialogId));
    ASSERT_EQ(seen.texts.size(), 1u);
    EXPECT_EQ(seen.texts[0], "Disk full");
    EXPECT_GT(seen.beepsInside, seen.beepsBefore);
    ASSERT_EQ(seen.states.size(), 3u);
    EXPECT_EQ(seen.states[0], 1);
    EXPECT_EQ(seen.states[1], kErrorDialogUp);
    EXPECT_EQ(seen.states[2], kErrorDialogUp) << "a dialog inside the Error dialog does not lower the state";
    // Each dialog's help button finds its own template, the inner one first.
    ASSERT_EQ(seen.helpPages.size(), 2u);
    // The help button opens the web help page of the dialog's own template.
    EXPECT_EQ(seen.helpPages[0], HelpTopicTarget(kErrorDialogId, false, ""));
    EXPECT_EQ(seen.helpPages[1], HelpTopicTarget(kSaveChangesAlertId, false, ""));
    EXPECT_EQ(gModalDialogState, 0);
}

// A dialog that could not be opened must still undo the state raised for it; otherwise later
// reports would act as if a dialog were up.
TEST_F(DialogHelpers, MissingTemplateGivesMinusOneAndRestoresTheState)
{
    EXPECT_EQ(RunModalDialog(12345, AlertProc, nullptr), -1);
    EXPECT_EQ(gModalDialogState, 0);
    EXPECT_FALSE(gModalOptionBit);
}

// Opens itself again at each level and overwrites gItemHit on the way. The bound of 6 lies above
// the allowed depth, so it ends the recursion if the limit does not hold.
SInt32 Nest(void* arg)
{
    int* levels = static_cast<int*>(arg);
    ++*levels;
    gItemHit = static_cast<SInt16>(*levels);
    if (*levels < 6)
        return RunNestedDialogProc(Nest, arg);
    return 0;
}

TEST_F(DialogHelpers, NestingStopsAtFourLevels)
{
    gItemHit = 42;
    gItemBase = 7;
    int levels = 0;
    // Levels 1 to 4 run. The call from level 4 is refused, and each level returns that result to
    // the one above.
    EXPECT_EQ(RunNestedDialogProc(Nest, &levels), kNestingRefused);
    EXPECT_EQ(levels, kMaxNestedDialogs) << "the fifth level is refused";
    EXPECT_EQ(NestedDialogDepth(), 0);
    EXPECT_EQ(gItemHit, 42) << "the outer dialog's state comes back";
    EXPECT_EQ(gItemBase, 7);
    // The range is compared with gItemHit less gItemBase: 42 - 7 = 35, which lies in 35 to 35 but
    // not in 36 to 40.
    EXPECT_TRUE(ItemHitInRange(35, 35));
    EXPECT_FALSE(ItemHitInRange(36, 40));
}

TEST_F(DialogHelpers, SpinStepsStayInTheirRange)
{
    HWND edit = Child("EDIT", "9", 5, WS_BORDER);
    HWND spin = Child(UPDOWN_CLASSA, "", 6);
    SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    SetSpinRange(host, 5, 6, 1, 10);
    // Cleared after the setup, so that only the steps below are counted.
    gChanges = 0;
    // Code 20 adds one: 9 becomes 10, the top of the range. The 601 that follows leaves it there,
    // while 600 takes one off.
    StepDlgSpinValue(host, 6, 0, 20, 5);
    EXPECT_EQ(TextOf(host, 5), "10");
    int changes = gChanges;
    StepDlgSpinValue(host, 6, 0, 601, 5);
    EXPECT_EQ(TextOf(host, 5), "10");
    EXPECT_EQ(gChanges, changes) << "nothing is written when the value stays";
    StepDlgSpinValue(host, 6, 0, 600, 5);
    EXPECT_EQ(TextOf(host, 5), "9");
    // A negative delta with code 0 lowers the value by one, not by its size: -3 turns 9 into 8.
    StepDlgSpinValue(host, 6, -3, 0, 5);
    EXPECT_EQ(TextOf(host, 5), "8");
    int beeps = velto::win32::BeepCount();
    // A code the helper does not know leaves the value alone and beeps.
    StepDlgSpinValue(host, 6, 0, 77, 5);
    EXPECT_EQ(TextOf(host, 5), "8");
    EXPECT_GT(velto::win32::BeepCount(), beeps);
    // A spin without an upper bound keeps the sum, past 32 bits.
    SendMessageA(spin, UDM_SETRANGE32, 0, 0x7FFFFFFF);
    SetDlgItemTextA(host, 5, "2147483647");
    StepDlgSpinValue(host, 6, 0, 20, 5);
    EXPECT_EQ(TextOf(host, 5), "2147483648");
    EXPECT_EQ(GetDlgItemInt64(host, 5), 2147483648LL);
}

TEST_F(DialogHelpers, ItemWrappersFormatAndParse)
{
    Child("EDIT", "", 3, WS_BORDER);
    struct Case {
        double value;
        const char* shown;
    } floats[] = {{2.5, "2.5"}, {3.0, "3"}, {0.125, "0.125"}, {-1.75, "-1.75"}, {100.0, "100"}};
    for (const Case& c : floats) {
        SetDlgItemFloat(host, 3, c.value);
        EXPECT_EQ(TextOf(host, 3), c.shown);
    }
    char buffer[32];
    FormatFieldFloat(buffer, 4.0);
    // Unlike SetDlgItemFloat, this format writes four decimals as soon as the value has a
    // fraction, and none for a whole number.
    EXPECT_STREQ(buffer, "4");
    FormatFieldFloat(buffer, 0.5);
    EXPECT_STREQ(buffer, "0.5000");
    SetDlgItemTextA(host, 3, "");
    // An empty field is reported as an error and not as an empty string, so callers have to check
    // the result before they use gScratchString.
    EXPECT_EQ(GetDlgItemPString(host, 3), -50);
    SetDlgItemTextA(host, 3, "Caf\xC3\xA9");
    EXPECT_EQ(GetDlgItemPString(host, 3), noErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gScratchString + 1), gScratchString[0]), "Caf\x8E");
    // Takes the value before the item id, the other way round from SetDlgItemFloat. Both are
    // integers, so the compiler does not notice a swap.
    SetDlgItemSigned(host, -12, 3);
    EXPECT_EQ(GetDlgItemSigned(host, 3), -12);
    // The value is a whole number of tenths: 123 is shown as "12.3" and read back as 123.
    SetDlgItemTenths(host, 123, 3);
    EXPECT_EQ(TextOf(host, 3), "12.3");
    EXPECT_EQ(GetDlgItemTenths(host, 3), 123);
    // An out-of-range value is refused once, with the program's message, and the flag stays down.
    gFieldCheckFlag = true;
    long out = 0;
    SetDlgItemTextA(host, 3, "12");
    EXPECT_TRUE(GetCheckedDlgItemInt(host, 1, 16, &out, 3));
    EXPECT_EQ(out, 12);
    SetDlgItemTextA(host, 3, "40");
    EXPECT_FALSE(GetCheckedDlgItemInt(host, 1, 16, &out, 3));
    // A refused value leaves the output as it was, so the 12 from the earlier check is still
    // there.
    EXPECT_EQ(out, 12);
    SetDlgItemTextA(host, 3, "5");
    EXPECT_FALSE(GetCheckedDlgItemInt(host, 1, 16, &out, 3)) << "the first failure stops the later checks";
    // The failure above lowered this global; it is raised again for later checks.
    gFieldCheckFlag = true;

    HWND combo = Child("COMBOBOX", "", 7, CBS_DROPDOWNLIST);
    for (const char* s : {"0.5", "1.25", "x", "4"})
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(GetComboFloat(host, 7, 9.0), 9.0) << "nothing selected";
    SetComboSelection(host, 7, 1);
    EXPECT_EQ(GetComboFloat(host, 7, 9.0), 1.25);
    // Entry 2 is "x", which is no number, so the caller's default comes back just as it does
    // without a selection.
    SetComboSelection(host, 7, 2);
    EXPECT_EQ(GetComboFloat(host, 7, 9.0), 9.0);
    TrimComboToThree(combo);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 3);

    Child("BUTTON", "A", 1, BS_AUTOCHECKBOX);
    UInt8 flags = 0x01;
    SetDlgItemCheck(host, 1, true);
    // Copies the check mark into one bit and leaves the others: bit 4 set turns 0x01 into 0x11,
    // and clearing bit 0 afterwards leaves 0x10.
    SetFlagFromDlgCheck(host, &flags, 4, 1);
    EXPECT_EQ(flags, 0x11);
    ToggleDlgItemCheck(host, 1);
    SetFlagFromDlgCheck(host, &flags, 0, 1);
    EXPECT_EQ(flags, 0x10);
}

struct InlinePlan {
    HWND other;
    int step = 0;
    const char* typed;
    UINT finish;  // 0: click the other window; else a key
    bool ctrlPaste = false;
};
// A timer procedure has no parameter for user data, so the running plan is reached through this
// global.
InlinePlan* gPlan = nullptr;

// Input comes in two steps, as a person gives it: the typing, and later what ends the edit.
void CALLBACK DriveInline(HWND hwnd, UINT, UINT_PTR id, DWORD)
{
    // A timer set with SetTimer repeats until it is killed. Each step must run once, and the
    // second is started with a timer of its own.
    KillTimer(hwnd, id);
    if (gPlan->step++ == 0) {
        if (gPlan->ctrlPaste) {
            // End drops the selection and moves the caret behind the old text, so the paste is
            // added to "Intro" and does not replace it.
            velto::win32::InjectKey(VK_END, true);
            velto::win32::InjectKey(VK_END, false);
            velto::win32::InjectKey(VK_CONTROL, true);
            velto::win32::InjectKey('V', true);
            velto::win32::InjectKey('V', false);
            velto::win32::InjectKey(VK_CONTROL, false);
        }
        if (gPlan->typed)
            velto::win32::InjectText(gPlan->typed);
        SetTimer(hwnd, 1, 10, DriveInline);
        return;
    }
    if (gPlan->finish) {
        velto::win32::InjectKey(gPlan->finish, true);
        velto::win32::InjectKey(gPlan->finish, false);
    } else {
        velto::win32::InjectMouse(gPlan->other, 5, 5, WM_LBUTTONDOWN);
    }
}

TEST_F(DialogHelpers, InlineEditAcceptsByClickOrKeyAndEscKeepsTheOldText)
{
    // SS_NOTIFY makes the static control take mouse clicks itself; without it they would pass
    // through to the parent.
    HWND other = Child("STATIC", "elsewhere", 2, SS_NOTIFY);
    SetWindowPos(other, nullptr, 300, 200, 100, 30, SWP_NOZORDER);
    struct Case {
        const char* typed;
        UINT finish;
        bool paste;
        int result;
        const char* text;
        UInt8 flags;
    } cases[] = {
        {"Verse", 0, false, 2, "Verse", 0},
        {"Chorus", VK_ESCAPE, false, 1, "Intro", 0},
        {"Bridge", VK_RETURN, false, 2, "Bridge", 0},
        {"Outro", VK_TAB, false, 2, "Outro", 0x08},
        {nullptr, VK_RETURN, true, 2, "IntroXY", 0},  // Ctrl+V pastes once
    };
    ASSERT_TRUE(OpenClipboard(host));
    EmptyClipboard();
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 3);
    // Three bytes, because CF_TEXT needs the closing null. Once SetClipboardData has taken the
    // handle, the clipboard owns the memory, so it is not freed here.
    std::memcpy(GlobalLock(g), "XY", 3);
    GlobalUnlock(g);
    SetClipboardData(CF_TEXT, g);
    CloseClipboard();
    for (const Case& c : cases) {
        InlinePlan plan{other, 0, c.typed, c.finish, c.paste};
        gPlan = &plan;
        char text[64] = "Intro";
        InlineEditRequest request{text, 31, 0, RECT{10, 10, 200, 30}};
        // Started before the edit, since InlineTextEdit returns only when the edit has ended; the
        // timer fires from the messages handled meanwhile.
        SetTimer(host, 1, 10, DriveInline);
        EXPECT_EQ(InlineTextEdit(nullptr, host, &request), c.result) << (c.typed ? c.typed : "paste");
        // Typed text replaces "Intro" as a whole. Esc gives 1 and keeps it; a click elsewhere,
        // Return and Tab give 2 and store the new text.
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(gInlineEditFlags & 0x0C, c.flags);
        EXPECT_EQ(gInlineEdit, nullptr);
        EXPECT_EQ(GetDlgItem(host, kInlineEditId), nullptr) << "the edit is gone";
        EXPECT_EQ(gModalDialogState, 0);
    }
    // The plans were locals of the loop, so the pointer must not be kept.
    gPlan = nullptr;
}

// Saves the picture first, while the string is still just the path, then appends the two
// rectangles as "|l,t,r,b|l,t,r,b". Cancel is pressed last, as the dialog must stay up until
// everything is measured.
void Snapshot(HWND dialog, UINT, void* data)
{
    auto* path = static_cast<std::string*>(data);
    EXPECT_TRUE(velto::win32::SnapshotWindowPng(dialog, *path));
    RECT ok, text, client;
    GetWindowRect(GetDlgItem(dialog, 1), &ok);
    GetWindowRect(GetDlgItem(dialog, 4), &text);
    GetClientRect(dialog, &client);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    RECT window;
    GetWindowRect(dialog, &window);
    // Where the button and the text lie in the picture.
    *path += "|" + std::to_string(ok.left - window.left) + "," + std::to_string(ok.top - window.top) + "," +
             std::to_string(ok.right - window.left) + "," + std::to_string(ok.bottom - window.top) + "|" +
             std::to_string(text.left - window.left) + "," + std::to_string(text.top - window.top) + "," +
             std::to_string(text.right - window.left) + "," + std::to_string(text.bottom - window.top);
    SendDlgItemMessageA(dialog, 2, BM_CLICK, 0, 0);
}

TEST_F(DialogHelpers, AlertPictureShowsFaceDefaultButtonTextAndIcon)
{
    PText title = P("Song 1");
    PText reason = P("quitting");
    SetParamText(title, reason, nullptr, nullptr);
    std::string path = (velto::test::TestHome() / "alert.png").string();
    std::string result = path;
    velto::win32::SetModalDialogHook(Snapshot, &result);
    ASSERT_EQ(RunAlert(kSaveChangesAlertId, 0), 2);
    int ok[4], text[4];
    // The hook appended its numbers to the path, so reading starts behind the path's own length.
    // Eight values must be found, or the coordinates below would be unset.
    ASSERT_EQ(std::sscanf(result.c_str() + path.size(), "|%d,%d,%d,%d|%d,%d,%d,%d", &ok[0], &ok[1], &ok[2], &ok[3],
                          &text[0], &text[1], &text[2], &text[3]),
              8);
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    int stride = cairo_image_surface_get_stride(png);
    const unsigned char* px = cairo_image_surface_get_data(png);
    auto at = [&](int x, int y) {
        // Rows are stride bytes apart, which can be more than w * 4. The pixels belong to the
        // surface, so it is destroyed only after the last count.
        const unsigned char* p = px + y * stride + x * 4;  // B, G, R, A
        return RGB(p[2], p[1], p[0]);
    };
    // Counts the matching pixels in a rectangle whose right and bottom edges are excluded. It is
    // clipped to the picture first, so coordinates outside it are not read.
    auto count = [&](int x0, int y0, int x1, int y1, auto pred) {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                n += pred(at(x, y));
        return n;
    };
    EXPECT_EQ(at(w - 3, h - 3), RGB(243, 243, 243)) << "the light face";
    // Half way down the button's left edge, clear of its corners.
    EXPECT_EQ(at(ok[0], (ok[1] + ok[3]) / 2), RGB(0, 103, 192)) << "the default button's accent edge";
    int dark = count(text[0], text[1], text[2], text[3], [](COLORREF c) { return GetRValue(c) < 100 && GetGValue(c) < 100; });
    EXPECT_GT(dark, 200) << "the message is drawn";
    // Searches the strip to the left of the message over the full height, so the icon's exact
    // place does not matter.
    int yellow = count(0, 0, text[0], h, [](COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 150 && GetBValue(c) < 80; });
    EXPECT_GT(yellow, 50) << "the warning icon";
    cairo_surface_destroy(png);
}

}  // namespace

namespace {
int gPendingSeen = 0;
// Counts just the one private message, so that other window messages do not disturb the numbers.
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 7) {
        ++gPendingSeen;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
}  // namespace

// Start-up lets waiting messages through in bounded rounds; a quit stops it and stays for the loop.
TEST_F(DialogHelpers, PendingMessagesGoThroughInBoundedRoundsAndAQuitWaits)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "PendingCounter";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "PendingCounter", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // The queue is emptied first; messages left from making the windows would otherwise use up
    // some of the bounded rounds.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    gPendingSeen = 0;
    for (int i = 0; i < 5; ++i) PostMessageA(w, WM_USER + 7, 0, 0);
    // Five wait and three may pass; the second call has room for 64 but finds only the remaining
    // two.
    LetPendingMessagesThrough(3);
    EXPECT_EQ(gPendingSeen, 3);
    LetPendingMessagesThrough(64);
    EXPECT_EQ(gPendingSeen, 5);

    PostMessageA(w, WM_USER + 7, 0, 0);
    PostQuitMessage(9);
    PostMessageA(w, WM_USER + 7, 0, 0);
    LetPendingMessagesThrough(64);
    // Five were seen before and two more were posted around the quit. Whether the one posted after
    // it gets through is left open, so the check sets only an upper bound.
    EXPECT_LE(gPendingSeen, 7);
    bool quitWaits = false;
    // Takes the messages out without dispatching them. This finds the quit with its code 9 and
    // also removes it, so it cannot end a message loop in a later test.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message == WM_QUIT) quitWaits = m.wParam == 9;
    EXPECT_TRUE(quitWaits);
    DestroyWindow(w);
}
