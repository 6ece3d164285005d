#pragma once
// The least of the program-name table that the undo history exchanges. The program names
// proper replace this file.

#include "platform/toolbox/MacTypes.h"

// The live program-name table (128-byte sets), or null.
extern Handle gProgramNameTable;
