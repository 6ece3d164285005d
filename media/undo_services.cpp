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
