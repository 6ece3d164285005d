#pragma once
// The program's Win32 resources (string table, menu templates, accelerators) live in its own
// resource fork as 'W32S', 'W32M' and 'W32A' resources; these install them into the window
// layer, which keeps no resources of its own.

#include "platform/win32/Windows.h"

// Installs the string table ('W32S' resources of the current resource chain) into the layer.
int InstallWin32StringTable();
// Installs the accelerator tables ('W32A' resources) into the layer.
int InstallWin32AcceleratorTables();
// Installs the menu templates ('W32M' resources) into the layer, for LoadMenuA.
int InstallWin32MenuTemplates();
