#include "audio/engine_services.h"

#include "songdb/MixerTable.h"

SInt16 gEngineMode = 0;

void StopAudioEngine() {}

UInt32 gRecordTrackRearms = 0;

OSErr RearmRecordTrack()
{
    ++gRecordTrackRearms;
    return 57;
}
std::atomic<SInt64> gEngineSamplePosition{0};
double gEngineSampleRate = 44100.0;
SInt32 gAudioOutputOffsetMs = 0;

EngineChannel gEngineChannels[kMaxEngineChannels];
UInt32 gEngineChannelCount = 0;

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
