#pragma once
// The least of the MIDI layer that the preferences file needs. The MIDI layer proper replaces
// this file.

#include "platform/toolbox/MacTypes.h"

// Entries of each MIDI input ring: a power of two from 64 to 32,768.
extern UInt32 gMidiInputBufferSize;
void ReallocateMidiInputRings(UInt32 entries);
// Writes the MIDI port table as 'BMID' 133 "OMS" after the data fork was written.
void WritePortTableResource();
// The timing fix-up that ends every write of the preferences.
void FixUpTimingAfterPreferences();
