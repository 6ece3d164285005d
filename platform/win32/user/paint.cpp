// Invalidation, painting, device contexts of windows, the non-client area and the default
// window procedure.

#include "platform/win32/Raster.h"
#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace velto::win32 {

std::recursive_mutex& UserLock();
Window* DeepestWindowAt(Window* top, POINT screen);
void SetActiveInternal(Window* w, bool byMouse);
cairo_region_t* RegionOf(HRGN h);  // GDI
// grab is how far into the thumb the press landed, counted along the bar from the thumb's start,
// as DefWindowProcA computes it.
void TrackScrollThumb(Window* w, bool vertical, int grab);

namespace {

// A reversed rectangle becomes an empty one instead of getting a negative size: left 10 and right
// 4 give width 0.
cairo_rectangle_int_t CR(const RECT& r)
{
    return {r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top)};
}

// The client area in its own coordinates, with the origin at 0, 0. Update regions are kept in
// these coordinates.
RECT ClientBounds(Window* w)
{
    return {0, 0, w->clientInWindow.right - w->clientInWindow.left, w->clientInWindow.bottom - w->clientInWindow.top};
}

// Adds (or with validate removes) an area in client coordinates to a window's update region,
// and optionally to its children's.
void ChangeUpdate(Window* w, const cairo_region_t* area, bool validate, bool erase, bool children)
{
    // BeginPaint leaves update null after taking the region, so it is created again on demand.
    if (!w->update)
        w->update = cairo_region_create();
    cairo_rectangle_int_t b = CR(ClientBounds(w));
    // The work is done on a copy cut to the client area. The caller's region is left as it was,
    // and nothing outside the client area gets into update.
    cairo_region_t* a = cairo_region_copy(area);
    cairo_region_intersect_rectangle(a, &b);
    if (validate) {
        // Once nothing is left to paint, a pending background erase is dropped as well.
        cairo_region_subtract(w->update, a);
        if (cairo_region_is_empty(w->update))
            w->erase = false;
    } else if (!cairo_region_is_empty(a)) {
        // The erase flag only accumulates: a later invalidation that does not ask for an erase
        // leaves an earlier request standing.
        cairo_region_union(w->update, a);
        if (erase)
            w->erase = true;
    }
    if (children) {
        for (Window* c : w->children) {
            cairo_region_t* ca = cairo_region_copy(a);
            // Goes from the parent's client coordinates to the child's. With the child at left 20
            // and its client area 2 further in, x = 30 becomes 30 - 20 - 2 = 8.
            cairo_region_translate(ca, -c->rect.left - c->clientInWindow.left, -c->rect.top - c->clientInWindow.top);
            // Below the first level the whole subtree is included, whatever the WS_CLIPCHILDREN
            // style of the windows in it.
            ChangeUpdate(c, ca, validate, erase, true);
            if (!validate) {
                // The child's frame shares the area too.
                cairo_rectangle_int_t fr = CR(c->rect);
                // c->rect is in the parent's client coordinates, so it is tested against the
                // untranslated area.
                if (cairo_region_contains_rectangle(a, &fr) != CAIRO_REGION_OVERLAP_OUT)
                    c->ncPaint = true;
            }
            cairo_region_destroy(ca);
        }
    }
    cairo_region_destroy(a);
}

// Decides whether RedrawWindow includes the children when its flags say nothing about them.
bool ClipsChildren(Window* w) { return (w->style & WS_CLIPCHILDREN) != 0; }

}  // namespace

void InvalidateAreaInTree(Window* top, const RECT& area)
{
    // area is in top-level window coordinates.
    RECT c = ClientRectInTop(top);
    cairo_rectangle_int_t r = CR(area);
    cairo_region_t* reg = cairo_region_create_rectangle(&r);
    // Shifts the area from the window's origin to its client origin, which is what ChangeUpdate
    // expects. Parts over the frame are cut off there, and the frame is marked for painting
    // separately.
    cairo_region_translate(reg, -c.left, -c.top);
    ChangeUpdate(top, reg, false, true, true);
    cairo_region_destroy(reg);
    top->ncPaint = true;
}

}  // namespace velto::win32

using namespace velto::win32;

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    cairo_region_t* area;
    // A usable region wins over the rectangle. With neither, the whole client area is meant.
    if (region && RegionOf(region)) {
        area = cairo_region_copy(RegionOf(region));
    } else if (rect) {
        cairo_rectangle_int_t r = CR(*rect);
        area = cairo_region_create_rectangle(&r);
    } else {
        cairo_rectangle_int_t r = CR(ClientBounds(w));
        area = cairo_region_create_rectangle(&r);
    }
    // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither flag, children are included unless
    // the window clips them.
    bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !ClipsChildren(w));
    {
        // The lock covers only the change of state. It is released before the messages below are
        // sent, as those run window procedures.
        std::lock_guard<std::recursive_mutex> g(UserLock());
        if (flags & RDW_INVALIDATE) {
            ChangeUpdate(w, area, false, (flags & RDW_ERASE) != 0, children);
            if (flags & RDW_FRAME)
                w->ncPaint = true;
        }
        if (flags & RDW_VALIDATE) {
            ChangeUpdate(w, area, true, false, children);
            if (flags & RDW_NOFRAME)
                w->ncPaint = false;
        }
        if (flags & RDW_INTERNALPAINT)
            w->internalPaint = true;
        if (flags & RDW_NOINTERNALPAINT)
            w->internalPaint = false;
    }
    cairo_region_destroy(area);
    if (flags & RDW_UPDATENOW) {
        // The window paints before its children, so that their contents end up on top of its own.
        UpdateWindow(hwnd);
        if (flags & RDW_ALLCHILDREN) {
            // The handles are collected before any painting, since a paint handler may create or
            // destroy windows. UpdateWindow looks each one up again and returns FALSE for those
            // that are gone.
            std::vector<HWND> kids;
            EnumChildWindows(hwnd, [](HWND h, LPARAM l) {
                reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
                return TRUE;
            }, reinterpret_cast<LPARAM>(&kids));
            for (HWND k : kids)
                UpdateWindow(k);
        }
    } else if (flags & RDW_ERASENOW) {
        // Reached only without RDW_UPDATENOW, where BeginPaint takes care of the erase during the
        // paint.
        if (w->erase) {
            HDC dc = GetDC(hwnd);
            SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(hwnd, dc);
            w->erase = false;
        }
    }
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    if (!hwnd) {
        // A null handle invalidates the whole client area of each top-level window, and rect is
        // ignored.
        for (Window* t : TopLevelWindows())
            InvalidateRect(t->handle(), nullptr, erase);
        return TRUE;
    }
    return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

// Validation stops at this window, so areas pending in its children are still painted.
BOOL ValidateRect(HWND hwnd, const RECT* rect) { return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN); }

BOOL ValidateRgn(HWND hwnd, HRGN region) { return RedrawWindow(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN); }

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    bool any = w->update && !cairo_region_is_empty(w->update);
    // The result is the bounding box of the region, so it may cover parts that need no painting.
    // The region itself stays pending.
    if (rect) {
        if (any) {
            cairo_rectangle_int_t e;
            cairo_region_get_extents(w->update, &e);
            *rect = {e.x, e.y, e.x + e.width, e.y + e.height};
        } else {
            *rect = {0, 0, 0, 0};
        }
    }
    // The erase is done now and the flag cleared, so that a following BeginPaint does not send
    // WM_ERASEBKGND for it again.
    if (any && erase && w->erase) {
        HDC dc = GetDC(hwnd);
        SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
        w->erase = false;
    }
    return any;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase)
{
    Window* w = WindowOf(hwnd);
    cairo_region_t* out = RegionOf(region);
    if (!w || !out)
        return ERROR;
    // Intersecting with an empty region clears the caller's region in place, so its handle stays
    // the same and only the contents change.
    cairo_region_t* empty = cairo_region_create();
    cairo_region_intersect(out, empty);
    cairo_region_destroy(empty);
    if (w->update)
        cairo_region_union(out, w->update);
    if (erase && w->erase && !cairo_region_is_empty(out)) {
        HDC dc = GetDC(hwnd);
        SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
        w->erase = false;
    }
    int n = cairo_region_num_rectangles(out);
    // One rectangle is a simple region, more are complex, and none is a null region.
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL UpdateWindow(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    if (w->ncPaint) {
        // The flag is cleared before the message goes out, so that a frame marked again by the
        // handler is kept for the next update.
        w->ncPaint = false;
        SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    }
    // internalPaint asks for a WM_PAINT even when the update region is empty.
    if ((w->update && !cairo_region_is_empty(w->update)) || w->internalPaint) {
        w->internalPaint = false;
        SendMessageA(hwnd, WM_PAINT, 0, 0);
        // A handler that never called BeginPaint leaves its region behind, and it is validated
        // here so that the same area does not stay pending. The handle is looked up again because
        // the handler may have destroyed the window.
        if (WindowOf(hwnd) && w->update && !cairo_region_is_empty(w->update))
            ValidateRect(hwnd, nullptr);
    }
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps)
{
    Window* w = WindowOf(hwnd);
    if (!w || !ps)
        return nullptr;
    // A pending frame is painted before the client area.
    if (w->ncPaint) {
        w->ncPaint = false;
        SendMessageA(hwnd, WM_NCPAINT, 1, 0);
    }
    // The pending area is moved out of the window before WM_ERASEBKGND is sent. What the erase
    // handler invalidates therefore starts a new region and is not lost.
    cairo_region_t* area = w->update ? cairo_region_copy(w->update) : cairo_region_create();
    w->internalPaint = false;
    if (w->update) {
        cairo_region_destroy(w->update);
        w->update = nullptr;
    }
    // Taken and cleared before the message for the same reason as the region.
    bool erase = w->erase;
    w->erase = false;
    // The DC is limited to the update region (in top-level surface coordinates).
    RECT c = ClientRectInTop(w);
    cairo_region_t* limit = cairo_region_copy(area);
    // The update region counts from the client origin and the limit from the top-level surface.
    // With the client area at 8, 30 in that surface, a region starting at 0, 0 moves to 8, 30.
    cairo_region_translate(limit, c.left, c.top);
    HDC dc = CreateWindowDC(w, true, limit);
    cairo_region_destroy(limit);
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = dc;
    cairo_rectangle_int_t e;
    cairo_region_get_extents(area, &e);
    // The bounding box in client coordinates, whereas the DC is limited to the exact region.
    ps->rcPaint = {e.x, e.y, e.x + e.width, e.y + e.height};
    cairo_region_destroy(area);
    ps->fErase = TRUE;
    if (erase)
        ps->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps)
{
    // Only the DC remains to be released, since BeginPaint has already emptied the update region.
    if (ps && ps->hdc)
        ReleaseWindowDC(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    if (!hwnd)
        return CreateScreenDC();
    // The second argument of CreateWindowDC chooses the client area, and false, as in GetWindowDC,
    // the whole window. A null limit adds no further clipping.
    Window* w = WindowOf(hwnd);
    return w ? CreateWindowDC(w, true, nullptr) : nullptr;
}

HDC GetWindowDC(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w ? CreateWindowDC(w, false, nullptr) : nullptr;
}

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    cairo_region_t* limit = nullptr;
    // The clip region counts only together with DCX_INTERSECTRGN. It is relative to the window or
    // to the client area, depending on DCX_WINDOW, and is moved into top-level coordinates.
    if (clip && RegionOf(clip) && (flags & DCX_INTERSECTRGN)) {
        limit = cairo_region_copy(RegionOf(clip));
        RECT c = (flags & DCX_WINDOW) ? WindowRectInTop(w) : ClientRectInTop(w);
        cairo_region_translate(limit, c.left, c.top);
    }
    HDC dc = CreateWindowDC(w, !(flags & DCX_WINDOW), limit);
    if (limit)
        cairo_region_destroy(limit);
    return dc;
}

int ReleaseDC(HWND, HDC hdc)
{
    if (!hdc)
        return 0;
    ReleaseWindowDC(hdc);
    return 1;
}

BOOL LockWindowUpdate(HWND) { return TRUE; }

// ---- The default window procedure ---------------------------------------------------------------------

namespace {

void FillSolid(HDC dc, const RECT& r, COLORREF color)
{
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void PaintNonClient(Window* w)
{
    // A whole-window DC, so all coordinates here count from the window's outer corner, as
    // clientInWindow does.
    HDC dc = CreateWindowDC(w, false, nullptr);
    RECT all{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    RECT in = NonClientInsets(w->style, w->exStyle, w->menu != nullptr);
    RECT client = w->clientInWindow;
    // Frame: a dark outline and the button-face colour between it and the client area.
    if (in.left || in.top || in.right || in.bottom) {
        HRGN frame = CreateRectRgnIndirect(&all);
        HRGN inner = CreateRectRgnIndirect(&client);
        // Takes the client area out of the fill, so that painting the frame does not wipe what the
        // window has drawn.
        CombineRgn(frame, frame, inner, RGN_DIFF);
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRgn(dc, frame, face);
        DeleteObject(face);
        DeleteObject(frame);
        DeleteObject(inner);
        if (w->isChild() && (w->style & (WS_BORDER | WS_THICKFRAME | WS_DLGFRAME))) {
            HBRUSH dark = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
            FrameRect(dc, &all, dark);
            DeleteObject(dark);
        }
    }
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. A plain bit test would also
    // accept a window that has just a border.
    if (w->isChild() && (w->style & WS_CAPTION) == WS_CAPTION) {
        // The caption starts inside the outer border, so the client edge is taken off the inset,
        // with a minimum of 1. An inset of 5 with an edge of 2 gives 3.
        int b = std::max<LONG>(in.left - ((w->exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0), 1);
        int h = (w->exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
        RECT cap{b, b, all.right - b, b + h - 1};
        // A child's caption shows as active while the focus is in the child or in one of its
        // descendants.
        bool active = TopLevelOf(w) && (GetFocus() == w->handle() || IsChild(w->handle(), GetFocus()));
        FillSolid(dc, cap, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
        if (w->style & WS_SYSMENU) {
            // The close box: a cross in the caption's right end.
            int size = h - 1;
            int x0 = cap.right - size, y0 = cap.top;
            HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_CAPTIONTEXT));
            HGDIOBJ old = SelectObject(dc, pen);
            // The cross keeps a margin of a third of the box: with size 18 it runs from 6 to 12.
            // LineTo leaves out its end point, hence the extra pixel at each end.
            int m = size / 3;
            MoveToEx(dc, x0 + m, y0 + m, nullptr);
            LineTo(dc, x0 + size - m + 1, y0 + size - m + 1);
            MoveToEx(dc, x0 + size - m, y0 + m, nullptr);
            LineTo(dc, x0 + m - 1, y0 + size - m + 1);
            // The pen must be out of the DC before it is deleted.
            SelectObject(dc, old);
            DeleteObject(pen);
            // Keeps the title text from running under the close box.
            cap.right -= size;
        }
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        RECT text = cap;
        text.left += 6;
        DrawTextA(dc, w->text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, old);
    }
    // A scroll bar: an arrow box at each end, the thumb on the track between them. With nothing
    // to scroll the arrows are grey and there is no thumb.
    auto bar = [&](const RECT& r, const ScrollState& s, bool vertical) {
        FillSolid(dc, r, GetSysColor(COLOR_SCROLLBAR));
        int box, track;
        ScrollBarParts(vertical ? r.bottom - r.top : r.right - r.left, vertical ? r.right - r.left : r.bottom - r.top,
                       &box, &track);
        // Turns a stretch along the bar into a rectangle, so that the rest serves both directions.
        auto span = [&](int from, int to) {
            return vertical ? RECT{r.left, r.top + from, r.right, r.top + to}
                            : RECT{r.left + from, r.top, r.left + to, r.bottom};
        };
        int at, thumb;
        ScrollThumbSpan(s, track, &at, &thumb);
        // An empty thumb means there is nothing to scroll, even if the bar is enabled.
        const bool scrolls = s.enabled && thumb > 0;
        const COLORREF arrow = GetSysColor(scrolls ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        controls::Chevron(dc, span(0, box), vertical ? -1 : -2, arrow);
        // The second arrow follows the track: with a box of 16 and a track of 68 it covers 84 to
        // 100.
        controls::Chevron(dc, span(box + track, 2 * box + track), vertical ? 1 : 2, arrow);
        if (scrolls) {
            // The thumb position counts from the start of the track, so the first arrow box is
            // added.
            RECT t = span(box + at, box + at + thumb);
            InflateRect(&t, vertical ? -2 : 0, vertical ? 0 : -2);
            FillSolid(dc, t, GetSysColor(COLOR_BTNSHADOW));
        }
    };
    // The bars lie just outside the client area, to its right and below it. HitTest uses the same
    // strips, so change both together.
    if (w->style & WS_VSCROLL)
        bar({client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom}, w->vscroll, true);
    if (w->style & WS_HSCROLL)
        bar({client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)}, w->hscroll, false);
    if (w->menu && !w->isChild()) {
        RECT mb{in.left, client.top - GetSystemMetrics(SM_CYMENU) - ((w->style & WS_HSCROLL) ? 0 : 0), all.right - in.right,
                client.top};
        // This is only the background. DefWindowProcA calls PaintMenuBar after this function has
        // returned.
        FillSolid(dc, mb, GetSysColor(COLOR_MENUBAR));
    }
    ReleaseWindowDC(dc);
}

// Moves or sizes a child window with the mouse, as the system's move and size loop does:
// WM_ENTERSIZEMOVE, then WM_MOVING or WM_SIZING and the new position for each mouse move,
// WM_EXITSIZEMOVE when the button goes up (Escape puts the window back).
void MoveSizeLoop(Window* w, LRESULT hit, POINT start)
{
    HWND h = w->handle();
    // Each step starts again from this rectangle and the total mouse offset, so limits applied on
    // the way do not add up to a drift. Escape returns to it too.
    RECT origin = w->rect;
    SendMessageA(h, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(h);
    // The system's limits go in as defaults, and the window may change them when it handles
    // WM_GETMINMAXINFO.
    MINMAXINFO mmi{};
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    SendMessageA(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    MSG msg;
    for (;;) {
        // Messages dispatched in the loop may destroy the window. That is why the loop works with
        // the handle and does not touch w again.
        if (!WindowOf(h))
            return;
        // Zero means WM_QUIT, which is posted again for the outer message loop before this one
        // ends.
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            SetWindowPos(h, nullptr, origin.left, origin.top, origin.right - origin.left, origin.bottom - origin.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP)
            break;
        // Other mouse messages are dropped during the drag, while paints, timers and the rest are
        // dispatched as usual.
        if (msg.message != WM_MOUSEMOVE && msg.message != WM_NCMOUSEMOVE) {
            if (msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST)
                DispatchMessageA(&msg);
            continue;
        }
        // Both points are in screen coordinates, so the offset does not depend on the window
        // moving under the pointer.
        int dx = msg.pt.x - start.x, dy = msg.pt.y - start.y;
        RECT r = origin;
        if (hit == HTCAPTION) {
            OffsetRect(&r, dx, dy);
            // The handler receives the rectangle itself and may change it. Whatever it leaves
            // there is the position that gets applied.
            SendMessageA(h, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
        } else {
            // The dragged edge stops at the minimum size and the opposite one stays put. With left
            // 100, right 300, a minimum of 120 and dx = 100, left becomes min(200, 180) = 180.
            if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT)
                r.left = std::min<LONG>(r.left + dx, r.right - mmi.ptMinTrackSize.x);
            if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT)
                r.right = std::max<LONG>(r.right + dx, r.left + mmi.ptMinTrackSize.x);
            if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT)
                r.top = std::min<LONG>(r.top + dy, r.bottom - mmi.ptMinTrackSize.y);
            if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT)
                r.bottom = std::max<LONG>(r.bottom + dy, r.top + mmi.ptMinTrackSize.y);
            // The edge codes of WM_SIZING follow the hit codes in the same order: HTLEFT 10
            // becomes WMSZ_LEFT 1 and HTBOTTOMRIGHT 17 becomes WMSZ_BOTTOMRIGHT 8.
            SendMessageA(h, WM_SIZING, static_cast<WPARAM>(hit - 9), reinterpret_cast<LPARAM>(&r));
        }
        SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ReleaseCapture();
    if (WindowOf(h))
        SendMessageA(h, WM_EXITSIZEMOVE, 0, 0);
}

LRESULT HitTest(Window* w, POINT screen)
{
    RECT wr;
    GetWindowRect(w->handle(), &wr);
    if (!PtInRect(&wr, screen))
        return HTNOWHERE;
    // clientInWindow counts from the window's corner, so the screen point is converted to match.
    // The client area is tested first, and all later tests concern the frame.
    POINT p{screen.x - wr.left, screen.y - wr.top};
    if (PtInRect(&w->clientInWindow, p))
        return HTCLIENT;
    const RECT& c = w->clientInWindow;
    if ((w->style & WS_VSCROLL) && p.x >= c.right && p.x < c.right + GetSystemMetrics(SM_CXVSCROLL) && p.y >= c.top &&
        p.y < c.bottom)
        return HTVSCROLL;
    if ((w->style & WS_HSCROLL) && p.y >= c.bottom && p.y < c.bottom + GetSystemMetrics(SM_CYHSCROLL) &&
        p.x >= c.left && p.x < c.right)
        return HTHSCROLL;
    if (w->menu && !w->isChild() && p.y < c.top)
        return HTMENU;
    if (w->isChild() && (w->style & WS_CAPTION) == WS_CAPTION) {
        // Scroll bars and menu are left out of the insets, so in.top is the lower end of the
        // caption alone.
        RECT in = NonClientInsets(w->style & ~(WS_VSCROLL | WS_HSCROLL), w->exStyle, false);
        int b = in.left;
        // The strip above b is not caption, so it is left for the sizing border below.
        if (p.y >= b && p.y < in.top) {
            int width = wr.right - wr.left;
            if ((w->style & WS_SYSMENU) && p.x >= width - b - GetSystemMetrics(SM_CYCAPTION))
                return HTCLOSE;
            return HTCAPTION;
        }
    }
    if (w->style & WS_THICKFRAME) {
        int width = wr.right - wr.left, height = wr.bottom - wr.top;
        int f = GetSystemMetrics(SM_CXFRAME);
        bool left = p.x < f, right = p.x >= width - f, top = p.y < f, bottom = p.y >= height - f;
        // Corners come before edges, because a point in a corner also satisfies both edge tests.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    return HTBORDER;
}

}  // namespace

namespace velto::win32 {
// Returns true when it has dealt with the message, and its answer is then in result.
bool MenuDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
}  // namespace velto::win32

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return 0;
    // Menu handling gets every message first, and the switch below sees only what it declines.
    if (LRESULT handled = 0; MenuDefWindowProc(hwnd, message, wParam, lParam, &handled))
        return handled;
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        // The title is stored here, so a window procedure that handles WM_NCCREATE without passing
        // it on must set its text another way.
        if (cs && cs->lpszName)
            w->text = cs->lpszName;
        return TRUE;
    }
    case WM_NCCALCSIZE: return 0;
    case WM_NCHITTEST: return HitTest(w, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT:
        PaintNonClient(w);
        if (w->menu && !w->isChild())
            PaintMenuBar(hwnd);
        return 0;
    case WM_NCACTIVATE:
        // Only marks the frame. UpdateWindow or BeginPaint sends the WM_NCPAINT later.
        w->ncPaint = true;
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Even without drawing anything, this pair empties the update region and has the
        // background erased if that was pending.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        // Without a class brush the answer is 0, not erased. A brush given as COLOR_WINDOW + 1
        // arrives as 6 and becomes system colour 5.
        HBRUSH b = w->cls->wc.hbrBackground;
        if (!b)
            return 0;
        // A class brush may be a system colour index plus one.
        if (reinterpret_cast<ULONG_PTR>(b) <= 31)
            b = GetSysColorBrush(static_cast<int>(reinterpret_cast<ULONG_PTR>(b)) - 1);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, b);
        return 1;
    }
    case WM_SETTEXT:
        // A null pointer clears the text. A top-level title is shown by the backend, if there is
        // one, while a child's caption is repainted with its frame.
        w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        if (!w->isChild()) {
            if (Backend* b = CurrentBackend())
                b->titleChanged(w);
        } else {
            w->ncPaint = true;
        }
        return TRUE;
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPSTR>(lParam);
        int size = static_cast<int>(wParam);
        if (!out || size <= 0)
            return 0;
        // The buffer size includes the terminator: "Hello" with a size of 4 gives "Hel" and
        // returns 3.
        int n = std::min<int>(size - 1, static_cast<int>(w->text.size()));
        std::memcpy(out, w->text.data(), static_cast<size_t>(n));
        out[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system, so they are masked
        // off before comparing: 0xF063 still counts as SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        default: return 0;
        }
    case WM_MOUSEACTIVATE:
        if (w->isChild()) {
            // The question climbs to the parents, and the first nonzero answer decides. Without
            // one the window is activated.
            LRESULT r = SendMessageA(w->parent->handle(), WM_MOUSEACTIVATE, wParam, lParam);
            if (r)
                return r;
        }
        return MA_ACTIVATE;
    case WM_SETCURSOR:
        // The parent may set the cursor first, and a nonzero answer stops the child from replacing
        // it.
        if (w->isChild() && SendMessageA(w->parent->handle(), WM_SETCURSOR, wParam, lParam))
            return TRUE;
        if (LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT) {
            // A class without a cursor leaves the cursor to the window.
            if (!w->cls->wc.hCursor)
                return FALSE;
            SetCursor(w->cls->wc.hCursor);
            return TRUE;
        }
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return FALSE;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // Wheel messages climb from child to parent until a window procedure keeps them or the
        // top-level window is reached.
        if (w->isChild())
            return SendMessageA(w->parent->handle(), message, wParam, lParam);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // The second click of a double click on a scroll bar scrolls like the first.
        if (wParam != static_cast<WPARAM>(HTVSCROLL) && wParam != static_cast<WPARAM>(HTHSCROLL))
            return 0;
        [[fallthrough]];
    case WM_NCLBUTTONDOWN:
        // HTLEFT to HTBOTTOMRIGHT are consecutive codes, 10 to 17, so the range covers all edges
        // and corners. Only child windows are moved by this loop.
        if (w->isChild() && (wParam == static_cast<WPARAM>(HTCAPTION) ||
                             (wParam >= static_cast<WPARAM>(HTLEFT) && wParam <= static_cast<WPARAM>(HTBOTTOMRIGHT)))) {
            SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // raised and told (WM_CHILDACTIVATE)
            MoveSizeLoop(w, static_cast<LRESULT>(wParam), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        }
        if (wParam == static_cast<WPARAM>(HTVSCROLL) || wParam == static_cast<WPARAM>(HTHSCROLL)) {
            // A press on the thumb drags it; a click beside it scrolls a page towards the click.
            bool vertical = wParam == static_cast<WPARAM>(HTVSCROLL);
            const ScrollState& st = vertical ? w->vscroll : w->hscroll;
            if (!st.enabled)
                return 0;
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT wr;
            GetWindowRect(hwnd, &wr);
            const RECT& c = w->clientInWindow;
            int box, len;
            ScrollBarParts(vertical ? c.bottom - c.top : c.right - c.left,
                           GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL), &box, &len);
            // The position counts from the start of the track: negative on the first arrow, len or
            // more on the second. With a box of 16 and a track of 68, pixel 10 gives -6 and pixel
            // 90 gives 74.
            int at = (vertical ? p.y - wr.top - c.top : p.x - wr.left - c.left) - box;
            UINT msg = vertical ? WM_VSCROLL : WM_HSCROLL;
            // The arrows step one line, when there is something to scroll.
            if (at < 0 || at >= len) {
                // The sum is done in long long because a full int range would overflow. There is
                // something to scroll when the range exceeds the page: 0 to 99 with a page of 10
                // is 100 > 10. A page of 0 counts as 1.
                if (static_cast<long long>(st.max) - st.min + 1 > std::max(st.page, 1)) {
                    SendMessageA(hwnd, msg, at < 0 ? SB_LINEUP : SB_LINEDOWN, 0);
                    // SB_ENDSCROLL closes the single step, so a handler that waits for the end of
                    // scrolling gets it here too.
                    SendMessageA(hwnd, msg, SB_ENDSCROLL, 0);
                }
                return 0;
            }
            int start, thumb;
            ScrollThumbSpan(st, len, &start, &thumb);
            if (thumb > 0 && at >= start && at < start + thumb) {
                // The distance into the thumb is passed on, so that the thumb need not jump to the
                // pointer when the drag starts.
                TrackScrollThumb(w, vertical, at - start);
                return 0;
            }
            if (thumb == 0)
                return 0;
            SendMessageA(hwnd, msg, at < start ? SB_PAGEUP : SB_PAGEDOWN, 0);
            SendMessageA(hwnd, msg, SB_ENDSCROLL, 0);
        }
        return 0;
    case WM_NCLBUTTONUP:
        // The close is posted, not sent, so the window is not destroyed while this message is
        // still being handled.
        if (w->isChild() && wParam == HTCLOSE)
            PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        return 0;
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_CONTEXTMENU carries screen coordinates. Each is cut to 16 bits, and GET_X_LPARAM and
        // GET_Y_LPARAM restore the sign, as for a monitor left of the main one.
        ClientToScreen(hwnd, &p);
        SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
        return 0;
    }
    case WM_CONTEXTMENU:
        if (w->isChild())
            return SendMessageA(w->parent->handle(), message, wParam, lParam);
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 of lParam is set while Alt is held, so F4 alone does not close the window.
        if (wParam == VK_F4 && (lParam & (1 << 29)) && !w->isChild())
            PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        // WM_MOVE and WM_SIZE are derived here from WM_WINDOWPOSCHANGED. A window procedure that
        // keeps that message to itself does not get them from this place. The position sent is
        // that of the client area, not of the frame.
        if (wp && !(wp->flags & SWP_NOMOVE))
            SendMessageA(hwnd, WM_MOVE, 0,
                         MAKELPARAM(static_cast<WORD>(w->rect.left + w->clientInWindow.left),
                                    static_cast<WORD>(w->rect.top + w->clientInWindow.top)));
        if (wp && !(wp->flags & SWP_NOSIZE))
            SendMessageA(hwnd, WM_SIZE, w->maximized ? SIZE_MAXIMIZED : w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                         MAKELPARAM(static_cast<WORD>(w->clientInWindow.right - w->clientInWindow.left),
                                    static_cast<WORD>(w->clientInWindow.bottom - w->clientInWindow.top)));
        return 0;
    }
    case WM_GETMINMAXINFO: return 0;
    case WM_SETICON: {
        // The former icon is returned to the sender and not destroyed. Any type other than
        // ICON_SMALL selects the big icon.
        HICON old = wParam == ICON_SMALL ? w->smallIcon : w->bigIcon;
        (wParam == ICON_SMALL ? w->smallIcon : w->bigIcon) = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_SMALL ? w->smallIcon : w->bigIcon);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        // Edits and list boxes get the window colour, the others the button face. The text
        // background and the returned brush use the same colour, so no boxes show behind the text.
        bool edit = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
        SetBkColor(dc, GetSysColor(edit ? COLOR_WINDOW : COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_PRINT:
    case WM_PRINTCLIENT: return 0;
    default: return 0;
    }
}

BOOL PrintWindow(HWND hwnd, HDC hdc, UINT flags)
{
    Window* w = WindowOf(hwnd);
    if (!w || !hdc)
        return FALSE;
    // Bring the window's own raster up to date, then copy it.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The pixels are read through the top-level window's DC, so the source rectangle is taken in
    // its coordinates, also when a child is printed. The copy lands at 0, 0 of the given DC.
    Window* top = TopLevelOf(w);
    HDC src = CreateWindowDC(top, false, nullptr);
    RECT r = (flags & PW_CLIENTONLY) ? ClientRectInTop(w) : WindowRectInTop(w);
    BOOL ok = BitBlt(hdc, 0, 0, r.right - r.left, r.bottom - r.top, src, r.left, r.top, SRCCOPY);
    ReleaseWindowDC(src);
    return ok;
}
