#pragma once
// Menus: menu bars and pop-up menus, their items, tracking by mouse and keyboard, menu
// templates from the program's resources. Accelerator tables are in WinUser.h.

#include "platform/win32/WinTypes.h"
#include "platform/win32/WinUser.h"

// ---- Item and menu flags -----------------------------------------------------------------------------
constexpr UINT MF_INSERT = 0x0000, MF_CHANGE = 0x0080, MF_APPEND = 0x0100, MF_DELETE = 0x0200, MF_REMOVE = 0x1000;
constexpr UINT MF_BYCOMMAND = 0x0000, MF_BYPOSITION = 0x0400;
constexpr UINT MF_STRING = 0x0000, MF_ENABLED = 0x0000, MF_UNCHECKED = 0x0000, MF_GRAYED = 0x0001,
               MF_DISABLED = 0x0002, MF_BITMAP = 0x0004, MF_CHECKED = 0x0008, MF_POPUP = 0x0010,
               MF_MENUBARBREAK = 0x0020, MF_MENUBREAK = 0x0040, MF_END = 0x0080, MF_HILITE = 0x0080,
               MF_OWNERDRAW = 0x0100, MF_SEPARATOR = 0x0800, MF_DEFAULT = 0x1000, MF_SYSMENU = 0x2000,
               MF_RIGHTJUSTIFY = 0x4000, MF_MOUSESELECT = 0x8000;

constexpr UINT MFT_STRING = 0x0000, MFT_BITMAP = 0x0004, MFT_MENUBARBREAK = 0x0020, MFT_MENUBREAK = 0x0040,
               MFT_OWNERDRAW = 0x0100, MFT_RADIOCHECK = 0x0200, MFT_SEPARATOR = 0x0800,
               MFT_RIGHTORDER = 0x2000, MFT_RIGHTJUSTIFY = 0x4000;
constexpr UINT MFS_ENABLED = 0x0000, MFS_UNCHECKED = 0x0000, MFS_UNHILITE = 0x0000, MFS_GRAYED = 0x0003,
               MFS_DISABLED = 0x0003, MFS_CHECKED = 0x0008, MFS_HILITE = 0x0080, MFS_DEFAULT = 0x1000;
constexpr UINT MIIM_STATE = 0x0001, MIIM_ID = 0x0002, MIIM_SUBMENU = 0x0004, MIIM_CHECKMARKS = 0x0008,
               MIIM_TYPE = 0x0010, MIIM_DATA = 0x0020, MIIM_STRING = 0x0040, MIIM_BITMAP = 0x0080,
               MIIM_FTYPE = 0x0100;

struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFOA = MENUITEMINFOA*;
using LPCMENUITEMINFOA = const MENUITEMINFOA*;

constexpr DWORD MIM_MAXHEIGHT = 0x0001, MIM_BACKGROUND = 0x0002, MIM_HELPID = 0x0004, MIM_MENUDATA = 0x0008,
                MIM_STYLE = 0x0010, MIM_APPLYTOSUBMENUS = 0x80000000;
struct MENUINFO {
    DWORD cbSize;
    DWORD fMask;
    DWORD dwStyle;
    UINT cyMax;
    HBRUSH hbrBack;
    DWORD dwContextHelpID;
    ULONG_PTR dwMenuData;
};
using LPMENUINFO = MENUINFO*;
using LPCMENUINFO = const MENUINFO*;

// ---- Menus and items -------------------------------------------------------------------------------------
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys a menu and its submenus; the handles become invalid (calls on them fail).
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
// DeleteMenu destroys the submenu of a removed pop-up item, RemoveMenu keeps it.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL GetMenuInfo(HMENU menu, LPMENUINFO info);
BOOL SetMenuInfo(HMENU menu, LPCMENUINFO info);
int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Both give the previous state, or (UINT)-1 when the item does not exist.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Checks one item of a range with a radio bullet and clears the marks of the others.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);

// The program's menu templates (installed with velto::win32::SetMenuResource, WinBackend.h).
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);

// The system command that tracks the menu bar with the mouse (SC_KEYMENU is in WinUser.h).
constexpr WPARAM SC_MOUSEMENU = 0xF090;

// ---- Tracking --------------------------------------------------------------------------------------------
constexpr UINT TPM_LEFTBUTTON = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_LEFTALIGN = 0x0000,
               TPM_CENTERALIGN = 0x0004, TPM_RIGHTALIGN = 0x0008, TPM_TOPALIGN = 0x0000,
               TPM_VCENTERALIGN = 0x0010, TPM_BOTTOMALIGN = 0x0020, TPM_HORIZONTAL = 0x0000,
               TPM_VERTICAL = 0x0040, TPM_NONOTIFY = 0x0080, TPM_RETURNCMD = 0x0100, TPM_RECURSE = 0x0001;
struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

// Shows a pop-up menu at a screen point and tracks it until a choice or a dismissal. With
// TPM_RETURNCMD the chosen command id is returned (0 for none); otherwise the choice is posted to
// the owner as WM_COMMAND and the result is TRUE.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
BOOL EndMenu();

// ---- Our own calls (no Windows equivalent) ---------------------------------------------------------------
// The menu bar of a top-level window is drawn by the layer in the window's non-client top strip
// (DefWindowProc's WM_NCPAINT); PaintMenuBar draws it again.
void PaintMenuBar(HWND hwnd);
// The 0-based title of the menu bar under a point in window coordinates, or -1.
int MenuBarTitleAt(HWND hwnd, POINT windowPoint);
// The rectangle of a title in window coordinates (empty when there is no such title).
RECT MenuBarTitleRect(HWND hwnd, int title);
// Tracks the menu bar of a top-level window with the title's menu dropped down (as a click on
// the title does); the chosen item goes to the window as WM_COMMAND.
bool OpenMenuBarDropDown(HWND hwnd, int title);
// Tracks a pop-up menu at a point of the window's client area; the choice is posted as WM_COMMAND.
bool OpenPopupMenuAt(HWND hwnd, HMENU menu, POINT client);
// Whether a menu is being tracked, and the menus that show (the bar first when it is tracked).
bool IsMenuDropDownOpen();
void CloseMenuDropDown();
// The menu shown at a depth of the open cascade (0: the first pop-up) and its highlighted
// 0-based item (-1 for none); null when that depth does not show.
HMENU TrackedMenuAt(int depth, int* highlighted);
// The pop-up window that shows the menu at a depth of the open cascade (screen placement), or null.
HWND TrackedMenuWindow(int depth);
// The highlighted title of the menu bar being tracked, or -1.
int TrackedBarTitle();
