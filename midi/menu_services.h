#pragma once
// The least of the MIDI engine's menu commands: the outputs and record dialogs and the output
// routing. Each does nothing yet; the engine proper replaces this file.

#include "platform/toolbox/MacTypes.h"

void RunModifyOutputsDialog(SInt16 mode, SInt16 option);
void RunOutputGroupingsDialog();
void RunRecordCriteriaDialog();
void RebuildOutputRouting();
