// Least forms of the MIDI engine's menu commands (see menu_services.h).

#include "midi/menu_services.h"

void RunOutputGroupingsDialog() {}
