/*
 * The two walks never call their callback, the metronome query yields -1 and null, and sizing the
 * Effects window only counts the call and sets a flag in the song header.
 */
#include "plugins/plugin_services.h"

#include <cstring>

#include "audio/AudioDriver.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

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
