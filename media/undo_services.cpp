/*
 * Each call adds one to a global tally that other code can read.
 */
#include "media/undo_services.h"

UInt32 gAudioFileRecounts = 0;

void RecountAudioFileUse()
{
    ++gAudioFileRecounts;
}
