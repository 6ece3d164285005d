#pragma once
// Dialog helpers: the modal dialog runner, alerts with parameter texts, and wrappers over
// dialog items.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// Runs a dialog template modally with the frame window as owner; gives the dialog's end code.
INT_PTR RunModalDialog(SInt16 templateId, DLGPROC proc, void* context);
// Copies up to four length-prefixed strings into the parameter texts ^0 to ^3 (null: empty).
void SetParamText(ConstStr255Param a, ConstStr255Param b, ConstStr255Param c, ConstStr255Param d);
// Runs an alert template; gives the id of the button that ended it.
SInt16 RunAlert(SInt16 templateId, SInt16 kind);
