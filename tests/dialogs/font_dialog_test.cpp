// The font chooser: answered by its hook, driven as a window on the headless display, and the
// Setup > Font command that sets the program's list font with it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "shell/Win32Resources.h"
#include "shell/WindowGeometry.h"
#include "editors/undo_services.h"
#include "shell/ListFont.h"
#include "shell/SetupRecord.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/menu_services.h"
#include "tests/shell/shell_test_util.h"

namespace fs = std::filesystem;
using velto::win32::FontChoice;
using velto::win32::FontDialogRequest;

namespace {

// A negative height is a character height in pixels, a positive one a cell height. The structure
// starts zeroed and at most 31 characters are copied, so the face name is always terminated.
LOGFONTA Font(const char* face, LONG height, LONG weight, BYTE italic = 0)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = ANSI_CHARSET;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// The request keeps the pointer, and ChooseFontA writes its answer through it, so lf must outlive
// the request. CF_INITTOLOGFONTSTRUCT makes the chooser start from that font; lf may be null to
// try a request without one.
CHOOSEFONTA Request(LOGFONTA* lf, DWORD flags)
{
    CHOOSEFONTA cf{};
    cf.lStructSize = sizeof cf;
    cf.lpLogFont = lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | flags;
    return cf;
}

// Compares the whole structure, including the bytes after the end of the face name, so even a
// partial write by the chooser shows up.
bool SameBytes(const LOGFONTA& a, const LOGFONTA& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Here a callback answers in place of the window. It has to be removed after each test, since the
// lambdas capture locals of the test body that are gone by then.
class FontHook : public ::testing::Test {
protected:
    void SetUp() override { velto::win32::UseHeadlessDisplay(); }
    void TearDown() override { velto::win32::SetFontDialogHook(nullptr); }
};

}  // namespace

TEST_F(FontHook, ConfirmedChoiceFillsTheLogicalFontAndSize)
{
    FontDialogRequest seen;
    velto::win32::SetFontDialogHook([&](const FontDialogRequest& r, FontChoice* c) {
        seen = r;
        c->face = "DejaVu Serif";
        c->pointSize = 140;
        c->bold = false;
        c->italic = true;
        return true;
    });
    LOGFONTA lf = Font("Liberation Sans", -16, FW_BOLD);  // 12 points at 96 dots per inch
    CHOOSEFONTA cf = Request(&lf, 0);
    ASSERT_TRUE(ChooseFontA(&cf));
    // What the chooser was started with.
    EXPECT_EQ(seen.initial.face, "Liberation Sans");
    // Point sizes in requests and answers are tenths of a point: 16 pixels * 72 / 96 = 12 points,
    // hence 120.
    EXPECT_EQ(seen.initial.pointSize, 120);
    EXPECT_TRUE(seen.initial.bold);
    EXPECT_FALSE(seen.effects);
    // Without CF_LIMITSIZE no lower limit is passed on.
    EXPECT_EQ(seen.sizeMin, 0);
    // What it gave back.
    EXPECT_STREQ(lf.lfFaceName, "DejaVu Serif");
    // The answer 140 is 14 points; 14 * 96 / 72 = 18.67, which MulDiv rounds to 19, so the height
    // is -19.
    EXPECT_EQ(lf.lfHeight, -MulDiv(14, 96, 72));
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);  // kept from the given font
    EXPECT_EQ(cf.iPointSize, 140);
    // The weight part follows the answer and not the bold font given at the start; the screen bit
    // goes with CF_SCREENFONTS in the request.
    EXPECT_EQ(cf.nFontType, REGULAR_FONTTYPE | ITALIC_FONTTYPE | SCREEN_FONTTYPE);
}

TEST_F(FontHook, CancelAndRefusedRequestsChangeNothing)
{
    bool asked = false;
    // The hook writes a face and then returns false, so the cancelled case also shows that a
    // half-filled answer is thrown away.
    velto::win32::SetFontDialogHook([&](const FontDialogRequest&, FontChoice* c) {
        asked = true;
        c->face = "DejaVu Serif";
        return false;
    });
    // The error code tells a cancel (0) from a refused request, and hookAsked records whether the
    // request got as far as the hook.
    struct Case {
        const char* what;
        DWORD structSize;
        bool withFont;
        DWORD flags;
        int min, max;
        DWORD error;
        bool hookAsked;
    };
    // The three refused requests fail their checks before anyone is asked, so only the cancelled
    // one reaches the hook. In the last case the minimum 20 is above the maximum 1.
    const Case cases[] = {
        {"cancelled", sizeof(CHOOSEFONTA), true, 0, 0, 0, 0, true},
        {"wrong structure size", sizeof(CHOOSEFONTA) - 4, true, 0, 0, 0, CDERR_STRUCTSIZE, false},
        {"no logical font", sizeof(CHOOSEFONTA), false, 0, 0, 0, CDERR_INITIALIZATION, false},
        {"limits the wrong way round", sizeof(CHOOSEFONTA), true, CF_LIMITSIZE, 20, 1, CFERR_MAXLESSTHANMIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked = false;
        LOGFONTA lf = Font("Liberation Sans", -16, FW_NORMAL);
        const LOGFONTA before = lf;
        CHOOSEFONTA cf = Request(c.withFont ? &lf : nullptr, c.flags);
        // Replaces the correct size that Request filled in, which is how the second case gets its
        // wrong one.
        cf.lStructSize = c.structSize;
        cf.nSizeMin = c.min;
        cf.nSizeMax = c.max;
        // A marker value: it must still be there after every case, since a failed call may not
        // report a size.
        cf.iPointSize = 77;
        EXPECT_FALSE(ChooseFontA(&cf));
        EXPECT_EQ(CommDlgExtendedError(), c.error);
        EXPECT_EQ(asked, c.hookAsked);
        EXPECT_TRUE(SameBytes(lf, before));
        EXPECT_EQ(cf.iPointSize, 77);
    }
}

TEST_F(FontHook, SizesStayWithinTheLimitsAndEffectsOnlyWhenOffered)
{
    FontDialogRequest seen;
    velto::win32::SetFontDialogHook([&](const FontDialogRequest& r, FontChoice* c) {
        seen = r;
        c->pointSize = 480;
        c->underline = true;
        c->color = RGB(255, 0, 0);
        return true;
    });
    // Started above the limit; answered above it: both come back to the largest size.
    LOGFONTA lf = Font("DejaVu Sans", -40, FW_NORMAL);
    CHOOSEFONTA cf = Request(&lf, CF_LIMITSIZE);
    cf.nSizeMin = 1;
    cf.nSizeMax = 20;
    cf.rgbColors = RGB(0, 0, 255);
    ASSERT_TRUE(ChooseFontA(&cf));
    // The starting height of -40 pixels is 30 points, cut to the maximum of 20 and passed on as
    // 200 tenths. The limits themselves stay in whole points, so sizeMax is 20.
    EXPECT_EQ(seen.initial.pointSize, 200);
    EXPECT_EQ(seen.sizeMax, 20);
    // The hook answered 48 points, so the limit is applied a second time to what comes back.
    EXPECT_EQ(cf.iPointSize, 200);
    EXPECT_EQ(lf.lfUnderline, 0);           // no CF_EFFECTS: the choice cannot underline
    EXPECT_EQ(cf.rgbColors, RGB(0, 0, 255));

    LOGFONTA withEffects = Font("DejaVu Sans", -13, FW_NORMAL);
    // The same hook now answers a request with effects and without limits, so its underline and
    // red colour are taken over.
    CHOOSEFONTA effects = Request(&withEffects, CF_EFFECTS);
    effects.rgbColors = RGB(0, 0, 255);
    ASSERT_TRUE(ChooseFontA(&effects));
    EXPECT_TRUE(seen.effects);
    EXPECT_EQ(seen.initial.color, RGB(0, 0, 255));
    EXPECT_EQ(seen.initial.pointSize, 100);  // 13 pixels is 10 points at 96 dots per inch
    EXPECT_EQ(withEffects.lfUnderline, 1);
    EXPECT_EQ(effects.rgbColors, RGB(255, 0, 0));
}

// ---- The drawn window, driven with messages ------------------------------------------------------------

namespace {

// What DriveDialog should do in one run. An empty string or a style of -1 leaves that control as
// the dialog opened it; ticks and firstOkKeptOpen are written by the driver.
struct Drive {
    std::string family;       // chosen from the family list
    std::string size;         // typed into the size field
    int style = -1;           // index in the style list
    int button = IDOK;
    std::string snapshot;
    bool firstOkKeptOpen = false;
    int ticks = 0;
};
// A timer callback gets no pointer of the caller's, so the plan and its results have to be global.
Drive gDrive;

// LB_SETCURSEL does not notify the parent. The LBN_SELCHANGE command is therefore sent by hand, or
// the dialog would not learn of the new selection.
void SelectFromList(HWND dialog, int listId, int index)
{
    SendDlgItemMessageA(dialog, listId, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(listId, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, listId)));
}

// Runs as a timer inside ChooseFontA's own message loop. The first tick that finds the dialog
// fills it in and clicks the button; a second one means the dialog is still open.
void DriveDialog(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND dialog = FindWindowA(velto::win32::kFontDialogClass, nullptr);
    // Ticks before the window exists are not counted, and the timer simply fires again.
    if (!dialog) return;
    ++gDrive.ticks;
    if (gDrive.ticks == 1) {
        if (!gDrive.family.empty()) {
            // A start index of -1 searches the list from its first entry.
            LRESULT at = SendDlgItemMessageA(dialog, velto::win32::kFontFaceList, LB_FINDSTRINGEXACT,
                                             static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(gDrive.family.c_str()));
            SelectFromList(dialog, velto::win32::kFontFaceList, static_cast<int>(at));
        }
        if (gDrive.style >= 0) SelectFromList(dialog, velto::win32::kFontStyleList, gDrive.style);
        if (!gDrive.size.empty()) SetDlgItemTextA(dialog, velto::win32::kFontSizeEdit, gDrive.size.c_str());
        if (!gDrive.snapshot.empty()) velto::win32::SnapshotWindowPng(dialog, gDrive.snapshot);
        // The click comes last, after the snapshot, because an accepted answer closes the dialog.
        SendDlgItemMessageA(dialog, gDrive.button, BM_CLICK, 0, 0);
        return;
    }
    // Still up after OK: the answer was refused. Cancel it.
    gDrive.firstOkKeptOpen = true;
    // Without this cancel a refused answer would keep ChooseFontA waiting and the test would never
    // end.
    SendDlgItemMessageA(dialog, IDCANCEL, BM_CLICK, 0, 0);
    KillTimer(nullptr, id);
}

// Here the chooser's real window is shown on the headless display, with no hook set, and
// DriveDialog acts as the user.
class FontWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        velto::win32::ShowFontDialogWindowsHeadless(true);
        gDrive = Drive{};
    }
    void TearDown() override { velto::win32::ShowFontDialogWindowsHeadless(false); }
    static BOOL Run(CHOOSEFONTA* cf)
    {
        // The timer must run before ChooseFontA, which returns only once the dialog has closed.
        // With no window, SetTimer picks the id itself, so the returned one is needed to stop it.
        UINT_PTR timer = SetTimer(nullptr, 0, 10, DriveDialog);
        BOOL ok = ChooseFontA(cf);
        KillTimer(nullptr, timer);
        // Whatever the answer was, the window has to be gone, or the next run would find the old
        // dialog.
        EXPECT_EQ(FindWindowA(velto::win32::kFontDialogClass, nullptr), nullptr);
        return ok;
    }
};

}  // namespace

TEST_F(FontWindow, ListsTheInstalledFamilies)
{
    const auto& names = velto::win32::FontFamilyNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());
}

TEST_F(FontWindow, ChosenFamilySizeAndStyleFillTheLogicalFont)
{
    // The starting font differs from the choice in face, size and style, so each checked field has
    // to come from the dialog.
    LOGFONTA lf = Font("DejaVu Sans", -13, FW_NORMAL);
    CHOOSEFONTA cf = Request(&lf, CF_EFFECTS);
    gDrive.family = "DejaVu Serif";
    gDrive.size = "18";
    gDrive.style = 3;  // Bold Italic
    gDrive.snapshot = (velto::test::TestHome() / "font-dialog.png").string();
    ASSERT_TRUE(Run(&cf));
    EXPECT_FALSE(gDrive.firstOkKeptOpen);
    EXPECT_STREQ(lf.lfFaceName, "DejaVu Serif");
    // 18 points * 96 / 72 = 24 pixels, and the same size in tenths is 180.
    EXPECT_EQ(lf.lfHeight, -24);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(cf.iPointSize, 180);
    // More than a bare file header, so an empty picture would fail.
    EXPECT_GT(fs::file_size(gDrive.snapshot), 1000u);
    // When the variable is set, the picture is also copied to that path; overwriting is allowed
    // because copy_file would otherwise fail on a second run.
    if (const char* keep = std::getenv("VELTO_DIALOG_SNAPSHOT"))
        fs::copy_file(gDrive.snapshot, keep, fs::copy_options::overwrite_existing);
}

TEST_F(FontWindow, AFaceThatIsNotInstalledOpensAsTheFaceThatStandsInForIt)
{
    // Confirmed as it opens, the chooser gives back the installed face it showed.
    const std::pair<const char*, const char*> cases[] = {
        {"Tahoma", "DejaVu Sans"},   {"Arial", "Liberation Sans"},
        {"dejavu serif", "DejaVu Serif"}, {"No Such Face", "DejaVu Sans"}};
    // Matching ignores case and returns the installed spelling, as "dejavu serif" shows; a wholly
    // unknown face falls back to DejaVu Sans.
    for (const auto& [stored, shown] : cases) {
        LOGFONTA lf = Font(stored, -13, FW_NORMAL);
        CHOOSEFONTA cf = Request(&lf, 0);
        // The tick count must go back to 0, or DriveDialog would take the first tick of this run
        // for a second one and cancel.
        gDrive = Drive{};
        ASSERT_TRUE(Run(&cf)) << stored;
        EXPECT_STREQ(lf.lfFaceName, shown) << stored;
    }
}

TEST_F(FontWindow, CancelAndRefusedSizesLeaveTheFontAlone)
{
    struct Case {
        const char* what;
        const char* size;
        int button;
    };
    // "big" is no number and 30 is above the maximum of 20. OK leaves the dialog open for both,
    // and the driver then cancels it.
    const Case cases[] = {
        {"cancelled", "18", IDCANCEL},
        {"size not a number", "big", IDOK},
        {"size above the limit", "30", IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gDrive = Drive{};
        gDrive.family = "DejaVu Serif";
        gDrive.size = c.size;
        gDrive.button = c.button;
        LOGFONTA lf = Font("DejaVu Sans", -13, FW_NORMAL);
        const LOGFONTA before = lf;
        CHOOSEFONTA cf = Request(&lf, CF_LIMITSIZE);
        cf.nSizeMin = 1;
        cf.nSizeMax = 20;
        EXPECT_FALSE(Run(&cf));
        // All three runs end in a cancel, including the refused sizes, so no error code is set.
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        // Only the runs that press OK reach the second tick; Cancel closes the dialog on the
        // first.
        EXPECT_EQ(gDrive.firstOkKeptOpen, c.button == IDOK);
        EXPECT_TRUE(SameBytes(lf, before));
    }
}

// ---- Setup > Font through the menu router --------------------------------------------------------------

namespace {

LRESULT CALLBACK Plain(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Builds a main window with the program's own menu bar, so the command goes through the same
// router as a real menu choice. The button and the static are there to show which controls receive
// the list font.
class FontCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ResFileRefNum ref = OpenProgramForkCopy();
        ASSERT_NE(ref, kResFileNotOpened);
        UseResFile(ref);
        // LoadMenuA can find menu 109 only once the templates are installed, and these come from
        // the resource file made current just before.
        ASSERT_GE(InstallWin32MenuTemplates(), 1);
        HMENU bar = LoadMenuA(nullptr, MAKEINTRESOURCEA(109));
        ASSERT_NE(bar, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = Plain;
        wc.lpszClassName = "FONTFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "FONTFRAME", "Velto", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, bar,
                                      nullptr, nullptr);
        BuildMenuBarHandles(bar);
        button = CreateWindowExA(0, "BUTTON", "Go", WS_CHILD | WS_VISIBLE, 10, 10, 60, 24, gMainWindow, nullptr,
                                 nullptr, nullptr);
        stat = CreateWindowExA(0, "STATIC", "Label", WS_CHILD | WS_VISIBLE, 10, 40, 60, 24, gMainWindow, nullptr,
                               nullptr, nullptr);
        gSetupSettings.listFontSize = 11;  // the chooser shows 9 points
        gListFontStyle = 0;
        // The font is built from the size and style in force, so both are set before this call.
        ApplyListFontByName("DejaVu Sans");
    }
    void TearDown() override
    {
        // The hook refers to locals of the finished test and is dropped first; destroying the main
        // window takes both child controls with it.
        velto::win32::SetFontDialogHook(nullptr);
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
    }
    HWND button = nullptr;
    HWND stat = nullptr;
};

}  // namespace

TEST_F(FontCommand, ChosenFontBecomesTheStoredListFont)
{
    FontDialogRequest seen;
    velto::win32::SetFontDialogHook([&](const FontDialogRequest& r, FontChoice* c) {
        seen = r;
        c->face = "DejaVu Serif";
        c->pointSize = 120;
        c->bold = true;
        return true;
    });
    // Taken before the command, so the last check can see that the panes were laid out again.
    const UInt32 laidOut = gPaneLayouts;
    HFONT staticFont = reinterpret_cast<HFONT>(SendMessageA(stat, WM_GETFONT, 0, 0));
    // The low word of wParam is the command number; a high word of 0 marks it as coming from a
    // menu.
    ASSERT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(1505, 0), 0));
    EXPECT_EQ(seen.initial.face, "DejaVu Sans");
    // The stored 11 is offered as 11 - 2 = 9 points, in tenths 90.
    EXPECT_EQ(seen.initial.pointSize, 90);
    EXPECT_EQ(seen.sizeMin, 1);
    EXPECT_EQ(seen.sizeMax, 20);
    // Stored: the size two above the chosen one, the style byte and the name.
    EXPECT_EQ(gSetupSettings.listFontSize, 14);
    // The answer of 12 points is stored as 12 + 2 = 14, and bold alone makes the style byte 1.
    EXPECT_EQ(gListFontStyle, 1);
    EXPECT_EQ(StoredListFontName(), "DejaVu Serif");
    // The list font is made at the stored size and given to the buttons, not to statics.
    ASSERT_NE(gListFont, nullptr);
    LOGFONTA made{};
    ASSERT_GT(GetObjectA(gListFont, sizeof made, &made), 0);
    EXPECT_STREQ(made.lfFaceName, "DejaVu Serif");
    // Made from the stored 14 and not from the chosen 12: 14 * 96 / 72 rounds to 19 pixels.
    EXPECT_EQ(made.lfHeight, -MulDiv(14, 96, 72));
    EXPECT_EQ(made.lfWeight, FW_BOLD);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(button, WM_GETFONT, 0, 0)), gListFont);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(stat, WM_GETFONT, 0, 0)), staticFont);
    EXPECT_GT(gPaneLayouts, laidOut);
}

TEST_F(FontCommand, AFreshSetupOpensOnTheInstalledDefaultAtTheDefaultSize)
{
    // Nothing stored yet: no size (the list font's default, 9 points, shown as 7) and no name
    // (the program's face, which is not installed here).
    gSetupSettings.listFontSize = 0;
    std::memset(gSetupSettings.listFontName, 0, sizeof gSetupSettings.listFontName);
    FontDialogRequest seen;
    // Only the request is of interest here, so the hook notes it and declines.
    velto::win32::SetFontDialogHook([&](const FontDialogRequest& r, FontChoice*) {
        seen = r;
        return false;
    });
    // The router reports the command as handled even though the chooser was cancelled.
    ASSERT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(1505, 0), 0));
    EXPECT_EQ(seen.initial.face, "DejaVu Sans");
    EXPECT_EQ(seen.initial.pointSize, 70);
}

TEST_F(FontCommand, CancelKeepsTheListFont)
{
    velto::win32::SetFontDialogHook([](const FontDialogRequest&, FontChoice*) { return false; });
    HFONT before = gListFont;
    ASSERT_TRUE(RouteMenuCommand(gMainWindow, MAKEWPARAM(1505, 0), 0));
    // The very same handle is expected, so a cancel may not even rebuild the font.
    EXPECT_EQ(gListFont, before);
    EXPECT_EQ(gSetupSettings.listFontSize, 11);
    EXPECT_EQ(StoredListFontName(), "DejaVu Sans");
}

TEST(ListFont, StoredSizeIsBoundedAndTheStyleByteSetsWeightAndSlant)
{
    velto::win32::UseHeadlessDisplay();
    struct Case {
        UInt16 stored;
        SInt16 points;
    };
    // 0 falls back to 9, and so does 0xFFFE, which is -2 as a signed 16-bit number; 40 is a real
    // size but too large and is cut to 16.
    for (const Case& c : {Case{0, 9}, Case{0xFFFE, 9}, Case{12, 12}, Case{16, 16}, Case{40, 16}}) {
        gSetupSettings.listFontSize = c.stored;
        EXPECT_EQ(ListFontPointSize(), c.points) << c.stored;
    }
    gSetupSettings.listFontSize = 10;
    // Bold is 1, as the menu test shows, and 3 adds the slant to it.
    gListFontStyle = 3;
    ApplyListFontByName(std::string(70, 'x').c_str());  // longer than the stored field
    // Of the 70 characters given, 31 are kept.
    EXPECT_EQ(StoredListFontName(), std::string(31, 'x'));
    LOGFONTA list{}, header{};
    ASSERT_GT(GetObjectA(gListFont, sizeof list, &list), 0);
    ASSERT_GT(GetObjectA(gListHeaderFont, sizeof header, &header), 0);
    EXPECT_EQ(list.lfWeight, FW_BOLD);
    EXPECT_EQ(list.lfItalic, 1);
    // The column header font is made along with the list font but heavier, even when the list
    // itself is bold.
    EXPECT_EQ(header.lfWeight, FW_HEAVY);
    // 10 * 96 / 72 = 13.33, rounded to 13 pixels; here the stored size lies within the bounds and
    // is used as it is.
    EXPECT_EQ(list.lfHeight, -MulDiv(10, 96, 72));
}
