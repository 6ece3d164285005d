#include "midi/prefs_services.h"

UInt32 gMidiInputBufferSize = 1024;

void ReallocateMidiInputRings(UInt32 entries)
{
    gMidiInputBufferSize = entries;
}

void WritePortTableResource() {}

void FixUpTimingAfterPreferences() {}
