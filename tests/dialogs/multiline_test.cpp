// The multi-line edit control: line layout, the caret across lines, Enter and scrolling.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives a real multi-line EDIT control on the headless display and reads back its line count,
// text and caret. Every edit is a child of the host window that SetUp makes anew for each test.
// Messages sent with SendMessageA act at once, while injected keys and clicks wait in the queue:
// Key pumps it itself, but a mouse click needs a Pump before its effect can be checked.
LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

class MultiLineEdit : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        InitCommonControls();
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "MULTIHOST";
        // The result is not checked, as each later test in the process registers the same class
        // name again and relies on the first registration.
        RegisterClassA(&wc);
        host = CreateWindowExA(0, "MULTIHOST", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
        SetActiveWindow(host);
    }
    // Destroying the host destroys its child edits too, so tests never free what Edit returns.
    void TearDown() override { DestroyWindow(host); }
    HWND Edit(DWORD style, int width, int height)
    {
        HWND e = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | style, 10, 10, width,
                                 height, host, reinterpret_cast<HMENU>(1), nullptr, nullptr);
        // Injected keys go to the focused window, so the edit created last receives them.
        SetFocus(e);
        return e;
    }
    static void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Posts the WM_CHAR for a key-down to the same queue, so this loop still picks it up
            // before it ends.
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    static void Key(UINT vk, bool ctrl = false)
    {
        if (ctrl) velto::win32::InjectKey(VK_CONTROL, true);
        velto::win32::InjectKey(vk, true);
        velto::win32::InjectKey(vk, false);
        if (ctrl) velto::win32::InjectKey(VK_CONTROL, false);
        Pump();
    }
    static DWORD Caret(HWND e)
    {
        DWORD a = 0, b = 0;
        SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        // The end of the selection, which is the caret only while nothing is selected, as after a
        // plain move or click.
        return b;
    }
    static std::string TextOf(HWND e)
    {
        char t[512] = {};
        GetWindowTextA(e, t, sizeof t);
        return t;
    }
    HWND host = nullptr;
};

}  // namespace

TEST_F(MultiLineEdit, LinesBreakAtNewlinesAndWrapAtBlanksUnlessAutoScrolling)
{
    HWND wrapped = Edit(0, 90, 120);
    // CR LF counts as one break and the lone LF as another, which gives three lines.
    SetWindowTextA(wrapped, "a\r\nb\nc");
    EXPECT_EQ(SendMessageA(wrapped, EM_GETLINECOUNT, 0, 0), 3);
    SetWindowTextA(wrapped, "one two three four five six");
    // The exact count depends on the font's widths, so only a lower bound is tested.
    const LRESULT lines = SendMessageA(wrapped, EM_GETLINECOUNT, 0, 0);
    EXPECT_GE(lines, 3);
    // A word longer than the width is broken inside.
    SetWindowTextA(wrapped, "Supercalifragilisticexpialidocious");
    EXPECT_GE(SendMessageA(wrapped, EM_GETLINECOUNT, 0, 0), 2);
    HWND wide = Edit(ES_AUTOHSCROLL, 90, 120);
    SetWindowTextA(wide, "one two three four five six");
    EXPECT_EQ(SendMessageA(wide, EM_GETLINECOUNT, 0, 0), 1);
    // Empty text still has one line, the one the caret stands on.
    SetWindowTextA(wide, "");
    EXPECT_EQ(SendMessageA(wide, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(MultiLineEdit, CaretKeepsItsColumnAcrossLinesAndHomeEndStayOnTheLine)
{
    HWND e = Edit(ES_AUTOHSCROLL | ES_WANTRETURN, 300, 120);
    SetWindowTextA(e, "abcde\r\nab\r\nabcde");  // lines start at 0, 7 and 11
    SendMessageA(e, EM_SETSEL, 3, 3);
    struct Step {
        UINT key;
        bool ctrl;
        // Offset into the whole text, CR LF counting as two. From 3, Down gives 9, the end of "ab"
        // (7 + 2), then 11 + 3 = 14. After End at 5, Down is held to 9 again.
        DWORD caret;
    };
    // Down into a shorter line ends at its end; the next Down comes back to the column.
    for (Step s : {Step{VK_DOWN, false, 9}, Step{VK_DOWN, false, 14}, Step{VK_DOWN, false, 14},
                   Step{VK_UP, false, 9}, Step{VK_UP, false, 3}, Step{VK_UP, false, 3}, Step{VK_END, false, 5},
                   Step{VK_DOWN, false, 9}, Step{VK_HOME, false, 7}, Step{VK_END, true, 16},
                   Step{VK_HOME, true, 0}})
        EXPECT_EQ((Key(s.key, s.ctrl), Caret(e)), s.caret) << s.key;

    // Enter breaks the line with ES_WANTRETURN; a plain multi-line edit leaves it.
    SendMessageA(e, EM_SETSEL, 2, 2);
    SendMessageA(e, WM_CHAR, '\r', 0);
    EXPECT_EQ(TextOf(e), "ab\r\ncde\r\nab\r\nabcde");
    EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), 4);
    HWND plain = Edit(0, 300, 120);
    SetWindowTextA(plain, "xy");
    SendMessageA(plain, EM_SETSEL, 1, 1);
    SendMessageA(plain, WM_CHAR, '\r', 0);
    EXPECT_EQ(TextOf(plain), "xy");
}

TEST_F(MultiLineEdit, TheViewScrollsToKeepTheCaretInSight)
{
    HWND e = Edit(ES_AUTOHSCROLL | ES_WANTRETURN, 200, 60);  // a few lines high
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + (i < 19 ? "\r\n" : "");
    SetWindowTextA(e, text.c_str());
    // A click on the top row reaches the first line before scrolling, a late one after.
    velto::win32::InjectMouse(e, 8, 6, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(e, 8, 6, WM_LBUTTONUP);
    Pump();
    EXPECT_LT(Caret(e), 6u);
    Key(VK_END, true);
    EXPECT_EQ(Caret(e), text.size());
    velto::win32::InjectMouse(e, 8, 6, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(e, 8, 6, WM_LBUTTONUP);
    Pump();
    EXPECT_GT(Caret(e), text.find("line 15"));
    // Page Up moves the caret up by what the view shows, less one line.
    const DWORD before = Caret(e);
    Key(VK_PRIOR);
    EXPECT_LT(Caret(e), before);
    EXPECT_TRUE(velto::win32::SnapshotWindowPng(host, "multiline.png"));
}
