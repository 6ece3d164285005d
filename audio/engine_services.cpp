/*
 * Answers engine calls with fixed results and counts some of them; only the sample position is
 * live, loaded from an atomic.
 */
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

// Never calls fn; 0 also means no callback ended the walk.
SInt32 ForEachAudioChannel(AudioChannelFn, void*) { return 0; }
