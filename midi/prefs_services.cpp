#include "midi/prefs_services.h"

#include <cstring>

#include "midi/MidiMessages.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/MixerTable.h"
#include "shell/Preferences.h"
#include "shell/PStrings.h"
#include "songdb/SongModel.h"

UInt32 gMidiInputBufferSize = 1024;
UInt8 gMidiOptionByte = 0;
ChannelLayerPort gChannelLayerPorts[64][8] = {};

// The document's MIDI port table as 'BMID' 133 "OMS", so that the next start knows the ports
// before any song is read. Live handles are not in the table (an open port holds a marker).
void WritePortTableResource()
{
    Handle table = gSongHeader.portTable.get();
    if (!table || !*table) return;
    Handle copy = NewHandle(GetHandleSize(table));
    if (!copy) return;
    std::memcpy(*copy, *table, static_cast<size_t>(GetHandleSize(table)));
    Str255 name;
    CToPString("OMS", name);
    WriteBmidResource(copy, kPortTableResourceId, name, true);
    DisposeHandle(copy);
}

void FixUpTimingAfterPreferences() {}

void RefreshChannelLayerPort(UInt32 channel, int layer)
{
    const MixerChannel* c = MixerChannelAt(channel);
    if (!c || channel >= 64 || layer < 0 || layer > 7) return;
    ChannelLayerPort& out = gChannelLayerPorts[channel][layer];
    out = ChannelLayerPort{0, 0};
    // Only device ports have identities (kind 22, and kind 6 under the port-id option).
    const UInt8 kind = c->layerPortKind[layer];
    if (kind != 22 && kind != 6) return;
    GetMidiPortIdAndChannels(c->layerPort[layer], &out.id, &out.channels);
}
