// Scroll bars and buttons drawn by the program: their parts, held arrows repeating ever faster,
// the thumb's drag and its way back, clicks a bar takes without scrolling, hover states, the
// switch between the native and the drawn look, and button presses.

#include "shell/SkinnedControls.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/toolbox/ToolboxTesting.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/DocumentWindow.h"
#include "shell/DrawingUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"

namespace {

struct Sent {
    UINT message;
    int code;
    int position;
    UInt32 tick;
};
std::vector<Sent> gSent;
// Runs when the window takes a scroll or command message (the tests let the button go there).
std::function<void(const Sent&)> gOnSent;
GrafPtr gPort = nullptr;
WindowRecord gRecord, gOther;

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // As the document windows do: the button is noted, then the click dispatched.
        gClickedButton = message == WM_RBUTTONDOWN ? 2 : 1;
        SetPort(gPort);
        TrackSkinnedControl();
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_COMMAND: {
        const Sent s{message, LOWORD(wParam), static_cast<SInt16>(HIWORD(wParam)), TickCount()};
        gSent.push_back(s);
        if (gOnSent) gOnSent(s);
        return 0;
    }
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// A frame with one program window (of the Event Editor kind) in it, whose vertical bar (at x 300,
// from y 20, 200 long) scrolls 0..100 with a page of 10; the program draws the controls.
class Skinned : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "SKINNEDTEST";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "SKINNEDTEST", "Velto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                                      nullptr, nullptr, nullptr, nullptr);
        record_.kind = kEventEditorKind;
        record_.window = CreateWindowExA(0, "SKINNEDTEST", "", WS_CHILD | WS_VISIBLE, 10, 10, 400, 300, gMainWindow,
                                         nullptr, nullptr, nullptr);
        record_.port = CreatePortAssociation(record_.window, nullptr, 0);
        gPort = record_.port;
        AppendToWindowList(&record_);
        gSkinnedControls = true;
        SetRectLTRB(&gScratchRect, 300, 20, 317, 220);
        bar_ = CreateScrollBarControl(record_.port, false);
        record_.verticalScrollBar = bar_;
        SetRange(0, 100, 10, 0);
        gSent.clear();
        gOnSent = nullptr;
        ToolboxTestSetTicks(1000);
    }
    void TearDown() override
    {
        ToolboxTestReleaseTicks();
        gOnSent = nullptr;
        DestroyWindow(record_.window);
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
        gSkinnedControls = false;
    }
    void SetRange(int minimum, int maximum, int page, int position)
    {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        si.nMin = minimum;
        si.nMax = maximum;
        si.nPage = static_cast<UINT>(page);
        si.nPos = position;
        SetScrollInfo(bar_, SB_CTL, &si, FALSE);
    }
    int Position() const
    {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_POS;
        GetScrollInfo(bar_, SB_CTL, &si);
        return si.nPos;
    }
    SkinnedBarGeometry Geometry() const
    {
        SkinnedBarGeometry g;
        EXPECT_TRUE(ReadSkinnedBarGeometry(bar_, &g));
        return g;
    }
    static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    void Input(POINT at, UINT message) { velto::win32::InjectMouse(record_.window, at.x, at.y, message); }
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    std::vector<int> Codes(UINT message) const
    {
        std::vector<int> codes;
        for (const Sent& s : gSent)
            if (s.message == message) codes.push_back(s.code);
        return codes;
    }
    // Window records stay in the program's list once added: they live as long as the process
    // (each test runs in one of its own).
    WindowRecord& record_ = gRecord;
    HWND bar_ = nullptr;
};

}  // namespace

TEST_F(Skinned, TheBarsPartsFollowItsRangeAndAPointerFindsThem)
{
    const SkinnedBarGeometry g = Geometry();
    EXPECT_TRUE(g.active);
    EXPECT_FALSE(g.horizontal);
    EXPECT_EQ(g.arrow, GetSystemMetrics(SM_CXVSCROLL));
    const RECT thumb = SkinnedBarPartRect(g, kBarThumb);
    EXPECT_EQ(thumb.top, 20 + g.arrow);  // position 0: the thumb starts the track
    const struct {
        POINT at;
        SkinnedBarPart part;
    } cases[] = {
        {{308, 25}, kBarUpArrow},
        {{308, 215}, kBarDownArrow},
        {Centre(thumb), kBarThumb},
        {{308, thumb.bottom + 5}, kBarPageDown},
        {{299, 100}, kBarNoPart},
    };
    for (const auto& c : cases) EXPECT_EQ(SkinnedBarPartAt(g, c.at), c.part) << c.at.y;

    SetRange(0, 100, 10, 91);  // the last position: the thumb ends the track
    const SkinnedBarGeometry end = Geometry();
    EXPECT_EQ(SkinnedBarPartRect(end, kBarThumb).bottom, 220 - end.arrow);
    EXPECT_EQ(SkinnedBarPartAt(end, POINT{308, 20 + end.arrow + 5}), kBarPageUp);

    SetRange(0, 5, 10, 0);  // a range below the page: no thumb, the track takes no hit
    const SkinnedBarGeometry none = Geometry();
    EXPECT_FALSE(none.active);
    EXPECT_EQ(none.thumbLength, 0);
    EXPECT_EQ(SkinnedBarPartAt(none, POINT{308, 120}), kBarNoPart);
}

TEST_F(Skinned, AHeldArrowScrollsAtOnceAfterTwentyTicksThenEverFaster)
{
    gOnSent = [this](const Sent&) {
        if (Codes(WM_VSCROLL).size() == 7) Input(POINT{308, 215}, WM_LBUTTONUP);
    };
    Input(POINT{308, 215}, WM_LBUTTONDOWN);
    Pump();
    std::vector<UInt32> ticks;
    for (const Sent& s : gSent)
        if (s.code == SB_LINEDOWN) ticks.push_back(s.tick - 1000);
    EXPECT_EQ(ticks, (std::vector<UInt32>{0, 20, 30, 35, 37, 38, 39}));
    EXPECT_EQ(Codes(WM_VSCROLL).back(), SB_ENDSCROLL);
    for (const Sent& s : gSent) EXPECT_EQ(s.message, static_cast<UINT>(WM_VSCROLL));
    EXPECT_EQ(GetControlState(bar_), kControlNormal);  // the press's look is gone
}

TEST_F(Skinned, TheThumbFollowsTheDragAndGoesBackWhenThePointerStrays)
{
    SetRange(0, 100, 10, 0);
    const SkinnedBarGeometry g = Geometry();
    const POINT grab = Centre(SkinnedBarPartRect(g, kBarThumb));
    const POINT half{grab.x, grab.y + g.trackLength / 2};
    Input(grab, WM_LBUTTONDOWN);
    Input(half, WM_MOUSEMOVE);
    Input(half, WM_LBUTTONUP);
    Pump();
    EXPECT_NEAR(Position(), 50, 1);
    EXPECT_EQ(Codes(WM_VSCROLL), (std::vector<int>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(gSent[1].position, Position());

    // More than 25 pixels beside the bar the thumb is back where the drag began.
    gSent.clear();
    const SkinnedBarGeometry moved = Geometry();
    const POINT from = Centre(SkinnedBarPartRect(moved, kBarThumb));
    const int start = Position();
    const POINT away{from.x + 40, from.y + 60};
    Input(from, WM_LBUTTONDOWN);
    Input(away, WM_MOUSEMOVE);
    Input(away, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(Position(), start);
    EXPECT_EQ(Codes(WM_VSCROLL), (std::vector<int>{SB_THUMBPOSITION, SB_ENDSCROLL}));
    EXPECT_EQ(gSent[0].position, start);
}

TEST_F(Skinned, ABarWithoutRangeOrOutsideTheFrontWindowIgnoresClicks)
{
    // The right button on an arrow does not scroll.
    Input(POINT{308, 215}, WM_RBUTTONDOWN);
    Input(POINT{308, 215}, WM_RBUTTONUP);
    Pump();
    EXPECT_TRUE(gSent.empty());

    SetRange(0, 5, 10, 0);
    Input(POINT{308, 120}, WM_LBUTTONDOWN);
    Input(POINT{308, 120}, WM_LBUTTONUP);
    Pump();
    EXPECT_TRUE(gSent.empty());

    // Another program window in front: the bar shows no thumb and its arrows do nothing.
    SetRange(0, 100, 10, 0);
    WindowRecord& other = gOther;
    other.kind = kSectionsKind;
    other.window = CreateWindowExA(0, "SKINNEDTEST", "", WS_CHILD | WS_VISIBLE, 500, 10, 100, 100, gMainWindow,
                                   nullptr, nullptr, nullptr);
    other.port = CreatePortAssociation(other.window, nullptr, 0);
    AppendToWindowList(&other);
    SetWindowPos(other.window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(Geometry().active);
    Input(POINT{308, 215}, WM_LBUTTONDOWN);
    Input(POINT{308, 215}, WM_LBUTTONUP);
    Pump();
    EXPECT_TRUE(gSent.empty());
    DestroyWindow(other.window);
}

TEST_F(Skinned, ThePartUnderThePointerLightsUp)
{
    const SkinnedBarGeometry g = Geometry();
    const struct {
        POINT at;
        int state;
    } cases[] = {
        {{308, 25}, kControlHoverUp},
        {{308, 215}, kControlHoverDown},
        {Centre(SkinnedBarPartRect(g, kBarThumb)), kControlHoverThumb},
        {{308, 200}, kControlNormal},  // the page area
        {{100, 100}, kControlNormal},
    };
    for (const auto& c : cases) {
        POINT screen = c.at;
        ClientToScreen(record_.window, &screen);
        SetCursorPos(screen.x, screen.y);
        UpdateHoverStates();
        EXPECT_EQ(GetControlState(bar_), c.state) << c.at.y;
    }
    // An inactive bar keeps its look.
    SetControlState(bar_, kControlInactive);
    UpdateHoverStates();
    EXPECT_EQ(GetControlState(bar_), kControlInactive);
}

TEST_F(Skinned, TheLookSwitchesBetweenNativeAndDrawn)
{
    // Native: the bar shows and has no drawing state.
    gSkinnedControls = false;
    SwitchSkinnedControls(true);
    EXPECT_TRUE(IsWindowVisible(bar_));
    EXPECT_FALSE(IsSkinnedControl(bar_));
    HWND button = CreateWindowExA(0, "Button", "+", WS_CHILD | WS_VISIBLE, 10, 10, 16, 16, record_.window, nullptr,
                                  nullptr, nullptr);
    gTracksZoomButtons[1] = button;  // one of the buttons the scheme draws
    HWND own = CreateWindowExA(0, "Button", "<", WS_CHILD, 40, 10, 16, 16, record_.window, nullptr, nullptr, nullptr);
    EnableWindow(bar_, FALSE);
    // Drawn: the controls hide and keep what they showed as their state.
    gSkinnedControls = true;
    SwitchSkinnedControls(false);
    EXPECT_FALSE(IsWindowVisible(bar_));
    EXPECT_EQ(GetControlState(bar_), kControlInactive);
    EXPECT_FALSE(IsWindowVisible(button));
    EXPECT_EQ(GetControlState(button), kControlNormal);
    EXPECT_FALSE(IsSkinnedControl(own));  // a window's own button keeps its look
    // The same flag again changes nothing.
    SwitchSkinnedControls(true);
    EXPECT_EQ(GetControlState(bar_), kControlInactive);
    // Back to native: shown again, still disabled.
    gSkinnedControls = false;
    SwitchSkinnedControls(true);
    EXPECT_TRUE(IsWindowVisible(bar_));
    EXPECT_FALSE(IsWindowEnabled(bar_));
    EXPECT_TRUE(IsWindowVisible(button));
    EXPECT_FALSE(IsSkinnedControl(button));
    gTracksZoomButtons[1] = nullptr;
}

TEST_F(Skinned, AButtonActsWhenLetGoOverItAndACheckButtonFlips)
{
    HWND push = CreateWindowExA(0, "Button", "+", WS_CHILD | BS_PUSHBUTTON, 20, 20, 16, 16, record_.window,
                                reinterpret_cast<HMENU>(709), nullptr, nullptr);
    HWND check = CreateWindowExA(0, "Button", "Loop", WS_CHILD | BS_AUTOCHECKBOX | BS_PUSHLIKE, 60, 20, 40, 16,
                                 record_.window, reinterpret_cast<HMENU>(710), nullptr, nullptr);
    UseSkinnedControl(push, kSkinnedButtonKind, false);
    UseSkinnedControl(check, kSkinnedButtonKind, false);
    Input(POINT{28, 28}, WM_LBUTTONDOWN);
    Input(POINT{28, 28}, WM_LBUTTONUP);
    Pump();
    ASSERT_EQ(gSent.size(), 1u);
    EXPECT_EQ(gSent[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(gSent[0].code, 709);
    EXPECT_EQ(GetControlState(push), kControlNormal);

    // Let go outside: nothing.
    gSent.clear();
    Input(POINT{28, 28}, WM_LBUTTONDOWN);
    Input(POINT{200, 200}, WM_MOUSEMOVE);
    Input(POINT{200, 200}, WM_LBUTTONUP);
    Pump();
    EXPECT_TRUE(gSent.empty());

    // A check button takes the new value and shows it pressed while it is on.
    Input(POINT{70, 28}, WM_LBUTTONDOWN);
    Input(POINT{70, 28}, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(GetControlState(check), kControlPressedUp);
    SetButtonValueAndState(check, 0);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(GetControlState(check), kControlNormal);
}
