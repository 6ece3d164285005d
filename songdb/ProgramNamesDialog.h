#pragma once
// The Program Names dialog (Setup > Program Names...): the program-name sets of one output
// port, their channels, names files and bank selection; and its Bank Selection dialog.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

struct ProgramNameSet;

constexpr SInt16 kProgramNamesDialogId = 159;
constexpr SInt16 kBankSelectionDialogId = 145;

// Runs the dialog on a copy of the current track; OK saves the table, Cancel puts it back.
void OpenProgramNamesDialog();
// How the set reaches its bank: the standard controllers, the selected events, or nothing.
INT_PTR RunBankSelectionDialog(ProgramNameSet* set);
