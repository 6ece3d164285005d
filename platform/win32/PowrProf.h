#pragma once
// The power calls: asking the computer to sleep.

#include "platform/win32/WinTypes.h"

// Asks the computer to suspend (or hibernate). Here the login manager is asked over the system
// bus; FALSE, with the last error set, when it refuses or cannot be reached. `force` and
// `disableWakeEvent` are taken for the caller's intent: the login manager decides.
BOOL SetSuspendState(BOOL hibernate, BOOL force, BOOL disableWakeEvent);
