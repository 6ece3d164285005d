#pragma once
// Dragging a section from the Sections window into a track of the sequence window, where it
// becomes a sub-section: a linked copy of the section (a copy of its own with Alt) that the
// track plays by a section-play event at the drop time.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// Sub-sections do not nest: a section may be dragged when it is not the current one, the
// current context is not inside a sub-section, its own tracks play no sub-sections and the
// current section is not a linked copy.
bool CanDragSectionAsSubSection(SInt32 index);
// The current track's first empty sub-section entry, or a new one (slot == the count) while
// it has fewer than 64; false when it has no room.
bool FindFreeSubSectionSlot(UInt32* slot);
// Keeps the sub-section's display row, (y - lane top + 10) / 16, in its section's row byte.
void SetSubSectionRow(SInt16 y, SInt16 laneTop, UInt32 slot);
// Disposes the sub-section of the entry and empties it; a last entry goes from the table.
void RemoveSubSectionEntry(UInt32 slot);

// A section dropped on the sequence window at a point of its client area: the track of the
// pane there plays the section from the drop time (snapped to the grid) as a new sub-section,
// as one undoable step; `copy` makes a copy of its own instead of a linked copy. Errors are
// shown; gives them too (noErr also when the point was outside the panes).
OSErr DropSectionOnGraphicEditor(SInt32 index, Point drop, bool copy);

// The press on a row's name in the Sections window became a drag (screen co-ordinates): the
// section is dragged as a private 'DSeC' entry carrying its 4-byte index.
void StartSectionDrag(SInt32 index, const Rect& nameArea, Point mouse);
