/*
 * Ties movie files to tracks of the song, runs the document's movie along with the transport,
 * shows it in the Movie window, and extracts or exports it. An open movie is held by an entry of
 * the audio file table, and a movie track carries a pointer to it in its audio block.
 * MovieWindowIdle drives playback: it starts and stops the clock with the transport, moves the
 * movie to the song's tick and redraws when the frame changes. When a document is read, the table
 * entries are opened first and the track pointers are set from them afterwards.
 */
#include "media/DocumentMovie.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/MovieThumbnails.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFileIO.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/SampleFormats.h"
#include "media/media_services.h"
#include "media/menu_services.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/undo_services.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/ModifierKeys.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/EditorPanes.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"
#include "shell/ProgressWindow.h"
#include "shell/RecentFiles.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/KnownFiles.h"
#include "songdb/MissingFile.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongRecords.h"
#include "songdb/TrackLength.h"

void* gDocumentMovie = nullptr;
// A 16.16 fixed-point rate: 0x10000 is normal speed, 0x8000 would be half speed.
SInt32 gMovieRate = 0x10000;

namespace {

// The name field holds a full path as a Pascal string: byte 0 is the length and the text follows
// without a terminator, so the length has to be passed along.
std::string PathOfSpec(const FSSpec* spec) { return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]); }

std::string LeafOf(const FSSpec* spec)
{
    const std::string path = PathOfSpec(spec);
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives null while the document has no name of its own, so that aliases are then made and resolved
// without a base file.
const FSSpec* DocumentSpecOrNull() { return gDocumentFile.spec.name[0] ? &gDocumentFile.spec : nullptr; }

// Gives the audio block of a movie track, or null when the track is not of kind 2 or its block is
// too small. The size check lets callers read and write fields at fixed offsets without checking
// again.
Handle MovieBlock(const TrackRecord* track)
{
    if (!track || track->kind != 2) return nullptr;
    Handle audio = track->audio.get();
    if (!audio || GetHandleSize(audio) < kChannelAudioStateSize) return nullptr;
    return audio;
}

// The clock thread reads the movie's time base while the user interface runs the movie: the
// base is kept apart, in atomics, as the movie time at the last start and the real time then.
struct MovieClock {
    std::atomic<bool> valid{false};
    std::atomic<bool> running{false};
    std::atomic<SInt64> startValue{0};  // 1/65536 ms
    std::atomic<SInt64> startMicros{0};
    std::atomic<SInt32> rate{0x10000};
};
MovieClock gClock;

SInt64 NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Current clock time in 1/65536 ms. Microseconds times a 16.16 rate, divided by 1000, give that
// unit directly: 2000 µs at 0x10000 is 2000 x 65536 / 1000 = 131072, which is 2 ms. While the
// clock stands, the value is just the stored start value.
SInt64 ClockValue()
{
    SInt64 value = gClock.startValue.load();
    if (gClock.running.load()) value += (NowMicros() - gClock.startMicros.load()) * gClock.rate.load() / 1000;
    return value;
}

// Needs a document movie, since it reads the movie's time scale to turn movie units into clock
// units.
void SetClockTo(TimeValue time, bool running)
{
    Movie m = DocumentMovie();
    const TimeScale scale = std::max<TimeScale>(1, GetMovieTimeScale(m));
    // Running is cleared before the start values change and set again after them, so a reader that
    // comes in between gets a standing value and not the new start value with time counted from
    // the old start.
    gClock.running.store(false);
    gClock.startValue.store(static_cast<SInt64>(time) * kMovieSyncTimeScale / scale);
    gClock.startMicros.store(NowMicros());
    gClock.running.store(running);
}

// -1 means that no frame has been drawn yet, which makes the next idle pass draw one.
TimeValue gShownTime = -1;       // the movie time of the frame the window shows
void* gShownMovie = nullptr;
std::vector<UInt8> gFramePixels;  // the window's frame at its box size
SInt32 gFrameWidth = 0, gFrameHeight = 0;
TimeValue gLastMovieTime = 0;     // the time SetMovieTimeToTick remembered

// Messages of the progress window ('STR#' 506) and its range.
constexpr SInt16 kExportingMovieMessage = 12, kExtractingSoundMessage = 19, kConvertingSoundMessage = 33;
constexpr SInt64 kProgressSteps = 1000;

}  // namespace

// Passes a fraction from 0 to 1 to the progress window and returns false once the user has stopped
// it. Extraction and export hand this result on as their signal to break off.
bool ProgressSink(double done)
{
    return SetProgressPosition(static_cast<SInt64>(std::clamp(done, 0.0, 1.0) * kProgressSteps)) != kProgressStopped;
}

// ---------------------------------------------------------------------------------------------
// Tracks and their movies.

void* TrackMovie(const TrackRecord* track)
{
    Handle block = MovieBlock(track);
    return block ? GetBlockSlot(block, kAudioStateStream) : nullptr;
}

// The test for a null movie matters: a movie track whose file did not open has a null pointer too
// and would otherwise match.
bool TrackPlaysMovie(const TrackRecord* track, void* movie) { return movie && TrackMovie(track) == movie; }

// The time is kept in the track's audio block, not in the movie, and is copied bytewise because
// the field sits at a raw offset. A track without an open movie reads as 0, and setting its time
// does nothing.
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

UInt32 GetMovieCurrentTime(void* movie) { return movie ? static_cast<UInt32>(GetMovieTime(static_cast<Movie>(movie))) : 0; }

void SetMovieCurrentTime(void* movie, UInt32 time)
{
    if (movie) SetMovieTimeValue(static_cast<Movie>(movie), static_cast<TimeValue>(time));
}

void ResetMovieActiveRange(void* movie)
{
    if (!movie) return;
    SetMovieActiveSegment(static_cast<Movie>(movie), 0, -1);
    SetMovieLooping(static_cast<Movie>(movie), false);
}

// Halves both sides until the picture fits, so it shrinks by powers of two and is never enlarged.
// A 1920 x 1080 movie in a 1000 x 700 area becomes 960 x 540. The loop stops when a side reaches
// 1, and neither result is below 1.
void FitMovieBox(SInt32 width, SInt32 height, SInt32 areaWidth, SInt32 areaHeight, SInt32* outWidth, SInt32* outHeight)
{
    while (width > 1 && height > 1 && (width > areaWidth || height > areaHeight)) {
        width /= 2;
        height /= 2;
    }
    *outWidth = std::max<SInt32>(width, 1);
    *outHeight = std::max<SInt32>(height, 1);
}

// Goes from tick to microseconds through the current section's timing, then to movie units. A tick
// below 1 counts as 1. At a time scale of 600, a tick two seconds into the section gives 2000000 x
// 600 / 1000000 = 1200. Without a movie or a section the result is 0.
TimeValue MovieTimeForTick(Movie movie, SInt32 tick)
{
    if (!movie || !gCurrentSection) return 0;
    const SInt64 us = TickToMicroseconds(gCurrentSection, std::max<SInt32>(tick, 1));
    return static_cast<TimeValue>(std::min<SInt64>(us * GetMovieTimeScale(movie) / 1000000, 0x7FFFFFFF));
}

// The way back from movie units to a tick. A negative time counts as 0, and the microseconds are
// capped at 32 bits, about 71 minutes, before the conversion. Without a movie or a section the
// answer is tick 1, the first tick.
SInt32 MovieTimeToTicks(Movie movie, TimeValue time)
{
    if (!movie || !gCurrentSection) return 1;
    const SInt64 us = static_cast<SInt64>(std::max<TimeValue>(time, 0)) * 1000000 / std::max<TimeScale>(1, GetMovieTimeScale(movie));
    return MicrosecondsToTick(gCurrentSection, static_cast<UInt32>(std::min<SInt64>(us, 0xFFFFFFFFLL)));
}

// Returns 1 when the tick lies past the movie's end. The movie is then left where it was, so its
// last position stays on show while the song goes on. Returns 0 when the movie was moved or when
// there is none.
SInt32 SetMovieTimeToTick(SInt32 tick)
{
    Movie m = DocumentMovie();
    if (!m) return 0;
    const TimeValue t = MovieTimeForTick(m, tick);
    gLastMovieTime = t;
    if (t > GetMovieDuration(m)) return 1;
    SetMovieTimeValue(m, t);
    return 0;
}

SInt32 MovieDurationTicks()
{
    Movie m = static_cast<Movie>(TrackMovie(gCurrentTrack));
    return m ? MovieTimeToTicks(m, GetMovieDuration(m)) : 0;
}

// ---------------------------------------------------------------------------------------------
// The time base.

bool GetMovieTimeBase(SInt64* time)
{
    // The clock is valid only while a document movie is set; without one the caller's time is left
    // untouched.
    if (!gClock.valid.load()) return false;
    *time = ClockValue();
    return true;
}

void SetMovieRate(SInt32 rate)
{
    gMovieRate = rate;
    // A standing movie stays standing: the new rate is handed to it only when it is already
    // moving.
    if (Movie m = DocumentMovie()) SetMovieRate(m, GetMovieRate(m) ? rate : 0);
    if (gClock.running.load()) {
        // The time reached so far is taken at the old rate before the new one is stored. Without
        // this new start point, the whole stretch since the last start would be recounted at the
        // new rate and the clock would jump.
        const SInt64 now = ClockValue();
        gClock.running.store(false);
        gClock.startValue.store(now);
        gClock.startMicros.store(NowMicros());
        gClock.rate.store(rate);
        gClock.running.store(true);
    } else {
        gClock.rate.store(rate);
    }
}

// Starts movie and clock from the same tick at normal speed. The movie is placed first, then set
// moving, and the clock starts last.
void StartDocumentMovie(SInt32 tick)
{
    Movie m = DocumentMovie();
    if (!m) return;
    SetMovieTimeToTick(tick);
    SetMovieRate(m, 0x10000);
    gClock.rate.store(0x10000);
    SetClockTo(MovieTimeForTick(m, tick), true);
}

void StopDocumentMovie()
{
    Movie m = DocumentMovie();
    if (!m) return;
    SetMovieRate(m, 0);
    // The time reached is saved while the clock still runs, because ClockValue adds the elapsed
    // time only then. Afterwards the clock stands at that value.
    gClock.startValue.store(ClockValue());
    gClock.running.store(false);
}

// ---------------------------------------------------------------------------------------------
// The Movie window.

namespace {

RECT MainClientArea()
{
    RECT r{0, 0, 1000, 700};
    if (gMainWindow) GetClientRect(gMainWindow, &r);
    return r;
}

// Changes the movie that window and clock follow. It stops the clock, makes it valid only if there
// is a movie, and forgets the frame on show so that the next idle pass draws afresh. The movie
// itself is neither opened nor disposed here.
void SetDocumentMovie(Movie m)
{
    gDocumentMovie = m;
    gClock.running.store(false);
    gClock.valid.store(m != nullptr);
    gShownTime = -1;
    gShownMovie = nullptr;
}

}  // namespace

// Makes the movie the document's movie and sizes the window to it. With a null movie it only
// detaches the present one and leaves the window's size and title alone.
void ShowMovieInWindow(Movie m, const std::string& title)
{
    SetDocumentMovie(m);
    if (!m) return;
    SInt32 w = 0, h = 0;
    GetMovieNaturalSize(m, &w, &h);
    // A movie with sound alone has no picture to fit: it gets a strip 160 wide, and the window
    // call below raises the height of 0 to 1.
    if (!MovieHasVideo(m)) {
        w = 160;
        h = 0;
    }
    const RECT area = MainClientArea();
    SInt32 fw = w, fh = h;
    if (h > 0) FitMovieBox(w, h, area.right - area.left, area.bottom - area.top, &fw, &fh);
    gFrameWidth = fw;
    gFrameHeight = h > 0 ? fh : 0;
    if (gMovieWindow && gMovieWindow->window) {
        HWND hwnd = gMovieWindow->window;
        RECT window{}, client{};
        GetWindowRect(hwnd, &window);
        GetClientRect(hwnd, &client);
        // SetWindowPos takes the outer size, but the picture must fill the client area. The
        // difference between the two rectangles is the border and title bar, and it is added to
        // the picture's size.
        const int extraW = (window.right - window.left) - (client.right - client.left);
        const int extraH = (window.bottom - window.top) - (client.bottom - client.top);
        SetWindowPos(hwnd, nullptr, 0, 0, gFrameWidth + extraW, std::max<SInt32>(gFrameHeight, 1) + extraH,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowTextA(hwnd, title.empty() ? "QuickTime" : title.c_str());
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

void OpenMovieWindow()
{
    WindowRecord* record = StaticRecordForKind(kMovieKind);
    if (record) OpenWindowFromResource(&gMovieWindow, 363, record, kMovieKind, 0);
    // The movie layer reads movie files: File > Import Movie is offered.
    gMovieMenuFacts.optionByte |= kMovieImportAvailable;
    // The movie layer offers what effects need.
    gMovieMenuFacts.toolboxVersion = 0x07000000;
}

// Draws the document movie's present frame into the whole client area. The pixels are kept between
// calls and rendered again only when the movie, the client size or the movie time has changed, so
// a plain repaint just copies them.
void DrawMovieWindow(GrafPtr port)
{
    HWND hwnd = PortWindow(port);
    if (!hwnd) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const SInt32 cw = client.right - client.left, ch = client.bottom - client.top;
    if (cw <= 0 || ch <= 0) return;
    Movie m = DocumentMovie();
    const SInt32 w = cw, h = ch;
    if (m && (gShownMovie != m || gFramePixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4 ||
              gShownTime != GetMovieTime(m))) {
        gFramePixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        DrawMovieFrame(m, GetMovieTime(m), w, h, gFramePixels.data(), w * 4);
        gShownMovie = m;
        gShownTime = GetMovieTime(m);
    } else if (!m) {
        // Without a movie the window is filled with zero pixels, which show as black.
        gFramePixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        gShownMovie = nullptr;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height tells Windows that the rows run from top to bottom, the order of the
    // buffer. A positive one would show the picture upside down.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = GetDC(hwnd);
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h),
                      gFramePixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(hwnd, dc);
}

// Called again and again, this keeps the menu facts, the thumbnails, the movie clock and the
// window in step with the song. The clock is handled before the visibility test, so the movie
// follows the transport even when its window is hidden.
void MovieWindowIdle()
{
    // What the Video menu needs: a selected track that plays a movie.
    bool selected = false;
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount && !selected; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        selected = t && TrackSetContains(gTrackSelection, t->number) && TrackMovie(t);
    }
    gMovieMenuFacts.movieTrackSelected = selected;
    // The movie tracks' thumbnails still to render, a few at a time.
    if (ThumbnailsPending() && RenderPendingThumbnails(40)) RedrawSequenceWindowAndLanes();
    Movie m = DocumentMovie();
    if (!m) return;
    // The movie runs while the song plays and stands still with it.
    const bool running = gTransportRunning != 0;
    // The clock's tick while the song plays, the locate position while it stands.
    const SInt32 tick = running ? gCurrentTick.load() : gPlayPosition.tick;
    // The clock's own running flag shows whether the movie has been started, so start and stop
    // happen once per change of the transport and not on each pass.
    if (running && !gClock.running.load()) StartDocumentMovie(tick);
    if (!running && gClock.running.load()) StopDocumentMovie();
    // It shows the frame at the song position, played or located.
    SetMovieTimeToTick(tick);
    if (!gMovieWindow || !gMovieWindow->window || !IsWindowVisible(gMovieWindow->window)) return;
    const TimeValue t = GetMovieTime(m);
    const TimeValue shown = gShownTime;
    // Compares frames, not times: both the present and the last shown time are turned into a frame
    // time by the same search, which begins one unit later so that a time exactly on a frame start
    // counts. Nothing is drawn while both lie in the same frame.
    const TimeValue before = GetMovieNextFrameTime(m, t + 1, false);
    const TimeValue shownFrame = shown < 0 ? -2 : GetMovieNextFrameTime(m, shown + 1, false);
    if (gShownMovie != m || before != shownFrame) {
        // Drawn at once: while the song plays, paints wait behind the clock's work.
        if (gMovieWindow->port) DrawMovieWindow(gMovieWindow->port);
    } else {
        gShownTime = t;  // the same frame: nothing to draw
    }
}

// ---------------------------------------------------------------------------------------------
// Attaching movies.

namespace {

// The table entry of a movie file: the one already listed, else a new one.
OSErr MovieEntryFor(const FSSpec* spec, Movie* movie, SInt32* index)
{
    *movie = nullptr;
    *index = -1;
    // Entries that are not movies, have no alias, are not open or are marked as skipped are passed
    // over. A match returns the movie that is already open, so two tracks with the same file share
    // one movie.
    for (UInt32 i = 0; i < gAudioFileCount; ++i) {
        AudioFileEntry* e = AudioFileEntryAt(i);
        if (!e || e->kind != 1 || !e->alias || !e->openFile || (e->flags & kAudioFileSkip)) continue;
        FSSpec found{};
        Boolean changed = false;
        if (ResolveAlias(DocumentSpecOrNull(), e->alias, &found, &changed) == noErr &&
            PathOfSpec(&found) == PathOfSpec(spec)) {
            *movie = static_cast<Movie>(e->openFile);
            *index = static_cast<SInt32>(i);
            return noErr;
        }
    }
    Movie m = nullptr;
    if (const OSErr e = OpenMovieAtPath(PathOfSpec(spec).c_str(), &m); e != noErr)
        return e == invalidMovie ? kNoUsableMovieTracksErr : e;
    Handle alias = nullptr;
    // Until the entry is filled in, the movie and the alias belong to this function, so each
    // failure from here on has to dispose of what was made so far.
    if (const OSErr e = NewAlias(DocumentSpecOrNull(), spec, &alias); e != noErr) {
        DisposeMovie(m);
        return e;
    }
    if (!gAudioFiles) gAudioFiles = NewHandleClear(0);
    const Size size = gAudioFiles ? GetHandleSize(gAudioFiles) : 0;
    if (gAudioFiles) SetHandleSize(gAudioFiles, size + kAudioFileEntrySize);
    // MemError reports on the SetHandleSize just before it, so no other memory call may come
    // between them.
    if (!gAudioFiles || MemError() != noErr) {
        DisposeHandle(alias);
        DisposeMovie(m);
        return memFullErr;
    }
    // The old size gives the index of the new entry: a table of three entries grows by one and the
    // new slot is 3, with id 4.
    const UInt32 slot = static_cast<UInt32>(size / kAudioFileEntrySize);
    AudioFileEntry* e = AudioFileEntryAt(slot);
    std::memset(e, 0, sizeof *e);
    e->kind = 1;
    e->alias = alias;
    e->openFile = m;
    e->id = slot + 1;
    // The entry's value: the average frame duration in movie units (33.333332 without frames).
    const double frame = GetMovieAverageFrameDuration(m, 16);
    e->rate = frame > 0 ? static_cast<float>(frame) : 33.333332f;
    gAudioFileCount = std::max<UInt32>(gAudioFileCount, slot + 1);
    *movie = m;
    *index = static_cast<SInt32>(slot);
    return noErr;
}

// The track of the current section that already plays the movie.
bool FindTrackOfMovie(Movie movie, UInt16* track)
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (TrackPlaysMovie(GetNthTrackRecord(i), movie)) {
            *track = i;
            return true;
        }
    return false;
}

// The movie's sound, at its own rate (two channels at most), into a new AIFF in the audio
// folder; the file is the program's own working file.
OSErr WriteMovieSoundFile(Movie m, const FSSpec* source, AudioFileSpecRecord* out)
{
    // Here a movie without usable sound ends with invalidMovie before a file is made.
    // ConvertMovieSoundToAiff turns that code into its own error.
    SInt32 rate = 0, channels = 0;
    GetMovieSoundFormat(m, &rate, &channels);
    channels = std::min<SInt32>(channels, 2);
    if (rate <= 0 || channels <= 0) return invalidMovie;
    static const unsigned char kExtension[] = "\4.AIF";
    Str255 base{};
    const std::string leaf = LeafOf(source);
    // A Pascal string holds at most 255 characters, so a longer leaf name is cut.
    base[0] = static_cast<UInt8>(std::min<size_t>(leaf.size(), 255));
    std::memcpy(base + 1, leaf.data(), base[0]);
    if (!MakeFileSpecInAudioFolder(out, kExtension, base, true)) return bdNamErr;
    if (const OSErr e = FSpCreate(&out->spec, FourCharCode("VLTx"), kFileTypeAiff, -1); e != noErr) return e;
    FileHandle file = kInvalidFileHandle;
    OSErr err = OpenFileSpec(&out->spec, kFileReadWritePermission, &file);
    if (err == noErr) {
        // The header goes first with length 0, to reserve its place ahead of the samples. The true
        // length is known only after the extraction.
        err = CreateAiffFile(file, static_cast<SInt16>(channels), static_cast<float>(rate), 16, kFormatNone, 0);
        UInt64 written = 0;
        std::vector<UInt8> bytes;
        SInt32 w = 0, h = 0;
        GetMovieNaturalSize(m, &w, &h);
        // The expected number of sound frames, used for progress alone: 6000 units at scale 600
        // are 10 seconds, or 441000 frames at 44100 Hz. The minimum of 1 keeps the division below
        // from dividing by zero.
        const double total = std::max(1.0, static_cast<double>(GetMovieDuration(m)) / std::max(1, GetMovieTimeScale(m)) * rate);
        OpenProgressWindow(w > 0 ? kExtractingSoundMessage : kConvertingSoundMessage, 0, kProgressSteps, nullptr, 15, 0,
                           nullptr);
        SInt64 done = 0;
        if (err == noErr)
            err = ExtractMovieSound(m, rate, channels, [&](const SInt16* s, SInt32 frames) {
                done += frames;
                if (!ProgressSink(static_cast<double>(done) / total)) return false;
                const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
                // An AIFF file stores its sizes in 32 bits. The extraction stops before the sample
                // bytes come near that limit, with some room left for the header.
                if (written + n * 2 > 0xFFFFFF00u - 256) return false;
                bytes.resize(n * 2);
                for (size_t i = 0; i < n; ++i) {
                    // AIFF samples are big-endian, so the high byte goes first: 0x1234 is written
                    // as 12 34.
                    const UInt16 v = static_cast<UInt16>(s[i]);
                    bytes[2 * i] = static_cast<UInt8>(v >> 8);
                    bytes[2 * i + 1] = static_cast<UInt8>(v);
                }
                if (WriteAll(file, bytes.data(), static_cast<UInt32>(bytes.size())) != noErr) return false;
                written += bytes.size();
                return true;
            });
        CloseProgressWindow();
        // The file is rewound and the header written over the first one. Format, channels and rate
        // are the same as before and only the length differs, so the samples behind it keep their
        // place.
        if (err == noErr) err = SeekFile(file, 0);
        if (err == noErr)
            err = CreateAiffFile(file, static_cast<SInt16>(channels), static_cast<float>(rate), 16, kFormatNone,
                                 static_cast<UInt32>(written));
        // The file is closed on failure too, because it is deleted below. An error from closing
        // counts only if nothing failed earlier.
        const OSErr closed = CloseFileHandle(file);
        if (err == noErr) err = closed;
    }
    if (err != noErr) {
        FSpDelete(&out->spec);
        out->made = 0;
    }
    return err;
}

}  // namespace

// Converts the sound of a movie file without adding the movie to the song: it opens the file for
// itself, bypassing the table, and disposes of it at the end. Failure to open it and missing sound
// both come back as kConversionComponentErr.
OSErr ConvertMovieSoundToAiff(const FSSpec* source, AudioFileSpecRecord* out)
{
    *out = AudioFileSpecRecord{};
    Movie m = nullptr;
    if (OpenMovieAtPath(PathOfSpec(source).c_str(), &m) != noErr) return kConversionComponentErr;
    OSErr err = MovieHasSound(m) ? WriteMovieSoundFile(m, source, out) : kConversionComponentErr;
    if (err == invalidMovie || err == noMovieFound) err = kConversionComponentErr;
    DisposeMovie(m);
    return err;
}

// Puts a movie on a track of the current section and shows it; with splitSound its sound also
// becomes an audio file of the song. The movie is attached completely before the sound is
// extracted, so an error from the sound part does not take the movie off its track.
OSErr AttachMovieFile(const FSSpec* spec, bool splitSound)
{
    if (!spec || !gCurrentSection) return paramErr;
    Movie m = nullptr;
    SInt32 index = -1;
    if (const OSErr e = MovieEntryFor(spec, &m, &index); e != noErr) return e;
    if (!MovieHasVideo(m) && !MovieHasSound(m)) return kNoUsableMovieTracksErr;
    // The track that already holds this movie, else a new movie track named after the file.
    UInt16 existing = 0;
    if (FindTrackOfMovie(m, &existing)) {
        SelectTrackRecord(existing);
    } else {
        if (const OSErr e = PrepareAudioTrack(kMoviePortKind); e != noErr) return e;
        // The shared blank record stands for no track at all; writing movie fields into it would
        // change what every user of that record sees.
        if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return kNoTrackForAudioErr;
        gCurrentTrack->kind = 2;
        gCurrentTrack->portKind = kMoviePortKind;
        SetTrackNameFromFile(spec);
        if (!gCurrentTrack->audio.get()) {
            if (const OSErr e = NewAudioStateHandle(&gCurrentTrack->audio); e != noErr) return e;
        }
        Handle block = gCurrentTrack->audio.get();
        // For a movie track the rate field holds the movie's time scale, in units per second, as a
        // 4-byte float.
        const float rate = static_cast<float>(GetMovieTimeScale(m));
        std::memcpy(*block + kAudioStateRate, &rate, 4);
        const UInt16 entry = static_cast<UInt16>(index), id = 1;
        std::memcpy(*block + kMovieStateEntry, &entry, 2);
        std::memcpy(*block + kMovieStateId, &id, 2);
        // The block holds a plain pointer to the movie, while the table entry owns it. The entry
        // index stored above is what links the track to its movie again when a document is read.
        SetBlockSlot(block, kAudioStateStream, reinterpret_cast<Handle>(m));
        if (AudioFileEntry* e = AudioFileEntryAt(static_cast<UInt32>(index))) {
            e->useCount += 1;
            e->reserved23 = gCurrentTrack->number;
        }
    }
    gCurrentSection->movieTrack = static_cast<UInt8>(gCurrentTrack->number + 1);
    RecalcTrackLength(true);
    InvalidateThumbnails(m, 0, 0);
    const std::string leaf = LeafOf(spec);
    ShowMovieInWindow(m, leaf);
    // A song without audio follows the movie's clock.
    if (gSyncMode == 0) gSyncMode = 5;
    MarkDocumentDirty();
    if (splitSound && MovieHasSound(m)) {
        AudioFileSpecRecord sound;
        const OSErr e = WriteMovieSoundFile(m, spec, &sound);
        if (e != noErr) return e;
        const OSErr imported = ImportAudioFile(&sound.spec, false, true, false, kFileTypeAiff, false);
        if (imported != noErr) {
            // The sound file was made just for this import, so it is deleted when the song does
            // not take it.
            FSpDelete(&sound.spec);
            return imported;
        }
    }
    AdjustSyncModeForAudio();
    return noErr;
}

// Gives an existing movie track another file. The new movie is opened before the block is touched,
// so a file that does not open leaves the track as it was.
OSErr ReplaceTrackMovie(TrackRecord* track, const FSSpec* spec)
{
    Handle block = MovieBlock(track);
    if (!block || !spec) return paramErr;
    Movie m = nullptr;
    SInt32 index = -1;
    if (const OSErr e = MovieEntryFor(spec, &m, &index); e != noErr) return e;
    const UInt16 entry = static_cast<UInt16>(index);
    std::memcpy(*block + kMovieStateEntry, &entry, 2);
    const float rate = static_cast<float>(GetMovieTimeScale(m));
    std::memcpy(*block + kAudioStateRate, &rate, 4);
    SetBlockSlot(block, kAudioStateStream, reinterpret_cast<Handle>(m));
    if (AudioFileEntry* e = AudioFileEntryAt(entry)) e->useCount += 1;
    InvalidateThumbnails(nullptr, 0, 0);
    if (gCurrentTrack == track) RecalcTrackLength(true);
    std::string title(track->name, sizeof track->name);
    while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
    ShowMovieInWindow(m, title);
    MarkDocumentDirty();
    return noErr;
}

// Shows the current track's movie in the Movie window under the track's name. Returns false, and
// leaves the window alone, when that track has no open movie.
bool AttachMovieFromCurrentTrack()
{
    Movie m = static_cast<Movie>(TrackMovie(gCurrentTrack));
    if (!m) return false;
    std::string title(gCurrentTrack->name, sizeof gCurrentTrack->name);
    while (!title.empty() && (title.back() == ' ' || title.back() == '\0')) title.pop_back();
    ShowMovieInWindow(m, title);
    return true;
}

void ImportMovieCommand()
{
    static const OSType kTypes[] = {FourCharCode("MooV"), FourCharCode("****")};
    FSSpec chosen{};
    if (ChooseFileToOpen(2, kTypes, &chosen, kKnownOpenMovie) != noErr) return;
    // The transport is stopped before the song's tracks and file table change, but only after the
    // user has chosen a file, so a cancelled dialog does not interrupt playback.
    StopTransport();
    // A stopped sound extraction leaves the movie in the song without its sound track.
    if (const OSErr e = ImportMovieFile(&chosen); e != noErr && e != userCanceledErr) ReportError(e);
}

OSErr ImportMovieFile(const FSSpec* spec)
{
    EnsureAudioFolder();
    if (const OSErr e = AttachMovieFile(spec, true); e != noErr) return e;
    AddRecentFile(spec, &gRecentMovies, nullptr);
    if (gCurrentTrack && gLaneRowCount > 0) SelectTrackForEditing(static_cast<UInt8>(gCurrentTrack->number), true);
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    InvalidateTrackStateViews();
    if (gMovieWindow) ShowWindowOfMenuItem(20);
    return noErr;
}

// ---------------------------------------------------------------------------------------------
// Reading a document.

void DisposeMovieEntry(AudioFileEntry* e)
{
    if (!e || e->kind != 1 || !e->openFile) return;
    Movie m = static_cast<Movie>(e->openFile);
    // Window, clock and thumbnails let go of the movie before it is disposed of, since they hold
    // its bare pointer. Clearing openFile afterwards makes a second call for the same entry do
    // nothing.
    if (gDocumentMovie == m) SetDocumentMovie(nullptr);
    if (gShownMovie == m) gShownMovie = nullptr;
    InvalidateThumbnails(m, 0, 0);
    DisposeMovie(m);
    e->openFile = nullptr;
}

namespace {

struct LinkWalk {
    bool any = false;
};

// Run for each section by ForEachSection, with that section as the current one. It sets every
// movie track's pointer from its stored entry index and counts the uses again. An index outside
// the table, an entry of another kind or an unopened file gives a null pointer.
void LinkMoviesOfSection(void* arg)
{
    auto* walk = static_cast<LinkWalk*>(arg);
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->kind != 2) continue;
        Handle block = t->audio.get();
        if (!block || GetHandleSize(block) < kChannelAudioStateSize) continue;
        UInt16 index = 0;
        std::memcpy(&index, *block + kMovieStateEntry, 2);
        AudioFileEntry* e = AudioFileEntryAt(index);
        void* movie = (e && e->kind == 1 && index < gAudioFileCount) ? e->openFile : nullptr;
        SetBlockSlot(block, kAudioStateStream, static_cast<Handle>(movie));
        if (movie) {
            e->useCount += 1;
            walk->any = true;
        }
    }
}

}  // namespace

// Opens the movies of a document that has just been read and links the tracks to them. A file that
// fails does not end the loop: the other movies still open, and the last error is returned.
OSErr OpenMovieEntries(const FSSpec* document)
{
    OSErr last = noErr;
    SInt32 remembered = kMissingAsk;
    for (UInt32 i = 0; i < gAudioFileCount; ++i) {
        AudioFileEntry* e = AudioFileEntryAt(i);
        if (!e || e->kind != 1) continue;
        // Pointer and count are reset before anything can fail, so an entry skipped below is left
        // without a movie, and the linking walk counts the uses up from 0.
        e->openFile = nullptr;
        e->useCount = 0;
        if (!e->alias) continue;
        FSSpec found{};
        Boolean changed = false;
        const FSSpec* base = document && document->name[0] ? document : nullptr;
        OSErr err = ResolveAlias(base, e->alias, &found, &changed);
        // A movie that is not where it was is asked for (once for the whole load when the user
        // says so); unlinked, the entry forgets its file.
        if (err != noErr) {
            err = ReportMissingFile(&e->alias, base, &found, kMissingKindMovieData, kMissingReasonNotFound, &remembered);
            changed = err == noErr;
        }
        // When the file was found elsewhere or chosen by the user, the alias is brought up to
        // date, so the next opening finds it directly. The alias is tested again because the
        // missing-file step may have dropped it.
        if (err == noErr && changed && e->alias) UpdateAlias(base, &found, e->alias, &changed);
        Movie m = nullptr;
        if (err == noErr) err = OpenMovieAtPath(PathOfSpec(&found).c_str(), &m);
        if (err != noErr) {
            // The song opens without the movie; its track shows no frames.
            e->flags = static_cast<UInt16>(e->flags | kAudioFileSkip);
            last = err;
            continue;
        }
        e->flags = static_cast<UInt16>(e->flags & ~kAudioFileSkip);
        e->openFile = m;
        e->id = i + 1;
    }
    LinkWalk walk;
    // The walk comes after the whole table is open, because a track may refer to any entry in it.
    ForEachSection(LinkMoviesOfSection, &walk);
    return last;
}

// ---------------------------------------------------------------------------------------------
// Export.

OSErr ExportDocumentMovieToFile(Movie m, const FSSpec* output, const std::function<bool(double)>& progress,
                                const MovieExportSettings* settings)
{
    if (!m || !output) return paramErr;
    const MovieExportSettings own;
    // Without settings from the caller a default set is used. Values above 0 in the settings
    // replace the movie's own size, frame rate and sound format.
    const MovieExportSettings& set = settings ? *settings : own;
    SInt32 w = 0, h = 0;
    GetMovieNaturalSize(m, &w, &h);
    // A movie with sound alone still needs a picture track here, so it gets a small one of 16 x
    // 16.
    if (!MovieHasVideo(m)) w = h = 16;
    if (set.width > 0 && set.height > 0 && MovieHasVideo(m)) {
        w = set.width;
        h = set.height;
    }
    const double frame = GetMovieAverageFrameDuration(m, 16);
    const TimeScale scale = std::max<TimeScale>(1, GetMovieTimeScale(m));
    // Rounds to whole frames per second: at scale 30000 with 1001 units a frame, 29.97 + 0.5 is
    // cut to 30. Without a frame duration 25 is used.
    SInt32 fps = frame > 0 ? std::clamp<SInt32>(static_cast<SInt32>(scale / frame + 0.5), 1, 240) : 25;
    if (set.frameRate > 0) fps = set.frameRate;
    SInt32 rate = 0, channels = 0;
    GetMovieSoundFormat(m, &rate, &channels);
    channels = std::min<SInt32>(channels, 2);
    if (channels > 0 && set.soundRate > 0) rate = set.soundRate;
    if (channels > 0 && set.soundChannels > 0) channels = set.soundChannels;
    MovieWriter writer = nullptr;
    const std::string path = PathOfSpec(output);
    if (const OSErr e = CreateMovieWriter(path.c_str(), w, h, fps, rate, channels, &writer, set.quality); e != noErr) return e;
    // Clears the lowest bit, so frames are drawn at even sizes: 853 x 481 becomes 852 x 480.
    const SInt32 ew = w & ~1, eh = h & ~1;
    std::vector<UInt8> pixels(static_cast<size_t>(ew) * static_cast<size_t>(eh) * 4);
    OSErr err = noErr;
    // Frames at the movie's own rate over its whole length.
    const SInt64 count = std::max<SInt64>(1, static_cast<SInt64>(GetMovieDuration(m)) * fps / scale);
    for (SInt64 i = 0; i < count && err == noErr; ++i) {
        // Each time is worked out from the frame number and not added up, so rounding does not
        // build up over a long movie. At scale 600 and 30 frames a second, frame 10 is taken at
        // 200.
        const TimeValue t = static_cast<TimeValue>(i * scale / fps);
        DrawMovieFrame(m, t, ew, eh, pixels.data(), ew * 4);
        err = WriteMovieFrame(writer, pixels.data(), ew * 4);
        // The frames are most of the work; the sound follows at the end.
        if (err == noErr && progress && !progress(0.9 * static_cast<double>(i + 1) / static_cast<double>(count)))
            err = userCanceledErr;
    }
    if (err == noErr && channels > 0)
        err = ExtractMovieSound(m, rate, channels, [&](const SInt16* samples, SInt32 frames) {
            return WriteMovieSound(writer, samples, frames) == noErr;
        });
    // The writer is closed on failure as well and is told whether the movie is complete. An
    // earlier error takes precedence over one from closing.
    const OSErr closed = CloseMovieWriter(writer, err == noErr);
    return err != noErr ? err : closed;
}

void ExportAsMovieCommand()
{
    Movie m = DocumentMovie();
    if (!m) return;
    StopTransport();
    EnsureAudioFolder();
    // Named after the movie's track, in the audio folder.
    Str255 base{};
    // The first track of the current section that plays the movie gives the file its name; without
    // such a track, or with a blank name, it is called "Movie".
    const TrackRecord* owner = nullptr;
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount && !owner; ++i)
        if (TrackPlaysMovie(GetNthTrackRecord(i), m)) owner = GetNthTrackRecord(i);
    std::string name = owner ? std::string(owner->name, sizeof owner->name) : std::string("Movie");
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    if (name.empty()) name = "Movie";
    base[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 255));
    std::memcpy(base + 1, name.data(), base[0]);
    static const unsigned char kExtension[] = "\4.Mov";
    AudioFileSpecRecord out;
    if (!MakeFileSpecInAudioFolder(&out, kExtension, base, false)) return;
    const OSErr e = ExportMovieWithSettings(m, &out.spec);
    // A stop by the user is no failure, so it is not reported.
    if (e != noErr && e != userCanceledErr) ReportError(e);
}

OSErr ExportMovieWithSettings(Movie m, const FSSpec* output)
{
    // With Alt (Option) held the settings are asked for first.
    if (IsOptionKeyDown())
        if (const OSErr e = MovieExportSettingsDialog(nullptr); e != noErr) return e;
    OpenProgressWindow(kExportingMovieMessage, 0, kProgressSteps, nullptr, 15, 0, nullptr);
    const OSErr e = ExportDocumentMovieToFile(m, output, ProgressSink, &GetMovieExportSettings());
    CloseProgressWindow();
    // A stopped or failed export leaves no file.
    if (e != noErr) FSpDelete(output);
    return e;
}
