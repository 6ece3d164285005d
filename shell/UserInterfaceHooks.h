#pragma once
// The two user-interface services that the shell's error reporter reaches through a pointer, so
// that it works before the window layer has made the "Error" dialog: the modal dialog itself and
// the system's message texts. The defaults print the message on stderr and know the layers' own
// error numbers.

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

// Runs the modal "Error" dialog (dialog 804) with a length-prefixed message and returns when
// it is closed.
using ErrorDialogRunner = void (*)(ConstStr255Param message);
void SetErrorDialogProc(ErrorDialogRunner proc);

// The system's text for a Win32 error number; false when it has none.
using SystemMessageProc = bool (*)(UInt32 error, char* text, size_t textSize);
void SetSystemMessageProc(SystemMessageProc proc);
bool GetSystemMessageText(UInt32 error, char* text, size_t textSize);
