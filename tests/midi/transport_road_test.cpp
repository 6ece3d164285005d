// The transport on a real display with a JACK server: a song opened from the command line is
// played by a click on the Transport window's Play button and by the space bar, its notes reach
// a JACK MIDI client at the song's tempo, the counter and the Sequence window's play cursor move
// on the screen while it plays, and Stop, the space bar and the Return key stop it and take it
// back to the start; the tempo typed into the window sets the speed it plays at.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <functional>
#include <map>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/MidiMessages.h"
#include "midi/transport/MetronomeSettings.h"
#include "midi/transport/PlayCursor.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

constexpr unsigned kRate = 48000;

using velto::test::NoteSink;

// The screen point at the middle of a Transport control.
POINT ControlPoint(int control)
{
    const Rect r = TransportControlRect(control);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(gTransportWindow->window, &p);
    return p;
}

bool Click(int control)
{
    const POINT p = ControlPoint(control);
    return velto::test::ClickAt(p.x, p.y);
}

bool Key(const char* name) { return velto::test::Xdotool({"key", name}); }

// The counter's pixels on the screen.
std::vector<long> CounterPixels()
{
    const Rect r = TransportControlRect(kTransportCounter);
    POINT p{r.left, r.top};
    ClientToScreen(gTransportWindow->window, &p);
    return velto::test::ScreenPixels(p.x, p.y, r.right - r.left, r.bottom - r.top);
}

// The colour most of a screen column shows, and how many of its pixels show it.
std::pair<long, size_t> MainColour(const std::vector<long>& column)
{
    std::map<long, size_t> counts;
    for (long pixel : column) ++counts[pixel];
    std::pair<long, size_t> most{-1, 0};
    for (const auto& [pixel, n] : counts)
        if (n > most.second) most = {pixel, n};
    return most;
}

// Whether the Sequence window's first lane row shows the play cursor: a bar of one colour down
// the row, in the cursor's colour, at the x the cursor stands at.
bool SequenceShowsPlayCursor()
{
    PlayCursorSpan span;
    if (!gPlayCursorSpan[0] || !gPlayCursorSpan[0](0, &span) || span.bottom - span.top < 20) return false;
    const SInt16 x = PlayCursorX(0);
    if (x <= span.left + 10) return false;
    POINT p{x, span.top + 1};
    ClientToScreen(span.window, &p);
    const int height = span.bottom - span.top - 2;
    const std::vector<long> bar = velto::test::ScreenPixels(p.x, p.y, 1, height);
    if (PlayCursorX(0) != x || bar.empty()) return false;  // it moved meanwhile
    RGBColor c{0xE000, 0x3000, 0x2000};
    SchemeColor(58, &c);  // the play cursor's scheme colour
    const long cursor = (c.red >> 8) << 16 | (c.green >> 8) << 8 | c.blue >> 8;
    const auto [colour, n] = MainColour(bar);
    return colour == cursor && n * 10 >= bar.size() * 9;
}

// The usual distance in microseconds between successive notes, from the second note on (the
// first goes out with the start, before the clock runs evenly): the median step, since a
// loaded machine may hold the listener past a JACK cycle, and a note sent in that cycle is
// lost to it, which doubles one step.
double StepOf(const std::vector<jack_time_t>& notes)
{
    if (notes.size() < 3) return 0;
    std::vector<double> steps;
    for (size_t i = 2; i < notes.size(); ++i) steps.push_back(static_cast<double>(notes[i] - notes[i - 1]));
    // The lower middle of an even count, so that of two steps a doubled one is not taken.
    const size_t middle = (steps.size() - 1) / 2;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(middle), steps.end());
    return steps[middle];
}

// Opens the jig fixture from the command line in the whole program, with a JACK server and a
// note listener connected to the program's outputs, runs `steps` once the song is there and the
// Transport window on the screen, and closes the program. False when it did not get that far.
bool PlayJig(const std::function<void(NoteSink&)>& steps)
{
    velto::test::JackServer server(kRate, 256);
    velto::test::XvfbDisplay display(1280, 800);
    NoteSink sink;
    if (!server.running()) ADD_FAILURE() << server.failure();
    if (!server.running() || !display.running() || !sink.open()) return false;
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::BlockSessionEndSignals();

    // A 6/8 jig at 180 quarter notes a minute: its melody moves in eighths, 1/6 s apart.
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    bool started = false;
    std::thread helper([&] {
        using velto::test::WaitUntil;
        // The JACK server's audio device opens Audio Setup on a first start: it is cancelled.
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        started = WaitUntil([] { return gStartupComplete && gTransportWindow; }, 30000) &&
                  velto::test::WaitUntilOnScreen(gTransportWindow->window) &&
                  WaitUntil([] { return gCurrentSection && gCurrentSection->lengthTicks > 1000; }) &&
                  sink.ConnectProgram() > 0;
        if (started) steps(sink);
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    std::string line = "\"" + song + "\"";
    const int rc = WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
    helper.join();
    SetSaveChangesAnswerProc(nullptr);
    return started && rc == 0;
}

}  // namespace

TEST(TransportRoad, PlayButtonAndSpaceBarPlayTheSongIntoJackAndStopAndReturnWork)
{
    bool playedByClick = false, counterMoved = false, stoppedByClick = false, cursorShown = false;
    bool playedByKey = false, stoppedByKey = false, returned = false;
    bool typedTempo = false, playedSlower = false;
    double clickStep = 0, keyStep = 0, slowStep = 0;
    const bool ran = PlayJig([&](NoteSink& sink) {
        using velto::test::WaitUntil;
        const std::vector<long> before = CounterPixels();
        playedByClick = Click(kTransportButton1) && WaitUntil([&] { return sink.Count() >= 12; }, 10000);
        counterMoved = WaitUntil([&] { return CounterPixels() != before; }, 5000);
        cursorShown = WaitUntil(SequenceShowsPlayCursor, 5000);
        stoppedByClick = Click(kTransportButton1 + 1) && WaitUntil([] { return !gTransportRunning; });
        clickStep = StepOf(sink.Times());

        // The Return key takes the stopped song back to its start.
        returned = Key("Return") && WaitUntil([] { return gPlayPosition.tick <= 1; });

        sink.Clear();
        playedByKey = Key("space") && WaitUntil([&] { return sink.Count() >= 12; }, 10000);
        stoppedByKey = Key("space") && WaitUntil([] { return !gTransportRunning; });
        keyStep = StepOf(sink.Times());

        // The scaled tempo typed into the Transport window: half the song's tempo plays the
        // eighths twice as far apart.
        typedTempo = Click(kTransportScaledTempo) && velto::test::Xdotool({"type", "90"}) && Key("Return") &&
                     WaitUntil([] { return GetScaledTempo() == 900; });
        sink.Clear();
        playedSlower = Key("space") && WaitUntil([&] { return sink.Count() >= 8; }, 10000);
        Key("space");
        WaitUntil([] { return !gTransportRunning; });
        slowStep = StepOf(sink.Times());
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(playedByClick);
    EXPECT_TRUE(counterMoved);
    EXPECT_TRUE(cursorShown);
    EXPECT_TRUE(stoppedByClick);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(playedByKey);
    EXPECT_TRUE(stoppedByKey);
    // An eighth at 180 BPM is 1/6 s; each note may land a period (5.3 ms) late, and a loaded
    // machine starts the timer thread late now and then.
    EXPECT_NEAR(clickStep, 166667, 4000);
    EXPECT_NEAR(keyStep, 166667, 4000);
    EXPECT_TRUE(typedTempo);
    EXPECT_TRUE(playedSlower);
    EXPECT_NEAR(slowStep, 333333, 4000);
}

// The Transport's click field switches the metronome on; with its clicks on a MIDI output it
// clicks at every bar line of the playing song, a bar apart, with beat clicks between them.
TEST(TransportRoad, TheClickFieldSwitchesOnAMetronomeThatClicksOnAMidiOutput)
{
    constexpr UInt8 kBarKey = 100, kBeatKey = 101;  // keys the jig never plays
    std::vector<jack_time_t> bars, beats;
    bool switchedOn = false, played = false;
    const bool ran = PlayJig([&](NoteSink& sink) {
        using velto::test::WaitUntil;
        // The clicks go to the program's first MIDI output, on the first channel.
        gMetronome.portKind = kPortKindMidiDevice;
        gMetronome.port = 0;
        gMetronome.bar = MetronomeClick{0x90, kBarKey, 20, 127};
        gMetronome.beat = MetronomeClick{0x90, kBeatKey, 20, 60};
        switchedOn = Click(kTransportMetronome) && WaitUntil([] { return IsMetronomeOn(); });
        const auto barClicks = [&] {
            size_t n = 0;
            for (const NoteSink::Note& note : sink.Notes()) n += note.key == kBarKey;
            return n;
        };
        played = Click(kTransportButton1) && WaitUntil([&] { return barClicks() >= 4; }, 15000);
        Click(kTransportButton1 + 1);
        WaitUntil([] { return !gTransportRunning; });
        for (const NoteSink::Note& note : sink.Notes()) {
            if (note.key == kBarKey) bars.push_back(note.time);
            if (note.key == kBeatKey) beats.push_back(note.time);
        }
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(switchedOn);
    ASSERT_TRUE(played);
    ASSERT_GE(bars.size(), 4u);
    // A 6/8 bar at 180 quarter notes a minute lasts a second.
    EXPECT_NEAR(StepOf(bars), 1000000, 10000);
    const auto between = std::count_if(beats.begin(), beats.end(), [&](jack_time_t t) { return t > bars[1] && t < bars[2]; });
    EXPECT_GE(between, 1);
}
