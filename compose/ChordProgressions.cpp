// The Chord Progressions submenu (see ChordProgressions.h).

#include "compose/ChordProgressions.h"

#include "compose/ChordTable.h"

void ChordProgressionCommand(SInt16 item)
{
    if (item == kDetectChordsItem) DetectChordsInSelection();
}
