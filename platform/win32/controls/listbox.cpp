// The list box control: text items with data, single or multiple selection (LBS_MULTIPLESEL,
// LBS_EXTENDEDSEL taken as multiple), sorting, searching, scrolling and owner drawing. The
// combo box uses it for its drop-down list.

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>

namespace velto::win32::controls {
namespace {

// Holds one list window's items, selection and scroll position in a ListState, which ListProc
// fetches for each message before acting on it. Messages from the program, mouse and keyboard
// change that state. Where the item count, the row height or the top row changes, UpdateScroll
// must run afterwards, as it brings top back into range, sets the scroll bar and asks for a
// repaint. Paint then draws purely from the state. In a multiple-selection list the selection lies
// in the items' own selected flags, so code has to ask Multi before it reads current as the
// selection. Choices made by mouse or keys reach the parent through SelChange, while those made by
// LB_ messages do not.
struct ListState : FontHolder, ItemList {
    int current = -1;  // the single selection, or the caret item of a multiple-selection list
    int top = 0;
    // Zero means no height was set, and ItemHeight then derives one from the font;
    // LB_SETITEMHEIGHT stores 1 to 255.
    int itemHeight = 0;
    bool focused = false;
    // True from a press in a single-selection list until the button is released or the capture is
    // lost; mouse moves change the selection just during that time.
    bool tracking = false;
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }
bool Multi(HWND hwnd) { return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

int ItemHeight(HWND hwnd, ListState* s)
{
    if (s->itemHeight > 0)
        return s->itemHeight;
    return FontHeight(hwnd, FontOf(*s)) + 4;
}

// Counts whole rows, so a partly shown last row is left out: 105 pixels at 20 per row give 5. The
// minimum of 1 keeps paging and EnsureVisible working in a window lower than one row.
int VisibleRows(HWND hwnd, ListState* s)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return std::max(1, static_cast<int>(r.bottom - r.top) / ItemHeight(hwnd, s));
}

void UpdateScroll(HWND hwnd, ListState* s)
{
    int rows = VisibleRows(hwnd, s);
    int n = static_cast<int>(s->items.size());
    // The last page stays filled where there are enough items: with 30 items and 10 visible rows
    // top may run from 0 to 20. Callers can therefore set top to any value and leave the limits to
    // this line.
    s->top = std::clamp(s->top, 0, std::max(0, n - rows));
    if (StyleOf(hwnd) & WS_VSCROLL) {
        // The range ends at the last item, not at the last top row, because Windows itself takes
        // the page size off the range: 0 to 29 with a page of 10 lets the thumb reach 20, the same
        // limit as the clamp above.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, n - 1), static_cast<UINT>(rows), s->top, 0};
        SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Scrolls by the least amount that brings the row in: with 10 rows shown from 0, item 12 moves top
// to 3, so that 12 becomes the last full row. A negative index returns without a repaint.
void EnsureVisible(HWND hwnd, ListState* s, int i)
{
    if (i < 0)
        return;
    int rows = VisibleRows(hwnd, s);
    if (i < s->top)
        s->top = i;
    else if (i >= s->top + rows)
        s->top = i - rows + 1;
    UpdateScroll(hwnd, s);
}

void SelChange(HWND hwnd)
{
    if (StyleOf(hwnd) & LBS_NOTIFY)
        NotifyParent(hwnd, LBN_SELCHANGE);
}

int Insert(HWND hwnd, ListState* s, int at, const char* text, bool sorted)
{
    ListItem it;
    // An owner-drawn list without LBS_HASSTRINGS keeps no texts: the pointer passed in is the
    // item's data value and must not be read as a string. Such a list is not sorted here either,
    // since there is no text to compare.
    bool hasStrings = !(StyleOf(hwnd) & LBS_OWNERDRAWFIXED) || (StyleOf(hwnd) & LBS_HASSTRINGS);
    if (hasStrings)
        it.text = text ? text : "";
    else
        it.data = reinterpret_cast<ULONG_PTR>(text);
    int n = static_cast<int>(s->items.size());
    if (sorted && hasStrings)
        at = s->SortedPlace(it.text);
    else if (at < 0 || at > n)
        at = n;
    s->items.insert(s->items.begin() + at, it);
    // Keeps the same item selected when a new one lands at or before it: with item 2 selected, an
    // insert at 0 makes the selection 3. With nothing selected, current is -1 and stays so,
    // because at is never negative here.
    if (!Multi(hwnd) && s->current >= at)
        ++s->current;
    UpdateScroll(hwnd, s);
    return at;
}

void Paint(HWND hwnd, ListState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    bool enabled = IsWindowEnabled(hwnd);
    // The whole client area is filled here because WM_ERASEBKGND reports the background as done
    // without painting it.
    Fill(dc, r, kField);
    int h = ItemHeight(hwnd, s);
    bool ownerDraw = (StyleOf(hwnd) & LBS_OWNERDRAWFIXED) != 0;
    bool multi = Multi(hwnd);
    // Runs until a row starts below the client area, so the partly visible last row, which
    // VisibleRows does not count, is drawn as well.
    for (int i = s->top, y = r.top; i < static_cast<int>(s->items.size()) && y < r.bottom; ++i, y += h) {
        const ListItem& it = s->items[static_cast<size_t>(i)];
        bool sel = multi ? it.selected : i == s->current;
        RECT row{r.left, y, r.right, y + h};
        // The parent draws the whole row from the state flags and the item's data; the selection
        // fill, text and focus rectangle below are skipped for it.
        if (ownerDraw) {
            DrawOwnerItem(hwnd, dc, ODT_LISTBOX, row,
                          (sel ? ODS_SELECTED : 0) | (s->focused && i == s->current ? ODS_FOCUS : 0) |
                              (enabled ? 0 : ODS_DISABLED),
                          static_cast<UINT>(i), it.data);
            continue;
        }
        if (sel)
            Fill(dc, row, s->focused ? kSelection : RGB(217, 217, 217));
        RECT t = row;
        t.left += 4;
        Text(dc, FontOf(*s), it.text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
             !enabled ? kGrayText : sel && s->focused ? RGB(255, 255, 255) : kText);
        if (s->focused && multi && i == s->current)
            DrawFocusRect(dc, &row);
    }
    if (StyleOf(hwnd) & WS_BORDER || GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE)
        Frame(dc, r, kBorder);
    EndPaint(hwnd, &ps);
}

int RowAt(HWND hwnd, ListState* s, LPARAM lParam)
{
    // The coordinate is read as signed, since during a capture the mouse may be above the window
    // and y is then negative. Taken as unsigned, -5 would become 65531 and point far below the
    // list.
    int y = static_cast<short>(HIWORD(lParam));
    if (y < 0)
        return -1;
    // With top 3 and 20-pixel rows, y 45 gives row 5. A point below the window can still name an
    // item, and selecting that one during a drag scrolls the list down.
    int i = s->top + y / ItemHeight(hwnd, s);
    return i < static_cast<int>(s->items.size()) ? i : -1;
}

// Does nothing when the row is already selected, so moving the mouse within one row sends no
// further LBN_SELCHANGE. The notification comes last, when the parent can already read the new
// selection.
void SelectSingle(HWND hwnd, ListState* s, int i, bool notify)
{
    if (i == s->current)
        return;
    s->current = i;
    EnsureVisible(hwnd, s, i);
    InvalidateRect(hwnd, nullptr, FALSE);
    if (notify)
        SelChange(hwnd);
}

LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListState* s = TrackState<ListState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    bool multi = Multi(hwnd);
    // This count is taken before the message is handled; code that adds or removes items has to
    // ask items.size() again, as LB_DELETESTRING does.
    int n = static_cast<int>(s->items.size());
    switch (message) {
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: UpdateScroll(hwnd, s); return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        UpdateScroll(hwnd, s);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (StyleOf(hwnd) & LBS_NOTIFY)
            NotifyParent(hwnd, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (StyleOf(hwnd) & LBS_NOTIFY)
            NotifyParent(hwnd, LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        int i = RowAt(hwnd, s, lParam);
        if (i < 0 || (StyleOf(hwnd) & LBS_NOSEL))
            return 0;
        if (multi) {
            s->items[static_cast<size_t>(i)].selected = !s->items[static_cast<size_t>(i)].selected;
            s->current = i;
            InvalidateRect(hwnd, nullptr, FALSE);
            SelChange(hwnd);
        } else {
            // Tracking is set and the mouse captured before the selection is told to the parent,
            // so moves outside the window still arrive here while the button is held.
            s->tracking = true;
            SetCapture(hwnd);
            SelectSingle(hwnd, s, i, true);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking) {
            int i = RowAt(hwnd, s, lParam);
            if (i >= 0)
                SelectSingle(hwnd, s, i, true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            // Cleared before ReleaseCapture, which itself sends WM_CAPTURECHANGED back to this
            // window.
            s->tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED: s->tracking = false; return 0;
    case WM_LBUTTONDBLCLK:
        if (RowAt(hwnd, s, lParam) >= 0 && (StyleOf(hwnd) & LBS_NOTIFY))
            NotifyParent(hwnd, LBN_DBLCLK);
        return 0;
    case WM_MOUSEWHEEL:
        // One wheel notch is three rows, and turning it away from the user moves up; UpdateScroll
        // corrects a top that went past either end.
        s->top -= GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
        UpdateScroll(hwnd, s);
        return 0;
    case WM_VSCROLL:
        s->top = ScrolledTopRow(wParam, s->top, VisibleRows(hwnd, s), n);
        UpdateScroll(hwnd, s);
        return 0;
    case WM_KEYDOWN: {
        // An empty list has no row to go to, and n - 1 would be -1 in the steps below.
        if (n == 0)
            return 0;
        int rows = VisibleRows(hwnd, s);
        // With nothing current, -1 is a usable start: down gives 0, up is held at 0, and page down
        // with 10 rows gives 9.
        int to = s->current;
        switch (wParam) {
        case VK_UP: to = std::max(0, s->current - 1); break;
        case VK_DOWN: to = std::min(n - 1, s->current + 1); break;
        case VK_PRIOR: to = std::max(0, s->current - rows); break;
        case VK_NEXT: to = std::min(n - 1, s->current + rows); break;
        case VK_HOME: to = 0; break;
        case VK_END: to = n - 1; break;
        case VK_SPACE:
            if (multi && s->current >= 0) {
                s->items[static_cast<size_t>(s->current)].selected = !s->items[static_cast<size_t>(s->current)].selected;
                InvalidateRect(hwnd, nullptr, FALSE);
                SelChange(hwnd);
            }
            return 0;
        default: return 0;
        }
        if (to < 0)
            to = 0;
        if (multi) {
            // In a multiple-selection list the movement keys shift just the caret, with no
            // LBN_SELCHANGE; the space key is what toggles the row.
            s->current = to;
            EnsureVisible(hwnd, s, to);
        } else {
            SelectSingle(hwnd, s, to, true);
        }
        return 0;
    }
    case WM_CHAR: {
        int i = s->FindTyped(s->current, wParam);
        if (i >= 0) {
            if (multi) {
                s->current = i;
                EnsureVisible(hwnd, s, i);
            } else {
                SelectSingle(hwnd, s, i, true);
            }
        }
        return 0;
    }
    case LB_ADDSTRING:
        return Insert(hwnd, s, -1, reinterpret_cast<const char*>(lParam), (StyleOf(hwnd) & LBS_SORT) != 0);
    case LB_INSERTSTRING:
        // Passes false for sorting, so the caller's index holds even in an LBS_SORT list. An index
        // of -1 or past the end appends.
        return Insert(hwnd, s, static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), false);
    case LB_DELETESTRING: {
        if (!s->Valid(wParam))
            return LB_ERR;
        int i = static_cast<int>(wParam);
        s->items.erase(s->items.begin() + i);
        // Deleting the selected item leaves a single-selection list with none. A caret instead
        // moves to the item that took the place, or to the new last one, and becomes -1 when the
        // list is empty. Deleting an earlier item shifts either down by one.
        if (s->current == i)
            s->current = multi ? std::min(i, static_cast<int>(s->items.size()) - 1) : -1;
        else if (s->current > i)
            --s->current;
        UpdateScroll(hwnd, s);
        return static_cast<LRESULT>(s->items.size());
    }
    case LB_RESETCONTENT:
        s->items.clear();
        s->current = -1;
        s->top = 0;
        UpdateScroll(hwnd, s);
        return 0;
    case LB_GETCOUNT: return n;
    case LB_GETTEXT: return s->CopyText(wParam, lParam);
    case LB_GETTEXTLEN: return s->TextLength(wParam);
    case LB_GETITEMDATA: return s->Data(wParam);
    case LB_SETITEMDATA: return s->SetData(wParam, lParam);
    case LB_GETCURSEL:
        return multi ? (s->current >= 0 ? s->current : LB_ERR) : (s->current >= 0 ? s->current : LB_ERR);
    case LB_SETCURSEL:
        if (multi)
            return LB_ERR;
        // An index that is not valid clears the selection. For -1 that is the proper request and
        // gives LB_OKAY, while another bad index clears it too but returns LB_ERR.
        if (!s->Valid(wParam)) {
            s->current = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
            return static_cast<int>(wParam) == -1 ? LB_OKAY : LB_ERR;
        }
        SelectSingle(hwnd, s, static_cast<int>(wParam), false);
        return s->current;
    case LB_SETSEL: {
        // wParam: select or not; lParam: the item, -1 for all.
        if (!multi)
            return LB_ERR;
        int i = static_cast<int>(lParam);
        // Setting all items leaves the caret where it is, whereas setting one item moves the caret
        // to it.
        if (i == -1) {
            for (ListItem& it : s->items)
                it.selected = wParam != 0;
        } else if (s->Valid(static_cast<WPARAM>(i))) {
            s->items[static_cast<size_t>(i)].selected = wParam != 0;
            s->current = i;
        } else {
            return LB_ERR;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return LB_OKAY;
    }
    case LB_GETSEL:
        if (!s->Valid(wParam))
            return LB_ERR;
        return multi ? s->items[wParam].selected : static_cast<int>(wParam) == s->current;
    case LB_GETSELCOUNT: {
        if (!multi)
            return LB_ERR;
        return std::count_if(s->items.begin(), s->items.end(), [](const ListItem& it) { return it.selected; });
    }
    case LB_GETSELITEMS: {
        if (!multi)
            return LB_ERR;
        int max = static_cast<int>(wParam), k = 0;
        auto* out = reinterpret_cast<int*>(lParam);
        // Stops at the caller's capacity, so the array is not overrun, and returns how many
        // indexes were written, in ascending order.
        for (int i = 0; i < n && k < max; ++i)
            if (s->items[static_cast<size_t>(i)].selected)
                out[k++] = i;
        return k;
    }
    case LB_GETCARETINDEX: return s->current;
    case LB_SETCARETINDEX:
        if (!s->Valid(wParam))
            return LB_ERR;
        s->current = static_cast<int>(wParam);
        EnsureVisible(hwnd, s, s->current);
        return LB_OKAY;
    case LB_GETTOPINDEX: return s->top;
    case LB_SETTOPINDEX:
        if (!s->Valid(wParam))
            return LB_ERR;
        s->top = static_cast<int>(wParam);
        UpdateScroll(hwnd, s);
        return LB_OKAY;
    case LB_FINDSTRING: return s->Find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), false);
    case LB_FINDSTRINGEXACT:
        return s->Find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), true);
    case LB_SELECTSTRING: {
        int i = s->Find(static_cast<int>(wParam), reinterpret_cast<const char*>(lParam), false);
        if (i >= 0 && !multi)
            SelectSingle(hwnd, s, i, false);
        return i;
    }
    case LB_GETITEMHEIGHT: return ItemHeight(hwnd, s);
    case LB_SETITEMHEIGHT:
        s->itemHeight = std::clamp(static_cast<int>(LOWORD(lParam)), 1, 255);
        UpdateScroll(hwnd, s);
        return LB_OKAY;
    case LB_GETITEMRECT: {
        // Index 0 is accepted for an empty list and gives the place the first row would take.
        if (!s->Valid(wParam) && !(wParam == 0 && n == 0))
            return LB_ERR;
        RECT r;
        GetClientRect(hwnd, &r);
        int h = ItemHeight(hwnd, s);
        // Measured from the top row, so an item scrolled off above gets a negative y: item 1 with
        // top 3 and 20-pixel rows starts at -40.
        int y = (static_cast<int>(wParam) - s->top) * h;
        *reinterpret_cast<RECT*>(lParam) = RECT{r.left, y, r.right, y + h};
        return LB_OKAY;
    }
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// Has to run before a window of this class can be created.
void RegisterListBoxClass() { RegisterControlClass("ListBox", ListProc); }

}  // namespace velto::win32::controls
