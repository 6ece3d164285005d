#pragma once
// Where the user's presses, keys and pointer go in the editor windows: a press in a window's
// content by its kind, a press in the sequence window's lanes and time strip to the current
// tool, a typed key to an open field, the front window's own keys or the key-command table,
// and the pointer's shape for what a press would do there.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

void EditorWindowClick(SInt16 kind, EventRecord* event);
void EditorKeyboardHandler(EventRecord* event);
// The key router of the document windows: an open field, the Sections window's own keys, then
// the key-command table with what the front window lets Backspace and Tab do. 0 when handled,
// kKeyNotHandled when not (the frame may use the key then).
constexpr SInt16 kKeyNotHandled = -9874;
SInt16 DocumentKeyDown(UInt8 character, const EventRecord* event);
// Sets the cursor for the point of the event; 0 when the editors left it to the caller.
SInt16 EditorsAdjustCursor(EventRecord* event);

// A press at p (window coordinates) in the sequence window's lane area or time strip; true
// when it lay there.
bool SequenceLaneClick(Point p);
// The row under a window y (-1 for none) and whether y lies in the time strip above the lanes.
int LaneRowAtY(int y);
bool IsInTimeStrip(Point p);

