// The progress bar control: a bar filled in proportion to its position, or a moving block
// (PBS_MARQUEE) that advances on a timer while the marquee runs.

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>

namespace velto::win32::controls {
namespace {

// Keeps a range, a position and a step for each bar, and turns the PBM messages into changes of
// them. ProgressProc handles the messages; position changes go through SetPos, which clamps and
// requests a repaint, and Paint later draws from the stored state. While the marquee runs, the
// timer advances phase, and Paint draws a sliding block instead of the filled part.
constexpr UINT_PTR kMarqueeTimer = 1;

struct ProgressState {
    int lo = 0, hi = 100, pos = 0, step = 10;
    bool marquee = false;
    int phase = 0;
};

// Returns the old position, as the PBM messages expect. The upper bound is max(lo, hi) because
// std::clamp needs ordered bounds: with lo 50 and hi 10, the position becomes 50. Taking p as long
// long lets callers add a step or delta without int overflow before the clamp.
LRESULT SetPos(HWND hwnd, ProgressState* s, long long p)
{
    int old = s->pos;
    s->pos = static_cast<int>(std::clamp<long long>(p, s->lo, std::max(s->lo, s->hi)));
    if (s->pos != old)
        InvalidateRect(hwnd, nullptr, FALSE);
    return old;
}

void Paint(HWND hwnd, ProgressState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    Fill(dc, r, RGB(230, 230, 230));
    Frame(dc, r, kBorder);
    RECT in = r;
    InflateRect(&in, -1, -1);
    int width = in.right - in.left;
    bool vertical = (GetWindowLongPtrA(hwnd, GWL_STYLE) & PBS_VERTICAL) != 0;
    if (s->marquee) {
        // The block enters from beyond the left edge and leaves past the right. With width 200 the
        // block is 50 and the cycle 250: phase 0 puts x 50 pixels left of the inside, so nothing
        // shows, and phase 60 shows a block from 10 to 60.
        int block = std::max(8, width / 4);
        int x = in.left + (s->phase % (width + block)) - block;
        RECT bar{std::max(in.left, x), in.top, std::min(in.right, x + block), in.bottom};
        if (bar.right > bar.left)
            Fill(dc, bar, RGB(6, 176, 37));
    } else if (s->hi > s->lo) {
        long long span = static_cast<long long>(s->hi) - s->lo;
        if (vertical) {
            int h = static_cast<int>((static_cast<long long>(s->pos) - s->lo) * (in.bottom - in.top) / span);
            RECT bar{in.left, in.bottom - h, in.right, in.bottom};
            Fill(dc, bar, RGB(6, 176, 37));
        } else {
            int w = static_cast<int>((static_cast<long long>(s->pos) - s->lo) * width / span);
            RECT bar{in.left, in.top, in.left + w, in.bottom};
            Fill(dc, bar, RGB(6, 176, 37));
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ProgressState* s = TrackState<ProgressState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_TIMER:
        if (wParam == kMarqueeTimer) {
            s->phase += 6;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case PBM_SETRANGE: {
        LRESULT old = MAKELONG(static_cast<WORD>(s->lo), static_cast<WORD>(s->hi));
        s->lo = LOWORD(lParam);
        s->hi = HIWORD(lParam);
        // Clamps the position to the new range: 80 in 0..100 becomes 50 in 0..50. The repaint that
        // follows is unconditional, because the filled share changes even when the position does
        // not.
        SetPos(hwnd, s, s->pos);
        InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELONG(static_cast<WORD>(s->lo), static_cast<WORD>(s->hi));
        s->lo = static_cast<int>(wParam);
        s->hi = static_cast<int>(lParam);
        SetPos(hwnd, s, s->pos);
        InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    }
    case PBM_GETRANGE: return wParam ? s->lo : s->hi;
    case PBM_SETPOS: return SetPos(hwnd, s, static_cast<int>(wParam));
    case PBM_GETPOS: return s->pos;
    case PBM_DELTAPOS: return SetPos(hwnd, s, static_cast<long long>(s->pos) + static_cast<int>(wParam));
    case PBM_SETSTEP: {
        int old = s->step;
        s->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        // Stepping past the end starts again from the beginning, as the system's bar does.
        long long next = static_cast<long long>(s->pos) + s->step;
        // With range 0..100 and step 10, 95 goes to 105 and wraps to 5, while 90 stops at 100
        // exactly.
        if (next > s->hi)
            next = s->lo + (next - s->hi);
        return SetPos(hwnd, s, next);
    }
    case PBM_SETMARQUEE:
        s->marquee = wParam != 0 && (GetWindowLongPtrA(hwnd, GWL_STYLE) & PBS_MARQUEE);
        // Setting the timer again with the same id replaces the running one, so a repeated start
        // just changes the interval; an lParam of 0 means 30 ms.
        if (s->marquee)
            SetTimer(hwnd, kMarqueeTimer, lParam ? static_cast<UINT>(lParam) : 30, nullptr);
        else
            KillTimer(hwnd, kMarqueeTimer);
        InvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterProgressClass() { RegisterControlClass(PROGRESS_CLASSA, ProgressProc); }

}  // namespace velto::win32::controls
