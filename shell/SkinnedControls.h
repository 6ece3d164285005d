#pragma once
// Scroll bars and buttons drawn by the program in the colours and pictures of the colour scheme.
// While the scheme's skinned-controls flag is on (`gSkinnedControls`), the windows' "ScrollBar"
// and "Button" children are hidden: their scroll information and place stay theirs, but the
// parent window draws them after its content, tracks the mouse over them (hover, press, thumb
// drag) and sends its own window the scroll and command messages a native control would send.
// A control's drawing state is its "MSBID" property (shell/ScrollBars.h).

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// Control kinds of UseNativeControl and UseSkinnedControl.
constexpr int kSkinnedButtonKind = 2;
constexpr int kSkinnedPictureKind = 3;  // a picture control such as a window's corner box

// The scheme's pictures of the program-drawn controls ('cicn'), from the style record's base id:
// the four arrows, the pop-up arrow, the corner box and an icon button's two looks.
enum SkinnedIcon : int {
    kIconArrowUp = 0,
    kIconArrowDown = 1,
    kIconArrowLeft = 2,
    kIconArrowRight = 3,
    kIconPopUp = 4,
    kIconCornerBox = 5,
    kIconButton = 6,
    kIconButtonPressed = 7,
};

// Called after a scheme is applied: when the flag differs from `previous`, every window's scroll
// bars and buttons change between the native and the program-drawn look, and the windows are laid
// out again.
void SwitchSkinnedControls(bool previous);
// The click entry of the content-click dispatcher: true when a program-drawn control of the
// current port's window was under the press and took it.
bool TrackSkinnedControl();
// With every cursor update: the hover states of every visible window's program-drawn controls.
void UpdateHoverStates();
// Draws the program-drawn controls of one window over its content.
void RedrawWindowControls(GrafPtr windowPort);
void DrawSkinnedScrollBar(HWND bar);
void DrawSkinnedButton(HWND button);
// Marks a button that shows the scheme's picture instead of its text while program-drawn.
void SetIconButton(HWND button);
void UseNativeControl(HWND control, int kind);
void UseSkinnedControl(HWND control, int kind, bool icon);
// The button's look follows the value; a check-type button (not a pop-up) also takes the value.
void SetButtonValueAndState(HWND button, int value);
// Releases the scheme's control pictures (a new scheme brings its own).
void ReleaseSkinnedIcons();

// The parts of a program-drawn bar, in its parent's client coordinates.
enum SkinnedBarPart : int { kBarNoPart, kBarUpArrow, kBarDownArrow, kBarThumb, kBarPageUp, kBarPageDown };
struct SkinnedBarGeometry {
    RECT bar{};               // the whole bar
    bool horizontal = false;
    bool active = false;      // the window is in front (or floats) and there is something to scroll
    SInt32 minimum = 0, maximum = 0, page = 0, position = 0;
    int arrow = 0;            // length of each arrow box, 0 when the bar is too short for them
    int trackStart = 0, trackLength = 0, thumbStart = 0, thumbLength = 0;  // along the bar
};
bool ReadSkinnedBarGeometry(HWND bar, SkinnedBarGeometry* out);
RECT SkinnedBarPartRect(const SkinnedBarGeometry& g, SkinnedBarPart part);
SkinnedBarPart SkinnedBarPartAt(const SkinnedBarGeometry& g, POINT client);
// Ticks from one repeat of a held arrow or page area to the next: the first repeat waits 20
// ticks, each later one half as long as the one before, at least 1.
int NextRepeatInterval(int interval);
constexpr int kFirstRepeatTicks = 20;
// How far a dragged thumb may stray from the track before it goes back to where it started.
constexpr int kThumbDragSlack = 25;
