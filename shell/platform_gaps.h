#pragma once
// Calls of the window layer that the shell needs before the layer has them: menus and the
// drawing of the menu bar, the program's Win32 resources (string table, menus, accelerators)
// read from the program's own resource fork, and the association of a window with a drawing
// port. Each goes away when the window layer provides it.

#include "platform/win32/Windows.h"

// ---- Menus -------------------------------------------------------------------------------------
constexpr UINT MF_STRING = 0x0000, MF_BYCOMMAND = 0x0000, MF_ENABLED = 0x0000, MF_UNCHECKED = 0x0000,
               MF_GRAYED = 0x0001, MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010,
               MF_END = 0x0080, MF_SEPARATOR = 0x0800, MF_BYPOSITION = 0x0400;
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// Both give the previous state, or (UINT)-1 when the item does not exist.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Menu resources of the program: 'W32M' in the program's fork (see docs/life.md).
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);

// Draws the titles of a top-level window's menu bar over the bar that the layer reserves
// (called after the default non-client painting).
void PaintMenuBar(HWND hwnd);
// The 0-based title of the menu bar under a point in window coordinates, or -1.
int MenuBarTitleAt(HWND hwnd, POINT windowPoint);

// Drops down the menu of a title of a top-level window's menu bar, below the bar; a chosen item
// is posted to the window as WM_COMMAND. A click elsewhere or Escape closes it.
bool OpenMenuBarDropDown(HWND hwnd, int title);
// The same for a pop-up menu at a point of the window's client area.
bool OpenPopupMenuAt(HWND hwnd, HMENU menu, POINT client);
bool IsMenuDropDownOpen();
void CloseMenuDropDown();

// ---- The program's Win32 resources ------------------------------------------------------------
// Installs the string table ('W32S' resources of the current resource chain) into the layer.
int InstallWin32StringTable();
// Installs the accelerator tables ('W32A' resources) into the layer.
int InstallWin32AcceleratorTables();

// ---- Window ports -------------------------------------------------------------------------------
// The drawing port of a program window: until the Toolbox drawing layer exists, a port is the
// window and the device context its drawing goes to while it paints.
struct ShellPort {
    HWND window = nullptr;
    HDC dc = nullptr;  // set between BeginPaint and EndPaint (or while drawing otherwise)
    short kind = 0;
    bool native = false;
};
using ShellPortPtr = ShellPort*;
// Associates a port with a window (flag 4: painted natively); gives the existing one when there.
ShellPortPtr AssociatePort(HWND hwnd, int flags);
ShellPortPtr PortOfWindow(HWND hwnd);
void RemovePortAssociation(HWND hwnd);
// The current port.
ShellPortPtr GetCurrentPort();
void SetCurrentPort(ShellPortPtr port);

// ---- Rich edit notifications ------------------------------------------------------------------
// The mouse-event filter notification of a rich edit control (the Note Pad's text).
constexpr UINT EN_MSGFILTER = 0x0700;
struct MSGFILTER {
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Edit control notifications.
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
