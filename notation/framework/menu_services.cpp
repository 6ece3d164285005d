// Least forms of the notation editor's menu commands (see menu_services.h).

#include "notation/framework/menu_services.h"

bool gScoreExists = false;
