/*
 * Shows errors to the user in three ways: a plain message box over the main window, the shared
 * error-code alert, and a note alert filled from a string list.
 */
#include "notation/framework/CError.h"

#include "notation/framework/NotationAlerts.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"

#include <cstdio>

bool CError::IsMemberOf(std::string_view className) const
{
    return className == "CError" || CObject::IsMemberOf(className);
}

void CError::SevereError(SInt16 code)
{
    char text[48];
    std::snprintf(text, sizeof text, "OS Error # %d encountered", code);
    MessageBoxA(gMainWindow, text, "", MB_OK);
}

bool CError::CheckOSError(SInt16 code) { return ShowErrorCode(code, kOSErrorAlert, 1); }

void CError::PostAlert(SInt16 listId, SInt16 index)
{
    Str255 text;
    GetIndString(text, listId, index);
    // The alert takes its wording from the parameter text, so this comes before the alert runs.
    SetParamText(text, nullptr, nullptr, nullptr);
    ShowArrowCursor();
    RunNoteAlert(kScoreNoteAlert);
}
