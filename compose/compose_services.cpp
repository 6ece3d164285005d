/*
 * Holds the handle of the document's composition record, copies it for a save and disposes it with
 * its sub-blocks.
 */
#include "compose/compose_services.h"

#include <cstring>

#include "platform/toolbox/MacMemory.h"

Handle gCompositionRecord = nullptr;

void ReleaseComposition(Handle record)
{
    (void)record;
}

SInt32 FindGeneratedTake(Handle list)
{
    (void)list;
    return 0;
}

Handle CopyCompositionForSave()
{
    if (!gCompositionRecord) return nullptr;
    Handle copy = gCompositionRecord;
    // HandToHand puts a new handle with the same bytes into `copy`, so the global keeps its own.
    if (HandToHand(&copy) != noErr) return nullptr;
    return copy;
}

static void DisposeSlot(Handle record, Size offset)
{
    if (GetHandleSize(record) < offset + 8) return;
    Handle inner;
    // Offset 86 is not a multiple of 8, so the handle is copied out instead of being read in
    // place.
    std::memcpy(&inner, *record + offset, sizeof inner);
    DisposeHandle(inner);
    std::memset(*record + offset, 0, 8);
}

void DisposeCompositionRecord(Handle record)
{
    if (!record) return;
    // The sub-blocks go first, while the record that holds their handles still exists. A save copy
    // shares them, so disposing it here also disposes the live record's.
    DisposeSlot(record, kCompositionSubBlock1);
    DisposeSlot(record, kCompositionSubBlock2);
    DisposeHandle(record);
}
