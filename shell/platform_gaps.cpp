// Menus, accelerators, the program's Win32 resources and window ports, until the window layer
// has them (see platform_gaps.h).

#include "shell/platform_gaps.h"

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct MenuImpl;
// One entry of a menu. A popup entry leads to its child through sub, which is a plain pointer: the
// child belongs to the list in AllMenus, not to the entry.
struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
    MenuImpl* sub = nullptr;
};
struct MenuImpl {
    std::vector<MenuItem> items;
    bool bar = false;
};

std::mutex& MenuLock()
{
    static std::mutex m;
    return m;
}
// Owns each menu for the life of the program. An HMENU is the address of a MenuImpl, and the
// unique_ptr keeps that address fixed while the vector grows, so handles and sub pointers stay
// good.
std::vector<std::unique_ptr<MenuImpl>>& AllMenus()
{
    static std::vector<std::unique_ptr<MenuImpl>> all;
    return all;
}

// Finds the handle by comparing addresses instead of casting it back, so a null or foreign handle
// ends as nullptr and is never dereferenced.
MenuImpl* Impl(HMENU h)
{
    if (!h) return nullptr;
    for (auto& m : AllMenus())
        if (reinterpret_cast<HMENU>(m.get()) == h) return m.get();
    return nullptr;
}

HMENU NewMenu(bool bar)
{
    std::lock_guard<std::mutex> g(MenuLock());
    AllMenus().push_back(std::make_unique<MenuImpl>());
    AllMenus().back()->bar = bar;
    return reinterpret_cast<HMENU>(AllMenus().back().get());
}

// The item of a menu by position or by command id (searching submenus for a command id).
MenuItem* FindItem(MenuImpl* m, UINT item, UINT flags)
{
    // Null is accepted so that callers can pass the result of Impl straight in.
    if (!m) return nullptr;
    // A position counts in this menu alone; submenus are searched only for command ids.
    if (flags & MF_BYPOSITION)
        return item < m->items.size() ? &m->items[item] : nullptr;
    // Depth first, and the first match wins when an id occurs twice. Popups and separators are
    // passed over because their id is normally 0, which would otherwise answer a search for
    // command 0.
    for (auto& it : m->items) {
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) return &it;
        if (it.sub)
            if (MenuItem* s = FindItem(it.sub, item, flags)) return s;
    }
    return nullptr;
}

// Gives the visible label: "&Open\tCtrl+O" becomes "Open" and "&&" becomes a single "&". An "&"
// that ends the string has nothing to mark and is kept.
std::string WithoutPrefix(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
        }
        if (s[i] == '\t') break;
        out += s[i];
    }
    return out;
}

// The resources store their numbers high byte first, so the bytes 01 02 read as 0x0102 whatever
// the byte order of the machine.
UInt16 BE16(const UInt8* p) { return static_cast<UInt16>(p[0] << 8 | p[1]); }

// Parses one level of a menu template; gives false on damaged data.
bool ParseMenu(const UInt8*& p, const UInt8* end, MenuImpl* into, int depth)
{
    // Bounds the recursion, so damaged data that nests popups without end cannot use up the stack.
    if (depth > 8) return false;
    for (;;) {
        if (end - p < 2) return false;
        UInt16 flags = BE16(p);
        p += 2;
        UInt16 id = 0;
        // A popup entry has no id word; its text follows the flags directly. Reading an id here
        // would put every later entry out of step.
        if (!(flags & MF_POPUP)) {
            if (end - p < 2) return false;
            id = BE16(p);
            p += 2;
        }
        // The search stops at the end of the data, so text without its terminator fails the parse
        // instead of running past the resource.
        const UInt8* nul = static_cast<const UInt8*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!nul) return false;
        std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
        p = nul + 1;
        MenuItem item;
        // MF_END only marks the last entry of a level in the template and is not kept as item
        // state. MF_POPUP is set again below, together with sub.
        item.flags = flags & ~(MF_END | MF_POPUP);
        item.id = id;
        item.text = text;
        // The template writes a separator as an entry with no text and id 0; the flag is added so
        // painting and hit tests need to check only that.
        if (text.empty() && !(flags & MF_POPUP) && id == 0) item.flags |= MF_SEPARATOR;
        if (flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            item.flags |= MF_POPUP;
            item.sub = Impl(sub);
            // The child's entries follow its title at once, and p is shared by reference, so after
            // the call it stands at the next entry of this level.
            if (!ParseMenu(p, end, item.sub, depth + 1)) return false;
        }
        into->items.push_back(item);
        if (flags & MF_END) return true;
    }
}

// Win32 passes a numeric resource id in the pointer itself. A value below 0x10000 is such an id; a
// real string pointer gives -1, and LoadMenuA then returns null.
int ResourceIdOf(LPCSTR name)
{
    auto v = reinterpret_cast<uintptr_t>(name);
    return v < 0x10000 ? static_cast<int>(v) : -1;
}


}  // namespace

HMENU CreateMenu() { return NewMenu(true); }
HMENU CreatePopupMenu() { return NewMenu(false); }

// Only reports whether the handle is known; nothing is released.
BOOL DestroyMenu(HMENU menu)
{
    // Menus live as long as the program: their handles stay valid for late callers.
    return Impl(menu) != nullptr;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuImpl* m = Impl(menu);
    if (!m) return FALSE;
    MenuItem it;
    it.flags = flags;
    if (flags & MF_POPUP)
        it.sub = Impl(reinterpret_cast<HMENU>(idOrPopup));
    else
        it.id = static_cast<UINT>(idOrPopup);
    // Null text leaves the label empty, and a separator keeps none even if text is given.
    if (text && !(flags & MF_SEPARATOR)) it.text = text;
    m->items.push_back(it);
    return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuItem* it = FindItem(Impl(menu), position, flags);
    if (!it) return FALSE;
    // The new flags replace the old ones whole, so a check mark or grey state missing from them is
    // lost. MF_BYPOSITION only says how to find the item and is not stored.
    it->flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP)
        it->sub = Impl(reinterpret_cast<HMENU>(idOrPopup));
    else
        it->id = static_cast<UINT>(idOrPopup);
    // Null text keeps the present label.
    if (text) it->text = text;
    return TRUE;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    MenuImpl* m = Impl(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return reinterpret_cast<HMENU>(m->items[static_cast<size_t>(position)].sub);
}

int GetMenuItemCount(HMENU menu)
{
    MenuImpl* m = Impl(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

// Gives -1 both for a position out of range and for a popup, which has no command id.
UINT GetMenuItemID(HMENU menu, int position)
{
    MenuImpl* m = Impl(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

// Returns the length copied, without the terminator. With size 5, "Window" is cut to "Wind" and 4
// is returned; with no buffer the full length, 6, comes back. The text is raw, with its "&" and
// tab.
int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags)
{
    MenuItem* it = FindItem(Impl(menu), item, flags);
    if (!it) return 0;
    int n = static_cast<int>(it->text.size());
    if (text && size > 0) {
        n = std::min(n, size - 1);
        std::memcpy(text, it->text.data(), static_cast<size_t>(n));
        text[n] = 0;
    }
    return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    MenuItem* it = FindItem(Impl(menu), item, flags);
    return it ? (it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR)) : static_cast<UINT>(-1);
}

// Both state bits are replaced together. MF_ENABLED is zero, so passing it clears them. The former
// state is returned, or -1 when the item is not found; nothing is repainted here.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItem* it = FindItem(Impl(menu), item, flags);
    if (!it) return static_cast<UINT>(-1);
    UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

// MF_UNCHECKED is zero, so any flags without MF_CHECKED remove the mark.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItem* it = FindItem(Impl(menu), item, flags);
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}


HMENU LoadMenuA(HINSTANCE, LPCSTR name)
{
    int id = ResourceIdOf(name);
    if (id < 0) return nullptr;
    Handle h = GetResource(FourCharCode("W32M"), static_cast<ResID>(id));
    if (!h) return nullptr;
    Size size = GetHandleSize(h);
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    const UInt8* end = p + size;
    HMENU bar = CreateMenu();
    bool ok = ParseMenu(p, end, Impl(bar), 0);
    // Released only after parsing, because p and end point into its block. The labels were copied
    // into strings, so the finished menu no longer needs it.
    ReleaseResource(h);
    return ok ? bar : nullptr;
}

namespace {

// Title rectangles of a menu bar in window coordinates.
std::vector<RECT> TitleRects(HWND hwnd, HDC dc, MenuImpl* m)
{
    std::vector<RECT> out;
    int x = 4;
    int h = GetSystemMetrics(SM_CYMENU);
    for (auto& it : m->items) {
        std::string t = WithoutPrefix(it.text);
        SIZE s{0, 0};
        GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &s);
        // Each title is its text width plus 18 and begins where the last one ended. Texts 30 and
        // 40 wide give 4 to 52 and 52 to 110.
        RECT r{x, 0, x + s.cx + 18, h};
        out.push_back(r);
        x = r.right;
    }
    (void)hwnd;
    return out;
}

}  // namespace

void PaintMenuBar(HWND hwnd)
{
    MenuImpl* m = Impl(GetMenu(hwnd));
    if (!m) return;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT wr;
    GetWindowRect(hwnd, &wr);
    int h = GetSystemMetrics(SM_CYMENU);
    // A window DC has its origin at the window's corner, so the screen rectangle serves only for
    // its width.
    RECT bar{0, 0, wr.right - wr.left, h};
    HBRUSH bg = CreateSolidBrush(RGB(250, 250, 251));
    FillRect(dc, &bar, bg);
    DeleteObject(bg);
    HPEN line = CreatePen(PS_SOLID, 1, RGB(222, 224, 228));
    HGDIOBJ oldPen = SelectObject(dc, line);
    MoveToEx(dc, 0, h - 1, nullptr);
    LineTo(dc, bar.right, h - 1);
    // The old pen goes back first, since GDI must not delete an object that is still selected.
    SelectObject(dc, oldPen);
    DeleteObject(line);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    std::vector<RECT> rects = TitleRects(hwnd, dc, m);
    for (size_t i = 0; i < m->items.size(); ++i) {
        std::string t = WithoutPrefix(m->items[i].text);
        SetTextColor(dc, (m->items[i].flags & MF_GRAYED) ? RGB(160, 160, 160) : RGB(32, 33, 36));
        RECT r = rects[i];
        DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
}

// Takes a point in window coordinates, as TitleRects does. The 4 pixels before the first title and
// the space after the last give -1.
int MenuBarTitleAt(HWND hwnd, POINT p)
{
    MenuImpl* m = Impl(GetMenu(hwnd));
    if (!m) return -1;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return -1;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    std::vector<RECT> rects = TitleRects(hwnd, dc, m);
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) return static_cast<int>(i);
    return -1;
}

// ---- Menu bar drop-downs ------------------------------------------------------------------------

namespace {

constexpr int kItemHeight = 24;
constexpr int kSeparatorHeight = 9;
const char* const kDropClass = "VeltoMenuDropDown";

// The one drop-down that can be open. A non-null panel means open; menu is borrowed from AllMenus,
// and hover is an item index or -1.
struct DropState {
    HWND frame = nullptr;
    HWND panel = nullptr;
    MenuImpl* menu = nullptr;
    int hover = -1;
};
DropState gDrop;

// The top of an item, below a margin of 4. For item, separator, item the tops are 4, 28 and 37.
// Passing the item count gives the bottom of the last item, here 61, which OpenPanel uses for the
// height.
int ItemTop(MenuImpl* m, size_t index)
{
    int y = 4;
    for (size_t i = 0; i < index && i < m->items.size(); ++i)
        y += (m->items[i].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    return y;
}

// A separator answers -1 like the margins do, so it can be neither highlighted nor chosen.
int ItemAt(MenuImpl* m, int y)
{
    for (size_t i = 0; i < m->items.size(); ++i) {
        int top = ItemTop(m, i);
        int h = (m->items[i].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
        if (y >= top && y < top + h) return (m->items[i].flags & MF_SEPARATOR) ? -1 : static_cast<int>(i);
    }
    return -1;
}

void CloseDrop()
{
    if (!gDrop.panel) return;
    HWND panel = gDrop.panel;
    // Cleared before the capture is released: ReleaseCapture sends WM_CAPTURECHANGED at once, and
    // its handler would otherwise take the panel for open and post a second close.
    gDrop.panel = nullptr;
    if (GetCapture() == panel) ReleaseCapture();
    DestroyWindow(panel);
    if (gDrop.frame) SendMessageA(gDrop.frame, WM_EXITMENULOOP, 0, 0);
}

void PaintDrop(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c;
    GetClientRect(hwnd, &c);
    HBRUSH bg = CreateSolidBrush(RGB(252, 252, 253));
    FillRect(dc, &c, bg);
    DeleteObject(bg);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    MenuImpl* m = gDrop.menu;
    for (size_t i = 0; m && i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        int top = ItemTop(m, i);
        if (it.flags & MF_SEPARATOR) {
            HPEN p = CreatePen(PS_SOLID, 1, RGB(226, 228, 232));
            HGDIOBJ op = SelectObject(dc, p);
            MoveToEx(dc, 8, top + kSeparatorHeight / 2, nullptr);
            LineTo(dc, c.right - 8, top + kSeparatorHeight / 2);
            SelectObject(dc, op);
            DeleteObject(p);
            continue;
        }
        bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        // Grey items get no highlight, though hover may still hold their index.
        if (static_cast<int>(i) == gDrop.hover && !grey) {
            RECT h{4, top, c.right - 4, top + kItemHeight};
            HBRUSH hb = CreateSolidBrush(RGB(222, 234, 250));
            FillRect(dc, &h, hb);
            DeleteObject(hb);
        }
        SetTextColor(dc, grey ? RGB(160, 162, 166) : RGB(32, 33, 36));
        std::string label = WithoutPrefix(it.text);
        RECT r{28, top, c.right - 12, top + kItemHeight};
        DrawTextA(dc, label.c_str(), -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // What follows the tab is the shortcut, drawn right-aligned in the same rectangle.
        // WithoutPrefix has already cut it from the label.
        if (auto tab = it.text.find('\t'); tab != std::string::npos) {
            std::string keys = it.text.substr(tab + 1);
            SetTextColor(dc, RGB(120, 124, 130));
            DrawTextA(dc, keys.c_str(), -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        if (it.flags & MF_CHECKED) {
            RECT k{12, top + kItemHeight / 2 - 3, 18, top + kItemHeight / 2 + 3};
            HBRUSH kb = CreateSolidBrush(RGB(60, 64, 70));
            FillRect(dc, &k, kb);
            DeleteObject(kb);
        }
    }
    SelectObject(dc, oldFont);
    HPEN edge = CreatePen(PS_SOLID, 1, RGB(200, 203, 209));
    HGDIOBJ oe = SelectObject(dc, edge);
    // The null brush keeps Rectangle from filling over the items; it is drawn last so that the
    // edge lies on top.
    HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, c.right, c.bottom);
    SelectObject(dc, ob);
    SelectObject(dc, oe);
    DeleteObject(edge);
    EndPaint(hwnd, &ps);
}

// The panel holds the mouse capture while open, so mouse messages from outside it arrive here too.
// That is why the mouse cases test the point against the client area first.
LRESULT DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: PaintDrop(hwnd); return 0;
    // PaintDrop fills the whole client area, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: {
        RECT c;
        GetClientRect(hwnd, &c);
        // These macros keep the sign; a captured mouse left of or above the panel has negative
        // coordinates.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int hover = (PtInRect(&c, p) && gDrop.menu) ? ItemAt(gDrop.menu, p.y) : -1;
        // Repaints only when the item changes, not for each mouse movement.
        if (hover != gDrop.hover) {
            gDrop.hover = hover;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        RECT c;
        GetClientRect(hwnd, &c);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // A press outside dismisses the menu with nothing chosen.
        if (!PtInRect(&c, p)) CloseDrop();
        return 0;
    }
    case WM_LBUTTONUP: {
        RECT c;
        GetClientRect(hwnd, &c);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // A release outside is ignored, so when a button press opened the menu, letting go over
        // the title leaves it open.
        if (!PtInRect(&c, p) || !gDrop.menu) return 0;
        int index = ItemAt(gDrop.menu, p.y);
        if (index < 0) return 0;
        const MenuItem& it = gDrop.menu->items[static_cast<size_t>(index)];
        if (it.flags & (MF_GRAYED | MF_DISABLED | MF_POPUP)) return 0;
        // The id and frame are taken first, then the panel is closed. The command is posted, so
        // the frame handles it after the drop-down is gone and this handler has returned.
        UINT id = it.id;
        HWND frame = gDrop.frame;
        CloseDrop();
        PostMessageA(frame, WM_COMMAND, id, 0);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) CloseDrop();
        return 0;
    case WM_CAPTURECHANGED:
        // lParam is the window gaining the capture. When CloseDrop caused the loss, panel is
        // already null and this is skipped. Otherwise the state is cleared now and the window
        // destroyed later through a posted WM_CLOSE, outside this message.
        if (reinterpret_cast<HWND>(lParam) != hwnd && gDrop.panel == hwnd) {
            gDrop.panel = nullptr;
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

namespace {

// Shared by menu bar titles and free pop-ups; x and y are client coordinates of the frame, because
// the panel is its child window. A missing or empty menu gives false and leaves an open drop-down
// alone.
bool OpenPanel(HWND frame, MenuImpl* m, int x, int y)
{
    if (!m || m->items.empty()) return false;
    // There is one DropState, so an earlier panel must go before its fields are filled again.
    CloseDrop();
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DropProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kDropClass;
        // Set only on success, so a failed registration is tried again at the next opening.
        registered = RegisterClassA(&wc) != 0;
    }
    HDC dc = GetWindowDC(frame);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int width = 160;
    for (const MenuItem& it : m->items) {
        SIZE s{0, 0};
        GetTextExtentPoint32A(dc, it.text.c_str(), static_cast<int>(it.text.size()), &s);
        // The 80 extra pixels leave room for the check mark, the margins and a gap before the
        // shortcut. A text 140 wide gives 220; short ones stay at 160.
        width = std::max(width, static_cast<int>(s.cx) + 80);
    }
    SelectObject(dc, oldFont);
    ReleaseDC(frame, dc);
    int height = ItemTop(m, m->items.size()) + 4;
    SendMessageA(frame, WM_ENTERMENULOOP, 0, 0);
    // Filled before the window is created, since creation with WS_VISIBLE can already send
    // messages to DropProc, which reads the menu from here.
    gDrop.frame = frame;
    gDrop.menu = m;
    gDrop.hover = -1;
    gDrop.panel = CreateWindowExA(0, kDropClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width, height,
                                  frame, nullptr, nullptr, nullptr);
    if (!gDrop.panel) return false;
    // Raised above the frame's other children, which could otherwise cover it.
    SetWindowPos(gDrop.panel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Needed for closing by a click elsewhere: without capture that press would go to another
    // window.
    SetCapture(gDrop.panel);
    return true;
}

}  // namespace

// Opens at the title's left edge and the top of the client area. A title without a submenu hands
// OpenPanel a null menu and so gives false.
bool OpenMenuBarDropDown(HWND frame, int title)
{
    MenuImpl* bar = Impl(GetMenu(frame));
    if (!bar || title < 0 || static_cast<size_t>(title) >= bar->items.size()) return false;
    HDC dc = GetWindowDC(frame);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    std::vector<RECT> titles = TitleRects(frame, dc, bar);
    SelectObject(dc, oldFont);
    ReleaseDC(frame, dc);
    return OpenPanel(frame, bar->items[static_cast<size_t>(title)].sub, titles[static_cast<size_t>(title)].left, 0);
}

bool OpenPopupMenuAt(HWND frame, HMENU menu, POINT client) { return OpenPanel(frame, Impl(menu), client.x, client.y); }

bool IsMenuDropDownOpen() { return gDrop.panel != nullptr; }
void CloseMenuDropDown() { CloseDrop(); }

// ---- Accelerators ------------------------------------------------------------------------------

int InstallWin32AcceleratorTables()
{
    const ResType type = FourCharCode("W32A");
    int n = CountResources(type);
    int installed = 0;
    // Resource indexes start at 1.
    for (int i = 1; i <= n; ++i) {
        Handle h = GetIndResource(type, static_cast<SInt16>(i));
        if (!h) continue;
        ResID id = 0;
        ResType t = 0;
        Str255 name;
        GetResInfo(h, &id, &t, name);
        Size size = GetHandleSize(h);
        const UInt8* p = reinterpret_cast<const UInt8*>(*h);
        std::vector<ACCEL> entries;
        if (size >= 2) {
            UInt16 count = BE16(p);
            // A table is a 2-byte count and 6 bytes per entry, so 10 entries need 62 bytes. If the
            // resource is shorter than its count claims, none are read and an empty table is
            // installed.
            if (static_cast<Size>(2 + 6 * static_cast<Size>(count)) <= size)
                for (UInt16 k = 0; k < count; ++k) {
                    const UInt8* e = p + 2 + 6 * k;
                    // Byte 0 holds the flags, bytes 2 and 3 the key, bytes 4 and 5 the command;
                    // byte 1 is skipped.
                    entries.push_back(ACCEL{e[0], BE16(e + 2), BE16(e + 4)});
                }
        }
        ReleaseResource(h);
        // Going through UInt16 stops sign extension: a resource id of -1 becomes 65535, not
        // 0xFFFFFFFF.
        velto::win32::SetAcceleratorResource(static_cast<UINT>(static_cast<UInt16>(id)), entries);
        ++installed;
    }
    return installed;
}

// ---- Win32 resources --------------------------------------------------------------------------

int InstallWin32StringTable()
{
    const ResType type = FourCharCode("W32S");
    int n = CountResources(type);
    int installed = 0;
    // With resource loading off, GetIndResource could return handles without data, and the text is
    // read from them below.
    SetResLoad(true);
    for (int i = 1; i <= n; ++i) {
        Handle h = GetIndResource(type, static_cast<SInt16>(i));
        if (!h) continue;
        ResID id = 0;
        ResType t = 0;
        Str255 name;
        GetResInfo(h, &id, &t, name);
        Size size = GetHandleSize(h);
        std::string text(reinterpret_cast<const char*>(*h), static_cast<size_t>(size));
        // Cuts at the first NUL, so padding after the text does not become part of the string.
        if (auto z = text.find('\0'); z != std::string::npos) text.resize(z);
        velto::win32::SetStringResource(static_cast<UINT>(static_cast<UInt16>(id)), text);
        ++installed;
        ReleaseResource(h);
    }
    return installed;
}

// ---- Ports --------------------------------------------------------------------------------------

namespace {
// Owns the ports, one per window. The unique_ptr keeps a port's address the same until
// RemovePortAssociation erases it.
std::map<HWND, std::unique_ptr<ShellPort>>& Ports()
{
    static std::map<HWND, std::unique_ptr<ShellPort>> ports;
    return ports;
}
ShellPortPtr gShellCurrentPort = nullptr;
}  // namespace

// Calling again for the same window returns the same port, so pointers held elsewhere stay good;
// only native is set anew, from bit 4 of the flags.
ShellPortPtr AssociatePort(HWND hwnd, int flags)
{
    if (!hwnd) return nullptr;
    auto& p = Ports()[hwnd];
    if (!p) {
        p = std::make_unique<ShellPort>();
        p->window = hwnd;
    }
    p->native = (flags & 4) != 0;
    return p.get();
}

// Uses find rather than [], which would add an empty entry for an unknown window.
ShellPortPtr PortOfWindow(HWND hwnd)
{
    auto it = Ports().find(hwnd);
    return it == Ports().end() ? nullptr : it->second.get();
}

void RemovePortAssociation(HWND hwnd)
{
    auto it = Ports().find(hwnd);
    if (it == Ports().end()) return;
    // Erasing deletes the port, so the current port is dropped first if it is this one;
    // GetCurrentPort would otherwise return a dangling pointer.
    if (gShellCurrentPort == it->second.get()) gShellCurrentPort = nullptr;
    Ports().erase(it);
}

ShellPortPtr GetCurrentPort() { return gShellCurrentPort; }
// Stores the pointer without owning it; null means no current port.
void SetCurrentPort(ShellPortPtr port) { gShellCurrentPort = port; }
