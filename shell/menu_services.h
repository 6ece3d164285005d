#pragma once
// The least of the shell's menus that are built apart from the menu bar: the Switches and MIDI
// Messages menus, the Preferences dialog and keyboard value entry. Each does nothing yet; their own files replace these.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

void DoSwitchesMenuCommand(SInt16 item);
void DoMidiMessagesCommand(SInt16 item);
void RunPreferencesDialog();
void ResetWindowLayout();
// The setup dialogs by template: 507 Record Play Setup, 151 MIDI Machine Control, 522 MIDI Time
// Code.
void RunSetupDialog(SInt16 templateId);
// The program's own pop-up menu over the strings 2 to n of a string list, at a screen point:
// the chosen 0-based index, -1 when nothing was chosen.
SInt16 RunStringListPopUp(SInt16 listId, Point screen);

// Pop-up buttons: the button windows of a group (by its first id; null when the group's window
// has none), and the Remote Control window's handler (ids 5050 to 5054) by button index.
HWND* PopupButtonTable(UInt16 firstId);
void RemotePopupButtonChosen(SInt16 index);
