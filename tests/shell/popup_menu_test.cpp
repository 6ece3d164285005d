// The pop-up menu: its items and flags, the columns and pages of long lists, and choosing with
// the mouse and the keys in the program's own pop-up window.

#include "shell/PopupMenu.h"

#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/DrawingUtilities.h"
#include "shell/WindowKinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Steps run one after another from a timer while the menu is tracked (the menu's own loop
// dispatches timers): each injects input into the pop-up window as a user would.
std::vector<std::function<void()>> gSteps;
size_t gStep = 0;

void RunStep(HWND, UINT, UINT_PTR, DWORD)
{
    if (gStep < gSteps.size()) gSteps[gStep++]();
}

HWND Popup() { return gPopupWindow ? gPopupWindow->window : nullptr; }

// The centre of item n (0-based, on the first page) in the pop-up window.
POINT ItemCentre(int n)
{
    const PopupLayout l = CurrentPopupLayout();
    const int column = n / l.itemsPerColumn, row = n % l.itemsPerColumn;
    return POINT{column * l.columnWidth + l.columnWidth / 2, 4 + row * l.rowHeight + l.rowHeight / 2};
}

void Click(POINT p, UINT down, UINT up)
{
    velto::win32::InjectMouse(Popup(), p.x, p.y, WM_MOUSEMOVE);
    velto::win32::InjectMouse(Popup(), p.x, p.y, down);
    velto::win32::InjectMouse(Popup(), p.x, p.y, up);
}

class PopupMenu : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ASSERT_EQ(InitializeQTML(0x47), 0);
        UpdateScreenBounds();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "POPUPFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "POPUPFRAME", "Velto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600,
                                      nullptr, nullptr, nullptr, nullptr);
        CreatePopupWindow();
        ASSERT_NE(Popup(), nullptr);
        gSteps.clear();
        gStep = 0;
        timer = SetTimer(nullptr, 0, 10, RunStep);
    }
    void TearDown() override
    {
        KillTimer(nullptr, timer);
        if (Popup()) DestroyWindow(Popup());
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
    }
    static void Items(int n)
    {
        BeginPopupMenu();
        for (int i = 0; i < n; ++i) AppendPopupItemC(("Item " + std::to_string(i + 1)).c_str());
    }
    UINT_PTR timer = 0;
};

}  // namespace

TEST_F(PopupMenu, FlagsBeyondTheirSetsChangeNothing)
{
    Items(3);
    EXPECT_TRUE(IsPopupItemEnabled(1));
    EXPECT_FALSE(IsPopupItemChecked(1));
    DisablePopupItem(1);
    CheckPopupItem(2);
    EXPECT_FALSE(IsPopupItemEnabled(1));
    EXPECT_TRUE(IsPopupItemChecked(2));
    DisablePopupItem(1024);
    CheckPopupItem(2000);
    SetPopupItemItalic(5000);
    EXPECT_TRUE(IsPopupItemEnabled(1024));
    EXPECT_TRUE(IsPopupItemEnabled(1500));
    EXPECT_FALSE(IsPopupItemChecked(2000));
    // A new menu starts with everything enabled and nothing checked.
    BeginPopupMenu();
    EXPECT_TRUE(IsPopupItemEnabled(1));
    EXPECT_FALSE(IsPopupItemChecked(2));
    EXPECT_EQ(CountPopupItems(), 0);
    EXPECT_EQ(PopupItemsPerColumn(), 17);
}

TEST_F(PopupMenu, ItemsPerColumnForTheListLength)
{
    Items(1);
    struct Case {
        int count, perColumn;
    } const cases[] = {{10, 25}, {19, 25}, {20, 10}, {40, 20}, {50, 25}, {51, 25}, {60, 25}, {100, 25}};
    for (const Case& c : cases) {
        SetPopupItemsPerColumn(c.count);
        EXPECT_EQ(PopupItemsPerColumn(), c.perColumn) << c.count;
    }
    // Above 100: as many as the screen holds, less two, halved when that leaves fewer than two
    // columns' worth.
    const PopupLayout l = CurrentPopupLayout();
    const int fit = (gScreenBounds.bottom - gScreenBounds.top) / l.rowHeight - 2;
    SetPopupItemsPerColumn(101);
    EXPECT_EQ(PopupItemsPerColumn(), 101 / fit < 2 ? fit / 2 : fit);
    SetPopupItemsPerColumn(10 * fit);
    EXPECT_EQ(PopupItemsPerColumn(), fit);
}

TEST_F(PopupMenu, TheColumnIsAsWideAsTheWidestItem)
{
    BeginPopupMenu();
    AppendPopupItemC("a");
    const int narrow = CurrentPopupLayout().columnWidth;
    AppendPopupItemC("a much longer item than the first");
    EXPECT_GT(CurrentPopupLayout().columnWidth, narrow);
    EXPECT_EQ(CurrentPopupLayout().totalHeight, 2 * CurrentPopupLayout().rowHeight);
    EXPECT_EQ(CountPopupItems(), 2);
}

TEST_F(PopupMenu, AClickChoosesTheItemUnderTheMouse)
{
    Items(5);
    DisablePopupItem(3);
    gSteps = {[] { Click(ItemCentre(2), WM_LBUTTONDOWN, WM_LBUTTONUP); },
              [] { Click(ItemCentre(2), WM_LBUTTONDOWN, WM_LBUTTONUP); }};
    ASSERT_TRUE(PopUpChoice(300, 200, 0));
    EXPECT_EQ(PopupChoice(), 2);
    EXPECT_FALSE(IsWindowVisible(Popup()));
    EXPECT_FALSE(CurrentPopupLayout().running);
    // A disabled item cannot be chosen.
    Items(5);
    DisablePopupItem(3);
    gStep = 0;
    gSteps = {[] { Click(ItemCentre(3), WM_LBUTTONDOWN, WM_LBUTTONUP); },
              [] { Click(ItemCentre(3), WM_LBUTTONDOWN, WM_LBUTTONUP); }};
    EXPECT_FALSE(PopUpChoice(300, 200, 0));
    EXPECT_EQ(PopupChoice(), -1);
}

// The button goes down on the frame at the screen point (300, 200), as on the control that opens
// the menu there, before the menu shows.
void PressOnFrame()
{
    POINT at{300, 200};
    ScreenToClient(gMainWindow, &at);
    velto::win32::InjectMouse(gMainWindow, at.x, at.y, WM_LBUTTONDOWN);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
}

TEST_F(PopupMenu, AQuickClickKeepsItOpenUntilReturnOrEscape)
{
    // The menu comes up under the held button with its preselected item under the mouse; a
    // release at once leaves it open: Return chooses the item the mouse moved to, Escape nothing.
    Items(6);
    PressOnFrame();
    gSteps = {[] { velto::win32::InjectMouse(Popup(), ItemCentre(1).x, ItemCentre(1).y, WM_LBUTTONUP); },
              [] { velto::win32::InjectMouse(Popup(), ItemCentre(4).x, ItemCentre(4).y, WM_MOUSEMOVE); },
              [] {
                  EXPECT_TRUE(IsWindowVisible(Popup()));
                  EXPECT_EQ(CurrentPopupLayout().current, 4);
                  velto::win32::InjectKey(VK_RETURN, true);
                  velto::win32::InjectKey(VK_RETURN, false);
              }};
    ASSERT_TRUE(PopUpChoice(300, 200, 1));
    EXPECT_EQ(PopupChoice(), 4);
    Items(6);
    PressOnFrame();
    gStep = 0;
    gSteps = {[] { velto::win32::InjectMouse(Popup(), ItemCentre(1).x, ItemCentre(1).y, WM_LBUTTONUP); },
              [] {
                  EXPECT_TRUE(IsWindowVisible(Popup()));
                  velto::win32::InjectKey(VK_ESCAPE, true);
                  velto::win32::InjectKey(VK_ESCAPE, false);
              }};
    EXPECT_FALSE(PopUpChoice(300, 200, 1));
    EXPECT_EQ(PopupChoice(), -1);
}

TEST_F(PopupMenu, DraggingToAnItemAndLettingGoChoosesIt)
{
    Items(6);
    PressOnFrame();
    gSteps = {[] { velto::win32::InjectMouse(Popup(), ItemCentre(3).x, ItemCentre(3).y, WM_MOUSEMOVE); },
              [] { velto::win32::InjectMouse(Popup(), ItemCentre(3).x, ItemCentre(3).y, WM_LBUTTONUP); }};
    ASSERT_TRUE(PopUpChoice(300, 200, 0));
    EXPECT_EQ(PopupChoice(), 3);
}

TEST_F(PopupMenu, ASecondMenuWhileOneRunsGivesNothing)
{
    Items(4);
    bool inner = true;
    gSteps = {[&inner] {
                  // A request from inside the running menu (a timer's work) is refused at once.
                  inner = RunPopupMenu(10, 10, 0, false);
              },
              [] {
                  velto::win32::InjectKey(VK_ESCAPE, true);
                  velto::win32::InjectKey(VK_ESCAPE, false);
              }};
    EXPECT_FALSE(PopUpChoice(300, 200, 0));
    EXPECT_FALSE(inner);
    // Nothing to show: nothing chosen.
    BeginPopupMenu();
    EXPECT_FALSE(PopUpChoice(300, 200, 0));
}

TEST_F(PopupMenu, LongListsTurnPagesBySeventeen)
{
    // 60 items, 20 to a column, one column on the screen: pages of 20 with the last slot turning
    // to the next page and the first to the previous one.
    Items(60);
    SetPopupItemsPerColumn(40);
    ASSERT_EQ(PopupItemsPerColumn(), 20);
    // One column fits: make the screen one column wide.
    const Rect screen = gScreenBounds;
    gScreenBounds.right = static_cast<SInt16>(gScreenBounds.left + CurrentPopupLayout().columnWidth + 10);
    std::vector<int> firsts;
    gSteps = {[&firsts] {
                  firsts.push_back(CurrentPopupLayout().firstShown);
                  EXPECT_EQ(CurrentPopupLayout().itemsPerPage, 20);
                  SelectPopupItem(kPopupNextSlot);
                  firsts.push_back(CurrentPopupLayout().firstShown);
                  // The next turn waits for the pause between pages.
                  SelectPopupItem(kPopupNextSlot);
                  firsts.push_back(CurrentPopupLayout().firstShown);
              },
              [] {
                  velto::win32::InjectKey(VK_ESCAPE, true);
                  velto::win32::InjectKey(VK_ESCAPE, false);
              }};
    EXPECT_FALSE(PopUpChoice(5, 300, 0));
    gScreenBounds = screen;
    EXPECT_EQ(firsts, (std::vector<int>{0, 17, 17}));
}

TEST_F(PopupMenu, ChannelChoices)
{
    // Channels outside the mask cannot be chosen; the extra item comes after channel 16.
    gSteps = {[] {
                  EXPECT_EQ(CurrentPopupLayout().itemsPerColumn, 4);
                  EXPECT_FALSE(IsPopupItemEnabled(1));  // channel 2 is not allowed
                  EXPECT_TRUE(IsPopupItemChecked(4));   // channel 5 is the current one
                  Click(ItemCentre(6), WM_LBUTTONDOWN, WM_LBUTTONUP);
              },
              [] { Click(ItemCentre(6), WM_LBUTTONDOWN, WM_LBUTTONUP); }};
    EXPECT_EQ(PopUpChannelChoice(300, 200, 5, 0xFFFD, 0), 7);
}

TEST(PopupBits, CountsAndMaskedIndexes)
{
    EXPECT_EQ(CountSetBits64(0xFFFFFFFFFFFFFFFFull, 0), 64);
    EXPECT_EQ(CountSetBits64(0xFFull, 4), 4);
    EXPECT_EQ(CountSetBits64(0b1011, 2), 2);
    EXPECT_EQ(CountSetBits64(0, 10), 0);
    // The chosen index counted among the set bits of the mask.
    gPopupChoice = 0;
    EXPECT_EQ(MapMaskedIndex(0b10100), 2);
    gPopupChoice = 1;
    EXPECT_EQ(MapMaskedIndex(0b10100), 4);
    gPopupChoice = 2;
    EXPECT_EQ(MapMaskedIndex(0b10100), -1);
}
