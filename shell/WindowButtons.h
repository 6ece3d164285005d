#pragma once
// Window buttons made from 'CNTL' resources: the Mixer's seven, the Remote Control window's
// five, and which handler each button of a group (and each Tracks zoom button) calls.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"
#include "shell/MenuCommands.h"

struct WindowRecord;

constexpr SInt16 kRemoteFirstButtonId = 5050;
constexpr int kRemoteButtonCount = 5;
// In the order of their ids: Disable, Enable, the Presets, Insert and View pop-ups.
extern HWND gRemoteButtons[kRemoteButtonCount];

// The button style of a 'CNTL' procedure id; `minimum` is the menu id of a pop-up button.
DWORD ButtonStyleForProcedure(SInt16 procedureId, SInt16 minimum);

// A "Button" child of the record's window from the 'CNTL' resource `id`: its title and bounds,
// `id` as its control id. A pop-up button whose 'MENU' exists keeps that menu, built as a pop-up
// menu, in its user data. Null when the resource or the window is missing.
HWND CreateButtonFromResource(WindowRecord* record, SInt16 id);
// `count` buttons with consecutive ids from `firstId` into `table`; bit i of the result is set
// for each button that could not be made.
UInt32 CreateWindowButtons(WindowRecord* record, SInt16 firstId, int count, HWND* table);
// A button's value: a pop-up button's is its menu's current item (the checked one; 0 for none), a
// plain button's its check state. Setting it checks that item alone (or sets the check) and
// redraws a program-drawn button.
SInt16 GetControlValue(HWND button);
void SetControlValue(HWND button, SInt16 value);
// Destroys the pop-up menu a button keeps (the button itself goes with its window).
void ForgetButtonMenu(HWND button);

// The button windows of a group by its first id (7012 Mixer, 5050 Remote Control); null for
// another id.
HWND* PopupButtonTable(UInt16 firstId);
// The handler and index of a button window: a Tracks zoom button, a Mixer or a Remote Control
// button. False for any other window.
struct ButtonHandler {
    PopupButtonHandler handler = nullptr;
    SInt16 index = -1;
    HWND* table = nullptr;
    UInt16 firstId = 0;
    HWND owner = nullptr;
};
bool FindButtonHandler(HWND button, ButtonHandler* out);
