#pragma once
// The menu bar's route table and Mac-style menus over Win32 menus: a menu is known by a 16-bit
// menu id kept in its menu data word, items by 1-based numbers, and a text that begins with "-"
// is a separator.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Menu ids of the routed menus.
enum : SInt16 {
    kFileMenuId = 428,
    kEditMenuId = 429,
    kOptionsMenuId = 430,
    kSwitchesMenuId = 433,
    kWindowsMenuId = 435,
    kSpecialMenuId = 440,
    kSetupMenuId = 445,
    kHelpMenuId = -16490,
    kRecentDocumentsMenuId = 92,
    kRecentAudioMenuId = 93,
    kRecentMoviesMenuId = 94,
    kRecentMidiMenuId = 96,
    kTrackOperationMenuId = 86,
    kTrackTypeMenuId = 91,
    kAudioMenuId = 85,
    kPluginsMenuId = 95,
    kVideoMenuId = 88,
    kExpandMenuId = 69,
    kMidiMessagesMenuId = 68,
    kPlaybackScrollingMenuId = 87,
    kZeroCrossingMenuId = 79,
    kQuantizeModeMenuId = 72,
    kRewireMenuId = 77,
    kChordEntryMenuId = 82,
    kChordTypeMenuId = 81,
    kChordProgressionsMenuId = 97,
    kRestoreCueMenuId = 67,
    kSetCueMenuId = 66,
    kNoteEditorGridsMenuId = 70,
    kColorSchemesMenuId = 73,
    kJustificationMenuId = 193,
    kSelectionFilterMenuId = 65,
    kGrooveQuantizeMenuId = 74,
    kPasteGrooveMenuId = 75,
    kRemoveGrooveMenuId = 76,
    kInsertProgressionMenuId = 98,
    kRemoveProgressionMenuId = 99,
    kFontMenuId = 10,
    kStyleMenuId = 13,
    kTempPopupMenuId = 31924,
};

constexpr WORD kHelpFirstId = 1570;

// One row of the route table: a routed menu, the first command id of its block, its handle.
struct MenuRoute {
    SInt16 menuId;
    UInt16 firstId;
    HMENU menu;
};
constexpr int kMenuRouteCount = 36;
extern MenuRoute gMenuHandleTable[kMenuRouteCount];

// Looks up the handles of the top-level menus and their fixed submenus in the menu bar (by
// 0-based position) and stores each menu's id in its menu data word. The groove and progression
// menus are created here too (empty until their resources are listed) and attached.
void BuildMenuBarHandles(HMENU bar);
const MenuRoute* FindMenuRoute(SInt16 menuId);
HMENU MenuHandleForId(SInt16 menuId);
// The Help menu: position 7 of the frame's menu bar, looked up on each call.
HMENU HelpMenuHandle();

// ---- Menu emulation (item numbers are 1-based) ----------------------------------------------------
extern UInt16 gMenuCommandIdCounter;

HMENU NewPopupMenuWithId(SInt16 menuId);
void SetMenuId(HMENU menu, SInt16 menuId);
SInt16 GetMenuId(HMENU menu);
// Appends an item; id 0 takes gMenuCommandIdCounter and advances it. A text beginning with "-"
// appends a separator (which still takes an id from the counter).
void AppendMenuItemString(HMENU menu, ConstStr255Param text, UInt16 id);
SInt16 AppendMenuItemLiteral(HMENU menu, const char* text);
void SetMenuItemString(HMENU menu, SInt16 item, ConstStr255Param text);
void GetMenuItemString(HMENU menu, SInt16 item, Str255 text);
void SetMenuItemEnable(HMENU menu, SInt16 item, bool enable);
void DisableMenuItemNumber(HMENU menu, SInt16 item);
void SetMenuItemEnabledState(HMENU menu, SInt16 item, bool enable);
bool IsMenuItemEnabled(HMENU menu, SInt16 item);
void SetMenuItemChecked(HMENU menu, SInt16 item, bool checked);
// Radio-style (bullet) check mark.
void SetMenuItemRadioChecked(HMENU menu, SInt16 item, bool checked);
bool IsMenuItemChecked(HMENU menu, SInt16 item);
SInt32 GetMenuItemData(HMENU menu, SInt16 item);  // -50 when the item does not exist
OSErr SetMenuItemData(HMENU menu, SInt16 item, SInt32 data);
OSErr AttachSubmenu(HMENU menu, SInt16 item, SInt16 menuId, HMENU submenu);
void DeleteMenuItemsFrom(HMENU menu, int position);
OSErr DisposeMenuTree(HMENU menu);
// A pop-up menu from a Mac 'MENU' resource; null when the resource is missing.
HMENU NewMenuFromResource(SInt16 menuId, UInt16 firstId);
// Shows a pop-up menu at a screen point: (menu id << 16) + item, 0 when dismissed, -1 for no menu.
SInt32 TrackMenuPopup(HMENU menu, SInt16 v, SInt16 h, UInt32 flags);
extern bool gMenuTracking;
// TrackMenuPopup split into its two halves: the chosen menu id and item (both 0 when dismissed
// or when there is no menu).
void PopUpMenuSelectItem(HMENU menu, Point screen, SInt16* menuId, SInt16* item);
// Makes the application resource file current again and disposes a menu built for one use.
void DisposeTempMenu(HMENU menu);

// Where a string-list pop-up opens: the mouse-down event that asked for it and the point in
// the client coordinates of the window it was made in (the frame window when null).
struct PopUpPointRecord {
    const EventRecord* event;
    Point where;
    HWND window;
};
// True for a mouse-down event made while the secondary button is the one pressed.
bool IsRightButtonDown(const EventRecord* event);
// Shows the given menu, or one built from strings 2 to n of the string list, at the record's
// point. With rightOnly, an event not made with the secondary button gives -1. The result is the
// chosen item of a menu with id 31924, else 0; when no menu can be built the program's own
// pop-up menu runs with the same strings and gives the chosen index + 1, or 0.
SInt32 PopUpMenuFromStrings(HMENU menu, SInt16 listId, const PopUpPointRecord* at, bool rightOnly);

// ---- Menus of resource names -----------------------------------------------------------------------
// Appends one item per resource of a type, in the order of their names compared without regard
// to case, with consecutive ids from gMenuCommandIdCounter; from the whole resource chain, or
// from the current resource file alone.
void AppendResourceNamesSorted(HMENU menu, ResType type, bool currentFileOnly = false);
OSErr NewResourceNameMenu(HMENU* out, SInt16 menuId, ResType type);
// Fills two menus with the names of a type's resources (from the preferences resource file when
// it is open, else from the resource chain as it stands), each from its first id; with
// `secondFromPrefsOnly` the second lists only the preferences file's own.
void BuildResourceNameMenuPair(HMENU first, HMENU second, SInt16 firstMenuId, SInt16 secondMenuId,
                               UInt16 firstFirstId, UInt16 secondFirstId, ResType type,
                               bool secondFromPrefsOnly = false);
// The groove lists under Paste Groove and Remove Groove ('GRVE'), the progression lists under
// Insert and Remove Progression ('MSG' 0xA8), and the colour schemes ('MSTL').
void BuildGrooveMenus();
void BuildProgressionMenus();
void RefillColorSchemeMenu();
// A pop-up menu from strings 2 to n of a string list, with menu id 31924 unless another is
// given; with a mask, item n is enabled only when bit n is set.
HMENU NewMenuFromStrList(SInt16 listId, SInt16 menuId, const UInt32* enableMask);
