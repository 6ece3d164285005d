#pragma once
// The least of the audio-file side that the undo history and the section follow-up need. Audio
// files proper replace this file.

#include "media/DocumentMovie.h"  // the document's movie and the movies of movie tracks
#include "platform/toolbox/MacTypes.h"

// Recomputes which audio files the song and its undo history still use.
void RecountAudioFileUse();
extern UInt32 gAudioFileRecounts;
