#pragma once
// The program's pop-up menus: one pending menu is built item by item, then shown at a point with
// one item preselected, tracked with the mouse (and Return or Escape), and the chosen index is
// given back. It shows as the program's own pop-up window, which lays long lists out in columns,
// pages through lists longer than the screen and lets a caller draw items itself, or as a native
// menu when the native-menu option is on and no item is drawn by the caller. One runs at a time.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct WindowRecord;

// The highest item number (exclusive) that carries its own enabled, checked and italic bits;
// later items are enabled, never checked or italic.
constexpr int kPopupFlagItems = 1024;
// The pop-up window (kind 706), made at start-up.
void CreatePopupWindow();
// The option that shows pop-ups as native menus (off: the program's own pop-up window).
extern bool gNativePopupMenus;

// The caller's drawing of an item: phase 0 before the check mark (when marks are shown), 1 just
// before the text (a callback that draws the item itself empties the text), 2 after it.
using PopupDrawProc = void (*)(void* context, StringPtr text, const Rect* itemRect, Point textAt, int phase,
                               bool highlighted);

void BeginPopupMenu();
void AppendPopupItem(ConstStr255Param text);
void AppendPopupItemC(const char* text);
void DisablePopupItem(int n);
void CheckPopupItem(int n);
void SetPopupItemItalic(int n);
bool IsPopupItemEnabled(int n);
bool IsPopupItemChecked(int n);
int CountPopupItems();
void GetPopupItemText(int n, Str255 out);
void SetPopupItemsPerColumn(int count);
int PopupItemsPerColumn();
void LoadPopupFromStringsAt(SInt16 listId, int start, int perColumn);
void LoadPopupFromStrings(SInt16 listId, int perColumn);
void SetPopupDrawCallback(PopupDrawProc proc, void* context);
// Shows the pending menu with its preselected item at (h, v), in screen coordinates; true when an
// enabled item on the shown page was chosen (its 0-based index in gPopupChoice).
bool RunPopupMenu(short h, short v, int preselected, bool noPreselect);
bool PopUpChoice(short h, short v, int preselected);
extern int gPopupChoice;
inline int PopupChoice() { return gPopupChoice; }

// MIDI channels 1 to 16 (4 per column), channels outside allowedMask (bit n-1 for channel n)
// disabled, the current one checked, and an item of 'STR#' 129 after them when extraItem is not
// 0. Gives the channel, 17 for the extra item, or 0 when nothing was chosen.
SInt16 PopUpChannelChoice(short h, short v, SInt16 current, UInt16 allowedMask, SInt16 extraItem);
// The strings of a list (its first string, the title, left out) with up to two items checked
// (1-based; 0 none); the choice + 1 goes into *chosen. True when one was chosen.
bool PopUpStringListChoice(SInt16 listId, short h, short v, SInt16 checkedA, SInt16 checkedB, SInt16* chosen);
// Places gScratchRect, of its own size, centred at h (and the mouse).
void CenterScratchRectAt(short h);
void CenterScratchRectAtMouse();
// The set bits among the lowest n bits (n = 0: all 64).
int CountSetBits64(UInt64 value, int n);
// The current index counted among the mask's set bits, as an absolute bit index.
int MapMaskedIndex(UInt64 mask);

// For tests and the window: the state of the menu that shows.
struct PopupLayout {
    int itemsPerColumn;
    int rowHeight;
    int columnWidth;
    int totalHeight;
    int firstShown;
    int itemsPerPage;
    int current;
    bool running;
};
PopupLayout CurrentPopupLayout();
// Selects an item (0-based, absolute) or a page slot (kPopupPreviousSlot, kPopupNextSlot) as the
// mouse does.
constexpr int kPopupPreviousSlot = -2, kPopupNextSlot = -3;
void SelectPopupItem(int n);
