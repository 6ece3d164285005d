// The piano strip of the sequence window in the whole program on a real display with a JACK
// server: a key pressed on the strip is heard on the track's output until the button comes up,
// a drag to another key hands the sound over to it, and Setup > Note Editor Grids changes how
// the strip draws its keys.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/PianoStrip.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/EditorPanes.h"
#include "shell/Preferences.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace velto::test;

namespace {

struct StripSpot {
    POINT at{};   // on the key, in screen coordinates
    bool shown = false;
};

// A point on a key of row 0's strip, right of the black keys.
StripSpot KeySpot(int key)
{
    StripSpot s;
    OnProgramThread([&] {
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect lane = LaneRectOfRow(0, client);
        const int y = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key) + 1;
        s.shown = y > lane.top && y + gKeyLayout.keyHeight < lane.bottom;
        s.at = POINT{gLaneAreaLeft - 4, y};
        ClientToScreen(gGraphicEditorWindow->window, &s.at);
    });
    return s;
}

// The note messages heard since `from` (status, key, velocity), note-ons of velocity 0 as
// note-offs.
std::vector<std::vector<int>> NotesHeard(const NoteSink& sink, size_t from)
{
    std::vector<std::vector<int>> out;
    const std::vector<NoteSink::Note> notes = sink.Notes();
    for (size_t i = from; i < notes.size(); ++i) {
        const int kind = notes[i].status & 0xF0;
        if (kind != 0x90 && kind != 0x80) continue;
        const bool off = kind == 0x80 || notes[i].velocity == 0;
        out.push_back({off ? 0x80 : 0x90, notes[i].key, off ? 0 : notes[i].velocity});
    }
    return out;
}

bool Heard(const NoteSink& sink, size_t from, const std::vector<std::vector<int>>& want)
{
    return WaitUntil([&] { return NotesHeard(sink, from) == want; }, 5000);
}

}  // namespace

TEST(PianoStripXvfb, AKeyPressedOnTheStripSoundsUntilReleasedAndTheGridStyleRedrawsIt)
{
    bool onScreen = false, spotsShown = false, heldOn = false, silentWhileHeld = false, handedOver = false,
         released = false, styled = false, styleDrawn = false;
    std::vector<std::vector<int>> heard;
    const bool ran = RunJig([&](NoteSink& sink) {
        onScreen = WaitUntilOnScreen(gGraphicEditorWindow->window);
        // Two neighbouring white keys an octave below the top of the strip.
        int key = 0, velocity = 0;
        OnProgramThread([&] {
            ActivateEditorPane(0);
            key = TopKeyOfRow(0) - 12;
            while (key % 12 != 0) --key;
            velocity = gDefaultVelocity;
        });
        const StripSpot c = KeySpot(key), b = KeySpot(key - 1);
        spotsShown = c.shown && b.shown;
        if (!spotsShown) return;
        // The first press may only bring the window to the front: it is let go and pressed again.
        ClickAt(c.at, nullptr);
        // Whatever that click played has ended before the press that is heard (the listener
        // has been quiet for half a second).
        size_t start = sink.Count();
        WaitUntil([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const size_t now = sink.Count();
            const bool quiet = now == start;
            start = now;
            return quiet;
        }, 5000);
        Xdotool({"mousedown", "1"});
        heldOn = Heard(sink, start, {{0x90, key, velocity}});
        // Held: no note-off comes while the button is down.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        silentWhileHeld = NotesHeard(sink, start).size() == 1;
        // Down to the next key: the first is released and the second sounds.
        Xdotool({"mousemove", std::to_string(b.at.x), std::to_string(b.at.y)});
        handedOver = Heard(sink, start, {{0x90, key, velocity}, {0x80, key, 0}, {0x90, key - 1, velocity}});
        Xdotool({"mouseup", "1"});
        released = Heard(sink, start, {{0x90, key, velocity}, {0x80, key, 0}, {0x90, key - 1, velocity}, {0x80, key - 1, 0}});
        heard = NotesHeard(sink, start);

        // Setup > Note Editor Grids > White Keys: the strip draws the boundaries between its
        // white keys, B|C in the bar pen and the others in the beat pen; before, a boundary
        // row inside the white part of the strip shows the white key's colour.
        POINT line{};
        long white = -1, boundary = -1, bar = -1;
        OnProgramThread([&] {
            int lines[7];
            WhiteKeyBoundaries(lines);
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            const int octaveTop = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key + 11) - gKeyLayout.offsets[0];
            line = POINT{gLaneAreaLeft - 4, octaveTop + lines[4]};  // the F|E boundary
            ClientToScreen(gGraphicEditorWindow->window, &line);
            white = SchemeRgb(40, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
            boundary = SchemeRgb(29, RGBColor{0x8000, 0x8000, 0x8000});
            bar = SchemeRgb(28, RGBColor{0x8000, 0x8000, 0x8000});
        });
        OnProgramThread([] { SetPrefU8(kPrefNoteGrid, kKeyGridNone); RedrawSequenceWindow(); });
        const bool plain = WaitUntil([&] { return ScreenPixel(line.x, line.y) == white; }, 3000);
        PostMessageA(gMainWindow, WM_COMMAND, 1542, 0);  // the menu's "White Keys"
        styled = plain && Eventually([] { return PianoStripStyle() == kKeyGridWhiteKeys; });
        styleDrawn = styled && WaitUntil([&] {
            const long p = ScreenPixel(line.x, line.y);
            return p != white && (p == boundary || p == bar);
        }, 3000);
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "piano_strip.png"); });
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(onScreen);
    EXPECT_TRUE(spotsShown);
    EXPECT_TRUE(heldOn);
    EXPECT_TRUE(silentWhileHeld);
    EXPECT_TRUE(handedOver);
    std::string text;
    for (const auto& n : heard) text += " " + std::to_string(n[0]) + "/" + std::to_string(n[1]) + "/" + std::to_string(n[2]);
    EXPECT_TRUE(released) << "heard:" << text;
    EXPECT_TRUE(styled);
    EXPECT_TRUE(styleDrawn);
}
