// Least forms of the MIDI engine's menu commands (see menu_services.h).

#include "midi/menu_services.h"

void RunModifyOutputsDialog(SInt16, SInt16) {}
void RunOutputGroupingsDialog() {}
void RunRecordCriteriaDialog() {}
void RebuildOutputRouting() {}
