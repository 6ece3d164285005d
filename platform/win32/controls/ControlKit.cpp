// Shared pieces of the standard controls and their registration.

#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace velto::win32::controls {

// A holder with no font set falls back to the stock GUI font, so callers get a usable handle
// either way.
HFONT FontOf(const FontHolder& f)
{
    return f.font ? f.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Measures on a temporary DC of the window; the previous font goes back in before the DC is
// released.
int FontHeight(HWND hwnd, HFONT font)
{
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return tm.tmHeight;
}

// Packs the control's ID into the low word and the notification code into the high word, with the
// control's handle in LPARAM. A control without a parent sends nothing.
void NotifyParent(HWND control, WORD code)
{
    HWND parent = GetParent(control);
    if (parent)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), code),
                     reinterpret_cast<LPARAM>(control));
}

// The request lives on this stack frame, which works because SendMessageA returns only after the
// parent has handled it. The action is fixed at ODA_DRAWENTIRE, so the parent is asked for the
// whole item even if just its state changed.
void DrawOwnerItem(HWND control, HDC dc, UINT type, const RECT& r, UINT state, UINT item, ULONG_PTR data)
{
    DRAWITEMSTRUCT di{};
    di.CtlType = type;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
    di.itemID = item;
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = state;
    di.hwndItem = control;
    di.hDC = dc;
    di.rcItem = r;
    di.itemData = data;
    SendMessageA(GetParent(control), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
}

// Fills in the caller's header, which may be the first member of a larger notification structure.
// The parent's answer is returned, or 0 when there is no parent.
LRESULT NotifyParentHeader(HWND control, NMHDR* header, UINT code)
{
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header->code = code;
    HWND parent = GetParent(control);
    return parent ? SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

std::string TextOf(HWND hwnd)
{
    int n = GetWindowTextLengthA(hwnd);
    // One extra byte makes room for the terminator that GetWindowTextA writes; the resize below
    // drops it again.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

bool ItemList::Valid(WPARAM i) const
{
    // The cast to int comes first so that an index of -1 passed through WPARAM is seen as negative
    // and rejected.
    return static_cast<int>(i) >= 0 && static_cast<size_t>(static_cast<int>(i)) < items.size();
}

// Treats the key as a one-letter prefix and searches from the item following `after`, so repeating
// a letter steps through the items that begin with it. Codes below 32 are control characters and
// match nothing.
int ItemList::FindTyped(int after, WPARAM key) const
{
    if (key < 32 || items.empty())
        return -1;
    const char text[2] = {static_cast<char>(key), 0};
    return Find(after, text, false);
}

// Case-insensitive search that wraps around and tests `after` itself last: with 5 items and after
// = 3 the order is 4, 0, 1, 2, 3. Without `exact`, a prefix is enough, so an empty text matches
// the first item tested.
int ItemList::Find(int after, const char* text, bool exact) const
{
    int n = static_cast<int>(items.size());
    if (n == 0 || !text)
        return -1;
    size_t len = std::strlen(text);
    // An out-of-range start becomes -1, which makes the first index tested 0.
    int start = after < -1 || after >= n ? -1 : after;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        const std::string& t = items[static_cast<size_t>(i)].text;
        if (exact ? strcasecmp(t.c_str(), text) == 0 : strncasecmp(t.c_str(), text, len) == 0)
            return i;
    }
    return -1;
}

// Expects the items to be in case-insensitive order already. Equal texts are passed over, so a new
// "b" in a, B, c gets place 2, behind the existing one.
int ItemList::SortedPlace(const std::string& text) const
{
    int n = static_cast<int>(items.size()), at = 0;
    while (at < n && strcasecmp(items[static_cast<size_t>(at)].text.c_str(), text.c_str()) <= 0)
        ++at;
    return at;
}

// The buffer size isn't known here: the caller must provide TextLength + 1 bytes, as the
// terminator is copied too. A null `out` just yields the length.
LRESULT ItemList::CopyText(WPARAM i, LPARAM out) const
{
    if (!Valid(i))
        return -1;
    const ListItem& it = items[i];
    if (out)
        std::memcpy(reinterpret_cast<char*>(out), it.text.c_str(), it.text.size() + 1);
    return static_cast<LRESULT>(it.text.size());
}

LRESULT ItemList::TextLength(WPARAM i) const { return Valid(i) ? static_cast<LRESULT>(items[i].text.size()) : -1; }

LRESULT ItemList::Data(WPARAM i) const { return Valid(i) ? static_cast<LRESULT>(items[i].data) : -1; }

LRESULT ItemList::SetData(WPARAM i, LPARAM data)
{
    if (!Valid(i))
        return -1;
    items[i].data = static_cast<ULONG_PTR>(data);
    return 0;
}

void Fill(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Frame(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FrameRect(dc, &r, b);
    DeleteObject(b);
}

// The rectangle is taken by value, so DrawTextA can't alter the caller's copy. The font is
// restored afterwards, but the transparent mode and text colour stay set on the DC.
void Text(HDC dc, HFONT font, const std::string& text, RECT r, UINT format, COLORREF c)
{
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, c);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    SelectObject(dc, old);
}

// Asks the parent for its background brush so the control blends in. That brush isn't created here
// and so isn't deleted; without a parent or a brush, kFace is used.
void FillParentBackground(HWND control, HDC dc, const RECT& r)
{
    HWND parent = GetParent(control);
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC,
                                                                  reinterpret_cast<WPARAM>(dc),
                                                                  reinterpret_cast<LPARAM>(control)))
                          : nullptr;
    if (brush)
        FillRect(dc, &r, brush);
    else
        Fill(dc, r, kFace);
}

// A `dir` of 1 points down and -1 up; 2 points right and -2 left. The second pass shifts the shape
// by one pixel to thicken the stroke.
void Chevron(HDC dc, const RECT& r, int dir, COLORREF c)
{
    int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    for (int i = 0; i < 2; ++i) {
        if (dir == 1 || dir == -1) {
            int s = dir;  // down: apex below
            MoveToEx(dc, cx - 4, cy - 2 * s + i, nullptr);
            LineTo(dc, cx, cy + 2 * s + i);
            // LineTo leaves out its end point, so this arm aims one step further: the last pixel
            // drawn is at cx + 4, mirroring the start at cx - 4.
            LineTo(dc, cx + 5, cy - 3 * s + i);
        } else {
            int s = dir / 2;
            MoveToEx(dc, cx - 2 * s + i, cy - 4, nullptr);
            LineTo(dc, cx + 2 * s + i, cy);
            LineTo(dc, cx - 3 * s + i, cy + 5);
        }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void StandardIcon(HDC dc, const RECT& r, ULONG_PTR id)
{
    int w = r.right - r.left, h = r.bottom - r.top;
    int s = std::min(w, h);
    // The icon is a square of the shorter side, kept at the top left of the rectangle rather than
    // centred.
    RECT box{r.left, r.top, r.left + s, r.top + s};
    HPEN nullPen = static_cast<HPEN>(GetStockObject(NULL_PEN));
    HGDIOBJ oldPen = SelectObject(dc, nullPen);
    COLORREF colour = id == 32515 ? RGB(252, 200, 0) : id == 32513 ? RGB(196, 43, 28) : kAccent;
    HBRUSH b = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, b);
    if (id == 32515) {
        POINT tri[3] = {{box.left + s / 2, box.top + 1}, {box.right - 1, box.bottom - 2}, {box.left, box.bottom - 2}};
        Polygon(dc, tri, 3);
    } else {
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
    }
    // The brush has to be out of the DC before it is deleted.
    SelectObject(dc, oldBrush);
    DeleteObject(b);
    SelectObject(dc, oldPen);
    const char* mark = id == 32515 ? "!" : id == 32513 ? "x" : id == 32514 ? "?" : "i";
    // A negative height asks for character height rather than cell height: a 32-pixel icon gives
    // -21.
    HFONT f = CreateFontA(-s * 2 / 3, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    RECT t = box;
    if (id == 32515)
        t.top += s / 6;
    Text(dc, f, mark, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, id == 32515 ? RGB(0, 0, 0) : RGB(255, 255, 255));
    DeleteObject(f);
}

// The result isn't clamped: a line up from row 0 gives -1, and SB_BOTTOM gives `count`, past the
// last full page. The caller has to bring it into range.
int ScrolledTopRow(WPARAM request, int top, int page, int count)
{
    switch (LOWORD(request)) {
    case SB_LINEUP: return top - 1;
    case SB_LINEDOWN: return top + 1;
    case SB_PAGEUP: return top - page;
    case SB_PAGEDOWN: return top + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return static_cast<short>(HIWORD(request));
    case SB_TOP: return 0;
    case SB_BOTTOM: return count;
    default: return top;
    }
}

void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor)
{
    WNDCLASSA wc{};
    // CS_DBLCLKS is what makes windows of the class receive double-click messages.
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = kControlExtra;
    wc.hCursor = cursor ? cursor : LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

}  // namespace velto::win32::controls

namespace velto::win32 {

void RegisterDialogClass();

void RegisterStandardControls()
{
    // Later calls do nothing, and a thread arriving during the first call waits until the classes
    // are registered.
    static std::once_flag once;
    std::call_once(once, [] {
        using namespace controls;
        RegisterButtonClass();
        RegisterStaticClass();
        RegisterEditClass();
        RegisterListBoxClass();
        RegisterComboBoxClass();
        RegisterUpDownClass();
        RegisterTrackbarClass();
        RegisterProgressClass();
        RegisterTabClass();
        RegisterLinkClass();
        RegisterScrollBarClass();
        RegisterListViewClass();
        RegisterDialogClass();
    });
}

}  // namespace velto::win32

// The argument is ignored: whichever classes are requested, the full set is registered.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    velto::win32::RegisterStandardControls();
    return TRUE;
}

void InitCommonControls() { velto::win32::RegisterStandardControls(); }
