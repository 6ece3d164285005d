// The list view control in its report style: a header of columns over rows whose texts the
// parent gives when a row is drawn (LVS_OWNERDATA: only the row count is kept here), one
// selected row, full-row selection and grid lines, scrolling by rows. Clicks, double clicks,
// keys and selection changes are told to the parent as WM_NOTIFY, and so is every row's painting
// (NM_CUSTOMDRAW) for a parent that colours rows of its own. A press on a row that the mouse
// drags away from starts LVN_BEGINDRAG instead of a click; an insertion mark (a bar between
// rows) shows where a drop would land.

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cstring>

namespace velto::win32::controls {
namespace {

// Shows a table of rows whose contents belong to the parent: the state holds the columns, a row
// count and a few row indexes, and CellText asks the parent for each text when it is drawn or
// measured. ListViewProc changes the state on input and LVM_ messages; geometry comes from
// HeaderHeight, RowHeight, RowRect and CellRect, which painting and the rectangle queries share
// and HitTest has to agree with. UpdateScroll is what keeps top in range, so it follows changes of
// count, size, font or top. Selection by mouse or keys goes through Select, which updates the
// state first and then notifies the parent. Notifications go out in the middle of handling, and
// some of their answers steer what happens next.
struct Column {
    std::string text;
    int width = 0;
    int format = LVCFMT_LEFT;
};

struct ListViewState : FontHolder {
    std::vector<Column> columns;
    // The parent sets this with LVM_SETITEMCOUNT; row indexes run from 0 to count - 1, and -1
    // stands for no row in the fields below.
    int count = 0;
    int top = 0;
    int selected = -1;
    // The row the keys move from. Select moves it together with selected, but LVM_SETITEMSTATE can
    // set one without the other.
    int focusItem = -1;
    DWORD exStyle = 0;
    bool focused = false;
    COLORREF background = kField;
    // This index may outlive the row it names, because a smaller item count does not reset it;
    // Paint checks it against count before drawing.
    int insertItem = -1;
    bool insertAfter = false;
    COLORREF insertColor = RGB(0, 0, 0);
};

constexpr COLORREF kGrid = RGB(226, 226, 226);
constexpr COLORREF kHeaderFace = RGB(250, 250, 250);

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

int RowHeight(HWND hwnd, ListViewState* s) { return FontHeight(hwnd, FontOf(*s)) + 5; }

// Gives 0 without a header, so rows start at the top of the client area and no point counts as
// being above them.
int HeaderHeight(HWND hwnd, ListViewState* s)
{
    return (StyleOf(hwnd) & LVS_NOCOLUMNHEADER) ? 0 : FontHeight(hwnd, FontOf(*s)) + 7;
}

int PageRows(HWND hwnd, ListViewState* s)
{
    RECT r;
    GetClientRect(hwnd, &r);
    // With a client height of 200, a header of 23 and rows of 21, 177 / 21 gives 8 full rows. A
    // window too low for one row still counts as 1.
    return std::max(1, static_cast<int>(r.bottom - r.top - HeaderHeight(hwnd, s)) / RowHeight(hwnd, s));
}

void UpdateScroll(HWND hwnd, ListViewState* s)
{
    const int rows = PageRows(hwnd, s);
    // With 100 rows and 8 shown, top is held between 0 and 92; with fewer rows than fit it is
    // always 0.
    s->top = std::clamp(s->top, 0, std::max(0, s->count - rows));
    if (StyleOf(hwnd) & WS_VSCROLL) {
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, s->count - 1), static_cast<UINT>(rows),
                      s->top, 0};
        SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

void EnsureVisible(HWND hwnd, ListViewState* s, int i)
{
    // An index out of range, such as the -1 of a cleared selection, returns before any repaint,
    // which is why Select invalidates the window itself.
    if (i < 0 || i >= s->count) return;
    const int rows = PageRows(hwnd, s);
    if (i < s->top)
        s->top = i;
    else if (i >= s->top + rows)
        s->top = i - rows + 1;
    UpdateScroll(hwnd, s);
}

// Adds the widths of the columns before the given one. For widths 100, 60 and 80, column 2 starts
// at 160, and passing the number of columns gives the total width, 240, as RowRect uses it.
int ColumnLeft(const ListViewState* s, int column)
{
    int x = 0;
    for (int c = 0; c < column && c < static_cast<int>(s->columns.size()); ++c) x += s->columns[static_cast<size_t>(c)].width;
    return x;
}

RECT RowRect(HWND hwnd, ListViewState* s, int i)
{
    RECT client;
    GetClientRect(hwnd, &client);
    const int h = RowHeight(hwnd, s);
    // With a header of 23, rows of 21 and top 10, row 12 starts at 23 + 2 * 21 = 65. Rows above
    // top get a y that lies above the row area, and callers receive it unchanged.
    const int y = HeaderHeight(hwnd, s) + (i - s->top) * h;
    int right = ColumnLeft(s, static_cast<int>(s->columns.size()));
    // Without columns, or with all of them at width 0, the row takes the client width so that it
    // does not vanish.
    if (right <= 0) right = client.right;
    return RECT{0, y, right, y + h};
}

RECT CellRect(HWND hwnd, ListViewState* s, int i, int column)
{
    RECT r = RowRect(hwnd, s, i);
    r.left = ColumnLeft(s, column);
    // A column index past the last one gives an empty cell at the right end of the row.
    r.right = r.left + (column < static_cast<int>(s->columns.size()) ? s->columns[static_cast<size_t>(column)].width : 0);
    return r;
}

// The text of a cell, asked of the parent.
std::string CellText(HWND hwnd, int i, int column)
{
    char buffer[260] = "";
    NMLVDISPINFOA info{};
    info.item.mask = LVIF_TEXT;
    info.item.iItem = i;
    info.item.iSubItem = column;
    info.item.pszText = buffer;
    info.item.cchTextMax = static_cast<int>(sizeof buffer);
    // The answer is needed at once: the parent either writes up to cchTextMax characters into the
    // buffer or points pszText at a string of its own.
    NotifyParentHeader(hwnd, &info.hdr, LVN_GETDISPINFOA);
    // The parent may answer with a text of its own instead of filling the buffer.
    const char* text = info.item.pszText ? info.item.pszText : "";
    // Ends the text in case the parent filled all 260 bytes. The check on the pointer matters, as
    // a string of the parent's own must not be written to.
    if (text == buffer) buffer[sizeof buffer - 1] = 0;
    // Copies into a std::string, so neither the local buffer nor the parent's string has to last
    // beyond this call.
    return text;
}

void Paint(HWND hwnd, ListViewState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    Fill(dc, client, s->background);
    const bool enabled = IsWindowEnabled(hwnd);
    const bool fullRow = (s->exStyle & LVS_EX_FULLROWSELECT) != 0;
    // Without focus the selection is hidden unless the window has LVS_SHOWSELALWAYS; it is then
    // drawn in grey instead of the selection colour.
    const bool showSelection = s->focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS);
    const int header = HeaderHeight(hwnd, s);
    const int h = RowHeight(hwnd, s);
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdc = dc;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    draw.nmcd.rc = client;
    // The parent is asked once for the whole control, and unless it answers CDRF_NOTIFYITEMDRAW it
    // gets no notification for single rows.
    const bool perItem = (NotifyParentHeader(hwnd, &draw.nmcd.hdr, NM_CUSTOMDRAW) & CDRF_NOTIFYITEMDRAW) != 0;
    for (int i = s->top, y = header; i < s->count && y < client.bottom; ++i, y += h) {
        bool selected = i == s->selected && showSelection;
        // The parent may give the row colours of its own; they then stand for the selection too.
        LRESULT itemAnswer = CDRF_DODEFAULT;
        COLORREF rowText = CLR_DEFAULT;
        if (perItem) {
            // Starts afresh for each row, so that colours the parent set for the row before do not
            // carry over.
            draw = NMLVCUSTOMDRAW{};
            draw.nmcd.hdc = dc;
            draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            draw.nmcd.rc = RowRect(hwnd, s, i);
            draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
            draw.nmcd.uItemState = (selected ? CDIS_SELECTED : 0) | (s->focused && i == s->focusItem ? CDIS_FOCUS : 0);
            draw.clrText = CLR_DEFAULT;
            draw.clrTextBk = CLR_DEFAULT;
            itemAnswer = NotifyParentHeader(hwnd, &draw.nmcd.hdr, NM_CUSTOMDRAW);
            // This answer means the parent has set colours. The usual selection band and white
            // text are then dropped, and a colour left at CLR_DEFAULT falls back to the normal
            // background or text colour.
            if (itemAnswer & CDRF_NEWFONT) {
                selected = false;
                if (draw.clrTextBk != CLR_DEFAULT) Fill(dc, RowRect(hwnd, s, i), draw.clrTextBk);
                rowText = draw.clrText;
            }
        }
        if (selected) {
            RECT band = fullRow ? RowRect(hwnd, s, i) : CellRect(hwnd, s, i, 0);
            Fill(dc, band, s->focused ? kSelection : RGB(217, 217, 217));
        }
        for (int c = 0; c < static_cast<int>(s->columns.size()); ++c) {
            RECT cell = CellRect(hwnd, s, i, c);
            // The insets of 6 and 4 use up a column of 10 pixels or less; such a cell is skipped
            // before the parent is asked for its text.
            cell.left += 6;
            cell.right -= 4;
            // A column narrowed to nothing (a hidden one) has no room for text.
            if (cell.right <= cell.left) continue;
            const UINT align = s->columns[static_cast<size_t>(c)].format == LVCFMT_RIGHT    ? DT_RIGHT
                               : s->columns[static_cast<size_t>(c)].format == LVCFMT_CENTER ? DT_CENTER
                                                                                           : DT_LEFT;
            const bool light = selected && s->focused && (fullRow || c == 0);
            Text(dc, FontOf(*s), CellText(hwnd, i, c), cell,
                 align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
                 !enabled ? kGrayText : rowText != CLR_DEFAULT ? rowText : light ? RGB(255, 255, 255) : kText);
        }
        // Can be true just for a row that was announced above, since the answer otherwise stays
        // CDRF_DODEFAULT, which is 0. The draw structure is reused, so it still names the row and
        // the device context. This comes after the texts, letting the parent draw over them.
        if (itemAnswer & CDRF_NOTIFYPOSTPAINT) {
            draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
            draw.nmcd.rc = RowRect(hwnd, s, i);
            NotifyParentHeader(hwnd, &draw.nmcd.hdr, NM_CUSTOMDRAW);
        }
        // The line takes the last pixel line of the row itself, so it adds nothing to the row
        // height. It comes after the band and the texts, which would otherwise cover it.
        if (s->exStyle & LVS_EX_GRIDLINES) Fill(dc, RECT{client.left, y + h - 1, client.right, y + h}, kGrid);
        if (s->focused && i == s->focusItem && i != s->selected) {
            RECT row = RowRect(hwnd, s, i);
            DrawFocusRect(dc, &row);
        }
    }
    // Drawn after all rows, because the bar covers one pixel line on each side of the border and a
    // later row would paint over half of it.
    if (s->insertItem >= 0 && s->insertItem < s->count) {
        const RECT row = RowRect(hwnd, s, s->insertItem);
        // After row 3 and before row 4 give the same y, so both marks look alike.
        const LONG y = s->insertAfter ? row.bottom : row.top;
        // A mark on a row that is scrolled out of view is left out. Before the first visible row
        // the bar's upper line falls into the header, which is painted later and covers it.
        if (y >= header - 1 && y <= client.bottom) Fill(dc, RECT{client.left, y - 1, client.right, y + 1}, s->insertColor);
    }
    if (s->exStyle & LVS_EX_GRIDLINES) {
        for (int c = 1, x = 0; c <= static_cast<int>(s->columns.size()); ++c) {
            x += s->columns[static_cast<size_t>(c - 1)].width;
            // Drawn on the last pixel of each column and down to the bottom of the client area, so
            // the lines go on below the last row.
            Fill(dc, RECT{x - 1, header, x, client.bottom}, kGrid);
        }
    }
    if (header > 0) {
        Fill(dc, RECT{client.left, 0, client.right, header}, kHeaderFace);
        Fill(dc, RECT{client.left, header - 1, client.right, header}, kBorder);
        for (int c = 0, x = 0; c < static_cast<int>(s->columns.size()); ++c) {
            const Column& col = s->columns[static_cast<size_t>(c)];
            // The same 10-pixel limit as for cells. The width must still be added to x, or the
            // titles after a narrow column would shift left of their cells.
            if (col.width <= 10) {
                x += col.width;
                continue;
            }
            Text(dc, FontOf(*s), col.text, RECT{x + 6, 0, x + col.width - 4, header - 1},
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, enabled ? kText : kGrayText);
            x += col.width;
            Fill(dc, RECT{x - 1, 3, x, header - 4}, kBorder);
        }
    }
    if ((StyleOf(hwnd) & WS_BORDER) || (GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE))
        Frame(dc, client, kBorder);
    EndPaint(hwnd, &ps);
}

// The row and column under a client point; -1 for the row outside the rows.
int HitTest(HWND hwnd, ListViewState* s, POINT p, int* column, UINT* flags)
{
    const int header = HeaderHeight(hwnd, s);
    *column = 0;
    *flags = LVHT_NOWHERE;
    if (p.y < header) {
        *flags = LVHT_ABOVE;
        return -1;
    }
    // With a header of 23, rows of 21 and top 10, y 70 gives 10 + 47 / 21 = 12. The header case
    // has to return first, as a negative distance would not give a row.
    const int i = s->top + (p.y - header) / RowHeight(hwnd, s);
    if (i >= s->count) {
        *flags = LVHT_BELOW;
        return -1;
    }
    for (int c = 0, x = 0; c < static_cast<int>(s->columns.size()); ++c) {
        // The first column whose right edge lies beyond the point takes it, so a column of width 0
        // is never hit between two others.
        x += s->columns[static_cast<size_t>(c)].width;
        if (p.x < x) {
            *column = c;
            *flags = LVHT_ONITEMLABEL;
            return i;
        }
    }
    // Past the last column only a full-row selection takes the row.
    if (s->exStyle & LVS_EX_FULLROWSELECT) {
        *column = std::max(0, static_cast<int>(s->columns.size()) - 1);
        *flags = LVHT_ONITEMLABEL;
        return i;
    }
    // The point is beside the columns of an existing row; flags is still LVHT_NOWHERE from the
    // start.
    return -1;
}

// Reports one row at a time; callers pass the state bits the row had and those it has now.
void NotifyChanged(HWND hwnd, int item, UINT oldState, UINT newState)
{
    NMLISTVIEW nm{};
    nm.iItem = item;
    nm.uChanged = LVIF_STATE;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    NotifyParentHeader(hwnd, &nm.hdr, LVN_ITEMCHANGED);
}

void Select(HWND hwnd, ListViewState* s, int i)
{
    // An index past the end clears the selection instead of failing.
    if (i >= s->count) i = -1;
    s->focusItem = i;
    // Choosing the selected row again scrolls it into view and moves the focus to it, but sends no
    // change, so the parent does not see repeated selections.
    if (i == s->selected) {
        EnsureVisible(hwnd, s, i);
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    const int old = s->selected;
    s->selected = i;
    EnsureVisible(hwnd, s, i);
    InvalidateRect(hwnd, nullptr, FALSE);
    // The state is already final here, so a parent that asks for the selection while handling
    // either message gets the new row. Going from 3 to 5 reports 3 as deselected first and then 5
    // as selected.
    if (old >= 0) NotifyChanged(hwnd, old, LVIS_SELECTED | LVIS_FOCUSED, 0);
    if (i >= 0) NotifyChanged(hwnd, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
}

UINT KeyFlags()
{
    UINT flags = 0;
    // The high bit of GetKeyState tells that the key is down; the low bit is just its toggle
    // state.
    if (GetKeyState(VK_MENU) & 0x8000) flags |= LVKF_ALT;
    if (GetKeyState(VK_CONTROL) & 0x8000) flags |= LVKF_CONTROL;
    if (GetKeyState(VK_SHIFT) & 0x8000) flags |= LVKF_SHIFT;
    return flags;
}

// The item is -1 when the click hit no row, and the parent is told of such clicks too.
void NotifyClick(HWND hwnd, UINT code, int item, int column, POINT p)
{
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.iSubItem = column;
    nm.ptAction = p;
    nm.uKeyFlags = KeyFlags();
    NotifyParentHeader(hwnd, &nm.hdr, code);
}

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Until there is a state for the window, its messages go to the default handling.
    ListViewState* s = TrackState<ListViewState>(hwnd, message);
    if (!s) return DefWindowProcA(hwnd, message, wParam, lParam);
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
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: {
        if (GetFocus() != hwnd) SetFocus(hwnd);
        // The halves are cast to signed values because client coordinates can be negative.
        const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        int column = 0;
        UINT flags = 0;
        const int i = HitTest(hwnd, s, p, &column, &flags);
        // A click on a column's title in the header asks the parent to sort by it.
        if (flags == LVHT_ABOVE && message == WM_LBUTTONDOWN) {
            for (int c = 0, x = 0; c < static_cast<int>(s->columns.size()); ++c) {
                x += s->columns[static_cast<size_t>(c)].width;
                // A press right of the last title finds no column and sends nothing.
                if (p.x < x) {
                    NMLISTVIEW nm{};
                    nm.iItem = -1;
                    nm.iSubItem = c;
                    nm.ptAction = p;
                    NotifyParentHeader(hwnd, &nm.hdr, LVN_COLUMNCLICK);
                    break;
                }
            }
            return 0;
        }
        // Selecting before the drag test means a dragged row is already the selected one when
        // LVN_BEGINDRAG arrives. A press on empty space keeps the selection, and the right button
        // selects as well.
        if (i >= 0) Select(hwnd, s, i);
        // A press that the mouse drags away from (with the button really held) starts a drag.
        if (message == WM_LBUTTONDOWN && i >= 0 && (GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
            // DragDetect expects screen coordinates. It runs its own message loop until the mouse
            // leaves the drag rectangle, the button goes up or Escape is pressed, so this handler
            // can take as long as the button is held.
            POINT screen = p;
            ClientToScreen(hwnd, &screen);
            if (DragDetect(hwnd, screen)) {
                NMLISTVIEW nm{};
                nm.iItem = i;
                nm.iSubItem = column;
                nm.ptAction = p;
                NotifyParentHeader(hwnd, &nm.hdr, LVN_BEGINDRAG);
                // Returns without a click, so one press gives the parent either a drag or a click,
                // never both.
                return 0;
            }
        }
        NotifyClick(hwnd, message == WM_LBUTTONDOWN ? NM_CLICK : message == WM_RBUTTONDOWN ? NM_RCLICK : NM_DBLCLK, i,
                    column, p);
        return 0;
    }
    case WM_MOUSEWHEEL:
        s->top -= GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
        UpdateScroll(hwnd, s);
        return 0;
    case WM_VSCROLL:
        s->top = ScrolledTopRow(wParam, s->top, PageRows(hwnd, s), s->count);
        UpdateScroll(hwnd, s);
        return 0;
    case WM_KEYDOWN: {
        NMLVKEYDOWN nm{};
        nm.wVKey = static_cast<WORD>(wParam);
        // Sent before the control acts on the key, and also for an empty list and for keys it does
        // not use itself. The count is read afterwards, so a change the parent makes in its
        // handler is respected.
        NotifyParentHeader(hwnd, &nm.hdr, LVN_KEYDOWN);
        if (s->count == 0) return 0;
        const int rows = PageRows(hwnd, s);
        // With neither a focused nor a selected row this is -1, and the clamp below sorts it out:
        // down gives 0, up gives -2 and so 0, page down with 8 rows gives 7.
        const int from = s->focusItem >= 0 ? s->focusItem : s->selected;
        int to = from;
        switch (wParam) {
        case VK_UP: to = from - 1; break;
        case VK_DOWN: to = from + 1; break;
        case VK_PRIOR: to = from - rows; break;
        case VK_NEXT: to = from + rows; break;
        case VK_HOME: to = 0; break;
        case VK_END: to = s->count - 1; break;
        default: return 0;
        }
        Select(hwnd, s, std::clamp(to, 0, s->count - 1));
        return 0;
    }
    case LVM_INSERTCOLUMNA: {
        const auto* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
        if (!c) return -1;
        Column col;
        // Fields the mask does not name may be unset in the caller's structure, so they are not
        // read and the Column defaults stay.
        if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
        if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
        // The low two bits hold the alignment; cutting off other format flags lets Paint compare
        // the value directly with LVCFMT_RIGHT and LVCFMT_CENTER.
        if (c->mask & LVCF_FMT) col.format = c->fmt & 3;
        // An index past the end appends the column, and the result tells the caller where it went.
        const int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(s->columns.size()));
        s->columns.insert(s->columns.begin() + at, col);
        InvalidateRect(hwnd, nullptr, FALSE);
        return at;
    }
    case LVM_SETCOLUMNA: {
        const auto* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
        const int at = static_cast<int>(wParam);
        // Unlike an insert, a change needs an existing column, so a bad index is refused instead
        // of clamped.
        if (!c || at < 0 || at >= static_cast<int>(s->columns.size())) return FALSE;
        Column& col = s->columns[static_cast<size_t>(at)];
        if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
        if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
        if (c->mask & LVCF_FMT) col.format = c->fmt & 3;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case LVM_SETCOLUMNWIDTH: {
        const int c = static_cast<int>(wParam);
        if (c < 0 || c >= static_cast<int>(s->columns.size())) return FALSE;
        // The width comes in the low word and must be read as signed: 0xFFFE becomes -2, which is
        // LVSCW_AUTOSIZE_USEHEADER, and 0xFFFF becomes -1, LVSCW_AUTOSIZE.
        int width = static_cast<short>(LOWORD(lParam));
        if (width == LVSCW_AUTOSIZE_USEHEADER && c == static_cast<int>(s->columns.size()) - 1) {
            // The last column fills what the others leave of the client area.
            RECT r;
            GetClientRect(hwnd, &r);
            // In a client area 400 wide with the last column starting at 240, it gets 160. If the
            // other columns already fill the area it gets 0, not a negative width.
            width = std::max(0, static_cast<int>(r.right) - ColumnLeft(s, c));
        } else if (width < 0) {
            // LVSCW_AUTOSIZE fits the widest cell of the column, LVSCW_AUTOSIZE_USEHEADER the
            // wider of that and the column's title.
            HDC dc = GetDC(hwnd);
            // The text has to be measured in the control's own font. The former font is put back
            // below before the device context is released.
            HGDIOBJ old = SelectObject(dc, FontOf(*s));
            const auto measure = [&](const std::string& t) {
                SIZE size{};
                GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &size);
                // The 12 pixels cover the 6 and 4 that painting takes off a cell and leave 2 to
                // spare, so the widest text is not cut with an ellipsis.
                return static_cast<int>(size.cx) + 12;
            };
            // Without rows the title decides in both modes, as the width would otherwise come out
            // as 0.
            int widest = width == LVSCW_AUTOSIZE_USEHEADER || s->count == 0 ? measure(s->columns[static_cast<size_t>(c)].text) : 0;
            // Asks the parent for the text of every row, visible or not, so the cost grows with
            // the row count.
            for (int i = 0; i < s->count; ++i) widest = std::max(widest, measure(CellText(hwnd, i, c)));
            SelectObject(dc, old);
            ReleaseDC(hwnd, dc);
            width = widest;
        }
        s->columns[static_cast<size_t>(c)].width = width;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        return static_cast<int>(wParam) >= 0 && wParam < s->columns.size() ? s->columns[wParam].width : 0;
    case LVM_SETITEMCOUNT:
        s->count = std::max(0, static_cast<int>(wParam));
        // Rows past the new end lose selection and focus without an LVN_ITEMCHANGED; the parent,
        // which set the count, has to expect that.
        if (s->selected >= s->count) s->selected = -1;
        if (s->focusItem >= s->count) s->focusItem = -1;
        UpdateScroll(hwnd, s);
        return TRUE;
    case LVM_GETITEMCOUNT: return s->count;
    case LVM_SETBKCOLOR:
        s->background = static_cast<COLORREF>(lParam) == CLR_DEFAULT ? kField : static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = s->exStyle;
        // A mask of 0 means all bits, so the new value replaces the whole style. With the mask
        // LVS_EX_GRIDLINES and a value of 0, just the grid lines go off and the other bits stay.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : ~DWORD{0};
        s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case LVM_GETNEXTITEM: {
        const int start = static_cast<int>(wParam);
        const UINT flags = static_cast<UINT>(lParam);
        // The search starts after the given row, so -1 covers the first one too. With row 4
        // selected, -1 gives 4 and then 4 gives -1, which ends a caller's loop.
        if (flags & LVNI_SELECTED) return s->selected > start ? s->selected : -1;
        if (flags & LVNI_FOCUSED) return s->focusItem > start ? s->focusItem : -1;
        return start + 1 < s->count ? start + 1 : -1;
    }
    case LVM_GETSELECTEDCOUNT: return s->selected >= 0 ? 1 : 0;
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        if (!item) return FALSE;
        const int i = static_cast<int>(wParam);
        // The mask says which bits the caller means; selection and focus are handled apart, so one
        // call can change both or either.
        if (item->stateMask & LVIS_SELECTED) {
            if (item->state & LVIS_SELECTED) {
                if (i < 0 || i >= s->count) return FALSE;
                Select(hwnd, s, i);
            } else if (i < 0 || i == s->selected) {
                // Reached for the selected row itself or for a negative index, which stands for
                // all rows. Deselecting another row changes nothing, and the focus row is kept.
                const int old = s->selected;
                s->selected = -1;
                InvalidateRect(hwnd, nullptr, FALSE);
                if (old >= 0) NotifyChanged(hwnd, old, LVIS_SELECTED, 0);
            }
        }
        if ((item->stateMask & LVIS_FOCUSED) && i >= 0 && i < s->count) {
            // Taking the focus from a row that does not have it leaves the real focus row alone.
            s->focusItem = (item->state & LVIS_FOCUSED) ? i : (s->focusItem == i ? -1 : s->focusItem);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return TRUE;
    }
    case LVM_GETITEMSTATE: {
        const int i = static_cast<int>(wParam);
        UINT state = 0;
        if (i == s->selected && i >= 0) state |= LVIS_SELECTED;
        if (i == s->focusItem && i >= 0) state |= LVIS_FOCUSED;
        return state & static_cast<UINT>(lParam);
    }
    case LVM_ENSUREVISIBLE: EnsureVisible(hwnd, s, static_cast<int>(wParam)); return TRUE;
    case LVM_REDRAWITEMS: InvalidateRect(hwnd, nullptr, FALSE); return TRUE;
    case LVM_GETTOPINDEX: return s->top;
    case LVM_GETCOUNTPERPAGE: return PageRows(hwnd, s);
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        const int i = static_cast<int>(wParam);
        if (!r || i < 0 || i >= s->count) return FALSE;
        // The caller passes the column in top and the wanted part in left of the same rectangle
        // that receives the result, so both must be read before it is written.
        const int column = message == LVM_GETSUBITEMRECT ? r->top : 0;
        const int code = r->left;
        // Column 0 is allowed even when there are no columns yet, so that the bounds of a row can
        // still be asked for.
        if (column < 0 || column >= std::max(1, static_cast<int>(s->columns.size()))) return FALSE;
        // Column 0's bounds are the whole row, as Windows gives them.
        *r = column == 0 && code == LVIR_BOUNDS ? RowRect(hwnd, s, i) : CellRect(hwnd, s, i, column);
        return TRUE;
    }
    case LVM_SETINSERTMARK: {
        const auto* mark = reinterpret_cast<const LVINSERTMARK*>(lParam);
        if (!mark) return FALSE;
        // An index outside the rows, usually -1, removes the mark.
        const int item = mark->iItem >= 0 && mark->iItem < s->count ? mark->iItem : -1;
        const bool after = (mark->dwFlags & LVIM_AFTER) != 0;
        // Repaints just on a real change, as a drag may send the same mark again with each mouse
        // move.
        if (item != s->insertItem || after != s->insertAfter) {
            s->insertItem = item;
            s->insertAfter = after;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return TRUE;
    }
    case LVM_GETINSERTMARK: {
        auto* mark = reinterpret_cast<LVINSERTMARK*>(lParam);
        if (!mark) return FALSE;
        mark->iItem = s->insertItem;
        mark->dwFlags = s->insertAfter ? LVIM_AFTER : 0;
        return TRUE;
    }
    case LVM_INSERTMARKHITTEST: {
        // The mark nearest the point: before the row under it, or after it in its lower half;
        // below the rows, after the last one.
        const auto* point = reinterpret_cast<const POINT*>(wParam);
        auto* mark = reinterpret_cast<LVINSERTMARK*>(lParam);
        if (!point || !mark) return FALSE;
        mark->iItem = -1;
        mark->dwFlags = 0;
        // An empty list has no row to mark, so the mark stays at -1 although the call succeeds.
        if (s->count == 0) return TRUE;
        const int header = HeaderHeight(hwnd, s);
        const int h = RowHeight(hwnd, s);
        const int offset = point->y - header;
        // A point in the header counts as being before the top row. With a header of 23 and rows
        // of 21, y 60 gives an offset of 37, the second visible row; 37 % 21 is 16, at least 21 /
        // 2, so the mark goes after it.
        const int row = offset < 0 ? s->top : s->top + offset / h;
        if (row >= s->count) {
            mark->iItem = s->count - 1;
            mark->dwFlags = LVIM_AFTER;
        } else {
            mark->iItem = row;
            if (offset >= 0 && offset % h >= h / 2) mark->dwFlags = LVIM_AFTER;
        }
        return TRUE;
    }
    case LVM_SETINSERTMARKCOLOR: {
        const COLORREF old = s->insertColor;
        s->insertColor = static_cast<COLORREF>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return static_cast<LRESULT>(old);
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        // HitTest writes the column and the flags straight into the caller's structure, for both
        // messages; the row is also the result, -1 for a miss.
        info->iItem = HitTest(hwnd, s, info->pt, &info->iSubItem, &info->flags);
        return info->iItem;
    }
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// The standard class name is used here, so the registration has to come before the first window is
// created that relies on this procedure.
void RegisterListViewClass() { RegisterControlClass(WC_LISTVIEWA, ListViewProc); }

}  // namespace velto::win32::controls
