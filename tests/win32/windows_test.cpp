// Windows and messages, driven headless.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the window manager without a screen and checks the messages that reach a window
// procedure. The fixture creates a frame with one child, both served by RecordingProc, which
// appends the messages picked by Interesting to gSeen and then handles them or passes them to
// DefWindowProcA. Tests inject mouse, key or drop input or post messages, run the queue with Pump
// or a loop of their own, and then read gSeen or ask for window state. Many first pump and clear
// gSeen, so that the messages from creation and first showing do not count. Scroll tests also set
// gOnScroll to act in the middle of a drag.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Holds messages in the order the window procedure received them, which tests use to check
// sequence as well as number.
std::vector<Seen> gSeen;
int gPaints = 0;
int gTimers = 0;
// Called for each scroll message, inside the window procedure (and so inside a thumb drag).
std::function<void(HWND, UINT, WPARAM)> gOnScroll;

// Picks what is recorded. Tests that index gSeen directly, such as gSeen[0] after a click on a
// scroll bar, rely on the list leaving out messages like WM_NCLBUTTONDOWN, so adding a case here
// can shift those indexes.
bool Interesting(UINT m)
{
    switch (m) {
    case WM_CREATE: case WM_DESTROY: case WM_PAINT: case WM_TIMER: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ACTIVATE:
    case WM_USER + 1: case WM_CLOSE: case WM_SIZE: case WM_MOUSEACTIVATE: case WM_LBUTTONDBLCLK: case WM_SYSKEYDOWN:
    case WM_SYSCHAR: case WM_COMMAND: case WM_CHILDACTIVATE: case WM_ENTERSIZEMOVE: case WM_EXITSIZEMOVE: case WM_SIZING: case WM_QUERYENDSESSION: case WM_ENDSESSION: case WM_VSCROLL:
    case WM_HSCROLL: case WM_MOUSELEAVE: case WM_INITMENU: case WM_INITMENUPOPUP:
        return true;
    default: return false;
    }
}

// Records first and acts afterwards, so a message stays in gSeen even when the hook or the default
// handling destroys the window.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    if (Interesting(m))
        gSeen.push_back({hwnd, m, w, l});
    if ((m == WM_VSCROLL || m == WM_HSCROLL) && gOnScroll)
        gOnScroll(hwnd, m, w);
    switch (m) {
    case WM_PAINT: {
        ++gPaints;
        PAINTSTRUCT ps;
        // The BeginPaint and EndPaint pair validates the update region. Without it WM_PAINT would
        // be made again and again and Pump would not end.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_TIMER:
        // Tests for exactly three, so a fourth tick does not post a second quit.
        if (++gTimers == 3)
            PostQuitMessage(7);
        return 0;
    case WM_DESTROY:
        // A window without this property posts no quit when destroyed, so closing a test window
        // leaves no WM_QUIT behind to end a later message loop.
        if (GetPropA(hwnd, "quit"))
            PostQuitMessage(0);
        return 0;
    // Agreeing here is what lets the session end go on to WM_ENDSESSION with a wParam of TRUE.
    case WM_QUERYENDSESSION: return TRUE;
    }
    return DefWindowProcA(hwnd, m, w, l);
}

// Gives a test a shown frame with one captioned child at 10,10, sized 200 by 150. Several tests
// compute their mouse positions from these numbers, so changing the layout in SetUp changes their
// expected results.
class Windows : public testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the first window call, so that the windows are created on the headless
        // display.
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "TESTFRAME";
        // Win32 takes a system colour index plus one in place of a brush handle; the one keeps
        // index 0 apart from a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
        // Without this style the second of two quick clicks arrives as another WM_LBUTTONDOWN and
        // not as WM_LBUTTONDBLCLK.
        wc.style = CS_DBLCLKS;
        ASSERT_NE(RegisterClassA(&wc), 0);
        wc.lpszClassName = "TESTCHILD";
        ASSERT_NE(RegisterClassA(&wc), 0);
        frame = CreateWindowExA(0, "TESTFRAME", "Frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 100, 100, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        // For a WS_CHILD window the menu argument carries the control id, here 42, by which
        // GetDlgItem finds it.
        child = CreateWindowExA(0, "TESTCHILD", "Child", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_CLIPSIBLINGS, 10, 10,
                                200, 150, frame, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(42)), nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        // The child has WS_VISIBLE from the start but does not show until its parent does, so this
        // call brings both on screen.
        ShowWindow(frame, SW_SHOW);
    }
    // Runs until nothing is waiting, which includes paints and due timers. It does not stop at
    // WM_QUIT, so a quit taken here is lost to a loop that follows.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Counts the recorded messages for one window since gSeen was last cleared.
    int Count(HWND h, UINT m)
    {
        int n = 0;
        for (auto& s : gSeen)
            if (s.hwnd == h && s.message == m)
                ++n;
        return n;
    }
    HWND frame = nullptr, child = nullptr;
};

TEST_F(Windows, FrameChildAndTimerRunTheirMessageLoop)
{
    EXPECT_EQ(Count(frame, WM_CREATE), 1);
    EXPECT_EQ(Count(child, WM_CREATE), 1);
    EXPECT_EQ(GetParent(child), frame);
    EXPECT_EQ(GetDlgItem(frame, 42), child);
    EXPECT_TRUE(IsWindowVisible(child));
    ASSERT_EQ(SetTimer(frame, 14327, 20, nullptr), 14327u);
    MSG msg;
    DWORD start = GetTickCount();
    BOOL r;
    // GetMessageA returns 0 for WM_QUIT, which RecordingProc posts at the third timer tick with
    // exit code 7.
    while ((r = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(gTimers, 3);
    // Three periods of 20 ms make 60 ms; the lower bound of 50 leaves some room for the coarseness
    // of the tick count.
    EXPECT_GE(GetTickCount() - start, 50u);
    // Both windows were painted once when they first showed, parent before child.
    EXPECT_EQ(Count(frame, WM_PAINT), 1);
    EXPECT_EQ(Count(child, WM_PAINT), 1);
    // The indexes start at -1 and are set once, so they give the first paint of each window.
    int framePaint = -1, childPaint = -1;
    for (size_t i = 0; i < gSeen.size(); ++i) {
        if (gSeen[i].message == WM_PAINT && gSeen[i].hwnd == frame && framePaint < 0)
            framePaint = static_cast<int>(i);
        if (gSeen[i].message == WM_PAINT && gSeen[i].hwnd == child && childPaint < 0)
            childPaint = static_cast<int>(i);
    }
    EXPECT_LT(framePaint, childPaint);
    EXPECT_TRUE(KillTimer(frame, 14327));
    // The first call removed the timer, so the same id is now unknown.
    EXPECT_FALSE(KillTimer(frame, 14327));
}

TEST_F(Windows, PostedMessagesComeBeforePaintAndPaintBeforeTimers)
{
    Pump();
    gSeen.clear();
    SetTimer(frame, 1, 10, nullptr);
    // Waits past the 10 ms period, so the timer is already due at the first peek and the order
    // below comes from priority, not from time.
    Sleep(30);
    InvalidateRect(child, nullptr, TRUE);
    PostMessageA(frame, WM_USER + 1, 5, 6);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, child);
    // Dispatching validates the child. Otherwise the next peek would return WM_PAINT again and the
    // timer would not get its turn.
    DispatchMessageA(&msg);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 1u);
    // A timer message is made only when taken: it does not pile up.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(Windows, PaintOnlyFilterTakesPaintAndLeavesInput)
{
    Pump();
    // Posted before the window is invalidated, so an unfiltered peek would return the click first.
    PostMessageA(frame, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    InvalidateRect(frame, nullptr, FALSE);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, frame);
    // WM_PAINT stays until the window is validated.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT));
    EXPECT_EQ(msg.message, WM_PAINT);
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT));
    // The mouse message is still waiting, in the input range of the polling loop.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_LBUTTONDOWN, 0x20E, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
    // WM_LBUTTONDOWN is 0x201 and lies below this range, so the peek finds nothing although a
    // message is waiting.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0x400, 0xFFFF, PM_NOREMOVE));
}

TEST_F(Windows, ValidatedAreaIsNotPaintedAgainAndUpdateRegionsUnite)
{
    Pump();
    // The two areas do not touch. The update rectangle is the box around both, {0, 0, 30, 40},
    // which also covers ground that neither call named.
    RECT a{0, 0, 10, 10}, b{20, 20, 30, 40};
    InvalidateRect(child, &a, FALSE);
    InvalidateRect(child, &b, FALSE);
    RECT u;
    ASSERT_TRUE(GetUpdateRect(child, &u, FALSE));
    EXPECT_EQ(u.left, 0);
    EXPECT_EQ(u.top, 0);
    EXPECT_EQ(u.right, 30);
    EXPECT_EQ(u.bottom, 40);
    // A null rectangle validates the whole client area, and with nothing left to update no
    // WM_PAINT is made.
    ValidateRect(child, nullptr);
    EXPECT_FALSE(GetUpdateRect(child, &u, FALSE));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, child, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(Windows, NestedModalLoopEndsAndQuitReachesTheOuterLoop)
{
    Pump();
    // A modal loop inside a message handler: it runs until its window closes, and a quit
    // posted inside it is handed back to the outer loop.
    HWND dialog = CreateWindowExA(0, "TESTFRAME", "Modal", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, frame, nullptr,
                                  nullptr, nullptr);
    EnableWindow(frame, FALSE);
    // RecordingProc leaves WM_CLOSE to DefWindowProcA, which destroys the window, and that is what
    // ends the loop below.
    PostMessageA(dialog, WM_CLOSE, 0, 0);
    MSG msg;
    int inner = 0;
    // IsWindow is tested before GetMessageA, because once the dialog is gone a further GetMessageA
    // could block on an empty queue.
    while (IsWindow(dialog) && GetMessageA(&msg, nullptr, 0, 0)) {
        ++inner;
        DispatchMessageA(&msg);
    }
    EnableWindow(frame, TRUE);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_GT(inner, 0);
    // Disabled windows ignore clicks.
    EnableWindow(frame, FALSE);
    Pump();
    gSeen.clear();
    // The child itself is still enabled; it is the disabled parent that keeps the click from it.
    velto::win32::InjectMouse(child, 20, 20, WM_LBUTTONDOWN);
    Pump();
    EXPECT_EQ(Count(child, WM_LBUTTONDOWN), 0);
    EnableWindow(frame, TRUE);
    // Posted after the queue was pumped, since Pump would have swallowed it. GetMessageA then
    // returns FALSE with the exit code in wParam.
    PostQuitMessage(3);
    ASSERT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Windows, ClicksAndKeysReachTheWindowUnderTheMouseAndTheFocus)
{
    Pump();
    gSeen.clear();
    velto::win32::InjectMouse(child, 30, 40, WM_LBUTTONDOWN);
    // The release completes the click, so that the press further down can count as the second
    // click of a pair.
    velto::win32::InjectMouse(child, 30, 40, WM_LBUTTONUP);
    Pump();
    ASSERT_EQ(Count(child, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(Count(frame, WM_LBUTTONDOWN), 0);
    for (auto& s : gSeen)
        if (s.message == WM_LBUTTONDOWN) {
            // The position arrives in the child's own client coordinates, the same ones that were
            // injected.
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 30);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 40);
            EXPECT_EQ(s.wParam & MK_LBUTTON, MK_LBUTTON);
        }
    EXPECT_GE(Count(child, WM_MOUSEACTIVATE), 1);
    // A second click at once is a double click (the class asks for them).
    velto::win32::InjectMouse(child, 30, 40, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(child, 30, 40, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(Count(child, WM_LBUTTONDBLCLK), 1);
    // A click on the frame outside the child goes to the frame.
    RECT cr;
    GetClientRect(frame, &cr);
    // With a client area of 400 by 300 this is 395,295, well outside the child, which covers
    // 10..210 across and 10..160 down.
    velto::win32::InjectMouse(frame, cr.right - 5, cr.bottom - 5, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(frame, cr.right - 5, cr.bottom - 5, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(Count(frame, WM_LBUTTONDOWN), 1);

    // Key input goes to the window with the focus, wherever the mouse is.
    SetFocus(child);
    EXPECT_EQ(GetFocus(), child);
    gSeen.clear();
    // The text arrives as key presses, and TranslateMessage in Pump makes the WM_CHAR messages
    // from them. A loop without that call would record no characters.
    velto::win32::InjectText("aB");
    Pump();
    std::string chars;
    for (auto& s : gSeen)
        if (s.message == WM_CHAR && s.hwnd == child)
            chars.push_back(static_cast<char>(s.wParam));
    EXPECT_EQ(chars, "aB");
    EXPECT_EQ(Count(child, WM_KEYDOWN), 3);  // A, Shift, B
    // Alt+key is a system key with the context bit set.
    gSeen.clear();
    velto::win32::InjectKey(VK_MENU, true);
    velto::win32::InjectKey('X', true);
    velto::win32::InjectKey('X', false);
    velto::win32::InjectKey(VK_MENU, false);
    Pump();
    bool sawAltX = false;
    for (auto& s : gSeen)
        if (s.message == WM_SYSKEYDOWN && s.wParam == 'X') {
            sawAltX = true;
            EXPECT_TRUE(s.lParam & (1 << 29));
        }
    EXPECT_TRUE(sawAltX);
    EXPECT_EQ(MapVirtualKeyA('A', MAPVK_VK_TO_CHAR), static_cast<UINT>('A'));
    EXPECT_EQ(MapVirtualKeyA(VK_SPACE, MAPVK_VK_TO_CHAR), static_cast<UINT>(' '));
    // A key that gives no character maps to 0.
    EXPECT_EQ(MapVirtualKeyA(VK_SHIFT, MAPVK_VK_TO_CHAR), 0u);
}

TEST_F(Windows, CaptureKeepsTheMouseAndReleaseTellsTheWindow)
{
    Pump();
    SetCapture(child);
    gSeen.clear();
    RECT cr;
    GetClientRect(frame, &cr);
    // The point is 398,298 in the frame, outside the child. The release still goes to the child
    // because it holds the capture.
    velto::win32::InjectMouse(frame, cr.right - 2, cr.bottom - 2, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(Count(child, WM_LBUTTONUP), 1);
    EXPECT_EQ(Count(frame, WM_LBUTTONUP), 0);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Windows, TreeZOrderPropertiesAndSubclassing)
{
    HWND second = CreateWindowExA(0, "TESTCHILD", "Second", WS_CHILD | WS_VISIBLE, 50, 50, 100, 100, frame, nullptr,
                                  nullptr, nullptr);
    EXPECT_EQ(GetWindow(frame, GW_CHILD), second);  // new children go to the top
    BringWindowToTop(child);
    EXPECT_EQ(GetWindow(frame, GW_CHILD), child);
    EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), second);
    // The point 60,60 lies in both children, as child covers 10..210 by 10..160 and second covers
    // 50..150 both ways. The one on top is therefore the answer until it is hidden.
    POINT p{60, 60};
    EXPECT_EQ(ChildWindowFromPointEx(frame, p, CWP_SKIPINVISIBLE), child);
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(ChildWindowFromPointEx(frame, p, CWP_SKIPINVISIBLE), second);

    EXPECT_TRUE(SetPropA(child, "MWID", reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(25))));
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(GetPropA(child, "MWID")), 25u);
    // Removing a property returns its value, so the value can be read once more here and is gone
    // on the next line.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(RemovePropA(child, "MWID")), 25u);
    EXPECT_EQ(GetPropA(child, "MWID"), nullptr);

    // Static because the replacement procedure is a lambda turned into a plain function pointer,
    // which cannot capture locals.
    static WNDPROC old;
    static int subclassed;
    old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(second, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(
        +[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER + 1)
                ++subclassed;
            // Passes the message on to RecordingProc, which is why one SendMessageA raises both
            // subclassed and the count in gSeen.
            return CallWindowProcA(old, h, m, w, l);
        })));
    EXPECT_EQ(old, RecordingProc);
    SendMessageA(second, WM_USER + 1, 0, 0);
    EXPECT_EQ(subclassed, 1);
    EXPECT_EQ(Count(second, WM_USER + 1), 1);
    SetWindowLongPtrA(second, GWLP_USERDATA, 1234);
    EXPECT_EQ(GetWindowLongPtrA(second, GWLP_USERDATA), 1234);

    char name[32];
    // The returned length leaves out the terminating null: TESTCHILD has 9 characters.
    EXPECT_EQ(GetClassNameA(second, name, sizeof name), 9);
    EXPECT_STREQ(name, "TESTCHILD");
    EXPECT_EQ(FindWindowA("testframe", nullptr), frame);  // class names ignore case
    EXPECT_EQ(FindWindowA(nullptr, "Frame"), frame);
    EXPECT_EQ(FindWindowA("NOSUCHCLASS", nullptr), nullptr);

    // Destroying the frame destroys its children, parent first, and invalidates the handles.
    gSeen.clear();
    DestroyWindow(frame);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(second));
    std::vector<HWND> destroyed;
    for (auto& s : gSeen)
        if (s.message == WM_DESTROY)
            destroyed.push_back(s.hwnd);
    // The three are frame, child and second. The check after this fixes just the frame as first
    // and leaves the order of the children open.
    ASSERT_EQ(destroyed.size(), 3u);
    EXPECT_EQ(destroyed[0], frame);
}

TEST_F(Windows, SizesFollowTheNonClientAreaOfTheStyle)
{
    RECT r{0, 0, 200, 150};
    DWORD style = 0x46C00000 | 0x00CF0000;  // a visible child with caption, border and system buttons
    // Grows the wanted client area to the outer window size. Left and top become negative, so the
    // window must be created with the differences, not with right and bottom.
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND w = CreateWindowExA(0, "TESTCHILD", "Doc", style, 0, 0, r.right - r.left, r.bottom - r.top, frame, nullptr,
                             nullptr, nullptr);
    RECT c;
    GetClientRect(w, &c);
    EXPECT_EQ(c.right, 200);
    EXPECT_EQ(c.bottom, 150);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    RECT wr;
    GetWindowRect(w, &wr);
    // The negated left and top are the widths of the non-client area on those sides, so they must
    // equal the distance from the window corner to the client origin.
    EXPECT_EQ(origin.x - wr.left, -r.left);
    EXPECT_EQ(origin.y - wr.top, -r.top);
    // A child is placed in its parent's client coordinates, and the size given is the outer one.
    // The screen rectangle is therefore compared with the frame's client origin.
    MoveWindow(w, 30, 40, 100, 80, TRUE);
    RECT moved;
    GetWindowRect(w, &moved);
    POINT frameOrigin{0, 0};
    ClientToScreen(frame, &frameOrigin);
    EXPECT_EQ(moved.left - frameOrigin.x, 30);
    EXPECT_EQ(moved.top - frameOrigin.y, 40);
    EXPECT_EQ(moved.right - moved.left, 100);
}

TEST_F(Windows, MessagesSentFromAnotherThreadRunOnTheWindowsThread)
{
    Pump();
    DWORD mine = GetCurrentThreadId();
    static DWORD ranOn;
    static WNDPROC old;
    // The procedure is replaced before the thread starts, so the sent message cannot arrive ahead
    // of it.
    old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(
        +[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER + 7) {
                ranOn = GetCurrentThreadId();
                return static_cast<LRESULT>(w * 2);
            }
            return CallWindowProcA(old, h, m, w, l);
        })));
    LRESULT result = 0;
    HWND target = frame;
    std::thread other([&] {
        // SendMessageA blocks this thread until the frame's thread has run the procedure from
        // inside its message loop. The post after it is made once result is set, so it serves as
        // the signal to stop looping.
        result = SendMessageA(target, WM_USER + 7, 21, 0);
        PostMessageA(target, WM_USER + 1, 0, 0);
    });
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        DispatchMessageA(&msg);
        if (msg.message == WM_USER + 1)
            break;
    }
    // Joining before result is read makes the other thread's write visible here. The value is 21 *
    // 2 = 42.
    other.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, mine);
}

TEST_F(Windows, ScrollBarsKeepTheirPositionInRangeAndChangeTheClientArea)
{
    RECT before;
    GetClientRect(frame, &before);
    ShowScrollBar(frame, SB_VERT, TRUE);
    RECT after;
    GetClientRect(frame, &after);
    EXPECT_EQ(before.right - after.right, GetSystemMetrics(SM_CXVSCROLL));
    // Asks for position 200 in a range of 0..99 with a page of 10. The last position that still
    // shows a full page is 99 - 10 + 1 = 90, and the call returns that clamped value.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 200, 0};
    EXPECT_EQ(SetScrollInfo(frame, SB_VERT, &si, TRUE), 90);  // max - page + 1
    EXPECT_EQ(GetScrollPos(frame, SB_VERT), 90);
    // SetScrollPos returns the previous position, 90. The requested -5 is clamped to 0, as the
    // next line shows.
    EXPECT_EQ(SetScrollPos(frame, SB_VERT, -5, FALSE), 90);
    EXPECT_EQ(GetScrollPos(frame, SB_VERT), 0);
    SCROLLINFO out{sizeof out, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(frame, SB_VERT, &out));
    EXPECT_EQ(out.nMax, 99);
    EXPECT_EQ(out.nPage, 10u);
    // A click below the thumb asks for the next page.
    Pump();
    gSeen.clear();
    RECT wr;
    GetWindowRect(frame, &wr);
    // In screen coordinates, 5 pixels in from the right edge is inside the bar, and 30 up from the
    // bottom is above the arrow box. The thumb is at the top for position 0, so this is track
    // below it.
    POINT bar{wr.right - 5, wr.bottom - 30};
    SendMessageA(frame, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(static_cast<WORD>(bar.x), static_cast<WORD>(bar.y)));
    ASSERT_EQ(Count(frame, WM_VSCROLL), 2);
    // Counting from gSeen[0] works because the sent WM_NCLBUTTONDOWN is not among the recorded
    // messages.
    EXPECT_EQ(LOWORD(gSeen[0].wParam), SB_PAGEDOWN);
    EXPECT_EQ(LOWORD(gSeen[1].wParam), SB_ENDSCROLL);
    // The second click of a double click scrolls again rather than being lost.
    gSeen.clear();
    SendMessageA(frame, WM_NCLBUTTONDBLCLK, HTVSCROLL, MAKELPARAM(static_cast<WORD>(bar.x), static_cast<WORD>(bar.y)));
    ASSERT_EQ(Count(frame, WM_VSCROLL), 2);
    EXPECT_EQ(LOWORD(gSeen[0].wParam), SB_PAGEDOWN);
}

// The scroll messages of a window, as (request, position) pairs.
std::vector<std::pair<int, int>> ScrollRequests(HWND h, UINT message = WM_VSCROLL)
{
    std::vector<std::pair<int, int>> out;
    for (auto& s : gSeen)
        if (s.hwnd == h && s.message == message)
            out.emplace_back(LOWORD(s.wParam), HIWORD(s.wParam));
    return out;
}

// Reads the position of a running drag through SIF_TRACKPOS. Unlike the high word of wParam, which
// has 16 bits, this field holds a full int.
int TrackPos(HWND h, int bar)
{
    SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
    GetScrollInfo(h, bar, &si);
    return si.nTrackPos;
}

TEST_F(Windows, DraggingTheScrollThumbTracksTheMouseWithInjectedInput)
{
    // The frame's client area is 300 pixels high: between the arrow boxes (17 pixels each) the
    // track is 266 pixels; with a range of 0..99 and a page of 10 the thumb is 26 pixels long
    // and 30 positions move it 80 pixels (240 / 90 each).
    ShowScrollBar(frame, SB_VERT, TRUE);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(frame, SB_VERT, &si, TRUE);
    RECT client;
    GetClientRect(frame, &client);
    ASSERT_EQ(client.bottom, 300);
    // About the middle of the 17 pixel wide bar: the client area is 383 wide with the bar shown,
    // so this is 391.
    const int barX = client.right + 8;
    Pump();
    gSeen.clear();

    // Each step of the drag is injected when the last one has been reported.
    std::vector<int> script{30 + 160, 1000};
    std::vector<int> tracks;
    COLORREF thumbAt150 = 0, oldPlace = 0;
    // Runs inside the drag, which has its own message loop. It has to inject the next move or the
    // release on each track message, or the drag would wait without end.
    gOnScroll = [&](HWND h, UINT, WPARAM wp) {
        if (LOWORD(wp) != SB_THUMBTRACK)
            return;
        tracks.push_back(TrackPos(h, SB_VERT));
        EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);  // the position is the window's to set
        // Position 60 is 160 pixels of travel, which takes the thumb from 17..43 to 177..203. A
        // pixel at 190 must then have the thumb's colour and one at 30 the bare track's.
        if (HIWORD(wp) == 60) {
            // The thumb is drawn where it is dragged (at 177..203).
            SendMessageA(h, WM_NCPAINT, 1, 0);
            // A window DC starts at the window's corner. barX can be used in it because this
            // frame's client area starts at that same corner.
            HDC dc = GetWindowDC(h);
            thumbAt150 = GetPixel(dc, barX, 190);
            oldPlace = GetPixel(dc, barX, 30);
            ReleaseDC(h, dc);
        }
        if (!script.empty()) {
            velto::win32::InjectMouse(frame, barX, script.front(), WM_MOUSEMOVE);
            script.erase(script.begin());
        } else {
            velto::win32::InjectMouse(frame, barX, 1000, WM_LBUTTONUP);
        }
    };
    // The press is at 30 and the first move goes to 110, so 80 pixels give 80 * 90 / 240 = 30. The
    // script then goes to 190 for 60, and to 1000, far past the track, where the position stops at
    // 90.
    velto::win32::InjectMouse(frame, barX, 30, WM_LBUTTONDOWN);  // the middle of the thumb
    velto::win32::InjectMouse(frame, barX, 30 + 80, WM_MOUSEMOVE);
    Pump();
    // The hook refers to locals of this test, so it must not outlive them.
    gOnScroll = nullptr;

    // The release reports the final position once as SB_THUMBPOSITION, and SB_ENDSCROLL follows
    // with position 0.
    std::vector<std::pair<int, int>> expected{
        {SB_THUMBTRACK, 30}, {SB_THUMBTRACK, 60}, {SB_THUMBTRACK, 90}, {SB_THUMBPOSITION, 90}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(ScrollRequests(frame), expected);
    EXPECT_EQ(tracks, (std::vector<int>{30, 60, 90}));
    EXPECT_EQ(thumbAt150, GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(oldPlace, GetSysColor(COLOR_SCROLLBAR));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(TrackPos(frame, SB_VERT), 0);  // no drag: the track position is the position
}

TEST_F(Windows, ThumbDragsEndCleanlyHowEverTheyEnd)
{
    // Posted messages drive the drag of a horizontal bar; the window follows the thumb itself.
    ShowScrollBar(frame, SB_HORZ, TRUE);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(frame, SB_HORZ, &si, TRUE);
    RECT client, wr;
    GetClientRect(frame, &client);
    GetWindowRect(frame, &wr);
    // 400 pixels less the arrow boxes: a track of 366 with a thumb of 36, so 330 pixels of travel
    // for 90 positions (11 pixels for 3).
    ASSERT_EQ(client.right, 400);
    // In screen coordinates, 20 pixels in is on the thumb, which at position 0 covers 17..53.
    POINT press{wr.left + 20, wr.top + client.bottom + 8};
    Pump();
    gSeen.clear();
    gOnScroll = [&](HWND h, UINT, WPARAM wp) {
        if (LOWORD(wp) == SB_THUMBTRACK)
            SetScrollPos(h, SB_HORZ, HIWORD(wp), TRUE);
    };
    // The move and the release are posted before the press is sent, because the SendMessageA below
    // does not return until the drag is over. The drag finds them waiting: 33 pixels give 33 * 90
    // / 330 = 9 positions.
    PostMessageA(frame, WM_MOUSEMOVE, 0, MAKELPARAM(20 + 33, client.bottom + 8));
    PostMessageA(frame, WM_LBUTTONUP, 0, MAKELPARAM(20 + 33, client.bottom + 8));
    SendMessageA(frame, WM_NCLBUTTONDOWN, HTHSCROLL, MAKELPARAM(static_cast<WORD>(press.x), static_cast<WORD>(press.y)));
    std::vector<std::pair<int, int>> expected{{SB_THUMBTRACK, 9}, {SB_THUMBPOSITION, 9}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(ScrollRequests(frame, WM_HSCROLL), expected);
    EXPECT_EQ(GetScrollPos(frame, SB_HORZ), 9);
    EXPECT_EQ(GetCapture(), nullptr);

    // Another window taking the capture ends the drag where it got to.
    gSeen.clear();
    POINT thumb{wr.left + 50 + 10, press.y};  // the thumb is now at 50..86
    // This hook takes the capture away and no longer calls SetScrollPos. The position therefore
    // stays at 9, and the thumb at 50..86, for the third drag as well.
    gOnScroll = [&](HWND, UINT, WPARAM wp) {
        if (LOWORD(wp) == SB_THUMBTRACK)
            SetCapture(child);
    };
    // A non-client message carries screen coordinates. The 11 pixels add 3 positions to the 9 at
    // the start, which gives 12.
    PostMessageA(frame, WM_NCMOUSEMOVE, HTHSCROLL, MAKELPARAM(static_cast<WORD>(thumb.x + 11), static_cast<WORD>(thumb.y)));
    SendMessageA(frame, WM_NCLBUTTONDOWN, HTHSCROLL, MAKELPARAM(static_cast<WORD>(thumb.x), static_cast<WORD>(thumb.y)));
    expected = {{SB_THUMBTRACK, 12}, {SB_THUMBPOSITION, 12}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(ScrollRequests(frame, WM_HSCROLL), expected);
    // The end of the drag leaves the capture with the window that took it.
    EXPECT_EQ(GetCapture(), child);
    ReleaseCapture();

    // A window destroyed in the middle of a drag ends it without touching the window again.
    gSeen.clear();
    gOnScroll = [&](HWND h, UINT, WPARAM wp) {
        if (LOWORD(wp) == SB_THUMBTRACK)
            DestroyWindow(h);
    };
    // Again posted ahead of the press, so the drag has a move to act on. That move makes the hook
    // destroy the frame.
    PostMessageA(frame, WM_NCMOUSEMOVE, HTHSCROLL, MAKELPARAM(static_cast<WORD>(thumb.x + 20), static_cast<WORD>(thumb.y)));
    PostMessageA(frame, WM_NCLBUTTONUP, HTHSCROLL, MAKELPARAM(static_cast<WORD>(thumb.x + 20), static_cast<WORD>(thumb.y)));
    SendMessageA(frame, WM_NCLBUTTONDOWN, HTHSCROLL, MAKELPARAM(static_cast<WORD>(thumb.x), static_cast<WORD>(thumb.y)));
    gOnScroll = nullptr;
    EXPECT_FALSE(IsWindow(frame));
    // Just the one SB_THUMBTRACK is recorded: a destroyed window gets neither SB_THUMBPOSITION nor
    // SB_ENDSCROLL.
    EXPECT_EQ(ScrollRequests(frame, WM_HSCROLL).size(), 1u);
    EXPECT_EQ(GetCapture(), nullptr);
}

// Fills in the size field, which TrackMouseEvent checks, and a hover time of 0, as these tests ask
// for leave tracking alone.
TRACKMOUSEEVENT Tme(DWORD flags, HWND h)
{
    TRACKMOUSEEVENT t{sizeof t, flags, h, 0};
    return t;
}

// TME_QUERY makes the call fill in the current request rather than start one. Without TME_LEAVE in
// the returned flags there is no leave tracking, and the result is null.
HWND TrackedWindow()
{
    TRACKMOUSEEVENT q = Tme(TME_QUERY, nullptr);
    EXPECT_TRUE(TrackMouseEvent(&q));
    return (q.dwFlags & TME_LEAVE) ? q.hwndTrack : nullptr;
}

TEST_F(Windows, MouseLeaveComesOnceWhenTheMouseLeavesTheClientArea)
{
    // The frame's client area outside the child is the frame's own; the child covers 10..210.
    velto::win32::InjectMouse(frame, 300, 250, WM_MOUSEMOVE);
    Pump();
    gSeen.clear();
    TRACKMOUSEEVENT t = Tme(TME_LEAVE, frame);
    ASSERT_TRUE(TrackMouseEvent(&t));
    EXPECT_EQ(TrackedWindow(), frame);
    velto::win32::InjectMouse(frame, 310, 260, WM_MOUSEMOVE);
    Pump();
    EXPECT_EQ(Count(frame, WM_MOUSELEAVE), 0);
    velto::win32::InjectMouse(frame, 50, 50, WM_MOUSEMOVE);  // into the child: left the frame's own area
    velto::win32::InjectMouse(frame, 300, 250, WM_MOUSEMOVE);
    // The mouse leaves the frame's own area twice, but the request ended with the first leave. A
    // second one would need a new TrackMouseEvent call.
    velto::win32::InjectMouse(frame, 900, 900, WM_MOUSEMOVE);  // off the window
    Pump();
    EXPECT_EQ(Count(frame, WM_MOUSELEAVE), 1);
    EXPECT_EQ(TrackedWindow(), nullptr);

    // Asking while the mouse is elsewhere gives the leave at once; a cancelled tracking none.
    gSeen.clear();
    // The mouse was last put at 900,900, so it is outside the child when this request is made.
    t = Tme(TME_LEAVE, child);
    ASSERT_TRUE(TrackMouseEvent(&t));
    Pump();
    EXPECT_EQ(Count(child, WM_MOUSELEAVE), 1);
    velto::win32::InjectMouse(child, 20, 20, WM_MOUSEMOVE);
    ASSERT_TRUE(TrackMouseEvent(&t));
    t = Tme(TME_LEAVE | TME_CANCEL, child);
    ASSERT_TRUE(TrackMouseEvent(&t));
    EXPECT_EQ(TrackedWindow(), nullptr);
    // Leaves the child after the cancel, so the count stays at the 1 from the earlier request.
    velto::win32::InjectMouse(frame, 300, 250, WM_MOUSEMOVE);
    Pump();
    EXPECT_EQ(Count(child, WM_MOUSELEAVE), 1);

    // Bad requests are refused.
    TRACKMOUSEEVENT bad = Tme(TME_LEAVE, reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234)));
    EXPECT_FALSE(TrackMouseEvent(&bad));
    bad = Tme(TME_LEAVE, frame);
    // A size that does not match the structure is refused even though the window is valid.
    bad.cbSize = 4;
    EXPECT_FALSE(TrackMouseEvent(&bad));
    EXPECT_FALSE(TrackMouseEvent(nullptr));
}

TEST_F(Windows, MouseLeaveComesWhenTheWindowHidesOrLosesTheMouse)
{
    // Moves the mouse into the child before asking, since asking from outside gives the leave at
    // once. Clearing gSeen at the end makes the counts below start from zero.
    auto trackChild = [&] {
        velto::win32::InjectMouse(child, 20, 20, WM_MOUSEMOVE);
        TRACKMOUSEEVENT t = Tme(TME_LEAVE, child);
        ASSERT_TRUE(TrackMouseEvent(&t));
        Pump();
        gSeen.clear();
    };
    // Hidden, also by hiding its parent.
    trackChild();
    ShowWindow(child, SW_HIDE);
    Pump();
    EXPECT_EQ(Count(child, WM_MOUSELEAVE), 1);
    ShowWindow(child, SW_SHOW);
    // The request has to be made anew for each part, because the leave just delivered ended the
    // last one.
    trackChild();
    // The child keeps its own visible style here but disappears along with its parent, which has
    // to count as leaving.
    ShowWindow(frame, SW_HIDE);
    Pump();
    EXPECT_EQ(Count(child, WM_MOUSELEAVE), 1);
    ShowWindow(frame, SW_SHOW);

    // Another window takes the capture.
    trackChild();
    SetCapture(frame);
    Pump();
    EXPECT_EQ(Count(child, WM_MOUSELEAVE), 1);
    ReleaseCapture();

    // While the tracked window holds the capture the mouse may wander; the leave comes with
    // the first move outside after the capture ends.
    trackChild();
    SetCapture(child);
    velto::win32::InjectMouse(frame, 300, 250, WM_MOUSEMOVE);
    Pump();
    EXPECT_EQ(Count(child, WM_MOUSELEAVE), 0);
    ReleaseCapture();
    // One pixel further than the last place, so there is a new move after the release of the
    // capture.
    velto::win32::InjectMouse(frame, 300, 251, WM_MOUSEMOVE);
    Pump();
    EXPECT_EQ(Count(child, WM_MOUSELEAVE), 1);

    // Destroyed: the tracking ends with it.
    trackChild();
    DestroyWindow(child);
    EXPECT_EQ(TrackedWindow(), nullptr);
    // A move after the tracked window is gone has to pass without reaching it. No count is
    // checked; the test just has to get through it.
    velto::win32::InjectMouse(frame, 300, 250, WM_MOUSEMOVE);
    Pump();
}

TEST_F(Windows, AcceleratorsTurnKeysIntoCommands)
{
    // Maps Ctrl+Z to 1101, the space bar to 100 and the character ? to 1400. The last entry lacks
    // FVIRTKEY, so it matches a WM_CHAR and not a key press.
    ACCEL table[] = {{FVIRTKEY | FCONTROL, 'Z', 1101}, {FVIRTKEY, VK_SPACE, 100}, {0, '?', 1400}};
    velto::win32::SetAcceleratorResource(109, {table, table + 3});
    HACCEL accel = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(109));
    ASSERT_NE(accel, nullptr);
    Pump();
    SetFocus(child);
    gSeen.clear();
    velto::win32::InjectKey(VK_CONTROL, true);
    velto::win32::InjectKey('Z', true);
    velto::win32::InjectKey('Z', false);
    velto::win32::InjectKey(VK_CONTROL, false);
    velto::win32::InjectKey('Z', true);  // without Ctrl: no command
    velto::win32::InjectKey('Z', false);
    velto::win32::InjectText("?");
    MSG msg;
    int translated = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Runs before TranslateMessage, and a message it takes is not dispatched, or the child
        // would get the key as well as the command. The key press of ? is not taken here; it goes
        // on to TranslateMessage, and its WM_CHAR matches on a later pass.
        if (TranslateAcceleratorA(frame, accel, &msg)) {
            ++translated;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(translated, 2);
    std::vector<WORD> commands;
    for (auto& s : gSeen)
        if (s.message == WM_COMMAND && s.hwnd == frame) {
            commands.push_back(LOWORD(s.wParam));
            // A high word of 1 marks a command from an accelerator; one from a menu has 0.
            EXPECT_EQ(HIWORD(s.wParam), 1);
        }
    EXPECT_EQ(commands, (std::vector<WORD>{1101, 1400}));

    // With the commands in the frame's menu, the frame brings its menu up to date before each
    // key, and a key whose item is grey then is taken without a command.
    HMENU bar = CreateMenu(), edit = CreatePopupMenu();
    AppendMenuA(edit, MF_STRING | MF_GRAYED, 1101, "&Redo");
    AppendMenuA(edit, MF_STRING, 1400, "&Filter");
    // The empty File popup puts Edit at index 1, which is the position WM_INITMENUPOPUP has to
    // report in its lParam below.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
    SetMenu(frame, bar);
    Pump();
    gSeen.clear();
    velto::win32::InjectKey(VK_CONTROL, true);
    velto::win32::InjectKey('Z', true);
    velto::win32::InjectKey('Z', false);
    velto::win32::InjectKey(VK_CONTROL, false);
    velto::win32::InjectText("?");
    translated = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (TranslateAcceleratorA(frame, accel, &msg)) {
            ++translated;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Ctrl+Z still counts as translated although its item is grey, so a loop must not take this
    // result to mean that a command was sent.
    EXPECT_EQ(translated, 2);
    std::vector<UINT> order;
    for (auto& s : gSeen)
        if (s.hwnd == frame && (s.message == WM_INITMENU || s.message == WM_INITMENUPOPUP || s.message == WM_COMMAND)) {
            order.push_back(s.message);
            if (s.message == WM_INITMENU) {
                EXPECT_EQ(reinterpret_cast<HMENU>(s.wParam), bar);
            } else if (s.message == WM_INITMENUPOPUP) {
                EXPECT_EQ(reinterpret_cast<HMENU>(s.wParam), edit);
                EXPECT_EQ(s.lParam, MAKELPARAM(1, FALSE));
            } else {
                EXPECT_EQ(LOWORD(s.wParam), 1400);
            }
        }
    // The first two messages belong to Ctrl+Z, whose grey item stops the command. The other three
    // belong to ?, whose item is enabled.
    EXPECT_EQ(order, (std::vector<UINT>{WM_INITMENU, WM_INITMENUPOPUP, WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND}));
    DestroyAcceleratorTable(accel);
    // No table was set under 110, so loading it gives null.
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(110)), nullptr);
}

TEST_F(Windows, ResourceCountsFollowObjectsInUse)
{
    // The count is compared with this starting value, as the process may already hold other
    // drawing objects.
    DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi + 1);
    DeleteObject(b);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdi);
    // The two user objects are the fixture's frame and child, so another window or menu created in
    // SetUp would change this number.
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), 2u);
}

TEST_F(Windows, TerminationSignalEndsTheSession)
{
    Pump();
    velto::win32::EnableSessionEndSignals();
    gSeen.clear();
    // Raises the signal in this process. The session messages are then looked for after Pump has
    // run the queue.
    std::raise(SIGTERM);
    Pump();
    ASSERT_EQ(Count(frame, WM_QUERYENDSESSION), 1);
    ASSERT_EQ(Count(frame, WM_ENDSESSION), 1);
    for (auto& s : gSeen) {
        if (s.message == WM_ENDSESSION) {
            EXPECT_EQ(s.wParam, static_cast<WPARAM>(TRUE));
        }
    }
    // Puts the default action back, so that a later SIGTERM ends the process again.
    signal(SIGTERM, SIG_DFL);
}

TEST_F(Windows, MenuBarTakesItsHeightFromTheClientArea)
{
    RECT before, after;
    GetClientRect(frame, &before);
    // An invented handle is enough, since the test looks at the height a menu takes and not at its
    // items.
    HMENU menu = reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(0x1234));
    ASSERT_TRUE(SetMenu(frame, menu));
    EXPECT_EQ(GetMenu(frame), menu);
    GetClientRect(frame, &after);
    EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
    // Refused because a child window has a control id where a top-level window has its menu.
    EXPECT_FALSE(SetMenu(child, menu));
    RECT r{0, 0, 100, 100};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, TRUE, 0);
    // The top moves up by just the menu's height for this style, so the rectangle has no room for
    // a caption.
    EXPECT_EQ(-r.top, GetSystemMetrics(SM_CYMENU));  // a top-level frame's caption is the desktop's
}

TEST_F(Windows, TimerProceduresAndThreadTimersRunFromDispatch)
{
    // Static because the timer procedure is a plain function pointer and cannot capture locals.
    static int calls;
    static UINT_PTR seenId;
    calls = 0;
    TIMERPROC proc = [](HWND, UINT, UINT_PTR id, DWORD) {
        ++calls;
        seenId = id;
    };
    // Without a window the requested id 0 is not used; the system picks one and returns it. That
    // id is needed for KillTimer and is the one passed to the procedure.
    UINT_PTR id = SetTimer(nullptr, 0, 10, proc);
    ASSERT_NE(id, 0u);
    DWORD start = GetTickCount();
    MSG msg;
    // The time limit ends the loop if messages keep coming but the procedure is not called.
    while (calls < 2 && GetTickCount() - start < 5000) {
        if (GetMessageA(&msg, nullptr, 0, 0))
            DispatchMessageA(&msg);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(seenId, id);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(Windows, DroppedFilesReachAWindowThatAcceptsThem)
{
    Pump();
    DragAcceptFiles(frame, TRUE);
    static std::vector<std::string> files;
    static POINT where;
    static WNDPROC old;
    old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(
        +[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_DROPFILES) {
                auto drop = reinterpret_cast<HDROP>(w);
                // The index 0xFFFFFFFF asks for the number of files instead of a name.
                UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
                for (UINT i = 0; i < n; ++i) {
                    char name[MAX_PATH];
                    DragQueryFileA(drop, i, name, MAX_PATH);
                    files.push_back(name);
                }
                // Has to come before DragFinish, which releases the drop and makes its handle
                // invalid.
                DragQueryPoint(drop, &where);
                DragFinish(drop);
                return 0;
            }
            return CallWindowProcA(old, h, m, w, l);
        })));
    // Dropped on the child, which does not accept files: the frame takes them.
    velto::win32::InjectDropFiles(child, 5, 6, {"/tmp/a.msd", "/tmp/b.mid"});
    Pump();
    EXPECT_EQ(files, (std::vector<std::string>{"/tmp/a.msd", "/tmp/b.mid"}));
    POINT expected{5, 6};
    // The drop point was given in the child's client coordinates, while the frame reports it in
    // its own, so the expected point is mapped the same way.
    MapWindowPoints(child, frame, &expected, 1);
    EXPECT_EQ(where.x, expected.x);
    EXPECT_EQ(where.y, expected.y);
}

TEST_F(Windows, ChildWindowsMoveByTheirCaptionAndSizeByTheirFrame)
{
    HWND doc = CreateWindowExA(0, "TESTCHILD", "Doc", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 150, 50, 120,
                               100, frame, nullptr, nullptr, nullptr);
    Pump();
    gSeen.clear();
    RECT before;
    GetWindowRect(doc, &before);
    // A y of -10 is above the client area, which puts the press on the caption. The press, move
    // and release are injected before Pump moves the window, so their coordinates share one origin
    // and the move is 50 - 20 = 30 across and 10 + 10 = 20 down.
    velto::win32::InjectMouse(doc, 20, -10, WM_LBUTTONDOWN);  // on the caption
    velto::win32::InjectMouse(doc, 50, 10, WM_MOUSEMOVE);
    velto::win32::InjectMouse(doc, 50, 10, WM_LBUTTONUP);
    Pump();
    RECT moved;
    GetWindowRect(doc, &moved);
    EXPECT_EQ(moved.left - before.left, 30);
    EXPECT_EQ(moved.top - before.top, 20);
    EXPECT_EQ(moved.right - moved.left, 120);
    EXPECT_EQ(Count(doc, WM_ENTERSIZEMOVE), 1);
    EXPECT_EQ(Count(doc, WM_EXITSIZEMOVE), 1);
    EXPECT_GE(Count(doc, WM_CHILDACTIVATE), 1);  // a click on the caption activates the child
    EXPECT_EQ(GetWindow(frame, GW_CHILD), doc);
    // The bottom-right corner of the frame sizes the window.
    gSeen.clear();
    POINT corner{moved.right - 2, moved.bottom - 2};
    // InjectMouse takes client coordinates, so the screen position of the corner, 2 pixels inside
    // the edge, is converted first.
    ScreenToClient(doc, &corner);
    velto::win32::InjectMouse(doc, corner.x, corner.y, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(doc, corner.x + 40, corner.y + 25, WM_MOUSEMOVE);
    velto::win32::InjectMouse(doc, corner.x + 40, corner.y + 25, WM_LBUTTONUP);
    Pump();
    RECT sized;
    GetWindowRect(doc, &sized);
    // Dragging this corner moves the right and bottom edges by 40 and 25 and leaves the left edge
    // in place.
    EXPECT_EQ(sized.left, moved.left);
    EXPECT_EQ(sized.right - moved.right, 40);
    EXPECT_EQ(sized.bottom - moved.bottom, 25);
    ASSERT_GE(Count(doc, WM_SIZING), 1);
    for (auto& s : gSeen)
        if (s.message == WM_SIZING) {
            EXPECT_EQ(s.wParam, WMSZ_BOTTOMRIGHT);
        }
}

TEST_F(Windows, OwnedPopupsStayInFrontOfTheirOwner)
{
    // With WS_POPUP the parent argument names the owner, so this is a top-level window that
    // belongs to the frame and not a child inside it.
    HWND popup = CreateWindowExA(0, "TESTFRAME", "Float", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, frame, nullptr, nullptr,
                                 nullptr);
    HWND other = CreateWindowExA(0, "TESTFRAME", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), frame);
    EXPECT_EQ(GetTopWindow(nullptr), other);
    // Raising the owner raises its popup too, which gives the order popup, frame, other.
    BringWindowToTop(frame);
    EXPECT_EQ(GetTopWindow(nullptr), popup);
    EXPECT_EQ(GetWindow(popup, GW_HWNDNEXT), frame);
    // Destroying the owner destroys what it owns.
    DestroyWindow(frame);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_TRUE(IsWindow(other));
    // This window has no owner, so destroying the frame left it alive and the test has to remove
    // it itself.
    DestroyWindow(other);
}

}  // namespace
