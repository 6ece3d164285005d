/*
 * Turns the port ids stored in mixer channels into current port numbers, layer by layer. The
 * table-wide pass wraps each record in a context and hands it to the per-channel step; two small
 * loading helpers stand beside them.
 */
#include "shell/SongLoading.h"

#include "midi/MidiMessages.h"
#include "midi/setup_services.h"
#include "plugins/MixerOperations.h"
#include "plugins/host_services.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

void ResolveChannelPortIds(ChannelPortContext* context)
{
    MixerChannel* c = context->channel;
    if (!c || GetChannelAudioDriver(c)) return;
    for (int layer = 0; layer < kMixerLayers; ++layer) {
        UInt16 id = c->layerPortId[layer];
        if (id == 0) continue;
        UInt32 port = 0;
        bool found = FindMidiPortById(id, &port);
        // The replacement id is stored in the channel too, so id and number stay in step; the
        // second lookup is needed because the reassignment yields an id, not a port number.
        if (!found && c->layerPortKind[layer] == kPortKindMidiDevice && context->reassign &&
            ReassignMissingPortId(&id)) {
            c->layerPortId[layer] = id;
            found = FindMidiPortById(id, &port);
        }
        if (found) c->layerPort[layer] = static_cast<UInt8>(port);
    }
}

void ResolveMixerPortIds(bool reassign)
{
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) {
        ChannelPortContext context{MixerChannelAt(i), static_cast<UInt16>(reassign ? 1 : 0)};
        ResolveChannelPortIds(&context);
    }
}

void SizeEffectsWindowOnce()
{
    if (!(gSongHeader.documentFlags & kDocumentEffectsSized)) SizeEffectsWindowToRows();
}

OSErr ReadDocumentWord(void* buffer) { return ReadDocumentBytes(buffer, 2); }
