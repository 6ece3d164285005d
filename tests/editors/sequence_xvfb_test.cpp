// The sequence window on a real display, as a person meets it: a MIDI file opened from the
// command line shows its notes at their pitches and times with their velocity stems, the ruler
// numbers its bars, a controller lane shows the controller's curve, and the view zooms and
// scrolls with the zoom buttons, the keys and the wheel. Every check reads the screen's pixels.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <thread>
#include <vector>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/SequenceWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

// A type-0 file at 480 PPQ: a note every beat for 16 bars, pitch rising 60, 62, ... by bar and
// beat, velocity 40 + 5 x beat index; controller 7 set to 0, 32, 64, 96 on the beats of bar 1.
constexpr int kPpq = 480;
int KeyOf(int beat) { return 60 + (beat % 12); }
int VelocityOf(int beat) { return 40 + (beat % 16) * 5; }

fs::path WriteSong()
{
    struct Event {
        int tick;
        std::vector<unsigned char> bytes;
    };
    std::vector<Event> events;
    for (int beat = 0; beat < 64; ++beat) {
        const unsigned char key = static_cast<unsigned char>(KeyOf(beat));
        events.push_back({beat * kPpq, {0x90, key, static_cast<unsigned char>(VelocityOf(beat))}});
        events.push_back({beat * kPpq + kPpq / 2, {0x80, key, 0}});
    }
    for (int i = 0; i < 4; ++i) events.push_back({i * kPpq + 1, {0xB0, 7, static_cast<unsigned char>(i * 32)}});
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    std::vector<unsigned char> track;
    auto varLen = [&](unsigned v) {
        unsigned char b[5];
        int n = 0;
        b[n++] = v & 0x7F;
        while (v >>= 7) b[n++] = static_cast<unsigned char>(0x80 | (v & 0x7F));
        while (n) track.push_back(b[--n]);
    };
    int last = 0;
    for (const Event& e : events) {
        varLen(static_cast<unsigned>(e.tick - last));
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return velto::test::WriteOneTrackMidiFile("Beats.mid", kPpq, track);
}

long Rgb(const RGBColor& c) { return (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8); }

// Where the program shows things, read on its own thread, in screen coordinates.
struct NoteSpot {
    int x = 0, y = 0;     // inside the note's bar
    int stemY = 0;        // on its velocity stem, above the bar
    long colour = -1;
    bool shown = false;
};

POINT ToScreen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

// The beat's note in row 0, from the window's own geometry.
NoteSpot SpotOfBeat(int beat)
{
    NoteSpot s;
    velto::test::OnProgramThread([&] {
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect lane = LaneRectOfRow(0, client);
        const SInt32 tick = BarToTicks(0) + beat * gPPQ;
        const int left = TickToViewX(tick);
        const int top = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(KeyOf(beat));
        s.shown = IsTickInView(tick) && left >= lane.left && left + 6 < lane.right && top > lane.top + 32 &&
                  top + gKeyLayout.keyHeight < lane.bottom;
        const POINT bar = ToScreen(left + 4, top + 1);
        const POINT stem = ToScreen(left, top - (VelocityOf(beat) / 4) / 2);
        s.x = bar.x;
        s.y = bar.y;
        s.stemY = stem.y;
        RGBColor c{};
        SchemeColor(46, &c);
        s.colour = Rgb(c);
    });
    return s;
}

bool NoteShowsAt(const NoteSpot& s)
{
    return velto::test::WaitUntil([&] { return velto::test::ScreenPixel(s.x, s.y) == s.colour; }, 3000);
}

bool WaitOnProgram(const std::function<bool()>& test)
{
    return velto::test::WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, 8000);
}

}  // namespace

TEST(SequenceWindowXvfb, ShowsTheSongsNotesAndFollowsZoomAndScroll)
{
    const fs::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, onScreen = false, notes = false, stems = false, background = false, ruler = false,
         zoomed = false, zoomedNotes = false, paged = false, pagedNotes = false, keysZoom = false, wheel = false,
         controller = false, piano = false, dragged = false, pointerBack = false,
         insertion = false, shaded = false, bendButton = false;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gCurrentTrack->events.get() && gGraphicEditorWindow &&
                   IsWindowVisible(gGraphicEditorWindow->window);
        });
        if (!loaded) return;
        // Bring the first notes' keys into view: the wheel over the lane scrolls its keys.
        velto::test::OnProgramThread([] {
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        onScreen = velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        // Beats 0..3: four notes a whole step apart at a beat's distance, each with its stem.
        std::vector<NoteSpot> spots;
        for (int beat = 0; beat < 4; ++beat) spots.push_back(SpotOfBeat(beat));
        notes = true;
        stems = true;
        for (const NoteSpot& s : spots) {
            notes = notes && s.shown && NoteShowsAt(s);
            // Beat 0's stem lies under the insertion line of the song's start.
            if (&s != &spots[0]) stems = stems && velto::test::ScreenPixel(s.x - 4, s.stemY) == s.colour;
        }
        // Between two notes on the same row (beats 0 and 12 share a key, 12 beats apart) the
        // lane shows no note colour.
        background = velto::test::ScreenPixel(spots[0].x + 2 * (spots[1].x - spots[0].x), spots[0].y) != spots[0].colour;
        // The ruler frames bar boxes: its text colour appears on bar 2's line.
        velto::test::OnProgramThread([&] {
            RGBColor c{};
            SchemeColor(24, &c);
            const int x = TickToViewX(BarToTicks(1));
            const POINT p = ToScreen(x, LanesTop() - 4);
            ruler = velto::test::ScreenPixel(p.x, p.y) == Rgb(c);
        });

        // The zoom-in button doubles the distance between two beats.
        const int before = spots[1].x - spots[0].x;
        POINT zoomIn{};
        velto::test::OnProgramThread([&] {
            zoomIn = ToScreen((kZoomInButton.left + kZoomInButton.right) / 2, (kZoomInButton.top + kZoomInButton.bottom) / 2);
        });
        const SInt16 level = gEditorZoomLevel;
        velto::test::ClickAt(zoomIn.x, zoomIn.y);
        zoomed = WaitOnProgram([&] { return gEditorZoomLevel == level - 1; });
        const NoteSpot z0 = SpotOfBeat(0), z1 = SpotOfBeat(1);
        zoomedNotes = z1.x - z0.x >= 2 * before - 1 && z1.x - z0.x <= 2 * before + 1 && NoteShowsAt(z0) && NoteShowsAt(z1);

        // '>' pages right: a later note now shows where the view starts.
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        velto::test::Xdotool({"key", "greater"});
        paged = WaitOnProgram([] { return gEditorOriginTick > BarToTicks(1); });
        int firstBeat = 0;
        velto::test::OnProgramThread([&] { firstBeat = (gEditorOriginTick - BarToTicks(0) + gPPQ - 1) / gPPQ; });
        const NoteSpot later = SpotOfBeat(firstBeat + 1);
        pagedNotes = later.shown && NoteShowsAt(later);

        // Command (Control) with Page Down zooms out again.
        velto::test::Xdotool({"key", "ctrl+Next"});
        keysZoom = WaitOnProgram([&] { return gEditorZoomLevel == level; });

        // The wheel over the lane scrolls its keys.
        SInt32 keyScroll = 0;
        velto::test::OnProgramThread([&] { keyScroll = GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false); });
        velto::test::Xdotool({"mousemove", std::to_string(later.x), std::to_string(later.y), "click", "5"});
        wheel = WaitOnProgram([&] { return GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false) > keyScroll; });

        // A second row made a controller lane (the add-row box, then K): controller 7's steps.
        POINT add{};
        velto::test::OnProgramThread([&] {
            ScrollToTick(1);
            add = ToScreen((kAddPaneBox.left + kAddPaneBox.right) / 2, (kAddPaneBox.top + kAddPaneBox.bottom) / 2);
        });
        velto::test::ClickAt(add.x, add.y);
        if (WaitOnProgram([] { return gLaneRowCount == 2 && gCurrentLaneRow == 1; })) {
            velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
            velto::test::Xdotool({"key", "k"});
            if (WaitOnProgram([] { return PaneKind(1) == kLaneController; })) {
                // Beat 2 holds the value 64: the curve's 2-pixel line lies just above its y.
                POINT on{}, off{};
                long colour = -1;
                velto::test::OnProgramThread([&] {
                    Rect client;
                    GetPortBounds(gGraphicEditorWindow->port, &client);
                    const Rect lane = LaneRectOfRow(1, client);
                    const int x = TickToViewX(BarToTicks(0) + 2 * gPPQ + gPPQ / 2);
                    const int y = ValueToY(64, lane.top + 4, lane.bottom, 128) - 1;
                    on = ToScreen(x, y);
                    off = ToScreen(x, ValueToY(96, lane.top + 4, lane.bottom, 128) + 3);
                    RGBColor c{};
                    SchemeColor(24, &c);
                    colour = Rgb(c);
                });
                controller = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(on.x, on.y) == colour; }, 3000) &&
                             velto::test::ScreenPixel(off.x, off.y) != colour;
            }
        }
        // The piano strip beside the note row: a black key (61) and a white key (60) in the
        // scheme's keyboard colours.
        velto::test::OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            const int origin = lane.top - KeyOffsetY(TopKeyOfRow(0));
            RGBColor white{}, black{};
            SchemeColor(40, &white);
            SchemeColor(41, &black);
            const POINT b = ToScreen(gLaneAreaLeft / 3, origin + KeyOffsetY(61) + 1);
            const POINT w = ToScreen(gLaneAreaLeft - 3, origin + KeyOffsetY(60) + 1);
            piano = lane.top < origin + KeyOffsetY(61) && velto::test::ScreenPixel(b.x, b.y) == Rgb(black) &&
                    velto::test::ScreenPixel(w.x, w.y) == Rgb(white);
        });

        // The default velocity dragged up: the pointer is hidden and put back at the field's
        // centre after each move, so five moves of 8 pixels raise the value by 2 each; at the
        // release the pointer returns to the press point (not where the last move left it).
        velto::test::OnProgramThread([] { ActivateEditorPane(0); });
        POINT press{}, centre{};
        int velocity = 0;
        velto::test::OnProgramThread([&] {
            const Rect f = StripVelocityRect();
            // Pressed at the centre: a press off it inside the field steps at once, by itself.
            centre = ToScreen((f.left + 1 + f.right - 1 + 1) / 2, (f.top + 1 + f.bottom - 1 + 1) / 2);
            press = centre;
            velocity = gDefaultVelocity;
        });
        bool moved = velto::test::Xdotool({"mousemove", std::to_string(press.x), std::to_string(press.y)}) &&
                     velto::test::Xdotool({"mousedown", "1"});
        // The program's thread is inside the drag until the release: the test only moves the
        // pointer, giving the program time to put it back between moves.
        for (int i = 0; moved && i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            moved = velto::test::Xdotool({"mousemove", std::to_string(centre.x), std::to_string(centre.y - 8)});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        velto::test::Xdotool({"mouseup", "1"});
        dragged = moved && WaitOnProgram([&] { return gDefaultVelocity == velocity + 10; });
        pointerBack = WaitOnProgram([&] {
            POINT p{};
            GetCursorPos(&p);
            return p.x == press.x && p.y == press.y;
        });
        // The time selection in the current row: empty, the one-pixel insertion line at its
        // start; over bar 2 the black keys' rows are shaded there and nowhere else, and the
        // notes keep their colour.
        POINT line{}, besideLine{}, inside{}, outside{};
        long lineColour = -1, rowColour = -1;
        velto::test::OnProgramThread([&] {
            ScrollToTick(1);
            ActivateEditorPane(0);
            SetTimeSelection(BarToTicks(1) + gPPQ / 4, BarToTicks(1) + gPPQ / 4);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            const int x = TickToViewX(BarToTicks(1) + gPPQ / 4);
            // Key 61's row: a black key with no note in bar 2 and none at the start of bar 1.
            const int origin = lane.top - KeyOffsetY(TopKeyOfRow(0));
            const int y = origin + KeyOffsetY(61) + 2;
            line = ToScreen(x, y);
            besideLine = ToScreen(x + 3, y);
            inside = ToScreen(x + 6, y);
            outside = ToScreen(TickToViewX(BarToTicks(0)) + 6, y);
            RGBColor c{};
            SchemeColor(76, &c);
            lineColour = Rgb(c);
            SchemeColor(42, &c);
            rowColour = Rgb(c);
        });
        insertion = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(line.x, line.y) == lineColour; }, 3000) &&
                    velto::test::ScreenPixel(besideLine.x, besideLine.y) == rowColour;
        velto::test::OnProgramThread([&] {
            SetTimeSelection(BarToTicks(1), BarToTicks(2));
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        const NoteSpot selectedNote = SpotOfBeat(5);
        shaded = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(inside.x, inside.y) != rowColour; }, 3000) &&
                 velto::test::ScreenPixel(outside.x, outside.y) == rowColour && NoteShowsAt(selectedNote);
        // The pitch-bend display button: a press turns the display on for the row's track and
        // the button shows pressed, filled in the strip's text colour.
        POINT bend{}, inButton{};
        long pressedFill = -1;
        velto::test::OnProgramThread([&] {
            const Rect b = StripBendButtonRect();
            bend = ToScreen((b.left + b.right) / 2, (b.top + b.bottom) / 2);
            inButton = ToScreen(b.left + 3, b.top + 3);
            RGBColor c{};
            SchemeColor(24, &c);
            pressedFill = Rgb(c);
        });
        const bool unpressed = velto::test::ScreenPixel(inButton.x, inButton.y) != pressedFill;
        velto::test::ClickAt(bend.x, bend.y);
        bendButton = unpressed && WaitOnProgram([] { return IsPitchBendDisplayed(); }) &&
                     velto::test::WaitUntil([&] { return velto::test::ScreenPixel(inButton.x, inButton.y) == pressedFill; }, 3000);
        velto::test::OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "sequence.png"); });
    }, false);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(onScreen);
    EXPECT_TRUE(notes);
    EXPECT_TRUE(stems);
    EXPECT_TRUE(background);
    EXPECT_TRUE(ruler);
    EXPECT_TRUE(zoomed);
    EXPECT_TRUE(zoomedNotes);
    EXPECT_TRUE(paged);
    EXPECT_TRUE(pagedNotes);
    EXPECT_TRUE(keysZoom);
    EXPECT_TRUE(wheel);
    EXPECT_TRUE(controller);
    EXPECT_TRUE(piano);
    EXPECT_TRUE(dragged);
    EXPECT_TRUE(pointerBack);
    EXPECT_TRUE(insertion);
    EXPECT_TRUE(shaded);
    EXPECT_TRUE(bendButton);
}

// Special > Zoom In and Control with "-" step the zoom; Setup > Note Editor Grids > Vertical
// carries the grid up into the ruler; a scheme that lays out the keys (Tweed) draws each key of
// the strip as a framed row and frames the notes in black.
TEST(SequenceWindowXvfb, TheMenusZoomAndGridTheViewAndASchemesKeyLayoutFramesKeysAndNotes)
{
    const fs::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, menuZoom = false, keyZoom = false, plainRuler = false, gridRuler = false, laidOut = false,
         keys = false, framedNote = false;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gCurrentTrack->events.get() && gGraphicEditorWindow &&
                   IsWindowVisible(gGraphicEditorWindow->window);
        });
        if (!loaded) return;
        velto::test::OnProgramThread([] {
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);

        const SInt16 level = gEditorZoomLevel;
        // The command as the menu sends it; the key as the accelerator table takes it.
        PostMessageA(gMainWindow, WM_COMMAND, 1319, 0);
        menuZoom = WaitOnProgram([&] { return gEditorZoomLevel == level - 1; });
        velto::test::WaitUntilKeyboardIn(gMainWindow);
        velto::test::Xdotool({"key", "ctrl+minus"});
        keyZoom = WaitOnProgram([&] { return gEditorZoomLevel == level; });

        // Bar 2's second beat in the top row of the ruler's numbers, clear of the bar's box.
        POINT beat{};
        long back = -1;
        velto::test::OnProgramThread([&] {
            ScrollToTick(1);
            const int x = TickToViewX(BarToTicks(1) + gPPQ);
            beat = ToScreen(x, kStripHeight + gEditorLineHeight + 5);
            RGBColor c{};
            SchemeColor(39, &c);
            back = Rgb(c);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        plainRuler = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(beat.x, beat.y) == back; }, 3000);
        PostMessageA(gMainWindow, WM_COMMAND, 1545, 0);
        gridRuler = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(beat.x, beat.y) != back; }, 3000);

        velto::test::OnProgramThread([] {
            gCurrentSchemeId = kTweedScheme;
            SelectColorScheme(true, false);
        });
        laidOut = WaitOnProgram([] { return SchemeKeyLayout() && gKeyLayout.octaveHeight == 84 && gKeyLayout.keyHeight == 6; });
        struct Spot {
            POINT at{};
            long want = -1;
        };
        std::vector<Spot> strip, note;
        velto::test::OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            const int origin = lane.top - KeyOffsetY(TopKeyOfRow(0));
            auto colour = [](int n) {
                RGBColor c{};
                SchemeColor(n, &c);
                return Rgb(c);
            };
            const int mid = gLaneAreaLeft / 2;
            // Key 61 is black, filled; the line between it and key 60 is the keys' frame.
            strip.push_back({ToScreen(mid, origin + KeyOffsetY(61) + 2), colour(81)});
            strip.push_back({ToScreen(mid, origin + KeyOffsetY(60) - 1), colour(82)});
            strip.push_back({ToScreen(mid, origin + KeyOffsetY(60) + 2), colour(80)});
            // Beat 0's note: black just above and below its bar, the note colour inside.
            const int left = TickToViewX(BarToTicks(0));
            const int top = origin + KeyOffsetY(KeyOf(0));
            note.push_back({ToScreen(left + 6, top - 1), 0});
            note.push_back({ToScreen(left + 6, top + gKeyLayout.keyHeight), 0});
            note.push_back({ToScreen(left + 6, top + 2), colour(46)});
        });
        auto all = [](const std::vector<Spot>& spots) {
            return velto::test::WaitUntil([&] {
                for (const Spot& s : spots)
                    if (velto::test::ScreenPixel(s.at.x, s.at.y) != s.want) return false;
                return true;
            }, 3000);
        };
        keys = all(strip);
        framedNote = all(note);
        velto::test::OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "sequence-keys.png"); });
    }, false);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(menuZoom);
    EXPECT_TRUE(keyZoom);
    EXPECT_TRUE(plainRuler);
    EXPECT_TRUE(gridRuler);
    EXPECT_TRUE(laidOut);
    EXPECT_TRUE(keys);
    EXPECT_TRUE(framedNote);
}
