#include "plugins/plugin_services.h"

#include <cstring>

#include "audio/AudioDriver.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

SInt16 GetChannelVolume(SInt32 channel)
{
    const UInt32 n = MixerRecordCount();
    if (n == 0) return 127;
    if (channel < 0 || static_cast<UInt32>(channel) >= n) channel = static_cast<SInt32>(n - 1);
    const SInt16 v = MixerChannelAt(static_cast<UInt32>(channel))->volume;
    return v < 0 ? 0 : v > 127 ? 127 : v;
}

UInt8 gMixerAutomationSwitches = 0;
SInt16 gMasterVolume = 127;
SInt32 gMasterGain = 4096;
SInt32 gMasterLevel = 4096;

bool SetMasterVolume(SInt16 volume)
{
    volume = volume < 0 ? 0 : volume > 127 ? 127 : volume;
    const bool changed = volume != gMasterVolume;
    gMasterVolume = volume;
    gMasterGain = (volume * 4096 + 63) / 127;
    // Without the mixer's fader law the level follows the gain.
    gMasterLevel = gMasterGain;
    return changed;
}

const void* GetChannelPlugin(const MixerChannel* channel)
{
    Handle state = channel ? channel->audioState.get() : nullptr;
    if (!state || GetHandleSize(state) < kChannelAudioStateSize) return nullptr;
    return GetBlockSlot(state, kAudioStatePluginChain);
}

AudioDriver* GetChannelAudioDriver(const MixerChannel* channel)
{
    return channel ? FindAudioDriverById(channel->layerPortKind[0]) : nullptr;
}

void MoveMixerChannel(UInt32 from, UInt32 to)
{
    const UInt32 n = MixerRecordCount();
    if (from >= n || to >= n || from == to) return;
    MixerChannel moved;
    std::memcpy(&moved, MixerChannelAt(from), sizeof moved);
    PortSendRoutine routines[kMixerLayers];
    for (int l = 0; l < kMixerLayers; ++l) routines[l] = GetMixerLayerRoutine(from, l);
    const int step = from < to ? 1 : -1;
    for (UInt32 i = from; i != to; i += step) {
        std::memcpy(MixerChannelAt(i), MixerChannelAt(i + step), sizeof moved);
        for (int l = 0; l < kMixerLayers; ++l) SetMixerLayerRoutine(i, l, GetMixerLayerRoutine(i + step, l));
    }
    std::memcpy(MixerChannelAt(to), &moved, sizeof moved);
    for (int l = 0; l < kMixerLayers; ++l) SetMixerLayerRoutine(to, l, routines[l]);
}

UInt32 gChannelLinkRenumberings = 0;
void RenumberChannelLinks() { ++gChannelLinkRenumberings; }

void ForEachPluginOutput(const void*, PluginOutputFn, void*) {}

SInt32 ForEachAudioChannel(AudioChannelFn, void*) { return 0; }

const void* GetMetronomeChannel(SInt32* index)
{
    *index = -1;
    return nullptr;
}

UInt32 gEffectsWindowSizings = 0;
void SizeEffectsWindowToRows()
{
    ++gEffectsWindowSizings;
    gSongHeader.documentFlags |= kDocumentEffectsSized;
}
