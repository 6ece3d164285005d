// The tab control: a row of tabs above a display area; a click changes the selection after
// asking the parent (TCN_SELCHANGING, TCN_SELCHANGE).

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velto::win32::controls {
namespace {

// Keeps a list of tabs with one current index, draws them in a row above a framed page, and lets
// mouse, keys and TCM messages change the selection. Clicks and arrow keys go through Choose,
// which asks the parent first and tells it afterwards; the TCM messages set the index directly and
// send no notification. Tab rectangles are not stored: painting, hit testing and TCM_GETITEMRECT
// call TabRects, so they agree on the layout.
struct Tab {
    std::string text;
    LPARAM param = 0;
};

// The current index is -1 while there are no tabs; the first insertion makes it 0.
struct TabState : FontHolder {
    std::vector<Tab> tabs;
    int current = -1;
    bool focused = false;
};

int TabHeight(HWND hwnd, TabState* s) { return FontHeight(hwnd, FontOf(*s)) + 10; }

// Measures in the control's own font, which must be selected first. Tabs sit side by side from x
// 2, 20 pixels wider than their text: widths of 30 and 40 give 2..52 and 52..112. The result has
// one rectangle per tab, in list order.
std::vector<RECT> TabRects(HWND hwnd, TabState* s)
{
    std::vector<RECT> out;
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(*s));
    int x = 2, h = TabHeight(hwnd, s);
    for (const Tab& t : s->tabs) {
        SIZE sz{};
        GetTextExtentPoint32A(dc, t.text.c_str(), static_cast<int>(t.text.size()), &sz);
        out.push_back(RECT{x, 0, x + sz.cx + 20, h});
        x += sz.cx + 20;
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return out;
}

// The cast to int turns a WPARAM of -1 into a negative number, which is refused; with no tabs
// every index is refused.
bool Valid(const TabState* s, WPARAM i)
{
    return static_cast<int>(i) >= 0 && static_cast<size_t>(static_cast<int>(i)) < s->tabs.size();
}

// Choosing the current tab again does nothing, so the parent hears only of real changes.
void Choose(HWND hwnd, TabState* s, int i)
{
    if (i == s->current)
        return;
    NMHDR nm{};
    // A nonzero answer from the parent keeps the old tab. During this call TCM_GETCURSEL still
    // gives the old index.
    if (NotifyParentHeader(hwnd, &nm, TCN_SELCHANGING))
        return;
    // Set before TCN_SELCHANGE is sent, so a parent that asks for the selection in its handler
    // gets the new one.
    s->current = i;
    InvalidateRect(hwnd, nullptr, FALSE);
    NMHDR done{};
    NotifyParentHeader(hwnd, &done, TCN_SELCHANGE);
}

void Paint(HWND hwnd, TabState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillParentBackground(hwnd, dc, r);
    int h = TabHeight(hwnd, s);
    // The page starts one pixel above the bottom of the tabs, so its top border and their bottom
    // borders share a line.
    RECT page{r.left, r.top + h - 1, r.right, r.bottom};
    Fill(dc, page, kField);
    Frame(dc, page, kBorder);
    std::vector<RECT> rects = TabRects(hwnd, s);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT t = rects[i];
        bool cur = static_cast<int>(i) == s->current;
        // Other tabs start 2 pixels lower, which makes the current one stand taller.
        if (!cur)
            t.top += 2;
        Fill(dc, t, cur ? kField : kFace);
        Frame(dc, t, kBorder);
        if (cur) {
            // Paints over the shared border line under the current tab, apart from its side
            // borders, so that the tab runs into the page.
            RECT join{t.left + 1, t.bottom - 1, t.right - 1, t.bottom};
            Fill(dc, join, kField);
            RECT accent{t.left, t.top, t.right, t.top + 2};
            Fill(dc, accent, kAccent);
        }
        Text(dc, FontOf(*s), s->tabs[i].text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, kText);
        if (cur && s->focused) {
            RECT f = t;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TabState* s = TrackState<TabState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // Without this a dialog would use the arrow keys to move the focus and they would not reach
    // WM_KEYDOWN.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // The second press of a quick pair may come as a double click, so it selects a tab too.
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        std::vector<RECT> rects = TabRects(hwnd, s);
        for (size_t i = 0; i < rects.size(); ++i)
            if (PtInRect(&rects[i], p)) {
                if (GetFocus() != hwnd)
                    SetFocus(hwnd);
                Choose(hwnd, s, static_cast<int>(i));
                break;
            }
        return 0;
    }
    case WM_KEYDOWN:
        if (s->tabs.empty())
            return 0;
        // Movement stops at the first and last tab and does not wrap.
        if (wParam == VK_LEFT && s->current > 0)
            Choose(hwnd, s, s->current - 1);
        else if (wParam == VK_RIGHT && s->current + 1 < static_cast<int>(s->tabs.size()))
            Choose(hwnd, s, s->current + 1);
        return 0;
    case TCM_GETITEMCOUNT: return static_cast<LRESULT>(s->tabs.size());
    case TCM_INSERTITEMA: {
        auto* item = reinterpret_cast<const TCITEMA*>(lParam);
        if (!item)
            return -1;
        Tab t;
        if ((item->mask & TCIF_TEXT) && item->pszText)
            t.text = item->pszText;
        if (item->mask & TCIF_PARAM)
            t.param = item->lParam;
        // An index past the end appends the tab, and a negative one puts it first; the index
        // really used is returned.
        int at = std::clamp(static_cast<int>(wParam), 0, static_cast<int>(s->tabs.size()));
        s->tabs.insert(s->tabs.begin() + at, t);
        if (s->current < 0)
            s->current = 0;
        else if (s->current >= at && s->tabs.size() > 1)
            ++s->current;
        InvalidateRect(hwnd, nullptr, FALSE);
        return at;
    }
    case TCM_SETITEMA:
    case TCM_GETITEMA: {
        auto* item = reinterpret_cast<TCITEMA*>(lParam);
        if (!item || !Valid(s, wParam))
            return FALSE;
        Tab& t = s->tabs[wParam];
        if (message == TCM_SETITEMA) {
            if ((item->mask & TCIF_TEXT) && item->pszText)
                t.text = item->pszText;
            if (item->mask & TCIF_PARAM)
                t.param = item->lParam;
            InvalidateRect(hwnd, nullptr, FALSE);
        } else {
            if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
                // Leaves room for the terminator: "Options" with cchTextMax 4 is copied as "Opt".
                size_t n = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax - 1));
                std::memcpy(item->pszText, t.text.data(), n);
                item->pszText[n] = 0;
            }
            if (item->mask & TCIF_PARAM)
                item->lParam = t.param;
        }
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (!Valid(s, wParam))
            return FALSE;
        s->tabs.erase(s->tabs.begin() + static_cast<long>(wParam));
        // An index that falls off the end moves back to the last tab: with three tabs and current
        // 2, a deletion gives 1. Removing the only tab gives -1.
        if (s->current >= static_cast<int>(s->tabs.size()))
            s->current = static_cast<int>(s->tabs.size()) - 1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->current = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    case TCM_GETCURSEL: return s->current;
    case TCM_GETCURFOCUS: return s->current;
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
        if (!Valid(s, wParam))
            return -1;
        // The previous index is returned, and the parent is not asked, unlike in Choose.
        int old = s->current;
        s->current = static_cast<int>(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case TCM_GETITEMRECT: {
        std::vector<RECT> rects = TabRects(hwnd, s);
        if (!Valid(s, wParam) || !lParam)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = rects[wParam];
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        // FALSE: from the window rectangle to the display area; TRUE: the other way.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return 0;
        // The two directions undo each other. With a tab height of 26, the window rectangle 0, 0,
        // 200, 100 gives the display area 4, 29, 196, 96, and TRUE turns that back. The height
        // follows the font, so a new font calls for a new layout.
        int h = TabHeight(hwnd, s);
        if (wParam) {
            r->left -= 4;
            r->right += 4;
            r->top -= h + 3;
            r->bottom += 4;
        } else {
            r->left += 4;
            r->right -= 4;
            r->top += h + 3;
            r->bottom -= 4;
        }
        return 0;
    }
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterTabClass() { RegisterControlClass(WC_TABCONTROLA, TabProc); }

}  // namespace velto::win32::controls
