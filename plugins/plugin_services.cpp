#include "plugins/plugin_services.h"

#include <cstring>

#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Resolution.h"

Handle gMixerTable = nullptr;

UInt32 CountMixerChannels()
{
    return gMixerTable ? static_cast<UInt32>(GetHandleSize(gMixerTable) / kMixerChannelSize) : 0;
}

unsigned char* MixerChannelRecord(UInt32 index)
{
    if (index >= CountMixerChannels()) return nullptr;
    return reinterpret_cast<unsigned char*>(*gMixerTable) + index * kMixerChannelSize;
}

namespace {
PortSendRoutine gLayerRoutines[kMaxMixerChannels][kMixerLayers] = {};
}

PortSendRoutine GetMixerLayerRoutine(UInt32 channel, int layer)
{
    if (channel >= kMaxMixerChannels || layer < 0 || layer >= kMixerLayers) return nullptr;
    return gLayerRoutines[channel][layer];
}

void SetMixerLayerRoutine(UInt32 channel, int layer, PortSendRoutine routine)
{
    if (channel >= kMaxMixerChannels || layer < 0 || layer >= kMixerLayers) return;
    gLayerRoutines[channel][layer] = routine;
}

void ClearMixerLayerRoutines()
{
    for (auto& channel : gLayerRoutines)
        for (auto& r : channel) r = nullptr;
}

SInt16 GetChannelVolume(SInt32 channel)
{
    const UInt32 n = CountMixerChannels();
    if (n == 0) return 127;
    if (channel < 0 || static_cast<UInt32>(channel) >= n) channel = static_cast<SInt32>(n - 1);
    SInt16 v;
    std::memcpy(&v, *gMixerTable + channel * kMixerChannelSize + kMixerVolume, sizeof v);
    return v < 0 ? 0 : v > 127 ? 127 : v;
}

void DisposeMixerChannelData()
{
    const UInt32 n = CountMixerChannels();
    for (UInt32 i = 0; i < n; ++i) {
        const Size base = i * kMixerChannelSize;
        DisposeHandle(GetBlockSlot(gMixerTable, base + kMixerSysEx1));
        DisposeHandle(GetBlockSlot(gMixerTable, base + kMixerSysEx2));
        DisposeChannelAudioState(GetBlockSlot(gMixerTable, base + kMixerAudioState));
    }
    DisposeHandle(gMixerTable);
    gMixerTable = nullptr;
}

void RescaleMixerTimeValues()
{
    const UInt32 n = CountMixerChannels();
    for (UInt32 i = 0; i < n; ++i) {
        char* p = *gMixerTable + i * kMixerChannelSize + 62;
        UInt16 v;
        std::memcpy(&v, p, 2);
        RescaleU16(&v);
        std::memcpy(p, &v, 2);
    }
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
