// The pop-up menu: the pending menu, its two presentations and the choosers built on it.

#include "shell/HelpTags.h"
#include "shell/PopupMenu.h"

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/AppGlobals.h"
#include "shell/DrawingUtilities.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Builds a list of length-prefixed strings in one shared record, shows it as a menu at a screen
// point and leaves the zero-based choice in gPopupChoice. A caller starts with BeginPopupMenu,
// appends items, sets marks or a draw callback, then calls RunPopupMenu, which either hands over
// to a system menu or lays out, draws and tracks a window of its own. That window takes no
// activation, so Track pumps messages itself and reads keys whichever window they are addressed
// to. There is only one pending record: BeginPopupMenu discards the previous list, and a second
// run inside a running one is refused.
bool gNativePopupMenus = false;
// Zero-based index of the chosen item, -1 for no choice. It outlives the item list, which the
// program's own menu frees before RunPopupMenu returns.
int gPopupChoice = -1;

namespace {

constexpr char kPopupClass[] = "VeltoPopupMenu";
constexpr int kFlagBytes = kPopupFlagItems / 8;
constexpr int kTopMargin = 4;
// In TickCount units of a sixtieth of a second, so 40 is about two thirds of a second.
constexpr UInt32 kClickTicks = 40;
constexpr DWORD kPagePauseMs = 1000;
constexpr short kFontSize = 12;

// Everything about the one menu being built or shown. The fields down to the item flags describe
// the list; perColumn to columnWidth fix the grid, which fills downwards and then to the right;
// firstShown, itemsPerPage and columnsShown get their final values only in RunPopupMenu.
struct Pending {
    Handle items = nullptr;  // packed length-prefixed strings
    Size used = 0;
    int count = 0;
    // Offsets and not pointers, because the handle's block can move whenever it grows.
    std::vector<Size> offsets;  // where each item starts
    // One bit per item, for the first kPopupFlagItems items; later items have no flags and count
    // as enabled, unchecked and upright.
    UInt8 enabled[kFlagBytes];
    UInt8 checked[kFlagBytes];
    UInt8 italic[kFlagBytes];
    int perColumn = 17;
    int rowHeight = 14;
    int columnWidth = 10;
    // Height of one column's rows, without the margins; SlotRect gives an empty rectangle for rows
    // below it.
    int totalHeight = 0;
    // The item in slot 0. Above 0, that slot shows the previous-page arrow in place of its item.
    int firstShown = 0;
    int itemsPerPage = 0;
    // The selected item, -1 for none. The page slots never end up here, since SelectPopupItem
    // handles them before storing.
    int current = -1;
    int columnsShown = 1;
    bool showMarks = true;
    PopupDrawProc draw = nullptr;
    void* context = nullptr;
    bool running = false;
    // Tick count of the last page turn; 0 means that the next turn need not wait.
    DWORD lastPage = 0;
};
Pending gPending;
WindowRecord gPopupRecord;
short gFontNumber = applFont;

// An index outside the flag range reads as false, which is why IsPopupItemEnabled has to treat
// high indexes itself.
bool Bit(const UInt8* set, int n) { return n >= 0 && n < kPopupFlagItems && (set[n / 8] >> (n % 8)) & 1; }

void SetBit(UInt8* set, int n, bool on)
{
    if (n < 0 || n >= kPopupFlagItems) return;
    if (on)
        set[n / 8] |= static_cast<UInt8>(1u << (n % 8));
    else
        set[n / 8] &= static_cast<UInt8>(~(1u << (n % 8)));
}

// Copies the item with its length byte, so `out` needs room for 256 bytes. A bad index or a freed
// list gives the empty string, which lets RunPopupMenu ask for item -1 without a check.
void ItemText(int n, Str255 out)
{
    out[0] = 0;
    if (n < 0 || n >= gPending.count || !gPending.items) return;
    const UInt8* p = reinterpret_cast<const UInt8*>(*gPending.items) + gPending.offsets[static_cast<size_t>(n)];
    std::memcpy(out, p, static_cast<size_t>(p[0]) + 1);
}

HWND PopupHwnd() { return gPopupRecord.window; }
GrafPtr PopupPort() { return gPopupRecord.port; }

// Runs f with the pop-up window's port current and its text set up.
template <class F>
auto WithPopupPort(F f)
{
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // A nested call, such as MarkColumnWidth from within DrawSlot, must not reset the face or font
    // its caller has just chosen.
    if (saved && saved == PopupPort()) return f();  // drawing already: its text settings stay
    if (GrafPtr port = PopupPort()) {
        SetPort(port);
        TextFont(gFontNumber);
        TextSize(kFontSize);
        TextFace(normal);
    }
    auto result = f();
    SetPort(saved);
    return result;
}

// The check mark's column: the mark's width + 2, at least 6. Measured in the mark's font, which
// is put back at once.
short MarkColumnWidth()
{
    return WithPopupPort([] {
        GrafPtr port = nullptr;
        GetPort(&port);
        const short previous = port ? port->txFont : gFontNumber;
        short font = 0;
        GetFNum(reinterpret_cast<ConstStr255Param>("\x09Wingdings"), &font);
        TextFont(font);
        const short w = CharWidth(0xFC);
        TextFont(previous);
        return static_cast<short>(std::max<short>(6, static_cast<short>(w + 2)));
    });
}

// At least 1, because SlotRect divides by it even when the list is empty.
int Rows() { return std::max(1, std::min(gPending.perColumn, gPending.count)); }

bool HasPreviousSlot() { return gPending.firstShown > 0; }
bool HasNextSlot() { return gPending.firstShown + gPending.itemsPerPage < gPending.count; }

// The rectangle of the slot s (relative to the first shown item), in the window.
Rect SlotRect(int s)
{
    const int rows = Rows();
    const int column = s / rows, row = s % rows;
    Rect r{0, 0, 0, 0};
    if (row * gPending.rowHeight >= gPending.totalHeight) return r;
    r.top = static_cast<SInt16>(row * gPending.rowHeight + kTopMargin);
    r.left = static_cast<SInt16>(column * gPending.columnWidth);
    r.bottom = static_cast<SInt16>(r.top + gPending.rowHeight);
    r.right = static_cast<SInt16>(r.left + gPending.columnWidth);
    return r;
}

// The slot under a point of the window; -1 outside every slot.
int SlotAt(POINT p)
{
    if (p.x < 0 || p.y < kTopMargin) return -1;
    const int column = p.x / std::max(1, gPending.columnWidth);
    const int row = (p.y - kTopMargin) / std::max(1, gPending.rowHeight);
    if (column >= gPending.columnsShown || row >= Rows()) return -1;
    const int s = column * Rows() + row;
    // The last column may be only partly filled: with 10 items in columns of 4, the place of slot
    // 11 is inside the window but holds no item.
    return s < gPending.itemsPerPage && gPending.firstShown + s < gPending.count ? s : -1;
}

// Turns a slot into an item or a page arrow. An arrow hides the item whose slot it takes: with
// firstShown 17, 34 slots and 60 items, slot 0 is the previous arrow, slot 1 is item 18 and slot
// 33 the next arrow, as 17 + 34 is below 60.
int SlotToItem(int s)
{
    if (s < 0) return -1;
    if (s == 0 && HasPreviousSlot()) return kPopupPreviousSlot;
    if (s == gPending.itemsPerPage - 1 && HasNextSlot()) return kPopupNextSlot;
    return gPending.firstShown + s;
}

void DrawPageSlot(int s, bool previous)
{
    const Rect r = SlotRect(s);
    if (EmptyRect(&r)) return;
    const COLORREF bg = GetSysColor(COLOR_MENU), fg = GetSysColor(COLOR_MENUTEXT);
    // Multiplying by 257 spreads an 8-bit colour part over 16 bits: 255 becomes 65535 and 0 stays
    // 0.
    const RGBColor back{static_cast<UInt16>(GetRValue(bg) * 257), static_cast<UInt16>(GetGValue(bg) * 257),
                        static_cast<UInt16>(GetBValue(bg) * 257)};
    const RGBColor fore{static_cast<UInt16>(GetRValue(fg) * 257), static_cast<UInt16>(GetGValue(fg) * 257),
                        static_cast<UInt16>(GetBValue(fg) * 257)};
    RGBBackColor(&back);
    RGBForeColor(&fore);
    EraseRect(&r);
    Rect arrow;
    GetBYBMBounds(previous ? 340 : 339, &arrow);
    const short aw = static_cast<short>(arrow.right - arrow.left), ah = static_cast<short>(arrow.bottom - arrow.top);
    short x = static_cast<short>(r.left + (r.right - r.left - aw) / 2);
    if (previous) {
        // "(Page n)" beside the arrow when the column has room for it.
        char page[32];
        std::snprintf(page, sizeof page, "(Page %d)", gPending.firstShown / std::max(1, gPending.itemsPerPage) + 2);
        Str255 text;
        CToPString(page, text);
        // Set before measuring, so that the test for room uses the width of the face that is
        // drawn.
        TextFace(italic);
        const short tw = StringWidth(text);
        if (aw + 6 + tw <= r.right - r.left) {
            x = static_cast<short>(r.left + (r.right - r.left - aw - 6 - tw) / 2);
            FontInfo fi;
            GetFontInfo(&fi);
            MoveTo(static_cast<short>(x + aw + 6), static_cast<short>(r.top + (gPending.rowHeight + fi.ascent - fi.descent) / 2));
            DrawString(text);
        }
        TextFace(normal);
    }
    GrafPtr port = nullptr;
    GetPort(&port);
    DrawBYBMResource(port, x, static_cast<short>(r.top + (gPending.rowHeight - ah) / 2), previous ? 340 : 339);
}

// Draws one slot completely, background included, so a change of selection needs only the old and
// the new slot redrawn. Expects the pop-up's port to be current, which DrawAll and DrawOne arrange
// through WithPopupPort.
void DrawSlot(int s)
{
    const int item = SlotToItem(s);
    // Tested before the range check below, which is meant for real items only.
    if (item == kPopupPreviousSlot || item == kPopupNextSlot) {
        DrawPageSlot(s, item == kPopupPreviousSlot);
        return;
    }
    if (item < 0 || item >= gPending.count) return;
    const Rect r = SlotRect(s);
    if (EmptyRect(&r)) return;
    const bool enabled = IsPopupItemEnabled(item);
    // A disabled item can be the current one but never looks selected; SelectPopupItem relies on
    // this when it skips redrawing a disabled old item.
    const bool highlighted = item == gPending.current && enabled;
    if (highlighted) {
        SetHiliteColors();
    } else {
        const COLORREF bg = GetSysColor(COLOR_MENU);
        const COLORREF fg = GetSysColor(enabled ? COLOR_MENUTEXT : COLOR_GRAYTEXT);
        const RGBColor back{static_cast<UInt16>(GetRValue(bg) * 257), static_cast<UInt16>(GetGValue(bg) * 257),
                            static_cast<UInt16>(GetBValue(bg) * 257)};
        const RGBColor fore{static_cast<UInt16>(GetRValue(fg) * 257), static_cast<UInt16>(GetGValue(fg) * 257),
                            static_cast<UInt16>(GetBValue(fg) * 257)};
        RGBBackColor(&back);
        RGBForeColor(&fore);
    }
    EraseRect(&r);
    Str255 text;
    ItemText(item, text);
    // An item whose whole text is one hyphen is a separator: a line instead of text, and
    // RunPopupMenu refuses it as a choice.
    if (text[0] == 1 && text[1] == '-') {
        const COLORREF line = GetSysColor(COLOR_BTNSHADOW);
        const RGBColor c{static_cast<UInt16>(GetRValue(line) * 257), static_cast<UInt16>(GetGValue(line) * 257),
                         static_cast<UInt16>(GetBValue(line) * 257)};
        RGBForeColor(&c);
        const short mid = static_cast<short>((r.top + r.bottom) / 2);
        MoveTo(static_cast<short>(r.left + 4), mid);
        LineTo(static_cast<short>(r.right - 5), mid);
        return;
    }
    TextFace(Bit(gPending.italic, item) ? italic : normal);
    FontInfo fi;
    GetFontInfo(&fi);
    // Centres ascent plus descent in the row: with a row of 16, ascent 12 and descent 3, the
    // baseline is 12 below the top.
    const short baseline = static_cast<short>(r.top + (gPending.rowHeight + fi.ascent - fi.descent) / 2);
    short x = static_cast<short>(r.left + 5);
    Point at{baseline, x};
    if (gPending.showMarks) {
        // The draw callback is called at up to three stages: 0 before the check mark, 1 before the
        // text and 2 after it. From stage 1 on, the point has moved right by the mark column.
        if (gPending.draw) gPending.draw(gPending.context, text, &r, at, 0, highlighted);
        const short mark = MarkColumnWidth();
        if (Bit(gPending.checked, item)) {
            short font = 0;
            GetFNum(reinterpret_cast<ConstStr255Param>("\x09Wingdings"), &font);
            TextFont(font);
            MoveTo(x, baseline);
            DrawChar(0xFC);
            // Back to the menu's font, or the item text would come out in Wingdings.
            TextFont(gFontNumber);
        }
        // Added whether or not the item is checked, so that all texts start at the same place.
        x = static_cast<short>(x + mark);
        at.h = x;
    }
    if (gPending.draw) gPending.draw(gPending.context, text, &r, at, 1, highlighted);
    MoveTo(x, baseline);
    if (text[0]) DrawString(text);
    if (gPending.draw) gPending.draw(gPending.context, text, &r, at, 2, highlighted);
    TextFace(normal);
}

void DrawAll()
{
    HWND w = PopupHwnd();
    // Nothing is drawn outside a run, since the grid is laid out only by RunPopupMenu; a paint
    // message at another time just validates the window.
    if (!w || !gPending.running) return;
    WithPopupPort([] {
        RECT c;
        GetClientRect(PopupHwnd(), &c);
        const COLORREF bg = GetSysColor(COLOR_MENU);
        const RGBColor back{static_cast<UInt16>(GetRValue(bg) * 257), static_cast<UInt16>(GetGValue(bg) * 257),
                            static_cast<UInt16>(GetBValue(bg) * 257)};
        RGBBackColor(&back);
        Rect all{0, 0, static_cast<SInt16>(c.bottom), static_cast<SInt16>(c.right)};
        EraseRect(&all);
        for (int s = 0; s < gPending.itemsPerPage; ++s) DrawSlot(s);
        // A thin frame around the menu.
        const COLORREF edge = GetSysColor(COLOR_BTNSHADOW);
        const RGBColor e{static_cast<UInt16>(GetRValue(edge) * 257), static_cast<UInt16>(GetGValue(edge) * 257),
                         static_cast<UInt16>(GetBValue(edge) * 257)};
        RGBForeColor(&e);
        // Drawn after the slots, because each slot erases its full cell and would wipe out the
        // edge.
        FrameRect(&all);
        return 0;
    });
    // GDI may hold drawing calls back in a batch; flushing puts the menu on the screen before
    // Track waits for the next message.
    GdiFlush();
}

// Redraws one item if it is on the shown page; items of other pages are ignored.
void DrawOne(int item)
{
    const int s = item - gPending.firstShown;
    if (s < 0 || s >= gPending.itemsPerPage) return;
    WithPopupPort([s] {
        DrawSlot(s);
        return 0;
    });
    GdiFlush();
}

LRESULT CALLBACK PopupWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The port is made during CreateWindowExA, so CreatePopupWindow can fetch it as soon as that
    // call returns.
    case WM_CREATE: CreatePortAssociation(hwnd, nullptr, 0); return 0;
    case WM_DESTROY:
        if (GrafPtr p = GetNativeWindowPort(hwnd)) DestroyPortAssociation(p);
        // Clearing the record lets CreatePopupWindow make a new window later and makes
        // RunPopupMenu return false until then.
        if (gPopupRecord.window == hwnd) {
            gPopupRecord.window = nullptr;
            gPopupRecord.port = nullptr;
            gPopupWindow = nullptr;
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint validates the window even though DrawAll draws through the port; without it
        // the paint message would keep coming back.
        BeginPaint(hwnd, &ps);
        DrawAll();
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Claims the erasing as done, since DrawAll fills the background itself; this avoids a flash
    // before drawing.
    case WM_ERASEBKGND: return 1;
    // A click in the menu must not take activation from the window that was active when it opened.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

RECT ScreenArea()
{
    if (gScreenBounds.right > gScreenBounds.left)
        return RECT{gScreenBounds.left, gScreenBounds.top, gScreenBounds.right, gScreenBounds.bottom};
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Shows the pending list as a system menu and waits for the choice. Italic flags have no effect
// here. The list is not freed afterwards but stays until the next BeginPopupMenu.
bool RunNative(short h, short v, int preselected)
{
    HideHelpTag(false);
    HMENU menu = CreatePopupMenu();
    if (!menu) return false;
    for (int i = 0; i < gPending.count; ++i) {
        Str255 t;
        ItemText(i, t);
        char text[257];
        PToCString(t, text);
        UINT flags = MF_STRING;
        if (t[0] == 1 && t[1] == '-') {
            flags = MF_SEPARATOR | MF_DISABLED;
        } else {
            // A single hyphen already means a separator, so a double one stands for an item whose
            // text comes from string 24 of list 129.
            if (std::strcmp(text, "--") == 0) {
                Str255 none;
                GetIndString(none, 129, 24);
                PToCString(none, text);
            }
            if (gPending.showMarks && Bit(gPending.checked, i)) flags |= MF_CHECKED;
            if (!IsPopupItemEnabled(i)) flags |= MF_GRAYED | MF_DISABLED;
        }
        // Starts a new column: with 17 per column, items 17 and 34 get the break.
        if (i > 0 && gPending.perColumn > 0 && i % gPending.perColumn == 0) flags |= MF_MENUBARBREAK;
        // Command numbers start at 1 because TrackPopupMenu returns 0 when nothing is chosen;
        // subtracting 1 afterwards turns that into -1.
        AppendMenuA(menu, flags, static_cast<UINT_PTR>(i + 1), text);
    }
    if (preselected >= 0) SetMenuDefaultItem(menu, static_cast<UINT>(preselected + 1), FALSE);
    const int command = static_cast<int>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, h, v, 0, gMainWindow, nullptr));
    DestroyMenu(menu);
    gPopupChoice = command - 1;
    return gPopupChoice >= 0;
}

// Tracks the mouse over the shown menu; leaves the chosen item in gPending.current.
void Track()
{
    HWND w = PopupHwnd();
    // With the capture, mouse moves outside the menu arrive here too, in its client coordinates,
    // and can clear the selection.
    SetCapture(w);
    const UInt32 downTick = TickCount();
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(w, &p);
    const int downItem = SlotToItem(SlotAt(p));
    bool buttonDown = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
    const bool openedWithButton = buttonDown;
    MSG m;
    // While the button is held the item under the mouse is selected; its release chooses.
    while (buttonDown && GetCapture() == w) {
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            // The quit message has been taken from the queue, so it is posted again for the
            // program's outer message loop, and the menu ends without a choice.
            PostQuitMessage(static_cast<int>(m.wParam));
            gPending.current = -1;
            ReleaseCapture();
            return;
        }
        if (m.message == WM_MOUSEMOVE && m.hwnd == w) {
            const POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            SelectPopupItem(SlotToItem(SlotAt(at)));
        } else if (m.message == WM_LBUTTONUP) {
            const POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
            SelectPopupItem(m.hwnd == w ? SlotToItem(SlotAt(at)) : -1);
            buttonDown = false;
        } else if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            gPending.current = -1;
            ReleaseCapture();
            return;
        } else if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
            // Keys wait until the menu is down.
        } else {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // Let go at once where it went down, or outside every item: the menu stays open.
    const bool quickClick =
        TickCount() - downTick <= kClickTicks && (gPending.current == downItem || gPending.current < 0);
    if (!buttonDown && (quickClick || !openedWithButton || !GetCapture())) {
        // A click that let go at once (or a menu opened without the button): the menu stays
        // open until the next press, Return or Escape.
        if (GetCapture() != w) SetCapture(w);
        for (;;) {
            if (!GetMessageA(&m, nullptr, 0, 0)) {
                PostQuitMessage(static_cast<int>(m.wParam));
                gPending.current = -1;
                break;
            }
            if (m.message == WM_MOUSEMOVE && m.hwnd == w) {
                const POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
                SelectPopupItem(SlotToItem(SlotAt(at)));
                continue;
            }
            // Return takes the item under the mouse, or the preselected one if the mouse has not
            // moved.
            if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN) break;
            if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
                gPending.current = -1;
                break;
            }
            if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN) {
                const POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
                const int item = m.hwnd == w ? SlotToItem(SlotAt(at)) : -1;
                if (item < 0)
                    gPending.current = -1;
                else
                    SelectPopupItem(item);
                // The release of this press belongs to the menu too.
                MSG up;
                while (PeekMessageA(&up, nullptr, WM_LBUTTONUP, WM_RBUTTONUP, PM_REMOVE)) {
                }
                break;
            }
            if (m.message == WM_CAPTURECHANGED || m.message == WM_ACTIVATE || m.message == WM_ACTIVATEAPP) {
                gPending.current = -1;
                TranslateMessage(&m);
                DispatchMessageA(&m);
                break;
            }
            if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
            // A dispatched message may have led another window to take the capture; the menu then
            // closes without a choice.
            if (GetCapture() != w) {
                gPending.current = -1;
                break;
            }
        }
    }
    // Released only while still held here, so that a capture taken by another window survives.
    if (GetCapture() == w) ReleaseCapture();
}

}  // namespace

// ---- The pop-up window -------------------------------------------------------------------------------

void CreatePopupWindow()
{
    if (gPopupRecord.window) return;
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = PopupWindowProc;
        wc.hInstance = gAppInstance;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kPopupClass;
        registered = RegisterClassExA(&wc) != 0;
    }
    HWND w = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kPopupClass, "", WS_POPUP, 0, 0, 10,
                             10, gMainWindow, nullptr, gAppInstance, nullptr);
    if (!w) return;
    SetPropA(w, "MWID", reinterpret_cast<HANDLE>(static_cast<intptr_t>(kPopupKind)));
    gPopupRecord = WindowRecord{};
    gPopupRecord.window = w;
    gPopupRecord.port = GetNativeWindowPort(w);
    gPopupRecord.kind = kPopupKind;
    gPopupWindow = &gPopupRecord;
    // The literal is split because D is a hexadecimal digit and would otherwise be read as part of
    // the escape; 0x0B is the name's length, 11.
    GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFontNumber);
}

// ---- The pending menu ------------------------------------------------------------------------------------

void BeginPopupMenu()
{
    if (gPending.items) DisposeHandle(gPending.items);
    // Carried over the reset, so that starting a list while a menu is up does not let RunPopupMenu
    // enter a second time.
    const bool running = gPending.running;
    gPending = Pending{};
    gPending.running = running;
    std::memset(gPending.enabled, 0xFF, sizeof gPending.enabled);
    std::memset(gPending.checked, 0, sizeof gPending.checked);
    std::memset(gPending.italic, 0, sizeof gPending.italic);
    gPending.items = NewHandle(0);
    if (gNativePopupMenus) {
        gPending.rowHeight = GetSystemMetrics(SM_CYMENU);
    } else {
        gPending.rowHeight = WithPopupPort([] {
            FontInfo fi{};
            GetFontInfo(&fi);
            return static_cast<int>(fi.ascent + fi.descent + fi.leading);
        });
        gPending.rowHeight = std::max(gPending.rowHeight, 1);
    }
}

// Adds a copy of the text to the end of the list and widens the columns to fit it. With "Copy"
// stored in bytes 0 to 4, "Cut" starts at offset 5 and the used size becomes 9.
void AppendPopupItem(ConstStr255Param text)
{
    if (!text || !gPending.items) return;
    const Size need = gPending.used + text[0] + 1;
    SetHandleSize(gPending.items, need);
    // Out of memory drops the whole list: later appends find no handle and do nothing, and
    // RunPopupMenu returns false for the empty menu.
    if (MemError() != noErr) {
        DisposeHandle(gPending.items);
        gPending.items = nullptr;
        gPending.count = 0;
        gPending.used = 0;
        gPending.offsets.clear();
        return;
    }
    std::memcpy(*gPending.items + gPending.used, text, static_cast<size_t>(text[0]) + 1);
    gPending.offsets.push_back(gPending.used);
    gPending.used = need;
    const int width = WithPopupPort([text] {
        TextFace(normal);
        return static_cast<int>(StringWidth(text));
    });
    const int column = width + 10 + (gPending.showMarks ? MarkColumnWidth() : 0);
    gPending.columnWidth = std::max({gPending.columnWidth, column, 10});
    // Only the first column adds to the height; the ones after it are no taller.
    if (gPending.count < gPending.perColumn) gPending.totalHeight += gPending.rowHeight;
    ++gPending.count;
}

void GetPopupItemText(int n, Str255 out) { ItemText(n, out); }

void AppendPopupItemC(const char* text)
{
    Str255 t;
    CToPString(text ? text : "", t);
    AppendPopupItem(t);
}

void DisablePopupItem(int n) { SetBit(gPending.enabled, n, false); }
void CheckPopupItem(int n) { SetBit(gPending.checked, n, true); }
void SetPopupItemItalic(int n) { SetBit(gPending.italic, n, true); }
// Items beyond the flag range cannot be disabled; negative indexes count as disabled.
bool IsPopupItemEnabled(int n) { return n >= kPopupFlagItems || Bit(gPending.enabled, n); }
bool IsPopupItemChecked(int n) { return Bit(gPending.checked, n); }
int CountPopupItems() { return gPending.count; }
int PopupItemsPerColumn() { return gPending.perColumn; }

// Picks a column length for `count` items: 30 items give 15, while up to 19, or 51 to 100, give
// 25. The height is then worked out from the items already appended, so this belongs after the
// appending.
void SetPopupItemsPerColumn(int count)
{
    int per;
    if (count <= 100) {
        per = (count >= 20 && count <= 50) ? count / 2 : 25;
    } else {
        const RECT area = ScreenArea();
        // As many rows as the screen holds, less two. On 1080 pixels with rows of 16 that is 65;
        // 120 items would not fill two such columns, so the length is halved to 32, while 200
        // items keep 65.
        per = std::max(1, static_cast<int>((area.bottom - area.top) / std::max(1, gPending.rowHeight)) - 2);
        if (count / per < 2) per = std::max(1, per / 2);
    }
    gPending.perColumn = per;
    gPending.totalHeight = gPending.rowHeight * std::min(gPending.count, per);
}

// `start` is the number of strings to skip: with 1, item 0 is the list's second string.
void LoadPopupFromStringsAt(SInt16 listId, int start, int perColumn)
{
    BeginPopupMenu();
    // Set before the items are added, because AppendPopupItem compares with it when adding up the
    // height; 0 keeps the default.
    if (perColumn) gPending.perColumn = perColumn;
    const int count = CountIndStrings(listId);
    for (int i = start + 1; i <= count; ++i) {
        Str255 s;
        GetIndString(s, listId, static_cast<SInt16>(i));
        AppendPopupItem(s);
    }
}

void LoadPopupFromStrings(SInt16 listId, int perColumn) { LoadPopupFromStringsAt(listId, 1, perColumn); }

void SetPopupDrawCallback(PopupDrawProc proc, void* context)
{
    gPending.draw = proc;
    gPending.context = context;
}

PopupLayout CurrentPopupLayout()
{
    return PopupLayout{gPending.perColumn, gPending.rowHeight, gPending.columnWidth, gPending.totalHeight,
                       gPending.firstShown, gPending.itemsPerPage, gPending.current, gPending.running};
}

// Makes n the current item and redraws what changed, or turns the page when n is a page slot.
// Track calls it for every mouse move, so resting on an arrow pages only as further moves arrive.
void SelectPopupItem(int n)
{
    if (n == gPending.current && n >= 0) return;
    if (n == kPopupPreviousSlot || n == kPopupNextSlot) {
        // The unsigned difference stays right when the tick count wraps round.
        const DWORD now = GetTickCount();
        // A page turn waits a moment before the next, while neither end is reached.
        if (gPending.lastPage && now - gPending.lastPage < kPagePauseMs) return;
        // Three less than a page, because the arrows cover items: 34 slots show items 0 to 32, the
        // next page starts at 31 with its arrow over it, and item 32 appears again as a link
        // between the pages.
        const int step = std::max(1, gPending.itemsPerPage - 3);
        int first = gPending.firstShown;
        if (n == kPopupPreviousSlot) {
            first = std::max(0, first - step);
        } else {
            first += step;
            if (first + gPending.itemsPerPage > gPending.count) {
                // The last page is pulled back to stay well filled: with 60 items and 34 slots, 31
                // + 34 passes the end, so it starts at 60 - 31 = 29.
                const int last = gPending.count - step;
                first = last > 3 ? last : 0;
            }
        }
        first = std::max(0, first);
        gPending.firstShown = first;
        gPending.current = -1;
        const bool atEnd = first == 0 || first + gPending.itemsPerPage >= gPending.count;
        // 0 is reserved for "no wait", so a tick count of 0 is stored as 1. At either end the wait
        // is dropped and turning back works at once.
        gPending.lastPage = atEnd ? 0 : (now ? now : 1);
        DrawAll();
        return;
    }
    const int old = gPending.current;
    // Stored before drawing, because DrawSlot reads it to decide which item is highlighted.
    gPending.current = n;
    if (old >= 0 && IsPopupItemEnabled(old)) DrawOne(old);
    if (n >= 0) DrawOne(n);
}

// Places the menu so that the preselected item lies at (h, v), runs it and returns whether an
// enabled, non-separator item was chosen. The program's own menu empties the list afterwards, so
// it has to be built again for the next run.
bool RunPopupMenu(short h, short v, int preselected, bool noPreselect)
{
    gPopupChoice = -1;
    // An empty list must stop here: the clamp and the column division below need at least one
    // item.
    if (gPending.running || gPending.count == 0) return false;
    // A system menu cannot call the draw callback, so a list with one uses the program's own
    // window.
    if (gNativePopupMenus && !gPending.draw) return RunNative(h, v, preselected);
    if (!PopupHwnd()) return false;
    gPending.running = true;
    gPopupMenuTracking = true;
    preselected = std::clamp(preselected, 0, gPending.count - 1);
    gPending.perColumn = std::max(1, std::min(gPending.perColumn, gPending.count));
    gPending.totalHeight = gPending.rowHeight * gPending.perColumn;
    const RECT area = ScreenArea();
    const int screenWidth = area.right - area.left;
    const int needed = (gPending.count - 1) / gPending.perColumn + 1;
    // Whole columns that fit the screen, at least one. For 60 items in columns of 17, four are
    // needed; at 100 pixels each, a screen 350 wide shows three, so a page is 51 items.
    const int fit = std::max(1, std::min(screenWidth, needed * gPending.columnWidth) / std::max(1, gPending.columnWidth));
    gPending.columnsShown = fit;
    gPending.itemsPerPage = fit * gPending.perColumn;
    const int width = fit * gPending.columnWidth;
    const int height = gPending.totalHeight + 8;
    gPending.firstShown = 0;
    int column = preselected / gPending.perColumn, row = preselected % gPending.perColumn;
    // A preselected item beyond the first page: start on its page.
    if (column >= fit) {
        // In that example item 55 is in column 3; a shift of 1 makes item 17 the first shown and
        // puts the item in column 2, the last visible one.
        const int shift = column - fit + 1;
        gPending.firstShown = shift * gPending.perColumn;
        column -= shift;
    }
    int left = h - column * gPending.columnWidth;
    int top = v - row * gPending.rowHeight - kTopMargin;
    // Past the left edge: later columns take the place of the first ones.
    while (left < area.left && column > 0 && fit > 1) {
        // Skipping one column of items while moving the window one column right leaves the
        // preselected item under the mouse.
        gPending.firstShown = std::min(gPending.firstShown + gPending.perColumn, preselected);
        --column;
        left = h - column * gPending.columnWidth;
    }
    if (left + width > area.right) left = area.right - width;
    if (left < area.left) left = area.left;
    if (top < area.top + 30) {
        // Skips just enough rows, rounded up, to bring the top down to 30 below the screen's. With
        // v 100, row 10 and rows of 16, the top would be -64; skipping 6 rows gives 100 - 64 - 4 =
        // 32.
        const int shift = std::min(row, (area.top + 30 - top + gPending.rowHeight - 1) / gPending.rowHeight);
        gPending.firstShown = std::min(gPending.firstShown + shift, gPending.count - 1);
        row -= shift;
        top = v - row * gPending.rowHeight - kTopMargin;
        if (top < area.top) top = area.top;
    }
    // A menu too tall for the screen keeps its top visible and runs off the bottom.
    if (top + height > area.bottom - 10) top = std::max(static_cast<int>(area.top), static_cast<int>(area.bottom - 10 - height));
    gPending.current = noPreselect ? -1 : preselected;
    HWND w = PopupHwnd();
    SetWindowPos(w, HWND_TOPMOST, left, top, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    DrawAll();
    Track();
    ShowWindow(w, SW_HIDE);
    gPending.running = false;
    gPopupMenuTracking = false;
    const int chosen = gPending.current;
    const bool ok = chosen >= 0 && chosen < gPending.count && IsPopupItemEnabled(chosen) &&
                    chosen < gPending.firstShown + gPending.itemsPerPage;
    Str255 t;
    // Read before the list is freed below; afterwards the text would come back empty.
    ItemText(chosen, t);
    const bool separator = t[0] == 1 && t[1] == '-';
    gPopupChoice = ok && !separator ? chosen : -1;
    if (gPending.items) DisposeHandle(gPending.items);
    gPending.items = nullptr;
    gPending.offsets.clear();
    gPending.count = 0;
    gPending.used = 0;
    return gPopupChoice >= 0;
}

bool PopUpChoice(short h, short v, int preselected) { return RunPopupMenu(h, v, preselected, false); }

// ---- Choosers --------------------------------------------------------------------------------------------

SInt16 PopUpChannelChoice(short h, short v, SInt16 current, UInt16 allowedMask, SInt16 extraItem)
{
    BeginPopupMenu();
    gPending.perColumn = 4;
    for (int channel = 1; channel <= 16; ++channel) {
        char t[8];
        std::snprintf(t, sizeof t, "%d", channel);
        AppendPopupItemC(t);
        if (!(allowedMask & (1u << (channel - 1)))) DisablePopupItem(channel - 1);
    }
    if (extraItem) {
        Str255 s;
        GetIndString(s, 129, extraItem);
        AppendPopupItem(s);
    }
    if (current >= 1 && current <= 17) CheckPopupItem(current - 1);
    if (!PopUpChoice(h, v, current >= 1 ? current - 1 : 0)) return 0;
    return static_cast<SInt16>(gPopupChoice + 1);
}

// The checked and chosen numbers count menu items from 1, and LoadPopupFromStrings skips the first
// string, so 1 means the list's second string. Without a choice `chosen` is left as it was.
bool PopUpStringListChoice(SInt16 listId, short h, short v, SInt16 checkedA, SInt16 checkedB, SInt16* chosen)
{
    LoadPopupFromStrings(listId, 0);
    if (checkedA > 0) CheckPopupItem(checkedA - 1);
    if (checkedB > 0) CheckPopupItem(checkedB - 1);
    if (!PopUpChoice(h, v, checkedA > 0 ? checkedA - 1 : 0)) return false;
    if (chosen) *chosen = static_cast<SInt16>(gPopupChoice + 1);
    return true;
}

void CenterScratchRectAt(short h)
{
    const short width = static_cast<short>(gScratchRect.right - gScratchRect.left);
    gScratchRect.left = static_cast<SInt16>(h - width / 2);
    // Taken from the new left edge, so odd widths survive the halving: width 25 at 100 gives 88 to
    // 113.
    gScratchRect.right = static_cast<SInt16>(gScratchRect.left + width);
}

void CenterScratchRectAtMouse()
{
    SampleMouse();
    CenterScratchRectAt(gMousePoint.h);
    const short height = static_cast<short>(gScratchRect.bottom - gScratchRect.top);
    gScratchRect.top = static_cast<SInt16>(gMousePoint.v - height / 2);
    gScratchRect.bottom = static_cast<SInt16>(gScratchRect.top + height);
}

// Counts the set bits among the lowest n: for binary 1011 and n = 2 the result is 2. With n at 0
// or below, or from 64 up, all bits count; 64 must not reach the shift, which is undefined for the
// full width.
int CountSetBits64(UInt64 value, int n)
{
    if (n > 0 && n < 64) value &= (UInt64{1} << n) - 1;
    return __builtin_popcountll(value);
}

// Finds the bit behind the last choice in a menu that lists only the set bits of a mask: for
// binary 10110 and choice 1 the result is bit 2. It gives -1 when nothing was chosen or the mask
// has too few bits.
int MapMaskedIndex(UInt64 mask)
{
    int index = gPopupChoice;
    for (int bit = 0; bit < 64; ++bit)
        if (mask & (UInt64{1} << bit)) {
            if (index == 0) return bit;
            --index;
        }
    return -1;
}
