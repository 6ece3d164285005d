/*
 * Counts notation undo requests; storing the score does nothing here.
 */
#include "notation/framework/undo_services.h"

UInt32 gNotationUndoRuns = 0;

void RunNotationUndo()
{
    ++gNotationUndoRuns;
}

void StoreNotationScore() {}
