#pragma once
// The thumbnail strip of a movie track's row in the Sequence window: frames of the track's movie
// drawn at the x of their movie time, each with its time as a number. Frames come from a cache
// of small offscreen worlds (least recently used ones go first); frames not yet cached show as
// empty frames and are rendered a few at a time between draws, while the song stands, so that
// drawing never waits long. With thumbnails off (cache size 0) the row shows the movie's length
// as a bar.

#include <vector>

#include "platform/movie/Movies.h"
#include "platform/toolbox/MacTypes.h"

struct TrackRecord;

// The number of cached frames (0 or less: no thumbnails) and the thumbnail width in pixels.
void SetThumbnailCacheSize(SInt32 frames);
SInt32 ThumbnailCacheSize();
extern SInt16 gThumbnailWidth;
SInt32 CachedThumbnailCount();

// Draws the strip of the track's movie into the row's lane (the current port).
void DrawMovieLane(const TrackRecord* track, const Rect& lane);
// Renders missing frames of the strips last drawn, for at most `budgetMs`; true when frames
// were rendered (the Sequence window is then redrawn by the caller).
bool RenderPendingThumbnails(UInt32 budgetMs);
bool ThumbnailsPending();

// Forgets the cached frames of the movie (every movie for null) whose span touches the range
// (to 0: all of them), with its frame time lists.
void InvalidateThumbnails(Movie movie, TimeValue from, TimeValue to);

// The times of the strip's frames: for each step of `step` movie units from 0, the start of the
// first frame at or after it (the movie's duration when none is left), without repeats.
// A movie without frames is spaced by the step alone.
std::vector<TimeValue> BuildFrameTimes(const std::vector<TimeValue>& frames, TimeValue duration, TimeValue step);
