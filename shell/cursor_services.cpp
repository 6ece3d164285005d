/*
 * Turns the shell's cursor ids into system cursors and remembers the last one accepted. An unknown
 * id returns early, so the remembered id stays too.
 */
#include "shell/cursor_services.h"

#include "platform/win32/Windows.h"

namespace {
SInt16 gCurrentCursorId = kShellArrowCursor;
}

void SetCursorById(SInt16 id)
{
    LPCSTR system = nullptr;
    switch (id) {
    case kShellArrowCursor: system = IDC_ARROW; break;
    case kShellIBeamCursor: system = IDC_IBEAM; break;
    case kShellWaitCursor:
    case kShellBusyCursor: system = IDC_WAIT; break;
    default:
        if (id >= 32512)
            system = MAKEINTRESOURCEA(static_cast<UInt16>(id));
        break;
    }
    if (!system)
        return;
    if (HCURSOR cursor = LoadCursorA(nullptr, system))
        SetCursor(cursor);
    // Stored even when LoadCursorA gives no cursor for the id.
    gCurrentCursorId = id;
}

SInt16 CurrentCursorId() { return gCurrentCursorId; }
