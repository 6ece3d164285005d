#pragma once
// Least forms of what the dialog helpers need from shell parts that are not built yet: the
// pending drag, and opening a link's address.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

#include <string>

// The word a drag in progress keeps; a modal dialog clears it.
extern SInt32 gPendingDragWord;
// Opens an address with the shell verb "open" (recorded; nothing is started).
void OpenShellAddress(const char* address);
std::string LastShellAddress();
