#pragma once
// The least of the composer that the menu commands call; the composer proper replaces this file.

#include "platform/toolbox/MacTypes.h"

void ManageLeadGeneratorPresets();
