#pragma once
// The least of the shell's menus that are built apart from the menu bar: keyboard value entry
// and the pop-up buttons of windows not built yet. Each does nothing yet; their own files replace
// these.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

void ResetWindowLayout();
// The program's own pop-up menu over the strings 2 to n of a string list, at a screen point:
// the chosen 0-based index, -1 when nothing was chosen.
SInt16 RunStringListPopUp(SInt16 listId, Point screen);
