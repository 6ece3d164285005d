#pragma once
// Calls of the window layer that the shell needs before the layer has them: the program's Win32
// resources (string table, menu templates, accelerators) read from the program's own resource
// fork into the layer, and the association of a window with a drawing port. Each goes away when
// the window layer provides it.

#include "platform/win32/Windows.h"

// ---- The program's Win32 resources ------------------------------------------------------------
// Installs the string table ('W32S' resources of the current resource chain) into the layer.
int InstallWin32StringTable();
// Installs the accelerator tables ('W32A' resources) into the layer.
int InstallWin32AcceleratorTables();
// Installs the menu templates ('W32M' resources) into the layer, for LoadMenuA.
int InstallWin32MenuTemplates();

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
