#include "plugins/plugin_services.h"

#include "songdb/MixerTable.h"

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
