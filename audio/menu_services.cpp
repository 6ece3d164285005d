// Least forms of the audio engine's menu commands (see menu_services.h).

#include "audio/menu_services.h"


#include "editors/edit_services.h"
#include "songdb/SongModel.h"

UInt32 gAudioMenuMask = 0x7FFF;

bool SelectionHasAudio()
{
    if (!gCurrentSection) return false;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && TrackSetContains(gTrackSelection, t->number) && (t->kind == 1 || t->kind == 3)) return true;
    }
    return false;
}
