// Menus of the window layer: templates, items, and tracking the menu bar and pop-up menus by
// keys and by the mouse, headless, the way the display delivers input.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

namespace {

// A template writer: items as the layer's menu template lays them out.
struct Tpl {
    std::vector<BYTE> bytes;
    Tpl& item(WORD flags, WORD id, const std::string& text)
    {
        put(flags);
        put(id);
        text0(text);
        return *this;
    }
    Tpl& popup(WORD flags, const std::string& text)
    {
        put(static_cast<WORD>(flags | MF_POPUP));
        text0(text);
        return *this;
    }
    void put(WORD w)
    {
        bytes.push_back(static_cast<BYTE>(w >> 8));
        bytes.push_back(static_cast<BYTE>(w));
    }
    void text0(const std::string& t)
    {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
    }
};

// &File: New 10, Open 11, separator, Recent > (One 20, Two 21), Quit 12
// &Edit: Undo 30 (greyed), Cut 31, Copy 32, &Paste 33
// &View: Zoom 40
std::vector<BYTE> BarTemplate()
{
    Tpl t;
    t.popup(0, "&File")
        .item(0, 10, "&New\tCtrl+N")
        .item(0, 11, "&Open...")
        .item(0, 0, "")
        .popup(0, "&Recent")
        .item(0, 20, "One")
        .item(MF_END, 21, "Two")
        .item(MF_END, 12, "&Quit");
    t.popup(0, "&Edit")
        .item(MF_GRAYED, 30, "&Undo")
        .item(0, 31, "Cu&t")
        .item(0, 32, "&Copy")
        .item(MF_END, 33, "&Paste");
    t.popup(MF_END, "&View").item(MF_END, 40, "&Zoom");
    return t.bytes;
}

std::vector<std::pair<UINT, WPARAM>> gSeen;  // (message, wParam) of the menu messages
std::vector<UINT> gCommands;
// Looks at the frames' messages while a menu shows (the tracking loop runs meanwhile).
std::function<void(HWND, UINT, WPARAM, LPARAM)> gProbe;

LRESULT CALLBACK FrameProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    if (gProbe) gProbe(hwnd, m, w, l);
    switch (m) {
    case WM_COMMAND: gCommands.push_back(LOWORD(w)); return 0;
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
    case WM_MENUSELECT:
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP: gSeen.push_back({m, w}); break;
    default: break;
    }
    return DefWindowProcA(hwnd, m, w, l);
}

// A failing test must not hang in a menu loop: the menu is ended after a while.
void CALLBACK EndMenuLater(HWND, UINT, UINT_PTR, DWORD) { EndMenu(); }

// A click at a client point of a window, made from a timer once a menu is being tracked (input
// for a point outside every window reaches only the window that has the capture).
struct {
    HWND window;
    POINT at;
} gClickAt{};
void CALLBACK ClickWhileTracking(HWND, UINT, UINT_PTR id, DWORD)
{
    if (!IsMenuDropDownOpen()) return;
    KillTimer(nullptr, id);
    velto::win32::InjectMouse(gClickAt.window, gClickAt.at.x, gClickAt.at.y, WM_MOUSEMOVE);
    velto::win32::InjectMouse(gClickAt.window, gClickAt.at.x, gClickAt.at.y, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(gClickAt.window, gClickAt.at.x, gClickAt.at.y, WM_LBUTTONUP);
}

class MenuTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        velto::win32::SetMenuResource(500, BarTemplate());
        WNDCLASSA wc{};
        wc.lpfnWndProc = FrameProc;
        wc.lpszClassName = "MENUFRAME";
        RegisterClassA(&wc);
        bar = LoadMenuA(nullptr, MAKEINTRESOURCEA(500));
        ASSERT_NE(bar, nullptr);
        frame = CreateWindowExA(0, "MENUFRAME", "Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, bar,
                                nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        SetActiveWindow(frame);
        SetFocus(frame);
        SetTimer(nullptr, 0, 5000, EndMenuLater);
        Pump();
        gSeen.clear();
        gCommands.clear();
    }
    void TearDown() override
    {
        gProbe = nullptr;
        DestroyWindow(frame);
    }

    static void Pump()
    {
        MSG msg;
        for (int round = 0; round < 3; ++round)
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
    }
    static void Key(UINT vk)
    {
        velto::win32::InjectKey(vk, true);
        velto::win32::InjectKey(vk, false);
    }
    static bool Saw(UINT message, WPARAM w)
    {
        for (auto& s : gSeen)
            if (s.first == message && s.second == w) return true;
        return false;
    }
    // A point of an item of a dropped menu, in the frame's client coordinates.
    static POINT ItemPoint(HWND frame, int title, int position)
    {
        RECT r = MenuBarTitleRect(frame, title);
        // Items are 24 pixels high below a 4-pixel margin; separators 9.
        return POINT{r.left + 30, 4 + 24 * position + 12};
    }

    HMENU bar = nullptr;
    HWND frame = nullptr;
};

}  // namespace

TEST(MenuItems, TemplateBuildsTheTreeAndDamagedOnesGiveNoMenu)
{
    velto::win32::SetMenuResource(501, BarTemplate());
    HMENU bar = LoadMenuA(nullptr, MAKEINTRESOURCEA(501));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_EQ(GetMenuItemCount(file), 5);
    EXPECT_EQ(GetMenuItemID(file, 1), 11u);
    EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION), MF_POPUP | (2u << 8));  // a pop-up with two items
    EXPECT_EQ(GetMenuItemID(file, 3), static_cast<UINT>(-1));
    // By command the submenus are searched too.
    char text[32];
    EXPECT_EQ(GetMenuStringA(bar, 21, text, sizeof text, MF_BYCOMMAND), 3);
    EXPECT_STREQ(text, "Two");
    EXPECT_NE(GetMenuState(bar, 30, MF_BYCOMMAND) & MF_GRAYED, 0u);

    // Cut anywhere, a template gives no menu instead of part of one.
    std::vector<BYTE> whole = BarTemplate();
    for (size_t cut : {size_t{1}, size_t{7}, whole.size() / 2, whole.size() - 1}) {
        velto::win32::SetMenuResource(502, std::vector<BYTE>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(502)), nullptr) << cut;
    }
    EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCEA(503)), nullptr);
}

TEST(MenuItems, InsertDeleteRemoveAndStaleHandles)
{
    HMENU m = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, 9, "Inner");
    AppendMenuA(m, MF_STRING, 1, "A");
    AppendMenuA(m, MF_STRING, 3, "C");
    ASSERT_TRUE(InsertMenuA(m, 3, MF_BYCOMMAND | MF_STRING, 2, "B"));  // before the item with id 3
    ASSERT_TRUE(InsertMenuA(m, 0xFFFFFFFF, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Sub"));
    ASSERT_EQ(GetMenuItemCount(m), 4);
    EXPECT_EQ(GetMenuItemID(m, 1), 2u);
    EXPECT_EQ(GetSubMenu(m, 3), sub);

    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_DATA | MIIM_STRING;
    mii.dwItemData = 77;
    char b[] = "Bee";
    mii.dwTypeData = b;
    ASSERT_TRUE(SetMenuItemInfoA(m, 1, TRUE, &mii));
    MENUITEMINFOA got{};
    got.cbSize = sizeof got;
    got.fMask = MIIM_DATA | MIIM_STRING | MIIM_ID;
    char out[8];
    got.dwTypeData = out;
    got.cch = sizeof out;
    ASSERT_TRUE(GetMenuItemInfoA(m, 2, FALSE, &got));
    EXPECT_EQ(got.dwItemData, 77u);
    EXPECT_STREQ(out, "Bee");

    // Radio marks: one item of the range, the others cleared.
    ASSERT_TRUE(CheckMenuRadioItem(m, 0, 2, 2, MF_BYPOSITION));
    ASSERT_TRUE(CheckMenuRadioItem(m, 0, 2, 0, MF_BYPOSITION));
    EXPECT_NE(GetMenuState(m, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuState(m, 2, MF_BYPOSITION) & MF_CHECKED, 0u);

    MENUINFO mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIM_MENUDATA;
    mi.dwMenuData = 428;
    ASSERT_TRUE(SetMenuInfo(m, &mi));
    mi.dwMenuData = 0;
    ASSERT_TRUE(GetMenuInfo(m, &mi));
    EXPECT_EQ(mi.dwMenuData, 428u);

    // RemoveMenu keeps a pop-up's menu, DeleteMenu destroys it.
    HMENU kept = CreatePopupMenu();
    AppendMenuA(m, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), "Kept");
    ASSERT_TRUE(RemoveMenu(m, 4, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(kept));
    ASSERT_TRUE(DeleteMenu(m, 3, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_FALSE(DeleteMenu(m, 99, MF_BYCOMMAND));
    EXPECT_EQ(EnableMenuItem(m, 99, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(-1));

    // A destroyed menu's handle is refused everywhere, never reused.
    ASSERT_TRUE(DestroyMenu(m));
    EXPECT_EQ(GetMenuItemCount(m), -1);
    EXPECT_FALSE(AppendMenuA(m, MF_STRING, 5, "late"));
    EXPECT_NE(CreatePopupMenu(), m);
}

TEST_F(MenuTracking, AltThenArrowsAndEnterChooseAnItem)
{
    // Alt alone highlights the first title; Right moves to Edit, Down drops it with its first
    // item highlighted (the greyed Undo), Down moves to Cut, Enter chooses it.
    Key(VK_MENU);
    Key(VK_RIGHT);
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RETURN);
    Pump();
    EXPECT_EQ(gCommands, std::vector<UINT>{31});
    EXPECT_TRUE(Saw(WM_INITMENU, reinterpret_cast<WPARAM>(bar)));
    EXPECT_TRUE(Saw(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 1))));
    EXPECT_TRUE(Saw(WM_MENUSELECT, MAKEWPARAM(31, MF_HILITE)));
    EXPECT_TRUE(Saw(WM_EXITMENULOOP, FALSE));
    EXPECT_FALSE(IsMenuDropDownOpen());
}

TEST_F(MenuTracking, KeysThatChooseNothing)
{
    struct Case {
        const char* name;
        std::vector<UINT> keys;
    };
    const Case cases[] = {
        // Escape closes the dropped menu and then leaves the bar.
        {"escape twice", {VK_MENU, VK_DOWN, VK_ESCAPE, VK_ESCAPE}},
        // Enter on a greyed item does nothing; Alt leaves.
        {"greyed item", {VK_MENU, VK_RIGHT, VK_DOWN, VK_RETURN, VK_MENU}},
        // Left from the first title wraps to the last one; Escape twice leaves.
        {"wrap and leave", {VK_MENU, VK_LEFT, VK_DOWN, VK_ESCAPE, VK_ESCAPE}},
    };
    for (const Case& c : cases) {
        gCommands.clear();
        for (UINT k : c.keys) Key(k);
        Pump();
        EXPECT_TRUE(gCommands.empty()) << c.name;
        EXPECT_FALSE(IsMenuDropDownOpen()) << c.name;
    }
}

TEST_F(MenuTracking, MnemonicsOpenTitlesAndChooseItemsAndSubmenusCascade)
{
    // Alt+E drops Edit; P chooses Paste.
    velto::win32::InjectKey(VK_MENU, true);
    Key('E');
    velto::win32::InjectKey(VK_MENU, false);
    Key('P');
    Pump();
    EXPECT_EQ(gCommands, std::vector<UINT>{33});

    // In File, R opens the Recent submenu beside it, Down moves to Two, Enter chooses it.
    gCommands.clear();
    velto::win32::InjectKey(VK_MENU, true);
    Key('F');
    velto::win32::InjectKey(VK_MENU, false);
    Key('R');
    Key(VK_DOWN);
    Key(VK_RETURN);
    Pump();
    EXPECT_EQ(gCommands, std::vector<UINT>{21});
    EXPECT_TRUE(Saw(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(GetSubMenu(bar, 0), 3))));

    // An accelerator-like Alt+key that no title has beeps and opens nothing.
    gCommands.clear();
    int beeps = velto::win32::BeepCount();
    velto::win32::InjectKey(VK_MENU, true);
    Key('Q');
    velto::win32::InjectKey(VK_MENU, false);
    Pump();
    EXPECT_TRUE(gCommands.empty());
    EXPECT_GT(velto::win32::BeepCount(), beeps);
}

TEST_F(MenuTracking, ClickOnTitleThenItemChoosesIt)
{
    RECT t = MenuBarTitleRect(frame, 1);
    int barY = -GetSystemMetrics(SM_CYMENU) / 2;
    velto::win32::InjectMouse(frame, t.left + 5, barY, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(frame, t.left + 5, barY, WM_LBUTTONUP);
    POINT copy = ItemPoint(frame, 1, 2);
    velto::win32::InjectMouse(frame, copy.x, copy.y, WM_MOUSEMOVE);
    velto::win32::InjectMouse(frame, copy.x, copy.y, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(frame, copy.x, copy.y, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(gCommands, std::vector<UINT>{32});

    // A click outside the menu closes it without a command.
    gCommands.clear();
    velto::win32::InjectMouse(frame, t.left + 5, barY, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(frame, t.left + 5, barY, WM_LBUTTONUP);
    velto::win32::InjectMouse(frame, 600, 400, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(frame, 600, 400, WM_LBUTTONUP);
    Pump();
    EXPECT_TRUE(gCommands.empty());
    EXPECT_FALSE(IsMenuDropDownOpen());
}

TEST_F(MenuTracking, PopupReturnsTheChosenCommandOrPostsIt)
{
    HMENU pop = CreatePopupMenu();
    AppendMenuA(pop, MF_STRING, 71, "First");
    AppendMenuA(pop, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(pop, MF_STRING, 72, "Second");
    AppendMenuA(pop, MF_STRING | MF_CHECKED, 73, "Third");
    POINT at{100, 100};
    ClientToScreen(frame, &at);

    // Down skips the separator.
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RETURN);
    EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, frame, nullptr), 72);
    Key(VK_ESCAPE);
    EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, at.x, at.y, 0, frame, nullptr), 0);
    EXPECT_TRUE(Saw(WM_ENTERMENULOOP, TRUE));

    // By the mouse: the third item (below the separator) at its place; without TPM_RETURNCMD
    // the choice arrives as WM_COMMAND.
    int y = 100 + 4 + 24 + 9 + 24 + 12;
    velto::win32::InjectMouse(frame, 130, y, WM_MOUSEMOVE);
    velto::win32::InjectMouse(frame, 130, y, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(frame, 130, y, WM_LBUTTONUP);
    EXPECT_TRUE(TrackPopupMenuEx(pop, 0, at.x, at.y, frame, nullptr));
    Pump();
    EXPECT_EQ(gCommands, std::vector<UINT>{73});
    // A snapshot of a window with its menu bar and an open menu is drawn without trouble.
    EXPECT_TRUE(velto::win32::SnapshotWindowPng(frame, "menus.png"));
}

namespace {

// A pop-up menu of `count` items with ids from `firstId`.
HMENU ItemsMenu(int count, UINT firstId)
{
    HMENU m = CreatePopupMenu();
    for (int i = 0; i < count; ++i)
        AppendMenuA(m, MF_STRING, firstId + static_cast<UINT>(i), ("Item " + std::to_string(i + 1)).c_str());
    return m;
}

HMENU BarWith(HMENU first)
{
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(first), "&File");
    return bar;
}

RECT WindowRect(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

}  // namespace

TEST_F(MenuTracking, MenuTallerThanTheFrameShowsWhollyAndItsLastItemCanBeClicked)
{
    // Twenty items (488 pixels) drop from the bar of a frame 200 pixels high.
    HMENU tall = ItemsMenu(20, 100);
    HWND small = CreateWindowExA(0, "MENUFRAME", "Small", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 40, 400, 200, nullptr,
                                 BarWith(tall), nullptr, nullptr);
    ASSERT_NE(small, nullptr);
    SetActiveWindow(small);
    SetFocus(small);
    Pump();

    RECT t = MenuBarTitleRect(small, 0);
    POINT last{t.left + 30, 4 + 24 * 19 + 12};  // client coordinates, far below the frame
    POINT lastOnScreen = last;
    ClientToScreen(small, &lastOnScreen);
    ASSERT_GT(lastOnScreen.y, WindowRect(small).bottom);

    HWND shown = nullptr, under = nullptr, activeMeanwhile = nullptr, owner = nullptr;
    LONG style = 0;
    RECT shownRect{};
    int deactivations = 0;
    gProbe = [&](HWND hwnd, UINT m, WPARAM w, LPARAM) {
        if (hwnd != small) return;
        if ((m == WM_NCACTIVATE && !w) || (m == WM_ACTIVATE && LOWORD(w) == WA_INACTIVE)) ++deactivations;
        if (m == WM_MENUSELECT && LOWORD(w) == 119 && !shown) {
            shown = TrackedMenuWindow(0);
            shownRect = WindowRect(shown);
            style = GetWindowLongA(shown, GWL_STYLE);
            owner = GetWindow(shown, GW_OWNER);
            under = WindowFromPoint(lastOnScreen);
            activeMeanwhile = GetActiveWindow();
        }
    };
    int barY = -GetSystemMetrics(SM_CYMENU) / 2;
    velto::win32::InjectMouse(small, t.left + 5, barY, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(small, t.left + 5, barY, WM_LBUTTONUP);
    // The mouse goes below the frame once the menu shows, as a hand would move it.
    gClickAt = {small, last};
    SetTimer(nullptr, 0, 10, ClickWhileTracking);
    Pump();
    gProbe = nullptr;

    EXPECT_EQ(gCommands, std::vector<UINT>{119});
    ASSERT_NE(shown, nullptr);
    // The menu is a pop-up of its own, owned by the frame, whole below the title: the last item
    // is on the screen where it is drawn.
    EXPECT_EQ(style & static_cast<LONG>(WS_POPUP | WS_CHILD), static_cast<LONG>(WS_POPUP));
    EXPECT_EQ(owner, small);
    EXPECT_EQ(shownRect.bottom - shownRect.top, 4 + 24 * 20 + 4);
    EXPECT_GT(shownRect.bottom, WindowRect(small).bottom);
    EXPECT_EQ(under, shown);
    // The frame kept the activation while its menu showed.
    EXPECT_EQ(activeMeanwhile, small);
    EXPECT_EQ(deactivations, 0);
    EXPECT_EQ(GetActiveWindow(), small);
    EXPECT_FALSE(IsWindow(shown));
    DestroyWindow(small);
}

TEST_F(MenuTracking, ALongMenuRunsOnInColumnsAndItsLastItemCanBeChosen)
{
    // A plug-in's 128 programs, and a menu whose items mark their own column breaks.
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    const int perColumn = (sh - 8) / 24;
    HMENU programs = ItemsMenu(128, 1000);
    HMENU marked = ItemsMenu(6, 2000);
    ModifyMenuA(marked, 3, MF_BYPOSITION | MF_STRING | MF_MENUBARBREAK, 2003, "Item 4");
    struct Case {
        HMENU menu;
        int columns, rows;  // of the panel
        int lastColumn, lastRow;  // where the last item lies (0-based)
        UINT lastId;
    };
    const int columns = (128 + perColumn - 1) / perColumn;
    const Case cases[] = {
        {programs, columns, perColumn, columns - 1, 127 - perColumn * (columns - 1), 1127},
        {marked, 2, 3, 1, 2, 2005},
    };
    for (const Case& c : cases) {
        RECT shown{};
        gProbe = [&shown](HWND, UINT m, WPARAM, LPARAM) {
            if (m == WM_ENTERIDLE || m == WM_MENUSELECT)
                if (HWND w = TrackedMenuWindow(0)) shown = WindowRect(w);
        };
        Key(VK_DOWN);
        Key(VK_ESCAPE);
        POINT at{20, 20};
        ClientToScreen(frame, &at);
        TrackPopupMenu(c.menu, TPM_RETURNCMD, at.x, at.y, 0, frame, nullptr);
        Pump();
        const int width = shown.right - shown.left, height = shown.bottom - shown.top;
        ASSERT_GT(width, 0);
        EXPECT_EQ(height, 8 + 24 * c.rows);
        EXPECT_LE(shown.bottom, sh);
        EXPECT_EQ(width % c.columns, 0);
        const int columnWidth = width / c.columns;

        // A click on the last item, in its column, chooses it.
        POINT last{shown.left + columnWidth * c.lastColumn + columnWidth / 2, shown.top + 4 + 24 * c.lastRow + 12};
        ScreenToClient(frame, &last);
        gClickAt = {frame, last};
        SetTimer(nullptr, 0, 10, ClickWhileTracking);
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(c.menu, TPM_RETURNCMD, at.x, at.y, 0, frame, nullptr)), c.lastId);
        gProbe = nullptr;
        DestroyMenu(c.menu);
    }
}

TEST_F(MenuTracking, MenusStayOnTheScreen)
{
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The rectangles of the first two levels when `watched` gets its first highlight; the menu
    // is then ended.
    RECT levels[2]{};
    auto watch = [&](HMENU watched) {
        levels[0] = levels[1] = RECT{};
        gProbe = [&levels, watched](HWND, UINT m, WPARAM, LPARAM l) {
            if (m != WM_MENUSELECT || reinterpret_cast<HMENU>(l) != watched) return;
            for (int d = 0; d < 2; ++d)
                if (HWND w = TrackedMenuWindow(d)) levels[d] = WindowRect(w);
            EndMenu();
        };
    };
    auto openBar = [&](HWND f, std::vector<UINT> keys) {
        SetActiveWindow(f);
        SetFocus(f);
        for (UINT k : keys) Key(k);
        Pump();
    };
    auto inside = [&](const RECT& r) { return r.left >= 0 && r.top >= 0 && r.right <= sw && r.bottom <= sh; };

    {
        // A drop-down near the screen's bottom opens above its title.
        HMENU file = ItemsMenu(10, 200);
        HWND f = CreateWindowExA(0, "MENUFRAME", "Low", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, sh - 150, 400, 120,
                                 nullptr, BarWith(file), nullptr, nullptr);
        watch(file);
        openBar(f, {VK_MENU, VK_DOWN});
        RECT title = MenuBarTitleRect(f, 0);
        EXPECT_EQ(levels[0].bottom, WindowRect(f).top + title.top);
        EXPECT_EQ(levels[0].bottom - levels[0].top, 4 + 24 * 10 + 4);
        EXPECT_EQ(levels[0].left, WindowRect(f).left + title.left);
        DestroyWindow(f);
    }
    {
        // A submenu with no room on the right of its parent opens on the left.
        HMENU file = CreatePopupMenu(), more = ItemsMenu(3, 300);
        AppendMenuA(file, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "&More");
        HWND f = CreateWindowExA(0, "MENUFRAME", "Right", WS_OVERLAPPEDWINDOW | WS_VISIBLE, sw - 200, 100, 200, 300,
                                 nullptr, BarWith(file), nullptr, nullptr);
        watch(more);
        openBar(f, {VK_MENU, VK_DOWN, VK_RIGHT});
        EXPECT_TRUE(inside(levels[0]));
        EXPECT_TRUE(inside(levels[1]));
        EXPECT_EQ(levels[1].right, levels[0].left + 2);
        DestroyWindow(f);
    }
    struct PopupCase {
        const char* name;
        int items;
        UINT flags;
        POINT at;
        RECT expected;  // left, top; right and bottom for the sides that are checked (-1: not)
    };
    const int h5 = 4 + 24 * 5 + 4;
    const PopupCase cases[] = {
        // Aligned on its right and bottom edges at the point.
        {"aligned", 5, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, {500, 500}, {-1, 500 - h5, 500, 500}},
        // At the screen's bottom-right corner it opens up and to the left of the point.
        {"corner", 5, 0, {sw - 10, sh - 10}, {-1, sh - 10 - h5, sw - 10, sh - 10}},
        // Taller than the screen: its items run on in further columns, the whole menu against
        // the screen's bottom.
        {"taller than the screen", 60, 0, {300, 200}, {300, sh - (8 + 24 * ((sh - 8) / 24)), -1, sh}},
    };
    for (const PopupCase& c : cases) {
        HMENU pop = ItemsMenu(c.items, 400);
        watch(pop);
        Key(VK_DOWN);
        TrackPopupMenu(pop, c.flags, c.at.x, c.at.y, 0, frame, nullptr);
        Pump();
        const RECT& r = levels[0];
        EXPECT_TRUE(inside(r)) << c.name;
        if (c.expected.left >= 0) {
            EXPECT_EQ(r.left, c.expected.left) << c.name;
        }
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        if (c.expected.right >= 0) {
            EXPECT_EQ(r.right, c.expected.right) << c.name;
        }
        if (c.expected.bottom >= 0) {
            EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
        }
        DestroyMenu(pop);
    }
    gProbe = nullptr;
    EXPECT_TRUE(gCommands.empty());
}
