// The Movie window in the whole program: a movie of known coloured seconds imported into the
// song is shown at the song position, located and played: the window's middle pixel is the
// colour of the second the song is in.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "media/DocumentMovie.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/media/audio_file_fixture.h"
#include "tests/support/program_run.h"

namespace fs = std::filesystem;
using velto::test::OnProgramThread;

namespace {

// The colour in the middle of the Movie window: 'r', 'g', 'b' for a clear primary, else '?'.
char MiddleColour()
{
    char c = '?';
    OnProgramThread([&] {
        if (!gMovieWindow || !gMovieWindow->window) return;
        RECT r{};
        GetClientRect(gMovieWindow->window, &r);
        HDC dc = GetDC(gMovieWindow->window);
        const COLORREF p = GetPixel(dc, r.right / 2, r.bottom / 2);
        ReleaseDC(gMovieWindow->window, dc);
        const int red = GetRValue(p), green = GetGValue(p), blue = GetBValue(p);
        if (red > 200 && green < 60 && blue < 60) c = 'r';
        if (green > 200 && red < 60 && blue < 60) c = 'g';
        if (blue > 200 && red < 60 && green < 60) c = 'b';
    });
    return c;
}

bool Eventually(const std::function<bool()>& done, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

}  // namespace

TEST(MovieWindow, ShowsTheFrameAtTheSongPositionLocatedAndPlaying)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path movie = velto::test::MediaTempPath("seconds.mov");
    velto::test::RunFfmpeg("-f lavfi -i color=c=red:s=160x120:r=25:d=2 -f lavfi -i color=c=blue:s=160x120:r=25:d=2 "
                           "-f lavfi -i color=c=lime:s=160x120:r=25:d=4 "
                           "-filter_complex [0:v][1:v][2:v]concat=n=3:v=1:a=0[v] -map [v] -c:v mpeg4 -q:v 2 '" +
                           movie.string() + "'");
    char located = '?', start = '?', played = '?';
    OSErr attached = -1;
    velto::test::RunProgram("", [&] {
        if (!Eventually([] {
                bool ok = false;
                OnProgramThread([&] { ok = gStartupComplete && gCurrentSection; });
                return ok;
            }, 30000))
            return;
        OnProgramThread([&] {
            gCurrentSection->tempo = 1200;
            FSSpec spec{};
            NativePathNameToFSSpec(movie.c_str(), &spec, 0);
            attached = AttachMovieFile(&spec, false);
            if (gMovieWindow) ShowWindow(gMovieWindow->window, SW_SHOW);
            // Bar 2 beat 2: two and a half seconds in, in the blue seconds.
            SetPlayPosition(1 + 5 * 384);
        });
        Eventually([&] { return (located = MiddleColour()) == 'b'; }, 10000);
        OnProgramThread([] { SetPlayPosition(1); });
        Eventually([&] { return (start = MiddleColour()) == 'r'; }, 10000);
        // Played from the start, the movie turns green four seconds in.
        OnProgramThread([] { StartPlayback(); });
        Eventually([&] { return (played = MiddleColour()) == 'g'; }, 15000);
        OnProgramThread([] { StopTransport(); });
    });
    EXPECT_EQ(attached, noErr);
    EXPECT_EQ(located, 'b');
    EXPECT_EQ(start, 'r');
    EXPECT_EQ(played, 'g');
}
