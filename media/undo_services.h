#pragma once
// The least of the audio-file side that the undo history and the section follow-up need. Audio
// files proper replace this file.

#include "platform/toolbox/MacTypes.h"

// Recomputes which audio files the song and its undo history still use.
void RecountAudioFileUse();
extern UInt32 gAudioFileRecounts;
// The document's movie (null when it has none), and reattaching it from the current track.
extern void* gDocumentMovie;
bool AttachMovieFromCurrentTrack();
// Whether a track record plays the movie (a movie track whose audio data holds it).
bool TrackPlaysMovie(const struct TrackRecord* track, void* movie);

// The movie's current time (in the movie's own units) and its active range; the document has
// one movie, whose time is kept here until movies are played.
UInt32 GetMovieCurrentTime(void* movie);
void SetMovieCurrentTime(void* movie, UInt32 time);
void ResetMovieActiveRange(void* movie);
extern UInt32 gMovieCurrentTime;
extern UInt32 gMovieRangeResets;
// The movie a movie track plays (null for other tracks), and the time stored in its audio
// state (0 when none is stored).
void* TrackMovie(const struct TrackRecord* track);
UInt32 StoredMovieTime(const struct TrackRecord* track);
void SetStoredMovieTime(const struct TrackRecord* track, UInt32 time);
