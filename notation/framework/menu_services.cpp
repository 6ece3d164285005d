// Least forms of the notation editor's menu commands (see menu_services.h).

#include "notation/framework/menu_services.h"

SInt16 DoScoreCommand(SInt16) { return 0; }

bool gScoreExists = false;
