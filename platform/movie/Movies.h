#pragma once
// The movie layer: movie files read and written through FFmpeg's libraries. A movie has one
// time scale (units per second), a duration in those units, a natural size, at most one visual
// track and one sound track. Its current time, rate and active segment are its own state; the
// frame at the current time is decoded into 32-bit pixels (the shared raster's byte order:
// blue, green, red, alpha). Every call on one movie comes from one thread at a time.

#include <functional>
#include <vector>

#include "platform/toolbox/MacTypes.h"

using TimeValue = SInt32;
using TimeScale = SInt32;

struct MovieRecord;
using Movie = MovieRecord*;

// Result codes of the layer (besides the file errors of the Toolbox layer).
constexpr OSErr invalidMovie = -2010;       // the file holds no stream that can be read
constexpr OSErr noMovieFound = -2048;       // not a movie file
constexpr OSErr cantCreateMovieErr = -2042; // no movie could be written there
constexpr OSErr movieEncodeErr = -2043;     // a frame or sound that could not be written

// Opens the movie file at the path: 0, fnfErr when there is no such file, noMovieFound when the
// file is no movie, invalidMovie when it has neither a visual nor a sound track.
OSErr OpenMovieAtPath(const char* path, Movie* movie);
void DisposeMovie(Movie movie);
// A second movie over the same file, with a reader and a time of its own (for drawing frames
// apart from the movie that plays).
OSErr CopyMovie(Movie movie, Movie* copy);

TimeScale GetMovieTimeScale(Movie movie);
TimeValue GetMovieDuration(Movie movie);
// The natural size of the frames (0 x 0 without a visual track).
void GetMovieNaturalSize(Movie movie, SInt32* width, SInt32* height);
bool MovieHasVideo(Movie movie);
bool MovieHasSound(Movie movie);
// The sound track's rate and channels (0 without one).
void GetMovieSoundFormat(Movie movie, SInt32* rate, SInt32* channels);

// The start times of the visual samples, ascending (empty without a visual track).
const std::vector<TimeValue>& GetMovieFrameTimes(Movie movie);
// The next (forward) or previous (backward) frame start after or before a time; -1 when
// there is none.
TimeValue GetMovieNextFrameTime(Movie movie, TimeValue time, bool forward);
// The average duration of up to the first `count` frames (0 without two frames).
double GetMovieAverageFrameDuration(Movie movie, int count);

// Current time, rate (16.16, 0 stopped) and active segment (duration -1: the whole movie).
TimeValue GetMovieTime(Movie movie);
void SetMovieTimeValue(Movie movie, TimeValue time);
Fixed GetMovieRate(Movie movie);
void SetMovieRate(Movie movie, Fixed rate);
void SetMovieActiveSegment(Movie movie, TimeValue start, TimeValue duration);
void GetMovieActiveSegment(Movie movie, TimeValue* start, TimeValue* duration);
void SetMovieLooping(Movie movie, bool loop);
// Advances the current time by the real time passed since the last call while the rate is not
// 0, kept inside the active segment (wrapping when looping).
void MoviesTask(Movie movie);

// Decodes the frame shown at the time and scales it into a width x height block of 32-bit
// pixels at `pixels` (rowBytes apart). Without a visual track the block is filled black.
OSErr DrawMovieFrame(Movie movie, TimeValue time, SInt32 width, SInt32 height, UInt8* pixels, SInt32 rowBytes);

// Decodes the whole sound track to interleaved 16-bit samples at the rate and channel count
// asked for (1 or 2), handing them over in blocks; the sink returns false to stop (the result
// is then userCanceledErr). invalidMovie without a sound track.
OSErr ExtractMovieSound(Movie movie, SInt32 rate, SInt32 channels,
                        const std::function<bool(const SInt16* samples, SInt32 frames)>& sink);

// The same a part at a time: a reader of the sound track (16-bit samples at the rate and channel
// count asked for) that decodes at least `frames` frames per read, unless the track ends first
// (*ended then says so), and that can be moved to a frame.
struct MovieSoundReaderRecord;
using MovieSoundReader = MovieSoundReaderRecord*;
OSErr OpenMovieSoundReader(Movie movie, SInt32 rate, SInt32 channels, MovieSoundReader* reader);
OSErr ReadMovieSound(MovieSoundReader reader, SInt32 frames,
                     const std::function<bool(const SInt16* samples, SInt32 frames)>& sink, bool* ended);
OSErr SeekMovieSound(MovieSoundReader reader, SInt64 frame);
void CloseMovieSoundReader(MovieSoundReader reader);

// Writing a movie: a QuickTime file with one visual track (MPEG-4 part 2 frames of the size
// given, at frameRate frames per second) and, when channels is 1 or 2, one 16-bit sound track.
struct MovieWriterRecord;
using MovieWriter = MovieWriterRecord*;
// `quality` is the frames' quantiser, 1 (best) to 31 (least).
OSErr CreateMovieWriter(const char* path, SInt32 width, SInt32 height, SInt32 frameRate, SInt32 soundRate,
                        SInt32 channels, MovieWriter* writer, SInt32 quality = 3);
// The next frame, from 32-bit pixels of the writer's size.
OSErr WriteMovieFrame(MovieWriter writer, const UInt8* pixels, SInt32 rowBytes);
OSErr WriteMovieSound(MovieWriter writer, const SInt16* samples, SInt32 frames);
// Ends the file (finish true) or gives it up and deletes it; the writer is disposed either way.
OSErr CloseMovieWriter(MovieWriter writer, bool finish);
