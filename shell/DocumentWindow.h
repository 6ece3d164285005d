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
