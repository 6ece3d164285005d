#pragma once
// The least of the MIDI layer that the preferences file needs. The MIDI layer proper replaces
// this file.

#include "platform/toolbox/MacTypes.h"

// Entries of each MIDI input ring: a power of two from 64 to 32,768.
extern UInt32 gMidiInputBufferSize;
// Writes the MIDI port table as 'BMID' 133 "OMS" after the data fork was written.
void WritePortTableResource();
// The timing fix-up that ends every write of the preferences.
void FixUpTimingAfterPreferences();

// The MIDI option byte; bit 7 is the port-id option (ports compared by device identity).
extern UInt8 gMidiOptionByte;
constexpr UInt8 kPortIdOption = 0x80;
// The port id and channel mask of output layer `layer` of a mixer channel looked up again
// from the port it plays through. The identities found are kept in gChannelLayerPorts until
// the mixer stores them in its channels.
struct ChannelLayerPort {
    UInt16 id;
    UInt16 channels;
};
void RefreshChannelLayerPort(UInt32 channel, int layer);
extern ChannelLayerPort gChannelLayerPorts[64][8];
