#include "audio/engine_services.h"

SInt16 gEngineMode = 0;

UInt32 gRecordTrackRearms = 0;

OSErr RearmRecordTrack()
{
    ++gRecordTrackRearms;
    return 57;
}
