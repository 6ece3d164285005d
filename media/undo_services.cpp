#include "media/undo_services.h"

UInt32 gAudioFileRecounts = 0;
void* gDocumentMovie = nullptr;

void RecountAudioFileUse()
{
    ++gAudioFileRecounts;
}

void WaitForOverviewWorker() {}

bool AttachMovieFromCurrentTrack()
{
    return false;
}

#include "media/media_services.h"
#include "songdb/SongRecords.h"

bool TrackPlaysMovie(const TrackRecord* track, void* movie)
{
    // Until movies are imported, a movie track's audio data names its movie in the stream slot.
    if (!track || track->kind != 2 || !movie) return false;
    Handle audio = track->audio.get();
    return audio && GetBlockSlot(audio, kAudioStateStream) == static_cast<Handle>(movie);
}
