/*
 * Defines the shared transport state and counts play-end and play-flag notices; the range and loop
 * calls change nothing.
 */
#include "midi/undo_services.h"


UInt8 gSyncMode = 0;
bool gExternalSyncChasing = false;
SInt32 gPlayEnd = 0;
SInt32 gSmpteOffset = 0;
TimeRecord gLocatePoints[8];
UInt32 gPlayEndRecomputes = 0;
MidiInputPortBinding gMidiInputPorts[kMidiInputBindingCount];

void SetPlayRangeFromSelection() {}

void RecomputePlayEndAndLocate()
{
    ++gPlayEndRecomputes;
}

void RecomputeTrackLoopPosition(TrackRecord* track)
{
    (void)track;
}

UInt32 gPlayFlagNotices = 0;

void TellPlayersTrackFlagsChanged() { ++gPlayFlagNotices; }


// A second is 30 frames of 80 subframes, so 0:00:01:02:05 gives 2400 + 160 + 5 = 2565.
SInt32 SmpteToSubframes(const UInt8 smpte[5])
{
    // hours, minutes, seconds, frames, subframes at 30 frames per second.
    return ((smpte[0] * 60 + smpte[1]) * 60 + smpte[2]) * 2400 + smpte[3] * 80 + smpte[4];
}

