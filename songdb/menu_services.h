#pragma once
// The least of the song database's menu commands: outputs, loops, chasing, program names and
// favourite controllers. Each does nothing yet; the song database proper replaces this file.

#include "platform/toolbox/MacTypes.h"

void TrimOutputsToTracks();
void RestoreOutputs(bool withUndo);
void RunLoopingOptionsDialog();
// Clears the loops between the start and end of the time selection.
void ClearLoopsInSelection();
void RunChaseDialog();
void OpenProgramNamesDialog();
void OpenFavoriteControllers();
void OpenFindProgram();
