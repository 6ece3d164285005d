#pragma once
// The procedure of the document window class: ports, painting, input turned into the program's
// events, sizing, activation and closing of the program windows inside the frame.

#include "shell/WindowKinds.h"

ATOM RegisterDocumentWindowClass(HINSTANCE instance);
LRESULT DocumentWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool allowDefault);
void CloseDocumentWindow(HWND hwnd, bool activateNext);
HWND NextProgramWindow(HWND hwnd);

extern UInt8 gSizingState;
extern UInt8 gClickedButton;
#include "shell/ModifierKeys.h"  // gCurrentEvent
extern UInt32 gScrollStamp;
// True while a scroll of the sequence window is still settling: the stamp of its last scroll is
// fewer than 240 ticks old.
bool ScrollSettlePending();
// The scroll has settled: the stamp is cleared (the idle work calls it once the mouse is up).
void FinishDeferredScroll();

// The wheel over a program window: the target window, SB_VERT or SB_HORZ, the point (screen)
// and the signed amount in wheel units. Gives 0 when it handled the wheel.
SInt16 ScrollWindowByWheel(HWND target, int direction, POINT point, int amount);

// The rows of the Sections and Tracks windows that sizing snaps to (below a fixed header).
constexpr int kSectionsHeaderHeight = 44, kSectionsRowHeight = 18;
constexpr int kTracksHeaderHeight = 24, kTracksRowHeight = 18;
