// The up-down control: two arrows that step a 32-bit position inside a range, with an optional
// buddy window (the control before it with UDS_AUTOBUDDY) that shows the position as text
// (UDS_SETBUDDYINT).

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace velto::win32::controls {
namespace {

// lo may be above hi, which is a reversed range: the up arrow then lowers the number. The buddy is
// not owned and can be destroyed first, hence the IsWindow tests before it is used.
struct UpDownState {
    int lo = 0, hi = 100;
    int pos = 0;
    HWND buddy = nullptr;
    int pressed = 0;  // 1 up arrow, -1 down arrow
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)); }

void ShowInBuddy(HWND hwnd, UpDownState* s)
{
    if (s->buddy && IsWindow(s->buddy) && (StyleOf(hwnd) & UDS_SETBUDDYINT))
        SetWindowTextA(s->buddy, std::to_string(s->pos).c_str());
}

// The position, read back from the buddy's text when the buddy shows it.
int ReadPos(HWND hwnd, UpDownState* s, bool* error)
{
    if (error)
        *error = false;
    // The user may have typed into the buddy, so its text outranks the stored position. Thousands
    // separators are dropped, so "1,250" reads as 1250.
    if (s->buddy && IsWindow(s->buddy) && (StyleOf(hwnd) & UDS_SETBUDDYINT)) {
        std::string t = TextOf(s->buddy);
        t.erase(std::remove(t.begin(), t.end(), ','), t.end());
        char* end = nullptr;
        long long v = std::strtoll(t.c_str(), &end, 10);
        // No digits were parsed, as with an empty text: the stored position stays and the caller
        // hears of the error. Text after a number is ignored, so "12abc" counts as 12.
        if (end == t.c_str()) {
            if (error)
                *error = true;
        } else {
            s->pos = static_cast<int>(std::clamp<long long>(v, std::min(s->lo, s->hi), std::max(s->lo, s->hi)));
        }
    }
    return s->pos;
}

// The ends are sorted first because std::clamp needs ordered bounds and the range may be reversed.
int Clamp(const UpDownState* s, long long v) { return static_cast<int>(std::clamp<long long>(v, std::min(s->lo, s->hi), std::max(s->lo, s->hi))); }

void AttachBuddy(HWND hwnd, UpDownState* s, HWND buddy)
{
    // The buddy is recorded even when no alignment style asks for the two windows to be moved.
    s->buddy = buddy;
    DWORD style = StyleOf(hwnd);
    if (!buddy || !(style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)))
        return;
    // Sit against the buddy's edge, as tall as the buddy, and narrow the buddy to make room.
    RECT b, me;
    GetWindowRect(buddy, &b);
    GetWindowRect(hwnd, &me);
    HWND parent = GetParent(hwnd);
    // SetWindowPos places a child in its parent's coordinates, so both corners are converted from
    // screen coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&b), 2);
    int w = std::max(12, static_cast<int>(me.right - me.left));
    if (style & UDS_ALIGNRIGHT) {
        // The extra pixel makes the two windows overlap by one column. For a buddy from 10 to 110
        // and w 16, the buddy shrinks to 85 and ends at 95, while the arrows run from 94 to 110.
        SetWindowPos(buddy, nullptr, 0, 0, b.right - b.left - w + 1, b.bottom - b.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(hwnd, nullptr, b.right - w, b.top, w, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(buddy, nullptr, b.left + w - 1, b.top, b.right - b.left - w + 1, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(hwnd, nullptr, b.left, b.top, w, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// One step in the direction of an arrow (1 up, -1 down): asks the parent first.
void Step(HWND hwnd, UpDownState* s, int direction)
{
    // Picks up a number typed since the last step, so the step starts from what the user sees.
    ReadPos(hwnd, s, nullptr);
    // Up moves towards hi: with lo 100 and hi 0 it steps by -1.
    int delta = s->lo <= s->hi ? direction : -direction;
    NMUPDOWN nm{};
    nm.iPos = s->pos;
    nm.iDelta = delta;
    if (NotifyParentHeader(hwnd, &nm.hdr, UDN_DELTAPOS))
        return;
    // Reads the delta back from the structure, as the parent may have changed it while handling
    // UDN_DELTAPOS. The sum is 64-bit so it can't overflow near the int limits.
    long long next = static_cast<long long>(s->pos) + nm.iDelta;
    int lo = std::min(s->lo, s->hi), hi = std::max(s->lo, s->hi);
    // Wrapping goes to the far end and carries nothing over: in 0 to 100, a delta of 5 from 98
    // gives 0 and not 2.
    if (next > hi)
        next = (StyleOf(hwnd) & UDS_WRAP) ? lo : hi;
    else if (next < lo)
        next = (StyleOf(hwnd) & UDS_WRAP) ? hi : lo;
    // At a limit without UDS_WRAP nothing changes, so neither the buddy nor the parent hears of
    // it.
    if (next == s->pos)
        return;
    s->pos = static_cast<int>(next);
    ShowInBuddy(hwnd, s);
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageA(parent, (StyleOf(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                     MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(s->pos)), reinterpret_cast<LPARAM>(hwnd));
}

void Paint(HWND hwnd, UpDownState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    bool horz = (StyleOf(hwnd) & UDS_HORZ) != 0;
    bool enabled = IsWindowEnabled(hwnd);
    RECT a = r, b = r;
    if (horz) {
        a.right = b.left = (r.left + r.right) / 2;
    } else {
        a.bottom = b.top = (r.top + r.bottom) / 2;
    }
    Fill(dc, a, s->pressed == 1 ? kButtonDown : kButton);
    Fill(dc, b, s->pressed == -1 ? kButtonDown : kButton);
    Frame(dc, a, kBorder);
    Frame(dc, b, kBorder);
    COLORREF c = enabled ? kText : kGrayText;
    Chevron(dc, a, horz ? -2 : -1, c);
    Chevron(dc, b, horz ? 2 : 1, c);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    UpDownState* s = TrackState<UpDownState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        if (StyleOf(hwnd) & UDS_AUTOBUDDY)
            AttachBuddy(hwnd, s, GetWindow(hwnd, GW_HWNDPREV));
        return 0;
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        RECT r;
        GetClientRect(hwnd, &r);
        int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
        bool horz = (StyleOf(hwnd) & UDS_HORZ) != 0;
        // The up arrow is the upper half (the right half of a horizontal control).
        s->pressed = horz ? (x >= (r.left + r.right) / 2 ? 1 : -1) : (y < (r.top + r.bottom) / 2 ? 1 : -1);
        InvalidateRect(hwnd, nullptr, FALSE);
        // Brings the button release here even if the mouse has left the control, so the arrow
        // doesn't stay pressed.
        SetCapture(hwnd);
        Step(hwnd, s, s->pressed);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
        if (s->pressed) {
            // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED comes back here at once and
            // then finds nothing to do. When that message arrives first, the capture is already
            // gone and must not be released again.
            s->pressed = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            if (message == WM_LBUTTONUP)
                ReleaseCapture();
        }
        return 0;
    case UDM_SETRANGE:
        // Here the upper end is in the low word, the reverse of the trackbar's TBM_SETRANGE.
        s->hi = static_cast<short>(LOWORD(lParam));
        s->lo = static_cast<short>(HIWORD(lParam));
        s->pos = Clamp(s, s->pos);
        return 0;
    case UDM_GETRANGE: return MAKELONG(static_cast<WORD>(s->hi), static_cast<WORD>(s->lo));
    case UDM_SETRANGE32:
        s->lo = static_cast<int>(wParam);
        s->hi = static_cast<int>(lParam);
        s->pos = Clamp(s, s->pos);
        return 0;
    case UDM_GETRANGE32:
        // Either pointer may be null when the caller wants just one end.
        if (wParam)
            *reinterpret_cast<int*>(wParam) = s->lo;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = s->hi;
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        int old = s->pos;
        // The older message carries a signed 16-bit position, the newer one the full 32 bits.
        long long want = message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
        s->pos = Clamp(s, want);
        ShowInBuddy(hwnd, s);
        return old;
    }
    case UDM_GETPOS: {
        bool error = false;
        int p = ReadPos(hwnd, s, &error);
        // The high word is 1 when the buddy's text held no number; the low word is then the last
        // known position, cut to 16 bits.
        return MAKELONG(static_cast<WORD>(p), error ? 1 : 0);
    }
    case UDM_GETPOS32: {
        bool error = false;
        int p = ReadPos(hwnd, s, &error);
        if (lParam)
            *reinterpret_cast<BOOL*>(lParam) = error;
        return p;
    }
    case UDM_SETBUDDY: {
        HWND old = s->buddy;
        AttachBuddy(hwnd, s, reinterpret_cast<HWND>(wParam));
        return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterUpDownClass() { RegisterControlClass(UPDOWN_CLASSA, UpDownProc); }

}  // namespace velto::win32::controls
