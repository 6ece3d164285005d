#pragma once
// Plug-ins dragged out of the Effects/Synths window: a plug-in's row dropped on another row of
// the window moves the plug-in to that place in the track's chain; dropped on a track's row in
// the Tracks window, or on a pane of the Sequence window, it moves to the end of that track's
// chain (PluginChooser.h says what each track takes). Every move is one undoable step.
//
// A drag carries the plug-in's place (the section's id, the track's number and the row), never
// an address, and the drop looks the plug-in up again: a drag that no longer names a plug-in
// of the current section does nothing.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct PluginDragPayload {
    UInt16 sectionId;
    UInt8 track;  // the track's number
    UInt8 reserved;
    SInt32 index;  // the plug-in's place in the track's chain
};
static_assert(sizeof(PluginDragPayload) == 8);

// The drag of the Effects/Synths window's row `index` (of the current track's chain): `area` is
// the row in the window's client co-ordinates, `mouse` the press on the screen. Gives the drag's
// error (noErr after the drop or the cancel).
OSErr BeginPluginDrag(HWND window, const Rect& area, Point mouse, SInt32 index);

// The drop of a plug-in drag on a window of `kind` at `point` (client co-ordinates of that
// window). kPluginDropRefused when it does nothing.
OSErr DropPluginOnWindow(SInt16 kind, const std::vector<UInt8>& payload, Point point);
