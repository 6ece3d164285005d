#include "media/undo_services.h"

UInt32 gAudioFileRecounts = 0;
void* gDocumentMovie = nullptr;

void RecountAudioFileUse()
{
    ++gAudioFileRecounts;
}

bool AttachMovieFromCurrentTrack()
{
    return false;
}

#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/SongRecords.h"

bool TrackPlaysMovie(const TrackRecord* track, void* movie)
{
    // Until movies are imported, a movie track's audio data names its movie in the stream slot.
    if (!track || track->kind != 2 || !movie) return false;
    Handle audio = track->audio.get();
    return audio && GetBlockSlot(audio, kAudioStateStream) == static_cast<Handle>(movie);
}

#include <cstring>

UInt32 gMovieCurrentTime = 0;
UInt32 gMovieRangeResets = 0;

UInt32 GetMovieCurrentTime(void* movie)
{
    return movie ? gMovieCurrentTime : 0;
}

void SetMovieCurrentTime(void* movie, UInt32 time)
{
    if (movie) gMovieCurrentTime = time;
}

void ResetMovieActiveRange(void* movie)
{
    if (movie) ++gMovieRangeResets;
}

void* TrackMovie(const TrackRecord* track)
{
    if (!track || track->kind != 2) return nullptr;
    Handle audio = track->audio.get();
    if (!audio || GetHandleSize(audio) < kChannelAudioStateSize) return nullptr;
    return GetBlockSlot(audio, kAudioStateStream);
}

UInt32 StoredMovieTime(const TrackRecord* track)
{
    if (!TrackMovie(track)) return 0;
    UInt32 t;
    std::memcpy(&t, *track->audio.get() + kAudioStateOld40, 4);
    return t;
}

void SetStoredMovieTime(const TrackRecord* track, UInt32 time)
{
    if (!TrackMovie(track)) return;
    std::memcpy(*track->audio.get() + kAudioStateOld40, &time, 4);
}
