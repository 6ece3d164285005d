// The movie layer on small movies that ffmpeg makes in the test: a movie of known coloured
// frames is read back frame by frame (forward, backward and past its end), its sound decoded,
// a movie written by the layer read again, and files that are no movie refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editors/sequence/MovieThumbnails.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/DocumentMovie.h"
#include "media/VideoEffects.h"
#include "media/media_services.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "media/MovieExportSettings.h"
#include "platform/movie/Movies.h"
#include "platform/toolbox/MacErrors.h"
#include "tests/media/audio_file_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Pixel {
    int r, g, b;
};

Pixel CentreOf(Movie m, TimeValue t)
{
    std::vector<UInt8> px(64 * 48 * 4);
    EXPECT_EQ(DrawMovieFrame(m, t, 64, 48, px.data(), 64 * 4), noErr);
    const UInt8* p = px.data() + (24 * 64 + 32) * 4;
    return Pixel{p[2], p[1], p[0]};
}

// Red for the first second, blue for the next, green for the third, at 10 frames a second,
// with a 440 Hz tone at 8000 samples a second.
fs::path ColouredMovie()
{
    const fs::path path = velto::test::MediaTempPath("colours.mov");
    fs::create_directories(path.parent_path());
    velto::test::RunFfmpeg("-f lavfi -i color=c=red:s=64x48:r=10:d=1 -f lavfi -i color=c=blue:s=64x48:r=10:d=1 "
                           "-f lavfi -i color=c=lime:s=64x48:r=10:d=1 -f lavfi -i sine=frequency=440:sample_rate=8000:duration=3 "
                           "-filter_complex [0:v][1:v][2:v]concat=n=3:v=1:a=0[v] -map [v] -map 3:a "
                           "-c:v mpeg4 -q:v 2 -g 5 -c:a pcm_s16le '" + path.string() + "'");
    return path;
}

bool Near(const Pixel& a, const Pixel& b) { return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40; }

}  // namespace

TEST(Movies, FramesAtTimesInAnyOrderAndTheSound)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Movie m = nullptr;
    ASSERT_EQ(OpenMovieAtPath(ColouredMovie().c_str(), &m), noErr);
    const TimeScale scale = GetMovieTimeScale(m);
    ASSERT_GT(scale, 0);
    EXPECT_NEAR(GetMovieDuration(m), 3 * scale, scale / 10);
    SInt32 w = 0, h = 0;
    GetMovieNaturalSize(m, &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(GetMovieFrameTimes(m).size(), 30u);
    EXPECT_NEAR(GetMovieAverageFrameDuration(m, 16), scale / 10.0, 1.0);

    const Pixel red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    struct Case {
        double seconds;
        Pixel colour;
    };
    // Forward a frame at a time, a jump ahead, back to the start (a seek backwards), into the
    // last frame and past the end (the last frame stays).
    const Case cases[] = {{0.0, red},  {0.1, red},   {0.95, red}, {1.0, blue}, {1.55, blue},
                          {2.5, green}, {0.2, red},  {1.2, blue}, {2.99, green}, {10.0, green}};
    for (const Case& c : cases) {
        const Pixel p = CentreOf(m, static_cast<TimeValue>(c.seconds * scale));
        EXPECT_TRUE(Near(p, c.colour)) << "at " << c.seconds << " s: " << p.r << "," << p.g << "," << p.b;
    }

    // Stepping between frames.
    EXPECT_EQ(GetMovieNextFrameTime(m, 0, true), GetMovieFrameTimes(m)[1]);
    EXPECT_EQ(GetMovieNextFrameTime(m, 0, false), -1);
    EXPECT_EQ(GetMovieNextFrameTime(m, GetMovieFrameTimes(m).back(), true), -1);

    SInt32 rate = 0, channels = 0;
    GetMovieSoundFormat(m, &rate, &channels);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(channels, 1);
    long frames = 0;
    int peak = 0;
    ASSERT_EQ(ExtractMovieSound(m, 16000, 2, [&](const SInt16* s, SInt32 n) {
                  for (SInt32 i = 0; i < 2 * n; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
                  frames += n;
                  return true;
              }),
              noErr);
    EXPECT_NEAR(frames, 3 * 16000, 400);
    EXPECT_GT(peak, 2000);  // the generator's tone is an eighth of full scale
    // A sink that stops ends the decoding as cancelled.
    EXPECT_EQ(ExtractMovieSound(m, 8000, 1, [](const SInt16*, SInt32) { return false; }), userCanceledErr);
    DisposeMovie(m);
}

TEST(Movies, TheSoundReadInPartsAndFromAPlaceIsTheWholeSound)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Movie m = nullptr;
    ASSERT_EQ(OpenMovieAtPath(ColouredMovie().c_str(), &m), noErr);
    std::vector<SInt16> whole;
    ASSERT_EQ(ExtractMovieSound(m, 8000, 1, [&](const SInt16* s, SInt32 n) { return whole.insert(whole.end(), s, s + n), true; }),
              noErr);
    ASSERT_GT(whole.size(), 20000u);
    MovieSoundReader r = nullptr;
    ASSERT_EQ(OpenMovieSoundReader(m, 8000, 1, &r), noErr);
    std::vector<SInt16> parts;
    bool ended = false;
    int reads = 0;
    auto take = [&](const SInt16* s, SInt32 n) { return parts.insert(parts.end(), s, s + n), true; };
    while (!ended && reads < 1000) {
        const size_t before = parts.size();
        ASSERT_EQ(ReadMovieSound(r, 1000, take, &ended), noErr);
        if (!ended) {
            EXPECT_GE(parts.size() - before, 1000u) << "a read that does not end gives what was asked";
        }
        ++reads;
    }
    EXPECT_GT(reads, 10);
    EXPECT_EQ(parts, whole);
    // From a place, back and forth: the frames that follow it.
    for (const SInt64 at : {12345, 300, 0, 23000}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(SeekMovieSound(r, at), noErr);
        std::vector<SInt16> got;
        ASSERT_EQ(ReadMovieSound(r, 500, [&](const SInt16* s, SInt32 n) { return got.insert(got.end(), s, s + n), true; }, &ended),
                  noErr);
        ASSERT_GE(got.size(), 500u);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 500, whole.begin() + at));
    }
    CloseMovieSoundReader(r);
    DisposeMovie(m);
}

TEST(Movies, AWrittenMovieReadsBack)
{
    const fs::path path = velto::test::MediaTempPath("written.mov");
    fs::create_directories(path.parent_path());
    MovieWriter w = nullptr;
    ASSERT_EQ(CreateMovieWriter(path.c_str(), 64, 48, 10, 8000, 1, &w), noErr);
    std::vector<UInt8> px(64 * 48 * 4);
    for (int frame = 0; frame < 20; ++frame) {
        // Ten blue frames, then ten yellow ones.
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = frame < 10 ? 255 : 0;
            px[i + 1] = frame < 10 ? 0 : 255;
            px[i + 2] = frame < 10 ? 0 : 255;
            px[i + 3] = 255;
        }
        ASSERT_EQ(WriteMovieFrame(w, px.data(), 64 * 4), noErr);
    }
    std::vector<SInt16> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 10) % 2 ? 12000 : -12000;
    ASSERT_EQ(WriteMovieSound(w, tone.data(), static_cast<SInt32>(tone.size())), noErr);
    ASSERT_EQ(CloseMovieWriter(w, true), noErr);

    Movie m = nullptr;
    ASSERT_EQ(OpenMovieAtPath(path.c_str(), &m), noErr);
    const TimeScale scale = GetMovieTimeScale(m);
    EXPECT_NEAR(GetMovieDuration(m), 2 * scale, scale / 10);
    EXPECT_EQ(GetMovieFrameTimes(m).size(), 20u);
    EXPECT_TRUE(Near(CentreOf(m, scale / 2), Pixel{0, 0, 255}));
    EXPECT_TRUE(Near(CentreOf(m, scale * 3 / 2), Pixel{255, 255, 0}));
    long frames = 0;
    ASSERT_EQ(ExtractMovieSound(m, 8000, 1, [&](const SInt16*, SInt32 n) { return (frames += n), true; }), noErr);
    EXPECT_EQ(frames, 16000);
    DisposeMovie(m);

    // A writer given up leaves no file.
    const fs::path dropped = velto::test::MediaTempPath("dropped.mov");
    ASSERT_EQ(CreateMovieWriter(dropped.c_str(), 64, 48, 10, 0, 0, &w), noErr);
    ASSERT_EQ(WriteMovieFrame(w, px.data(), 64 * 4), noErr);
    CloseMovieWriter(w, false);
    EXPECT_FALSE(fs::exists(dropped));
}

TEST(Movies, FilesThatAreNoMovie)
{
    const fs::path dir = velto::test::MediaTempPath("refused");
    fs::create_directories(dir);
    std::ofstream(dir / "text.mov") << "This is no movie at all, only words.\n";
    std::ofstream(dir / "empty.mov");
    struct Case {
        fs::path path;
        OSErr expected;
    };
    const Case cases[] = {{dir / "missing.mov", fnfErr}, {dir / "text.mov", noMovieFound},
                          {dir / "empty.mov", noMovieFound}, {dir, noMovieFound}};
    for (const Case& c : cases) {
        Movie m = reinterpret_cast<Movie>(1);
        EXPECT_EQ(OpenMovieAtPath(c.path.c_str(), &m), c.expected) << c.path;
        EXPECT_EQ(m, nullptr);
    }
    if (velto::test::HaveProgram("ffmpeg")) {
        // Only a text (subtitle) stream: nothing the song can use.
        std::ofstream(dir / "words.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
        velto::test::RunFfmpeg("-i '" + (dir / "words.srt").string() + "' -c:s mov_text '" + (dir / "words.mov").string() + "'");
        Movie m = nullptr;
        EXPECT_EQ(OpenMovieAtPath((dir / "words.mov").c_str(), &m), invalidMovie);
    }
}

TEST(Movies, TheMovieBoxIsHalvedUntilItFits)
{
    struct Case {
        SInt32 w, h, areaW, areaH, outW, outH;
    };
    const Case cases[] = {{1920, 1080, 1000, 700, 960, 540}, {1920, 1080, 900, 700, 480, 270},
                          {320, 240, 1000, 700, 320, 240},   {640, 480, 640, 480, 640, 480},
                          {3, 3, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        SInt32 w = 0, h = 0;
        FitMovieBox(c.w, c.h, c.areaW, c.areaH, &w, &h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " in " << c.areaW << "x" << c.areaH;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " in " << c.areaW << "x" << c.areaH;
    }
}

TEST(Movies, AnExportedMovieKeepsItsFramesAndSound)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Movie m = nullptr;
    ASSERT_EQ(OpenMovieAtPath(ColouredMovie().c_str(), &m), noErr);
    const fs::path out = velto::test::MediaTempPath("exported.Mov");
    FSSpec spec{};
    spec.name[0] = static_cast<UInt8>(out.string().size());
    std::memcpy(spec.name + 1, out.c_str(), spec.name[0]);
    ASSERT_EQ(ExportDocumentMovieToFile(m, &spec), noErr);
    DisposeMovie(m);

    ASSERT_EQ(OpenMovieAtPath(out.c_str(), &m), noErr);
    const TimeScale scale = GetMovieTimeScale(m);
    EXPECT_NEAR(GetMovieDuration(m), 3 * scale, scale / 10);
    EXPECT_EQ(GetMovieFrameTimes(m).size(), 30u);
    EXPECT_TRUE(Near(CentreOf(m, scale / 2), Pixel{255, 0, 0}));
    EXPECT_TRUE(Near(CentreOf(m, scale * 3 / 2), Pixel{0, 0, 255}));
    EXPECT_TRUE(Near(CentreOf(m, scale * 5 / 2), Pixel{0, 255, 0}));
    long frames = 0;
    ASSERT_EQ(ExtractMovieSound(m, 8000, 1, [&](const SInt16*, SInt32 n) { return (frames += n), true; }), noErr);
    EXPECT_NEAR(frames, 3 * 8000, 100);
    DisposeMovie(m);
}

TEST(Movies, AnExportTakesTheChosenSettingsAndTheirRecordReadsBack)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Movie m = nullptr;
    ASSERT_EQ(OpenMovieAtPath(ColouredMovie().c_str(), &m), noErr);
    const fs::path out = velto::test::MediaTempPath("settings.Mov");
    FSSpec spec{};
    spec.name[0] = static_cast<UInt8>(out.string().size());
    std::memcpy(spec.name + 1, out.c_str(), spec.name[0]);
    MovieExportSettings chosen;
    chosen.frameRate = 5;
    chosen.width = 32;
    chosen.height = 24;
    chosen.quality = 24;
    chosen.soundRate = 22050;
    chosen.soundChannels = 2;
    ASSERT_EQ(ExportDocumentMovieToFile(m, &spec, {}, &chosen), noErr);
    DisposeMovie(m);
    ASSERT_EQ(OpenMovieAtPath(out.c_str(), &m), noErr);
    SInt32 w = 0, h = 0, rate = 0, channels = 0;
    GetMovieNaturalSize(m, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(GetMovieFrameTimes(m).size(), 15u) << "three seconds at five frames a second";
    GetMovieSoundFormat(m, &rate, &channels);
    EXPECT_EQ(rate, 22050);
    EXPECT_EQ(channels, 2);
    EXPECT_TRUE(Near(CentreOf(m, GetMovieTimeScale(m) * 3 / 2), Pixel{0, 0, 255}));
    DisposeMovie(m);

    // The record: what is written reads back; damage falls back value by value.
    const std::vector<UInt8> bytes = EncodeMovieExportSettings(chosen);
    ASSERT_EQ(bytes.size(), kMovieExportRecordSize);
    EXPECT_EQ(DecodeMovieExportSettings(bytes.data(), bytes.size()), chosen);
    EXPECT_EQ(DecodeMovieExportSettings(bytes.data(), bytes.size() - 1), MovieExportSettings{});
    std::vector<UInt8> bad = bytes;
    bad[4 + 3] = 0;         // frame rate 0: the movie's own
    bad[4 + 4 * 3 + 3] = 99;  // quality past the least
    bad[4 + 4 * 2] = 0x7F;  // a height of the size beyond any screen: no size
    const MovieExportSettings mended = DecodeMovieExportSettings(bad.data(), bad.size());
    EXPECT_EQ(mended.frameRate, 0);
    EXPECT_EQ(mended.quality, MovieExportSettings{}.quality);
    EXPECT_EQ(mended.width, 0);
    EXPECT_EQ(mended.height, 0);
    EXPECT_EQ(mended.soundRate, 22050);
}

// A song with a movie: the movie goes on a movie track named after its file (a second import of
// the same file uses that track), its sound on an audio track of its own; the song saved and
// read again plays the movie from its file, and one whose movie file is gone still opens.
TEST(MovieTracks, ImportedSavedAndReadAgain)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ResetAudioForTest();
    const fs::path audio = velto::test::MediaTempPath("audio");
    fs::create_directories(audio);
    NativePathNameToFSSpec(audio.c_str(), &gAudioFolder, 0);
    gCurrentSection->tempo = 1200;
    const fs::path moviePath = ColouredMovie();
    FSSpec movieSpec{};
    NativePathNameToFSSpec(moviePath.c_str(), &movieSpec, 0);
    ASSERT_EQ(AttachMovieFile(&movieSpec, true), noErr);
    auto movieTrack = [] {
        for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i); t && t->kind == 2) return t;
        return static_cast<TrackRecord*>(nullptr);
    };
    auto countKind = [](UInt8 kind) {
        int n = 0;
        for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
            n += GetNthTrackRecord(i) && GetNthTrackRecord(i)->kind == kind;
        return n;
    };
    TrackRecord* t = movieTrack();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->name, 7), "colours");
    EXPECT_EQ(t->portKind, kMoviePortKind);
    ASSERT_NE(DocumentMovie(), nullptr);
    EXPECT_EQ(TrackMovie(t), DocumentMovie());
    EXPECT_EQ(countKind(1), 1);  // the movie's sound
    // Three seconds at 120 beats a minute are six beats.
    SelectTrackRecord(0);
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (GetNthTrackRecord(i) == t) SelectTrackRecord(i);
    EXPECT_NEAR(MovieDurationTicks(), 6 * 384, 8);
    EXPECT_EQ(SetMovieTimeToTick(1 + 3 * 384), 0);  // a second and a half in
    EXPECT_NEAR(GetMovieTime(DocumentMovie()), GetMovieTimeScale(DocumentMovie()) * 3 / 2, 10);
    EXPECT_EQ(SetMovieTimeToTick(1 + 8 * 384), 1);  // past the end

    // The same file again: the same track and movie.
    Movie first = DocumentMovie();
    ASSERT_EQ(AttachMovieFile(&movieSpec, false), noErr);
    EXPECT_EQ(countKind(2), 1);
    EXPECT_EQ(DocumentMovie(), first);

    const fs::path song = velto::test::MediaTempPath("Movie Song.bysq");
    FSSpec songSpec{};
    NativePathNameToFSSpec(song.c_str(), &songSpec, 0);
    ASSERT_EQ(WriteSongFile(&songSpec), noErr);
    ClearAudioFileTable();
    EXPECT_EQ(DocumentMovie(), nullptr);
    ASSERT_EQ(ReadSongFile(&songSpec), noErr);
    t = movieTrack();
    ASSERT_NE(t, nullptr);
    Movie again = static_cast<Movie>(TrackMovie(t));
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(GetMovieDuration(again), 3 * GetMovieTimeScale(again), GetMovieTimeScale(again) / 10);
    EXPECT_TRUE(Near(CentreOf(again, GetMovieTimeScale(again) * 3 / 2), Pixel{0, 0, 255}));

    // The movie file gone: the song opens, its movie track plays nothing.
    ClearAudioFileTable();
    fs::remove(moviePath);
    ASSERT_EQ(ReadSongFile(&songSpec), noErr);
    t = movieTrack();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TrackMovie(t), nullptr);
    ClearAudioFileTable();
}

TEST(MovieTracks, StripFrameTimes)
{
    // Frames every 100 units; steps of 250 take the first frame at or after each step.
    std::vector<TimeValue> frames;
    for (TimeValue t = 0; t < 1000; t += 100) frames.push_back(t);
    struct Case {
        std::vector<TimeValue> frames;
        TimeValue duration, step;
        std::vector<TimeValue> expected;
    };
    const Case cases[] = {
        {frames, 1000, 250, {0, 300, 500, 800, 1000}},
        {frames, 1000, 50, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
        {{}, 200, 0, {0, 60, 120, 180}},  // no frames and no step: every 60 units
        {{}, 0, 100, {0}},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildFrameTimes(c.frames, c.duration, c.step), c.expected) << c.step;
}

TEST(VideoEffects, EachEffectOnAPixelAndOverTheSelection)
{
    // One pixel of each source: a is (r 200, g 100, b 50), b is pure blue.
    const UInt8 a[4] = {50, 100, 200, 255}, b[4] = {255, 0, 0, 255};
    struct Case {
        VideoEffect effect;
        double progress;
        int r, g, bl;
    };
    const Case cases[] = {
        {VideoEffect::Black, 0.5, 0, 0, 0},           {VideoEffect::FadeIn, 0.0, 0, 0, 0},
        {VideoEffect::FadeIn, 0.5, 100, 50, 25},      {VideoEffect::FadeOut, 1.0, 0, 0, 0},
        {VideoEffect::BlackAndWhite, 0.3, 124, 124, 124}, {VideoEffect::Invert, 0.0, 55, 155, 205},
        {VideoEffect::CrossFade, 0.0, 200, 100, 50},  {VideoEffect::CrossFade, 0.5, 100, 50, 153},
        {VideoEffect::CrossFade, 1.0, 0, 0, 255},     {VideoEffect::Sepia, 0.0, 165, 147, 114},
    };
    for (const Case& c : cases) {
        UInt8 out[4] = {};
        ApplyVideoEffect(c.effect, c.progress, a, b, out, 1, 1);
        EXPECT_EQ((std::vector<int>{out[2], out[1], out[0], out[3]}), (std::vector<int>{c.r, c.g, c.bl, 255}))
            << static_cast<int>(c.effect) << " at " << c.progress;
    }
    // A wipe brings the second source in from the left.
    UInt8 two[8] = {50, 100, 200, 255, 50, 100, 200, 255}, blue[8] = {255, 0, 0, 255, 255, 0, 0, 255}, out[8] = {};
    ApplyVideoEffect(VideoEffect::Wipe, 0.5, two, blue, out, 2, 1);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[6], 200);

    if (!velto::test::HaveProgram("ffmpeg")) return;
    // Fading the coloured movie to black over its second second: red before, blue fading, green
    // after, all three seconds and the sound kept.
    Movie m = nullptr;
    ASSERT_EQ(OpenMovieAtPath(ColouredMovie().c_str(), &m), noErr);
    const fs::path path = velto::test::MediaTempPath("effect.Mov");
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    ASSERT_EQ(BuildEffectMovie(VideoEffect::FadeOut, {m}, 1.0, 2.0, 3.0, 640, 480, &spec), noErr);
    DisposeMovie(m);
    ASSERT_EQ(OpenMovieAtPath(path.c_str(), &m), noErr);
    const TimeScale scale = GetMovieTimeScale(m);
    EXPECT_NEAR(GetMovieDuration(m), 3 * scale, scale / 10);
    EXPECT_TRUE(Near(CentreOf(m, scale / 2), Pixel{255, 0, 0}));
    EXPECT_TRUE(Near(CentreOf(m, scale * 1.05), Pixel{0, 0, 240}));
    EXPECT_TRUE(Near(CentreOf(m, scale * 1.95), Pixel{0, 0, 0}));
    EXPECT_TRUE(Near(CentreOf(m, scale * 5 / 2), Pixel{0, 255, 0}));
    EXPECT_TRUE(MovieHasSound(m));
    DisposeMovie(m);
}
