// Least forms of the shell's menus built apart from the menu bar (see menu_services.h).

#include "shell/menu_services.h"

void ResetWindowLayout() {}
SInt16 RunStringListPopUp(SInt16, Point) { return -1; }
