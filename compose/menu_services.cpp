// Least forms of the composer's menu commands (see menu_services.h).

#include "compose/menu_services.h"

void ManageLeadGeneratorPresets() {}
