// The menu bar on a real display: xdotool clicks a title and then an item of the dropped menu,
// and the window gets the item's command, also for an item that lies below the frame's bottom
// edge (the menu reaches past its frame); the bar underlines its mnemonics; a menu dropped
// from the keyboard under a resting pointer leaves its items to the keys.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

std::atomic<UINT> gCommand{0};

LRESULT CALLBACK Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COMMAND) gCommand = LOWORD(w);
    return DefWindowProcA(hwnd, m, w, l);
}

using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;

// The first level of the menu that shows, once the screen shows it as it is drawn.
HWND ShownMenuPanel()
{
    HWND panel = nullptr;
    if (!WaitUntil([&] {
            panel = TrackedMenuWindow(0);
            return panel && IsWindowVisible(panel);
        }))
        return nullptr;
    return WaitUntilOnScreen(panel) ? panel : nullptr;
}

// Runs the thread's messages until a command came or `busy` is over (the input comes from
// another thread: while a menu shows, this thread is in its loop).
UINT PumpUntilCommand(const std::atomic<bool>& busy)
{
    MSG msg;
    DWORD start = GetTickCount();
    while (gCommand == 0 && (busy || GetTickCount() - start < 500) && GetTickCount() - start < 20000) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return gCommand.load();
}

}  // namespace

TEST(MenuXvfb, ClickingTheBarAndAnItemSendsItsCommand)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ASSERT_EQ(velto::win32::CurrentDisplay(), velto::win32::DisplayKind::Sdl);

    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu(), view = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 10, "&New");
    AppendMenuA(file, MF_STRING, 11, "&Open...");
    // Twenty items in all: the menu is taller than the frame below its bar.
    for (UINT id = 102; id < 119; ++id) AppendMenuA(file, MF_STRING, id, ("Item " + std::to_string(id)).c_str());
    AppendMenuA(file, MF_STRING, 119, "&Quit");
    AppendMenuA(view, MF_STRING, 20, "&Zoom In");
    AppendMenuA(view, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(view, MF_STRING, 21, "Zoom &Out");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");

    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XMENUFRAME";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND frame = CreateWindowExA(0, "XMENUFRAME", "Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 500, 400,
                                 nullptr, bar, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);

    // Screen points of the View title and of its third item (below the separator).
    RECT wr{};
    GetWindowRect(frame, &wr);
    RECT title = MenuBarTitleRect(frame, 1);
    POINT titleAt{wr.left + title.left + 8, wr.top + (title.top + title.bottom) / 2};
    POINT client{0, 0};
    ClientToScreen(frame, &client);
    POINT itemAt{client.x + title.left + 30, client.y + 4 + 24 + 9 + 12};
    // The File title and its last item, below the frame.
    RECT fileTitle = MenuBarTitleRect(frame, 0);
    POINT fileAt{wr.left + fileTitle.left + 8, wr.top + (fileTitle.top + fileTitle.bottom) / 2};
    POINT quitAt{client.x + fileTitle.left + 30, client.y + 4 + 24 * 19 + 12};
    ASSERT_GT(quitAt.y, wr.bottom + 50);

    auto clickTitleThenItem = [&](POINT titlePoint, POINT itemPoint) {
        gCommand = 0;
        std::atomic<bool> clicked{false}, busy{true};
        std::thread clicker([&] {
            bool ok = WaitUntilOnScreen(frame) &&
                      Xdotool({"mousemove", "--sync", std::to_string(titlePoint.x), std::to_string(titlePoint.y),
                               "click", "1"});
            HWND panel = ok ? ShownMenuPanel() : nullptr;
            ok = panel && Xdotool({"mousemove", "--sync", std::to_string(itemPoint.x), std::to_string(itemPoint.y)});
            ok = ok && WaitUntilOnScreen(panel) && Xdotool({"click", "1"});
            clicked = ok;
            busy = false;
        });
        PumpUntilCommand(busy);
        clicker.join();
        EXPECT_TRUE(clicked);
        return gCommand.load();
    };
    EXPECT_EQ(clickTitleThenItem(titleAt, itemAt), 21u);
    EXPECT_FALSE(IsMenuDropDownOpen());
    EXPECT_EQ(clickTitleThenItem(fileAt, quitAt), 119u);
    EXPECT_FALSE(IsMenuDropDownOpen());
    DestroyWindow(frame);
}

TEST(MenuXvfb, TheBarUnderlinesTheLetterThatOpensEachTitle)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XMENUMARKS";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    // Two frames whose bars differ only in their mnemonic marks.
    auto frameWith = [](const char* first, const char* second, int y) {
        HMENU bar = CreateMenu();
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), first);
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), second);
        return CreateWindowExA(0, "XMENUMARKS", "Marks", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, y, 400, 120, nullptr,
                               bar, nullptr, nullptr);
    };
    HWND marked = frameWith("&File", "Vi&ew", 80);
    HWND plain = frameWith("File", "View", 300);
    ASSERT_TRUE(marked && plain);
    RECT a{}, b{};
    GetWindowRect(marked, &a);
    GetWindowRect(plain, &b);
    const int barHeight = GetSystemMetrics(SM_CYMENU);
    std::vector<long> withMarks, without;
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        withMarks = velto::test::ScreenPixels(a.left, a.top, 400, barHeight);
        without = velto::test::ScreenPixels(b.left, b.top, 400, barHeight);
    } while ((withMarks == without || withMarks.empty()) && GetTickCount() - start < 5000);
    ASSERT_EQ(withMarks.size(), without.size());
    // What differs is one short line below each marked letter, in one row: under the "F" at
    // the start of the first title and under the "e" inside the second.
    struct Run {
        int row, left, right;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < withMarks.size(); ++i) {
        if (withMarks[i] == without[i]) continue;
        const int x = static_cast<int>(i % 400), y = static_cast<int>(i / 400);
        if (!runs.empty() && runs.back().row == y && runs.back().right == x) ++runs.back().right;
        else runs.push_back({y, x, x + 1});
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].row, runs[1].row);
    const RECT first = MenuBarTitleRect(marked, 0), second = MenuBarTitleRect(marked, 1);
    EXPECT_GE(runs[0].right - runs[0].left, 4);
    EXPECT_GE(runs[0].left, first.left);
    EXPECT_LT(runs[0].left, first.left + 14);
    EXPECT_GE(runs[1].right - runs[1].left, 4);
    EXPECT_GT(runs[1].left, second.left + 14);
    EXPECT_LE(runs[1].right, second.right);
    DestroyWindow(marked);
    DestroyWindow(plain);
}

// A menu dropped from the keyboard under a pointer that rests there keeps the keys for its own
// items: the item under the pointer takes the highlight, and opens its submenu, only when the
// pointer moves.
TEST(MenuXvfb, AMenuDroppedUnderARestingPointerLeavesItsItemsToTheKeys)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    HMENU bar = CreateMenu(), file = CreatePopupMenu(), recent = CreatePopupMenu();
    AppendMenuA(recent, MF_STRING, 30, "&One");
    AppendMenuA(recent, MF_STRING, 31, "&Two");
    AppendMenuA(file, MF_STRING, 10, "&New");
    AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), "&Recent");
    AppendMenuA(file, MF_STRING, 12, "&Quit");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "XMENUREST";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND frame = CreateWindowExA(0, "XMENUREST", "Rest", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 500, 400, nullptr,
                                 bar, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // Where the Recent item shows once the File menu drops.
    POINT client{0, 0};
    ClientToScreen(frame, &client);
    const RECT title = MenuBarTitleRect(frame, 0);
    const POINT recentAt{client.x + title.left + 30, client.y + 4 + 24 + 12};

    gCommand = 0;
    std::atomic<bool> busy{true}, dropped{false}, stillClosed{false}, movedOpens{false};
    std::thread hand([&] {
        auto at = [](POINT p) { return std::vector<std::string>{"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}; };
        POINT seen{};
        bool ready = WaitUntilOnScreen(frame) && Xdotool(at(recentAt)) &&
                     WaitUntil([&] { return GetCursorPos(&seen) && seen.x == recentAt.x && seen.y == recentAt.y; }) &&
                     velto::test::WaitUntilKeyboardIn(frame);
        // Dropped under the pointer: nothing is highlighted and no submenu opens.
        HWND panel = ready && Xdotool({"key", "alt+f"}) ? ShownMenuPanel() : nullptr;
        dropped = panel != nullptr;
        stillClosed = dropped && !TrackedMenuWindow(1);
        // A move of the pointer opens Recent; the keys then leave it and choose Quit.
        movedOpens = dropped && Xdotool(at(POINT{recentAt.x + 3, recentAt.y})) && WaitUntil([] {
                         HWND sub = TrackedMenuWindow(1);
                         return sub && IsWindowVisible(sub);
                     });
        // On a loaded display a press can go while the X focus is on its way back from the
        // submenu's window, and is lost: a key whose effect is not seen is pressed again.
        auto pressUntil = [](const char* key, const std::function<bool()>& seen) {
            for (int i = 0; i < 3; ++i)
                if (Xdotool({"key", key}) && WaitUntil(seen, 3000)) return true;
            return false;
        };
        if (movedOpens && pressUntil("Left", [] { return !TrackedMenuWindow(1); }))
            pressUntil("q", [] { return !IsMenuDropDownOpen(); });
        // A step that failed leaves the menu up, and its loop would hold the test for ever.
        if (!WaitUntil([] { return !IsMenuDropDownOpen(); }))
            for (int i = 0; i < 3 && IsMenuDropDownOpen(); ++i) Xdotool({"key", "Escape"});
        busy = false;
    });
    const UINT command = PumpUntilCommand(busy);
    hand.join();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(stillClosed);
    EXPECT_TRUE(movedOpens);
    EXPECT_EQ(command, 12u);
    DestroyWindow(frame);
}
