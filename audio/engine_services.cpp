#include "audio/engine_services.h"

SInt16 gEngineMode = 0;

UInt32 gRecordTrackRearms = 0;

OSErr RearmRecordTrack()
{
    ++gRecordTrackRearms;
    return 57;
}
std::atomic<SInt64> gEngineSamplePosition{0};
double gEngineSampleRate = 44100.0;
SInt32 gAudioOutputOffsetMs = 0;
