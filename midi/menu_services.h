#pragma once
// The least of the MIDI engine's menu commands: the output groupings dialog. It does nothing
// yet; the engine proper replaces this file.

#include "platform/toolbox/MacTypes.h"

void RunOutputGroupingsDialog();
