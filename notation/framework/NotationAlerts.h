#pragma once
// Beeps, the notation error alert and the alert calls, and the tool bar's small state record.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinTypes.h"

// Alert templates of the notation editor.
constexpr SInt16 kScoreNoteAlert = 10128;       // "^0"
constexpr SInt16 kScoreErrorAlert = 10251;      // "Couldn't complete last command because ^0"
constexpr SInt16 kMissingFontAlert = 10260;     // the music font is not installed
constexpr SInt16 kOSErrorAlert = 10300;         // "^0", "Result Code = ^1"

// The notation beep switch: start-up turns it off and nothing turns it on again.
extern UInt8 gNotationBeep;
// 1000 Hz for 50 ms while the switch is on.
void ScoreBeep();
// 1000 Hz for 96 ms.
void AlertBeep();
// The beep before an error alert (system sound 5).
void ErrorAlertBeep();

// The message of a result code: its 'Estr' text, or "Mac OS Error Encountered" ('STR ' 1300)
// when it has none.
void GetScoreErrorText(SInt16 code, StringPtr out);
// ^0 the code's message, ^1 the code in decimal.
void SetScoreErrorTexts(SInt16 code);
// 0: true. Otherwise sets the texts above, beeps and runs the alert of that kind; false.
bool ShowErrorCode(SInt16 code, SInt16 alertId, SInt16 kind);
// 0: true. Otherwise shows the notation error alert with the code's message as ^0 and the code
// as ^1, and answers false.
bool ReportScoreError(SInt16 code);

// The shell's alerts of kind 0, 1 and 2; give the button pressed.
SInt16 RunNoteAlert(SInt16 alertId);
// The note alert's place: centred across the main screen, a third of the height it leaves free
// down from the top (at least 1).
void CentreAlert10128(HWND alert);
SInt16 RunCautionAlert(SInt16 alertId);
SInt16 RunStopAlert(SInt16 alertId);
// Sets the alert parameter texts ^0 to ^3 from zero-terminated strings (null: empty).
void SetAlertTexts(const char* p0, const char* p1, const char* p2, const char* p3);

// The tool bar's state: four flag bytes (1, 0, 0, 1 at creation), a fifth (1) and a saved
// port.
struct ToolBarState {
    UInt8 flags[4];
    UInt8 flag5;
    GrafPtr savedPort;
};
extern ToolBarState gToolBarState;
void InitToolBarState();
void SaveToolBarPort();
void RestoreToolBarPort();
// Run when the document is disposed: sets the first flag and clears the third.
void MarkToolBarState();
// Sets the first flag and clears the second and third.
void ResetToolBarState();
