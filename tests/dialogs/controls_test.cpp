// The standard controls driven headless by their messages and by injected input, with a host
// window that records what the controls tell their parent.

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Note {
    UINT message;
    int id;
    int code;
    std::string url;
    int pos;
};
std::vector<Note> gNotes;
LRESULT gVeto = 0;  // what the host answers to WM_NOTIFY
std::vector<DRAWITEMSTRUCT> gDrawn;  // what owner-drawn controls asked the host to draw
// The host's answer to a control's custom-draw stages (none: the control draws as it would).
std::function<LRESULT(NMLVCUSTOMDRAW*)> gCustomDraw;

LRESULT CALLBACK HostProc(HWND hwnd, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_COMMAND: gNotes.push_back({m, LOWORD(w), HIWORD(w), {}, 0}); return 0;
    case WM_NOTIFY: {
        auto* h = reinterpret_cast<NMHDR*>(l);
        if (h->code == NM_CUSTOMDRAW) return gCustomDraw ? gCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(l)) : 0;
        Note n{m, static_cast<int>(h->idFrom), static_cast<int>(h->code), {}, 0};
        char cls[32] = {};
        GetClassNameA(h->hwndFrom, cls, sizeof cls);
        if (std::strcmp(cls, WC_LINK) == 0)
            n.url = reinterpret_cast<NMLINK*>(l)->item.szUrl;
        if (h->code == UDN_DELTAPOS)
            n.pos = reinterpret_cast<NMUPDOWN*>(l)->iDelta;
        gNotes.push_back(n);
        return gVeto;
    }
    case WM_DRAWITEM: gDrawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l)); return TRUE;
    case WM_HSCROLL:
    case WM_VSCROLL:
        gNotes.push_back({m, GetDlgCtrlID(reinterpret_cast<HWND>(l)), LOWORD(w), {}, static_cast<short>(HIWORD(w))});
        return 0;
    }
    return DefWindowProcA(hwnd, m, w, l);
}

class Controls : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "HOST";
        ASSERT_NE(RegisterClassA(&wc), 0);
        host = CreateWindowExA(0, "HOST", "Host", WS_OVERLAPPEDWINDOW, 50, 50, 500, 400, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(host, nullptr);
        ShowWindow(host, SW_SHOW);
        gNotes.clear();
        gDrawn.clear();
        gVeto = 0;
        gCustomDraw = nullptr;
    }
    HWND Make(const char* cls, const char* text, DWORD style, int id, int x = 10, int y = 10, int w = 150, int h = 24)
    {
        HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, host,
                                 reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
        EXPECT_NE(c, nullptr) << cls;
        // Behind the earlier controls, as a dialog places its items: the z-order is the order
        // of making, which radio groups follow.
        SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return c;
    }
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    void Key(UINT vk, bool ctrl = false, bool shift = false)
    {
        if (ctrl)
            velto::win32::InjectKey(VK_CONTROL, true);
        if (shift)
            velto::win32::InjectKey(VK_SHIFT, true);
        velto::win32::InjectKey(vk, true);
        velto::win32::InjectKey(vk, false);
        if (shift)
            velto::win32::InjectKey(VK_SHIFT, false);
        if (ctrl)
            velto::win32::InjectKey(VK_CONTROL, false);
        Pump();
    }
    int CountCommands(int id, int code)
    {
        int n = 0;
        for (const Note& x : gNotes)
            n += x.message == WM_COMMAND && x.id == id && x.code == code;
        return n;
    }
    std::string Text(HWND c)
    {
        char buffer[512] = {};
        GetWindowTextA(c, buffer, sizeof buffer);
        return buffer;
    }
    HWND host = nullptr;
};

TEST_F(Controls, CheckBoxesAndRadioGroups)
{
    HWND check = Make("BUTTON", "Loop", BS_AUTOCHECKBOX, 10);
    HWND plain = Make("BUTTON", "Plain", BS_CHECKBOX, 11, 10, 40);
    // Two radio groups: 20-22, then 23 starts the next one.
    HWND r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = Make("BUTTON", "R", BS_AUTORADIOBUTTON | ((i == 0 || i == 3) ? WS_GROUP : 0), 20 + i, 10, 70 + 30 * i);
    SendMessageA(check, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageA(check, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(CountCommands(10, BN_CLICKED), 2);
    // A plain check box tells its parent but leaves its state to it.
    SendMessageA(plain, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(plain, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(CountCommands(11, BN_CLICKED), 1);

    SendMessageA(r[3], BM_SETCHECK, BST_CHECKED, 0);
    SendMessageA(r[0], BM_CLICK, 0, 0);
    SendMessageA(r[2], BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(r[0], BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(r[2], BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(r[3], BM_GETCHECK, 0, 0), BST_CHECKED) << "another group is left alone";
}

TEST_F(Controls, PushButtonClicksOnlyWhenReleasedInside)
{
    HWND b = Make("BUTTON", "Go", BS_PUSHBUTTON, 30, 10, 10, 80, 24);
    velto::win32::InjectMouse(b, 10, 10, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(b, 12, 10, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(CountCommands(30, BN_CLICKED), 1);
    velto::win32::InjectMouse(b, 10, 10, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(b, 200, 10, WM_MOUSEMOVE);
    velto::win32::InjectMouse(b, 200, 10, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(CountCommands(30, BN_CLICKED), 1) << "released outside: no click";
    EnableWindow(b, FALSE);
    SendMessageA(b, BM_CLICK, 0, 0);
    EXPECT_EQ(CountCommands(30, BN_CLICKED), 1) << "a disabled button does not click";
}

TEST_F(Controls, PushButtonTextSitsAtTheSideItsStyleNames)
{
    struct Inked {
        int first, last;
    };
    // The first and last columns of a button's face that hold text (darker than the face).
    auto inked = [&](HWND b) {
        UpdateWindow(b);
        HDC dc = GetDC(b);
        RECT r;
        GetClientRect(b, &r);
        int first = -1, last = -1;
        for (int x = 2; x < r.right - 2; ++x)
            for (int y = 3; y < r.bottom - 3; ++y)
                if (GetGValue(GetPixel(dc, x, y)) < 128) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        ReleaseDC(b, dc);
        return Inked{first, last};
    };
    const auto centre = inked(Make("BUTTON", "Go", BS_PUSHBUTTON, 31, 10, 10, 160, 24));
    const auto left = inked(Make("BUTTON", "Go", BS_PUSHBUTTON | BS_LEFT, 32, 10, 40, 160, 24));
    const auto right = inked(Make("BUTTON", "Go", BS_PUSHBUTTON | BS_RIGHT, 33, 10, 70, 160, 24));
    ASSERT_GT(centre.first, 0);
    EXPECT_NEAR(centre.first + centre.last, 160, 4);
    EXPECT_GE(left.first, 3);
    EXPECT_LE(left.first, 8);
    EXPECT_LE(right.last, 160 - 3);
    EXPECT_GE(right.last, 160 - 9);
    // A text longer than the button starts at the left edge rather than showing its middle.
    const auto longLeft =
        inked(Make("BUTTON", " A caption much longer than the button it is in", BS_PUSHBUTTON | BS_LEFT, 34, 10, 100, 160, 24));
    EXPECT_LE(longLeft.first, 12);
}

TEST_F(Controls, EditTypesSelectsAndUsesTheClipboard)
{
    HWND e = Make("EDIT", "", WS_BORDER | ES_AUTOHSCROLL, 40);
    SetFocus(e);
    velto::win32::InjectText("Take 3");
    Pump();
    EXPECT_EQ(Text(e), "Take 3");
    Key(VK_LEFT, false, true);  // Shift+Left selects the "3"
    DWORD a = 0, b = 0;
    SendMessageA(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
    Key('C', true);          // copy "3"
    Key(VK_HOME);
    Key('V', true);          // paste once at the start
    EXPECT_EQ(Text(e), "3Take 3");
    Key('A', true);
    Key('X', true);          // cut everything
    EXPECT_EQ(Text(e), "");
    Key('Z', true);          // undo the cut
    EXPECT_EQ(Text(e), "3Take 3");
    Key(VK_END);
    Key(VK_BACK);
    EXPECT_EQ(Text(e), "3Take ");
    EXPECT_TRUE(SendMessageA(e, EM_GETMODIFY, 0, 0));
    EXPECT_GT(CountCommands(40, EN_CHANGE), 0);

    ASSERT_TRUE(OpenClipboard(host));
    HANDLE clip = GetClipboardData(CF_TEXT);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(clip)), "3Take 3");
    GlobalUnlock(clip);
    CloseClipboard();
}

TEST_F(Controls, EditKeepsItsLimitsAndStyles)
{
    struct Case {
        DWORD style;
        int limit;
        const char* typed;
        const char* expected;
    } cases[] = {
        {ES_NUMBER, 0, "12a3", "123"},
        {ES_UPPERCASE, 0, "abc", "ABC"},
        {0, 4, "abcdef", "abcd"},
        {ES_READONLY, 0, "abc", ""},
    };
    for (const Case& c : cases) {
        HWND e = Make("EDIT", "", WS_BORDER | c.style, 41);
        if (c.limit)
            SendMessageA(e, EM_LIMITTEXT, static_cast<WPARAM>(c.limit), 0);
        SetFocus(e);
        velto::win32::InjectText(c.typed);
        Pump();
        EXPECT_EQ(Text(e), c.expected) << c.typed;
        DestroyWindow(e);
    }
    // A single-line field keeps the first line of pasted text; the selection is replaced.
    HWND e = Make("EDIT", "old", WS_BORDER, 42);
    SendMessageA(e, EM_SETSEL, 0, -1);
    SendMessageA(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("new\r\nsecond"));
    EXPECT_EQ(Text(e), "new");
}

TEST_F(Controls, ListBoxSingleAndMultipleSelection)
{
    HWND single = Make("LISTBOX", "", LBS_NOTIFY | LBS_SORT | WS_BORDER, 50, 10, 10, 150, 120);
    for (const char* s : {"pear", "Apple", "banana", "apricot"})
        SendMessageA(single, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    char text[32] = {};
    SendMessageA(single, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Apple");
    EXPECT_EQ(SendMessageA(single, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ap")), 0);
    EXPECT_EQ(SendMessageA(single, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("ap")), 1) << "search starts after the item";
    EXPECT_EQ(SendMessageA(single, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("BANANA")), 2);
    EXPECT_EQ(SendMessageA(single, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("kiwi")), LB_ERR);
    SendMessageA(single, LB_SETCURSEL, 2, 0);
    SendMessageA(single, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), 1) << "the selection follows its item";
    // A click selects and notifies; the keys move the selection.
    int rowH = static_cast<int>(SendMessageA(single, LB_GETITEMHEIGHT, 0, 0));
    velto::win32::InjectMouse(single, 20, rowH * 2 + 2, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(single, 20, rowH * 2 + 2, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), 2);
    Key(VK_UP);
    EXPECT_EQ(SendMessageA(single, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(CountCommands(50, LBN_SELCHANGE), 2);

    HWND multi = Make("LISTBOX", "", LBS_MULTIPLESEL | WS_BORDER, 51, 200, 10, 150, 120);
    for (const char* s : {"a", "b", "c", "d"})
        SendMessageA(multi, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    velto::win32::InjectMouse(multi, 20, 2, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(multi, 20, 2, WM_LBUTTONUP);
    velto::win32::InjectMouse(multi, 20, rowH * 2 + 2, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(multi, 20, rowH * 2 + 2, WM_LBUTTONUP);
    Pump();
    int items[4] = {};
    ASSERT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 2);
    ASSERT_EQ(SendMessageA(multi, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(items)), 2);
    EXPECT_EQ(items[0], 0);
    EXPECT_EQ(items[1], 2);
    velto::win32::InjectMouse(multi, 20, 2, WM_LBUTTONDOWN);  // a second click deselects
    Pump();
    EXPECT_EQ(SendMessageA(multi, LB_GETSEL, 0, 0), 0);
    SendMessageA(multi, LB_SETSEL, TRUE, -1);
    EXPECT_EQ(SendMessageA(multi, LB_GETSELCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageA(multi, LB_SETCURSEL, 1, 0), LB_ERR);
}

TEST_F(Controls, ListViewAsksItsParentForTextsAndSelectsByClickAndKeys)
{
    HWND list = Make(WC_LISTVIEWA, "", LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | WS_BORDER | WS_VSCROLL, 60, 10, 10,
                     200, 120);
    LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 40, const_cast<char*>("No."), 0, 0, 0, 0};
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    column.pszText = const_cast<char*>("Name");
    SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, static_cast<LPARAM>(static_cast<WORD>(LVSCW_AUTOSIZE_USEHEADER)));
    SendMessageA(list, LVM_SETITEMCOUNT, 50, 0);
    RECT client{};
    GetClientRect(list, &client);
    // The last column fills the rest of the width.
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0), client.right - 40);
    UpdateWindow(list);
    int asked = 0;
    for (const Note& n : gNotes) asked += n.message == WM_NOTIFY && n.code == static_cast<int>(LVN_GETDISPINFOA);
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETCOUNTPERPAGE, 0, 0));
    // Each cell of the rows that show (the last one may show in part), and no more.
    EXPECT_GE(asked, 2 * rows);
    EXPECT_LE(asked, 2 * (rows + 1));

    // A click on row 2's second column selects the row and tells which cell it was.
    RECT cell{};
    cell.top = 1;
    cell.left = LVIR_LABEL;
    ASSERT_TRUE(SendMessageA(list, LVM_GETSUBITEMRECT, 2, reinterpret_cast<LPARAM>(&cell)));
    EXPECT_EQ(cell.left, 40);
    gNotes.clear();
    velto::win32::InjectMouse(list, cell.left + 5, cell.top + 2, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(list, cell.left + 5, cell.top + 2, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    int clicks = 0, changes = 0;
    for (const Note& n : gNotes) {
        clicks += n.code == static_cast<int>(NM_CLICK);
        changes += n.code == static_cast<int>(LVN_ITEMCHANGED);
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 1);
    LVHITTESTINFO hit{};
    hit.pt = POINT{cell.left + 5, cell.top + 2};
    EXPECT_EQ(SendMessageA(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
    EXPECT_EQ(hit.iSubItem, 1);

    // The keys move the selection and the list scrolls to keep it in view.
    Key(VK_END);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 49);
    EXPECT_EQ(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), 50 - rows);
    Key(VK_PRIOR);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 49 - rows);
    Key(VK_HOME);
    EXPECT_EQ(SendMessageA(list, LVM_GETTOPINDEX, 0, 0), 0);
    // Fewer rows leave no selection past the end.
    SendMessageA(list, LVM_SETITEMCOUNT, 0, 0);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
}

TEST_F(Controls, ListViewInsertionMarkFollowsThePointBetweenRows)
{
    HWND list = Make(WC_LISTVIEWA, "", LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL, 62, 10, 10, 200, 160);
    LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 180, const_cast<char*>("Title"), 0, 0, 0, 0};
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageA(list, LVM_SETITEMCOUNT, 3, 0);
    RECT row[3];
    for (int i = 0; i < 3; ++i) {
        row[i].left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row[i])));
    }
    const LONG h = row[0].bottom - row[0].top;
    struct Case {
        const char* name;
        LONG y;
        int item;
        DWORD flags;
    };
    const Case cases[] = {
        {"over the header", row[0].top - 3, 0, 0},
        {"top half of the first row", row[0].top + 1, 0, 0},
        {"bottom half of the second row", row[1].top + h - 2, 1, LVIM_AFTER},
        {"top half of the last row", row[2].top + h / 2 - 1, 2, 0},
        {"below the rows", row[2].bottom + 20, 2, LVIM_AFTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        POINT p{20, c.y};
        LVINSERTMARK mark{sizeof mark, 0, -5, 0};
        ASSERT_TRUE(SendMessageA(list, LVM_INSERTMARKHITTEST, reinterpret_cast<WPARAM>(&p), reinterpret_cast<LPARAM>(&mark)));
        EXPECT_EQ(mark.iItem, c.item);
        EXPECT_EQ(mark.dwFlags, c.flags);
    }

    // The mark is drawn in its colour on the boundary it names, and taken away again.
    SendMessageA(list, LVM_SETINSERTMARKCOLOR, 0, RGB(200, 0, 0));
    LVINSERTMARK mark{sizeof mark, LVIM_AFTER, 0, 0};
    SendMessageA(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
    UpdateWindow(list);
    HDC dc = GetDC(list);
    EXPECT_EQ(GetPixel(dc, 100, row[1].top), RGB(200, 0, 0));
    EXPECT_NE(GetPixel(dc, 100, row[2].top), RGB(200, 0, 0));
    LVINSERTMARK read{sizeof read, 0, -5, 0};
    SendMessageA(list, LVM_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.iItem, 0);
    EXPECT_EQ(read.dwFlags, LVIM_AFTER);
    mark.iItem = -1;
    SendMessageA(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
    UpdateWindow(list);
    EXPECT_NE(GetPixel(dc, 100, row[1].top), RGB(200, 0, 0));
    ReleaseDC(list, dc);

    // An empty list has nowhere to mark.
    SendMessageA(list, LVM_SETITEMCOUNT, 0, 0);
    POINT p{20, 30};
    LVINSERTMARK none{sizeof none, LVIM_AFTER, 7, 0};
    SendMessageA(list, LVM_INSERTMARKHITTEST, reinterpret_cast<WPARAM>(&p), reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(none.iItem, -1);
}

TEST_F(Controls, ListViewRowsTakeTheColoursAndMarksTheirParentGives)
{
    HWND list = Make(WC_LISTVIEWA, "", LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 61, 10, 10, 200, 120);
    LVCOLUMNA column{LVCF_TEXT | LVCF_WIDTH, 0, 180, const_cast<char*>("Title"), 0, 0, 0, 0};
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    SendMessageA(list, LVM_SETITEMCOUNT, 4, 0);
    SendMessageA(list, LVM_SETBKCOLOR, 0, RGB(10, 20, 30));
    LVITEMA selected{};
    selected.stateMask = selected.state = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
    // Rows 0 and 2 are the parent's own (row 2 marked after painting); rows 1 and 3 are left
    // to the list, row 1 selected.
    std::vector<DWORD> stages;
    std::vector<DWORD_PTR> posted;
    gCustomDraw = [&](NMLVCUSTOMDRAW* d) -> LRESULT {
        stages.push_back(d->nmcd.dwDrawStage);
        if (d->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (d->nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT) {
            posted.push_back(d->nmcd.dwItemSpec);
            SetPixel(d->nmcd.hdc, d->nmcd.rc.left + 170, d->nmcd.rc.top + 1, RGB(255, 0, 0));
            return CDRF_DODEFAULT;
        }
        if (d->nmcd.dwItemSpec == 1) {
            EXPECT_TRUE(d->nmcd.uItemState & CDIS_SELECTED);
        }
        if (d->nmcd.dwItemSpec % 2) return CDRF_DODEFAULT;
        d->clrTextBk = d->nmcd.dwItemSpec == 0 ? RGB(0, 200, 0) : RGB(0, 0, 200);
        d->clrText = RGB(255, 255, 255);
        return CDRF_NEWFONT | (d->nmcd.dwItemSpec == 2 ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT);
    };
    InvalidateRect(list, nullptr, FALSE);
    UpdateWindow(list);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), CDDS_PREPAINT);
    EXPECT_EQ(posted, std::vector<DWORD_PTR>{2});
    RECT row[4];
    for (int i = 0; i < 4; ++i) {
        row[i].top = 0;
        row[i].left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row[i])));
    }
    HDC dc = GetDC(list);
    const auto at = [&](int i, int x) { return GetPixel(dc, x, row[i].top + 1); };
    EXPECT_EQ(at(0, 150), RGB(0, 200, 0));
    EXPECT_EQ(at(2, 150), RGB(0, 0, 200));
    EXPECT_EQ(at(2, 170), RGB(255, 0, 0));
    // Row 1 keeps the list's selection band, row 3 the list's background.
    EXPECT_NE(at(1, 150), RGB(10, 20, 30));
    EXPECT_NE(at(1, 150), RGB(0, 0, 200));
    EXPECT_EQ(at(3, 150), RGB(10, 20, 30));
    // Below the rows lies the background the parent chose.
    RECT client{};
    GetClientRect(list, &client);
    EXPECT_EQ(GetPixel(dc, 100, client.bottom - 3), RGB(10, 20, 30));
    ReleaseDC(list, dc);
}

TEST_F(Controls, ComboBoxDropDownList)
{
    HWND c = Make("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL, 60, 10, 10, 150, 200);
    RECT r;
    GetWindowRect(c, &r);
    EXPECT_LT(r.bottom - r.top, 40) << "the field keeps one row of the template's height";
    RECT client;
    GetClientRect(c, &client);
    EXPECT_EQ(client.right - client.left, r.right - r.left) << "WS_VSCROLL belongs to the list, not the field";
    for (const char* s : {"Internal", "Port A", "Port B"})
        SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR);
    SendMessageA(c, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(Text(c), "Port A");
    EXPECT_EQ(CountCommands(60, CBN_SELCHANGE), 0) << "a program's selection is not a user's change";
    SetFocus(c);
    Key(VK_DOWN);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(CountCommands(60, CBN_SELCHANGE), 1);
    // Open the list, move in it, and take the item with Return.
    SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    Key(VK_UP);
    Key(VK_UP);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2) << "moving in the open list does not select yet";
    SendMessageA(c, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 0);
    // Escape closes without a change.
    SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
    Key(VK_DOWN);
    SendMessageA(c, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 0);
    SendMessageA(c, CB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), CB_ERR) << "the selected item was deleted";
}

TEST_F(Controls, OwnerDrawnControlsAskTheirParentToDrawThem)
{
    HWND button = Make("BUTTON", "B", BS_OWNERDRAW, 80, 10, 10, 60, 24);
    HWND label = Make("STATIC", "S", SS_OWNERDRAW | WS_DISABLED, 81, 10, 40, 60, 24);
    HWND list = Make("LISTBOX", "", LBS_OWNERDRAWFIXED, 82, 10, 70, 100, 100);
    SendMessageA(list, LB_SETITEMHEIGHT, 0, 20);
    SendMessageA(list, LB_ADDSTRING, 0, 11);  // without LBS_HASSTRINGS the pointer is the item's data
    SendMessageA(list, LB_ADDSTRING, 0, 22);
    SendMessageA(list, LB_SETCURSEL, 1, 0);
    for (HWND c : {button, label, list})
        UpdateWindow(c);
    struct Want {
        UINT type, id, item, state;
        ULONG_PTR data;
        LONG top, bottom;
    };
    const Want want[] = {{ODT_BUTTON, 80, 0, 0, 0, 0, 24},
                         {ODT_STATIC, 81, 0, ODS_DISABLED, 0, 0, 24},
                         {ODT_LISTBOX, 82, 0, 0, 11, 0, 20},
                         {ODT_LISTBOX, 82, 1, ODS_SELECTED, 22, 20, 40}};
    ASSERT_EQ(gDrawn.size(), std::size(want));
    HWND from[] = {button, label, list, list};
    for (size_t k = 0; k < gDrawn.size(); ++k) {
        const DRAWITEMSTRUCT& d = gDrawn[k];
        EXPECT_EQ(d.CtlType, want[k].type) << k;
        EXPECT_EQ(d.CtlID, want[k].id) << k;
        EXPECT_EQ(d.itemID, want[k].item) << k;
        EXPECT_EQ(d.itemAction, static_cast<UINT>(ODA_DRAWENTIRE)) << k;
        EXPECT_EQ(d.itemState, want[k].state) << k;
        EXPECT_EQ(d.itemData, want[k].data) << k;
        EXPECT_EQ(d.hwndItem, from[k]) << k;
        EXPECT_NE(d.hDC, nullptr) << k;
        EXPECT_EQ(d.rcItem.top, want[k].top) << k;
        EXPECT_EQ(d.rcItem.bottom, want[k].bottom) << k;
    }
}

TEST_F(Controls, SortedComboBoxFindsReadsAndKeepsDataOfItsItems)
{
    HWND c = Make("COMBOBOX", "", CBS_DROPDOWNLIST | CBS_SORT, 61, 10, 10, 150, 200);
    for (const char* s : {"pear", "Apple", "banana", "apricot"})
        SendMessageA(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // Kept in order ignoring case: Apple, apricot, banana, pear.
    EXPECT_EQ(SendMessageA(c, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>("zebra")), 1)
        << "an insert goes where it is asked, sorted or not";
    SendMessageA(c, CB_DELETESTRING, 1, 0);
    char text[16] = {};
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), 6);
    EXPECT_STREQ(text, "banana");
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXTLEN, 3, 0), 4);
    struct Search {
        UINT message;
        WPARAM after;
        const char* text;
        LRESULT found;
    };
    for (const Search& s : {Search{CB_FINDSTRING, static_cast<WPARAM>(-1), "AP", 0},
                            Search{CB_FINDSTRING, 0, "ap", 1},
                            Search{CB_FINDSTRING, 1, "ap", 0},  // goes round to the start
                            Search{CB_FINDSTRING, 99, "pe", 3},
                            Search{CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "APPLE", 0},
                            Search{CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "app", CB_ERR},
                            Search{CB_FINDSTRING, static_cast<WPARAM>(-1), "kiwi", CB_ERR}})
        EXPECT_EQ(SendMessageA(c, s.message, s.after, reinterpret_cast<LPARAM>(s.text)), s.found)
            << s.text << " after " << static_cast<int>(s.after);
    EXPECT_EQ(SendMessageA(c, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("ban")), 2);
    EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageA(c, CB_SETITEMDATA, 3, 77), CB_OKAY);
    EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 3, 0), 77);
    // No item 4: every read and write says so and changes nothing.
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(text)), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_GETLBTEXTLEN, 4, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_GETITEMDATA, 4, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_SETITEMDATA, 4, 5), CB_ERR);
    EXPECT_EQ(SendMessageA(c, CB_GETCOUNT, 0, 0), 4);
}

TEST_F(Controls, UpDownStepsItsBuddyWithinItsRange)
{
    HWND edit = Make("EDIT", "9", WS_BORDER, 70, 10, 10, 80, 24);
    HWND spin = Make(UPDOWN_CLASSA, "", UDS_SETBUDDYINT | UDS_ALIGNRIGHT, 71, 90, 10, 16, 24);
    SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    SendMessageA(spin, UDM_SETRANGE32, 1, 10);
    RECT sr;
    GetClientRect(spin, &sr);
    velto::win32::InjectMouse(spin, 4, 2, WM_LBUTTONDOWN);  // the up arrow
    velto::win32::InjectMouse(spin, 4, 2, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(Text(edit), "10");
    velto::win32::InjectMouse(spin, 4, 2, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(spin, 4, 2, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(Text(edit), "10") << "kept at the top of the range";
    EXPECT_EQ(SendMessageA(spin, UDM_GETPOS32, 0, 0), 10);
    // The parent may refuse a step.
    gVeto = 1;
    velto::win32::InjectMouse(spin, 4, sr.bottom - 3, WM_LBUTTONDOWN);
    velto::win32::InjectMouse(spin, 4, sr.bottom - 3, WM_LBUTTONUP);
    Pump();
    EXPECT_EQ(Text(edit), "10");
    gVeto = 0;
    SetWindowTextA(edit, "4");
    EXPECT_EQ(SendMessageA(spin, UDM_GETPOS32, 0, 0), 4) << "the position is read back from the buddy";
    EXPECT_EQ(SendMessageA(spin, UDM_SETPOS32, 0, 99), 4);
    EXPECT_EQ(Text(edit), "10");
}

TEST_F(Controls, TrackbarProgressAndTabs)
{
    HWND t = Make(TRACKBAR_CLASSA, "", TBS_AUTOTICKS, 80, 10, 10, 200, 30);
    SendMessageA(t, TBM_SETRANGEMAX, FALSE, 127);
    SendMessageA(t, TBM_SETPOS, TRUE, 200);
    EXPECT_EQ(SendMessageA(t, TBM_GETPOS, 0, 0), 127);
    SendMessageA(t, TBM_SETTICFREQ, 32, 0);
    EXPECT_EQ(SendMessageA(t, TBM_GETNUMTICS, 0, 0), 5);
    SetFocus(t);
    Key(VK_HOME);
    ASSERT_FALSE(gNotes.empty());
    EXPECT_EQ(gNotes.front().message, static_cast<UINT>(WM_HSCROLL));
    EXPECT_EQ(gNotes.front().code, TB_TOP);
    EXPECT_EQ(SendMessageA(t, TBM_GETPOS, 0, 0), 0);

    HWND p = Make(PROGRESS_CLASSA, "", 0, 81, 10, 50, 200, 16);
    SendMessageA(p, PBM_SETRANGE32, 0, 100);
    SendMessageA(p, PBM_SETPOS, 150, 0);
    EXPECT_EQ(SendMessageA(p, PBM_GETPOS, 0, 0), 100);
    SendMessageA(p, PBM_SETPOS, 95, 0);
    SendMessageA(p, PBM_SETSTEP, 10, 0);
    SendMessageA(p, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageA(p, PBM_GETPOS, 0, 0), 5) << "stepping past the end wraps";

    HWND tabs = Make(WC_TABCONTROLA, "", 0, 82, 10, 80, 300, 150);
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    for (const char* s : {"General", "MIDI", "Audio"}) {
        item.pszText = const_cast<char*>(s);
        SendMessageA(tabs, TCM_INSERTITEMA, 99, reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_EQ(SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    RECT second;
    ASSERT_TRUE(SendMessageA(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)));
    gNotes.clear();
    gVeto = 1;  // the parent refuses the change
    velto::win32::InjectMouse(tabs, second.left + 5, second.top + 5, WM_LBUTTONDOWN);
    Pump();
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 0);
    gVeto = 0;
    velto::win32::InjectMouse(tabs, second.left + 5, second.top + 5, WM_LBUTTONDOWN);
    Pump();
    EXPECT_EQ(SendMessageA(tabs, TCM_GETCURSEL, 0, 0), 1);
    ASSERT_EQ(gNotes.size(), 3u);
    EXPECT_EQ(static_cast<UINT>(gNotes[2].code), TCN_SELCHANGE);
}

TEST_F(Controls, LinkTellsItsAddress)
{
    HWND link = Make(WC_LINK, "See <a href=\"https://example.org/help\">the manual</a> for more.", 0, 90, 10, 10, 400, 20);
    UpdateWindow(link);
    // Find a pixel of the link's text: it is drawn in the accent colour after "See ".
    HDC dc = GetDC(link);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE plain{};
    GetTextExtentPoint32A(dc, "See ", 4, &plain);
    SelectObject(dc, old);
    ReleaseDC(link, dc);
    velto::win32::InjectMouse(link, 2, 5, WM_LBUTTONDOWN);
    Pump();
    EXPECT_TRUE(gNotes.empty()) << "plain text is not a link";
    velto::win32::InjectMouse(link, plain.cx + 10, 5, WM_LBUTTONDOWN);
    Pump();
    ASSERT_EQ(gNotes.size(), 1u);
    EXPECT_EQ(static_cast<UINT>(gNotes[0].code), NM_CLICK);
    EXPECT_EQ(gNotes[0].url, "https://example.org/help");
    SendMessageA(link, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_EQ(gNotes.size(), 2u);
    EXPECT_EQ(static_cast<UINT>(gNotes[1].code), NM_RETURN);
}

TEST(Clipboard, BelongsToItsOpenerUntilClosed)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(g), "hello", 6);
    GlobalUnlock(g);
    EXPECT_EQ(SetClipboardData(CF_TEXT, g), g);
    bool otherOpened = true;
    std::thread([&] { otherOpened = OpenClipboard(nullptr); }).join();
    EXPECT_FALSE(otherOpened) << "another thread waits until the clipboard is closed";
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "reading needs the clipboard open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT))), "hello");
    GlobalUnlock(GetClipboardData(CF_TEXT));
    CloseClipboard();
}

}  // namespace
