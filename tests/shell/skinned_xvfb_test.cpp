// The Tweed scheme's program-drawn controls in the running program on a real display: the
// sequence window's pane bar, drawn in the scheme's colours, scrolls the keys while xdotool holds
// its down arrow; the Tracks window's drawn "+" button raises the row height; back in Golden
// the bars are the system's again.

#include <gtest/gtest.h>

#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/SkinnedControls.h"
#include "songdb/OpenSave.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "editors/menu_services.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

#include <chrono>
#include <thread>

using velto::test::OnProgramThread;
using velto::test::WaitUntil;
using velto::test::Xdotool;

namespace {

POINT ScreenCentre(HWND window, const RECT& r)
{
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(window, &p);
    return p;
}

long SchemeRgb(int n)
{
    RGBColor c{};
    SchemeColor(n, &c);
    return (c.red >> 8) << 16 | (c.green >> 8) << 8 | c.blue >> 8;
}

}  // namespace

TEST(SkinnedXvfb, TweedsDrawnBarScrollsWhileItsArrowIsHeldAndItsButtonRaisesTheRows)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::AudioSetupAnswer decliner;
    bool drawn = false, scrolled = false, raised = false, native = false;
    velto::test::RunProgram("", [&] {
        decliner.Stop();
        velto::test::WaitUntilKeyboardIn(gMainWindow);
        HWND seq = nullptr;
        OnProgramThread([&] {
            gCurrentSchemeId = kTweedScheme;
            SelectColorScheme(true, false);
            seq = gGraphicEditorWindow->window;
            SelectWindowRecord(gGraphicEditorWindow);
        });
        ASSERT_TRUE(gSkinnedControls);
        ASSERT_TRUE(velto::test::WaitUntilOnScreen(seq, 8000));
        POINT down{}, corner{};
        SInt32 before = 0;
        long box = -1;
        OnProgramThread([&] {
            HWND bar = PaneScrollBar(0);
            SkinnedBarGeometry g;
            ASSERT_TRUE(ReadSkinnedBarGeometry(bar, &g));
            ASSERT_TRUE(g.active);
            const RECT arrow = SkinnedBarPartRect(g, kBarDownArrow);
            down = ScreenCentre(seq, arrow);
            corner = POINT{arrow.left + 2, arrow.top + 2};  // inside the box, off its arrow picture
            ClientToScreen(seq, &corner);
            before = GetScrollBarValue(gGraphicEditorWindow, bar, false);
            box = SchemeRgb(92);
        });
        // The box of the arrow in the scheme's colour, the native bar hidden under it.
        drawn = WaitUntil([&] { return velto::test::ScreenPixel(corner.x, corner.y) == box; }, 3000) &&
                !IsWindowVisible(PaneScrollBar(0));
        if (!drawn) return;
        scrolled = Xdotool({"mousemove", std::to_string(down.x), std::to_string(down.y)}) &&
                   Xdotool({"mousedown", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        scrolled = Xdotool({"mouseup", "1"}) && scrolled &&
                   WaitUntil([&] { return GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false) > before + 3; });

        // The Tracks window's second button ("+" of the row height), drawn by the program.
        POINT plus{};
        SInt16 rows = 0;
        OnProgramThread([&] {
            SelectWindowRecord(gTracksWindow);
            rows = gTracksRowHeight;
            RECT r{};
            GetWindowRect(gTracksZoomButtons[1], &r);
            plus = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        });
        raised = velto::test::WaitUntilOnScreen(gTracksWindow->window, 8000) && !IsWindowVisible(gTracksZoomButtons[1]) &&
                 velto::test::ClickAt(plus.x, plus.y) && WaitUntil([&] { return gTracksRowHeight == rows + 8; });

        OnProgramThread([&] {
            gCurrentSchemeId = kGoldenScheme;
            SelectColorScheme(true, false);
            native = !gSkinnedControls && IsWindowVisible(PaneScrollBar(0)) && IsWindowVisible(gTracksZoomButtons[1]) &&
                     !IsSkinnedControl(PaneScrollBar(0));
        });
    }, false);
    SetSaveChangesAnswerProc(nullptr);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(scrolled);
    EXPECT_TRUE(raised);
    EXPECT_TRUE(native);
}
