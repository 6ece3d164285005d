// The menu bar's route table and the Mac-style menu operations over Win32 menus.

#include "shell/MenuBar.h"

#include "platform/toolbox/Endian.h"
#include "shell/ColorSchemes.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/Sorting.h"
#include "shell/DocumentWindow.h"
#include "shell/menu_services.h"

// Ties each menu id to a live Win32 menu handle and runs Mac-style menu operations on Win32 menus.
// BuildMenuBarHandles has to fill the route table from the bar before MenuHandleForId can serve
// the groove, progression and colour scheme builders. Callers number items from 1, and the
// operations turn that into Win32's 0-based positions, while a menu's own id travels in its menu
// data. Items appended without an id draw one from this shared counter, so builders set it to the
// start of a menu's range before filling.
UInt16 gMenuCommandIdCounter = 1;
// True only while TrackMenuPopup is inside its modal call, so message handlers that run meanwhile
// can tell that a pop-up is open.
bool gMenuTracking = false;

// The order of the rows is the order in which a command id is offered to the blocks.
MenuRoute gMenuHandleTable[kMenuRouteCount] = {
    {kWindowsMenuId, 118, nullptr},          {kFileMenuId, 1000, nullptr},
    {kEditMenuId, 1100, nullptr},            {kRecentDocumentsMenuId, 6000, nullptr},
    {kRecentAudioMenuId, 6100, nullptr},     {kRecentMoviesMenuId, 6200, nullptr},
    {kRecentMidiMenuId, 6400, nullptr},      {kOptionsMenuId, 1200, nullptr},
    {kSwitchesMenuId, 1400, nullptr},        {kSpecialMenuId, 1298, nullptr},
    {kSetupMenuId, 1500, nullptr},           {kTrackOperationMenuId, 1130, nullptr},
    {kTrackTypeMenuId, 1140, nullptr},       {kAudioMenuId, 1150, nullptr},
    {kVideoMenuId, 1165, nullptr},           {kExpandMenuId, 1170, nullptr},
    {kMidiMessagesMenuId, 1180, nullptr},    {kJustificationMenuId, 1580, nullptr},
    {kChordProgressionsMenuId, 1350, nullptr}, {kGrooveQuantizeMenuId, 1600, nullptr},
    {kPasteGrooveMenuId, 1700, nullptr},     {kRemoveGrooveMenuId, 1800, nullptr},
    {kInsertProgressionMenuId, 1900, nullptr}, {kRemoveProgressionMenuId, 2000, nullptr},
    {kSelectionFilterMenuId, 1590, nullptr}, {kChordEntryMenuId, 1330, nullptr},
    {kChordTypeMenuId, 1340, nullptr},       {kPlaybackScrollingMenuId, 1450, nullptr},
    {kZeroCrossingMenuId, 1460, nullptr},    {kQuantizeModeMenuId, 1470, nullptr},
    {kNoteEditorGridsMenuId, 1540, nullptr}, {kColorSchemesMenuId, 1550, nullptr},
    {kSetCueMenuId, 1364, nullptr},          {kRestoreCueMenuId, 1360, nullptr},
    {kRewireMenuId, 1560, nullptr},          {kPluginsMenuId, 2100, nullptr},
};

namespace {

// Null for an id without a row; MenuHandleForId answers for the Help menu before it gets here.
MenuRoute* Row(SInt16 menuId)
{
    for (MenuRoute& r : gMenuHandleTable)
        if (r.menuId == menuId) return &r;
    return nullptr;
}

// A null parent gives null, so a missing top-level menu simply leaves its submenus null as well.
HMENU Sub(HMENU menu, int position) { return menu ? GetSubMenu(menu, position) : nullptr; }

// Records the handle, null included, and stamps the id into the menu itself; TrackMenuPopup reads
// that stamp to report which menu a choice came from.
void Store(SInt16 menuId, HMENU menu)
{
    if (MenuRoute* r = Row(menuId)) r->menu = menu;
    if (menu) SetMenuId(menu, menuId);
}

}  // namespace

void BuildMenuBarHandles(HMENU bar)
{
    // Cleared before the null check, so no handle of an earlier bar outlives a rebuild.
    for (MenuRoute& r : gMenuHandleTable) r.menu = nullptr;
    if (!bar) return;
    // Positions count from 0 and include separators. Adding or moving an item in the menu bar
    // shifts the numbers here and below, and a wrong one stores another submenu or null.
    HMENU file = Sub(bar, 0), edit = Sub(bar, 1), options = Sub(bar, 2), switches = Sub(bar, 4),
          special = Sub(bar, 5), setup = Sub(bar, 6);
    Store(kFileMenuId, file);
    Store(kEditMenuId, edit);
    Store(kOptionsMenuId, options);
    Store(kWindowsMenuId, Sub(bar, 3));
    Store(kSwitchesMenuId, switches);
    Store(kSpecialMenuId, special);
    Store(kSetupMenuId, setup);
    Store(kRecentDocumentsMenuId, Sub(file, 1));
    Store(kRecentAudioMenuId, Sub(file, 14));
    Store(kRecentMoviesMenuId, Sub(file, 18));
    Store(kRecentMidiMenuId, Sub(file, 21));
    Store(kTrackOperationMenuId, Sub(edit, 9));
    Store(kTrackTypeMenuId, Sub(edit, 10));
    Store(kAudioMenuId, Sub(edit, 12));
    Store(kPluginsMenuId, Sub(edit, 13));
    Store(kVideoMenuId, Sub(edit, 14));
    Store(kExpandMenuId, Sub(edit, 16));
    Store(kMidiMessagesMenuId, Sub(options, 19));
    Store(kPlaybackScrollingMenuId, Sub(switches, 4));
    Store(kZeroCrossingMenuId, Sub(switches, 26));
    Store(kQuantizeModeMenuId, Sub(switches, 29));
    Store(kRewireMenuId, Sub(special, 0));
    Store(kChordEntryMenuId, Sub(special, 11));
    Store(kChordTypeMenuId, Sub(special, 12));
    Store(kChordProgressionsMenuId, Sub(special, 13));
    Store(kRestoreCueMenuId, Sub(special, 18));
    Store(kSetCueMenuId, Sub(special, 19));
    Store(kNoteEditorGridsMenuId, Sub(setup, 3));
    Store(kColorSchemesMenuId, Sub(setup, 4));
    Store(kJustificationMenuId, Sub(setup, 6));
    Store(kSelectionFilterMenuId, Sub(setup, 8));
    Store(kGrooveQuantizeMenuId, Sub(setup, 9));
    // The groove and progression lists hang under their items; they are filled from their
    // resources by the owners of those resources.
    struct Hang {
        // `item` counts from 1, as AttachSubmenu takes it, unlike the 0-based positions given to
        // Sub.
        SInt16 parent, item, id;
    };
    for (Hang h : {Hang{kGrooveQuantizeMenuId, 2, kPasteGrooveMenuId}, Hang{kGrooveQuantizeMenuId, 3, kRemoveGrooveMenuId},
                   Hang{kChordProgressionsMenuId, 4, kInsertProgressionMenuId},
                   Hang{kChordProgressionsMenuId, 6, kRemoveProgressionMenuId}}) {
        // Works only because the parents were stored above; a parent the bar lacks is skipped.
        HMENU parent = MenuHandleForId(h.parent);
        if (!parent) continue;
        HMENU list = NewPopupMenuWithId(h.id);
        // Once attached, the list belongs to its parent menu and is destroyed with it. If
        // attaching fails it still belongs to this function, which must destroy it.
        if (AttachSubmenu(parent, h.item, h.id, list) == noErr) Store(h.id, list);
        else DestroyMenu(list);
    }
}

const MenuRoute* FindMenuRoute(SInt16 menuId) { return Row(menuId); }

HMENU MenuHandleForId(SInt16 menuId)
{
    // The Help menu has no handle in the table; it is fetched from the bar at each request.
    if (menuId == kHelpMenuId) return HelpMenuHandle();
    MenuRoute* r = Row(menuId);
    return r ? r->menu : nullptr;
}

HMENU HelpMenuHandle()
{
    HMENU bar = gMainWindow ? GetMenu(gMainWindow) : nullptr;
    // Help is the eighth top-level menu, position 7, so a bar with seven or fewer has none.
    HMENU help = (bar && GetMenuItemCount(bar) > 7) ? GetSubMenu(bar, 7) : nullptr;
    if (help) SetMenuId(help, kHelpMenuId);
    return help;
}

// ---- Menu emulation ---------------------------------------------------------------------------------

namespace {

// A Pascal string holds its length in byte 0 and its characters from byte 1, without a terminator.
// Null gives an empty string.
std::string PText(ConstStr255Param text) { return text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : ""; }

UINT Position(SInt16 item) { return static_cast<UINT>(item - 1); }

// The guard for the item operations below. GetMenuItemCount gives -1 for a handle that is not a
// menu, so no item number passes then.
bool ItemExists(HMENU menu, SInt16 item) { return menu && item >= 1 && item <= GetMenuItemCount(menu); }

}  // namespace

// The caller owns the menu until it is attached to another menu or destroyed.
HMENU NewPopupMenuWithId(SInt16 menuId)
{
    HMENU m = CreatePopupMenu();
    SetMenuId(m, menuId);
    return m;
}

void SetMenuId(HMENU menu, SInt16 menuId)
{
    MENUINFO mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIM_MENUDATA;
    // Going through UInt16 keeps a negative id from being sign-extended: -1 is stored as 0xFFFF,
    // and GetMenuId turns it back into -1.
    mi.dwMenuData = static_cast<ULONG_PTR>(static_cast<UInt16>(menuId));
    SetMenuInfo(menu, &mi);
}

SInt16 GetMenuId(HMENU menu)
{
    MENUINFO mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIM_MENUDATA;
    // 0 stands both for a handle that is not a menu and for a menu that was never given an id.
    if (!GetMenuInfo(menu, &mi)) return 0;
    return static_cast<SInt16>(static_cast<UInt16>(mi.dwMenuData));
}

void AppendMenuItemString(HMENU menu, ConstStr255Param text, UInt16 id)
{
    if (!menu) return;
    // Separators use up an id too, so ids stay in step with item numbers: with the counter at
    // 1700, the third item appended gets 1702 even if the second is a separator.
    if (id == 0) id = gMenuCommandIdCounter++;
    std::string t = PText(text);
    // Any text that begins with "-" becomes a separator and the rest of it is dropped; an empty
    // text still makes an ordinary item.
    if (!t.empty() && t[0] == '-') AppendMenuA(menu, MF_SEPARATOR, id, nullptr);
    else AppendMenuA(menu, MF_STRING, id, t.c_str());
}

SInt16 AppendMenuItemLiteral(HMENU menu, const char* text)
{
    static const UInt8 placeholder[] = {1, 'x'};
    // The item is made first, with the next command id, and gets its real text through
    // SetMenuItemString, where a leading "-" turns it into a separator.
    AppendMenuItemString(menu, placeholder, 0);
    // The new item is the last one, so the count is its 1-based number.
    SInt16 item = static_cast<SInt16>(GetMenuItemCount(menu));
    Str255 p;
    // Cut at 255 bytes, the most a length byte can state; null gives an empty text.
    size_t n = text ? std::min<size_t>(std::strlen(text), 255) : 0;
    p[0] = static_cast<UInt8>(n);
    if (n) std::memcpy(p + 1, text, n);
    SetMenuItemString(menu, item, p);
    return item;
}

void SetMenuItemString(HMENU menu, SInt16 item, ConstStr255Param text)
{
    if (!ItemExists(menu, item)) return;
    std::string t = PText(text);
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    if (!t.empty() && t[0] == '-') {
        // Only the type is written, so the item keeps its command id and state.
        mii.fMask = MIIM_FTYPE;
        mii.fType = MFT_SEPARATOR;
    } else {
        mii.fMask = MIIM_FTYPE | MIIM_STRING;
        mii.fType = MFT_STRING;
        mii.dwTypeData = t.data();
    }
    SetMenuItemInfoA(menu, Position(item), TRUE, &mii);
}

void GetMenuItemString(HMENU menu, SInt16 item, Str255 text)
{
    // Set first, so a missing item yields an empty string rather than whatever the caller's buffer
    // held.
    text[0] = 0;
    if (!ItemExists(menu, item)) return;
    char buffer[256];
    int n = GetMenuStringA(menu, Position(item), buffer, sizeof buffer, MF_BYPOSITION);
    // The buffer holds 255 characters and a terminator, so the length fits the length byte.
    n = std::clamp(n, 0, 255);
    text[0] = static_cast<UInt8>(n);
    std::memcpy(text + 1, buffer, static_cast<size_t>(n));
}

void SetMenuItemEnable(HMENU menu, SInt16 item, bool enable)
{
    // Item 0, which stands for the whole menu in the Mac's Menu Manager, changes nothing here.
    if (item == 0 || !ItemExists(menu, item)) return;
    EnableMenuItem(menu, Position(item), MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
}
void DisableMenuItemNumber(HMENU menu, SInt16 item) { SetMenuItemEnable(menu, item, false); }
void SetMenuItemEnabledState(HMENU menu, SInt16 item, bool enable) { SetMenuItemEnable(menu, item, enable); }

bool IsMenuItemEnabled(HMENU menu, SInt16 item)
{
    // A missing item counts as disabled.
    if (!ItemExists(menu, item)) return false;
    return (GetMenuState(menu, Position(item), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
}

void SetMenuItemChecked(HMENU menu, SInt16 item, bool checked)
{
    if (!ItemExists(menu, item)) return;
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE;
    // SetMenuItemInfoA replaces the type and state as a whole, so both are read first; otherwise
    // setting the mark would lose other state such as grayed.
    if (!GetMenuItemInfoA(menu, Position(item), TRUE, &mii)) return;
    // Without this, an item once marked by SetMenuItemRadioChecked would go on showing a bullet
    // instead of a tick.
    mii.fType &= ~MFT_RADIOCHECK;
    mii.fState = checked ? (mii.fState | MFS_CHECKED) : (mii.fState & ~MFS_CHECKED);
    SetMenuItemInfoA(menu, Position(item), TRUE, &mii);
}

void SetMenuItemRadioChecked(HMENU menu, SInt16 item, bool checked)
{
    if (!ItemExists(menu, item)) return;
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE;
    if (!GetMenuItemInfoA(menu, Position(item), TRUE, &mii)) return;
    // Shows a bullet instead of a tick. The other items of the group are left alone, so the caller
    // has to clear the previous choice.
    mii.fType |= MFT_RADIOCHECK;
    mii.fState = checked ? (mii.fState | MFS_CHECKED) : (mii.fState & ~MFS_CHECKED);
    SetMenuItemInfoA(menu, Position(item), TRUE, &mii);
}

bool IsMenuItemChecked(HMENU menu, SInt16 item)
{
    return ItemExists(menu, item) && (GetMenuState(menu, Position(item), MF_BYPOSITION) & MF_CHECKED) != 0;
}

SInt32 GetMenuItemData(HMENU menu, SInt16 item)
{
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_DATA;
    // The error comes back in place of the data, so paramErr is not usable as a stored value that
    // callers must recognise.
    if (!ItemExists(menu, item) || !GetMenuItemInfoA(menu, Position(item), TRUE, &mii)) return paramErr;
    return static_cast<SInt32>(mii.dwItemData);
}

OSErr SetMenuItemData(HMENU menu, SInt16 item, SInt32 data)
{
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_DATA;
    // Widened without sign extension; GetMenuItemData narrows it again, so -1 comes back as -1.
    mii.dwItemData = static_cast<ULONG_PTR>(static_cast<UInt32>(data));
    if (!ItemExists(menu, item) || !SetMenuItemInfoA(menu, Position(item), TRUE, &mii)) return paramErr;
    return noErr;
}

OSErr AttachSubmenu(HMENU menu, SInt16 item, SInt16 menuId, HMENU submenu)
{
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_SUBMENU;
    mii.hSubMenu = submenu;
    // On failure the submenu is neither attached nor given the id, and it stays the caller's to
    // destroy. On success it goes with `menu`.
    if (!ItemExists(menu, item) || !IsMenu(submenu) || !SetMenuItemInfoA(menu, Position(item), TRUE, &mii))
        return paramErr;
    SetMenuId(submenu, menuId);
    return noErr;
}

void DeleteMenuItemsFrom(HMENU menu, int position)
{
    // Later items move up after each deletion, so the loop deletes at the same position until the
    // count falls to it. Submenus of deleted items are destroyed too, but `menu` itself stays
    // valid, which lets the route table keep its handle across refills.
    if (!menu || position < 0) return;
    while (GetMenuItemCount(menu) > position) DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
}

OSErr DisposeMenuTree(HMENU menu)
{
    // A null or already destroyed handle counts as done. DestroyMenu also destroys the submenus
    // still attached.
    if (!IsMenu(menu)) return noErr;
    DestroyMenu(menu);
    return noErr;
}

HMENU NewMenuFromResource(SInt16 menuId, UInt16 firstId)
{
    Handle h = GetResource(FourCharCode("MENU"), menuId);
    if (!h || !*h) return nullptr;
    Size size = GetHandleSize(h);
    const UInt8* p = reinterpret_cast<const UInt8*>(*h);
    // The header takes 14 bytes, byte 14 is the title's length, and the items start after the
    // title: at 19 for a title of four characters.
    if (size < 15 || 15 + p[14] > size) {
        ReleaseResource(h);
        return nullptr;
    }
    UInt32 enable = GetBE32(p + 10);
    // With 0 the ids simply continue from the counter's present value.
    if (firstId) gMenuCommandIdCounter = firstId;
    HMENU menu = NewPopupMenuWithId(menuId);
    Size at = 15 + p[14];
    SInt16 item = 0;
    while (at < size && p[at] != 0) {
        UInt8 len = p[at];
        // An item is a length byte, its text and four bytes: icon, key, mark and style. With 3
        // characters at offset 19, the key is at 24, the mark at 25 and the next item at 27.
        if (at + 1 + len + 4 > size) break;  // a damaged list ends here
        Str255 text;
        text[0] = len;
        std::memcpy(text + 1, p + at + 1, len);
        UInt8 key = p[at + 1 + len + 1], mark = p[at + 1 + len + 2];
        AppendMenuItemString(menu, text, 0);
        ++item;
        // Bit n of the enable flags belongs to item n, so 0xFFFFFFFB grays item 2. Items from 32
        // on have no bit and stay enabled.
        if (item < 32 && !(enable & (1u << item))) DisableMenuItemNumber(menu, item);
        if (key == 0x1B) {
            // A hierarchical item: its mark names the submenu that the Edit menu already has.
            SInt16 subId = mark == 'V' ? kTrackOperationMenuId : mark == '[' ? kTrackTypeMenuId : 0;
            // The submenu is shared with the Edit menu, not copied. Before the bar's handles are
            // built none is found, and the item stays a plain one.
            if (HMENU sub = subId ? MenuHandleForId(subId) : nullptr) {
                MENUITEMINFOA mii{};
                mii.cbSize = sizeof mii;
                mii.fMask = MIIM_SUBMENU;
                mii.hSubMenu = sub;
                SetMenuItemInfoA(menu, static_cast<UINT>(item - 1), TRUE, &mii);
            }
        }
        at += 1 + len + 4;
    }
    ReleaseResource(h);
    return menu;
}

// Takes v before h, as a Mac Point does. Gives -1 when no menu can be shown, 0 when nothing was
// chosen, else the menu id in the high word and the item in the low word: item 3 of menu 200 is
// 13107203.
SInt32 TrackMenuPopup(HMENU menu, SInt16 v, SInt16 h, UInt32 flags)
{
    if (!IsMenu(menu) || !gMainWindow) return -1;
    gMenuTracking = true;
    // TPM_RETURNCMD hands the chosen id back here instead of sending a command message, and gives
    // 0 when the menu is dismissed.
    UINT id = static_cast<UINT>(TrackPopupMenuEx(menu, flags | TPM_RETURNCMD | TPM_NONOTIFY, h, v, gMainWindow, nullptr));
    gMenuTracking = false;
    if (!id) return 0;
    // The command names the item by its place in whichever menu of the cascade holds it.
    std::vector<HMENU> stack{menu};
    // Goes through the cascade breadth first, at most 64 menus. The first item with the id wins,
    // so ids have to be unique within a cascade for the right item to be named.
    for (size_t k = 0; k < stack.size() && k < 64; ++k) {
        HMENU m = stack[k];
        int n = GetMenuItemCount(m);
        for (int i = 0; i < n; ++i) {
            if (HMENU sub = GetSubMenu(m, i)) stack.push_back(sub);
            else if (GetMenuItemID(m, i) == id) return (static_cast<SInt32>(GetMenuId(m)) << 16) + (i + 1);
        }
    }
    return 0;
}

// ---- Menus of resource names -------------------------------------------------------------------------

namespace {

// The context QuickSort hands to the comparison: where the indexes being sorted are to be looked
// up.
struct NameSort {
    ResType type;
    bool currentFileOnly = false;
};

void ResourceName(ResType type, SInt16 index, Str255 name, bool currentFileOnly)
{
    name[0] = 0;
    // An index means something only within the set it was counted in, so the flag must match the
    // one used for the count.
    Handle h = currentFileOnly ? Get1IndResource(type, index) : GetIndResource(type, index);
    if (!h) return;
    ResID id = 0;
    ResType t = 0;
    GetResInfo(h, &id, &t, name);
}

// Elements are 1-based resource indexes (SInt16); names compare without regard to case.
int CompareResourceNames(void* data, long i, long j, void* context)
{
    auto* idx = static_cast<SInt16*>(data);
    const NameSort* sort = static_cast<NameSort*>(context);
    Str255 a, b;
    // i and j are places in the array, not resource indexes. The names are looked up anew at each
    // comparison, so the current resource file must not change during a sort.
    ResourceName(sort->type, idx[i], a, sort->currentFileOnly);
    ResourceName(sort->type, idx[j], b, sort->currentFileOnly);
    return RelStringNoCase(a, b, true);
}

void SwapShorts(void* data, long i, long j, void*)
{
    auto* idx = static_cast<SInt16*>(data);
    std::swap(idx[i], idx[j]);
}

}  // namespace

void AppendResourceNamesSorted(HMENU menu, ResType type, bool currentFileOnly)
{
    if (!menu) return;
    // Only names are needed, so the data is not loaded. The setting is global: every path from
    // here must reach the call that turns loading on again, or later GetResource calls could give
    // empty handles.
    SetResLoad(false);
    SInt16 n = currentFileOnly ? Count1Resources(type) : CountResources(type);
    std::vector<SInt16> order(static_cast<size_t>(std::max<SInt16>(n, 0)));
    for (SInt16 i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<SInt16>(i + 1);
    NameSort context{type, currentFileOnly};
    if (n > 1) QuickSort(order.data(), n, &context, CompareResourceNames, SwapShorts);
    for (SInt16 index : order) {
        Str255 name;
        ResourceName(type, index, name, currentFileOnly);
        // A name that begins with "-" is still a name here, not a separator.
        std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
        // Ids follow the sorted order, not the resource index: with the counter at 1550, the third
        // name shown gets 1552.
        AppendMenuA(menu, MF_STRING, gMenuCommandIdCounter++, text.c_str());
    }
    SetResLoad(true);
}

OSErr NewResourceNameMenu(HMENU* out, SInt16 menuId, ResType type)
{
    *out = NewPopupMenuWithId(menuId);
    // On success the new menu is the caller's, even when no resource of the type exists and it is
    // empty.
    if (!*out) return memFullErr;
    AppendResourceNamesSorted(*out, type);
    return noErr;
}

void BuildResourceNameMenuPair(HMENU first, HMENU second, SInt16 firstMenuId, SInt16 secondMenuId,
                               UInt16 firstFirstId, UInt16 secondFirstId, ResType type, bool secondFromPrefsOnly)
{
    // The lists live in the preferences resource file; before it is open (early in start-up)
    // the program's own fork is searched, and the menus are built again once it is.
    bool prefs = UsePrefsResFile();
    struct One {
        HMENU menu;
        SInt16 id;
        UInt16 firstId;
    };
    for (One o : {One{first, firstMenuId, firstFirstId}, One{second, secondMenuId, secondFirstId}}) {
        // Either menu may be missing; the other is still built.
        if (!o.menu) continue;
        DeleteMenuItemsFrom(o.menu, 0);
        SetMenuId(o.menu, o.id);
        // Restarting the counter gives a rebuilt menu the same id range again instead of letting
        // the ids creep upward.
        gMenuCommandIdCounter = o.firstId;
        const bool own = o.menu == second && secondFromPrefsOnly;
        // Until the preferences file is open, the second menu stays empty if it is limited to that
        // file; otherwise it would list the program's own resources as the user's.
        if (!own || prefs) AppendResourceNamesSorted(o.menu, type, own);
    }
    if (prefs) UseAppResFile();
}

// 1700 and 1800 are also the numbers in these menus' rows of gMenuHandleTable, so the two places
// must change together.
void BuildGrooveMenus()
{
    // Every groove can be pasted; only the user's own (in the preferences file) can be removed.
    BuildResourceNameMenuPair(MenuHandleForId(kPasteGrooveMenuId), MenuHandleForId(kRemoveGrooveMenuId),
                              kPasteGrooveMenuId, kRemoveGrooveMenuId, 1700, 1800, FourCharCode("GRVE"), true);
}

void BuildProgressionMenus()
{
    // The type's last byte is 0xA8, not a space: the mask clears the 0x20 and the call below puts
    // 0xA8 in, giving 0x4D5347A8. Written as a character, that byte would depend on the source
    // file's encoding.
    const OSType type = FourCharCode("MSG ") & 0xFFFFFF00u;
    BuildResourceNameMenuPair(MenuHandleForId(kInsertProgressionMenuId), MenuHandleForId(kRemoveProgressionMenuId),
                              kInsertProgressionMenuId, kRemoveProgressionMenuId, 1900, 2000, type | 0xA8u);
}

void RefillColorSchemeMenu()
{
    HMENU schemes = MenuHandleForId(kColorSchemesMenuId);
    if (!schemes) return;
    DeleteMenuItemsFrom(schemes, 0);
    const ResFileRefNum saved = UseSchemeResFiles();
    // The number in the Color Schemes row of the route table, so the ids are the same after each
    // refill.
    gMenuCommandIdCounter = 1550;
    AppendResourceNamesSorted(schemes, FourCharCode("MSTL"));
    UseResFile(saved);
    UseAppResFile();
    // Has to come after the refill, as the new items carry no mark.
    MarkCurrentColorScheme();
}

HMENU NewMenuFromStrList(SInt16 listId, SInt16 menuId, const UInt32* enableMask)
{
    Handle h = GetResource(FourCharCode("STR#"), listId);
    if (!h || !*h || GetHandleSize(h) < 2) return nullptr;
    // Without an id the menu gets kTempPopupMenuId, the one PopUpMenuFromStrings accepts a choice
    // from.
    HMENU menu = NewPopupMenuWithId(menuId ? menuId : static_cast<SInt16>(kTempPopupMenuId));
    SInt16 count = 0;
    std::memcpy(&count, *h, 2);  // handed out in native order
    // String 1 does not become an item, so item n shows string n + 1: a list of three strings
    // gives two items.
    for (SInt16 i = 2; i <= count; ++i) {
        Str255 s;
        GetIndString(s, listId, i);
        AppendMenuItemString(menu, s, 0);
        SInt16 item = static_cast<SInt16>(i - 1);
        // Bit n of the mask belongs to item n; without a mask, and from item 32 on, items stay
        // enabled.
        if (enableMask && item < 32 && !(*enableMask & (1u << item))) DisableMenuItemNumber(menu, item);
    }
    return menu;
}

// ---- Pop-ups for one use ------------------------------------------------------------------------------

void PopUpMenuSelectItem(HMENU menu, Point screen, SInt16* menuId, SInt16* item)
{
    SInt32 r = TrackMenuPopup(menu, screen.v, screen.h, 0);
    // Not shown (-1) and nothing chosen (0) both come out as menu 0, item 0.
    if (r <= 0) r = 0;
    if (menuId) *menuId = static_cast<SInt16>(r >> 16);
    if (item) *item = static_cast<SInt16>(r & 0xFFFF);
}

void DisposeTempMenu(HMENU menu)
{
    // Done even for a null menu, so the program's own resource file is current again in either
    // case.
    UseAppResFile();
    if (menu) DisposeMenuTree(menu);
}

bool IsRightButtonDown(const EventRecord* event)
{
    // The event says only that a button went down; which one is taken from gClickedButton. A null
    // event gives false.
    return event && event->what == 1 /* mouse down */ && gClickedButton == 2;
}

// Gives the chosen item from 1, 0 when nothing was chosen, and -1 when `rightOnly` is set and the
// click was not a right click.
SInt32 PopUpMenuFromStrings(HMENU menu, SInt16 listId, const PopUpPointRecord* at, bool rightOnly)
{
    if (rightOnly && !IsRightButtonDown(at ? at->event : nullptr)) return -1;
    // Without a point record the pop-up opens at the top left of the main window's client area.
    POINT p{at ? at->where.h : 0, at ? at->where.v : 0};
    HWND window = at && at->window ? at->window : gMainWindow;
    if (window) ClientToScreen(window, &p);
    Point screen{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
    HMENU shown = menu ? menu : NewMenuFromStrList(listId, 0, nullptr);
    if (!shown) {
        // No menu could be made: the program's own pop-up shows the same strings.
        SInt16 index = RunStringListPopUp(listId, screen);
        // The index counts from 0 and is negative without a choice, so index 0 becomes item 1, as
        // in the menu.
        return index >= 0 ? index + 1 : 0;
    }
    SInt16 menuId = 0, item = 0;
    PopUpMenuSelectItem(shown, screen, &menuId, &item);
    // Only a menu made here is disposed of; one passed in stays the caller's.
    if (!menu) DisposeTempMenu(shown);
    // A menu passed in must therefore carry kTempPopupMenuId, or its choices come back as 0, as
    // does a choice in a submenu with another id.
    return menuId == static_cast<SInt16>(kTempPopupMenuId) ? item : 0;
}
