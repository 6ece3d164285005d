#pragma once
// The few user-interface services that the shell's utilities need before the window layer is
// there: the modal "Error" dialog, the beep, the arrow cursor, pumping paint messages, and the
// system's message texts. Each is a function pointer that the window layer sets at start-up;
// until then the defaults below stand in (the dialog prints its message on stderr).

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

// Runs the modal "Error" dialog (dialog 804) with a length-prefixed message and returns when
// it is closed.
using ErrorDialogRunner = void (*)(ConstStr255Param message);
void SetErrorDialogProc(ErrorDialogRunner proc);

// A short beep: count x 16 ms of a 1000 Hz tone.
using BeepProc = void (*)(int count);
void SetBeepProc(BeepProc proc);
void SoundBeep(int count);

using ArrowCursorProc = void (*)();
void SetArrowCursorProc(ArrowCursorProc proc);
void ShowArrowCursor();

// Pumps pending messages of the given kinds while keeping the current event.
using PumpMessagesProc = void (*)(UInt32 mask);
void SetPumpMessagesProc(PumpMessagesProc proc);
void PumpMessagesKeepEvent(UInt32 mask);

// The system's text for a Win32 error number; false when it has none.
using SystemMessageProc = bool (*)(UInt32 error, char* text, size_t textSize);
void SetSystemMessageProc(SystemMessageProc proc);
bool GetSystemMessageText(UInt32 error, char* text, size_t textSize);
