#pragma once
// The least of the notation editor that the menu commands call; the editor proper replaces
// this file.

#include "platform/toolbox/MacTypes.h"

// Runs a score command (100 Page Setup, 101 Print, 103 Clear, 104 Notation Setup, 108..
// justification).
SInt16 DoScoreCommand(SInt16 command);

// Whether the notation editor holds a score.
extern bool gScoreExists;
