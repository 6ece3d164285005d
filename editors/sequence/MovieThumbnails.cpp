/*
 * Draws a movie as a row of thumbnails along the time line, or as a plain bar when the cache is
 * turned off. Drawing never decodes a frame: DrawMovieLane copies what gCache holds, paints a grey
 * box for the rest and notes it in gMissing. RenderPendingThumbnails later decodes those frames
 * from a private copy of the movie and stores them for the next draw. Frame lists and cached
 * frames belong to one zoom. InvalidateThumbnails drops them when a movie changes.
 */
#include "editors/sequence/MovieThumbnails.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "editors/sequence/EditorCoords.h"
#include "media/DocumentMovie.h"
#include "midi/Transport.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "shell/DrawingUtilities.h"
#include "songdb/SongRecords.h"

// The preferred width in pixels; a low row makes the thumbnails narrower.
SInt16 gThumbnailWidth = 80;

namespace {

// The largest number of thumbnails kept. Zero or less turns thumbnails off.
SInt32 gCacheSize = 64;

// Lets unique_ptr own the offscreen world, so erasing a cache entry also disposes of its pixels.
struct WorldDeleter {
    void operator()(GWorldPtr w) const
    {
        if (w) DisposeGWorld(w);
    }
};

struct Thumbnail {
    std::unique_ptr<std::remove_pointer_t<GWorldPtr>, WorldDeleter> world;
    Movie movie = nullptr;
    TimeValue start = 0, end = 0;  // the frame's span in movie units (end excluded)
    UInt32 stamp = 0;              // larger: used more recently
    Rect bounds{};                 // the frame's rectangle at (0, 0)
    double zoom = 0;
    SInt16 width = 0;
};

// Entries sorted by start time.
std::vector<Thumbnail> gCache;
// Goes up with each hit and each new entry, so the lowest stamp marks the least recently used
// thumbnail.
UInt32 gStamp = 0;

// The times at which thumbnails stand at one zoom, rising and without duplicates.
struct FrameList {
    double zoom = 0;
    TimeValue step = 0;
    std::vector<TimeValue> times;
};
std::map<Movie, FrameList> gFrameLists;

// What the last draw found missing, rendered later from a reader of the drawing's own.
struct Missing {
    Movie movie;
    TimeValue time, end;
    SInt16 width, height;
    double zoom;
};
std::vector<Missing> gMissing;
// Owns the copies. A null copy records that copying failed, so it is not tried again until the
// movie is invalidated.
std::map<Movie, Movie> gDrawingCopies;  // the movie -> its private reader

double CurrentZoom() { return ComputeZoomFactor(gEditorZoomLevel); }

// Finds the entry whose span holds t, not just one that starts there, and marks it as just used.
// The pointer is good only until the cache next changes.
Thumbnail* Cached(Movie m, TimeValue t, SInt16 width, double zoom)
{
    for (Thumbnail& e : gCache)
        if (e.movie == m && e.width == width && e.zoom == zoom && t >= e.start && t < e.end) {
            e.stamp = ++gStamp;
            return &e;
        }
    return nullptr;
}

void EvictOldest()
{
    if (gCache.empty()) return;
    auto oldest = std::min_element(gCache.begin(), gCache.end(),
                                   [](const Thumbnail& a, const Thumbnail& b) { return a.stamp < b.stamp; });
    gCache.erase(oldest);
}

Movie DrawingCopy(Movie m)
{
    // Frames are decoded from a copy so that the movie itself is not touched by thumbnail work.
    auto it = gDrawingCopies.find(m);
    if (it != gDrawingCopies.end()) return it->second;
    Movie copy = nullptr;
    if (CopyMovie(m, &copy) != noErr) copy = nullptr;
    gDrawingCopies[m] = copy;
    return copy;
}

OSErr CacheThumbnail(const Missing& want)
{
    if (gCacheSize <= 0) return noErr;
    Movie reader = DrawingCopy(want.movie);
    if (!reader) return invalidMovie;
    const Rect bounds{0, 0, want.height, want.width};
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || !world) return memFullErr;
    PixMapHandle pixels = GetGWorldPixMap(world);
    // The pixels must stay locked as long as their base address is in use.
    LockPixels(pixels);
    auto* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pixels));
    // A frame that does not decode stays black: it is not asked for again.
    DrawMovieFrame(reader, want.time, want.width, want.height, base, static_cast<SInt32>(GetPixRowBytes(pixels)));
    UnlockPixels(pixels);
    while (static_cast<SInt32>(gCache.size()) >= gCacheSize) EvictOldest();
    Thumbnail entry;
    entry.world.reset(world);
    entry.movie = want.movie;
    entry.start = want.time;
    // The last thumbnail can stand at the movie's end, where time and end are equal. One unit more
    // gives it a span: 600 to 600 becomes 600 to 601. With an empty span Cached would never find
    // it, and it would be rendered again after each draw.
    entry.end = std::max(want.end, want.time + 1);
    entry.stamp = ++gStamp;
    entry.bounds = bounds;
    entry.zoom = want.zoom;
    entry.width = want.width;
    // Keeps the cache sorted by start; an entry with an equal start goes after those already
    // there.
    auto at = std::upper_bound(gCache.begin(), gCache.end(), entry.start,
                               [](TimeValue t, const Thumbnail& e) { return t < e.start; });
    gCache.insert(at, std::move(entry));
    return noErr;
}

void Colour(UInt16 r, UInt16 g, UInt16 b)
{
    const RGBColor c{r, g, b};
    RGBForeColor(&c);
}

Rect MakeRect(int left, int top, int right, int bottom)
{
    // Rect holds 16-bit values. At a close zoom an x can lie far beyond that, and a plain cast
    // could wrap it back into view.
    auto s = [](int v) { return static_cast<SInt16>(std::clamp(v, -32000, 32000)); };
    return Rect{s(top), s(left), s(bottom), s(right)};
}

int XOfMovieTime(Movie m, TimeValue t) { return TickToViewX(MovieTimeToTicks(m, t)); }

}  // namespace

// A smaller size evicts at once, oldest use first. A size of zero or less also drops the waiting
// frames.
void SetThumbnailCacheSize(SInt32 frames)
{
    gCacheSize = frames;
    const size_t keep = frames > 0 ? static_cast<size_t>(frames) : 0;
    while (gCache.size() > keep) EvictOldest();
    if (keep == 0) gMissing.clear();
}

SInt32 ThumbnailCacheSize() { return gCacheSize; }
SInt32 CachedThumbnailCount() { return static_cast<SInt32>(gCache.size()); }
bool ThumbnailsPending() { return !gMissing.empty() && gCacheSize > 0; }

// A null movie means all movies, and to = 0 means all times. Only with to = 0 are the private
// copies disposed of too; a partial change keeps reading from them.
void InvalidateThumbnails(Movie movie, TimeValue from, TimeValue to)
{
    gCache.erase(std::remove_if(gCache.begin(), gCache.end(),
                                [&](const Thumbnail& e) {
                                    if (movie && e.movie != movie) return false;
                                    // An entry's end is excluded but the given end counts. An
                                    // entry for 100 to 200 survives a change from 200 on, but not
                                    // one from 150 to 160.
                                    return to == 0 || (e.end > from && e.start <= to);
                                }),
                 gCache.end());
    if (movie) {
        gFrameLists.erase(movie);
        if (auto it = gDrawingCopies.find(movie); it != gDrawingCopies.end() && to == 0) {
            DisposeMovie(it->second);
            gDrawingCopies.erase(it);
        }
    } else {
        gFrameLists.clear();
        if (to == 0) {
            for (auto& [m, copy] : gDrawingCopies) DisposeMovie(copy);
            gDrawingCopies.clear();
        }
    }
    // Waiting frames of all movies go, as their times may no longer hold; the next draw lists
    // again what it misses.
    gMissing.clear();
}

// Steps through the movie and moves each step to the first frame at or after it, or to the
// duration when none is left. Frames 0, 100, 250 with duration 300 and step 100 give 0, 100, 250,
// 300. The frames must be in rising order for the search; without any, the steps themselves are
// used.
std::vector<TimeValue> BuildFrameTimes(const std::vector<TimeValue>& frames, TimeValue duration, TimeValue step)
{
    std::vector<TimeValue> times;
    if (step <= 0) step = 60;
    // At least two steps, so a movie shorter than one step still gets a start and an end.
    const SInt64 count = std::max<SInt64>(2, static_cast<SInt64>(duration) / step + 1);
    for (SInt64 k = 0; k < count; ++k) {
        const SInt64 at = k * step;
        TimeValue t = static_cast<TimeValue>(std::min<SInt64>(at, duration));
        if (!frames.empty()) {
            auto it = std::lower_bound(frames.begin(), frames.end(), static_cast<TimeValue>(std::min<SInt64>(at, 0x7FFFFFFF)));
            t = it == frames.end() ? duration : *it;
        }
        // Several steps can land on the same frame when frames are far apart; it is kept once.
        if (times.empty() || t > times.back()) times.push_back(t);
    }
    return times;
}

void DrawMovieLane(const TrackRecord* track, const Rect& lane)
{
    // A draw that begins while another is running returns at once. Each way out below has to clear
    // the flag, or the lane would never be drawn again.
    static bool busy = false;
    if (busy) return;
    busy = true;
    Movie m = static_cast<Movie>(TrackMovie(track));
    const int rowHeight = lane.bottom - lane.top;
    if (!m || rowHeight <= 0) {
        busy = false;
        return;
    }
    const int endX = std::min<int>(lane.right, XOfMovieTime(m, GetMovieDuration(m)));
    if (gCacheSize <= 0) {
        // The movie's length as a bar, 50 pixels high in the middle of the row.
        const int band = std::min(50, rowHeight);
        const int top = lane.top + (rowHeight - band) / 2;
        Colour(0x5000, 0x6000, 0x9000);
        const Rect bar = MakeRect(lane.left, top, endX, top + band);
        if (bar.left < bar.right) PaintRect(&bar);
        busy = false;
        return;
    }
    // The thumbnail size: the preferred width at the movie's aspect, no taller than the row.
    SInt32 mw = 0, mh = 0;
    GetMovieNaturalSize(m, &mw, &mh);
    if (mw <= 0 || mh <= 0) mw = 4, mh = 3;
    int w = gThumbnailWidth, h = gThumbnailWidth * mh / mw;
    // Twelve pixels are kept for the time text below. A 640 x 480 movie at width 80 is 60 high; in
    // a row of 52 it shrinks to 40 high and 53 wide.
    if (h > rowHeight - 12) {
        h = std::max(1, rowHeight - 12);
        w = std::max(1, h * mw / mh);
    }
    const int top = lane.top + (rowHeight - h - 12) / 2;
    const TimeValue duration = GetMovieDuration(m);
    const TimeValue left = std::min(duration, MovieTimeForTick(m, PixelToTick(lane.left)));
    const TimeValue right = std::min(duration, MovieTimeForTick(m, PixelToTick(lane.right)));
    const double zoom = CurrentZoom();
    // The step between thumbnails: the movie time one thumbnail width covers.
    FrameList& list = gFrameLists[m];
    if (list.zoom != zoom || list.times.empty()) {
        // This also destroys the entry that list refers to, so list must not be used after it; the
        // new one is looked up again below. The waiting frames go too, as they may belong to the
        // old zoom.
        gFrameLists.clear();
        gMissing.clear();
        FrameList fresh;
        fresh.zoom = zoom;
        const TimeValue at0 = MovieTimeForTick(m, PixelToTick(lane.left));
        const TimeValue at1 = MovieTimeForTick(m, PixelToTick(lane.left + w));
        fresh.step = at1 - at0 > 0 ? at1 - at0 : 60;
        fresh.times = BuildFrameTimes(GetMovieFrameTimes(m), duration, fresh.step);
        gFrameLists[m] = std::move(fresh);
    }
    const FrameList& frames = gFrameLists[m];
    // The first time after the left edge, then two back. One back is the thumbnail that holds the
    // edge; the one before it may still reach into the lane, since moving to real frames can put
    // two closer than a thumbnail's width.
    auto first = std::upper_bound(frames.times.begin(), frames.times.end(), left);
    if (first != frames.times.begin()) --first;
    if (first != frames.times.begin()) --first;
    // The movie's old requests are replaced by what this draw misses, so frames that scrolled out
    // of view are not rendered for nothing.
    gMissing.erase(std::remove_if(gMissing.begin(), gMissing.end(), [&](const Missing& x) { return x.movie == m; }),
                   gMissing.end());
    TextSize(9);
    for (auto it = first; it != frames.times.end() && *it <= right; ++it) {
        const TimeValue t = *it;
        const TimeValue next = (it + 1) != frames.times.end() ? *(it + 1) : duration;
        const int x = XOfMovieTime(m, t);
        if (x + w <= lane.left) continue;
        const Rect frame = MakeRect(x, top, x + w, top + h);
        if (Thumbnail* e = Cached(m, t, static_cast<SInt16>(w), zoom)) {
            CopyOffscreenToPort(e->world.get(), &e->bounds, &frame);
        } else {
            Colour(0x2000, 0x2000, 0x2000);
            PaintRect(&frame);
            Colour(0x9000, 0x9000, 0x9000);
            FrameRect(&frame);
            gMissing.push_back(Missing{m, t, next, static_cast<SInt16>(w), static_cast<SInt16>(h), zoom});
        }
        // The frame's movie time under it.
        char text[16];
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(t));
        Str255 p{};
        // A Str255 starts with its length byte, and the characters follow without a terminator.
        p[0] = static_cast<UInt8>(std::strlen(text));
        std::memcpy(p + 1, text, p[0]);
        Colour(0xC000, 0xC000, 0xC000);
        TextMode(srcOr);
        MoveTo(static_cast<short>(x + 2), static_cast<short>(top + h + 9));
        DrawString(p);
    }
    busy = false;
}

// True when at least one new thumbnail was stored, so a redraw can show more than before. Nothing
// is rendered while the transport runs.
bool RenderPendingThumbnails(UInt32 budgetMs)
{
    if (gMissing.empty() || gCacheSize <= 0 || gTransportRunning) return false;
    const auto start = std::chrono::steady_clock::now();
    bool rendered = false;
    // Frames beyond what the cache holds would only push out the visible ones.
    size_t limit = static_cast<size_t>(gCacheSize);
    while (!gMissing.empty() && limit-- > 0) {
        const Missing want = gMissing.front();
        // Taken off the list before rendering, so a frame that fails cannot block those behind it;
        // a later draw asks for it again.
        gMissing.erase(gMissing.begin());
        // An earlier item of this run may already have filled the span.
        if (!Cached(want.movie, want.time, want.width, want.zoom) && CacheThumbnail(want) == noErr) rendered = true;
        // Checked after each frame, so even a budget of 0 gets one item done and the list always
        // shrinks.
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(budgetMs)) break;
    }
    return rendered;
}
