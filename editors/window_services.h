#pragma once
// The least of the editors' windows that the shell calls: the drawing and activation of the
// editor windows. The editors proper replace this file.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// Each draws on the window's port (the current port), in the scheme's colours.
void DrawNotePadWindow(GrafPtr port);
// The whole window in scheme colour n.
void DrawBlankWindow(GrafPtr port, int colour);
// A list window: a header strip with column titles over empty rows.
void DrawListWindow(GrafPtr port, const char* const* columns, const int* widths, int count);

void EditorWindowActivation(SInt16 kind, bool activate);
