// Least forms of the composer's menu commands (see menu_services.h).

#include "compose/menu_services.h"

void ChordProgressionMenuCommand(SInt16) {}
void ManageLeadGeneratorPresets() {}
void OpenScalesChordsDialog() {}

HMENU NewScaleMenu() { return nullptr; }
SInt16 gCurrentScaleId = 1;
bool IsMinorScaleMode() { return gCurrentScaleId == 2; }
