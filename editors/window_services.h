#pragma once
// The least of the editors' windows that the shell calls: the drawing, clicks and activation of
// the editor windows, the keyboard handler. The editors proper replace this file.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

// Each draws on the window's port (the current port), in the scheme's colours.
void DrawNotePadWindow(GrafPtr port);
void DrawMarkersWindow(GrafPtr port);
void DrawRemoteWindow(GrafPtr port);
// The whole window in scheme colour n.
void DrawBlankWindow(GrafPtr port, int colour);
// A list window: a header strip with column titles over empty rows.
void DrawListWindow(GrafPtr port, const char* const* columns, const int* widths, int count);

void EditorWindowClick(SInt16 kind, EventRecord* event);
void EditorWindowActivation(SInt16 kind, bool activate);
void EditorKeyboardHandler(EventRecord* event);
// The editors set the cursor for the point of the event; 0 when none of them did.
SInt16 EditorsAdjustCursor(EventRecord* event);
