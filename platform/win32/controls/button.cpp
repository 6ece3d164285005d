// The button control: push buttons (plain, default, split), check boxes, radio buttons and
// group boxes.

#include "platform/win32/controls/ControlKit.h"

#include <strings.h>

namespace velto::win32::controls {
namespace {

// Draws every button kind and turns mouse, space key and BM_ messages into check changes and
// BN_CLICKED. ButtonProc gets the per-window state from TrackState and changes its flags, and each
// visible change invalidates the window so that Paint redraws it from those flags and the window
// style. Mouse release, space release and BM_CLICK all end in Click, which updates the check first
// and tells the parent last. The kind is read from the style at each message, so a style change
// takes effect at once.
struct ButtonState : FontHolder {
    UINT check = BST_UNCHECKED;
    // Set by mouse, space or BM_SETSTATE; Paint shows it and a release clicks only while it is
    // true.
    bool pushed = false;   // pressed down (mouse or space)
    // Stays true while the held mouse is dragged outside, when pushed turns false, so that coming
    // back presses the button again.
    bool tracking = false; // the mouse went down on it
    bool focused = false;
    HANDLE image = nullptr;
};

DWORD Kind(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool IsPush(DWORD kind)
{
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_SPLITBUTTON ||
           kind == BS_DEFSPLITBUTTON || kind == BS_OWNERDRAW || kind == BS_USERBUTTON;
}
bool IsRadio(DWORD kind) { return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON; }
bool IsCheck(DWORD kind)
{
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

// Redraws only on a real change and sends no notification, so setting a check from code does not
// look like a user's click.
void SetCheck(HWND hwnd, ButtonState* s, UINT check)
{
    if (s->check != check) {
        s->check = check;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// An auto radio button unchecks the other radio buttons of its group.
void CheckAutoRadio(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    // Walks back through the siblings to the one with WS_GROUP, or to the first sibling when none
    // has it. With A (group), B, C and D (group), a click on C walks back to A.
    HWND first = hwnd;
    for (;;) {
        HWND prev = GetWindow(first, GW_HWNDPREV);
        if (!prev || (GetWindowLongPtrA(first, GWL_STYLE) & WS_GROUP))
            break;
        first = prev;
    }
    for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The next WS_GROUP begins another group. The first window is exempt because it normally
        // carries the style itself. In the example the loop visits A, B and C and stops at D.
        if (c != first && (GetWindowLongPtrA(c, GWL_STYLE) & WS_GROUP))
            break;
        char cls[16] = {};
        GetClassNameA(c, cls, sizeof cls);
        // The class is checked before the kind, since the same low style bits mean other things in
        // other classes. Each button gets BM_SETCHECK, which does not come back here, so there is
        // no recursion.
        if (strcasecmp(cls, "Button") == 0 && Kind(c) == BS_AUTORADIOBUTTON)
            SendMessageA(c, BM_SETCHECK, c == hwnd ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

// Changes the check before BN_CLICKED, so the parent's handler reads the new value. The
// three-state kind steps 0, 1, 2 and back to 0. Kinds that are not automatic only notify, leaving
// the check to the parent. The handler may destroy the button and so free the state, which is why
// nothing may use s after the notification.
void Click(HWND hwnd, ButtonState* s)
{
    DWORD kind = Kind(hwnd);
    if (kind == BS_AUTOCHECKBOX)
        SetCheck(hwnd, s, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    else if (kind == BS_AUTO3STATE)
        SetCheck(hwnd, s, (s->check + 1) % 3);
    else if (kind == BS_AUTORADIOBUTTON)
        CheckAutoRadio(hwnd);
    NotifyParent(hwnd, BN_CLICKED);
}

void Paint(HWND hwnd, ButtonState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    DWORD kind = style & BS_TYPEMASK;
    bool enabled = IsWindowEnabled(hwnd);
    COLORREF text = enabled ? kText : kGrayText;
    HFONT font = FontOf(*s);
    std::string label = TextOf(hwnd);
    // Tested before IsPush, which also accepts BS_OWNERDRAW; the other way round the parent would
    // never be asked to draw.
    if (kind == BS_OWNERDRAW) {
        DrawOwnerItem(hwnd, dc, ODT_BUTTON, r,
                      (s->pushed ? ODS_SELECTED : 0) | (s->focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED));
    } else if (IsPush(kind) || (style & BS_PUSHLIKE)) {
        FillParentBackground(hwnd, dc, r);
        bool def = kind == BS_DEFPUSHBUTTON || kind == BS_DEFSPLITBUTTON;
        // A check box or radio button with BS_PUSHLIKE shows its checked state as a pressed
        // button.
        bool down = s->pushed || ((style & BS_PUSHLIKE) && s->check == BST_CHECKED);
        RECT b = r;
        Fill(dc, b, down ? kButtonDown : kButton);
        Frame(dc, b, def && enabled ? kAccent : kBorder);
        // A second frame one pixel further in gives the enabled default button a border two pixels
        // thick.
        if (def && enabled) {
            RECT in = b;
            InflateRect(&in, -1, -1);
            Frame(dc, in, kAccent);
        }
        RECT t = b;
        if (kind == BS_SPLITBUTTON || kind == BS_DEFSPLITBUTTON) {
            RECT arrow{b.right - 16, b.top, b.right, b.bottom};
            Chevron(dc, arrow, 1, text);
            // The label is laid out in what the 16 pixel arrow leaves, so it is centred beside the
            // arrow and not under it.
            t.right -= 16;
        }
        // BS_LEFT or BS_RIGHT alone place the text at that side, inside the frame.
        UINT align = DT_CENTER;
        // BS_CENTER is the BS_LEFT and BS_RIGHT bits together, so the masked value is compared
        // whole; both bits or neither leave the text centred.
        if ((style & BS_CENTER) == BS_LEFT) {
            align = DT_LEFT;
            t.left += 3;
        } else if ((style & BS_CENTER) == BS_RIGHT) {
            align = DT_RIGHT;
            t.right -= 3;
        }
        if ((style & BS_ICON) && s->image) {
            // An icon button shows its icon, at its own size, in the middle.
            ICONINFO info{};
            // This size stands when the icon has no colour bitmap or cannot be queried.
            int w = 32, h = 32;
            if (GetIconInfo(static_cast<HICON>(s->image), &info)) {
                BITMAP bm{};
                if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bm, &bm)) {
                    w = bm.bmWidth;
                    h = bm.bmHeight;
                }
                // GetIconInfo makes new bitmaps that the caller owns; without these deletes each
                // repaint would leak two GDI objects.
                if (info.hbmColor) DeleteObject(info.hbmColor);
                if (info.hbmMask) DeleteObject(info.hbmMask);
            }
            DrawIconEx(dc, (t.left + t.right - w) / 2, (t.top + t.bottom - h) / 2, static_cast<HICON>(s->image), w, h,
                       0, nullptr, DI_NORMAL);
        } else {
            Text(dc, font, label, t, align | DT_VCENTER | DT_SINGLELINE, text);
        }
        if (s->focused) {
            RECT f = b;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
    } else if (kind == BS_GROUPBOX) {
        FillParentBackground(hwnd, dc, r);
        // The label can only be measured with its font selected in the DC.
        HGDIOBJ old = SelectObject(dc, font);
        SIZE ext{};
        GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &ext);
        SelectObject(dc, old);
        // The frame's top edge runs through the middle of the label: with text 16 high it lies 8
        // below the window's top.
        RECT box{r.left, r.top + ext.cy / 2, r.right, r.bottom};
        Frame(dc, box, kBorder);
        if (!label.empty()) {
            RECT t{r.left + 8, r.top, r.left + 8 + ext.cx + 6, r.top + ext.cy};
            // Erases the frame behind the label, so it must come after Frame and before Text. For
            // a label 40 wide the gap runs from 8 to 54, leaving 3 pixels on each side of the
            // text.
            FillParentBackground(hwnd, dc, t);
            t.left += 3;
            Text(dc, font, label, t, DT_LEFT | DT_SINGLELINE | DT_NOCLIP, text);
        }
    } else {
        FillParentBackground(hwnd, dc, r);
        int box = 13;
        bool leftText = (style & BS_LEFTTEXT) != 0;
        // Centres the 13 pixel mark vertically: in a height of 21 its top is at 4.
        int top = (r.top + r.bottom - box) / 2;
        RECT mark = leftText ? RECT{r.right - box, top, r.right, top + box} : RECT{r.left, top, r.left + box, top + box};
        bool on = s->check != BST_UNCHECKED;
        if (IsRadio(kind)) {
            HBRUSH fill = CreateSolidBrush(kField);
            HPEN pen = CreatePen(PS_SOLID, 1, on && enabled ? kAccent : kBorder);
            HGDIOBJ ob = SelectObject(dc, fill), op = SelectObject(dc, pen);
            Ellipse(dc, mark.left, mark.top, mark.right, mark.bottom);
            // The original brush goes back before the delete, because a GDI object must not be
            // deleted while selected in a DC. The pen stays selected, as the dot is outlined with
            // it too.
            SelectObject(dc, ob);
            DeleteObject(fill);
            if (on) {
                HBRUSH dot = CreateSolidBrush(enabled ? kAccent : kGrayText);
                SelectObject(dc, dot);
                Ellipse(dc, mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3);
                SelectObject(dc, ob);
                DeleteObject(dot);
            }
            SelectObject(dc, op);
            DeleteObject(pen);
        } else {
            Fill(dc, mark, on && enabled ? kAccent : kField);
            Frame(dc, mark, on && enabled ? kAccent : kBorder);
            if (s->check == BST_CHECKED) {
                HPEN pen = CreatePen(PS_SOLID, 2, enabled ? kField : kGrayText);
                HGDIOBJ op = SelectObject(dc, pen);
                MoveToEx(dc, mark.left + 3, mark.top + 6, nullptr);
                LineTo(dc, mark.left + 5, mark.top + 9);
                LineTo(dc, mark.left + 10, mark.top + 3);
                SelectObject(dc, op);
                DeleteObject(pen);
            } else if (s->check == BST_INDETERMINATE) {
                RECT in = mark;
                InflateRect(&in, -3, -3);
                Fill(dc, in, enabled ? kAccent : kGrayText);
            }
        }
        RECT t = r;
        if (leftText)
            t.right -= box + 5;
        else
            t.left += box + 5;
        // BS_MULTILINE trades the single line for word wrapping; text left of the mark is aligned
        // right, so that it ends next to it.
        UINT fmt = DT_VCENTER | (style & BS_MULTILINE ? DT_WORDBREAK : DT_SINGLELINE) | (leftText ? DT_RIGHT : DT_LEFT);
        Text(dc, font, label, t, fmt, text);
        if (s->focused && !label.empty()) {
            RECT f = t;
            InflateRect(&f, 1, -1);
            DrawFocusRect(dc, &f);
        }
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ButtonState* s = TrackState<ButtonState>(hwnd, message);
    // There is no state before WM_NCCREATE or once WM_NCDESTROY has freed it.
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    DWORD kind = Kind(hwnd);
    switch (message) {
    case WM_PAINT: Paint(hwnd, s); return 0;
    // Claims the background as erased, as Paint covers the client area itself and erasing first
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // Tells the dialog manager what kind of button this is, which it uses to find and move the
    // default button and to handle radio buttons.
    case WM_GETDLGCODE:
        if (kind == BS_GROUPBOX)
            return DLGC_STATIC;
        if (kind == BS_DEFPUSHBUTTON || kind == BS_DEFSPLITBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (IsPush(kind))
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadio(kind))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default handling stores the new text first, so the repaint reads the new label.
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (GetWindowLongPtrA(hwnd, GWL_STYLE) & BS_NOTIFY)
            NotifyParent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // Drops a press begun with space, so the key's release after focus returns does not click.
        s->pushed = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        if (GetWindowLongPtrA(hwnd, GWL_STYLE) & BS_NOTIFY)
            NotifyParent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    // The second press of a fast pair arrives as a double click; handling it alike makes both
    // presses count.
    case WM_LBUTTONDBLCLK:
        if (kind == BS_GROUPBOX)
            return 0;
        s->tracking = s->pushed = true;
        // Capture brings the moves and the release here even when the pointer has left the button.
        SetCapture(hwnd);
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking) {
            RECT r;
            GetClientRect(hwnd, &r);
            // Under capture the coordinates can be negative, so each word is sign extended: 0xFFFB
            // is -5, not 65531.
            POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            bool in = PtInRect(&r, p);
            if (in != s->pushed) {
                s->pushed = in;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->tracking) {
            bool in = s->pushed;
            // The flags are cleared before ReleaseCapture, which sends WM_CAPTURECHANGED, so that
            // handler finds nothing to cancel. The old pushed value is saved above, as it decides
            // whether the release was inside.
            s->tracking = s->pushed = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            if (in)
                Click(hwnd, s);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture was lost in mid-press, so the press is dropped without a click.
        if (s->tracking) {
            s->tracking = s->pushed = false;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && kind != BS_GROUPBOX) {
            s->pushed = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        break;
    case WM_KEYUP:
        // Requires a press seen here: space held down elsewhere and released after the focus moved
        // here does nothing.
        if (wParam == VK_SPACE && s->pushed) {
            s->pushed = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            Click(hwnd, s);
            return 0;
        }
        break;
    case BM_CLICK:
        if (IsWindowEnabled(hwnd) && kind != BS_GROUPBOX)
            Click(hwnd, s);
        return 0;
    case BM_GETCHECK: return (IsCheck(kind) || IsRadio(kind)) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK:
        // Values above 2 become checked, which keeps the check within the three BST_ values. The
        // rest of a radio group is left alone; only CheckAutoRadio clears it.
        if (IsCheck(kind) || IsRadio(kind) || (GetWindowLongPtrA(hwnd, GWL_STYLE) & BS_PUSHLIKE))
            SetCheck(hwnd, s, static_cast<UINT>(wParam) > 2 ? BST_CHECKED : static_cast<UINT>(wParam));
        return 0;
    case BM_GETSTATE:
        // The check takes the low two bits and the flags the bits above, so a checked button with
        // the focus gives 1 + 8 = 9.
        return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        s->pushed = wParam != 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case BM_SETSTYLE: {
        LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
        // Button styles live in the low 16 bits and the WS_ window styles above them, so
        // WS_VISIBLE, WS_GROUP and the like survive the change.
        SetWindowLongPtrA(hwnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(0xFFFF)) | (wParam & 0xFFFF));
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case BM_SETIMAGE: {
        // The previous image goes back to the sender; the button frees neither the old one nor the
        // new one.
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

// CheckAutoRadio recognises its siblings by this class name, so the two must stay the same.
void RegisterButtonClass() { RegisterControlClass("Button", ButtonProc); }

}  // namespace velto::win32::controls
