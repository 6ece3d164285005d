#pragma once
// The menu commands whose work is not built yet: the menu-state pass greys them.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Whether a command id of the menu bar is one of them.
bool IsCommandNotBuilt(UInt16 commandId);
// Greys every one of them in the menu bar and its submenus.
void GreyCommandsNotBuilt(HMENU bar);
