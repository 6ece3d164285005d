#pragma once
// The least of the notation bridge that the undo history needs. The bridge proper replaces it.

#include "platform/toolbox/MacTypes.h"

// Runs the notation editor's own undo (a record of the notation kind).
void RunNotationUndo();
extern UInt32 gNotationUndoRuns;
// The notation editor stores its open score into the song before a snapshot or an exchange.
void StoreNotationScore();
