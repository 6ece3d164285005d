#pragma once
// Least forms the sequence editors use: the bar limit of the dialog helpers' bar fields, and
// the Program dialog that edits one program change.

#include "platform/toolbox/MacTypes.h"

// The largest bar number a bar field takes.
SInt32 MaxBarNumber();

// Runs the Program dialog on the event under the event cursor (a program change); false when
// nothing was changed. Until the dialog exists it changes nothing.
bool RunProgramChangeDialog();
