#pragma once
// The Markers window: the current section's markers one per row (a lock mark, the position and
// the text), with the Options pop-up in its header. A click selects a row (Shift extends, a drag
// sweeps), a click in the lock column locks or unlocks the marker, a click released where it was
// pressed locates the song to the marker, and a second click on the row opens the Marker dialog.
// The Edit menu's Cut, Copy, Paste, Clear and Select All work on the selected markers.

#include <functional>
#include <vector>

#include "editors/markers/MarkerList.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

void DrawMarkersWindow(GrafPtr port);
void MarkersWindowClick(EventRecord* event);
// Delete and Backspace delete the selected markers; true when the key was the window's.
bool MarkersWindowKey(UInt8 ch);

// The tick new markers go to from the keys and the Options pop-up: the play position, or the
// running position while the transport runs.
SInt32 MarkerCommandTick();

// The Edit menu in the Markers window (Cut, Copy, Paste, Clear, Select All by Edit item number);
// false for the items it leaves to the others.
bool MarkersEditCommand(SInt16 item);

// Changes which markers are selected (not an edit of the song: no undo step, the song is not
// marked changed) and redraws the windows that show them.
void ChangeMarkerSelection(const std::function<void(std::vector<Marker>&)>& change);

// The marker clicked in another window's strip (the Tracks window's): it becomes the only
// selected marker and the song is located to it; a second click opens its Marker dialog.
void MarkerClick(size_t n, bool twice);

// Layout, for the tests: the header's height, a row's height and the lock column's width; the
// row under a window point (-1 none) and the Options box.
constexpr SInt16 kMarkersHeaderHeight = 25, kMarkersRowHeight = 22, kMarkersLockWidth = 14;
int MarkersRowAt(Point p);
Rect MarkersOptionsBox();
