// The combo box control as a drop-down list: a field showing the selected item and, when
// opened, a pop-up list below it. A click, F4 or Alt with Down or Up opens it; keys move the
// selection while closed; Enter, a click or F4 closes an open list, Escape cancels it.

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cstring>

namespace velto::win32::controls {
namespace {

// Shows one chosen item in a closed field and lets the user pick another from a separate pop-up
// window. ComboProc owns the state and the items; the pop-up's first window value holds the
// combo's handle instead of a state, and PopupProc goes through it to the same data. While the
// list is open, keys and mouse move only the highlight, and CloseList turns that into the
// selection when accepted or drops it when cancelled. OpenList and CloseList create and destroy
// the pop-up each time, and the parent hears of each step through CBN_ codes.
struct ComboState : FontHolder, ItemList {
    // Either -1 for no selection or a valid index into items; painting and the text messages index
    // with it unchecked, so inserts and deletes must keep it in step.
    int current = -1;
    int hot = -1;  // the highlighted row of the open list
    // Not null exactly while the list counts as open; cleared before the window is destroyed.
    HWND popup = nullptr;
    bool focused = false;
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

// The text height plus 6 pixels of padding. The pop-up's size, its painting and its hit tests all
// rely on this one value, so a row is clicked where it is drawn.
int RowHeight(HWND hwnd, ComboState* s) { return FontHeight(hwnd, FontOf(*s)) + 6; }

void CloseList(HWND combo, ComboState* s, bool accept);

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND combo = reinterpret_cast<HWND>(GetWindowLongPtrA(hwnd, kStateSlot));
    // Null until OpenList has stored the combo's handle, so the messages sent during creation get
    // default handling. IsWindow guards against a combo that is already gone.
    ComboState* s = combo && IsWindow(combo) ? State<ComboState>(combo) : nullptr;
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    int h = RowHeight(combo, s);
    switch (message) {
    // Keeps a click in the list from activating it, which would take the focus from the combo and
    // so cancel the list.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        Fill(dc, r, kField);
        for (size_t i = 0; i < s->items.size(); ++i) {
            // Rows start one pixel in, inside the border: with rows 22 high, row 2 covers 45 to
            // 67.
            RECT row{r.left + 1, r.top + 1 + static_cast<int>(i) * h, r.right - 1, r.top + 1 + static_cast<int>(i + 1) * h};
            bool hot = static_cast<int>(i) == s->hot;
            if (hot)
                Fill(dc, row, kSelection);
            row.left += 5;
            Text(dc, FontOf(*s), s->items[i].text, row, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                 hot ? RGB(255, 255, 255) : kText);
        }
        Frame(dc, r, kBorder);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_MOUSEMOVE: {
        int y = static_cast<short>(HIWORD(lParam));
        // Undoes the painting offset: with rows 22 high, y = 50 gives 49 / 22 = row 2.
        int i = (y - 1) / h;
        // The sign test is needed because division rounds toward zero, so a y just above the list
        // would also give row 0.
        if (y >= 0 && s->Valid(static_cast<WPARAM>(i)) && i != s->hot) {
            s->hot = i;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        RECT r;
        GetClientRect(hwnd, &r);
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        // The list holds the capture, so clicks elsewhere arrive here too. A press outside
        // cancels. A release outside is ignored, since the click that opened the list ends with
        // its release over the field and must leave it open.
        if (!PtInRect(&r, p)) {
            if (message == WM_LBUTTONDOWN)
                CloseList(combo, s, false);
            return 0;
        }
        if (message == WM_LBUTTONUP) {
            // A release on the bottom border may give no valid row; the row already highlighted is
            // then accepted.
            int i = (p.y - 1) / h;
            if (s->Valid(static_cast<WPARAM>(i)))
                s->hot = i;
            CloseList(combo, s, true);
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture, so the list is cancelled. When CloseList itself
        // releases the capture, popup is already null and this test fails.
        if (s->popup == hwnd && reinterpret_cast<HWND>(lParam) != hwnd)
            CloseList(combo, s, false);
        return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void OpenList(HWND combo, ComboState* s)
{
    if (s->popup || s->items.empty())
        return;
    // Sent before the rows are counted, so items the parent adds or removes in its handler are
    // included in the height.
    NotifyParent(combo, CBN_DROPDOWN);
    RECT r;
    GetWindowRect(combo, &r);
    int h = RowHeight(combo, s);
    int rows = static_cast<int>(std::min<size_t>(s->items.size(), 30));
    // The highlight starts on the selection, and is -1 when there is none.
    s->hot = s->current;
    HWND top = GetAncestor(combo, GA_ROOT);
    // The window is owned by the combo's top-level window, which keeps it above that window, and
    // is two pixels taller than its rows for the border. Five rows of 22 give 112.
    s->popup = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, "ComboLBox", "", WS_POPUP, r.left,
                               r.bottom, r.right - r.left, rows * h + 2, top, nullptr, nullptr, nullptr);
    if (!s->popup)
        return;
    // Must precede showing and capture, because PopupProc ignores the list's messages until it can
    // find the combo.
    SetWindowLongPtrA(s->popup, kStateSlot, reinterpret_cast<LONG_PTR>(combo));
    // Shown without activation, so the focus and the keys stay with the combo.
    ShowWindow(s->popup, SW_SHOWNA);
    SetCapture(s->popup);
}

// The only way from highlight to selection. It does nothing when the list is closed, so callers
// need not check first. The parent hears CBN_CLOSEUP, then CBN_SELCHANGE if the selection changed,
// then whether the choice was accepted or cancelled.
void CloseList(HWND combo, ComboState* s, bool accept)
{
    if (!s->popup)
        return;
    HWND p = s->popup;
    // Cleared first, because ReleaseCapture and DestroyWindow send messages to the pop-up that
    // would otherwise call this function again.
    s->popup = nullptr;
    if (GetCapture() == p)
        ReleaseCapture();
    DestroyWindow(p);
    // Accepting with nothing highlighted, or with the selected row highlighted, changes nothing.
    bool changed = accept && s->hot >= 0 && s->hot != s->current;
    if (changed) {
        // Stored before any notification, so the parent's handlers read the new selection.
        s->current = s->hot;
        InvalidateRect(combo, nullptr, FALSE);
    }
    NotifyParent(combo, CBN_CLOSEUP);
    if (changed)
        NotifyParent(combo, CBN_SELCHANGE);
    NotifyParent(combo, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
}

// Picks an item without the list. User input passes notify as true; the CB_ messages pass false,
// so a parent setting the selection does not get its own change back.
void Select(HWND hwnd, ComboState* s, int i, bool notify)
{
    if (i == s->current)
        return;
    s->current = i;
    InvalidateRect(hwnd, nullptr, FALSE);
    if (notify)
        NotifyParent(hwnd, CBN_SELCHANGE);
}

void Paint(HWND hwnd, ComboState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    bool enabled = IsWindowEnabled(hwnd);
    Fill(dc, r, enabled ? kButton : kFace);
    Frame(dc, r, s->focused ? kAccent : kBorder);
    RECT t{r.left + 5, r.top, r.right - 20, r.bottom};
    std::string text = s->current >= 0 ? s->items[static_cast<size_t>(s->current)].text : "";
    if (s->focused) {
        // The focused field is filled with the selection colour up to the 20 pixels kept for the
        // arrow.
        RECT hi{r.left + 2, r.top + 2, r.right - 20, r.bottom - 2};
        Fill(dc, hi, kSelection);
    }
    Text(dc, FontOf(*s), text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
         !enabled ? kGrayText : s->focused ? RGB(255, 255, 255) : kText);
    RECT arrow{r.right - 20, r.top, r.right, r.bottom};
    Chevron(dc, arrow, 1, enabled ? kText : kGrayText);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComboState* s = TrackState<ComboState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    int n = static_cast<int>(s->items.size());
    switch (message) {
    case WM_NCCREATE: {
        // A combo box's height in a template includes its list; the field keeps one row.
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        // WS_VSCROLL on a combo box is meant for its drop-down list: the closed field has no
        // scroll bar of its own.
        SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(StyleOf(hwnd) & ~static_cast<DWORD>(WS_VSCROLL)));
        // The style is changed before this call, so the default handling no longer sees a scroll
        // bar.
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        // Measured with the font in use at creation. For text 16 high the field is 16 + 6 + 2 =
        // 24, so a height of 80 shrinks to 24 while one of 20 is kept.
        int h = RowHeight(hwnd, s) + 2;
        if (cs && cs->cy > h)
            SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return r;
    }
    case WM_DESTROY:
        if (s->popup) {
            HWND p = s->popup;
            // Cleared first, so that the pop-up's loss of capture is not taken for a cancel, which
            // would notify the parent while the combo is being destroyed.
            s->popup = nullptr;
            DestroyWindow(p);
        }
        break;
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        auto* msg = reinterpret_cast<MSG*>(lParam);
        // Only an open list claims Enter and Escape; otherwise they stay with the dialog manager,
        // for its default and cancel buttons.
        if (s->popup && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // The list never takes the focus itself, so losing it means the user went elsewhere.
        CloseList(hwnd, s, false);
        InvalidateRect(hwnd, nullptr, FALSE);
        NotifyParent(hwnd, CBN_KILLFOCUS);
        return 0;
    case WM_GETTEXT: {
        int size = static_cast<int>(wParam);
        auto* out = reinterpret_cast<char*>(lParam);
        if (!out || size <= 0)
            return 0;
        std::string t = s->current >= 0 ? s->items[static_cast<size_t>(s->current)].text : "";
        // The buffer size includes the terminating zero: "Hello" into 5 bytes gives "Hell" and
        // returns 4.
        size_t k = std::min(t.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, t.data(), k);
        out[k] = 0;
        return static_cast<LRESULT>(k);
    }
    case WM_GETTEXTLENGTH:
        return s->current >= 0 ? static_cast<LRESULT>(s->items[static_cast<size_t>(s->current)].text.size()) : 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        if (s->popup)
            CloseList(hwnd, s, false);
        else
            OpenList(hwnd, s);
        return 0;
    case WM_MOUSEWHEEL:
        if (n > 0 && !s->popup)
            Select(hwnd, s, std::clamp(s->current - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, 0, n - 1), true);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt with Down or Up opens and closes the list (the keys come as system keys).
        if (wParam != VK_DOWN && wParam != VK_UP)
            break;
        [[fallthrough]];
    case WM_KEYDOWN: {
        if (wParam == VK_F4 || ((wParam == VK_DOWN || wParam == VK_UP) && (GetKeyState(VK_MENU) & 0x8000))) {
            if (s->popup)
                CloseList(hwnd, s, true);
            else
                OpenList(hwnd, s);
            return 0;
        }
        if (s->popup && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
            CloseList(hwnd, s, wParam == VK_RETURN);
            return 0;
        }
        // With no items, End would give -1 and Home a row that does not exist.
        if (n == 0)
            return 0;
        // An open list moves its highlight and leaves the selection alone, so Escape can still
        // cancel. From -1, Down and Up both go to row 0.
        int cur = s->popup ? s->hot : s->current;
        int to = cur;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT: to = std::max(0, cur - 1); break;
        case VK_DOWN:
        case VK_RIGHT: to = std::min(n - 1, cur + 1); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        default: return 0;
        }
        if (s->popup) {
            s->hot = to;
            InvalidateRect(s->popup, nullptr, FALSE);
        } else {
            Select(hwnd, s, to, true);
        }
        return 0;
    }
    case WM_CHAR: {
        int i = s->FindTyped(s->current, wParam);
        if (i >= 0)
            Select(hwnd, s, i, true);
        return 0;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        ListItem it;
        it.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        int at = message == CB_INSERTSTRING ? static_cast<int>(wParam) : n;
        if (message == CB_ADDSTRING && (StyleOf(hwnd) & CBS_SORT))
            at = s->SortedPlace(it.text);
        // An index out of range, such as -1, appends.
        if (at < 0 || at > n)
            at = n;
        s->items.insert(s->items.begin() + at, it);
        // An insert at or before the selection moves the selected item down one, so the index
        // follows: with current 2, an insert at 2 makes it 3.
        if (s->current >= at)
            ++s->current;
        return at;
    }
    case CB_DELETESTRING: {
        if (!s->Valid(wParam))
            return CB_ERR;
        int i = static_cast<int>(wParam);
        s->items.erase(s->items.begin() + i);
        // Deleting the selected item leaves none selected; deleting one before it moves the index
        // back by one. Neither notifies the parent.
        if (s->current == i)
            s->current = -1;
        else if (s->current > i)
            --s->current;
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(s->items.size());
    }
    case CB_RESETCONTENT:
        // Closed before the items go, so that no list stays open over an empty list.
        CloseList(hwnd, s, false);
        s->items.clear();
        s->current = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return CB_OKAY;
    case CB_GETCOUNT: return n;
    case CB_GETCURSEL: return s->current;
    case CB_SETCURSEL:
        // Passing -1 is the way to clear the selection, and it also returns CB_ERR.
        if (!s->Valid(wParam)) {
            s->current = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
            return CB_ERR;
        }
        Select(hwnd, s, static_cast<int>(wParam), false);
        return s->current;
    case CB_GETLBTEXT: return s->CopyText(wParam, lParam);
    case CB_GETLBTEXTLEN: return s->TextLength(wParam);
    case CB_GETITEMDATA: return s->Data(wParam);
    case CB_SETITEMDATA: return s->SetData(wParam, lParam);
    case CB_FINDSTRING: return s->Find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), false);
    case CB_FINDSTRINGEXACT:
        return s->Find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), true);
    case CB_SELECTSTRING: {
        int i = s->Find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), false);
        // The match is by beginning, not whole text; when none is found the selection stays as it
        // was.
        if (i >= 0)
            Select(hwnd, s, i, false);
        return i;
    }
    case CB_SHOWDROPDOWN:
        if (wParam)
            OpenList(hwnd, s);
        else
            CloseList(hwnd, s, false);
        return TRUE;
    case CB_GETDROPPEDSTATE: return s->popup != nullptr;
    // The field has no editable text, so these are answered without doing anything.
    case CB_LIMITTEXT:
    case CB_SETEDITSEL: return TRUE;
    case CB_GETEDITSEL: return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterComboBoxClass()
{
    RegisterControlClass("ComboBox", ComboProc);
    // OpenList creates its window by this name, so both classes must be registered before a list
    // opens.
    RegisterControlClass("ComboLBox", PopupProc);
}

}  // namespace velto::win32::controls
