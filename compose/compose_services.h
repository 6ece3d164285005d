#pragma once
// The least of the composer that the song model and the song file need: the document's
// composition record (328 bytes; handle slots of its own at +86 and +320) and the generated
// takes of tracks.

#include "platform/toolbox/MacTypes.h"

constexpr Size kCompositionRecordSize = 328;
constexpr int kCompositionSubBlock1 = 86;
constexpr int kCompositionSubBlock2 = 320;

// The document's composition record, or null when the composer holds none.
extern Handle gCompositionRecord;

// Told before a track's composition data is disposed.
void ReleaseComposition(Handle record);
// -1 / 1..9 when the list belongs to the composer, else 0. No takes exist yet.
SInt32 FindGeneratedTake(Handle list);
// A copy of the composition record for a save (sharing its sub-blocks), or null.
Handle CopyCompositionForSave();
// Disposes a composition record and its two sub-blocks.
void DisposeCompositionRecord(Handle record);
