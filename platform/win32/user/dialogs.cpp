// Dialogs from templates: the dialog class and its default handling, modal and modeless
// dialogs, keyboard navigation (Tab, arrows, Enter, Escape), dialog units and the item calls.

#include "platform/win32/Raster.h"
#include "platform/toolbox/Endian.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/controls/ControlKit.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

namespace velto::win32 {
namespace {

// ---- Templates ---------------------------------------------------------------------------------------

struct ItemTemplate {
    // Positions and sizes are in dialog units, relative to the dialog's client area.
    // CreateFromTemplate turns them into pixels.
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::string cls, text;
};

// The parsed form of a template. An empty face or cls is allowed and gets its default in
// CreateFromTemplate, and items keeps the stored order, which becomes the tab order.
struct DialogTemplate {
    DWORD style = 0, exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int pointSize = 8;
    std::string face, title, cls;
    std::vector<ItemTemplate> items;
};

// ParseTemplate refuses data that starts with any other number, so a change to the field layout
// needs a new value here.
constexpr WORD kTemplateVersion = 1;
// The count field is 16 bits wide and could ask for 65535 controls. A larger count than this fails
// the parse before any item is read.
constexpr size_t kMaxItems = 1024;

// A forward cursor over big-endian data. Each read checks the remaining length first and returns
// false when it runs out, so calls can be chained with ||. It keeps a reference, so the vector
// must outlive the reader.
class Reader {
public:
    Reader(const std::vector<BYTE>& d) : d_(d) {}
    bool u16(WORD* v)
    {
        if (p_ + 2 > d_.size())
            return false;
        *v = GetBE16(&d_[p_]);
        p_ += 2;
        return true;
    }
    // The cast through SHORT restores the sign: the bytes FF FE give -2, not 65534.
    bool s16(int* v)
    {
        WORD u;
        if (!u16(&u))
            return false;
        *v = static_cast<SHORT>(u);
        return true;
    }
    // High word first: the words 0001 and 0002 give 65538. If the second word is missing, the
    // first has already been consumed, so a failed read can't be retried.
    bool u32(DWORD* v)
    {
        WORD hi, lo;
        if (!u16(&hi) || !u16(&lo))
            return false;
        *v = static_cast<DWORD>(hi) << 16 | lo;
        return true;
    }
    bool s32(int* v)
    {
        DWORD u;
        if (!u32(&u))
            return false;
        *v = static_cast<int>(u);
        return true;
    }
    // A 16-bit byte count followed by that many bytes, without a terminator. A count that runs
    // past the end fails before anything is copied.
    bool str(std::string* s)
    {
        WORD n;
        if (!u16(&n) || p_ + n > d_.size())
            return false;
        s->assign(reinterpret_cast<const char*>(d_.data() + p_), n);
        p_ += n;
        // A text never holds a NUL: the layer's strings are C strings.
        return s->find('\0') == std::string::npos;
    }
    // True when no byte is left over, which ParseTemplate demands as its last check.
    bool done() const { return p_ == d_.size(); }

private:
    const std::vector<BYTE>& d_;
    size_t p_ = 0;
};

// Reads the version, the dialog's own fields, the item count and then the items, in exactly the
// order of the chained calls. On failure *t may be half filled, so the caller must drop it.
bool ParseTemplate(const std::vector<BYTE>& data, DialogTemplate* t)
{
    Reader r(data);
    WORD version = 0, point = 0, count = 0;
    if (!r.u16(&version) || version != kTemplateVersion)
        return false;
    if (!r.u32(&t->style) || !r.u32(&t->exStyle) || !r.s16(&t->x) || !r.s16(&t->y) || !r.s16(&t->cx) ||
        !r.s16(&t->cy) || !r.u16(&point) || !r.str(&t->face) || !r.str(&t->title) || !r.str(&t->cls) ||
        !r.u16(&count))
        return false;
    // Negative sizes are refused, while x and y may be negative. A point size of 0 passes and
    // means the default of 8.
    if (t->cx < 0 || t->cy < 0 || count > kMaxItems || point > 72)
        return false;
    t->pointSize = point ? point : 8;
    for (WORD i = 0; i < count; ++i) {
        ItemTemplate it;
        if (!r.u32(&it.style) || !r.u32(&it.exStyle) || !r.s16(&it.x) || !r.s16(&it.y) || !r.s16(&it.cx) ||
            !r.s16(&it.cy) || !r.s32(&it.id) || !r.str(&it.cls) || !r.str(&it.text))
            return false;
        // An item has no fallback class, unlike the dialog itself, so an empty one fails the whole
        // template.
        if (it.cls.empty() || it.cx < 0 || it.cy < 0)
            return false;
        t->items.push_back(std::move(it));
    }
    return r.done();
}

// Guards both the Resources() map and gLoader.
std::mutex gResourceLock;
std::map<UINT, std::vector<BYTE>>& Resources()
{
    // Allocated once and not freed, so the map stays usable while other static objects are
    // destroyed at exit.
    static auto* m = new std::map<UINT, std::vector<BYTE>>;
    return *m;
}
DialogResourceLoader gLoader = nullptr;

// Looks in the registered templates first and asks the loader second, so an entry from
// SetDialogResource overrides the loader's data for the same id. Other string names than "#number"
// are not found.
bool FindTemplate(LPCSTR name, std::vector<BYTE>* data, UINT* id)
{
    if (!IS_INTRESOURCE(name)) {
        // "#804" names a template by number, as Windows allows.
        if (!name || name[0] != '#')
            return false;
        name = MAKEINTRESOURCEA(std::strtoul(name + 1, nullptr, 10));
    }
    *id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    // The loader is copied under the lock but called after it is released, so it may itself call
    // SetDialogResource without deadlocking on the non-recursive mutex.
    DialogResourceLoader loader;
    {
        std::lock_guard<std::mutex> g(gResourceLock);
        auto it = Resources().find(*id);
        if (it != Resources().end()) {
            *data = it->second;
            return true;
        }
        loader = gLoader;
    }
    return loader && loader(*id, data);
}

// ---- Dialog state --------------------------------------------------------------------------------------

struct DialogData {
    // Handed to the controls through WM_SETFONT, so it has to live as long as they do.
    HFONT font = nullptr;
    // Set only for a font made by CreateFontA. The stock fallback font must not be deleted.
    bool ownFont = false;
    // Pixels covered by 4 horizontal and by 8 vertical dialog units.
    int baseX = 6, baseY = 13;
    UINT templateId = 0;
    bool modal = false;
    // Set by EndDialog and polled by the loop in DialogBoxParamA. The window still exists at that
    // point.
    bool ended = false;
    INT_PTR result = 0;
    // The control that gets the focus back when the dialog is activated again. It may have been
    // destroyed meanwhile, so users check it with IsWindow.
    HWND savedFocus = nullptr;
    int defId = 0;  // 0: the template's default push button, else IDOK
};

// Owns the DialogData objects from creation until WM_NCDESTROY. There is no lock, so dialogs must
// be used from one thread.
std::map<HWND, DialogData*>& Dialogs()
{
    static auto* m = new std::map<HWND, DialogData*>;
    return *m;
}

// Null for a window that is not a dialog made here, for a dialog still inside CreateWindowExA, and
// after WM_NCDESTROY. Callers use that last case to notice destruction.
DialogData* DataOf(HWND dlg)
{
    auto it = Dialogs().find(dlg);
    return it == Dialogs().end() ? nullptr : it->second;
}

ModalDialogHook gHook = nullptr;
void* gHookData = nullptr;
// Number of DialogBoxParamA calls now on the stack after creating their dialog; nested dialogs
// raise it above 1.
int gModalDepth = 0;

// Class names compare without regard to case, so "BUTTON" in a template matches "Button".
bool ClassIs(HWND hwnd, const char* name)
{
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    return strcasecmp(cls, name) == 0;
}

// Owner-drawn buttons count as push buttons; check boxes, radio buttons and group boxes do not.
// The kind is a value within BS_TYPEMASK, not a set of flags, hence the comparisons by equality.
bool IsPushButton(HWND hwnd)
{
    if (!ClassIs(hwnd, "Button"))
        return false;
    DWORD kind = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE)) & BS_TYPEMASK;
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_SPLITBUTTON || kind == BS_DEFSPLITBUTTON ||
           kind == BS_OWNERDRAW;
}

// The controls of a dialog in tab order (the z-order of its children).
std::vector<HWND> Controls(HWND dlg)
{
    // The result is a snapshot, so callers can send messages while walking it without the window
    // chain shifting under them.
    std::vector<HWND> out;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

bool CanFocus(HWND c) { return IsWindowVisible(c) && IsWindowEnabled(c); }
LONG_PTR StyleOf(HWND c) { return GetWindowLongPtrA(c, GWL_STYLE); }

// The dialog's direct child that holds the control (the control itself for a direct child).
HWND DirectChild(HWND dlg, HWND hwnd)
{
    // Climbs until the parent is the dialog: for an edit field inside a combo box it yields the
    // combo box. A window outside the dialog runs out of parents and gives null.
    while (hwnd && GetParent(hwnd) != dlg)
        hwnd = GetParent(hwnd);
    return hwnd;
}

// An id set by DM_SETDEFID wins, then the first button with a default style. IDOK is the answer
// even if the dialog has no such control.
int DefaultId(HWND dlg, DialogData* d)
{
    if (d && d->defId)
        return d->defId;
    for (HWND c : Controls(dlg))
        if (ClassIs(c, "Button")) {
            DWORD kind = static_cast<DWORD>(StyleOf(c)) & BS_TYPEMASK;
            if (kind == BS_DEFPUSHBUTTON || kind == BS_DEFSPLITBUTTON)
                return GetDlgCtrlID(c);
        }
    return IDOK;
}

void FocusControl(HWND dlg, HWND c)
{
    if (!c)
        return;
    SetFocus(c);
    // Fields that support selection get their whole text selected (0 to -1), so typing replaces
    // the old value.
    if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageA(c, EM_SETSEL, 0, -1);
    // The data is looked up after the focus change, because the messages sent above run foreign
    // code that may destroy the dialog.
    if (DialogData* d = DataOf(dlg))
        d->savedFocus = c;
}

// The command is sent even if no control has this id, with a null handle, so Escape reports
// IDCANCEL in a dialog without a Cancel button. A disabled button beeps instead.
void PressButton(HWND dlg, int id)
{
    HWND b = GetDlgItem(dlg, id);
    if (b && !IsWindowEnabled(b)) {
        MessageBeep(0);
        return;
    }
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(b));
}

// One brush shared by all dialogs and returned to controls as their background, so no receiver may
// delete it.
HBRUSH FaceBrush()
{
    static HBRUSH b = CreateSolidBrush(controls::kFace);
    return b;
}

// Handles what the dialog procedure left unanswered. The data pointer may be null during creation,
// so each case that uses it tests it.
LRESULT DefaultDialogHandling(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    DialogData* d = DataOf(dlg);
    switch (message) {
    // Returning 1 tells the system that the background is done.
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(dlg, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, FaceBrush());
        return 1;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wParam), controls::kFace);
        return reinterpret_cast<LRESULT>(FaceBrush());
    // Closing becomes a posted Cancel command, so the dialog procedure decides what happens. A
    // disabled Cancel button blocks it.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dlg, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_GETFONT: return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    case DM_GETDEFID: {
        int id = DefaultId(dlg, d);
        // The id sits in the low word and DC_HASDEFID in the high word, so callers must take
        // LOWORD.
        return id ? MAKELONG(static_cast<WORD>(id), DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
        // Must be read before defId changes, or DefaultId would return the new id and the old
        // button would keep its default look.
        int old = DefaultId(dlg, d);
        if (d)
            d->defId = static_cast<int>(wParam);
        HWND o = GetDlgItem(dlg, old), n = GetDlgItem(dlg, static_cast<int>(wParam));
        // Only the type bits are exchanged; the other style bits are kept. Going from 1 to 5,
        // button 1 becomes plain and button 5 default. If both are the same button, this step is
        // skipped.
        if (o && o != n && IsPushButton(o))
            SendMessageA(o, BM_SETSTYLE, (StyleOf(o) & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_PUSHBUTTON, TRUE);
        if (n && IsPushButton(n))
            SendMessageA(n, BM_SETSTYLE, (StyleOf(n) & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_DEFPUSHBUTTON, TRUE);
        return TRUE;
    }
    case WM_NEXTDLGCTL: {
        // With a nonzero low word in lParam, wParam is the target window itself. Otherwise wParam
        // is a direction, nonzero meaning backwards.
        HWND to = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                 : GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
        FocusControl(dlg, to);
        return 0;
    }
    // The dialog window doesn't keep the focus: it passes it to the remembered control, or to the
    // first tab stop if that one is gone.
    case WM_SETFOCUS: {
        HWND to = d && d->savedFocus && IsWindow(d->savedFocus) ? d->savedFocus : GetNextDlgTabItem(dlg, nullptr, FALSE);
        if (to)
            FocusControl(dlg, to);
        return 0;
    }
    case WM_ACTIVATE:
        // On losing activation the focused control is noted, and the other branch restores it on
        // return. SetFocus is enough there, as FocusControl would also select the text.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND f = GetFocus();
            if (d && f && IsChild(dlg, f))
                d->savedFocus = f;
        } else if (d && d->savedFocus && IsWindow(d->savedFocus)) {
            SetFocus(d->savedFocus);
        }
        return 0;
    // The last message a window gets, when its controls are already gone, so the font can be
    // freed. Erasing the entry also makes a running modal loop stop.
    case WM_NCDESTROY: {
        if (d) {
            if (d->ownFont && d->font)
                DeleteObject(d->font);
            Dialogs().erase(dlg);
            delete d;
        }
        return DefWindowProcA(dlg, message, wParam, lParam);
    }
    default: break;
    }
    return DefWindowProcA(dlg, message, wParam, lParam);
}

// Messages whose dialog-procedure answer is the result itself, not DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message)
{
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG: return true;
    default: return false;
    }
}

// Gives the dialog procedure the first say and falls back to the default handling when it returns
// 0. The procedure isn't stored until CreateWindowExA has returned, so creation messages don't
// reach it.
LRESULT CALLBACK DialogWindowProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dlg, DWLP_DLGPROC));
    if (proc) {
        // Cleared before each call, so an answer left by an earlier message isn't returned for
        // this one.
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dlg, message, wParam, lParam);
        // If the procedure destroyed the dialog, its window data can't be read any more, so its
        // plain return value has to do.
        if (!IsWindow(dlg))
            return r;
        // For most messages a nonzero return means only "handled": a procedure that stores 5 in
        // DWLP_MSGRESULT and returns TRUE yields 5. For WM_CTLCOLOREDIT the return value itself is
        // the brush.
        if (r)
            return ReturnsDirectly(message) ? r : GetWindowLongPtrA(dlg, DWLP_MSGRESULT);
    }
    return DefaultDialogHandling(dlg, message, wParam, lParam);
}

// The horizontal unit is the average width of the 52 letters, rounded: 312 pixels give 312 / 26 =
// 12, then (12 + 1) / 2 = 6. The vertical one is the font height. Both are at least 1, so dialog
// units don't collapse to zero.
void BaseUnits(HFONT font, int* bx, int* by)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SIZE sz{};
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32A(dc, kAlphabet, 52, &sz);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    *bx = std::max(1, static_cast<int>((sz.cx / 26 + 1) / 2));
    *by = std::max(1, static_cast<int>(tm.tmHeight));
}

// Builds the window hidden, then its controls, then sends WM_INITDIALOG, and shows it last.
// Returns null if any step fails or if a message handler destroys the dialog on the way.
HWND CreateFromTemplate(const DialogTemplate& t, UINT templateId, HINSTANCE instance, HWND owner, DLGPROC proc,
                        LPARAM param, bool modal)
{
    RegisterStandardControls();
    auto* d = new DialogData;
    d->templateId = templateId;
    d->modal = modal;
    std::string face = t.face.empty() ? "MS Shell Dlg" : t.face;
    // A negative height asks for the character height without internal leading. 8 points at 96
    // dots per inch give MulDiv(8, 96, 72) = 11, so -11.
    d->font = CreateFontA(-MulDiv(t.pointSize, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face.c_str());
    d->ownFont = d->font != nullptr;
    if (!d->font)
        d->font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    BaseUnits(d->font, &d->baseX, &d->baseY);
    // MulDiv rounds to nearest: with baseX 6, 50 units are 75 pixels; with baseY 13, 14 units are
    // 22.75, so 23.
    auto toX = [&](int v) { return MulDiv(v, d->baseX, 4); };
    auto toY = [&](int v) { return MulDiv(v, d->baseY, 8); };

    // Visibility is held back until the controls exist and WM_INITDIALOG has run. The unchanged
    // t.style decides about showing at the end.
    DWORD style = t.style & ~WS_VISIBLE;
    if (!(style & WS_CHILD))
        style |= WS_POPUP;
    DWORD exStyle = t.exStyle | WS_EX_CONTROLPARENT;
    // The template gives the client size, so the frame and caption are added on top.
    RECT r{0, 0, toX(t.cx), toY(t.cy)};
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    int w = r.right - r.left, h = r.bottom - r.top;
    int x, y;
    HWND ownerTop = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // A child dialog is placed in its parent's coordinates, without centering or owner offset.
    if (style & WS_CHILD) {
        x = toX(t.x);
        y = toY(t.y);
    } else if ((t.style & DS_CENTER) || (t.x == 0 && t.y == 0)) {
        // Centers over a visible owner, else over the screen, with a third of the spare height
        // above: a 300 pixel dialog over a 600 pixel area starts 100 down. A position of 0,0
        // counts as unset.
        RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (ownerTop && IsWindowVisible(ownerTop))
            GetWindowRect(ownerTop, &around);
        x = around.left + (around.right - around.left - w) / 2;
        y = around.top + (around.bottom - around.top - h) / 3;
        x = std::max(0, x);
        y = std::max(0, y);
    } else {
        // Other positions count from the owner's client corner, or from the screen corner without
        // an owner.
        POINT o{0, 0};
        if (ownerTop)
            ClientToScreen(ownerTop, &o);
        x = o.x + toX(t.x);
        y = o.y + toY(t.y);
    }
    const char* cls = t.cls.empty() ? "#32770" : t.cls.c_str();
    HWND dlg = CreateWindowExA(exStyle, cls, t.title.c_str(), style, x, y, w, h, owner, nullptr, instance, nullptr);
    // The data isn't in the map yet, so WM_NCDESTROY can't free it and it has to be released here.
    if (!dlg) {
        if (d->ownFont)
            DeleteObject(d->font);
        delete d;
        return nullptr;
    }
    // From here on the map owns the data, and destroying the window frees it. The later failure
    // paths therefore just call DestroyWindow or return.
    Dialogs()[dlg] = d;
    SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);

    for (const ItemTemplate& it : t.items) {
        // Edges are scaled, not sizes, so neighbours meet without gaps. With baseX 6, an item at 1
        // with width 1 spans pixels 2 to 3, and an item at 2 starts at 3; a width scaled alone
        // would be 2 and overlap.
        RECT ir{toX(it.x), toY(it.y), toX(it.x + it.cx), toY(it.y + it.cy)};
        HWND c = CreateWindowExA(it.exStyle, it.cls.c_str(), it.text.c_str(), (it.style | WS_CHILD) & ~WS_POPUP, ir.left,
                                 ir.top, ir.right - ir.left, ir.bottom - ir.top, dlg,
                                 reinterpret_cast<HMENU>(static_cast<LONG_PTR>(it.id)), instance, nullptr);
        if (!c) {
            // A control of an unknown class fails the dialog, as on Windows.
            DestroyWindow(dlg);
            return nullptr;
        }
        // Moving each new control to the bottom makes the z-order equal the template order, which
        // Controls() reads as the tab order.
        SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);
        // Done after the move to the bottom, so that the previous window is the item just before
        // the up-down control in the template.
        if (ClassIs(c, UPDOWN_CLASSA) && (it.style & UDS_AUTOBUDDY))
            SendMessageA(c, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetWindow(c, GW_HWNDPREV)), 0);
    }
    if (!IsWindow(dlg))
        return nullptr;
    // Found before WM_INITDIALOG, which receives it in wParam. The procedure may destroy it, so it
    // is checked again before use.
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    LRESULT focusDefault = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg))
        return nullptr;
    // A nonzero answer asks for the default focus. A procedure that has set the focus itself
    // returns FALSE, and its choice stays.
    if (focusDefault && first && IsWindow(first))
        FocusControl(dlg, first);
    if (t.style & WS_VISIBLE)
        ShowWindow(dlg, SW_SHOW);
    return dlg;
}

// The last error tells a missing template from one that doesn't parse.
HWND CreateByName(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param, bool modal)
{
    std::vector<BYTE> data;
    UINT id = 0;
    if (!FindTemplate(name, &data, &id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DialogTemplate t;
    if (!ParseTemplate(data, &t)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return CreateFromTemplate(t, id, instance, owner, proc, param, modal);
}

}  // namespace

// Has to run before a dialog without its own class is created, since those use "#32770".
void RegisterDialogClass()
{
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
    wc.lpfnWndProc = DialogWindowProc;
    // Reserves the window bytes that hold DWLP_DLGPROC and DWLP_MSGRESULT. A custom class named in
    // a template needs them too.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "#32770";
    RegisterClassA(&wc);
}

// Replaces an earlier template with the same id. Dialogs already open are not affected.
void SetDialogResource(UINT id, const std::vector<BYTE>& data)
{
    std::lock_guard<std::mutex> g(gResourceLock);
    Resources()[id] = data;
}

void SetDialogResourceLoader(DialogResourceLoader loader)
{
    std::lock_guard<std::mutex> g(gResourceLock);
    gLoader = loader;
}

UINT DialogTemplateId(HWND dialog)
{
    DialogData* d = DataOf(dialog);
    return d ? d->templateId : 0;
}

// With a hook set, DialogBoxParamA calls it once per dialog, after showing it and before its
// message loop starts. A null hook removes it.
void SetModalDialogHook(ModalDialogHook hook, void* data)
{
    gHook = hook;
    gHookData = data;
}

int ModalDialogDepth() { return gModalDepth; }

bool HasModalDialogHook() { return gHook != nullptr; }

}  // namespace velto::win32

using namespace velto::win32;

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param)
{
    return CreateByName(instance, templateName, owner, proc, param, false);
}

// Runs its own message loop until EndDialog, destruction or a quit message. Returns the EndDialog
// result, and -1 if the dialog couldn't be created or stopped in another way.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param)
{
    if (owner && !IsWindow(owner))
        owner = nullptr;
    // The top-level window is what gets disabled, so the whole owner is blocked even if a child
    // control was passed.
    HWND ownerTop = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    HWND dlg = CreateByName(instance, templateName, ownerTop, proc, param, true);
    if (!dlg)
        return -1;
    DialogData* d = DataOf(dlg);
    // An owner that was already disabled, for example by an outer modal dialog, must stay so
    // afterwards.
    bool reenable = false;
    if (ownerTop && IsWindowEnabled(ownerTop)) {
        EnableWindow(ownerTop, FALSE);
        reenable = true;
    }
    ++gModalDepth;
    // If WM_INITDIALOG already called EndDialog, the dialog is not shown and the loop ends at its
    // first check.
    if (!d->ended) {
        ShowWindow(dlg, SW_SHOW);
        SetActiveWindow(dlg);
        // If activation didn't bring the focus inside, a direct WM_SETFOCUS lets the default
        // handling choose a control.
        if (!GetFocus() || !IsChild(dlg, GetFocus()))
            SendMessageA(dlg, WM_SETFOCUS, 0, 0);
        // Without a display and without a hook nobody could answer, so the dialog is cancelled
        // rather than left waiting.
        if (gHook)
            gHook(dlg, d->templateId, gHookData);
        else if (CurrentDisplay() == DisplayKind::Headless && !d->ended)
            EndDialog(dlg, IDCANCEL);
    }
    INT_PTR result = -1;
    for (;;) {
        // Looked up again on each turn, because a dispatched message may have destroyed the dialog
        // and freed its data.
        d = DataOf(dlg);
        if (!d)
            break;  // destroyed while running
        if (d->ended) {
            result = d->result;
            break;
        }
        MSG m;
        // Fetches messages for all windows of the thread, so other windows keep painting and their
        // timers keep running.
        BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got == 0) {
            // A quit message ends the dialog and is left for the outer loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageA(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    --gModalDepth;
    // The owner is enabled before the dialog is destroyed. A disabled window can't take the
    // activation, which would then go to some other window.
    if (reenable && IsWindow(ownerTop))
        EnableWindow(ownerTop, TRUE);
    if (IsWindow(dlg)) {
        if (ownerTop && IsWindow(ownerTop) && GetActiveWindow() == dlg)
            SetActiveWindow(ownerTop);
        DestroyWindow(dlg);
    }
    return result;
}

// Stores the result and hides the window but doesn't destroy it, so it may be called from within
// the dialog procedure. DialogBoxParamA destroys a modal dialog; a modeless one remains for its
// creator to destroy.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    DialogData* d = DataOf(dialog);
    if (!d)
        return FALSE;
    d->ended = true;
    d->result = result;
    if (d->modal) {
        ShowWindow(dialog, SW_HIDE);
        PostMessageA(dialog, WM_NULL, 0, 0);  // wakes the modal loop
    } else {
        ShowWindow(dialog, SW_HIDE);
    }
    return TRUE;
}

// Meant for window procedures of custom dialog classes. It calls the dialog procedure first, so
// that procedure must not call it for the same message or it would re-enter itself.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DialogWindowProc(dialog, message, wParam, lParam);
}

// Walks the direct children in z-order, wrapping at the ends, to the next visible, enabled one
// with WS_TABSTOP.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> all = Controls(dialog);
    if (all.empty())
        return nullptr;
    control = DirectChild(dialog, control);
    auto at = std::find(all.begin(), all.end(), control);
    int n = static_cast<int>(all.size());
    // Without a known start, the index is set so that the first step lands on the first control
    // going forwards, or on the last going backwards.
    int start = at == all.end() ? (previous ? 0 : n - 1) : static_cast<int>(at - all.begin());
    // Backwards from a radio button, the search starts at the first button of its group, so
    // that the group's own tab stop is passed over.
    if (previous && at != all.end() && (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
        while (start > 0 && !(StyleOf(all[static_cast<size_t>(start)]) & WS_GROUP))
            --start;
    for (int k = 1; k <= n; ++k) {
        // The double modulo keeps the index positive: with n = 4, start = 0 and one step back, (-1
        // % 4 + 4) % 4 = 3. At k = n the start itself is tried.
        int i = ((start + (previous ? -k : k)) % n + n) % n;
        HWND c = all[static_cast<size_t>(i)];
        if ((StyleOf(c) & WS_TABSTOP) && CanFocus(c)) {
            // In a group of radio buttons, Tab goes to the checked one.
            if ((SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) {
                // Circles the group from c until the checked button turns up. If none is checked,
                // the walk stops on coming round to c, which is then the answer.
                for (HWND g = c; g; g = GetNextDlgGroupItem(dialog, g, FALSE)) {
                    if (SendMessageA(g, BM_GETCHECK, 0, 0) == BST_CHECKED)
                        return g;
                    if (GetNextDlgGroupItem(dialog, g, FALSE) == c)
                        break;
                }
            }
            return c;
        }
    }
    // With no tab stop at all, the focus stays where it is if that control can hold it.
    return control && CanFocus(control) ? control : nullptr;
}

// Moves within the group and wraps at its ends. In A (WS_GROUP), B, C, D (WS_GROUP), forwards from
// C gives (2 + 1) % 3 = 0, so A; backwards gives (2 + 3 - 1) % 3 = 1, so B.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> all = Controls(dialog);
    control = DirectChild(dialog, control);
    auto at = std::find(all.begin(), all.end(), control);
    if (at == all.end())
        return all.empty() ? nullptr : all.front();
    // The group runs from a control with WS_GROUP up to the next one with it.
    size_t i = static_cast<size_t>(at - all.begin());
    size_t first = i;
    while (first > 0 && !(StyleOf(all[first]) & WS_GROUP))
        --first;
    size_t last = i;
    while (last + 1 < all.size() && !(StyleOf(all[last + 1]) & WS_GROUP))
        ++last;
    size_t count = last - first + 1;
    // The last step, k = count, comes back to the control itself.
    for (size_t k = 1; k <= count; ++k) {
        size_t j = previous ? first + (i - first + count - k) % count : first + (i - first + k) % count;
        if (CanFocus(all[j]))
            return all[j];
    }
    return control;
}

// TRUE means the message has been dealt with, including dispatching, so the caller must not
// dispatch it again. FALSE leaves it untouched.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg)
{
    if (!msg || !dialog || !IsWindow(dialog))
        return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))
        return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The control that gets the key is asked first, with the message attached, so a multi-line
        // field can claim Enter or Tab for itself.
        LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS))) {
            switch (msg->wParam) {
            case VK_TAB:
                if (code & DLGC_WANTTAB)
                    break;
                // The high bit of the key state is set while Shift is held, which turns the
                // direction round.
                FocusControl(dialog, GetNextDlgTabItem(dialog, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) != 0));
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & DLGC_WANTARROWS)
                    break;
                bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                HWND to = GetNextDlgGroupItem(dialog, GetFocus(), back);
                // A group with a single usable control returns that control, and then nothing is
                // clicked.
                if (to && to != GetFocus()) {
                    FocusControl(dialog, to);
                    LRESULT toCode = SendMessageA(to, WM_GETDLGCODE, 0, 0);
                    // Arrow keys check an automatic radio button by clicking it, so its dialog
                    // gets the usual notification. Other controls just receive the focus.
                    if ((toCode & DLGC_RADIOBUTTON) &&
                        (static_cast<DWORD>(StyleOf(to)) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessageA(to, BM_CLICK, 0, 0);
                }
                return TRUE;
            }
            case VK_RETURN: {
                HWND f = GetFocus();
                // A focused push button takes Enter ahead of the default button.
                if (f && IsChild(dialog, f) && IsPushButton(f))
                    PressButton(dialog, GetDlgCtrlID(f));
                else
                    PressButton(dialog, LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)));
                return TRUE;
            }
            case VK_ESCAPE: PressButton(dialog, IDCANCEL); return TRUE;
            default: break;
            }
        }
    } else if (msg->message == WM_CHAR) {
        LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        // Swallows the characters for Tab, Enter and Escape (27) unless the control wants
        // characters, since these keys serve navigation.
        if (!(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE | DLGC_WANTALLKEYS)) &&
            (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 27))
            return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

// Uses the dialog's own font units: with units 6 and 13, the rectangle 4, 8, 8, 16 becomes 6, 13,
// 12, 26. Returns FALSE and leaves the rectangle alone for a window without dialog data.
BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    DialogData* d = DataOf(dialog);
    if (!d || !rect)
        return FALSE;
    rect->left = MulDiv(rect->left, d->baseX, 4);
    rect->right = MulDiv(rect->right, d->baseX, 4);
    rect->top = MulDiv(rect->top, d->baseY, 8);
    rect->bottom = MulDiv(rect->bottom, d->baseY, 8);
    return TRUE;
}

// Measures the default GUI font, not a dialog's own, so MapDialogRect can give other sizes. The
// width is in the low word and the height in the high word.
LONG GetDialogBaseUnits()
{
    int bx = 6, by = 13;
    BaseUnits(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), &bx, &by);
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(bx), static_cast<WORD>(by)));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextA(c, text ? text : "") : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size)
{
    HWND c = GetDlgItem(dialog, id);
    // A missing control leaves an empty string, so the caller can use the buffer without checking
    // the result.
    if (!c) {
        if (text && size > 0)
            text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(c, text, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // The longest text is "-2147483648", 11 characters and the terminator. The value 0xFFFFFFFF
    // prints as -1 when signed and as 4294967295 otherwise.
    char text[16];
    if (isSigned)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else
        std::snprintf(text, sizeof text, "%u", value);
    return SetDlgItemTextA(dialog, id, text);
}

// Accepts spaces, a sign, digits and trailing spaces, and nothing else. All failures return 0, so
// only *translated tells them from a real zero. A minus sign is refused for unsigned reads.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    if (translated)
        *translated = FALSE;
    char text[64] = {};
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return 0;
    GetWindowTextA(c, text, sizeof text);
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-' && isSigned) {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    unsigned long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Checked after every digit, so v stays below 43 billion and the 64-bit value can't
        // overflow however many digits follow.
        if (v > 0xFFFFFFFFull)
            return 0;
        ++p;
    }
    while (*p == ' ')
        ++p;
    if (*p)
        return 0;
    if (isSigned) {
        // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
        if ((!negative && v > static_cast<unsigned long long>(INT_MAX)) ||
            (negative && v > static_cast<unsigned long long>(INT_MAX) + 1))
            return 0;
        if (translated)
            *translated = TRUE;
        long long s = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
        // The signed value travels in the unsigned return type: "-5" comes back as 0xFFFFFFFB, and
        // the caller casts it to int.
        return static_cast<UINT>(static_cast<int>(s));
    }
    if (translated)
        *translated = TRUE;
    return static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    // A missing control reads the same as an unchecked one.
    return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Sends a check state to every control with an id from first to last, so that range should hold
// just the one group. Gaps are skipped, and a check id outside the range clears them all.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    bool found = false;
    for (int id = first; id <= last; ++id) {
        HWND c = GetDlgItem(dialog, id);
        if (c) {
            SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
            found = true;
        }
    }
    return found;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND c = GetDlgItem(dialog, id);
    // A result of 0 may mean a missing control as well as a reply of 0.
    return c ? SendMessageA(c, message, wParam, lParam) : 0;
}
