// The forceps, Bar Move, Spray Can and the section-play bars on a real display, used by the mouse
// as a person does: the forceps (and the right button, which stands for Control) band-select
// notes but not the controller between them; Bar Move drags bar 3's line onto a downbeat played
// an eighth late, which then lies on the line while the tempo of bars 2 and 3 follows; the Spray
// Can sprays notes while the button is held; a section-play bar's right handle lengthens it and
// its left handle starts it a bar later and its body moves it later and lower; a tempo range
// copied from the Tempo row pastes onto a controller row as controller values; Tab and Shift+Tab
// step the play position through the markers. Every edit undoes in one step (Ctrl+Z). Each step is checked in the song and kept as a screenshot.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editors/import_services.h"
#include "editors/sequence/BarMove.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SubSectionGestures.h"
#include "editors/sequence/Tools.h"
#include "midi/Transport.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SectionDrag.h"
#include "songdb/TrackLength.h"
#include "tests/songdb/section_drag_song.h"

using namespace section_drag_test;

namespace {

// Bars and ticks both count from 1, at 1536 ticks a bar: Bar(2) is 1537, Bar(3) is 3073 and Bar(4)
// is 4609. No bar line therefore falls on tick 0, which the event walks below take as the end of
// the list.
SInt32 Bar(int b) { return 1 + (b - 1) * 1536; }

// A copy of the fields the checks need, so that it stays readable after the program changes or
// moves its event block. kind is the status byte without its low four bits; key is the first data
// byte, so for a controller event it holds the controller number. length stays 0 except for notes
// (0x90) and section plays (0x50).
struct Ev {
    SInt32 tick;
    UInt8 kind, key;
    UInt32 length;
    bool selected;
};

// Section 0 "Verse": notes at bar 2, at bar 3 an eighth late, at bar 4, and a controller in
// bar 2; section 1 "Bass", one bar of ten notes.
fs::path WriteToolSong()
{
    // Builds the song in the program's own globals and then saves it, so it has to run before
    // RunProgram opens the file. The reset at the start lets each test begin from the same song
    // whatever ran before.
    ResetSongForTest();
    SelectSection(0);
    ReselectCurrentTrack();
    SetName(gCurrentSection->name, "Verse");
    SelectTrackRecord(0);
    InsertNote(Bar(2), 0, 60, 90, 384);
    InsertNote(Bar(3) + 192, 0, 62, 90, 384);
    InsertNote(Bar(4), 0, 64, 90, 384);
    InsertShortEvent(0xB0, Bar(2) + 384, 0, 7, 100);
    // The track is as long as its music, as an edited one is; the section runs on to bar 9.
    RecalcTrackLength(true);
    // Set after the track length is recalculated, because the later steps work past the last note
    // at bar 4: the spray runs from bar 6 to bar 7 and the section is dropped at bar 6.
    gCurrentSection->lengthTicks = Bar(9);
    SelectSection(1);
    CreateSection(SectionBlockSize(0));
    SetTrackRecordCount(1);
    std::memset(gTrackNumberMap, 99, sizeof gTrackNumberMap);
    SelectTrackRecord(0);
    RegisterTrackNumber();
    // Notes of 80 ticks start 96 apart, on ticks 1, 97 and so on up to 865, with keys 40 to 49.
    // The last one ends at 945, well inside the single bar.
    for (int i = 0; i < 10; ++i) InsertNote(1 + i * 96, 0, static_cast<UInt8>(40 + i), 90, 80);
    // 1537 is Bar(2): as with Bar(9) above, the length is given as the tick of the bar line where
    // the section ends, not as a count of 1536.
    gCurrentSection->lengthTicks = 1537;
    SetName(gCurrentSection->name, "Bass");
    // The song is saved with section 0 current again; both tests wait for gCurrentSectionIndex to
    // be 0 before they touch anything.
    SelectSection(0);
    ReselectCurrentTrack();
    RebuildTrackNumberMap();
    fs::create_directories(Home() / "Songs");
    const fs::path song = Home() / "Songs" / "Tools.bysq";
    FSSpec spec = SpecOf(song);
    // An ASSERT cannot be used in a function that returns a value, so a failed write is recorded
    // here and the path is returned all the same.
    EXPECT_EQ(WriteSongFile(&spec), noErr);
    return song;
}

// On the program's thread: track 0's events.
std::vector<Ev> EventsNow()
{
    std::vector<Ev> out;
    TrackRecord* t = GetTrackRecordByNumber(0);
    // With no track or no event block the result is an empty list, so a caller's Find gives null
    // and its Count gives 0.
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    // Events vary in size and lie one behind the other, so the walk steps by EventSize. Going on
    // only while an end marker's worth of bytes remains keeps it from reading a header beyond the
    // block.
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        // Tick 0 marks the end of the list. A size of 0 has to stop the walk too, since the offset
        // would no longer advance and the loop would never finish.
        if (e->tick == 0 || EventSize(e) == 0) break;
        // The mask drops the channel, so events compare by kind alone. NoteDuration is asked only
        // for the two kinds that the checks treat as having a length.
        out.push_back({SInt32(e->tick), static_cast<UInt8>(e->status & 0xF0), e->data[0],
                       ((e->status & 0xF0) == 0x90 || (e->status & 0xF0) == 0x50) ? NoteDuration(e) : 0,
                       (e->flags & kEventSelected) != 0});
        at += EventSize(e);
    }
    return out;
}

// For the script's side: the walk runs on the program's thread and the finished copy is handed
// back. Conditions passed to WaitOnProgram call EventsNow directly instead.
std::vector<Ev> Events()
{
    std::vector<Ev> out;
    OnProgramThread([&] { out = EventsNow(); });
    return out;
}

int Count(const std::vector<Ev>& v, UInt8 kind)
{
    return static_cast<int>(std::count_if(v.begin(), v.end(), [&](const Ev& e) { return e.kind == kind; }));
}

// Gives the first match in list order, and a negative key matches any key. The pointer leads into
// v, so it ends with that vector: after a list is assigned anew, what was found in it must be
// looked up again, and a temporary must not be passed if the result is to be kept.
const Ev* Find(const std::vector<Ev>& v, UInt8 kind, int key = -1)
{
    for (const Ev& e : v)
        if (e.kind == kind && (key < 0 || e.key == key)) return &e;
    return nullptr;
}

// Xdotool moves the pointer in screen coordinates, while the editor's geometry functions give
// client ones. This uses the Graphic Editor's window, so points in other windows need their own
// conversion.
POINT ToScreen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

// The screen point of a tick and key in row 0 (the middle of the key's band).
POINT At(SInt32 tick, int key)
{
    // Worked out afresh on the program's thread at each call, because the result depends on the
    // zoom and scroll position of that moment. A point kept from before a scroll or zoom would
    // miss.
    POINT p{};
    OnProgramThread([&] {
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect lane = LaneRectOfRow(0, client);
        // The lane's top belongs to the row's top key, so the difference between the two key
        // offsets leads from there to the top of the wanted key's band. The next line adds half a
        // key height to reach its middle.
        const int top = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key);
        p = ToScreen(TickToViewX(tick), top + gKeyLayout.keyHeight / 2);
    });
    return p;
}

// Clicks the middle of the tool's button in the strip, then waits until the program has taken the
// tool, so that a following drag does not start with the old one. The wait's result is not
// reported here; a tool that was not taken shows in the step that uses it.
void ChooseTool(int tool)
{
    POINT c{};
    OnProgramThread([&] {
        const Rect r = GetStripRect(tool);
        c = ToScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    velto::test::ClickAt(c.x, c.y);
    WaitOnProgram([&] { return gNoteLaneTool == tool; });
}

// Pauses after the press and between moves give the program time to handle each one as a drag
// instead of a single jump. Button 1 is the left button and 3 the right.
void Drag(POINT from, POINT to, int button = 1)
{
    using velto::test::Xdotool;
    const std::string b = std::to_string(button);
    Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y)});
    Xdotool({"mousedown", b});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Multiplying before dividing makes the last step land exactly on the target in whole pixels:
    // from x 100 to 203 the stops are 120, 141, 161, 182 and 203.
    for (int i = 1; i <= 5; ++i) {
        Xdotool({"mousemove", std::to_string(from.x + (to.x - from.x) * i / 5), std::to_string(from.y + (to.y - from.y) * i / 5)});
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Xdotool({"mouseup", b});
}

// Sends the key and returns at once, so the caller has to wait for the restored state before going
// on.
void Undo()
{
    velto::test::Xdotool({"key", "ctrl+z"});
}

// The lookup leaves its answer in the global gConductorState. Reading it within the same call on
// the program's thread keeps other work there from overwriting it in between. The tempo is in
// tenths of a BPM, 1500 being 150.
UInt32 TempoAtTick(SInt32 tick)
{
    UInt32 t = 0;
    OnProgramThread([&] {
        GetConductorStateAt(tick);
        t = gConductorState.tempo;
    });
    return t;
}

}  // namespace

// The steps share one running program and build on each other: later drags reuse positions and
// counts taken earlier, so an undo that is left out or added shifts what follows.
TEST(ToolsXvfb, ForcepsBarMoveSprayAndSectionPlayBarsByMouse)
{
    const fs::path song = WriteToolSong();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    // Failures are gathered as text and turned into test failures after the program has ended. A
    // failed check does not stop the script, so one run can report several.
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    velto::test::AudioSetupAnswer decliner;
    // The quotes keep a path with spaces together as one argument.
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        // The script below dereferences gGraphicEditorWindow freely, so it gives up here if the
        // window or the song has not arrived.
        if (!WaitOnProgram([] { return gCurrentSectionIndex == 0 && gGraphicEditorWindow && HasDocumentName(); })) {
            failures.push_back("not loaded");
            return;
        }
        // The song keeps no open windows: the Graphic Editor comes with Ctrl+J.
        if (!(velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "ctrl+j"}) &&
              WaitOnProgram([] { return IsWindowVisible(gGraphicEditorWindow->window) != FALSE; }))) {
            failures.push_back("no sequence window");
            return;
        }
        // Keys 56..76 in view, bar 1 at the left, nine bars across.
        OnProgramThread([] {
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            // Zooms until bar 10's line fits inside the lane, with six steps as the limit in case
            // zooming no longer changes the view. The scroll comes after it, so that tick 1 is
            // placed at the final scale.
            for (int i = 0; i < 6 && TickToViewX(Bar(10)) > lane.right; ++i) StepEditorZoom(1);
            ScrollToTick(1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        // The tempo before any edit. It also serves as the reference for bars 3 and 4, which works
        // because the song starts with the same tempo in all three.
        const UInt32 tempo0 = TempoAtTick(Bar(2));

        // The forceps band from above key 64 at bar 2 to below key 60 past bar 3's note.
        ChooseTool(kForcepsTool);
        // The band covers ticks 1337 to 4409 and keys 65 down to 59. That takes in the notes at
        // 1537 and 3265 and leaves out the one at 4609. The controller at 1921 lies within the
        // time range, so its staying unselected shows that the forceps pass over it.
        Drag(At(Bar(2) - 200, 65), At(Bar(4) - 200, 59));
        std::vector<Ev> ev = Events();
        const Ev* a = Find(ev, 0x90, 60);
        const Ev* b = Find(ev, 0x90, 62);
        const Ev* cc = Find(ev, 0xB0);
        check(a && b && cc && a->selected && b->selected && !cc->selected, "forceps: notes only");
        Snapshot("tools-1-forceps.png");
        // The right button (Control) takes the forceps with the arrow chosen.
        ChooseTool(kArrowTool);
        // The click falls on empty space at bar 6. Without it the selection left by the first band
        // would let the next check pass even if the right button did nothing.
        velto::test::ClickAt(At(Bar(6), 70).x, At(Bar(6), 70).y);  // deselect
        Drag(At(Bar(2) - 200, 65), At(Bar(4) - 200, 59), 3);
        ev = Events();
        // ev has just been replaced, so the pointers found in the old list no longer hold and are
        // fetched again.
        a = Find(ev, 0x90, 60);
        cc = Find(ev, 0xB0);
        check(a && cc && a->selected && !cc->selected, "right-button band: notes only");
        velto::test::ClickAt(At(Bar(6), 70).x, At(Bar(6), 70).y);

        // Bar Move: bar 3's line onto the late note; the line shows while the button is held.
        ChooseTool(kBarMoveTool);
        // Both points are taken before the press, while the bar lines are still in their old
        // places. Key 70 has no note, so the press meets the line alone.
        const POINT line = At(Bar(3), 70), late = At(Bar(3) + 192, 70);
        using velto::test::Xdotool;
        Xdotool({"mousemove", std::to_string(line.x), std::to_string(line.y)});
        Xdotool({"mousedown", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The moves are spelled out instead of using Drag, because the feedback tick and the
        // screenshot have to be taken before the button is released.
        for (int i = 1; i <= 4; ++i) {
            Xdotool({"mousemove", std::to_string(line.x + (late.x - line.x) * i / 4), std::to_string(line.y)});
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        // Kept in a variable and checked after the release, so that a failure here still lets the
        // button go up.
        const bool dragged = WaitOnProgram([] { return gBarMoveFeedbackTick > Bar(3); }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Snapshot("tools-2-barmove-held.png");
        Xdotool({"mouseup", "1"});
        check(dragged, "bar move: line follows the pointer");
        // Pointer positions are whole pixels, so the note may miss the line by a few ticks. The
        // allowance of 30 is far below the 192 it started away, so an unmoved note still fails.
        check(WaitOnProgram([] {
                  const std::vector<Ev> v = EventsNow();
                  const Ev* n = Find(v, 0x90, 62);
                  return n && std::abs(n->tick - Bar(3)) <= 30;
              }),
              "bar move: the late note lies on bar 3's line");
        ev = Events();
        check(Find(ev, 0x90, 60) && Find(ev, 0x90, 60)->tick == Bar(2) && Find(ev, 0x90, 64)->tick == Bar(4),
              "bar move: the neighbouring bar lines keep their notes");
        check(TempoAtTick(Bar(2)) < tempo0 && TempoAtTick(Bar(3)) > tempo0 && TempoAtTick(Bar(4)) == tempo0,
              "bar move: the tempo of bars 2 and 3 follows");
        Snapshot("tools-3-barmove-done.png");
        Undo();
        // One Ctrl+Z has to bring back both the note positions and the tempo.
        check(WaitOnProgram([] {
                  const std::vector<Ev> now = EventsNow();
                  const Ev* n = Find(now, 0x90, 62);
                  return n && n->tick == Bar(3) + 192;
              }) && TempoAtTick(Bar(2)) == tempo0,
              "bar move: undone");

        // The Spray Can, held and moved over bar 6.
        ChooseTool(kSprayTool);
        // The count from before the spray is the exact number that a single undo must return to.
        const int before = Count(Events(), 0x90);
        const POINT s0 = At(Bar(6), 68), s1 = At(Bar(7), 68);
        Xdotool({"mousemove", std::to_string(s0.x), std::to_string(s0.y)});
        Xdotool({"mousedown", "1"});
        // Nine stops cross from bar 6 to bar 7, the height switching between 0 and 6 pixels so
        // that the pointer keeps moving. The 200 ms rests hold the button down for nearly two
        // seconds in all.
        for (int i = 0; i <= 8; ++i) {
            Xdotool({"mousemove", std::to_string(s0.x + (s1.x - s0.x) * i / 8), std::to_string(s0.y + (i % 2) * 6)});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Xdotool({"mouseup", "1"});
        check(WaitOnProgram([&] { return Count(EventsNow(), 0x90) >= before + 3; }), "spray: notes sprayed");
        ev = Events();
        bool near = true;
        // Notes at or before bar 5 are the song's own, at bars 2 to 4, and are left out. The
        // sprayed ones get a bar of room on either side of the pointer's path.
        for (const Ev& e : ev)
            // Keys 68 and two below under the pointer, six either way.
            if (e.kind == 0x90 && e.tick > Bar(5)) near = near && e.tick < Bar(8) && e.key >= 58 && e.key <= 76;
        check(near, "spray: notes around the pointer");
        Snapshot("tools-4-sprayed.png");
        Undo();
        check(WaitOnProgram([&] { return Count(EventsNow(), 0x90) == before; }), "spray: one undo takes them all");

        // The section "Bass" dragged from the Sections window (Ctrl+Y) onto the lane at bar 6.
        ChooseTool(kArrowTool);
        const bool sections = Xdotool({"key", "ctrl+y"}) &&
                              WaitOnProgram([] { return gSectionsWindow && IsWindowVisible(gSectionsWindow->window); }) &&
                              velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        check(sections, "the Sections window opens");
        POINT from{}, to{};
        // Below the header, one whole row and half of the next lead to the middle of the second
        // row, which is section 1, "Bass". The point is converted through the Sections window, as
        // ToScreen would use the wrong one.
        OnProgramThread([&] {
            from = POINT{150, kSectionsHeaderHeight + kSectionsRowHeight + kSectionsRowHeight / 2};
            ClientToScreen(gSectionsWindow->window, &from);
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            to = ToScreen(TickToViewX(Bar(6)) + 2, lane.top + 6);
        });
        velto::test::DragThrough({{from.x, from.y}, {from.x + 8, from.y + 3}, {(from.x + to.x) / 2, (from.y + to.y) / 2}, {to.x, to.y}});
        Snapshot("tools-5a-section-dropped.png");
        // The Sections window goes back behind the sequence window.
        Xdotool({"key", "ctrl+y"});
        OnProgramThread([] {
            // Covers the case that the second Ctrl+Y left the window showing. It could otherwise
            // cover the lane and catch the drags meant for the bar.
            if (gSectionsWindow && IsWindowVisible(gSectionsWindow->window)) ShowWindow(gSectionsWindow->window, SW_HIDE);
            SetWindowPos(gGraphicEditorWindow->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        const Ev* play = nullptr;
        check(WaitOnProgram([&] { return Find(EventsNow(), 0x50) != nullptr; }), "section play dropped");
        // The wait above looked into a temporary list, so the event is fetched again from one that
        // lives on. Without a section play the remaining steps have nothing to work on, hence the
        // early return; the failure is already noted.
        ev = Events();
        play = Find(ev, 0x50);
        if (!play) return;
        // Kept as plain numbers, as the later checks measure each drag against the bar as it was
        // dropped.
        const SInt32 playTick = play->tick, playLength = static_cast<SInt32>(play->length);
        Rect bar{};
        POINT barTopLeft{};
        // SubSectionBarRect needs the event itself in the track's block and not the Ev copy, hence
        // a walk of its own. The rectangle is in client coordinates; from here on it supplies just
        // width and height, and barTopLeft holds the screen position.
        OnProgramThread([&] {
            TrackRecord* t = GetTrackRecordByNumber(0);
            std::vector<UInt8> body;
            Handle h = t->events.get();
            for (UInt32 o = 0; o + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + o);
                if (e->tick == 0) break;
                if ((e->status & 0xF0) == 0x50) bar = SubSectionBarRect(0, e, PlayedSection(t, e));
                o += EventSize(e);
            }
            barTopLeft = ToScreen(bar.left, bar.top);
        });
        Snapshot("tools-5-section-bar.png");
        const int midY = barTopLeft.y + (bar.bottom - bar.top) / 2;
        // The right handle dragged one bar further.
        const POINT rightEnd{barTopLeft.x + (bar.right - bar.left) - 4, midY};
        // The distance between two neighbouring bar lines gives one bar in pixels at the present
        // zoom, used for all three drags.
        POINT oneBar = At(Bar(7), 70), twoBars = At(Bar(8), 70);
        Drag(rightEnd, POINT{rightEnd.x + (twoBars.x - oneBar.x), midY});
        check(WaitOnProgram([&] {
                  const std::vector<Ev> now = EventsNow();
                  const Ev* p = Find(now, 0x50);
                  return p && std::abs(SInt32(p->length) - (playLength + 1536)) <= 60 && p->tick == playTick;
              }),
              "section play: the right handle lengthens it");
        Snapshot("tools-6-section-longer.png");
        // The left handle dragged one bar later: the start moves a bar, the section's music stays.
        const POINT leftEnd{barTopLeft.x + 4, midY};
        // The longer bar from the previous step is still in place. Starting it a bar later takes
        // off what the right handle added, so the length comes back to about playLength.
        Drag(leftEnd, POINT{leftEnd.x + (twoBars.x - oneBar.x), midY});
        check(WaitOnProgram([&] {
                  const std::vector<Ev> now = EventsNow();
                  const Ev* p = Find(now, 0x50);
                  // The start must match to the tick, but the length still carries the pixel
                  // rounding of the right handle's drag and keeps the allowance of 60.
                  return p && p->tick == playTick + 1536 && std::abs(SInt32(p->length) - playLength) <= 60;
              }),
              "section play: the left handle starts it a bar later");
        UInt32 offset = 0;
        OnProgramThread([&] {
            Handle h = GetTrackRecordByNumber(0)->events.get();
            for (UInt32 o = 0; o + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + o);
                if (e->tick == 0) break;
                if ((e->status & 0xF0) == 0x50) offset = SectionPlayOffsetBars(e);
                o += EventSize(e);
            }
        });
        // The event's own offset tells a later start from a plain move: the tick would shift in
        // both cases, but here the play also begins one bar into the section.
        check(offset == 1, "section play: it skips the section's first bar");
        Snapshot("tools-6b-section-later-start.png");
        // Takes back the left handle's drag alone; the bar stays lengthened. With the start at
        // playTick again, barTopLeft is once more the bar's true left edge for the next drag.
        Undo();
        check(WaitOnProgram([&] {
                  const std::vector<Ev> now = EventsNow();
                  const Ev* p = Find(now, 0x50);
                  return p && p->tick == playTick;
              }),
              "section play: the left handle undone");
        // The body dragged a bar later and down by two slots.
        const POINT body{barTopLeft.x + 40, midY};
        // Read before the drag, so that the check can ask for a change of two whatever slot the
        // drop gave. Index 0 is enough, as the song has one section play.
        UInt8 slot0 = 0;
        OnProgramThread([&] {
            TrackRecord* t = GetTrackRecordByNumber(0);
            slot0 = reinterpret_cast<SectionHeader*>(*TrackSubSections(t)[0].section.get())->kept47;
        });
        // The grip lies 40 pixels in, away from the ends used as handles. The 32 pixels downward
        // are expected to count as two slots, 16 each.
        Drag(body, POINT{body.x + (twoBars.x - oneBar.x), body.y + 32});
        UInt8 slot1 = 0;
        check(WaitOnProgram([&] {
                  const std::vector<Ev> now = EventsNow();
                  const Ev* p = Find(now, 0x50);
                  TrackRecord* t = GetTrackRecordByNumber(0);
                  slot1 = reinterpret_cast<SectionHeader*>(*TrackSubSections(t)[0].section.get())->kept47;
                  return p && std::abs(p->tick - (playTick + 1536)) <= 60 && slot1 == slot0 + 2;
              }),
              "section play: the body moves it a bar later and two slots down");
        Snapshot("tools-7-section-moved.png");
        Undo();
        // Time and slot were changed by one drag, so one undo must restore both.
        check(WaitOnProgram([&] {
                  const std::vector<Ev> now = EventsNow();
                  const Ev* p = Find(now, 0x50);
                  TrackRecord* t = GetTrackRecordByNumber(0);
                  return p && p->tick == playTick &&
                         reinterpret_cast<SectionHeader*>(*TrackSubSections(t)[0].section.get())->kept47 == slot0;
              }),
              "section play: the move undone");
        Snapshot("tools-8-section-undone.png");
    }, false);
    // Joined after the program has ended; the answer hook is then removed so that it does not stay
    // installed beyond this test.
    decliner.Join();
    SetSaveChangesAnswerProc(nullptr);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Runs on a newly written copy of the song and does not depend on the other test. The selection,
// clipboard, markers and cursor carry over from step to step within it.
TEST(ToolsXvfb, ATempoRangeCopiedFromTheTempoRowPastesAsAControllerCurve)
{
    const fs::path song = WriteToolSong();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    velto::test::AudioSetupAnswer decliner;
    using velto::test::Xdotool;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        // The parts are tried in order and a failure ends the chain, so the window is not asked
        // about before it exists.
        if (!WaitOnProgram([] { return gCurrentSectionIndex == 0 && gGraphicEditorWindow && HasDocumentName(); }) ||
            !(velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+j"}) &&
              WaitOnProgram([] { return IsWindowVisible(gGraphicEditorWindow->window) != FALSE; }))) {
            failures.push_back("no sequence window");
            return;
        }
        // Tempo 150 from bar 2 and 90 from bar 3 (the song's own conductor).
        OnProgramThread([] {
            SetTempoAt(1500, Bar(2));
            SetTempoAt(900, Bar(3));
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            for (int i = 0; i < 6 && TickToViewX(Bar(10)) > lane.right; ++i) StepEditorZoom(1);
            ScrollToTick(1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        // A point four pixels above the lanes, inside the time strip, worked out at the present
        // zoom and scroll.
        auto strip = [](SInt32 tick) {
            POINT p{};
            OnProgramThread([&] { p = ToScreen(TickToViewX(tick), LanesTop() - 4); });
            return p;
        };
        // T shows the Tempo row; a drag in the time strip selects bars 2 and 3; Ctrl+C copies.
        Xdotool({"key", "t"});
        check(WaitOnProgram([] { return PaneKind(0) == kLaneTempo; }), "T: the tempo row");
        Drag(strip(Bar(2) + 100), strip(Bar(4) - 100));
        // The drag ran from tick 1637 to 4509, both inside a bar. The selection has to widen to
        // the whole bars around it, 1537 to 4609.
        check(WaitOnProgram([] { return SInt32(gSelectionStart.tick) == Bar(2) && SInt32(gSelectionEnd.tick) == Bar(4); }),
              "bars 2 and 3 selected");
        Snapshot("tools-9-tempo-selected.png");
        Xdotool({"key", "ctrl+c"});
        // Two conductor entries are expected, one for the change at each of the two bars.
        check(WaitOnProgram([] { return gEventClipboard.valid && gEventClipboard.kind == 2 && gEventClipboard.conductor.size() == 2; }),
              "the tempo range copied");
        // K shows the track's controller 7; a click in the strip at bar 6 and Ctrl+V paste.
        Xdotool({"key", "k"});
        check(WaitOnProgram([] { return PaneKind(0) == kLaneController; }), "K: the controller row");
        const POINT at = strip(Bar(6) + 100);
        velto::test::ClickAt(at.x, at.y);
        // The paste goes to the selection's start, so the click must have taken effect before
        // Ctrl+V is sent. It fell 100 ticks into the bar and is drawn back to the bar line.
        WaitOnProgram([] { return SInt32(gSelectionStart.tick) == Bar(6); });
        Xdotool({"key", "ctrl+v"});
        check(WaitOnProgram([] {
                  const std::vector<Ev> now = EventsNow();
                  // Starting from bar 6 leaves out the song's own controller in bar 2. The changes
                  // keep their distance from the start of the copied range, so those of bars 2 and
                  // 3 come out at bars 6 and 7.
                  std::vector<std::pair<SInt32, int>> cc;
                  for (const Ev& e : now)
                      if (e.kind == 0xB0 && e.tick >= Bar(6)) cc.emplace_back(e.tick, e.key);
                  return cc.size() == 2 && cc[0].first == Bar(6) && cc[1].first == Bar(7);
              }),
              "two controller changes pasted at bars 6 and 7");
        // Ev keeps the first data byte, the controller number. The value is in the second, so the
        // events are walked once more to read it.
        std::vector<int> values;
        OnProgramThread([&] {
            Handle h = GetTrackRecordByNumber(0)->events.get();
            for (UInt32 o = 0; o + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + o);
                if (e->tick == 0) break;
                if ((e->status & 0xF0) == 0xB0 && SInt32(e->tick) >= Bar(6)) values.push_back(e->data[1]);
                o += EventSize(e);
            }
        });
        // 150 BPM is 1500 x 16384 / 2400 = 10240 as a lane value, 80 as a controller; 90 BPM 48.
        check(values == std::vector<int>{80, 48}, "the controller values follow the tempo");
        Snapshot("tools-10-controller-pasted.png");
        Xdotool({"key", "ctrl+z"});
        check(WaitOnProgram([] {
                  const std::vector<Ev> now = EventsNow();
                  return std::none_of(now.begin(), now.end(), [](const Ev& e) { return e.kind == 0xB0 && e.tick >= Bar(6); });
              }),
              "the paste undone");

        // Tab goes on to the next marker and Shift+Tab back, from bar 2.
        OnProgramThread([] {
            // The names are Pascal strings with the length in the first byte, 5 and 6. The
            // literals are split because a hex escape takes in every hex digit that follows:
            // joined up, the C of "Chorus" would become part of the number.
            AddMarker(reinterpret_cast<ConstStr255Param>("\x05" "Verse"), Bar(3), 0, false, 0);
            // Half a bar past bar 4's line, tick 5377, so that a Tab which merely stepped to bar
            // lines would not pass.
            AddMarker(reinterpret_cast<ConstStr255Param>("\x06" "Chorus"), Bar(4) + 768, 1, false, 0);
            LocatePlayPosition(Bar(2));
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        Xdotool({"key", "Tab"});
        check(WaitOnProgram([] { return SInt32(gPlayPosition.tick) == Bar(3); }), "Tab: on to the Verse marker");
        Xdotool({"key", "Tab"});
        check(WaitOnProgram([] { return SInt32(gPlayPosition.tick) == Bar(4) + 768; }), "Tab: on to the Chorus marker");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Snapshot("tools-11-tab-marker.png");
        Xdotool({"key", "shift+Tab"});
        check(WaitOnProgram([] { return SInt32(gPlayPosition.tick) == Bar(3); }), "Shift+Tab: back to the Verse marker");

        // On the Program Change row the arrow's press on a change's dot takes that change for
        // editing and leaves the time selection as it was.
        POINT dot{};
        // 0 stands for not found. That is unambiguous here, since the track's notes come before
        // bar 6 and the change cannot be first in the block.
        UInt32 changeOffset = 0;
        OnProgramThread([&] {
            SelectTrackRecord(0);
            InsertShortEvent(0xC0, Bar(6), 0, 40, 0);
            Handle h = GetTrackRecordByNumber(0)->events.get();
            for (UInt32 o = 0; o + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + o);
                if (e->tick == 0) break;
                if ((e->status & 0xF0) == 0xC0) changeOffset = o;
                o += EventSize(e);
            }
            ActivateEditorPane(0);
            SetCurrentLaneKind(kLaneProgram);
            SetCurrentTool(kArrowTool);
            // The selection lies well away from the dot at bar 6, so a press that also selected
            // time would show. The event cursor is likewise put at 0, so that finding it on the
            // change afterwards must come from the click.
            SetTimeSelection(Bar(2), Bar(4));
            SetEventCursorOffset(0);
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            // Uses the value 40 that was inserted above; if one of the two is altered the click
            // misses the dot.
            dot = ToScreen(TickToViewX(Bar(6)), ValueToY(40, lane.top + 4, lane.bottom, 128));
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        check(WaitOnProgram([] { return PaneKind(0) == kLaneProgram; }), "the Program Change row");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        velto::test::ClickAt(dot.x, dot.y);
        // A fixed pause, since part of the check is that the selection did not change, and there
        // is no condition to wait for in that.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        UInt32 cursor = 0;
        TimeRecord start{}, end{};
        // Cursor and selection are read in one call, so that they belong to the same moment.
        OnProgramThread([&] {
            cursor = GetEventCursorOffset();
            start = gSelectionStart;
            end = gSelectionEnd;
        });
        check(changeOffset != 0 && cursor == changeOffset, "the change under the dot is the event to edit");
        check(SInt32(start.tick) == Bar(2) && SInt32(end.tick) == Bar(4), "the press on the dot selects nothing");
        Snapshot("tools-12-program-dot.png");
    }, false);
    decliner.Join();
    SetSaveChangesAnswerProc(nullptr);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}
