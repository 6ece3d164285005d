#pragma once
// The play cursor: a vertical bar drawn straight onto a window at the play position, removed
// again without redrawing what lies under it. Before it is drawn at a new place the pixels under
// it are saved in an offscreen bitmap, and erasing puts them back. Rows 0 to 15 are the sequence
// window's lane rows; the other editors that show time use the slots after them.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

constexpr int kLaneCursorRows = 16;
constexpr int kTracksCursorSlot = 16;
constexpr int kPlayCursorSlots = 17;

// Where a row's cursor may stand: its window, the top and bottom of the bar, and the editing
// area's left and right edges (window coordinates). False when the row shows no cursor (no
// such row, or it is collapsed).
struct PlayCursorSpan {
    HWND window = nullptr;
    SInt16 top = 0, bottom = 0, left = 0, right = 0;
};
using PlayCursorSpanRoutine = bool (*)(int row, PlayCursorSpan* out);
// The sequence window's drawing gives its lane rows' spans through this hook, the other
// windows theirs for their slots.
extern PlayCursorSpanRoutine gPlayCursorSpan[kPlayCursorSlots];

// The cursor's width from the editor's zoom level.
extern UInt8 gPlayCursorWidth;
void UpdatePlayCursorWidth(SInt8 zoomLevel);
// The x a row shows its cursor at (0 = not shown).
SInt16 PlayCursorX(int row);

// The bar's colour: the play bar colour chosen in the preferences, else the colour scheme's.
COLORREF PlayCursorColour();
void DrawPlayCursor(int row, SInt16 x);
void ErasePlayCursor(int row);
void EraseAllPlayCursors();
// The union of the shown cursors' rectangles into the scratch rectangle (empty when none).
void GetPlayCursorsBounds();
void ReleaseCursorBitmap(int row);
// Forgets a row's cursor without restoring (its window was redrawn under it).
void ForgetPlayCursor(int row);
