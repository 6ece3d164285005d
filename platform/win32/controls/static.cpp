// The static control: text (left, centred, right, no wrap), frames and rectangles, etched
// lines, icons and owner-drawn statics.

#include "platform/win32/controls/ControlKit.h"

#include <cstdlib>

namespace velto::win32::controls {
namespace {

// Draws a static control according to the kind held in its style bits, and keeps just a font and
// an image handle between messages. StaticProc stores what the messages bring and invalidates the
// window; Paint then reads the style, text and enabled state afresh. The image handle is borrowed:
// the control hands the previous one back when it is replaced and does not delete it.
struct StaticState : FontHolder {
    HANDLE image = nullptr;
};

// Gives 0 when the text is not "#" followed by a number, and Paint takes 0 as no icon to draw.
// Parsing stops at the first character that is not a digit, so "#32515x" still gives 32515.
ULONG_PTR IconIdFromText(const std::string& text)
{
    // A template names a standard icon as "#32515" (IDI_WARNING ...).
    if (text.size() > 1 && text[0] == '#')
        return std::strtoul(text.c_str() + 1, nullptr, 10);
    return 0;
}

void Paint(HWND hwnd, StaticState* s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    // The type bits hold one number, not separate flags, so the kind is compared as a whole, while
    // SS_NOPREFIX, SS_SUNKEN and the like are tested as bits of style.
    DWORD kind = style & SS_TYPEMASK;
    std::string text = TextOf(hwnd);
    switch (kind) {
    case SS_OWNERDRAW: DrawOwnerItem(hwnd, dc, ODT_STATIC, r, IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED); break;
    case SS_BLACKRECT: Fill(dc, r, RGB(64, 64, 64)); break;
    case SS_GRAYRECT: Fill(dc, r, kBorder); break;
    case SS_WHITERECT: Fill(dc, r, kField); break;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
    case SS_ETCHEDFRAME:
        FillParentBackground(hwnd, dc, r);
        Frame(dc, r, kind == SS_BLACKFRAME ? RGB(64, 64, 64) : kind == SS_WHITEFRAME ? kField : kBorder);
        break;
    case SS_ETCHEDHORZ: {
        FillParentBackground(hwnd, dc, r);
        RECT line{r.left, r.top, r.right, r.top + 1};
        Fill(dc, line, kBorder);
        break;
    }
    case SS_ETCHEDVERT: {
        FillParentBackground(hwnd, dc, r);
        RECT line{r.left, r.top, r.left + 1, r.bottom};
        Fill(dc, line, kBorder);
        break;
    }
    case SS_ICON: {
        FillParentBackground(hwnd, dc, r);
        // An icon set by message wins over one named in the text. The zero sizes without
        // DI_DEFAULTSIZE make DrawIconEx use the icon's own size.
        if (s->image)
            DrawIconEx(dc, r.left, r.top, static_cast<HICON>(s->image), 0, 0, 0, nullptr, DI_NORMAL);
        else if (ULONG_PTR id = IconIdFromText(text))
            StandardIcon(dc, RECT{r.left, r.top, r.left + 32, r.top + 32}, id);
        break;
    }
    case SS_BITMAP: {
        FillParentBackground(hwnd, dc, r);
        if (s->image) {
            // The bitmap is copied unscaled from the top left corner. It must be selected out
            // again before the memory DC goes, because a bitmap can be in just one DC at a time
            // and its owner may want to use it elsewhere.
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, s->image);
            BITMAP bm{};
            GetObjectA(s->image, sizeof bm, &bm);
            BitBlt(dc, r.left, r.top, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
        break;
    }
    default: {
        FillParentBackground(hwnd, dc, r);
        HWND parent = GetParent(hwnd);
        COLORREF colour = kText;
        if (parent) {
            // The parent may choose the text colour through WM_CTLCOLORSTATIC.
            SetTextColor(dc, kText);
            SendMessageA(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
            colour = GetTextColor(dc);
        }
        // Comes after the parent's choice, so a disabled control is gray whatever colour the
        // parent set.
        if (!IsWindowEnabled(hwnd))
            colour = kGrayText;
        UINT fmt = kind == SS_CENTER ? DT_CENTER | DT_WORDBREAK
                   : kind == SS_RIGHT ? DT_RIGHT | DT_WORDBREAK
                   : (kind == SS_LEFTNOWORDWRAP || kind == SS_SIMPLE) ? DT_LEFT | DT_SINGLELINE
                                                                      : DT_LEFT | DT_WORDBREAK;
        if (style & SS_NOPREFIX)
            fmt |= DT_NOPREFIX;
        // DT_VCENTER works only together with DT_SINGLELINE, so word breaking is taken out:
        // SS_CENTER with SS_CENTERIMAGE ends as one line centred both ways.
        if (style & SS_CENTERIMAGE)
            fmt = (fmt & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
        if (style & SS_ENDELLIPSIS)
            fmt |= DT_END_ELLIPSIS;
        if (style & SS_PATHELLIPSIS)
            fmt |= DT_PATH_ELLIPSIS;
        Text(dc, FontOf(*s), text, r, fmt, colour);
        break;
    }
    }
    // Drawn last, so that the content of any kind does not cover the frame.
    if (style & SS_SUNKEN)
        Frame(dc, r, kBorder);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    StaticState* s = TrackState<StaticState>(hwnd, message);
    if (!s)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: Paint(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default handling runs first, so the new text or enabled state is in place when the
        // repaint reads it.
        LRESULT r = DefWindowProcA(hwnd, message, wParam, lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
        return r;
    }
    case WM_LBUTTONDOWN:
        if (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_NOTIFY)
            NotifyParent(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_NOTIFY)
            NotifyParent(hwnd, STN_DBLCLK);
        return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
        HANDLE old = s->image;
        // STM_SETICON carries the handle in wParam; STM_SETIMAGE carries it in lParam and the
        // image type in wParam, which is ignored here, since Paint goes by the style.
        s->image = reinterpret_cast<HANDLE>(message == STM_SETICON ? wParam : static_cast<WPARAM>(lParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterStaticClass() { RegisterControlClass("Static", StaticProc); }

}  // namespace velto::win32::controls
