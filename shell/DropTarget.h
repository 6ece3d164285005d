#pragma once
// The drop targets of the program's windows, for drags the program runs itself (DragSource.h)
// and for drops from other programs:
// the frame, the document windows but the Event Editor, each with a target that shows where a
// drop would land (a frame round the sequence window's pane or the Tracks window's track row
// under the mouse) and hands what is dropped to the window: texts become the window's text,
// songs dropped on the sequence, Tracks or Record Loop window are queued for opening, and a
// section dropped on the sequence window becomes a sub-section of the pane's track.
//
// Files and texts dropped from other programs reach the same targets (the window layer hands
// them over as CF_HDROP and CF_TEXT when the drag ends). Private entries (sections, plug-ins,
// promised files) are honoured only from this program's own drag while it runs: a list that
// merely looks like one, from anywhere else, is not acted on.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

constexpr CLIPFORMAT kPrivateDropFormat = 514;

// The first of CF_TEXT, CF_HDROP and format 514 that the data offers and the window kind takes
// (kinds 14, 22 and 24 only CF_HDROP; the sequence window all three; the others the first
// two); 0 when none.
CLIPFORMAT CanAcceptDrop(IDataObject* data, SInt16 kind);
// Ctrl asks for a copy, else Shift for a move; an allowed wish is the effect. Otherwise a move
// when allowed, else a copy when allowed, else none.
DWORD ChooseDropEffect(DWORD keys, DWORD allowed);

// Makes, locks and registers the target of a window; null when that failed.
IDropTarget* RegisterDropTarget(HWND window);
void RevokeDropTarget(HWND window, IDropTarget* target);

// What a drop hands to a window of `kind` at `point` (client co-ordinates): gives the number of
// documents queued for opening.
int HandleDrop(HWND window, SInt16 kind, IDataObject* data, POINT point);

// The highlight of the target row: drawn, or erased (the window redraws the part it covered).
void EraseDropHighlight();
