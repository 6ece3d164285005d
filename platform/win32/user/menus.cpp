// Menus: the menu objects and their items, menu templates, the menu bar drawn in a top-level
// window's non-client strip, and menu tracking (the bar and pop-up menus) by mouse and keyboard.
//
// Tracking is modal, as on Windows: while a menu shows, a loop takes the thread's messages,
// handles mouse and keyboard input itself and dispatches everything else (timers, paints, posted
// messages). Each menu that shows is a top-level pop-up window owned by the tracked window and
// drawn by the layer: it may reach past its owner's frame and is kept on the screen instead.

#include "platform/win32/WinBackend.h"
#include "platform/toolbox/Endian.h"
#include "platform/win32/Windows.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// Keeps menus as items behind counted handles, fills them from calls or from binary templates, and
// draws and runs them. A bar or pop-up is tracked through one Tracker on the caller's stack, which
// gTrack points to while Track runs; its levels are the open panels, outermost first. RunTracking
// takes the thread's messages and turns mouse and key input into changes of hover, levels, chosen
// and done, while the panels paint from that same state. The chosen command is posted, or
// returned, after the loop has closed the panels. MenuDefWindowProc starts the bar from Alt, F10,
// mnemonics and clicks.
constexpr DWORD kErrorNameNotFound = 1814, kErrorInvalidData = 13;

// One entry of a menu. Its position in MenuImpl::items is its position to callers, separators
// included.
struct MenuItem {
    UINT type = MFT_STRING;  // MFT_* bits
    // Greyed, checked, highlighted and default. IsGrey, the painting code and Choose read it from
    // here.
    UINT state = 0;          // MFS_* bits
    UINT id = 0;
    // Held by handle and not by pointer, so a submenu destroyed on its own is simply not found by
    // Impl. DestroyTree destroys it along with its parent.
    HMENU sub = nullptr;
    // A value of the application's own, stored and handed back without being read.
    ULONG_PTR data = 0;
    std::string text;
    HBITMAP bitmap = nullptr;  // drawn before the text; the caller owns it
};

struct MenuImpl {
    std::vector<MenuItem> items;
    bool bar = false;
    // This and the next two fields are stored for SetMenuInfo and GetMenuInfo. Drawing and
    // tracking do not read them.
    ULONG_PTR menuData = 0;
    DWORD helpId = 0;
    DWORD style = 0;
};

// Guards the two tables, not the items inside a menu. It is not recursive, so Impl, NewMenu and
// whatever calls them must run without it held.
std::mutex& MenuLock()
{
    static std::mutex m;
    return m;
}
std::map<HMENU, std::unique_ptr<MenuImpl>>& AllMenus()
{
    static std::map<HMENU, std::unique_ptr<MenuImpl>> all;
    return all;
}
// Template bytes by resource id. LoadMenuA parses a fresh menu from them at each call.
std::map<UINT, std::vector<BYTE>>& MenuTemplates()
{
    static std::map<UINT, std::vector<BYTE>> all;
    return all;
}

// The lock covers only the lookup. The pointer stays good until the menu is destroyed, however
// many menus are added, because the table holds each one through a unique_ptr. Null and unknown
// handles give null.
MenuImpl* Impl(HMENU h)
{
    if (!h) return nullptr;
    std::lock_guard<std::mutex> g(MenuLock());
    auto it = AllMenus().find(h);
    return it == AllMenus().end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool bar)
{
    std::lock_guard<std::mutex> g(MenuLock());
    // Handles are counted, never addresses, so a destroyed menu's handle is never a live one.
    static uintptr_t next = 0x4D0000;
    next += 0x10;
    auto h = reinterpret_cast<HMENU>(next);
    auto m = std::make_unique<MenuImpl>();
    m->bar = bar;
    AllMenus().emplace(h, std::move(m));
    return h;
}

// The state bits a caller may set through MENUITEMINFO. MFS_GRAYED covers both the MF_GRAYED and
// the MF_DISABLED bit.
constexpr UINT kStateBits = MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT;
// The type bits that are kept. A plain text item has none of them set.
constexpr UINT kTypeBits = MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_RADIOCHECK |
                           MFT_SEPARATOR | MFT_RIGHTORDER | MFT_RIGHTJUSTIFY;

bool IsSeparator(const MenuItem& it) { return (it.type & MFT_SEPARATOR) != 0; }
// True when either the greyed or the disabled bit is set, so the two look and behave alike.
bool IsGrey(const MenuItem& it) { return (it.state & MFS_GRAYED) != 0; }

// An item as MF_* flags describe it (AppendMenuA, InsertMenuA, ModifyMenuA).
MenuItem ItemFromFlags(UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuItem it;
    it.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_OWNERDRAW | MF_SEPARATOR | MF_RIGHTJUSTIFY | MF_BITMAP);
    it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
    // Either flag sets both bits, so an item that is merely disabled is also drawn grey.
    if (it.state & (MF_GRAYED | MF_DISABLED)) it.state |= MFS_GRAYED;
    if (flags & MF_POPUP) {
        HMENU sub = reinterpret_cast<HMENU>(idOrPopup);
        // With MF_POPUP the argument is a menu handle. A handle that is not a live menu leaves a
        // plain item with id 0.
        it.sub = Impl(sub) ? sub : nullptr;
    } else {
        it.id = static_cast<UINT>(idOrPopup);
    }
    // For a bitmap or owner-drawn item the argument is not a string, so it must not be read as
    // one.
    if (text && !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) it.text = text;
    return it;
}

// Names an item by its menu and index. A null menu means not found, and the index is good only
// until that menu's items change.
struct Found {
    MenuImpl* menu = nullptr;
    size_t index = 0;
    HMENU handle = nullptr;
};

// The item of a menu by position, or by command id searching the submenus too.
Found FindItem(HMENU h, UINT item, bool byPosition, int depth = 0)
{
    MenuImpl* m = Impl(h);
    // The depth limit ends the search when a menu contains itself through its submenus.
    if (!m || depth > 16) return {};
    // A position counts within this menu alone. Submenus are searched only by id.
    if (byPosition) return item < m->items.size() ? Found{m, item, h} : Found{};
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        // An item that opens a submenu has no command id to match, and separators are passed over,
        // so a search for id 0 does not find them.
        if (!it.sub && !IsSeparator(it) && it.id == item) return {m, i, h};
    }
    // This level is searched in full before any submenu, so an id used twice resolves to the outer
    // item.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].sub)
            if (Found f = FindItem(m->items[i].sub, item, false, depth + 1); f.menu) return f;
    return {};
}

// Points into the item vector, so it must not be kept across an insertion or removal in that menu.
MenuItem* ItemOf(const Found& f) { return f.menu ? &f.menu->items[f.index] : nullptr; }

void DestroyTree(HMENU h, int depth)
{
    std::unique_ptr<MenuImpl> gone;
    {
        std::lock_guard<std::mutex> g(MenuLock());
        auto it = AllMenus().find(h);
        if (it == AllMenus().end()) return;
        // The menu leaves the table before its submenus are visited, with the lock released, since
        // the recursion takes it again. A menu that contains itself is then no longer found the
        // second time.
        gone = std::move(it->second);
        AllMenus().erase(it);
    }
    if (depth < 16)
        for (const MenuItem& it : gone->items)
            if (it.sub) DestroyTree(it.sub, depth + 1);
}

// The label without its mnemonic marks and shortcut; the shortcut text after a tab.
std::string Label(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // The label ends at the tab: "&Save\tCtrl+S" gives "Save".
        if (s[i] == '\t') break;
        if (s[i] == '&') {
            // A doubled mark stands for one real ampersand: "R&&D" gives "R&D".
            if (i + 1 < s.size() && s[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}
// Everything after the first tab, or an empty string when there is none: "&Save\tCtrl+S" gives
// "Ctrl+S".
std::string Shortcut(const std::string& s)
{
    auto tab = s.find('\t');
    return tab == std::string::npos ? std::string() : s.substr(tab + 1);
}
// The mnemonic character of a text (upper case), or 0.
char Mnemonic(const std::string& s)
{
    // Stopping one short of the end means that a mark with nothing after it gives no mnemonic.
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] == '\t') break;
        if (s[i] == '&') {
            // A doubled mark is stepped over as a pair, so its second half is not taken for a
            // mnemonic mark.
            if (s[i + 1] == '&') {
                ++i;
                continue;
            }
            return static_cast<char>(std::toupper(static_cast<unsigned char>(s[i + 1])));
        }
    }
    return 0;
}

// Parses one level of a menu template into a menu; false on damaged data.
bool ParseTemplate(const BYTE*& p, const BYTE* end, HMENU into, int depth)
{
    // Limits the nesting, so that damaged data cannot recurse without end.
    if (depth > 8) return false;
    for (;;) {
        // Each read is preceded by a check of the bytes left. A level that runs out before its
        // MF_END item counts as damaged.
        if (end - p < 2) return false;
        WORD flags = GetBE16(p);
        p += 2;
        WORD id = 0;
        // An item is big-endian flags, then an id unless it is a pop-up, then text ended by a zero
        // byte. The bytes 00 80 00 05 41 00 give a last item with id 5 and the text "A".
        if (!(flags & MF_POPUP)) {
            if (end - p < 2) return false;
            id = GetBE16(p);
            p += 2;
        }
        // The search stays within the data, so text without its zero byte is rejected instead of
        // being read past the end.
        const BYTE* nul = static_cast<const BYTE*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!nul) return false;
        std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
        p = nul + 1;
        // MF_POPUP and MF_END describe the template's structure, so they are left out of the flags
        // passed on.
        UINT itemFlags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBARBREAK | MF_MENUBREAK |
                                  MF_SEPARATOR | MF_RIGHTJUSTIFY);
        if (flags & MF_POPUP) {
            HMENU sub = CreatePopupMenu();
            // The items of a pop-up follow it directly. The position is shared by reference, so
            // this level goes on where the nested one stopped.
            if (!ParseTemplate(p, end, sub, depth + 1)) {
                // The submenu is not attached to its parent yet, so destroying the parent would
                // not reach it.
                DestroyMenu(sub);
                return false;
            }
            AppendMenuA(into, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else {
            // An item with neither text nor id is how a template writes a separator.
            if (text.empty() && id == 0) itemFlags |= MF_SEPARATOR;
            AppendMenuA(into, itemFlags, id, text.c_str());
        }
        // Tested after the submenu has been read, because a pop-up can be the last item of its own
        // level.
        if (flags & MF_END) return true;
    }
}

}  // namespace

// ---- Menus and items ----------------------------------------------------------------------------------

HMENU CreateMenu() { return NewMenu(true); }
HMENU CreatePopupMenu() { return NewMenu(false); }
BOOL IsMenu(HMENU menu) { return Impl(menu) != nullptr; }

BOOL DestroyMenu(HMENU menu)
{
    if (!Impl(menu)) return FALSE;
    // Submenus go too. A parent that still holds this handle is not changed; Impl finds nothing
    // for it from now on.
    DestroyTree(menu, 0);
    return TRUE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuImpl* m = Impl(menu);
    if (!m) return FALSE;
    // The submenu is held by handle, so it can be filled before or after it is attached.
    m->items.push_back(ItemFromFlags(flags, idOrPopup, text));
    return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuImpl* m = Impl(menu);
    if (!m) return FALSE;
    MenuItem it = ItemFromFlags(flags & ~MF_BYPOSITION, idOrPopup, text);
    if (flags & MF_BYPOSITION) {
        // Past the end (also 0xFFFFFFFF) appends.
        size_t at = std::min<size_t>(position, m->items.size());
        m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), it);
        return TRUE;
    }
    // By command, the new item goes before the found one, in whichever submenu that lies. An
    // unknown id fails instead of appending.
    Found f = FindItem(menu, position, false);
    if (!f.menu) return FALSE;
    f.menu->items.insert(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index), it);
    return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuItem* it = ItemOf(FindItem(menu, position, (flags & MF_BYPOSITION) != 0));
    if (!it) return FALSE;
    HMENU oldSub = it->sub;
    // Saved because the replacement is built from nothing and would lose the application's value.
    ULONG_PTR data = it->data;
    *it = ItemFromFlags(flags & ~MF_BYPOSITION, idOrPopup, text);
    it->data = data;
    // A pop-up replaced by another item goes away, as on Windows.
    if (oldSub && oldSub != it->sub) DestroyMenu(oldSub);
    return TRUE;
}

namespace {
BOOL RemoveItem(HMENU menu, UINT position, UINT flags, bool destroySub)
{
    Found f = FindItem(menu, position, (flags & MF_BYPOSITION) != 0);
    if (!f.menu) return FALSE;
    // Read before the erase, which destroys the item that holds it.
    HMENU sub = f.menu->items[f.index].sub;
    f.menu->items.erase(f.menu->items.begin() + static_cast<std::ptrdiff_t>(f.index));
    if (destroySub && sub) DestroyMenu(sub);
    return TRUE;
}
}  // namespace

// Destroys the submenu along with its item, while RemoveMenu leaves it alive for the caller to use
// again or destroy.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, false); }

HMENU GetSubMenu(HMENU menu, int position)
{
    MenuImpl* m = Impl(menu);
    // A position out of range gives null, as does an item that has no submenu.
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

int GetMenuItemCount(HMENU menu)
{
    MenuImpl* m = Impl(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

UINT GetMenuItemID(HMENU menu, int position)
{
    MenuImpl* m = Impl(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    // An item that opens a submenu gives -1 and a separator gives 0, so neither is taken for a
    // command.
    if (it.sub) return static_cast<UINT>(-1);
    return IsSeparator(it) ? 0 : it.id;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info)
{
    MenuItem* it = ItemOf(FindItem(menu, item, byPosition != FALSE));
    if (!it || !info) return FALSE;
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it->type;
    if (info->fMask & MIIM_STATE) info->fState = it->state;
    if (info->fMask & MIIM_ID) info->wID = it->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it->sub;
    // No check-mark bitmaps are kept, so both are reported as null.
    if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = info->hbmpUnchecked = nullptr;
    if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
    if (info->fMask & MIIM_BITMAP) info->hbmpItem = it->bitmap;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        UINT n = static_cast<UINT>(it->text.size());
        // cch goes in as the buffer's size with its terminator and comes out as the length copied.
        // "Open" with cch 3 gives "Op" and 2. Without a buffer it comes out as the full length, so
        // a caller can ask for the size first.
        if (info->dwTypeData && info->cch > 0) {
            UINT copy = std::min(n, info->cch - 1);
            std::memcpy(info->dwTypeData, it->text.data(), copy);
            info->dwTypeData[copy] = 0;
            info->cch = copy;
        } else {
            info->cch = n;
        }
    }
    return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info)
{
    MenuItem* it = ItemOf(FindItem(menu, item, byPosition != FALSE));
    if (!it || !info) return FALSE;
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) {
        // The type is set before the text, so the test below sees the new type: an item that
        // becomes a separator loses its text and takes no new one.
        it->type = info->fType & kTypeBits;
        if (it->type & MFT_SEPARATOR) it->text.clear();
    }
    if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && !(it->type & MFT_SEPARATOR))
        it->text = info->dwTypeData ? info->dwTypeData : "";
    if (info->fMask & MIIM_STATE) it->state = info->fState & kStateBits;
    if (info->fMask & MIIM_ID) it->id = info->wID;
    // A handle that names no live menu is stored as null.
    if (info->fMask & MIIM_SUBMENU) it->sub = Impl(info->hSubMenu) ? info->hSubMenu : nullptr;
    if (info->fMask & MIIM_DATA) it->data = info->dwItemData;
    if (info->fMask & MIIM_BITMAP) it->bitmap = info->hbmpItem;
    return TRUE;
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info)
{
    MenuImpl* m = Impl(menu);
    if (!m || !info) return FALSE;
    size_t at = 0;
    MenuImpl* target = m;
    if (byPosition) {
        at = std::min<size_t>(item, m->items.size());
    } else {
        Found f = FindItem(menu, item, false);
        if (!f.menu) {
            // An id that is not found appends to the menu itself, unlike InsertMenuA, which fails.
            at = m->items.size();
        } else {
            // The item found may lie in a submenu, and the new one then goes into that submenu.
            target = f.menu;
            at = f.index;
        }
    }
    // An empty item goes in first and is then filled in place.
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), MenuItem{});
    MENUITEMINFOA copy = *info;
    // A new item takes every field that the mask names; the rest stay empty.
    MenuItem& it = target->items[at];
    if (copy.fMask & (MIIM_FTYPE | MIIM_TYPE)) it.type = copy.fType & kTypeBits;
    if ((copy.fMask & (MIIM_STRING | MIIM_TYPE)) && !(it.type & MFT_SEPARATOR))
        it.text = copy.dwTypeData ? copy.dwTypeData : "";
    if (copy.fMask & MIIM_STATE) it.state = copy.fState & kStateBits;
    if (copy.fMask & MIIM_ID) it.id = copy.wID;
    if (copy.fMask & MIIM_SUBMENU) it.sub = Impl(copy.hSubMenu) ? copy.hSubMenu : nullptr;
    if (copy.fMask & MIIM_DATA) it.data = copy.dwItemData;
    if (copy.fMask & MIIM_BITMAP) it.bitmap = copy.hbmpItem;
    return TRUE;
}

BOOL GetMenuInfo(HMENU menu, LPMENUINFO info)
{
    MenuImpl* m = Impl(menu);
    if (!m || !info) return FALSE;
    if (info->fMask & MIM_MENUDATA) info->dwMenuData = m->menuData;
    if (info->fMask & MIM_HELPID) info->dwContextHelpID = m->helpId;
    if (info->fMask & MIM_STYLE) info->dwStyle = m->style;
    // No height limit or background brush is stored, so these come back as 0 and null.
    if (info->fMask & MIM_MAXHEIGHT) info->cyMax = 0;
    if (info->fMask & MIM_BACKGROUND) info->hbrBack = nullptr;
    return TRUE;
}

BOOL SetMenuInfo(HMENU menu, LPCMENUINFO info)
{
    MenuImpl* m = Impl(menu);
    // Fields that are not stored are ignored, and the call still succeeds.
    if (!m || !info) return FALSE;
    if (info->fMask & MIM_MENUDATA) m->menuData = info->dwMenuData;
    if (info->fMask & MIM_HELPID) m->helpId = info->dwContextHelpID;
    if (info->fMask & MIM_STYLE) m->style = info->dwStyle;
    return TRUE;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags)
{
    MenuItem* it = ItemOf(FindItem(menu, item, (flags & MF_BYPOSITION) != 0));
    if (!it) {
        // An item that is not found leaves an empty string in the buffer, so the caller does not
        // read old contents.
        if (text && size > 0) text[0] = 0;
        return 0;
    }
    int n = static_cast<int>(it->text.size());
    // With a buffer the text is cut to size - 1 characters and the copied length is returned.
    // Without one the full length is returned.
    if (text && size > 0) {
        n = std::min(n, size - 1);
        std::memcpy(text, it->text.data(), static_cast<size_t>(n));
        text[n] = 0;
    }
    return n;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    MenuItem* it = ItemOf(FindItem(menu, item, (flags & MF_BYPOSITION) != 0));
    if (!it) return static_cast<UINT>(-1);
    UINT s = (it->state & (MFS_CHECKED | MFS_HILITE | MFS_DEFAULT)) | (it->type & kTypeBits);
    // Either stored bit is reported as both greyed and disabled.
    if (it->state & MFS_GRAYED) s |= MF_GRAYED | MF_DISABLED;
    if (it->sub) {
        MenuImpl* sub = Impl(it->sub);
        // For a submenu the second byte holds its number of items, capped at 255: five items give
        // 0x0500 with MF_POPUP 0x0010 added, so 0x0510. A submenu destroyed meanwhile counts 0.
        s |= MF_POPUP | (static_cast<UINT>(sub ? std::min<size_t>(sub->items.size(), 255) : 0) << 8);
    }
    return s;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItem* it = ItemOf(FindItem(menu, item, (flags & MF_BYPOSITION) != 0));
    if (!it) return static_cast<UINT>(-1);
    // Gives back just the bits that were set, so a caller can restore the earlier state by passing
    // them in again. MF_ENABLED is 0, and an item that is not found gives -1.
    UINT old = (it->state & MFS_GRAYED) ? (MF_GRAYED | MF_DISABLED) & (it->state & MFS_GRAYED) : MF_ENABLED;
    it->state &= ~MFS_GRAYED;
    if (flags & (MF_GRAYED | MF_DISABLED)) it->state |= flags & (MF_GRAYED | MF_DISABLED);
    return old;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    MenuItem* it = ItemOf(FindItem(menu, item, (flags & MF_BYPOSITION) != 0));
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->state & MFS_CHECKED;
    it->state = (it->state & ~MFS_CHECKED) | (flags & MF_CHECKED);
    // The earlier check state, or -1 when the item does not exist.
    return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags)
{
    bool byPosition = (flags & MF_BYPOSITION) != 0;
    Found a = FindItem(menu, first, byPosition), b = FindItem(menu, last, byPosition),
          c = FindItem(menu, check, byPosition);
    // Both ends must lie in the same menu, because the range runs over that one item vector.
    if (!a.menu || a.menu != b.menu) return FALSE;
    // The ends may come in either order.
    size_t lo = std::min(a.index, b.index), hi = std::max(a.index, b.index);
    bool done = false;
    for (size_t i = lo; i <= hi; ++i) {
        MenuItem& it = a.menu->items[i];
        if (it.sub || IsSeparator(it)) continue;
        // The chosen item gets the dot and the rest of the range loses its check. If it lies
        // outside the range, the whole range is cleared and the result is FALSE.
        if (c.menu == a.menu && c.index == i) {
            it.state |= MFS_CHECKED;
            it.type |= MFT_RADIOCHECK;
            done = true;
        } else {
            it.state &= ~MFS_CHECKED;
        }
    }
    return done ? TRUE : FALSE;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition)
{
    MenuImpl* m = Impl(menu);
    if (!m) return FALSE;
    // Cleared first, so that at most one item is the default. An item of -1 asks for just this
    // clearing.
    for (MenuItem& it : m->items) it.state &= ~MFS_DEFAULT;
    if (item == static_cast<UINT>(-1)) return TRUE;
    Found f = FindItem(menu, item, byPosition != 0);
    // A search by id also looks in submenus, but a match there is refused: the default must be an
    // item of this menu.
    if (!f.menu || f.menu != m) return FALSE;
    m->items[f.index].state |= MFS_DEFAULT;
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT)
{
    MenuImpl* m = Impl(menu);
    if (!m) return static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MFS_DEFAULT) return byPosition ? static_cast<UINT>(i) : m->items[i].id;
    return static_cast<UINT>(-1);
}

void velto::win32::SetMenuResource(UINT id, const std::vector<BYTE>& templateBytes)
{
    std::lock_guard<std::mutex> g(MenuLock());
    // A second template under the same id replaces the first. Menus already loaded from it keep
    // their items.
    MenuTemplates()[id] = templateBytes;
}

HMENU LoadMenuA(HINSTANCE, LPCSTR name)
{
    // Templates are stored by number, so a name given as a string is not found.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(kErrorNameNotFound);
        return nullptr;
    }
    std::vector<BYTE> bytes;
    {
        std::lock_guard<std::mutex> g(MenuLock());
        auto it = MenuTemplates().find(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)));
        if (it == MenuTemplates().end()) {
            SetLastError(kErrorNameNotFound);
            return nullptr;
        }
        // Copied out so that the lock is free during parsing, which creates menus and so takes the
        // same lock.
        bytes = it->second;
    }
    HMENU bar = CreateMenu();
    const BYTE* p = bytes.data();
    if (bytes.empty() || !ParseTemplate(p, bytes.data() + bytes.size(), bar, 0)) {
        // A damaged template gives no menu rather than half of one.
        DestroyMenu(bar);
        SetLastError(kErrorInvalidData);
        return nullptr;
    }
    return bar;
}

// ---- Look -----------------------------------------------------------------------------------------------

namespace {

// Row heights in pixels. LayOutPanel places the rows by them and PaintPanel draws within them, so
// the two must agree.
constexpr int kItemHeight = 24;
constexpr int kSeparatorHeight = 9;
// The margin above the first row and below the last one of a panel.
constexpr int kPad = 4;
constexpr COLORREF kBarBack = RGB(250, 250, 251), kBarLine = RGB(222, 224, 228), kText = RGB(32, 33, 36),
                   kGreyText = RGB(160, 162, 166), kHot = RGB(222, 234, 250), kPanelBack = RGB(252, 252, 253),
                   kPanelEdge = RGB(200, 203, 209), kKeysText = RGB(120, 124, 130), kMark = RGB(50, 54, 62);
const char* const kPanelClass = "VeltoMenuPanel";

// The menu bar strip in window coordinates: the rows just above the client area.
RECT BarRect(HWND hwnd)
{
    RECT wr{}, client{};
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The strip ends where the client area starts. With the window at 100, the client area at 150
    // and a menu height of 20, it covers window rows 30 to 50.
    int top = origin.y - wr.top - GetSystemMetrics(SM_CYMENU);
    return RECT{origin.x - wr.left, std::max(0, top), origin.x - wr.left + client.right, origin.y - wr.top};
}

// One rectangle per title, in the order of the bar's items. Painting, hit tests and drop-down
// placement share it, so a title is hit exactly where it is drawn.
std::vector<RECT> TitleRects(HWND hwnd, MenuImpl* bar)
{
    std::vector<RECT> out;
    if (!bar) return out;
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return out;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT b = BarRect(hwnd);
    int x = b.left + 4;
    for (const MenuItem& it : bar->items) {
        std::string t = Label(it.text);
        SIZE s{0, 0};
        GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &s);
        // Each title is its text width plus 18 and starts where the last one ended. The first,
        // with text 30 wide in a strip at 0, covers 4 to 52, and the next begins at 52.
        RECT r{x, b.top, x + s.cx + 18, b.bottom};
        out.push_back(r);
        x = r.right;
    }
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
    return out;
}

int ItemHeight(const MenuItem& it) { return IsSeparator(it) ? kSeparatorHeight : kItemHeight; }

// Where the items of an open menu lie in its panel. Items run down a column; a new column starts
// at an item marked as a column break, or where the next item would pass the bottom of the work
// area, so that a long menu (a plug-in's hundreds of programs) stays wholly on the screen.
struct PanelLayout {
    std::vector<RECT> items;
    // Covers the columns together, with the margin below the lowest item.
    SIZE size{0, 0};
};

PanelLayout LayOutPanel(HWND top, const MenuImpl* m, int maxHeight)
{
    HDC dc = GetWindowDC(top);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    int labels = 0, keys = 0;
    for (const MenuItem& it : m->items) {
        std::string l = Label(it.text), k = Shortcut(it.text);
        SIZE s{0, 0};
        GetTextExtentPoint32A(dc, l.c_str(), static_cast<int>(l.size()), &s);
        // The widest label and the widest shortcut are kept apart, so that shortcuts line up at
        // the right of their own room.
        labels = std::max(labels, static_cast<int>(s.cx));
        if (!k.empty()) {
            GetTextExtentPoint32A(dc, k.c_str(), static_cast<int>(k.size()), &s);
            keys = std::max(keys, static_cast<int>(s.cx));
        }
    }
    SelectObject(dc, oldFont);
    ReleaseDC(top, dc);
    // 28 pixels at the left for a mark and 28 at the right for the arrow, with a gap of 32 if
    // there are shortcuts. Labels of 100 and shortcuts of 40 give 28 + 100 + 72 + 28 = 228.
    const int width = std::max(160, 28 + labels + (keys ? 32 + keys : 0) + 28);
    // Leaves room for at least one row, however low the work area is.
    const int bottom = std::max(maxHeight - kPad, kPad + kItemHeight);
    PanelLayout out;
    int x = 0, y = kPad, lowest = kPad;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        const int h = ItemHeight(it);
        const bool marked = (it.type & (MFT_MENUBARBREAK | MFT_MENUBREAK)) != 0;
        // The first row of a column does not break again, so no column stays empty. With a height
        // of 100 the limit is 96: rows at 4, 28 and 52 fit, and a fourth from 76 to 100 starts a
        // new column.
        if (y > kPad && (marked || y + h > bottom)) {
            x += width;
            y = kPad;
        }
        out.items.push_back(RECT{x, y, x + width, y + h});
        y += h;
        // The panel is as tall as its longest column, which need not be the last one.
        lowest = std::max(lowest, y);
    }
    out.size = SIZE{x + width, lowest + kPad};
    return out;
}

int ItemAt(const std::vector<RECT>& items, const std::vector<MenuItem>& menuItems, POINT p)
{
    // The places were measured when the panel opened. The second bound guards against a menu that
    // has lost items since.
    for (size_t i = 0; i < items.size() && i < menuItems.size(); ++i)
        if (PtInRect(&items[i], p)) return IsSeparator(menuItems[i]) ? -1 : static_cast<int>(i);
    return -1;
}

void FillSolid(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c, int width = 1)
{
    HPEN p = CreatePen(PS_SOLID, width, c);
    HGDIOBJ old = SelectObject(dc, p);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    // The old pen goes back before the new one is deleted, since a pen must not be deleted while
    // it is selected.
    SelectObject(dc, old);
    DeleteObject(p);
}

// Draws an item's label (the text before its tab, without its marks) in a rectangle, single
// line and centred vertically, and underlines its mnemonic letter, so that the keys that reach
// each title and item can be seen.
void DrawLabel(HDC dc, const std::string& text, RECT r, UINT align, COLORREF ink)
{
    const std::string label = Label(text);
    // DT_NOPREFIX because Label has already taken the marks out, so an ampersand that is left is a
    // real one.
    DrawTextA(dc, label.c_str(), static_cast<int>(label.size()), &r, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Where the mnemonic letter lies in the label.
    size_t at = std::string::npos, shown = 0;
    // Counts the characters as they are shown. In "R&&D &Go" the pair counts once, so the letter
    // after the single mark is at 4, the G of "R&D Go".
    for (size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                ++i;
                ++shown;
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] != '\t') at = shown;
            break;
        }
        ++shown;
    }
    // Without a mnemonic no line is drawn.
    if (at == std::string::npos || at >= label.size()) return;
    SIZE whole{}, before{}, through{};
    GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(label.size()), &whole);
    // The text before the letter and the text through it are both measured from the start of the
    // label, and the line runs between the two widths.
    GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(at), &before);
    GetTextExtentPoint32A(dc, label.c_str(), static_cast<int>(at + 1), &through);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // align is compared as a whole, so callers pass one of DT_LEFT, DT_CENTER or DT_RIGHT without
    // other flags.
    int left = align == DT_CENTER  ? r.left + (r.right - r.left - whole.cx) / 2
               : align == DT_RIGHT ? r.right - whole.cx
                                   : r.left;
    // One pixel below the baseline of text centred in the rectangle, to match DT_VCENTER.
    int y = r.top + (r.bottom - r.top - tm.tmHeight) / 2 + tm.tmAscent + 1;
    Line(dc, left + before.cx, y, left + through.cx, y, ink);
}

}  // namespace

// ---- Tracking state ---------------------------------------------------------------------------------------

namespace {

// One open panel. In Tracker::levels the first is the drop-down or pop-up itself, and each next
// one is the submenu opened from the one before.
struct Level {
    HMENU menu = nullptr;
    HWND panel = nullptr;
    // The highlighted item, or -1 for none. An open submenu belongs to this item, so the deeper
    // levels must close when it changes.
    int hover = -1;
    std::vector<RECT> items;  // each item's place in the panel
};

// The state of one tracking run. It lives on the stack of TrackBar or TrackPopupMenuEx, so nothing
// may keep a pointer to it after Track returns.
struct Tracker {
    HWND owner = nullptr;  // gets the notifications and the command
    HWND top = nullptr;    // the top-level window that owns the menus' windows
    HMENU bar = nullptr;   // the menu bar, when the bar is tracked
    HMENU popup = nullptr; // the pop-up menu, when one is tracked
    // The highlighted title, whether or not its menu has dropped.
    int barTitle = -1;
    bool barDropped = false;  // the bar title's menu shows
    bool notify = true;
    bool returnCmd = false;
    // Ends RunTracking at its next turn. Choose sets it with a command, Cancel with 0.
    bool done = false;
    UINT chosen = 0;
    // Set by a press on the title whose menu already shows, so that its release closes the menu.
    // The press that opened the menu does not set it.
    bool pressedOnOpenTitle = false;
    // Whether the pointer moved or a button went down since the menu came up: the release of
    // the click that brought a menu up under the pointer chooses nothing, as on Windows.
    bool pointerUsed = false;
    std::vector<Level> levels;
};
// Not null exactly while Track runs, which is also how a second menu is refused.
Tracker* gTrack = nullptr;

void RedrawBar()
{
    if (gTrack && gTrack->bar) PaintMenuBar(gTrack->top);
}

void Notify(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Silent under TPM_NONOTIFY. The message is sent, so the owner may change the menu or end the
    // tracking before this returns.
    if (gTrack && gTrack->notify && IsWindow(gTrack->owner)) SendMessageA(gTrack->owner, message, wParam, lParam);
}

void SendMenuSelect(HMENU menu, int index)
{
    MenuImpl* m = Impl(menu);
    if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
    const MenuItem& it = m->items[static_cast<size_t>(index)];
    UINT flags = (it.state & (MFS_GRAYED | MFS_CHECKED)) | MF_HILITE | (it.sub ? MF_POPUP : 0);
    // An item with a submenu is named by its position, a command by its id.
    UINT idOrIndex = it.sub ? static_cast<UINT>(index) : it.id;
    Notify(WM_MENUSELECT, MAKEWPARAM(static_cast<WORD>(idOrIndex), static_cast<WORD>(flags)),
           reinterpret_cast<LPARAM>(menu));
}

void CloseLevelsFrom(size_t depth)
{
    if (!gTrack) return;
    while (gTrack->levels.size() > depth) {
        HWND panel = gTrack->levels.back().panel;
        // The level is removed before its window is destroyed, so messages sent during the
        // destruction do not find a level whose panel is going away. The deepest level closes
        // first.
        gTrack->levels.pop_back();
        if (IsWindow(panel)) DestroyWindow(panel);
    }
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool RegisterPanelClass()
{
    static bool registered = false;
    // Registered at the first menu. A failure is not remembered, so the next menu tries again.
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PanelProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kPanelClass;
        registered = RegisterClassA(&wc) != 0;
    }
    return registered;
}

// Where a menu goes on the screen: its preferred top-left corner and, for each direction, the
// edge to put it against instead when it does not fit (a submenu goes to the left of its parent,
// a drop-down above its title, a pop-up to the other side of its point).
struct Placement {
    POINT at{0, 0};
    // Left empty when there is no other edge to try. The menu is then just moved in from the edge
    // it would pass.
    std::optional<LONG> rightIfNoRoom, bottomIfNoRoom;
};

// The menu's rectangle in screen coordinates, kept inside the work area: put against the other
// edge when that one has room, else moved in. A menu larger than the work area is cut at its edges.
RECT PlaceMenu(SIZE size, const Placement& p)
{
    // The whole screen stands in if the work area cannot be had.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    LONG w = std::min<LONG>(size.cx, area.right - area.left);
    LONG h = std::min<LONG>(size.cy, area.bottom - area.top);
    LONG x = p.at.x, y = p.at.y;
    // With the area ending at 1000, a menu 200 wide wanted at 900 goes to 700 if its right edge
    // may sit at 900 instead, and to 800 otherwise.
    if (x + w > area.right)
        x = (p.rightIfNoRoom && *p.rightIfNoRoom - w >= area.left) ? *p.rightIfNoRoom - w : area.right - w;
    // Applied last, so the left and top edges win when there is too little room.
    x = std::max(x, area.left);
    if (y + h > area.bottom)
        y = (p.bottomIfNoRoom && *p.bottomIfNoRoom - h >= area.top) ? *p.bottomIfNoRoom - h : area.bottom - h;
    y = std::max(y, area.top);
    return RECT{x, y, x + w, y + std::max<LONG>(h, 1)};
}

// Shows a menu as a top-level pop-up window owned by the tracked window, placed on the screen.
// It never takes the activation: the owner keeps the focus and its active look. `index` is its
// item in the parent, for WM_INITMENUPOPUP.
bool OpenLevel(HMENU menu, Placement place, int index, int alignFlags = 0)
{
    if (!gTrack || !RegisterPanelClass()) return false;
    // The owner may fill, change or end the menu in this message, so the menu is looked up and the
    // tracking tested after it, not before.
    Notify(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(static_cast<WORD>(index), 0));
    MenuImpl* m = Impl(menu);
    if (!m || m->items.empty() || !gTrack || gTrack->done) return false;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // The height of the work area is the limit, so a long menu wraps into columns instead of being
    // cut.
    PanelLayout layout = LayOutPanel(gTrack->top, m, area.bottom - area.top);
    SIZE size = layout.size;
    // The alignment can be applied only now that the size is known. Left and top need no shift.
    if (alignFlags & TPM_RIGHTALIGN) place.at.x -= size.cx;
    else if (alignFlags & TPM_CENTERALIGN) place.at.x -= size.cx / 2;
    if (alignFlags & TPM_BOTTOMALIGN) place.at.y -= size.cy;
    else if (alignFlags & TPM_VCENTERALIGN) place.at.y -= size.cy / 2;
    RECT r = PlaceMenu(size, place);
    HWND panel = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPanelClass, "", WS_POPUP,
                                 r.left, r.top, r.right - r.left, r.bottom - r.top, gTrack->top, nullptr, nullptr,
                                 nullptr);
    if (!panel) return false;
    // Added before the window is shown, because PaintPanel finds its items by looking for the
    // panel in the levels.
    gTrack->levels.push_back(Level{menu, panel, -1, std::move(layout.items)});
    SetWindowPos(panel, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return true;
}

int FirstSelectable(const MenuImpl* m, int from, int step)
{
    int n = static_cast<int>(m->items.size());
    for (int k = 0; k < n; ++k) {
        // The double remainder wraps in both directions: from -1 among five items gives 4, and
        // from 5 gives 0. Greyed items can be reached, separators cannot.
        int i = ((from + step * k) % n + n) % n;
        if (!IsSeparator(m->items[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

void SetHover(size_t depth, int index)
{
    if (!gTrack || depth >= gTrack->levels.size()) return;
    Level& l = gTrack->levels[depth];
    // No change means no repaint and no second WM_MENUSELECT, so this can be called at every mouse
    // move.
    if (l.hover == index) return;
    l.hover = index;
    InvalidateRect(l.panel, nullptr, FALSE);
    if (index >= 0) SendMenuSelect(l.menu, index);
}

// Opens the submenu of the hovered item of a level, beside the item.
bool OpenSubmenuOf(size_t depth, bool selectFirst)
{
    if (!gTrack || depth >= gTrack->levels.size()) return false;
    // A copy, because opening a submenu adds to the levels vector, which can move its elements.
    Level l = gTrack->levels[depth];
    MenuImpl* m = Impl(l.menu);
    if (!m || l.hover < 0) return false;
    const MenuItem& it = m->items[static_cast<size_t>(l.hover)];
    if (!it.sub || IsGrey(it)) return false;
    // Already open, so moving the mouse along the item does not close and reopen it.
    if (gTrack->levels.size() > depth + 1 && gTrack->levels[depth + 1].menu == it.sub) return true;
    CloseLevelsFrom(depth + 1);
    RECT pr{};
    GetWindowRect(l.panel, &pr);
    Placement place;
    const RECT& row = l.items[static_cast<size_t>(l.hover)];
    // Overlaps the parent by two pixels and starts one margin higher, so that the submenu's first
    // row lines up with this item.
    place.at = POINT{pr.left + row.right - 2, pr.top + row.top - kPad};
    // The right edge to use when there is no room at the right, which puts the submenu on the left
    // of its column.
    place.rightIfNoRoom = pr.left + row.left + 2;
    if (!OpenLevel(it.sub, place, l.hover)) return false;
    if (selectFirst)
        if (MenuImpl* sm = Impl(it.sub)) SetHover(depth + 1, FirstSelectable(sm, 0, 1));
    return true;
}

void DropBarTitle(int title, bool selectFirst)
{
    if (!gTrack || !gTrack->bar) return;
    MenuImpl* bar = Impl(gTrack->bar);
    if (!bar || title < 0 || static_cast<size_t>(title) >= bar->items.size()) return;
    CloseLevelsFrom(0);
    gTrack->barTitle = title;
    // Set again only once the panel has opened, so a title that is greyed or has no submenu is
    // highlighted with nothing dropped.
    gTrack->barDropped = false;
    RedrawBar();
    const MenuItem& it = bar->items[static_cast<size_t>(title)];
    SendMenuSelect(gTrack->bar, title);
    if (!it.sub || IsGrey(it)) return;
    std::vector<RECT> titles = TitleRects(gTrack->top, bar);
    if (static_cast<size_t>(title) >= titles.size()) return;
    // Below the title, or above it when the screen has no room below.
    RECT wr{};
    GetWindowRect(gTrack->top, &wr);
    const RECT& tr = titles[static_cast<size_t>(title)];
    Placement place;
    place.at = POINT{wr.left + tr.left, wr.top + tr.bottom};
    // The menu's bottom edge then sits on the top of the title.
    place.bottomIfNoRoom = wr.top + tr.top;
    // Taken before OpenLevel, whose WM_INITMENUPOPUP lets the owner change the bar's items.
    HMENU sub = it.sub;
    if (OpenLevel(sub, place, title)) {
        gTrack->barDropped = true;
        if (selectFirst)
            if (MenuImpl* sm = Impl(sub)) SetHover(0, FirstSelectable(sm, 0, 1));
    }
}

void Choose(size_t depth, int index)
{
    if (!gTrack || depth >= gTrack->levels.size()) return;
    MenuImpl* m = Impl(gTrack->levels[depth].menu);
    if (!m || index < 0 || static_cast<size_t>(index) >= m->items.size()) return;
    const MenuItem& it = m->items[static_cast<size_t>(index)];
    // A click or Enter on these leaves the menu open.
    if (IsSeparator(it) || IsGrey(it)) return;
    // An item with a submenu is opened, not chosen, with its first item highlighted.
    if (it.sub) {
        SetHover(depth, index);
        OpenSubmenuOf(depth, true);
        return;
    }
    // Nothing is sent yet. The loop sees `done`, closes the panels and hands the id to whoever
    // started the tracking.
    gTrack->chosen = it.id;
    gTrack->done = true;
}

void Cancel()
{
    if (gTrack) {
        // An id of 0 stands for no choice. Without a menu being tracked the call does nothing.
        gTrack->chosen = 0;
        gTrack->done = true;
    }
}

// Where a screen point falls: a level and item (item -1 between items), or a bar title.
struct Hit {
    int depth = -1;
    int item = -1;
    int title = -1;
};

Hit HitAt(POINT screen)
{
    Hit h;
    if (!gTrack) return h;
    // The deepest panel is tried first, because a submenu overlaps the edge of its parent and lies
    // above it.
    for (size_t d = gTrack->levels.size(); d-- > 0;) {
        RECT r{};
        GetWindowRect(gTrack->levels[d].panel, &r);
        if (PtInRect(&r, screen)) {
            h.depth = static_cast<int>(d);
            if (MenuImpl* m = Impl(gTrack->levels[d].menu))
                h.item = ItemAt(gTrack->levels[d].items, m->items, POINT{screen.x - r.left, screen.y - r.top});
            return h;
        }
    }
    if (gTrack->bar) {
        RECT wr{};
        GetWindowRect(gTrack->top, &wr);
        // The titles are laid out in coordinates of the whole window, frame included.
        POINT p{screen.x - wr.left, screen.y - wr.top};
        h.title = MenuBarTitleAt(gTrack->top, p);
    }
    return h;
}

void MouseMove(POINT screen)
{
    Hit h = HitAt(screen);
    if (h.depth >= 0) {
        size_t d = static_cast<size_t>(h.depth);
        if (h.item < 0) {
            // Between items (a separator or the padding) nothing is highlighted, unless a
            // submenu of this level shows.
            if (gTrack->levels.size() == d + 1) SetHover(d, -1);
            return;
        }
        if (gTrack->levels[d].hover != h.item) {
            // The submenu of the old item closes before the highlight moves to the new one.
            CloseLevelsFrom(d + 1);
            SetHover(d, h.item);
        }
        // Runs at each move over an item, and does nothing for a plain command or a submenu that
        // is already open.
        OpenSubmenuOf(d, false);
        return;
    }
    // Sliding along the bar changes the menu only while one is dropped. With a title merely
    // highlighted, passing over others has no effect.
    if (h.title >= 0 && h.title != gTrack->barTitle && gTrack->barDropped) {
        DropBarTitle(h.title, false);
        return;
    }
    // Outside: the deepest level loses its highlight unless it is a submenu entry.
    if (!gTrack->levels.empty()) {
        size_t d = gTrack->levels.size() - 1;
        MenuImpl* m = Impl(gTrack->levels[d].menu);
        int hv = gTrack->levels[d].hover;
        // The highlight stays on an item with a submenu.
        if (m && hv >= 0 && !m->items[static_cast<size_t>(hv)].sub) SetHover(d, -1);
    }
}

void MouseDown(POINT screen)
{
    Hit h = HitAt(screen);
    // A press inside a panel does nothing, since the item is taken at the release. One can
    // therefore press on a title, drag to an item and let go.
    if (h.depth >= 0) return;
    if (h.title >= 0) {
        if (h.title == gTrack->barTitle && gTrack->barDropped) {
            gTrack->pressedOnOpenTitle = true;
            return;
        }
        DropBarTitle(h.title, false);
        return;
    }
    // A press outside the panels and the bar ends the menu. RunTracking does not dispatch it, so
    // the window beneath does not get the click.
    Cancel();
}

void MouseUp(POINT screen)
{
    Hit h = HitAt(screen);
    if (h.depth >= 0) {
        if (h.item >= 0) Choose(static_cast<size_t>(h.depth), h.item);
        return;
    }
    // Needs both the press and the release on the open title.
    if (h.title >= 0 && h.title == gTrack->barTitle && gTrack->pressedOnOpenTitle) {
        // A second click on the open title closes the menu.
        Cancel();
    }
    gTrack->pressedOnOpenTitle = false;
}

// Items of a menu (or bar) whose mnemonic is `c`.
std::vector<int> MnemonicItems(const MenuImpl* m, char c)
{
    // The positions come out in rising order, which the step to the next match in KeyDown relies
    // on. Greyed items are included.
    std::vector<int> out;
    for (size_t i = 0; i < m->items.size(); ++i)
        if (!IsSeparator(m->items[i]) && Mnemonic(m->items[i].text) == c) out.push_back(static_cast<int>(i));
    return out;
}

void KeyDown(UINT vk)
{
    Tracker& t = *gTrack;
    MenuImpl* bar = Impl(t.bar);
    // The number of open panels. Keys act on the deepest one, at depth - 1, or on the bar when it
    // is 0.
    size_t depth = t.levels.size();
    switch (vk) {
    case VK_ESCAPE:
        // Escape goes back one step: out of a submenu, then from the drop-down to the highlighted
        // title, then out of the menu. A pop-up without a bar ends at once from its first level.
        if (depth > 1) CloseLevelsFrom(depth - 1);
        else if (depth == 1 && bar) {
            CloseLevelsFrom(0);
            t.barDropped = false;
            RedrawBar();
        } else Cancel();
        return;
    case VK_MENU:
    case VK_F10: Cancel(); return;
    case VK_LEFT:
        // Left closes a submenu. From the first level it goes to the title before, wrapping round:
        // from title 0 of 3 to title 2.
        if (depth > 1) CloseLevelsFrom(depth - 1);
        else if (bar && !bar->items.empty()) {
            int n = static_cast<int>(bar->items.size());
            int next = ((t.barTitle - 1) % n + n) % n;
            // An open menu moves along with the title. With nothing dropped, only the highlight
            // moves.
            if (depth == 1) DropBarTitle(next, true);
            else {
                t.barTitle = next;
                RedrawBar();
                SendMenuSelect(t.bar, next);
            }
        }
        return;
    case VK_RIGHT:
        // Right first tries to open the submenu of the highlighted item, and goes on to the next
        // title only if there is none.
        if (depth > 0 && OpenSubmenuOf(depth - 1, true)) return;
        if (bar && !bar->items.empty()) {
            int n = static_cast<int>(bar->items.size());
            int next = (t.barTitle + 1) % n;
            if (depth >= 1) DropBarTitle(next, true);
            else {
                t.barTitle = next;
                RedrawBar();
                SendMenuSelect(t.bar, next);
            }
        }
        return;
    case VK_UP:
    case VK_DOWN: {
        if (depth == 0) {
            // From the bare bar, Up and Down both drop the highlighted title.
            if (bar) DropBarTitle(std::max(t.barTitle, 0), true);
            return;
        }
        Level& l = t.levels[depth - 1];
        MenuImpl* m = Impl(l.menu);
        if (!m) return;
        int step = vk == VK_DOWN ? 1 : -1;
        // With nothing highlighted, Down starts at the first item and Up at the last.
        // FirstSelectable then steps over separators and wraps at the ends.
        int from = l.hover < 0 ? (step > 0 ? 0 : static_cast<int>(m->items.size()) - 1) : l.hover + step;
        SetHover(depth - 1, FirstSelectable(m, from, step));
        return;
    }
    case VK_RETURN:
    case VK_SPACE:
        if (depth == 0) {
            if (bar) DropBarTitle(std::max(t.barTitle, 0), true);
            return;
        }
        // With nothing highlighted the index is -1, which Choose ignores.
        Choose(depth - 1, t.levels[depth - 1].hover);
        return;
    default: break;
    }
    // The virtual-key codes of letters and digits are their upper-case characters, so they compare
    // directly with what Mnemonic gives.
    bool letter = (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9');
    if (!letter) return;
    char c = static_cast<char>(vk);
    if (depth == 0) {
        if (!bar) return;
        // At the bar, the first title with the letter drops even if others share it.
        std::vector<int> hits = MnemonicItems(bar, c);
        if (hits.empty()) MessageBeep(0);
        else DropBarTitle(hits.front(), true);
        return;
    }
    Level& l = t.levels[depth - 1];
    MenuImpl* m = Impl(l.menu);
    if (!m) return;
    std::vector<int> hits = MnemonicItems(m, c);
    if (hits.empty()) {
        MessageBeep(0);
    } else if (hits.size() == 1) {
        // A letter that one item alone has chooses it at once, or opens its submenu.
        Choose(depth - 1, hits.front());
    } else {
        // Several items share the letter: each press moves to the next of them.
        auto next = std::upper_bound(hits.begin(), hits.end(), l.hover);
        SetHover(depth - 1, next == hits.end() ? hits.front() : *next);
    }
}

bool IsMouseMessage(UINT m)
{
    // The range of client mouse messages and the range of non-client ones.
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= 0x00AD);
}

// The modal loop; gives the chosen command id or 0.
UINT RunTracking()
{
    Tracker& t = *gTrack;
    // Kept so that a window which had the mouse before the menu opened gets it back afterwards.
    HWND previousCapture = GetCapture();
    // With the capture here, mouse input outside the panels reaches this loop too, and comes as
    // client messages. Their window no longer tells what was hit, so the handlers go by the screen
    // point.
    SetCapture(t.top);
    // A menu that drops under a resting pointer (from the keyboard, say) hears of the pointer
    // when its window appears: only a move of the pointer takes the highlight, as on Windows.
    POINT pointer{};
    GetCursorPos(&pointer);
    MSG msg;
    while (!t.done) {
        // Dispatched messages may destroy either window, so both are checked at each turn.
        if (!IsWindow(t.top) || !IsWindow(t.owner)) {
            Cancel();
            break;
        }
        if (!GetMessageA(&msg, nullptr, 0, 0)) {
            // GetMessageA has taken the quit message from the queue. It is posted again for the
            // application's own loop, which would otherwise not end.
            PostQuitMessage(static_cast<int>(msg.wParam));
            Cancel();
            break;
        }
        UINT m = msg.message;
        if (IsMouseMessage(m)) {
            if (m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE) {
                if (msg.pt.x != pointer.x || msg.pt.y != pointer.y) {
                    t.pointerUsed = true;
                    MouseMove(msg.pt);
                }
                pointer = msg.pt;
            } else if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN ||
                       m == WM_LBUTTONDBLCLK || m == WM_NCLBUTTONDBLCLK) {
                t.pointerUsed = true;
                MouseDown(msg.pt);
            } else if ((m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_NCLBUTTONUP || m == WM_NCRBUTTONUP) &&
                       (t.pointerUsed || msg.pt.x != pointer.x || msg.pt.y != pointer.y)) {
                MouseUp(msg.pt);
            }
            // Handled or not, mouse messages are not dispatched while a menu is tracked.
            continue;
        }
        if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
            // Keys are taken here without TranslateMessage, so the focused window gets neither the
            // key nor a character from it.
            KeyDown(static_cast<UINT>(msg.wParam));
            continue;
        }
        // Dropped so that the release of a key pressed in the menu, or a character still in the
        // queue, does not reach the window.
        if (m == WM_KEYUP || m == WM_SYSKEYUP || m == WM_CHAR || m == WM_SYSCHAR || m == WM_DEADCHAR) continue;
        if (m == WM_CAPTURECHANGED && msg.hwnd == t.top) continue;
        // Timers, paints and posted messages go on as usual. The panels themselves are painted
        // through this call.
        DispatchMessageA(&msg);
    }
    CloseLevelsFrom(0);
    // Released only if it is still held here, since a handler may have given the capture to
    // another window meanwhile.
    if (GetCapture() == t.top) ReleaseCapture();
    if (previousCapture && IsWindow(previousCapture) && previousCapture != t.top) SetCapture(previousCapture);
    return t.chosen;
}

// Tracks the bar or a pop-up; gives the chosen id (0 for none).
UINT Track(Tracker& t, const std::function<void()>& start, bool popup)
{
    if (gTrack) return 0;  // one menu at a time, as on Windows
    // Set before the first message goes out, so a handler that tries to open another menu is
    // refused.
    gTrack = &t;
    // Sent directly and not through Notify, so the owner hears of the loop even under
    // TPM_NONOTIFY.
    SendMessageA(t.owner, WM_ENTERMENULOOP, popup ? TRUE : FALSE, 0);
    Notify(WM_INITMENU, reinterpret_cast<WPARAM>(popup ? t.popup : t.bar), 0);
    start();
    // If the start already ended the tracking, as when a pop-up fails to open, the loop does not
    // run.
    UINT chosen = t.done ? t.chosen : RunTracking();
    CloseLevelsFrom(0);
    // Flags of 0xFFFF with no menu tell the owner that the menu has closed. It must go out before
    // gTrack is cleared, because Notify works through it.
    Notify(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    // Cleared before the bar is repainted, so that no title is drawn highlighted.
    gTrack = nullptr;
    if (t.bar && IsWindow(t.top)) PaintMenuBar(t.top);
    if (IsWindow(t.owner)) SendMessageA(t.owner, WM_EXITMENULOOP, popup ? TRUE : FALSE, 0);
    return chosen;
}

HWND TopLevel(HWND hwnd)
{
    // Climbs only from child windows: for a pop-up GetParent gives the owner, which is a different
    // top-level window.
    HWND top = hwnd;
    while (top && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) && GetParent(top)) top = GetParent(top);
    return top;
}

void PaintPanel(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c{};
    GetClientRect(hwnd, &c);
    // The panel knows its menu only through the tracking state. Without a level for this window,
    // just the background and the frame are drawn.
    const Level* level = nullptr;
    if (gTrack)
        for (const Level& l : gTrack->levels)
            if (l.panel == hwnd) level = &l;
    FillSolid(dc, c, kPanelBack);
    MenuImpl* m = level ? Impl(level->menu) : nullptr;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    // Bounded by both lists, since the menu may have gained or lost items after the panel was laid
    // out.
    for (size_t i = 0; m && i < m->items.size() && i < level->items.size(); ++i) {
        const MenuItem& it = m->items[i];
        const RECT& row = level->items[i];
        const int top = row.top, left = row.left, right = row.right;
        // A change of the left edge marks a new column, and a line is drawn between the two.
        if (i > 0 && left != level->items[i - 1].left) Line(dc, left, kPad, left, c.bottom - kPad, RGB(226, 228, 232));
        if (IsSeparator(it)) {
            Line(dc, left + 10, top + kSeparatorHeight / 2, right - 10, top + kSeparatorHeight / 2, RGB(226, 228, 232));
            continue;
        }
        bool grey = IsGrey(it);
        if (static_cast<int>(i) == level->hover) {
            HBRUSH hb = CreateSolidBrush(grey ? RGB(238, 239, 241) : kHot);
            HPEN np = CreatePen(PS_NULL, 0, 0);
            // The old brush and pen are put back before the new ones are deleted, here and at the
            // other shapes.
            HGDIOBJ ob = SelectObject(dc, hb), op = SelectObject(dc, np);
            RoundRect(dc, left + 4, top + 1, right - 4, top + kItemHeight - 1, 8, 8);
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(hb);
            DeleteObject(np);
        }
        COLORREF ink = grey ? kGreyText : kText;
        if (it.state & MFS_CHECKED) {
            int cy = top + kItemHeight / 2;
            if (it.type & MFT_RADIOCHECK) {
                HBRUSH mb = CreateSolidBrush(grey ? kGreyText : kMark);
                HPEN np = CreatePen(PS_NULL, 0, 0);
                HGDIOBJ ob = SelectObject(dc, mb), op = SelectObject(dc, np);
                Ellipse(dc, left + 11, cy - 3, left + 18, cy + 4);
                SelectObject(dc, ob);
                SelectObject(dc, op);
                DeleteObject(mb);
                DeleteObject(np);
            } else {
                COLORREF mk = grey ? kGreyText : kMark;
                Line(dc, left + 9, cy, left + 13, cy + 4, mk, 2);
                Line(dc, left + 13, cy + 4, left + 20, cy - 4, mk, 2);
            }
        }
        // A check mark takes the place of the picture, because both use the same room.
        if (it.bitmap && !(it.state & MFS_CHECKED)) {
            // An item's picture sits where its check mark would, centred on the row.
            BITMAP bm{};
            if (GetObjectA(it.bitmap, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0) {
                HDC src = CreateCompatibleDC(dc);
                HGDIOBJ was = SelectObject(src, it.bitmap);
                // A larger bitmap is cut to 20 by 20 pixels and not scaled, so it stays clear of
                // the text and of the next row.
                const int w = std::min<int>(bm.bmWidth, 20), h = std::min<int>(bm.bmHeight, kItemHeight - 4);
                // Centred near 14 pixels from the column's edge: a picture 16 wide starts at 7 and
                // ends at 23, before the text at 28.
                BitBlt(dc, left + 14 - w / 2 + 1, top + (kItemHeight - h) / 2, w, h, src, 0, 0, SRCCOPY);
                SelectObject(src, was);
                DeleteDC(src);
            }
        }
        SetTextColor(dc, ink);
        // The label and the shortcut share this rectangle, one at its left and one at its right.
        // The arrow is drawn in the 24 pixels beyond it.
        RECT r{left + 28, top, right - 24, top + kItemHeight};
        HGDIOBJ bold = nullptr;
        HFONT boldFont = nullptr;
        // The default item is drawn bold, in a font that is made for this row and deleted after
        // its label.
        if (it.state & MFS_DEFAULT) {
            LOGFONTA lf{};
            GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
            lf.lfWeight = FW_BOLD;
            boldFont = CreateFontIndirectA(&lf);
            bold = SelectObject(dc, boldFont);
        }
        DrawLabel(dc, it.text, r, DT_LEFT, ink);
        if (boldFont) {
            SelectObject(dc, bold);
            DeleteObject(boldFont);
        }
        std::string keys = Shortcut(it.text);
        if (!keys.empty()) {
            SetTextColor(dc, grey ? kGreyText : kKeysText);
            DrawTextA(dc, keys.c_str(), -1, &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        if (it.sub) {
            int cy = top + kItemHeight / 2, x = right - 14;
            Line(dc, x, cy - 4, x + 4, cy, ink, 2);
            Line(dc, x + 4, cy, x, cy + 4, ink, 2);
        }
    }
    SelectObject(dc, oldFont);
    HPEN edge = CreatePen(PS_SOLID, 1, kPanelEdge);
    HGDIOBJ oe = SelectObject(dc, edge);
    // The empty brush leaves the rows as painted. The frame comes last, so that it lies over the
    // background.
    HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, 0, 0, c.right, c.bottom);
    SelectObject(dc, ob);
    SelectObject(dc, oe);
    DeleteObject(edge);
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: PaintPanel(hwnd); return 0;
    // Says that the background is done, because PaintPanel fills the whole client area itself.
    case WM_ERASEBKGND: return 1;
    // Together with WS_EX_NOACTIVATE this keeps the owner active when a panel is clicked.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// True from the press of Alt until another key, a mouse press or a menu character comes. Only then
// does its release open the bar.
bool gAltAlone = false;

}  // namespace

// ---- The menu bar ----------------------------------------------------------------------------------------

void PaintMenuBar(HWND hwnd)
{
    MenuImpl* m = Impl(GetMenu(hwnd));
    if (!m) return;
    std::vector<RECT> rects = TitleRects(hwnd, m);
    HDC dc = GetWindowDC(hwnd);
    if (!dc) return;
    RECT bar = BarRect(hwnd);
    FillSolid(dc, bar, kBarBack);
    Line(dc, bar.left, bar.bottom - 1, bar.right, bar.bottom - 1, kBarLine);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    // A title is highlighted only while this same window's bar is being tracked. A pop-up menu
    // leaves the bar plain.
    int hot = (gTrack && gTrack->top == hwnd && gTrack->bar == GetMenu(hwnd)) ? gTrack->barTitle : -1;
    for (size_t i = 0; i < m->items.size() && i < rects.size(); ++i) {
        RECT r = rects[i];
        if (static_cast<int>(i) == hot) {
            HBRUSH hb = CreateSolidBrush(kHot);
            HPEN np = CreatePen(PS_NULL, 0, 0);
            HGDIOBJ ob = SelectObject(dc, hb), op = SelectObject(dc, np);
            RoundRect(dc, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2, 6, 6);
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(hb);
            DeleteObject(np);
        }
        // The greyed look applies to titles too, and DropBarTitle does not open such a title.
        const COLORREF ink = IsGrey(m->items[i]) ? kGreyText : kText;
        SetTextColor(dc, ink);
        DrawLabel(dc, m->items[i].text, r, DT_CENTER, ink);
    }
    SelectObject(dc, oldFont);
    ReleaseDC(hwnd, dc);
}

// The point is in window coordinates, as from GetWindowRect, and not in client ones.
int MenuBarTitleAt(HWND hwnd, POINT p)
{
    std::vector<RECT> rects = TitleRects(hwnd, Impl(GetMenu(hwnd)));
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) return static_cast<int>(i);
    return -1;
}

RECT MenuBarTitleRect(HWND hwnd, int title)
{
    std::vector<RECT> rects = TitleRects(hwnd, Impl(GetMenu(hwnd)));
    // A title that does not exist gives an empty rectangle.
    if (title < 0 || static_cast<size_t>(title) >= rects.size()) return RECT{0, 0, 0, 0};
    return rects[static_cast<size_t>(title)];
}

namespace {

// Tracks the bar of a top-level window: with a title dropped (mouse or mnemonic) or with the
// first title highlighted and nothing dropped (Alt or F10).
void TrackBar(HWND hwnd, int title, bool drop, bool selectFirst)
{
    HMENU bar = GetMenu(hwnd);
    MenuImpl* m = Impl(bar);
    if (!m || m->items.empty()) return;
    Tracker t;
    t.owner = hwnd;
    t.top = hwnd;
    t.bar = bar;
    // The bar has at least one item here, so the upper bound cannot fall below 0.
    t.barTitle = std::clamp(title, 0, static_cast<int>(m->items.size()) - 1);
    UINT id = Track(t, [&] {
        // Runs inside Track, after WM_INITMENU, so the owner can change the bar before a title
        // drops.
        if (drop) DropBarTitle(t.barTitle, selectFirst);
        else {
            RedrawBar();
            SendMenuSelect(bar, t.barTitle);
        }
    }, false);
    // Posted and not sent, so the command runs after this call has unwound and may itself open a
    // menu or a dialog.
    if (id && IsWindow(hwnd)) PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

}  // namespace

bool OpenMenuBarDropDown(HWND hwnd, int title)
{
    MenuImpl* m = Impl(GetMenu(hwnd));
    // Refused while another menu is tracked, since gTrack holds one.
    if (!m || title < 0 || static_cast<size_t>(title) >= m->items.size() || gTrack) return false;
    // Returns only when the menu has closed.
    TrackBar(hwnd, title, true, false);
    return true;
}

bool OpenPopupMenuAt(HWND hwnd, HMENU menu, POINT client)
{
    if (!Impl(menu)) return false;
    // The point comes in client coordinates, while TrackPopupMenuEx takes screen ones.
    ClientToScreen(hwnd, &client);
    return TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN, client.x, client.y, hwnd, nullptr) != FALSE;
}

bool IsMenuDropDownOpen() { return gTrack != nullptr; }
void CloseMenuDropDown() { Cancel(); }
BOOL EndMenu()
{
    Cancel();
    return TRUE;
}

HMENU TrackedMenuAt(int depth, int* highlighted)
{
    // Set before the checks, so the caller gets -1 along with a null menu.
    if (highlighted) *highlighted = -1;
    // Depth 0 is the drop-down or pop-up itself, and 1 is its submenu.
    if (!gTrack || depth < 0 || static_cast<size_t>(depth) >= gTrack->levels.size()) return nullptr;
    if (highlighted) *highlighted = gTrack->levels[static_cast<size_t>(depth)].hover;
    return gTrack->levels[static_cast<size_t>(depth)].menu;
}

HWND TrackedMenuWindow(int depth)
{
    if (!gTrack || depth < 0 || static_cast<size_t>(depth) >= gTrack->levels.size()) return nullptr;
    return gTrack->levels[static_cast<size_t>(depth)].panel;
}

int TrackedBarTitle() { return (gTrack && gTrack->bar) ? gTrack->barTitle : -1; }

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS)
{
    if (!Impl(menu) || !IsWindow(owner)) return FALSE;
    if (gTrack) return FALSE;
    Tracker t;
    t.owner = owner;
    // The owner may be a child window, but the panels must belong to a top-level one. Messages
    // still go to the owner as given.
    t.top = TopLevel(owner);
    t.notify = !(flags & TPM_NONOTIFY);
    t.returnCmd = (flags & TPM_RETURNCMD) != 0;
    t.popup = menu;
    // At the point, or on its other side where the screen has no room.
    Placement place;
    place.at = POINT{x, y};
    // Flipping to the other side suits a menu that starts at the point. One aligned by its right
    // edge or centre is just moved in when it does not fit.
    if (!(flags & (TPM_RIGHTALIGN | TPM_CENTERALIGN))) place.rightIfNoRoom = x;
    if (!(flags & (TPM_BOTTOMALIGN | TPM_VCENTERALIGN))) place.bottomIfNoRoom = y;
    bool opened = false;
    UINT id = Track(t, [&] {
        opened = OpenLevel(menu, place, 0, static_cast<int>(flags));
        // Nothing was shown, so Track must not enter its loop.
        if (!opened) Cancel();
    }, true);
    // With TPM_RETURNCMD the result is the command id, 0 for none, and no WM_COMMAND is posted.
    if (t.returnCmd) return static_cast<BOOL>(id);
    if (id && IsWindow(owner)) PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    // TRUE tells that the menu was shown, even if nothing was chosen.
    return opened ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    // The reserved argument and the rectangle are not used.
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// ---- Default handling of the menu keys and clicks (DefWindowProc) ----------------------------------------

namespace velto::win32 {

// Called for key presses other than Alt and for mouse presses, so that Alt used with them does not
// open the bar at its release.
void NoteMenuKeyTaken() { gAltAlone = false; }

// The menu part of DefWindowProc: gives true when it handled the message.
bool MenuDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    HWND top = TopLevel(hwnd);
    switch (message) {
    case WM_NCPAINT: return false;  // the bar is drawn after the rest of the frame
    case WM_NCLBUTTONDOWN:
        // Only a click on the bar strip of a top-level window that has a menu is taken. It goes on
        // as WM_SYSCOMMAND, so the window can step in first.
        if (wParam == static_cast<WPARAM>(HTMENU) && top == hwnd && GetMenu(hwnd)) {
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lParam);
            return true;
        }
        return false;
    case WM_SYSKEYDOWN:
        if (wParam == VK_MENU) {
            // Bit 30 is set on auto-repeats, so only the first press arms the flag and a held Alt
            // cannot arm it again after another key.
            if (!(lParam & (1 << 30))) gAltAlone = true;
            return true;
        }
        gAltAlone = false;
        // Bit 29 means that Alt is held: plain F10 opens the bar, Alt+F10 is left to others.
        if (wParam == VK_F10 && !(lParam & (1 << 29))) {
            if (GetMenu(top)) SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
            return true;
        }
        return false;
    case WM_SYSKEYUP:
        if (wParam == VK_MENU && gAltAlone) {
            // Cleared before the command is sent, because that call lasts until the menu closes.
            gAltAlone = false;
            if (GetMenu(top)) SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
            return true;
        }
        return false;
    case WM_SYSCHAR:
        gAltAlone = false;
        // Alt+Space is not a menu title's key, so it is left to the rest of the default handling.
        if (wParam == ' ' || !GetMenu(top)) return false;
        // The character travels in lParam. It is not 0, which would mean that the bar was opened
        // without a letter.
        SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return true;
    case WM_SYSCOMMAND:
        // The low four bits may carry extra data, here the HTMENU hit code, so they are masked off
        // before the comparison.
        if ((wParam & 0xFFF0) == SC_MOUSEMENU) {
            RECT wr{};
            GetWindowRect(hwnd, &wr);
            // lParam holds the screen point of the click, and the titles are in window
            // coordinates.
            int title = MenuBarTitleAt(hwnd, POINT{GET_X_LPARAM(lParam) - wr.left, GET_Y_LPARAM(lParam) - wr.top});
            if (title >= 0) TrackBar(hwnd, title, true, false);
            return true;
        }
        if ((wParam & 0xFFF0) == SC_KEYMENU) {
            MenuImpl* m = Impl(GetMenu(hwnd));
            if (!m || m->items.empty()) return true;
            // Alt or F10 alone highlights the first title and drops nothing.
            if (lParam == 0) {
                TrackBar(hwnd, 0, false, false);
                return true;
            }
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(lParam & 0xFF)));
            std::vector<int> hits = MnemonicItems(m, c);
            if (hits.empty()) MessageBeep(0);
            else TrackBar(hwnd, hits.front(), true, true);
            return true;
        }
        return false;
    default: return false;
    }
}

}  // namespace velto::win32
