#include "midi/undo_services.h"

#include "midi/InputPorts.h"
#include "midi/Scheduler.h"
#include "songdb/SongModel.h"

UInt8 gSyncMode = 0;
bool gExternalSyncChasing = false;
SInt32 gPlayEnd = 0;
SInt32 gSmpteOffset = 0;
TimeRecord gLocatePoints[8];
UInt16 gClockTempo = 1100;
UInt32 gPlayEndRecomputes = 0;
MidiInputPortBinding gMidiInputPorts[kMidiInputBindingCount];

void SetClockTempo(UInt16 tempo)
{
    gClockTempo = tempo;
}

void SetPlayRangeFromSelection() {}

void RecomputePlayEndAndLocate()
{
    ++gPlayEndRecomputes;
}

void RecomputeTrackLoopPosition(TrackRecord* track)
{
    (void)track;
}

TrackSet gThruTracks{};
UInt32 gPlayFlagNotices = 0;

void RouteThruToArmedTracks()
{
    gThruTracks = TrackSet{};
    gThruTracks.first = gThruTracks.last = 255;
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->number >= 99 || !(t->flags & kTrackArmed)) continue;
        TrackSetAdd(gThruTracks, t->number);
        if (gThruTracks.first == 255 || t->number < gThruTracks.first) gThruTracks.first = t->number;
        if (gThruTracks.last == 255 || t->number > gThruTracks.last) gThruTracks.last = t->number;
    }
    // What is played in is heard on the first armed track's output.
    const TrackRecord* first = gThruTracks.first == 255 ? nullptr : GetTrackRecordByNumber(gThruTracks.first);
    SetInputThruTarget(first ? TrackSendRoutine(first) : nullptr, first ? first->portChannel : 0);
}

void TellPlayersTrackFlagsChanged() { ++gPlayFlagNotices; }


SInt32 SmpteToSubframes(const UInt8 smpte[5])
{
    // hours, minutes, seconds, frames, subframes at 30 frames per second.
    return ((smpte[0] * 60 + smpte[1]) * 60 + smpte[2]) * 2400 + smpte[3] * 80 + smpte[4];
}

