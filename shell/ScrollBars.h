#pragma once
// One layer for every scroll bar of the program's windows: a window record's own "ScrollBar"
// controls or, without them, the window's own bars. Value, last position, page and range are
// read and set here, bars are made, enabled, shown and hidden here, and the drawing state of a
// program-drawn control is kept as its "MSBID" property.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct WindowRecord;

// The bar an operation works on: an explicit control, else the record's vertical or horizontal
// control, else the window's own bar. `which` is SB_CTL for a control.
struct ScrollBarRef {
    HWND owner = nullptr;
    int which = SB_VERT;
    bool control = false;
};
ScrollBarRef ScrollBarOf(const WindowRecord* record, HWND control, bool horizontal);

// A list window's content: its port's bounds less the vertical scroll bar at its right (empty
// without a window).
Rect ListWindowClient(const WindowRecord* record);
SInt32 GetScrollBarValue(const WindowRecord* record, HWND control, bool horizontal);
void SetScrollBarValue(const WindowRecord* record, HWND control, bool horizontal, SInt32 position);
// The last first-row position: maximum - page + 1 (0 when the bar cannot be read).
SInt32 GetScrollBarMax(const WindowRecord* record, HWND control, bool horizontal);
void SetScrollBarMax(const WindowRecord* record, HWND control, bool horizontal, SInt32 last);
void SetScrollBarPage(const WindowRecord* record, HWND control, bool horizontal, SInt32 page);
void ResetScrollBarMin(HWND control, bool horizontal);
// flags: bit 0 enable; bit 2 asks to show (bit 1 set) or hide (bit 1 clear).
void EnableScrollBarControl(const WindowRecord* record, HWND control, bool horizontal, int flags);
// A "ScrollBar" child of the port's window at the scratch rectangle's corner, as tall (or wide)
// as the scratch rectangle and as thick as the system's bars.
HWND CreateScrollBarControl(GrafPtr port, bool horizontal);
void DestroyControlWindow(HWND control);

// Drawing states of program-drawn controls (1..28; 0 or less: drawn natively).
constexpr int kControlInactive = 1, kControlNormal = 2, kControlHoverUp = 3, kControlHoverDown = 4,
              kControlHoverThumb = 5, kControlPressedUp = 6, kControlPressedDown = 7, kControlDragging = 8,
              kControlPageUp = 9, kControlPageDown = 10, kControlHiddenInactive = 11, kControlHiddenNormal = 12,
              kControlIconBit = 16;
// Whether controls are drawn by the program (comes with the colour scheme).
extern bool gSkinnedControls;
int GetControlState(HWND control);
void SetControlState(HWND control, int state);
bool IsSkinnedControl(HWND control);
void ShowControl(HWND control, bool show);
void SetSkinnedButtonState(HWND button, int value);

// The parts of a bar along its long side: the two arrow boxes, the thumb and the track between
// the boxes; a bar whose range is below its page has no thumb.
struct ScrollBarPartsResult {
    int arrow = 0;        // length of each arrow box (0 when the bar is too short for them)
    int trackStart = 0;   // the track lies from here ...
    int trackLength = 0;  // ... this long
    int thumbStart = 0;   // the thumb, measured from the bar's start
    int thumbLength = 0;  // 0: no thumb
};
ScrollBarPartsResult ScrollBarParts(int length, int arrowBox, SInt32 minimum, SInt32 maximum, SInt32 page,
                                    SInt32 position);
// The position a thumb dragged to `mouse` (along the bar, the grab offset taken off) stands for.
SInt32 ThumbPosition(const ScrollBarPartsResult& parts, SInt32 minimum, SInt32 maximum, int mouse, int grab);

// The Mixer window's horizontal bar.
SInt32 GetMixerScrollPos();
void SetMixerScrollPos(SInt32 position);

// The new position a scroll request (SB_LINEUP ... SB_BOTTOM) asks of the bar, within its range.
SInt32 ScrollRequestPosition(const WindowRecord* record, HWND control, bool horizontal, int request, int thumb);
