// The pointer over the sequence window on a real display, moved and clicked as a person does:
// the cursor tells what a press would do (move, lengthen with Shift held or let go without a
// move, take away with the pencil, a velocity stem with the velocity tool, a row's border on
// its title bar), a row's close box lights under it and the readout shows the note or the
// position under it; in the markers strip the right button's pop-up chooses the markers shown
// and a marker's label drags the marker, which Ctrl+Z brings back; with a field of the Keyboard
// window typed into, Edit > Select All, Cut and Paste from the menu bar edit that field and
// leave the song alone. A double click on a marker's label opens the Marker dialog, M opens it
// for a new marker at the play position, a click on a marker in the Tracks window's strip goes
// there, and the Markers window copies, pastes and deletes markers; every edit undoes and the
// saved song keeps the markers. Each step is kept as a screenshot.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compose/PulsewrightWindow.h"
#include "editors/import_services.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/sequence/CursorShape.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/MarkerStrip.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/RulerMarkers.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Arpeggiator.h"
#include "midi/Transport.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinMenus.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "tests/editors/jig_run.h"
#include "tests/songdb/section_drag_song.h"

using namespace section_drag_test;

namespace {

SInt32 Bar(int b) { return 1 + (b - 1) * 1536; }

// One track: C at bar 2 for a quarter, E at bar 3 for a half; the markers "Verse" at bar 2, a
// lyric at bar 3 and "Chorus" at bar 5.
fs::path WritePointerSong()
{
    ResetSongForTest();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    InsertNote(Bar(2), 0, 60, 90, 384);
    InsertNote(Bar(3), 0, 64, 90, 768);
    RecalcTrackLength(true);
    gCurrentSection->lengthTicks = Bar(9);
    AddMarker(reinterpret_cast<ConstStr255Param>("\x05" "Verse"), Bar(2), 1, false, 0);
    AddMarker(reinterpret_cast<ConstStr255Param>("\x02" "la"), Bar(3), 2, false, 0);
    AddMarker(reinterpret_cast<ConstStr255Param>("\x06" "Chorus"), Bar(5), 1, false, 0);
    RebuildTrackNumberMap();
    fs::create_directories(Home() / "Songs");
    const fs::path song = Home() / "Songs" / "Pointer.bysq";
    FSSpec spec = SpecOf(song);
    EXPECT_EQ(WriteSongFile(&spec), noErr);
    return song;
}

POINT ToScreen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

// The screen point of a tick and key in a row (the middle of the key's band).
POINT At(int row, SInt32 tick, int key, int dx = 0)
{
    POINT p{};
    OnProgramThread([&] {
        const Rect lane = RowLaneRect(row);
        const int top = lane.top - KeyOffsetY(TopKeyOfRow(row)) + KeyOffsetY(key);
        p = ToScreen(TickToViewX(tick) + dx, top + gKeyLayout.keyHeight / 2);
    });
    return p;
}

// Moves the pointer there in two steps (the second a pixel on), as a hand arrives.
void MoveTo(POINT p)
{
    using velto::test::Xdotool;
    Xdotool({"mousemove", std::to_string(p.x - 1), std::to_string(p.y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)});
}

bool CursorBecomes(SInt16 id) { return WaitOnProgram([&] { return CurrentCursorId() == id; }, 4000); }

bool OpenSequenceWindow()
{
    if (!WaitOnProgram([] { return gCurrentSectionIndex == 0 && gGraphicEditorWindow && HasDocumentName(); }))
        return false;
    if (!(velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "ctrl+j"}) &&
          WaitOnProgram([] { return IsWindowVisible(gGraphicEditorWindow->window) != FALSE; })))
        return false;
    // Keys 50..80 in view and bar 1 at the left.
    OnProgramThread([] {
        SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
        ScrollToTick(1);
        InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    });
    velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
    velto::test::WaitUntilKeyboardIn(gMainWindow);
    return true;
}

// The program on a song on a real display, its first start's Audio Setup declined; `steps` runs
// once the song is open (with the Sequence window in front when asked) and notes what fails.
using Check = std::function<void(bool, const std::string&)>;
void RunOnDisplay(const fs::path& song, bool sequenceWindow, const std::function<void(const Check&)>& steps)
{
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    std::vector<std::string> failures;
    const Check check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    velto::test::AudioSetupAnswer decliner;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        const bool open = sequenceWindow ? OpenSequenceWindow()
                                         : WaitOnProgram([] { return gCurrentSectionIndex == 0 && HasDocumentName(); });
        if (!open) {
            failures.push_back("song not open");
            return;
        }
        steps(check);
    }, false);
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

struct MarkerAt {
    SInt32 tick;
    std::string name;
};

// The current section's markers, read on the thread that calls (the program's, or the test's
// once the program has gone).
std::vector<MarkerAt> MarkersHere()
{
    std::vector<MarkerAt> out;
    for (UInt32 i = 0, n = GetMarkerCount(); i < n; ++i) {
        SInt32 tick = 0;
        UInt8 kind = 0;
        Str255 name;
        if (GetMarkerInfo(i, &tick, &kind, name))
            out.push_back({tick, std::string(reinterpret_cast<const char*>(name + 1), name[0])});
    }
    return out;
}

std::vector<MarkerAt> Markers()
{
    std::vector<MarkerAt> out;
    OnProgramThread([&] { out = MarkersHere(); });
    return out;
}

}  // namespace

TEST(PointerXvfb, TheCursorTheLitButtonsAndTheReadoutFollowThePointerAndTheKeys)
{
    const fs::path song = WritePointerSong();
    RunOnDisplay(song, true, [&](const Check& check) {
        using velto::test::Xdotool;
        // The arrow over the C: the move cursor, and the readout names the note's place.
        MoveTo(At(0, Bar(2), 60, 6));
        check(CursorBecomes(kMoveCursorId), "arrow over a note");
        check(WaitOnProgram([] {
                  const DragReadoutText r = CurrentDragReadout();
                  return r.position == FormatPosition(Bar(2)) && !r.pitch.empty();
              }),
              "readout of the note");
        // Shift held, then let go, without a move: lengthen, then move again.
        Xdotool({"keydown", "shift"});
        check(CursorBecomes(kNoteLengthCursorId), "Shift over a note");
        Xdotool({"keyup", "shift"});
        check(CursorBecomes(kMoveCursorId), "Shift let go");
        // Off the notes the arrow; the readout follows the pointer's place.
        MoveTo(At(0, Bar(4) + 384, 70));
        check(CursorBecomes(0), "arrow off the notes");
        check(WaitOnProgram([] { return CurrentDragReadout().position == FormatPosition(Bar(4) + 384); }),
              "readout of the pointer");
        Snapshot("pointer-1-readout.png");

        // The pencil: its own cursor, and the hand over a note it would take away.
        Xdotool({"key", "w"});
        WaitOnProgram([] { return gNoteLaneTool == kPencilTool; });
        MoveTo(At(0, Bar(4) + 384, 70));
        check(CursorBecomes(kPencilCursorId), "pencil");
        MoveTo(At(0, Bar(3), 64, 20));
        check(CursorBecomes(kEraseCursorId), "pencil over a note");
        // The velocity tool over the E's velocity stem, just above the note's start.
        Xdotool({"key", "e"});
        WaitOnProgram([] { return gNoteLaneTool == kVelocityTool; });
        POINT stem = At(0, Bar(3), 64, 10);
        OnProgramThread([&] { stem.y -= gKeyLayout.keyHeight / 2 + 2; });
        MoveTo(stem);
        check(CursorBecomes(kNoteEdgeCursorId), "velocity tool over a stem");
        Xdotool({"key", "q"});
        WaitOnProgram([] { return gNoteLaneTool == kArrowTool; });

        // A second row: the first row's title bar keeps the arrow, the second's drags its border.
        POINT add{};
        OnProgramThread([&] { add = ToScreen((kAddPaneBox.left + kAddPaneBox.right) / 2, (kAddPaneBox.top + kAddPaneBox.bottom) / 2); });
        velto::test::ClickAt(add.x, add.y);
        check(WaitOnProgram([] { return gLaneRowCount == 2; }), "second row");
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 5000);
        POINT title0{}, title1{}, close0{};
        OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const int right = client.right - GetSystemMetrics(SM_CXVSCROLL);
            // The bare title bar, left of the zoom-pane button.
            const int bare = TitleFieldRect(0, kHeaderZoom, right).left - 20;
            title0 = ToScreen(bare, PaneTop(0) + kPaneTitleHeight / 2);
            title1 = ToScreen(bare, PaneTop(1) + kPaneTitleHeight / 2);
            const Rect c = TitleFieldRect(0, kHeaderClose, right);
            close0 = ToScreen((c.left + c.right) / 2, PaneTop(0) + kPaneTitleHeight / 2);
        });
        MoveTo(title1);
        check(CursorBecomes(kRowBorderCursorId), "second row's title bar");
        MoveTo(title0);
        check(CursorBecomes(0), "first row's title bar");
        // The close box lights under the pointer and is plain again when it leaves.
        auto box = [&] { return velto::test::ScreenPixels(close0.x - 3, close0.y - 3, 7, 7); };
        const std::vector<long> plain = box();
        MoveTo(close0);
        check(WaitOnProgram([] { return gHoverHeaderPart == kHeaderClose && gHoverHeaderRow == 0; }), "close box hovered");
        check(WaitUntil([&] { return box() != plain; }, 3000), "close box lit");
        Snapshot("pointer-2-close-box.png");
        MoveTo(At(1, Bar(6), 70));
        check(WaitOnProgram([] { return gHoverHeaderPart < 0; }), "hover left");
        check(WaitUntil([&] { return box() == plain; }, 3000), "close box plain again");

        // The second row as Drum Strikes (D): the drum row under the pointer has its name lit.
        velto::test::ClickAt(At(1, Bar(7), 70).x, At(1, Bar(7), 70).y);
        Xdotool({"key", "d"});
        check(WaitOnProgram([] { return ShowsDrumRows(1); }), "drum lane");
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 5000);
        POINT drumRow{};
        OnProgramThread([&] {
            const Rect lane = RowLaneRect(1);
            for (int y = lane.top; y < lane.bottom; ++y)
                if (IsPointOnDrumRow(1, Point{static_cast<SInt16>(y), static_cast<SInt16>(lane.left + 50)})) {
                    drumRow = ToScreen(lane.left + 50, y + 2);
                    break;
                }
        });
        MoveTo(drumRow);
        check(WaitOnProgram([] { return gHighlightedDrumRow >= 0; }), "drum row lit");
        Snapshot("pointer-2b-drum-row.png");
        MoveTo(At(0, Bar(6), 70));
        check(WaitOnProgram([] { return gHighlightedDrumRow < 0; }), "drum row plain again");
    });
}

TEST(PointerXvfb, TheMarkersStripChoosesItsMarkersAndDragsAMarker)
{
    const fs::path song = WritePointerSong();
    std::vector<MarkerAt> dragged, undone;
    RunOnDisplay(song, true, [&](const Check& check) {
        using velto::test::Xdotool;
        auto strip = [](SInt32 tick, int dx) {
            POINT p{};
            OnProgramThread([&] { p = ToScreen(TickToViewX(tick) + dx, (kStripHeight + RulerBottom()) / 2); });
            return p;
        };
        // The right button's pop-up: "Show Only Lyric Markers" (its third item) leaves the lyric
        // alone in the strip; "Show All Markers" brings the others back.
        const POINT empty = strip(Bar(7), 0);
        Xdotool({"mousemove", std::to_string(empty.x), std::to_string(empty.y)});
        Xdotool({"click", "3"});
        check(velto::test::PickPopupItem(empty, 2), "pop-up");
        check(WaitOnProgram([] { return gMarkerStripFilter == 2; }), "lyric markers only");
        Snapshot("pointer-3-lyrics-only.png");
        Xdotool({"mousemove", std::to_string(empty.x), std::to_string(empty.y)});
        Xdotool({"click", "3"});
        check(velto::test::PickPopupItem(empty, 0), "pop-up again");
        check(WaitOnProgram([] { return gMarkerStripFilter == 0; }), "every marker again");

        // "Chorus" dragged by its label from bar 5 to bar 6.
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 5000);
        const POINT from = strip(Bar(5), 12), to = strip(Bar(6), 12);
        check(velto::test::DragThrough({{from.x, from.y}, {(from.x + to.x) / 2, from.y}, {to.x, to.y}}), "drag");
        check(WaitOnProgram([] {
                  SInt32 tick = 0;
                  UInt8 kind = 0;
                  Str255 name;
                  return GetMarkerCount() == 3 && GetMarkerInfo(2, &tick, &kind, name) && tick >= Bar(6) - 8 &&
                         tick <= Bar(6) + 8;
              }),
              "Chorus at bar 6");
        dragged = Markers();
        Snapshot("pointer-4-marker-dragged.png");
        Xdotool({"key", "ctrl+z"});
        check(WaitOnProgram([] {
                  SInt32 tick = 0;
                  UInt8 kind = 0;
                  Str255 name;
                  return GetMarkerInfo(2, &tick, &kind, name) && tick == Bar(5);
              }),
              "Chorus back at bar 5");
        undone = Markers();
        Snapshot("pointer-5-marker-undone.png");
    });
    ASSERT_EQ(dragged.size(), 3u);
    EXPECT_EQ(dragged[0].name, "Verse");
    EXPECT_EQ(dragged[2].name, "Chorus");
    ASSERT_EQ(undone.size(), 3u);
    EXPECT_EQ(undone[1].tick, Bar(3));
}

TEST(PointerXvfb, TheEditMenuEditsTheFieldBeingTypedIntoAndLeavesTheSongAlone)
{
    const fs::path song = WritePointerSong();
    RunOnDisplay(song, false, [&](const Check& check) {
        // Windows > Keyboard, then a click into its Octave field and a value typed there.
        check(velto::test::ClickMenuCommand(gMainWindow, 3, 120), "Windows > Keyboard");
        HWND field = nullptr;
        check(WaitOnProgram([&] {
                  if (!gKeyboardWindow || !gKeyboardWindow->window || !IsWindowVisible(gKeyboardWindow->window)) return false;
                  field = GetDlgItem(gKeyboardWindow->window, 3);
                  return field != nullptr;
              }),
              "Keyboard window");
        if (!field) return;
        // Out of the Edit menu's way, to the right of the frame's menu.
        OnProgramThread([] { SetWindowPos(gKeyboardWindow->window, nullptr, 640, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER); });
        velto::test::WaitUntilOnScreen(gKeyboardWindow->window, 5000);
        RECT r{};
        POINT c{};
        OnProgramThread([&] {
            GetClientRect(field, &r);
            c = POINT{r.right / 2, r.bottom / 2};
            ClientToScreen(field, &c);
        });
        velto::test::ClickAt(c.x, c.y);
        check(WaitOnProgram([&] { return GetFocus() == field; }), "field focused");
        velto::test::Xdotool({"key", "ctrl+a"});
        velto::test::Xdotool({"type", "3"});
        auto text = [&] {
            char s[32] = {};
            OnProgramThread([&] { GetWindowTextA(field, s, sizeof s); });
            return std::string(s);
        };
        check(WaitUntil([&] { return text() == "3"; }, 3000), "typed");
        // Each item chosen once the one before it is done: the menu has gone and the caret is
        // back in the field, as a person sees it.
        auto menu = [&](UINT command) {
            WaitUntil([] { return TrackedMenuWindow(0) == nullptr; }, 5000);
            WaitOnProgram([&] { return GetFocus() == field; }, 5000);
            return velto::test::ClickMenuCommand(gMainWindow, 1, command);
        };
        UInt32 before = 0;
        OnProgramThread([&] { before = static_cast<UInt32>(GetHandleSize(GetTrackRecordByNumber(0)->events.get())); });
        // The field's text selected, then Edit > Cut from the menu bar: the field is emptied.
        velto::test::Xdotool({"key", "ctrl+a"});
        check(menu(1103), "Cut");
        check(WaitUntil([&] { return text().empty(); }, 3000), "field cut");
        OnProgramThread([&] { velto::win32::SnapshotWindowPng(gKeyboardWindow->window, (velto::test::TestHome() / "pointer-6-field-cut.png").string()); });
        // Edit > Paste twice puts it in twice; Edit > Undo takes the second one back.
        check(menu(1106) && menu(1106), "Paste");
        check(WaitUntil([&] { return text() == "33"; }, 3000), "field pasted twice");
        check(menu(1100), "Undo");
        check(WaitUntil([&] { return text() == "3"; }, 3000), "field's own undo");
        UInt32 after = 0;
        OnProgramThread([&] { after = static_cast<UInt32>(GetHandleSize(GetTrackRecordByNumber(0)->events.get())); });
        check(after == before, "song untouched");
        OnProgramThread([&] { velto::win32::SnapshotWindowPng(gKeyboardWindow->window, (velto::test::TestHome() / "pointer-7-field-pasted.png").string()); });
    });
}

TEST(PointerXvfb, ToolDetailsSysExPianoStripForcepsStemsAndAFrozenTrack)
{
    // The pointer song with a SysEx message at bar 6.
    WritePointerSong();
    SelectTrackRecord(0);
    const UInt8 reset[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_EQ(InsertSysEx(Bar(6), reset, sizeof reset), noErr);
    fs::create_directories(Home() / "Songs");
    const fs::path song = Home() / "Songs" / "Pointer SysEx.bysq";
    FSSpec spec = SpecOf(song);
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    // Track 0's events that a test takes (read on the program's thread).
    auto count = [](bool (*take)(const SeqEvent*)) {
        int n = 0;
        OnProgramThread([&] {
            Handle h = GetTrackRecordByNumber(0)->events.get();
            for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
                if (e->tick == 0 || EventSize(e) == 0) break;
                n += take(e);
                at += EventSize(e);
            }
        });
        return n;
    };
    auto selected = [&](UInt8 kind) {
        return kind == 0x40 ? count([](const SeqEvent* e) { return e->status == 0x40 && (e->flags & kEventSelected); })
                            : count([](const SeqEvent* e) { return (e->status & 0xF0) == 0x90 && (e->flags & kEventSelected); });
    };
    auto noteCount = [&] { return count([](const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }); };
    RunOnDisplay(song, true, [&](const Check& check) {
        using velto::test::Xdotool;
        // Switches > Show Sysex in Graphic Editor, then a press on the message's column: it is
        // the one selected event.
        check(velto::test::ClickMenuCommand(gMainWindow, 4, 1405) && WaitOnProgram([] { return SysExShownInEditor(); }),
              "SysEx shown");
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 5000);
        POINT column{};
        OnProgramThread([&] {
            const Rect lane = RowLaneRect(0);
            column = ToScreen(TickToViewX(Bar(6)) + 5, (lane.top + lane.bottom) / 2);
            SetTimeSelection(1, Bar(4));
            SelectEventsInTimeSelection();
        });
        check(selected(0x90) == 2, "notes selected first");
        velto::test::ClickAt(column.x, column.y);
        check(WaitUntil([&] { return selected(0x40) == 1 && selected(0x90) == 0; }, 4000), "SysEx pressed");
        Snapshot("pointer-8-sysex.png");

        // The pencil on the piano strip enters the key at the selection start, which stays.
        Xdotool({"key", "w"});
        WaitOnProgram([] { return gNoteLaneTool == kPencilTool; });
        OnProgramThread([] { SetTimeSelectionToPoint(Bar(7)); });
        POINT strip = At(0, Bar(7), 67);
        OnProgramThread([&] { strip.x = ToScreen(gLaneAreaLeft / 2, 0).x; });
        const int before = noteCount();
        velto::test::ClickAt(strip.x, strip.y);
        check(WaitUntil([&] { return noteCount() == before + 1; }, 4000), "pencil on the strip");
        check(WaitOnProgram([] { return SInt32(gSelectionStart.tick) == Bar(7); }), "selection stays");

        // Shift with the forceps moves the key range's nearer end.
        Xdotool({"key", "q"});
        OnProgramThread([] {
            SetCurrentTool(kForcepsTool);
            gSelectionLowKey = 60;
            gSelectionHighKey = 64;
        });
        const POINT above = At(0, Bar(2), 70);
        Xdotool({"mousemove", std::to_string(above.x), std::to_string(above.y)});
        Xdotool({"keydown", "shift"});
        Xdotool({"click", "1"});
        Xdotool({"keyup", "shift"});
        check(WaitOnProgram([] { return gSelectionLowKey == 60 && gSelectionHighKey == 70; }), "forceps key range");

        // The velocity tool shows the stems while it is chosen.
        bool stemsBefore = false;
        OnProgramThread([&] { stemsBefore = VelocityStemsShown(); });
        Xdotool({"key", "e"});
        check(WaitOnProgram([] { return gNoteLaneTool == kVelocityTool && VelocityStemsShown(); }), "stems with the tool");
        Xdotool({"key", "w"});
        check(WaitOnProgram([&] { return gNoteLaneTool == kPencilTool && VelocityStemsShown() == stemsBefore; }),
              "stems as before");

        // A frozen track: the pencil puts nothing down and the readout says why.
        OnProgramThread([] { GetTrackRecordByNumber(0)->kindFlags |= kTrackFrozen; });
        const int frozenBefore = noteCount();
        const POINT free = At(0, Bar(8), 62);
        velto::test::ClickAt(free.x, free.y);
        check(WaitOnProgram([] { return CurrentDragReadout().position == "Frozen!"; }), "frozen notice");
        check(noteCount() == frozenBefore, "nothing drawn on a frozen track");
        Snapshot("pointer-9-frozen.png");
        OnProgramThread([] { GetTrackRecordByNumber(0)->kindFlags &= static_cast<UInt8>(~kTrackFrozen); });
    });
}

TEST(PointerXvfb, KeysReachTheirWindowsJamAndTheSoloAndMuteAccelerators)
{
    const fs::path song = WritePointerSong();
    RunOnDisplay(song, true, [&](const Check& check) {
        using velto::test::Xdotool;
        auto playFlags = [] {
            UInt8 f = 0;
            OnProgramThread([&] { f = GetTrackRecordByNumber(0)->playFlags; });
            return f;
        };
        // Page Down scrolls the note lane down an octave, with Shift a key.
        auto scroll = [] {
            SInt32 v = 0;
            OnProgramThread([&] { v = GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false); });
            return v;
        };
        const SInt32 top = scroll();
        Xdotool({"key", "Next"});
        check(WaitUntil([&] { return scroll() == top + 12; }, 4000), "Page Down: an octave");
        Xdotool({"key", "shift+Next"});
        check(WaitUntil([&] { return scroll() == top + 13; }, 4000), "Shift+Page Down: a key");
        // Alt+S solos the current track, again takes the solo back; Alt+M mutes it.
        Xdotool({"key", "alt+s"});
        check(WaitUntil([&] { return (playFlags() & kTrackSolo) != 0; }, 4000), "Alt+S solos");
        Xdotool({"key", "alt+s"});
        check(WaitUntil([&] { return (playFlags() & kTrackSolo) == 0; }, 4000), "Alt+S again");
        Xdotool({"key", "alt+m"});
        check(WaitUntil([&] { return (playFlags() & kTrackMute) != 0; }, 4000), "Alt+M mutes");
        Xdotool({"key", "alt+m"});
        check(WaitUntil([&] { return (playFlags() & kTrackMute) == 0; }, 4000), "Alt+M again");

        // With the Pulsewright window up, J switches its Jam box.
        check(velto::test::ClickMenuCommand(gMainWindow, 3, 135), "Windows > Pulsewright");
        HWND jam = nullptr;
        check(WaitOnProgram([&] {
                  if (!gPulsewrightWindow || !gPulsewrightWindow->window || !IsWindowVisible(gPulsewrightWindow->window))
                      return false;
                  jam = GetDlgItem(gPulsewrightWindow->window, kPwJam);
                  return jam != nullptr;
              }),
              "Pulsewright window");
        if (!jam) return;
        velto::test::WaitUntilOnScreen(gPulsewrightWindow->window, 5000);
        auto state = [&] {
            LRESULT s = 0;
            OnProgramThread([&] { s = SendMessageA(jam, BM_GETCHECK, 0, 0); });
            return s;
        };
        const LRESULT before = state();
        Xdotool({"key", "j"});
        check(WaitUntil([&] { return state() != before; }, 4000), "J switches Jam");
        Xdotool({"key", "j"});
        check(WaitUntil([&] { return state() == before; }, 4000), "J again");
    });
}

TEST(PointerXvfb, TheMarkerDialogTheTracksStripAndTheMarkersWindowEditMarkersThatUndoAndSave)
{
    const fs::path song = WritePointerSong();
    std::vector<MarkerAt> renamed, added, pasted, deleted, undone;
    SInt32 wentTo = 0;
    bool saved = false;
    RunOnDisplay(song, true, [&](const Check& check) {
        using velto::test::Xdotool;
        auto screen = [](HWND w, int x, int y) {
            POINT p{x, y};
            OnProgramThread([&] { ClientToScreen(w, &p); });
            return p;
        };
        auto click = [](POINT p, const char* repeat = "1") {
            MoveTo(p);
            Xdotool({"click", "--repeat", repeat, "--delay", "80", "1"});
        };
        auto dialogOpen = [] { return WaitOnProgram([] { return velto::win32::ModalDialogDepth() > 0; }, 8000); };
        auto dialogClosed = [] { return WaitOnProgram([] { return velto::win32::ModalDialogDepth() == 0; }, 8000); };
        // The name is selected when the dialog opens: typing replaces it, Return is OK.
        auto name = [&](const char* text) {
            check(dialogOpen(), std::string("dialog for ") + text);
            Xdotool({"type", "--delay", "40", text});
            Xdotool({"key", "Return"});
            check(dialogClosed(), std::string("dialog closed after ") + text);
        };

        // A double click on "Chorus" in the sequence window's strip opens its dialog.
        POINT chorus{};
        OnProgramThread([&] { chorus = ToScreen(TickToViewX(Bar(5)) + 14, (kStripHeight + RulerBottom()) / 2); });
        click(chorus, "2");
        name("Refrain");
        check(WaitOnProgram([] { return MarkersHere().size() == 3 && MarkersHere()[2].name == "Refrain"; }), "renamed");
        renamed = Markers();
        Snapshot("markers-1-renamed.png");

        // Windows > Tracks: a click on "Refrain" in its strip goes there; two bars on, M opens the
        // dialog for a new marker at the play position.
        Xdotool({"key", "ctrl+k"});
        check(WaitOnProgram([] { return gTracksWindow && FrontWindowRecord() == gTracksWindow; }), "Tracks window");
        velto::test::WaitUntilOnScreen(gTracksWindow->window, 5000);
        POINT inTracks{};
        OnProgramThread([&] {
            POINT p{OverviewTickToX(Bar(5)) + 12, TracksLineHeight() / 2};
            ClientToScreen(gTracksWindow->window, &p);
            inTracks = p;
        });
        click(inTracks);
        check(WaitOnProgram([] { return SInt32(gPlayPosition.tick) == Bar(5); }), "located to the marker");
        wentTo = SInt32(gPlayPosition.tick);
        Xdotool({"key", "plus"});
        Xdotool({"key", "plus"});
        check(WaitOnProgram([] { return SInt32(gPlayPosition.tick) == Bar(7); }), "two bars on");
        Xdotool({"key", "m"});
        name("Outro");
        check(WaitOnProgram([] { return MarkersHere().size() == 4 && MarkersHere()[3].name == "Outro"; }), "added");
        added = Markers();
        Snapshot("markers-2-added.png");

        // Windows > Markers: a click on "Verse" selects it and goes there; Ctrl+C, six bars on,
        // Ctrl+V pastes it at bar 8; Backspace deletes the pasted one.
        Xdotool({"key", "alt+slash"});
        check(WaitOnProgram([] { return gMarkersWindow && IsWindowVisible(gMarkersWindow->window); }), "Markers window");
        velto::test::WaitUntilOnScreen(gMarkersWindow->window, 5000);
        const POINT verse = screen(gMarkersWindow->window, 140, kMarkersHeaderHeight + kMarkersRowHeight / 2);
        click(verse);
        check(WaitOnProgram([] { return SInt32(gPlayPosition.tick) == Bar(2); }), "located to Verse");
        Xdotool({"key", "ctrl+c"});
        for (int i = 0; i < 6; ++i) Xdotool({"key", "plus"});
        check(WaitOnProgram([] { return SInt32(gPlayPosition.tick) == Bar(8); }), "six bars on");
        Xdotool({"key", "ctrl+v"});
        check(WaitOnProgram([] { return MarkersHere().size() == 5; }), "pasted");
        pasted = Markers();
        Snapshot("markers-3-pasted.png");
        Xdotool({"key", "BackSpace"});
        check(WaitOnProgram([] { return MarkersHere().size() == 4; }), "deleted");
        deleted = Markers();
        Snapshot("markers-4-deleted.png");
        Xdotool({"key", "ctrl+s"});
        saved = WaitOnProgram([] { return gDocumentDirty == 0; }, 15000);

        // Ctrl+Z four times: the delete, the paste, the new marker, the new name.
        for (int i = 0; i < 4; ++i) {
            const size_t before = Markers().size();
            const std::string last = Markers().back().name;
            Xdotool({"key", "ctrl+z"});
            WaitOnProgram([&] { return MarkersHere().size() != before || MarkersHere().back().name != last; }, 5000);
        }
        undone = Markers();
        Snapshot("markers-5-undone.png");
    });
    auto names = [](const std::vector<MarkerAt>& ms) {
        std::vector<std::string> out;
        for (const MarkerAt& m : ms) out.push_back(m.name + "@" + std::to_string(m.tick));
        return out;
    };
    const std::string verse = "Verse@" + std::to_string(Bar(2)), la = "la@" + std::to_string(Bar(3));
    EXPECT_EQ(names(renamed), (std::vector<std::string>{verse, la, "Refrain@" + std::to_string(Bar(5))}));
    EXPECT_EQ(wentTo, Bar(5));
    const std::vector<std::string> four = {verse, la, "Refrain@" + std::to_string(Bar(5)), "Outro@" + std::to_string(Bar(7))};
    EXPECT_EQ(names(added), four);
    ASSERT_EQ(pasted.size(), 5u);
    EXPECT_EQ(pasted[4].name, "Verse");
    EXPECT_EQ(pasted[4].tick, Bar(8));
    EXPECT_EQ(names(deleted), four);
    EXPECT_EQ(names(undone), (std::vector<std::string>{verse, la, "Chorus@" + std::to_string(Bar(5))}));

    // The saved song, read back after the program has gone, holds the four markers.
    EXPECT_TRUE(saved);
    ResetSongForTest();
    FSSpec spec = SpecOf(song);
    ASSERT_EQ(ReadSongFile(&spec), noErr);
    SelectSection(0);
    EXPECT_EQ(names(MarkersHere()), four);
}

// The C and the E, selected, dragged from the Sequence window onto the Keyboard window: they make
// its arpeggiator's edited pattern (a whole note a step, C then the E four semitones up), and the
// song's notes stay where they were.
TEST(PointerXvfb, NotesDraggedOntoTheKeyboardWindowBecomeItsPattern)
{
    const fs::path song = WritePointerSong();
    bool shown = false;
    RunOnDisplay(song, true, [&](const Check& check) {
        using velto::test::Xdotool;
        OnProgramThread([] {
            SelectTrackRecord(0);
            for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e)) e->flags |= kEventSelected;
            SetTimeSelection(Bar(2), Bar(4));
            ShowWindow(gKeyboardWindow->window, SW_SHOWNORMAL);
            SetWindowPos(gKeyboardWindow->window, nullptr, 700, 420, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            BringWindowToTop(gKeyboardWindow->window);
            RepaintSequenceWindow();
        });
        shown = velto::test::WaitUntilOnScreen(gKeyboardWindow->window, 5000);
        check(shown, "the Keyboard window");
        POINT target{};
        OnProgramThread([&] {
            RECT r{};
            GetWindowRect(gKeyboardWindow->window, &r);
            target = {(r.left + r.right) / 2, r.top + 60};
        });
        const POINT from = At(0, Bar(2), 60, 6);
        Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y)});
        Xdotool({"mousedown", "1"});
        for (int i = 1; i <= 10; ++i)
            Xdotool({"mousemove", std::to_string(from.x + (target.x - from.x) * i / 10),
                     std::to_string(from.y + (target.y - from.y) * i / 10)});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Xdotool({"mouseup", "1"});
        check(WaitOnProgram([] {
                  const ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
                  if (!rec) return false;
                  const ArpPattern& p = rec->pattern[rec->editPattern];
                  return p.steps == 2 && p.sync == 0 && p.step[0].pitch == 0 && p.step[1].pitch == 4 &&
                         p.step[0].duration == 4 && p.step[1].duration == 8;
              }),
              "the pattern of the two notes");
        // The arpeggiator's pane shows the pattern.
        OnProgramThread([] {
            CheckDlgButton(gKeyboardWindow->window, 23, BST_CHECKED);
            SendMessageA(gKeyboardWindow->window, WM_COMMAND, MAKEWPARAM(23, BN_CLICKED), 0);
        });
        velto::test::WaitUntilOnScreen(gKeyboardWindow->window, 3000);
        Snapshot("pointer-8-notes-to-keyboard.png");
        if (const char* folder = std::getenv("VELTO_SCREENSHOTS"))
            OnProgramThread([&] { velto::win32::SnapshotWindowPng(gKeyboardWindow->window, std::string(folder) + "/notes-to-keyboard.png"); });
        check(WaitOnProgram([] {
                  SelectTrackRecord(0);
                  std::vector<std::pair<SInt32, int>> notes;
                  for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
                      if ((e->status & 0xF0) == 0x90) notes.push_back({SInt32(UInt32(e->tick)), e->data[0]});
                  return notes == std::vector<std::pair<SInt32, int>>{{Bar(2), 60}, {Bar(3), 64}};
              }),
              "the song's notes stay");
    });
    EXPECT_TRUE(shown);
}
