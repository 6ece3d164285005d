// Placeholder until dialogs from templates exist: no dialog runs.
#include "shell/DialogHelpers.h"

INT_PTR RunModalDialog(SInt16, DLGPROC, void*) { return 2; }
void SetParamText(ConstStr255Param, ConstStr255Param, ConstStr255Param, ConstStr255Param) {}
SInt16 RunAlert(SInt16, SInt16) { return 2; }
