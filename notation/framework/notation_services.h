#pragma once
// The least of the notation bridge that the song model calls.

#include "platform/toolbox/MacTypes.h"

// Marks the score windows for redraw (1 after a section change, 2 after an undo or a length
// change and after tracks are created). Counts the requests until the bridge exists.
void InvalidateScoreWindows(UInt8 reason);
extern UInt32 gScoreInvalidations;

// The notation module's document data, kept for the song file (null when there is none).
extern Handle gNotationDocumentData;
