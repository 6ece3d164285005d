#pragma once
// The native window of a notation window, made by the shell's window layer from a 'WIND'
// template (kept apart because the shell's frame window and the notation core both name their
// own quit and new commands).

#include "platform/toolbox/quickdraw/QTML.h"

struct WindowRecord;

// The window's port, or null when the template is missing or the window cannot be made. A
// floating window is a tool window of its own that stays above the frame.
GrafPtr MakeNotationNativeWindow(SInt16 templateId, SInt16 kind, WindowRecord* record, bool floating = false);
