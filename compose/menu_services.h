#pragma once
// The least of the composer that the menu commands call; the composer proper replaces this file.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

void ChordProgressionMenuCommand(SInt16 item);
void ManageLeadGeneratorPresets();
void OpenScalesChordsDialog();

// The scale choice of the composer: its scale menu (a new pop-up menu, null while there is
// none), the scale chosen, and whether the mode in force is minor.
HMENU NewScaleMenu();
extern SInt16 gCurrentScaleId;
bool IsMinorScaleMode();
