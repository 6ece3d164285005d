#include "audio/engine_services.h"

#include "audio/EngineChannel.h"
#include "songdb/MixerTable.h"

UInt32 gRecordTrackRearms = 0;

OSErr RearmRecordTrack()
{
    ++gRecordTrackRearms;
    return 57;
}

bool gEngineScrubKeyDown = false;
UInt32 gEngineRecues = 0;
SInt16 gEngineLastRecueMode = 0;

SInt64 GetEngineSamplePosition() { return gEngineSamplePosition.load(); }

OSErr RecueEngineChannel(UInt32, SInt16 mode, SInt64)
{
    ++gEngineRecues;
    gEngineLastRecueMode = mode;
    return noErr;
}

SInt32 FindMixerChannelForOutput(UInt8 kind, UInt8 port, UInt8 channel, SInt32)
{
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        if (c->layerPortKind[0] == kind && c->layerPort[0] == port && c->layerChannel[0] == channel)
            return static_cast<SInt32>(i);
    }
    return -1;
}
