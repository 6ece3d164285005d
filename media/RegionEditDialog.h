#pragma once
// The Region Edit dialog: one region of the current audio track, with its format, its file and
// its place. The user renames it, marks it as part of a loop and moves or resizes it by numbers
// (its start as a frame or as bar, beat and clock; its duration as frames or as its end); a new
// place re-places a copy of the region (MoveRegionTo) as one undoable step, heard at once
// while the song plays.

#include "platform/toolbox/MacTypes.h"

constexpr SInt16 kRegionEditDialogId = 547;

// Opens the dialog on the region of the current track that plays at `frame` (a frame from the
// section's start at the track's rate); false when no region lies there. An error of the move
// is reported once the dialog has closed.
bool OpenRegionEditDialog(SInt64 frame);
