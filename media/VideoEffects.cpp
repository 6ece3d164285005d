/*
 * Renders a chosen effect over the time selection into a new movie file and puts that movie in the
 * song. The command gathers the selected movie tracks, offers the effects whose source count fits,
 * then has the builder write the file. The builder draws each output frame from the sources,
 * passes the frames inside the selection through the per-pixel routine and appends the first
 * source's sound. Only after the file is finished is it attached to a track, so a cancelled or
 * failed build leaves the tracks' movies as they were.
 */
#include "media/VideoEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFileNames.h"
#include "media/DocumentMovie.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacErrors.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/ProgressWindow.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

namespace {

constexpr SInt16 kVideoEffectsDialogId = 20700;
constexpr int kEffectList = 10;
constexpr SInt16 kApplyingEffectMessage = 16;  // "Applying Effect" of 'STR#' 506

// The sources field decides when an effect is offered, and the row order is the order shown in the
// dialog. A new effect needs a row here and a case in ApplyVideoEffect; without the case the first
// source passes through unchanged.
const VideoEffectInfo kEffects[] = {
    {VideoEffect::Black, 0, "Black"},
    {VideoEffect::FadeIn, 1, "Fade In From Black"},
    {VideoEffect::FadeOut, 1, "Fade Out To Black"},
    {VideoEffect::BlackAndWhite, 1, "Black and White"},
    {VideoEffect::Sepia, 1, "Sepia"},
    {VideoEffect::Invert, 1, "Invert"},
    {VideoEffect::CrossFade, 2, "Cross Fade"},
    {VideoEffect::Wipe, 2, "Wipe"},
};

// Rounds to nearest by adding 0.5 before the cast: 127.5 gives 128. The outer min is needed
// because 254.7 + 0.5 would otherwise pass 255.
UInt8 Clamp8(double v) { return static_cast<UInt8>(std::min(255.0, std::clamp(v, 0.0, 255.0) + 0.5)); }

}  // namespace

std::vector<VideoEffectInfo> VideoEffectsFor(int sources)
{
    std::vector<VideoEffectInfo> list;
    for (const VideoEffectInfo& e : kEffects)
        if (e.sources == sources) list.push_back(e);
    return list;
}

// Works on tightly packed 4-byte pixels, so each buffer must hold width * height * 4 bytes. A null
// source reads as black. Every pixel is read before it is written, so out may be the same buffer
// as a source.
void ApplyVideoEffect(VideoEffect effect, double progress, const UInt8* a, const UInt8* b, UInt8* out, SInt32 width,
                      SInt32 height)
{
    progress = std::clamp(progress, 0.0, 1.0);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < pixels; ++i) {
        const UInt8* pa = a ? a + 4 * i : nullptr;
        const UInt8* pb = b ? b + 4 * i : nullptr;
        UInt8* o = out + 4 * i;
        const double ab = pa ? pa[0] : 0, ag = pa ? pa[1] : 0, ar = pa ? pa[2] : 0;  // blue, green, red
        double r = ar, g = ag, bl = ab;
        switch (effect) {
        case VideoEffect::Black: r = g = bl = 0; break;
        case VideoEffect::FadeIn: r *= progress, g *= progress, bl *= progress; break;
        case VideoEffect::FadeOut: r *= 1 - progress, g *= 1 - progress, bl *= 1 - progress; break;
        // The weights add up to 1, so a grey pixel keeps its level.
        case VideoEffect::BlackAndWhite: r = g = bl = 0.299 * ar + 0.587 * ag + 0.114 * ab; break;
        // The weights of the red and green rows add up to more than 1: white gives a red of about
        // 344, which Clamp8 brings down to 255.
        case VideoEffect::Sepia:
            r = 0.393 * ar + 0.769 * ag + 0.189 * ab;
            g = 0.349 * ar + 0.686 * ag + 0.168 * ab;
            bl = 0.272 * ar + 0.534 * ag + 0.131 * ab;
            break;
        case VideoEffect::Invert: r = 255 - ar, g = 255 - ag, bl = 255 - ab; break;
        case VideoEffect::CrossFade: {
            const double br = pb ? pb[2] : 0, bg = pb ? pb[1] : 0, bb = pb ? pb[0] : 0;
            r = ar + (br - ar) * progress;
            g = ag + (bg - ag) * progress;
            bl = ab + (bb - ab) * progress;
            break;
        }
        case VideoEffect::Wipe: {
            // The second source comes in from the left edge.
            const SInt32 x = static_cast<SInt32>(i % static_cast<size_t>(width));
            // The boundary moves with progress: at 0.25 of a 640 pixel row, x 0 to 159 show the
            // second source and the rest the first.
            if (x < static_cast<SInt32>(std::lround(progress * width))) {
                r = pb ? pb[2] : 0;
                g = pb ? pb[1] : 0;
                bl = pb ? pb[0] : 0;
            }
            break;
        }
        }
        o[0] = Clamp8(bl);
        o[1] = Clamp8(g);
        o[2] = Clamp8(r);
        o[3] = 0xFF;
    }
}

// Times are in seconds. The caller's width and height count only when there is no first source
// with a usable size. On failure the caller has to delete the output file.
OSErr BuildEffectMovie(VideoEffect effect, const std::vector<Movie>& sources, double selectionStart,
                       double selectionEnd, double length, SInt32 width, SInt32 height, const FSSpec* output,
                       const std::function<bool(double)>& progress)
{
    // Written as !(length > 0) so that a NaN length is refused along with zero and negative ones.
    if (!output || sources.size() > 2 || !(length > 0)) return paramErr;
    Movie first = sources.empty() ? nullptr : sources[0];
    SInt32 fps = 25;
    if (first) {
        SInt32 w = 0, h = 0;
        GetMovieNaturalSize(first, &w, &h);
        if (w > 0 && h > 0) width = w, height = h;
        const double frame = GetMovieAverageFrameDuration(first, 16);
        // Time scale over frame duration gives frames per second, rounded: 600 / 20 is 30, and
        // 30000 / 1001 also becomes 30.
        if (frame > 0) fps = std::clamp<SInt32>(static_cast<SInt32>(GetMovieTimeScale(first) / frame + 0.5), 1, 240);
    }
    // The largest of the sources' sizes.
    for (Movie m : sources) {
        SInt32 w = 0, h = 0;
        GetMovieNaturalSize(m, &w, &h);
        // Width and height grow separately: sources of 320 by 480 and 640 by 360 give 640 by 480.
        width = std::max(width, w);
        height = std::max(height, h);
    }
    SInt32 rate = 0, channels = 0;
    if (first) GetMovieSoundFormat(first, &rate, &channels);
    channels = std::min<SInt32>(channels, 2);
    // The name is a Pascal string: byte 0 holds the length and the text follows without a
    // terminator.
    const std::string path(reinterpret_cast<const char*>(output->name + 1), output->name[0]);
    MovieWriter writer = nullptr;
    if (const OSErr e = CreateMovieWriter(path.c_str(), width, height, fps, rate, channels, &writer); e != noErr) return e;
    // Clears the lowest bit so both sides are even: 641 becomes 640. The buffers and the row
    // stride of w * 4 all rest on these values.
    const SInt32 w = width & ~1, h = height & ~1;
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    std::vector<UInt8> a(bytes), b(bytes), out(bytes);
    OSErr err = noErr;
    // At least one frame is written, even when the length rounds to none: 0.01 s at 25 fps is 0.25
    // of a frame.
    const SInt64 frames = std::max<SInt64>(1, std::llround(length * fps));
    for (SInt64 i = 0; i < frames && err == noErr; ++i) {
        const double seconds = static_cast<double>(i) / fps;
        // Converts the output time to the movie's own time scale: 1.5 s at 600 units is 900. Both
        // sources are read at the same output time, so the second one does not start afresh where
        // the selection begins.
        auto frameOf = [&](Movie m, std::vector<UInt8>& px) {
            DrawMovieFrame(m, static_cast<TimeValue>(seconds * GetMovieTimeScale(m)), w, h, px.data(), w * 4);
        };
        if (first) frameOf(first, a);
        // The end is exclusive, so progress starts at 0 and stays below 1: for 2 s to 4 s at 25
        // fps, frame 50 gets 0 and frame 99 gets 0.98. Equal bounds put no frame inside.
        const bool inside = seconds >= selectionStart && seconds < selectionEnd;
        if (inside) {
            if (sources.size() > 1) frameOf(sources[1], b);
            const double progress = selectionEnd > selectionStart ? (seconds - selectionStart) / (selectionEnd - selectionStart) : 1;
            ApplyVideoEffect(effect, progress, first ? a.data() : nullptr, sources.size() > 1 ? b.data() : nullptr,
                             out.data(), w, h);
        } else if (first) {
            out = a;
        } else {
            ApplyVideoEffect(VideoEffect::Black, 0, nullptr, nullptr, out.data(), w, h);
        }
        err = WriteMovieFrame(writer, out.data(), w * 4);
        // Frames take the bar to 0.9 at most; the sound step that follows reports nothing. A false
        // return from the callback cancels the build.
        if (err == noErr && progress && !progress(0.9 * static_cast<double>(i + 1) / static_cast<double>(frames)))
            err = userCanceledErr;
    }
    if (err == noErr && first && channels > 0) {
        const SInt64 maxFrames = std::llround(length * rate);
        SInt64 written = 0;
        err = ExtractMovieSound(first, rate, channels, [&](const SInt16* s, SInt32 n) {
            // Trims the last block to what is left: with 88200 frames allowed and 88000 written, a
            // block of 1024 yields 200.
            const SInt32 take = static_cast<SInt32>(std::min<SInt64>(n, maxFrames - written));
            if (take > 0 && WriteMovieSound(writer, s, take) != noErr) return false;
            written += std::max<SInt32>(take, 0);
            return written < maxFrames;
        });
        if (err == userCanceledErr) err = noErr;  // the sound is cut at the movie's length
    }
    // Reached on success and failure alike once the writer exists, and told which it was. An
    // earlier error takes precedence over one from closing.
    const OSErr closed = CloseMovieWriter(writer, err == noErr);
    return err != noErr ? err : closed;
}

namespace {

struct EffectsDialog {
    std::vector<VideoEffectInfo> effects;
    // Stays -1 unless OK or a double click sets it. LB_GETCURSEL also gives -1 when nothing is
    // selected, so the command treats that like a cancel.
    int chosen = -1;
};

INT_PTR CALLBACK EffectsProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<EffectsDialog*>(BeginDialogProc(d, message, wparam, lparam));
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(d, kEffectList);
        // The list box position is later used as an index into effects, so the list must keep the
        // order in which the names are added.
        for (const VideoEffectInfo& e : c->effects) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name));
        SendMessageA(list, LB_SETCURSEL, 0, 0);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        if (item == IDOK || (item == kEffectList && code == LBN_DBLCLK)) {
            c->chosen = static_cast<int>(SendMessageA(GetDlgItem(d, kEffectList), LB_GETCURSEL, 0, 0));
            EndDialog(d, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(d, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

double SecondsOfTick(SInt32 tick) { return gCurrentSection ? TickToMicroseconds(gCurrentSection, tick) / 1e6 : 0; }

}  // namespace

// Returns noErr when the user cancels the dialog or the rendering, so MovieEffectsCommand reports
// nothing then.
OSErr VideoEffectsCommand()
{
    if (!gCurrentSection) return paramErr;
    // The selected movie tracks, in track order: four at most.
    std::vector<TrackRecord*> tracks;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && TrackSetContains(gTrackSelection, t->number) && TrackMovie(t)) tracks.push_back(t);
    }
    if (tracks.size() > 4) return paramErr;
    // Three or four selected tracks are accepted, but only the first two in track order feed the
    // effect. With none selected, the count of 0 leaves just Black on offer.
    const int sources = static_cast<int>(std::min<size_t>(tracks.size(), 2));
    EffectsDialog dialog;
    dialog.effects = VideoEffectsFor(sources);
    if (dialog.effects.empty()) return noErr;
    if (RunModalDialog(kVideoEffectsDialogId, EffectsProc, &dialog) < 0) return resNotFound;
    if (dialog.chosen < 0 || dialog.chosen >= static_cast<int>(dialog.effects.size())) return noErr;
    StopTransport();
    std::vector<Movie> movies;
    for (int i = 0; i < sources; ++i) movies.push_back(static_cast<Movie>(TrackMovie(tracks[static_cast<size_t>(i)])));
    const SInt32 selStart = SInt32(gSelectionStart.tick), selEnd = SInt32(gSelectionEnd.tick);
    // Ticks count from 1, so an earlier selection start is held there.
    const double start = SecondsOfTick(std::max<SInt32>(selStart, 1));
    const double end = selEnd > selStart ? SecondsOfTick(selEnd) : start;
    double length = end;
    // The result lasts as long as the longest source, or up to the selection's end if that is
    // later. Duration is in movie units: 1200 at a scale of 600 is 2 s.
    for (Movie m : movies) length = std::max(length, GetMovieDuration(m) / static_cast<double>(GetMovieTimeScale(m)));
    SInt32 width = 640, height = 480;
    if (Movie doc = DocumentMovie(); doc && MovieHasVideo(doc)) GetMovieNaturalSize(doc, &width, &height);
    EnsureAudioFolder();
    // The leading octal byte is the Pascal length and must match the number of characters after
    // it.
    static const unsigned char kExtension[] = "\4.Mov";
    static const unsigned char kBase[] = "\6Effect";
    AudioFileSpecRecord out;
    if (!MakeFileSpecInAudioFolder(&out, kExtension, kBase, false)) return bdNamErr;
    const VideoEffect effect = dialog.effects[static_cast<size_t>(dialog.chosen)].effect;
    OpenProgressWindow(kApplyingEffectMessage, 0, 1000, nullptr, 15, 0, nullptr);
    const OSErr built = BuildEffectMovie(effect, movies, start, end, length, width, height, &out.spec, ProgressSink);
    CloseProgressWindow();
    if (built != noErr) {
        // Removes the partly written file before returning, for a cancel as well as an error.
        FSpDelete(&out.spec);
        return built == userCanceledErr ? noErr : built;
    }
    // The new movie plays on the first selected movie track, or on a new one.
    if (!tracks.empty()) {
        // SelectTrackRecord takes an index while tracks holds record pointers, so the index is
        // found again by comparing them.
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (GetNthTrackRecord(i) == tracks[0]) SelectTrackRecord(i);
    }
    const OSErr e = tracks.empty() ? AttachMovieFile(&out.spec, false) : ReplaceTrackMovie(tracks[0], &out.spec);
    RedrawTracksWindow();
    RedrawSequenceWindowAndLanes();
    return e;
}

void MovieEffectsCommand()
{
    if (const OSErr e = VideoEffectsCommand(); e != noErr) ReportError(e);
}
