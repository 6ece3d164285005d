// The scroll-bar control ("SCROLLBAR"): a track with an arrow box at each end and a thumb. Its
// range, page and position are the window's SB_CTL scroll state (SetScrollInfo, GetScrollInfo);
// the mouse tells the parent through WM_VSCROLL (SBS_VERT) or WM_HSCROLL, as on Windows: the
// control itself moves only when the parent sets the new position. With SBS_SIZEGRIP it is a
// size box instead: ridged lines in the corner, and a drag resizes the parent window.

#include "platform/win32/controls/ControlKit.h"
#include "platform/win32/WinBackend.h"

#include <algorithm>

namespace velto::win32::controls {
namespace {

struct ScrollBarState {
    bool dragging = false;
    int grab = 0;  // pixel offset of the mouse inside the thumb while dragging
    POINT sizeFrom{};  // screen point where a size box drag began
    SIZE parentFrom{};  // the parent's outer size then
};

bool SizeGrip(HWND hwnd) { return (GetWindowLongPtrA(hwnd, GWL_STYLE) & SBS_SIZEGRIP) != 0; }

void PaintGrip(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    Fill(dc, r, kFace);
    // Three diagonal ridges toward the bottom right corner.
    for (int i = 1; i <= 3; ++i) {
        const int d = i * 4;
        for (int k = 0; k < d; ++k) {
            RECT dot{r.right - d + k, r.bottom - 1 - k, r.right - d + k + 1, r.bottom - k};
            Fill(dc, dot, kGrayText);
        }
    }
    EndPaint(hwnd, &ps);
}

// True when the size box took the message.
bool GripMessage(HWND hwnd, ScrollBarState* s, UINT message, LPARAM lParam)
{
    HWND parent = GetParent(hwnd);
    switch (message) {
    case WM_PAINT: PaintGrip(hwnd); return true;
    case WM_LBUTTONDOWN: {
        if (!s || !parent) return true;
        RECT outer;
        GetWindowRect(parent, &outer);
        s->parentFrom = {outer.right - outer.left, outer.bottom - outer.top};
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &at);
        s->sizeFrom = at;
        s->dragging = true;
        SetCapture(hwnd);
        return true;
    }
    case WM_MOUSEMOVE:
        if (s && s->dragging && parent) {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(hwnd, &at);
            const int width = std::max(1, static_cast<int>(s->parentFrom.cx + at.x - s->sizeFrom.x));
            const int height = std::max(1, static_cast<int>(s->parentFrom.cy + at.y - s->sizeFrom.y));
            SetWindowPos(parent, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return true;
    case WM_LBUTTONUP:
        if (s && s->dragging) {
            s->dragging = false;
            ReleaseCapture();
        }
        return true;
    default: return false;
    }
}

bool Vertical(HWND hwnd) { return (GetWindowLongPtrA(hwnd, GWL_STYLE) & SBS_VERT) != 0; }

SCROLLINFO Info(HWND hwnd)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(hwnd, SB_CTL, &si);
    return si;
}

// Lengths along the bar: the arrow box (as thick as the bar), the track between the boxes, and
// the thumb (in proportion to the page, at least 8 pixels).
struct Geometry {
    int length, box, track, thumb, thumbAt;
};

Geometry Measure(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    const bool v = Vertical(hwnd);
    Geometry g{};
    g.length = v ? r.bottom : r.right;
    g.box = std::min(v ? r.right : r.bottom, g.length / 2);
    g.track = std::max(0, g.length - 2 * g.box);
    SCROLLINFO si = Info(hwnd);
    const int span = std::max(1, si.nMax - si.nMin + 1);
    const int page = si.nPage ? static_cast<int>(si.nPage) : 1;
    g.thumb = std::min(g.track, std::max(8, static_cast<int>(static_cast<long long>(g.track) * page / span)));
    const int travel = std::max(1, si.nMax - si.nMin - std::max(page - 1, 0));
    g.thumbAt = g.box + static_cast<int>(static_cast<long long>(g.track - g.thumb) * (si.nPos - si.nMin) / travel);
    return g;
}

void Tell(HWND hwnd, WORD code, int pos = 0)
{
    if (HWND parent = GetParent(hwnd))
        SendMessageA(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                     reinterpret_cast<LPARAM>(hwnd));
}

int PosAtThumb(HWND hwnd, const Geometry& g, int thumbAt)
{
    SCROLLINFO si = Info(hwnd);
    const int page = si.nPage ? static_cast<int>(si.nPage) : 1;
    const int travel = std::max(0, si.nMax - si.nMin - std::max(page - 1, 0));
    const int room = std::max(1, g.track - g.thumb);
    const int along = std::clamp(thumbAt - g.box, 0, room);
    return si.nMin + static_cast<int>((static_cast<long long>(along) * travel + room / 2) / room);
}

void Paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const bool v = Vertical(hwnd);
    const Geometry g = Measure(hwnd);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    Fill(dc, r, kFace);
    auto span = [&](int from, int to) { return v ? RECT{r.left, from, r.right, to} : RECT{from, r.top, to, r.bottom}; };
    const COLORREF arrow = enabled ? kText : kGrayText;
    Chevron(dc, span(0, g.box), v ? -1 : -2, arrow);
    Chevron(dc, span(g.length - g.box, g.length), v ? 1 : 2, arrow);
    if (enabled && g.track > 0) {
        RECT thumb = span(g.thumbAt, g.thumbAt + g.thumb);
        InflateRect(&thumb, v ? -3 : 0, v ? 0 : -3);
        Fill(dc, thumb, kTrack);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ScrollBarState* s = TrackState<ScrollBarState>(hwnd, message);
    if (SizeGrip(hwnd) && GripMessage(hwnd, s, message, lParam))
        return 0;
    switch (message) {
    case WM_PAINT: Paint(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
        if (!s) return 0;
        const Geometry g = Measure(hwnd);
        const int at = Vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
        if (at < g.box) Tell(hwnd, SB_LINEUP);
        else if (at >= g.length - g.box) Tell(hwnd, SB_LINEDOWN);
        else if (at < g.thumbAt) Tell(hwnd, SB_PAGEUP);
        else if (at >= g.thumbAt + g.thumb) Tell(hwnd, SB_PAGEDOWN);
        else {
            s->dragging = true;
            s->grab = at - g.thumbAt;
            SetCapture(hwnd);
            return 0;
        }
        Tell(hwnd, SB_ENDSCROLL);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s && s->dragging) {
            const Geometry g = Measure(hwnd);
            const int at = Vertical(hwnd) ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            const int pos = PosAtThumb(hwnd, g, at - s->grab);
            // The track position is what GetScrollInfo gives with SIF_TRACKPOS meanwhile.
            velto::win32::SetScrollTrackPosition(hwnd, pos);
            Tell(hwnd, SB_THUMBTRACK, pos);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s && s->dragging) {
            s->dragging = false;
            ReleaseCapture();
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(hwnd, SB_CTL, &si);
            Tell(hwnd, SB_THUMBPOSITION, si.nTrackPos);
            Tell(hwnd, SB_ENDSCROLL);
        }
        return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterScrollBarClass() { RegisterControlClass("SCROLLBAR", ScrollBarProc); }

}  // namespace velto::win32::controls
