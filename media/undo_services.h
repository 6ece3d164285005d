#pragma once
// The least of the audio-file side that the undo history and the section follow-up need. Audio
// files proper replace this file.

#include "platform/toolbox/MacTypes.h"

// Recomputes which audio files the song and its undo history still use.
void RecountAudioFileUse();
extern UInt32 gAudioFileRecounts;
// Waits until the waveform-overview worker is idle.
void WaitForOverviewWorker();
// The document's movie (null when it has none), and reattaching it from the current track.
extern void* gDocumentMovie;
bool AttachMovieFromCurrentTrack();
// Whether a track record plays the movie (a movie track whose audio data holds it).
bool TrackPlaysMovie(const struct TrackRecord* track, void* movie);
