#pragma once
// The song's movies. A movie lives on a movie track (track kind 2, output port kind 127): the
// track's audio block keeps the movie's time scale as its rate, the index of the movie's entry
// in the audio file table at +82 (u16) and the movie itself in its stream slot. The movie is
// owned by its table entry (kind 1, the open movie in the entry's file field), so the copies of
// a track that undo and the clipboard keep share it, and it goes with the table. The document
// movie is the one the Movie window shows and the transport drives.

#include <functional>

#include "media/AudioFileNames.h"
#include "media/MovieExportSettings.h"
#include "platform/movie/Movies.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

struct TrackRecord;
struct AudioFileEntry;

constexpr UInt8 kMoviePortKind = 127;
constexpr int kMovieStateEntry = 82;     // u16 index of the movie's table entry
constexpr int kMovieStateId = 84;        // u16 the movie's number in its file
constexpr OSErr kNoUsableMovieTracksErr = 63;  // "Movie has no video or audio tracks that can be used..."
constexpr SInt64 kMovieSyncTimeScale = 65536000;

// The document movie (null without one).
extern void* gDocumentMovie;
inline Movie DocumentMovie() { return static_cast<Movie>(gDocumentMovie); }

// The movie a movie track plays (null for other tracks), and whether a track plays a movie.
void* TrackMovie(const TrackRecord* track);
bool TrackPlaysMovie(const TrackRecord* track, void* movie);
// The movie time stored in a movie track's audio block (0 when none).
UInt32 StoredMovieTime(const TrackRecord* track);
void SetStoredMovieTime(const TrackRecord* track, UInt32 time);
UInt32 GetMovieCurrentTime(void* movie);
void SetMovieCurrentTime(void* movie, UInt32 time);
// Clears the movie's active segment and its looping.
void ResetMovieActiveRange(void* movie);

// The movie box fitted to an area: halved in both dimensions until it fits.
void FitMovieBox(SInt32 width, SInt32 height, SInt32 areaWidth, SInt32 areaHeight, SInt32* outWidth,
                 SInt32* outHeight);

// Song time and movie time: the movie's time 0 is the section's start.
TimeValue MovieTimeForTick(Movie movie, SInt32 tick);
SInt32 MovieTimeToTicks(Movie movie, TimeValue time);
// Sets the document movie to the tick's time; 1 when the tick lies past the movie's end.
SInt32 SetMovieTimeToTick(SInt32 tick);

// Opens a movie file into the song: the movie becomes the document movie on a movie track (the
// track that already holds this file, else a new one named after the file), registered in the
// audio file table; with splitSound the movie's sound becomes an audio track of its own (a
// temporary AIFF in the audio folder). 0, 63 for a movie without usable tracks, or the error.
OSErr AttachMovieFile(const FSSpec* spec, bool splitSound);
// The sound of any file the movie layer reads (a movie, or audio in a format the program has
// no reader of) into a new AIFF working file in the audio folder; 105 when it has none.
OSErr ConvertMovieSoundToAiff(const FSSpec* source, AudioFileSpecRecord* out);
// The movie file becomes the track's movie (and the document movie), in place of the one the
// track played.
OSErr ReplaceTrackMovie(TrackRecord* track, const FSSpec* spec);
// File > Import Movie..., and a movie file opened (by a drop, a recent movie): the movie goes
// into the song with its sound, is offered again under File > Import Movie and is shown.
void ImportMovieCommand();
OSErr ImportMovieFile(const FSSpec* spec);
// The current track's movie becomes the document movie (shown in the Movie window); false when
// the current track plays none.
bool AttachMovieFromCurrentTrack();
// After a document is read: opens the movies of its movie entries and hands each movie track
// its movie. An entry whose movie cannot be opened is flagged skip, and the song opens.
OSErr OpenMovieEntries(const FSSpec* document);
// Disposes the movie an entry holds (from the table's own disposal).
void DisposeMovieEntry(AudioFileEntry* entry);

// The movie written whole into a new movie file: its frames at its own frame rate and its
// sound. File > Export As Movie... writes the document movie into the audio folder, named
// after its track.
// `progress` (when given) hears the share done, 0 to 1, and stops the export (userCanceledErr,
// no file left) by returning false.
// `settings` (when given) choose the frame rate, size, quality and sound; else the movie's own.
OSErr ExportDocumentMovieToFile(Movie movie, const FSSpec* output,
                                const std::function<bool(double done)>& progress = {},
                                const MovieExportSettings* settings = nullptr);
// The export with the settings in force (asked for first while Alt is held), under the progress
// window; userCanceledErr when the settings or the export were cancelled (no file is left).
OSErr ExportMovieWithSettings(Movie movie, const FSSpec* output);
void ExportAsMovieCommand();

// Moves the open progress window's bar to the share done (0 to 1); false once Stop was pressed.
bool ProgressSink(double done);

// The Movie window: drawing and the idle task that follows the song position.
void OpenMovieWindow();
void DrawMovieWindow(GrafPtr port);
void MovieWindowIdle();
// Transport start and stop for the document movie.
void StartDocumentMovie(SInt32 tick);
void StopDocumentMovie();

// The document's movie time base at scale 65536000 (1/65536 ms); false without a movie. Safe
// from the clock thread.
bool GetMovieTimeBase(SInt64* time);
// The document movie's playback rate in 16.16 (0x10000 normal).
void SetMovieRate(SInt32 rate);
extern SInt32 gMovieRate;
// The current movie track's duration in ticks (0 without a movie).
SInt32 MovieDurationTicks();
