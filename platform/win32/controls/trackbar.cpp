// The trackbar control: a thumb on a track over a range, with ticks; the mouse and the keys
// move it and tell the parent through WM_HSCROLL (WM_VSCROLL for TBS_VERT).

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>

namespace velto::win32::controls {
namespace {

// Half the thumb is 5 pixels, less than the margin of 8, so the thumb stays inside the client area
// even at either end of the track.
constexpr int kThumb = 10, kMargin = 8;

// Messages set lo and hi separately, so lo may lie above hi for a while; the range then collapses
// to lo. A freq of 0 means no ticks.
struct TrackbarState {
    int lo = 0, hi = 100, pos = 0;
    int freq = 1, page = 20, line = 1;
    bool focused = false, dragging = false;
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }
bool Vertical(HWND hwnd) { return (StyleOf(hwnd) & TBS_VERT) != 0; }

// Takes a long long so that a position plus a page can't overflow before it is clamped. The upper
// bound is max(lo, hi) because std::clamp needs ordered bounds: with lo 50 and hi 10 the result is
// 50. Repaints on a change but doesn't tell the parent; that is left to the caller.
void SetPos(HWND hwnd, TrackbarState* s, long long p)
{
    int v = static_cast<int>(std::clamp<long long>(p, s->lo, std::max(s->lo, s->hi)));
    if (v != s->pos) {
        s->pos = v;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// The message has room for 16 bits of the position, so a parent with a larger range has to ask
// with TBM_GETPOS. The send is synchronous: the parent's handler runs before this returns.
void Tell(HWND hwnd, TrackbarState* s, WORD code)
{
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageA(parent, Vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(s->pos)),
                     reinterpret_cast<LPARAM>(hwnd));
}

// The track's length in pixels and the pixel of a position along it.
int Length(HWND hwnd)
{
    RECT r;
    GetClientRect(hwnd, &r);
    int len = Vertical(hwnd) ? r.bottom - r.top : r.right - r.left;
    // At least 1, because PosAt divides by it, even when the window is smaller than its margins.
    return std::max(1, len - 2 * kMargin);
}
int PixelOf(HWND hwnd, const TrackbarState* s, int p)
{
    // An empty range would divide by zero. With a client width of 216 the length is 200, so
    // position 25 of 0 to 100 lands on pixel 8 + 25 * 200 / 100 = 58.
    int span = std::max(1, s->hi - s->lo);
    return kMargin + static_cast<int>(static_cast<long long>(p - s->lo) * Length(hwnd) / span);
}
int PosAt(HWND hwnd, const TrackbarState* s, int pixel)
{
    // The inverse of PixelOf, where adding half the length rounds to the nearest position. With
    // length 200 and range 0 to 100, pixel 59 gives (51 * 100 + 100) / 200 = 26.
    int span = std::max(0, s->hi - s->lo);
    long long p = s->lo + (static_cast<long long>(pixel - kMargin) * span + Length(hwnd) / 2) / Length(hwnd);
    // A drag can report pixels outside the window, so the result is brought back into the range.
    return static_cast<int>(std::clamp<long long>(p, s->lo, std::max(s->lo, s->hi)));
}

void Paint(HWND hwnd, TrackbarState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    // WM_ERASEBKGND erases nothing, so the whole background has to be laid down here before the
    // parts are drawn over it.
    FillParentBackground(hwnd, dc, r);
    bool vert = Vertical(hwnd);
    bool enabled = IsWindowEnabled(hwnd);
    int mid = vert ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2 - 2;
    int a = PixelOf(hwnd, s, s->lo), b = PixelOf(hwnd, s, s->hi), t = PixelOf(hwnd, s, s->pos);
    RECT track = vert ? RECT{mid - 2, a, mid + 2, b} : RECT{a, mid - 2, b, mid + 2};
    Fill(dc, track, kTrack);
    RECT done = vert ? RECT{mid - 2, a, mid + 2, t} : RECT{a, mid - 2, t, mid + 2};
    Fill(dc, done, enabled ? kAccent : kGrayText);
    // A freq of 0 would keep the loop below from ending.
    if (!(StyleOf(hwnd) & TBS_NOTICKS) && s->freq > 0 && s->hi > s->lo) {
        // A 64-bit counter, since stepping past an hi near the int limit would overflow an int.
        for (long long p = s->lo; p <= s->hi; p += s->freq) {
            int x = PixelOf(hwnd, s, static_cast<int>(p));
            RECT tick = vert ? RECT{mid + 9, x, mid + 13, x + 1} : RECT{x, mid + 9, x + 1, mid + 13};
            Fill(dc, tick, kBorder);
        }
    }
    RECT thumb = vert ? RECT{mid - 8, t - kThumb / 2, mid + 8, t + kThumb / 2}
                      : RECT{t - kThumb / 2, mid - 8, t + kThumb / 2, mid + 8};
    Fill(dc, thumb, enabled ? (s->dragging ? kButtonDown : kButton) : kFace);
    Frame(dc, thumb, enabled ? kAccent : kBorder);
    if (s->focused) {
        RECT f = r;
        DrawFocusRect(dc, &f);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TrackProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TrackbarState* s = TrackState<TrackbarState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    // Makes a dialog leave the arrow keys to this control instead of moving the focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    // The second press of a quick pair arrives as a double click and has to move the thumb as
    // well.
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // The words are signed: with the mouse captured, a point left of or above the window is
        // negative.
        int pixel = Vertical(hwnd) ? static_cast<short>(HIWORD(lParam)) : static_cast<short>(LOWORD(lParam));
        s->dragging = true;
        // Keeps the moves and the button release coming while the mouse is outside the window.
        SetCapture(hwnd);
        SetPos(hwnd, s, PosAt(hwnd, s, pixel));
        Tell(hwnd, s, TB_THUMBTRACK);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->dragging) {
            int pixel = Vertical(hwnd) ? static_cast<short>(HIWORD(lParam)) : static_cast<short>(LOWORD(lParam));
            int before = s->pos;
            SetPos(hwnd, s, PosAt(hwnd, s, pixel));
            // Moves within the same position send the parent nothing.
            if (s->pos != before)
                Tell(hwnd, s, TB_THUMBTRACK);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->dragging) {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this procedure
            // before it returns. The parent is told last, when the state is settled.
            s->dragging = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            Tell(hwnd, s, TB_THUMBPOSITION);
            Tell(hwnd, s, TB_ENDTRACK);
        }
        return 0;
    case WM_CAPTURECHANGED: s->dragging = false; return 0;
    case WM_KEYDOWN: {
        WORD code;
        long long p = s->pos;
        switch (wParam) {
        case VK_LEFT:
        case VK_UP: code = TB_LINEUP; p -= s->line; break;
        case VK_RIGHT:
        case VK_DOWN: code = TB_LINEDOWN; p += s->line; break;
        case VK_PRIOR: code = TB_PAGEUP; p -= s->page; break;
        case VK_NEXT: code = TB_PAGEDOWN; p += s->page; break;
        case VK_HOME: code = TB_TOP; p = s->lo; break;
        case VK_END: code = TB_BOTTOM; p = s->hi; break;
        default: return 0;
        }
        // The parent is told even if the position was already at the limit and didn't move.
        SetPos(hwnd, s, p);
        Tell(hwnd, s, code);
        Tell(hwnd, s, TB_ENDTRACK);
        return 0;
    }
    case TBM_GETPOS: return s->pos;
    case TBM_GETRANGEMIN: return s->lo;
    case TBM_GETRANGEMAX: return s->hi;
    case TBM_SETPOS: SetPos(hwnd, s, static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
        // Signed 16-bit ends, the minimum in the low word; a wider range needs the two separate
        // messages below.
        s->lo = static_cast<short>(LOWORD(lParam));
        s->hi = static_cast<short>(HIWORD(lParam));
        SetPos(hwnd, s, s->pos);
        // Needed although SetPos may have repainted: an unchanged position has a new pixel in a
        // new range.
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TBM_SETRANGEMIN:
        s->lo = static_cast<int>(lParam);
        SetPos(hwnd, s, s->pos);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TBM_SETRANGEMAX:
        s->hi = static_cast<int>(lParam);
        SetPos(hwnd, s, s->pos);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TBM_SETTICFREQ:
        s->freq = std::max(0, static_cast<int>(wParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case TBM_CLEARTICS: s->freq = 0; InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case TBM_GETNUMTICS:
        if ((StyleOf(hwnd) & TBS_NOTICKS) || s->freq <= 0)
            return 0;
        return (s->hi - s->lo) / s->freq + 1 + ((s->hi - s->lo) % s->freq ? 1 : 0);
    case TBM_SETPAGESIZE: {
        int old = s->page;
        s->page = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETPAGESIZE: return s->page;
    case TBM_SETLINESIZE: {
        int old = s->line;
        s->line = static_cast<int>(lParam);
        return old;
    }
    case TBM_GETLINESIZE: return s->line;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterTrackbarClass() { RegisterControlClass(TRACKBAR_CLASSA, TrackProc); }

}  // namespace velto::win32::controls
