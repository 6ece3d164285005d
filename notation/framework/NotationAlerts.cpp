/*
 * Turns result codes into alerts and keeps the tool bar's state record. ShowErrorCode is the
 * common path for errors: it looks up the message, sets it and the code as parameter texts, beeps
 * and runs the alert. The parameter texts are shared by the alerts, so they have to be set before
 * the alert that shows them.
 */
#include "notation/framework/NotationAlerts.h"

#include "notation/framework/NotationStrings.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/PlatformUtilities.h"
#include "shell/UserInterfaceHooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

UInt8 gNotationBeep = 0;
ToolBarState gToolBarState{{1, 0, 0, 1}, 1, nullptr};

namespace {

constexpr SInt16 kNoMessageString = 1300;  // 'STR ' "Mac OS Error Encountered"
constexpr int kErrorBeepSound = 5;

void CopyPString(Handle source, StringPtr out)
{
    out[0] = 0;
    if (!source || GetHandleSize(source) < 1)
        return;
    // The length byte is capped by what the handle really holds: a 4-byte handle claiming 10
    // characters yields 3.
    size_t length = std::min<size_t>(static_cast<UInt8>(**source), static_cast<size_t>(GetHandleSize(source) - 1));
    std::memcpy(out + 1, *source + 1, length);
    out[0] = static_cast<UInt8>(length);
}

}  // namespace

void ScoreBeep()
{
    if (gNotationBeep)
        Beep(1000, 50);
}

void AlertBeep() { Beep(1000, 96); }

void ErrorAlertBeep() { SoundBeep(kErrorBeepSound); }

void GetScoreErrorText(SInt16 code, StringPtr out)
{
    Handle text = GetResource(FourCharCode("Estr"), code);
    if (!text)
        text = GetResource(FourCharCode("STR "), kNoMessageString);
    CopyPString(text, out);
}

void SetScoreErrorTexts(SInt16 code)
{
    Str255 message, number;
    GetScoreErrorText(code, message);
    // The longest SInt16, -32768, takes six characters and the closing zero, so eight bytes are
    // enough.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", code);
    CToPString(digits, number);
    SetParamText(message, number, nullptr, nullptr);
}

bool ShowErrorCode(SInt16 code, SInt16 alertId, SInt16 kind)
{
    if (code == 0)
        return true;
    SetScoreErrorTexts(code);
    ErrorAlertBeep();
    RunAlert(alertId, kind);
    return false;
}

bool ReportScoreError(SInt16 code) { return ShowErrorCode(code, kScoreErrorAlert, 2); }

void CentreAlert10128(HWND alert)
{
    RECT r{};
    if (!alert || !GetWindowRect(alert, &r)) return;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int left = (screenWidth - width) / 2;
    // On a 1920 by 1080 screen a 400 by 180 alert goes to left 760, top 300. An alert taller than
    // the screen would give a negative top, which becomes 1.
    const int top = std::max(1, (screenHeight - height) / 3);
    SetWindowPos(alert, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only this alert gets the placing callback; other note alerts pass null.
SInt16 RunNoteAlert(SInt16 alertId) { return RunAlert(alertId, 0, alertId == kScoreNoteAlert ? CentreAlert10128 : nullptr); }
SInt16 RunCautionAlert(SInt16 alertId) { return RunAlert(alertId, 1); }
SInt16 RunStopAlert(SInt16 alertId) { return RunAlert(alertId, 2); }

void SetAlertTexts(const char* p0, const char* p1, const char* p2, const char* p3)
{
    Str255 texts[4];
    const char* sources[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i)
        CToPString(sources[i] ? sources[i] : "", texts[i]);
    SetParamText(texts[0], texts[1], texts[2], texts[3]);
}

void InitToolBarState() { gToolBarState = {{1, 0, 0, 1}, 1, nullptr}; }
void SaveToolBarPort() { GetPort(&gToolBarState.savedPort); }

void RestoreToolBarPort()
{
    // The port is null until SaveToolBarPort has run, and then the current port stays. Restoring
    // does not clear it, so it can be restored again.
    if (gToolBarState.savedPort)
        SetPort(gToolBarState.savedPort);
}

void MarkToolBarState()
{
    // The second flag keeps its value here, unlike in ResetToolBarState.
    gToolBarState.flags[0] = 1;
    gToolBarState.flags[2] = 0;
}

void ResetToolBarState()
{
    gToolBarState.flags[0] = 1;
    gToolBarState.flags[1] = 0;
    gToolBarState.flags[2] = 0;
}
