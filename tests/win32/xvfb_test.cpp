// Real desktop windows under Xvfb: the message loop with a timer runs, the raster shows on the X
// server, and xdotool's clicks and keys arrive as WM_LBUTTONDOWN, WM_KEYDOWN and WM_CHAR in the
// right window.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

// Xlib defines None and Bool as macros, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> gSeen;
int gTimers = 0;

LRESULT CALLBACK Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_LBUTTONDOWN || m == WM_KEYDOWN || m == WM_CHAR || m == WM_TIMER || m == WM_VSCROLL)
        gSeen.push_back({hwnd, m, w, l});
    if (m == WM_TIMER)
        ++gTimers;
    if (m == WM_PAINT && GetPropA(hwnd, "red")) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, m, w, l);
}

void PumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool Xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return velto::test::RunCommand(argv) == 0;
}

template <class F>
bool PumpUntil(F done, DWORD ms = 5000)
{
    DWORD start = GetTickCount();
    while (!done() && GetTickCount() - start < ms)
        PumpFor(20);
    return done();
}

// The colour the screen shows at a point.
unsigned long PixelAt(Display* x, POINT p)
{
    XImage* img = XGetImage(x, DefaultRootWindow(x), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    unsigned long v = img ? XGetPixel(img, 0, 0) : 0;
    if (img)
        XDestroyImage(img);
    return v;
}

int Count(HWND h, UINT m, WPARAM w = 0)
{
    int n = 0;
    for (auto& s : gSeen)
        n += s.hwnd == h && s.message == m && (w == 0 || s.wParam == w);
    return n;
}

TEST(Xvfb, DesktopWindowsTakeClicksAndKeysAsWin32Messages)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);

    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XFRAME";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND frame = CreateWindowExA(0, "XFRAME", "Frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 100, 80,
                                 500, 400, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExA(0, "XFRAME", "Child", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_BORDER, 40, 30, 200, 150,
                                 frame, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    SetPropA(child, "red", reinterpret_cast<HANDLE>(1));
    InvalidateRect(child, nullptr, TRUE);
    SetTimer(frame, 14327, 33, nullptr);

    // The message loop runs: timer ticks arrive.
    ASSERT_TRUE(PumpUntil([] { return gTimers >= 3; }));

    // The raster shows on the X server: the child's red client area, the frame's white.
    POINT inChild{50, 50}, inFrame{400, 300};
    ClientToScreen(child, &inChild);
    ClientToScreen(frame, &inFrame);
    Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    auto pixel = [&](POINT p) { return PixelAt(x, p); };
    EXPECT_TRUE(PumpUntil([&] { return pixel(inChild) == 0xFF0000 && pixel(inFrame) == 0xFFFFFF; }));
    XCloseDisplay(x);

    // A click in the child arrives there, in client coordinates.
    POINT click{30, 40};
    ClientToScreen(child, &click);
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(click.x), std::to_string(click.y)}));
    ASSERT_TRUE(Xdotool({"click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return Count(child, WM_LBUTTONDOWN) == 1; }));
    EXPECT_EQ(Count(frame, WM_LBUTTONDOWN), 0);
    for (auto& s : gSeen)
        if (s.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 30);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 40);
        }
    // A click on the frame outside the child arrives in the frame.
    POINT frameClick{450, 350};
    ClientToScreen(frame, &frameClick);
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(frameClick.x), std::to_string(frameClick.y), "click", "1"}));
    ASSERT_TRUE(PumpUntil([&] { return Count(frame, WM_LBUTTONDOWN) == 1; }));

    // Keys go to the focus window: WM_KEYDOWN with the virtual key, WM_CHAR with the character.
    SetFocus(child);
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(click.x), std::to_string(click.y)}));
    ASSERT_TRUE(Xdotool({"key", "a", "shift+b", "space"}));
    ASSERT_TRUE(PumpUntil([&] { return Count(child, WM_CHAR, ' ') == 1; }));
    EXPECT_EQ(Count(child, WM_KEYDOWN, 'A'), 1);
    EXPECT_EQ(Count(child, WM_KEYDOWN, VK_SHIFT), 1);
    EXPECT_EQ(Count(child, WM_KEYDOWN, 'B'), 1);
    std::string chars;
    for (auto& s : gSeen)
        if (s.message == WM_CHAR && s.hwnd == child)
            chars.push_back(static_cast<char>(s.wParam));
    EXPECT_EQ(chars, "aB ");
    EXPECT_EQ(Count(frame, WM_CHAR), 0);

    // A snapshot works as headless.
    EXPECT_TRUE(velto::win32::SnapshotWindowPng(frame, (velto::test::TestHome() / "xvfb-frame.png").string()));
    DestroyWindow(frame);
}

// A window of a second thread: painted red, it records the thread its messages run on.
std::atomic<DWORD> gClickThread{0};
std::atomic<int> gWorkerClicks{0};
std::atomic<LPARAM> gClickAt{0};

LRESULT CALLBACK WorkerProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_LBUTTONDOWN:
        gClickThread = GetCurrentThreadId();
        gClickAt = l;
        ++gWorkerClicks;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, red);
        DeleteObject(red);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_USER + 7:  // moves and sizes itself, from its own thread
        SetWindowPos(hwnd, nullptr, 300, 200, 120, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcA(hwnd, m, w, l);
}

TEST(Xvfb, WindowsOfAnotherThreadShowAndTakeClicksInThatThread)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);  // this thread drives the display

    WNDCLASSA wc{};
    wc.lpfnWndProc = WorkerProc;
    wc.lpszClassName = "XWORKER";
    ASSERT_NE(RegisterClassA(&wc), 0);
    std::atomic<HWND> window{nullptr};
    std::atomic<DWORD> workerId{0};
    std::atomic<bool> loopEnded{false};
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        HWND h = CreateWindowExA(0, "XWORKER", "Worker", WS_POPUP | WS_VISIBLE, 600, 400, 200, 150, nullptr, nullptr,
                                 nullptr, nullptr);
        window = h;
        MSG msg;
        while (h && GetMessageA(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        loopEnded = true;
    });

    Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    auto pixel = [&](int px, int py) {
        XImage* img = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
        unsigned long v = img ? XGetPixel(img, 0, 0) : 0;
        if (img)
            XDestroyImage(img);
        return v;
    };
    // The display thread runs its own loop; the window appears with what its thread painted.
    EXPECT_TRUE(PumpUntil([&] { return window.load() && pixel(700, 470) == 0xFF0000; }));
    ASSERT_NE(window.load(), nullptr);

    // A click arrives as WM_LBUTTONDOWN on the window's own thread, in client coordinates.
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", "650", "430", "click", "1"}));
    EXPECT_TRUE(PumpUntil([] { return gWorkerClicks.load() == 1; }));
    EXPECT_EQ(gClickThread.load(), workerId.load());
    EXPECT_EQ(GET_X_LPARAM(gClickAt.load()), 50);
    EXPECT_EQ(GET_Y_LPARAM(gClickAt.load()), 30);

    // Moved and sized by its thread, it shows at its new place and size.
    PostMessageA(window.load(), WM_USER + 7, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return pixel(350, 250) == 0xFF0000 && pixel(700, 470) != 0xFF0000; }));
    EXPECT_NE(pixel(430, 310), 0xFF0000u);  // past its new size

    // Closed from here, it is destroyed on its thread and goes from the display.
    PostMessageA(window.load(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return loopEnded.load(); }));
    worker.join();
    EXPECT_FALSE(IsWindow(window.load()));
    EXPECT_TRUE(PumpUntil([&] { return pixel(350, 250) != 0xFF0000; }));
    XCloseDisplay(x);
}

// An X error does not end the program: a request about a window that is gone (here an event
// sent to a destroyed window, as a late wake-up would be) is reported and the windows go on.
TEST(Xvfb, AnXErrorIsReportedAndTheProgramGoesOn)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XERRORS";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND frame = CreateWindowExA(0, "XERRORS", "Errors", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    SetPropA(frame, "red", reinterpret_cast<HANDLE>(1));
    InvalidateRect(frame, nullptr, TRUE);
    PumpFor(200);

    Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    ::Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(x, gone);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = gone;
    e.xclient.format = 32;
    XSendEvent(x, gone, False, NoEventMask, &e);
    XSync(x, False);  // the BadWindow comes back here
    XCloseDisplay(x);

    // Still here: the window paints and takes a click.
    POINT inside{40, 40};
    ClientToScreen(frame, &inside);
    EXPECT_TRUE(PumpUntil([&] { return velto::test::ScreenPixel(inside.x, inside.y) == 0xFF0000; }));
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(inside.x), std::to_string(inside.y), "click", "1"}));
    EXPECT_TRUE(PumpUntil([&] { return Count(frame, WM_LBUTTONDOWN) == 1; }));
    DestroyWindow(frame);
}

// A window's own scroll bar has an arrow at each end, and a click on one steps a line.
TEST(Xvfb, ScrollBarsDrawTheirArrowsAndStepALinePerClick)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XARROWS";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND frame = CreateWindowExA(0, "XARROWS", "Arrows", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE, 100, 80, 300,
                                 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 40, 0};
    SetScrollInfo(frame, SB_VERT, &si, TRUE);
    RECT client{};
    GetClientRect(frame, &client);
    POINT top{client.right, 0}, bottom{client.right, client.bottom - 17};
    ClientToScreen(frame, &top);
    ClientToScreen(frame, &bottom);
    // Each arrow box holds the arrow's ink (the button text colour); the track between them
    // does not, above the thumb.
    const long ink = static_cast<long>(RGB(GetBValue(GetSysColor(COLOR_BTNTEXT)), GetGValue(GetSysColor(COLOR_BTNTEXT)),
                                           GetRValue(GetSysColor(COLOR_BTNTEXT))));
    auto inkIn = [&](POINT at) {
        std::vector<long> box = velto::test::ScreenPixels(at.x, at.y, 17, 17);
        return std::count(box.begin(), box.end(), ink);
    };
    EXPECT_TRUE(PumpUntil([&] { return inkIn(top) >= 6 && inkIn(bottom) >= 6; }));
    EXPECT_EQ(inkIn(POINT{top.x, top.y + 20}), 0);

    gSeen.clear();
    ASSERT_TRUE(
        Xdotool({"mousemove", "--sync", std::to_string(bottom.x + 8), std::to_string(bottom.y + 8), "click", "1"}));
    EXPECT_TRUE(PumpUntil([&] { return Count(frame, WM_VSCROLL) == 2; }));
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(top.x + 8), std::to_string(top.y + 8), "click", "1"}));
    EXPECT_TRUE(PumpUntil([&] { return Count(frame, WM_VSCROLL) == 4; }));
    std::vector<WPARAM> codes;
    for (auto& s : gSeen)
        if (s.message == WM_VSCROLL) codes.push_back(LOWORD(s.wParam));
    EXPECT_EQ(codes, (std::vector<WPARAM>{SB_LINEDOWN, SB_ENDSCROLL, SB_LINEUP, SB_ENDSCROLL}));
    DestroyWindow(frame);
}

// A window owned by another stays in front of it when the owner is brought to the front (the
// program does so at start, after placing its floating windows): the owned window's pixels show
// where the two overlap.
TEST(Xvfb, AnOwnedWindowStaysInFrontWhenItsOwnerIsRaised)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XOWNER";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND owner = CreateWindowExA(0, "XOWNER", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 500, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND owned = CreateWindowExA(0, "XOWNER", "Owned", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 300, 200, 150, owner,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owned, nullptr);
    SetPropA(owned, "red", reinterpret_cast<HANDLE>(1));
    InvalidateRect(owned, nullptr, TRUE);
    POINT inBoth{50, 50};
    ClientToScreen(owned, &inBoth);
    Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    auto pixel = [&](POINT p) { return PixelAt(x, p); };
    EXPECT_TRUE(PumpUntil([&] { return pixel(inBoth) == 0xFF0000; }));
    for (int turn = 0; turn < 2; ++turn) {
        SetForegroundWindow(owner);
        PumpFor(300);
        EXPECT_EQ(pixel(inBoth), 0xFF0000u) << "turn " << turn;
    }
    XCloseDisplay(x);
    DestroyWindow(owned);
    DestroyWindow(owner);
}

// Escape answers a message box as on Windows: with its Cancel button where it has one, with OK
// when OK is its only button.
TEST(Xvfb, EscapeAnswersAMessageBoxWithItsCancelOrItsOnlyButton)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);
    struct Case {
        UINT type;
        int answer;
    };
    for (const Case& c : {Case{MB_OKCANCEL, IDCANCEL}, Case{MB_YESNOCANCEL | MB_ICONWARNING, IDCANCEL}, Case{MB_OK, IDOK}}) {
        // The box is a desktop window of its own, titled with its caption. The connection that
        // looks for it is opened here: SDL shows the box from a child process that it forks,
        // which must not inherit Xlib's locks from a thread that is opening a display.
        Display* x = XOpenDisplay(display.display().c_str());
        ASSERT_NE(x, nullptr);
        std::thread hand([&] {
            auto box = [x] {
                ::Window root = 0, parent = 0, *children = nullptr, found = 0;
                unsigned count = 0;
                XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
                for (unsigned i = 0; i < count && !found; ++i) {
                    XWindowAttributes a{};
                    XTextProperty name{};
                    if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable &&
                        XGetWMName(x, children[i], &name) && name.value &&
                        std::string(reinterpret_cast<const char*>(name.value), name.nitems) == "Question")
                        found = children[i];
                    if (name.value) XFree(name.value);
                }
                if (children) XFree(children);
                return found;
            };
            ::Window shown = 0;
            if (velto::test::WaitUntil([&] { return (shown = box()) != 0; }, 60000)) {
                XSetInputFocus(x, shown, RevertToParent, CurrentTime);
                XSync(x, False);
                Xdotool({"key", "Escape"});
                // A box that Escape leaves open is answered with Return, so that the test ends.
                if (!velto::test::WaitUntil([&] { return box() == 0; }, 5000)) Xdotool({"key", "Return"});
            }
        });
        const int answer = MessageBoxA(nullptr, "Go on?", "Question", c.type);
        hand.join();
        XCloseDisplay(x);
        EXPECT_EQ(answer, c.answer) << c.type;
    }
}

}  // namespace
