#pragma once
// Pop-up menus built from the string table, the frame's size menu, the document path menu of
// the Sections window's caption, and the windows' highlight colour.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

#include <atomic>

// Flags of the string-table menus.
constexpr UInt16 kMenuNumbers = 0x01;      // the items show the decimal ids instead of the strings
constexpr UInt16 kMenuKeepText = 0x04;     // the control's text stays as it is
constexpr UInt16 kMenuCurrentMask = 0x08;  // `current` is a mask: bit n - 1 checks item n
constexpr UInt16 kMenuKeep = 0x10;         // the menu outlives the pop-up

constexpr UINT kStringTableMenuId = 31924;

// A pop-up menu of the string-table entries `first` to `last`, item n having command n (from
// 1). An entry that is just "-" is a separator; with `every`, every every-th item starts a new
// column; item `current` is checked (or, with kMenuCurrentMask, each item of the mask).
HMENU BuildStringTableMenu(UINT first, UINT last, UInt16 every, UInt32 current, UInt16 flags);

// Shows `menu` (or, when null, the string-table menu of first..last) at a point of `window`'s
// client area and gives the chosen command, 0 when nothing was chosen. Unless kMenuKeepText is
// set, a choice from a menu of numbers or with a current item becomes the window's text; unless
// kMenuKeep is set, the menu is destroyed.
int PopUpMenuAt(HWND window, POINT client, HMENU menu, UINT first, UINT last, UInt16 every, UInt32 current,
                UInt16 flags);

// The two menus ShowWindowsPopup chooses between: [0] for the Remote Control window, [1] for
// every other window. Whoever fills them keeps them; null shows nothing.
extern HMENU gWindowsPopupMenus[2];
// Shows the menu prepared for `window`'s kind at a point of its client area and gives the chosen
// command, -1 when nothing was chosen (or there is no menu to show).
int ShowWindowsPopup(HWND window, POINT client);

// Shows a menu at the bottom-left corner of a control and gives the chosen command, 0 when
// nothing was chosen; the menu stays the caller's.
int PopUpMenuBelowControl(HWND control, HMENU menu);

// The frame's size presets, at a point of the frame: the chosen size becomes the frame's outer
// size (no move, no change of stacking).
void FrameSizeMenu(HWND frame, POINT client);

// The document path menu: the song file's name, then each folder above it up to the root, each
// with its icon; choosing one shows it in the desktop's file manager. Nothing for a song that
// has no file.
void ShowDocumentPathMenu(HWND window);

// A bitmap of an icon drawn over a solid background colour; null when any step fails.
HBITMAP IconToBitmap(HICON icon, int width, int height, COLORREF background);

// The highlight colour the windows draw selections with: the colour scheme's selection colour,
// the system's without a scheme. For the current port only, or with `allWindows` for every
// window of the window list but the Notation window, which keeps the system's.
void SetHighlightColours(bool allWindows);

// A zeroed table of four-byte entries made `count` long (a null table is made anew): the entries
// that fit are kept, new ones are 0. memFullErr when there is no room (or the count cannot be
// held); the table then keeps its size.
OSErr ResizeLongTable(Handle* table, SInt32 count);
// The table start-up makes (32 entries).
extern Handle gLongTable;

// The tick at which the sound devices are looked at again after they changed (0: none due).
// The device watch's own thread sets it; the idle routine reads it.
extern std::atomic<UInt32> gDeviceRescanDeadline;
void SetDeviceRescanDeadline(UInt32 ticks);
