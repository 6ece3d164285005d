#pragma once
// The Program Name Editor: a modal list of the 128 program names of one program-name set, each
// edited in place (a double-click on its cell, or a click with Alt; Tab goes on to the next
// name, Shift+Tab back). Every accepted edit is written into the set's names at once.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

constexpr SInt16 kProgramNameEditorDialogId = 158;
constexpr int kProgramNameEditorList = 3;
constexpr UInt32 kProgramNameEditorNames = 128;

struct ProgramNameEditorContext {
    SInt32 setIndex = -1;     // the set in the program-name table
    int firstNumber = 0;      // the "No." column counts from 0 or 1
    int rows = 128;
    bool twoPerRow = false;   // names 2n and 2n + 1 side by side in row n, no number column
    bool editing = false;     // an in-place edit runs
};

// The text a cell shows for name n: the name, or "--" when it is empty or past the list.
std::string GetProgramNameText(SInt32 setIndex, UInt32 n);
// Drops the empty and "--" names at the end of the list; a list left without a name is let go
// (the set keeps no names). Gives the count that stays.
UInt32 TrimProgramNameList(SInt32 setIndex);

// Runs the editor from a template (158 the one-name rows; any other template shows two names a
// row). A set without names gets an empty list of 128 first (false, with nothing shown, when
// that fails). True when the dialog ended with OK.
bool RunProgramNameEditor(ProgramNameEditorContext* context, SInt16 templateId);
// The editor on a set with template 158; the numbers count from 1 when its options say so.
bool EditProgramNames(SInt32 setIndex);
