#pragma once
// The window overview: every document window inside the frame laid out side by side, scaled
// down, over the frame's client area. The user picks one with the mouse, or with Tab / Shift+Tab
// and Return; it comes to the front and every window goes back to where it stood. Escape leaves
// with nothing chosen. With the "Live Update" preference the windows are shown as pictures drawn
// into one buffer; without it the real windows are moved and shrunk for the duration.

#include <vector>

#include "platform/win32/Windows.h"
#include "shell/HelpTags.h"

// The frame's command that starts an overview; lParam 1 when a mouse trigger started it.
constexpr WORD kWindowOverviewCommand = 713;

// Where each window goes at the scale that lets all of them fit the client area: left to right,
// 2 pixels apart, wrapping into rows that advance by their tallest window, then the free width
// of each row spread between its windows and each window centred in its row. The scale starts at
// 1.0 and goes down by 0.05 while the rows are too tall (or a window too wide); it never goes
// below 0.05, where the windows are laid out even when they do not fit.
struct OverviewLayout {
    double scale = 1.0;
    std::vector<RECT> rects;
};
OverviewLayout LayoutOverview(const std::vector<SIZE>& sizes, SIZE client);

// The index of the rectangle holding a point, or -1.
int OverviewHitTest(const std::vector<RECT>& rects, POINT p);

// The trigger bit a message stands for (0 F10, 1 F11, 2 F12 key presses, 3 middle button, 4 and
// 5 the X buttons 1 and 2), or -1.
int OverviewTriggerOf(UINT message, WPARAM wParam);

// Looked at first for every message of the program's loop: when no overview runs and the
// message is a trigger enabled in the Preferences' Woah/Mouse page, it is kept, the overview
// command is posted to the frame and the message is eaten (true).
bool OverviewTriggerFilter(const MSG* msg);

// Runs an overview to its end (nothing when one runs or no window is open).
void RunWindowOverview(bool fromTrigger);

// The frame's painting while the overview shows: the buffer of pictures in live mode (true when
// it painted the client area, so the frame paints no background), then the frame around the
// chosen window.
bool PaintOverviewBuffer(HDC dc, const RECT& client);
void PaintOverviewChoice(HDC dc);

// The help tag of the thumbnail under a screen point: the window's title, placed below the
// thumbnail. Empty text when no overview runs or the point is beside every thumbnail.
HelpTag OverviewHelpTag(POINT screen);
