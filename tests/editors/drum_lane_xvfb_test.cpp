// A drum track in the running program on a real display, as a person works with it: D shows
// the track's notes as drum rows, a click on the lane's title line chooses the General MIDI kit
// from the set pop-up and the rows take its drum names; the song saved and opened again shows
// the same rows and strikes. Then the pencil adds a strike on a row's cell (Undo takes it back),
// the velocity tool drags a strike's velocity up, a row's name dragged to the top moves the row
// there, and its mute box silences its key. Each step is checked in the song and on the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editors/drums/DrumSets.h"
#include "editors/drums/NewDrum.h"
#include "editors/drums/PolyrhythmMenu.h"
#include "editors/drums/Polyrhythms.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "songdb/Undo.h"
#include "tests/editors/drum_rows.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPpq = 480;

// One bar of a rock beat on channel 10: kick on beats 1 and 3, snare on 2 and 4, closed hats
// on every eighth; velocity 100 but for the hats' 70.
fs::path WriteBeat()
{
    struct Hit {
        int tick, key, velocity;
    };
    std::vector<Hit> hits;
    for (int beat = 0; beat < 4; ++beat) {
        hits.push_back({beat * kPpq, beat % 2 ? 38 : 36, 100});
        hits.push_back({beat * kPpq, 42, 70});
        hits.push_back({beat * kPpq + kPpq / 2, 42, 70});
    }
    struct Message {
        int tick;
        unsigned char status, key, velocity;
    };
    std::vector<Message> messages;
    for (const Hit& h : hits) {
        messages.push_back({h.tick, 0x99, static_cast<unsigned char>(h.key), static_cast<unsigned char>(h.velocity)});
        messages.push_back({h.tick + kPpq / 8, 0x89, static_cast<unsigned char>(h.key), 0});
    }
    std::stable_sort(messages.begin(), messages.end(), [](const Message& a, const Message& b) { return a.tick < b.tick; });
    std::vector<unsigned char> track;
    int last = 0;
    for (const Message& m : messages) {
        unsigned v = static_cast<unsigned>(m.tick - last);
        unsigned char b[5];
        int n = 0;
        b[n++] = v & 0x7F;
        while (v >>= 7) b[n++] = static_cast<unsigned char>(0x80 | (v & 0x7F));
        while (n) track.push_back(b[--n]);
        track.insert(track.end(), {m.status, m.key, m.velocity});
        last = m.tick;
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return velto::test::WriteOneTrackMidiFile("Beat.mid", kPpq, track);
}

struct Note {
    SInt32 tick;
    int key, velocity;
};

std::vector<Note> NotesOf(const TrackRecord* t)
{
    std::vector<Note> out;
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (e->tick == 0 || EventSize(e) == 0) break;
        if ((e->status & 0xF0) == 0x90) out.push_back({SInt32(e->tick), e->data[0], e->data[1] & 0x7F});
        at += EventSize(e);
    }
    return out;
}

bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return velto::test::WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

TrackRecord* Track() { return GetTrackRecordByNumber(0); }
Handle Map()
{
    TrackRecord* t = Track();
    return t ? t->drumMap.get() : nullptr;
}

std::vector<int> RowKeys() { return velto::test::DrumRowKeys(Map()); }
std::vector<std::string> RowNames() { return velto::test::DrumRowNames(Map()); }

std::string SetName()
{
    const UInt8* m = Map() && *Map() ? DrumBytes(Map()) : nullptr;
    return m ? std::string(reinterpret_cast<const char*>(m + 1), m[0]) : std::string();
}

POINT ToScreen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

// Screen points of the lane: the middle of a row's cell at a tick (the glyph's centre), of its
// name, of its mute box, and of the title line.
POINT CellPoint(int row, SInt32 tick)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        const DrumLaneGeometry g = DrumGeometryOfRow(0);
        const int glyphTop = DrumRowTop(Map(), g, row) + (g.rowHeight - 6) / 2;
        p = ToScreen(TickToViewX(tick) + 1, glyphTop + 3);
    });
    return p;
}

POINT NamePoint(int row)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        const DrumLaneGeometry g = DrumGeometryOfRow(0);
        p = ToScreen(DrumNameLeft(g) + 12, DrumRowTop(Map(), g, row) + g.rowHeight / 2);
    });
    return p;
}

POINT MuteBoxPoint(int row)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        const DrumLaneGeometry g = DrumGeometryOfRow(0);
        p = ToScreen(2 + DrumBoxSize(g) / 2, DrumRowTop(Map(), g, row) + g.rowHeight / 2);
    });
    return p;
}

long Rgb(const RGBColor& c) { return (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8); }

// The strike of a note shows in its velocity's colour at its cell.
bool StrikeShows(int row, SInt32 tick, int velocity)
{
    const POINT at = CellPoint(row, tick);
    long want = -2;
    velto::test::OnProgramThread([&] { want = Rgb(DrumStrikeDrawColour(Map(), velocity, false)); });
    return velto::test::WaitUntil([&] { return velto::test::ScreenPixel(at.x, at.y) == want; }, 3000);
}

void Snapshot(const std::string& name)
{
    velto::test::OnProgramThread([&] { velto::win32::SnapshotWindowPng(gMainWindow, name); });
}

void Drag(POINT from, POINT to)
{
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= 4; ++i)
        points.emplace_back(from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4);
    velto::test::DragThrough(points);
}

std::mutex gDialogLock;
std::string gDialogAnswer;

}  // namespace

TEST(DrumLaneXvfb, ADrumTrackShowsNamedRowsAndTakesStrikesVelocityAndRowMoves)
{
    const fs::path song = WriteBeat();
    const fs::path saved = velto::test::TestHome() / "Beat.bysq";
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        std::lock_guard<std::mutex> lock(gDialogLock);
        *out = gDialogAnswer;
        *index = 1;
        return !gDialogAnswer.empty();
    });
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, drums = false, kit = false, savedOk = false, reopened = false, strikesShow = false,
         added = false, addedShows = false, undone = false, louder = false, moved = false, movedUndone = false,
         muted = false, banded = false, cleared = false;
    std::vector<int> firstRows, reopenedRows, movedRows;
    std::vector<std::string> names, reopenedNames;
    std::string firstSet, bandState;
    int velocity = 0, kindShown = -1, front = -2;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        SInt32 first = 0, eighth = 0;  // the program's ticks of bar 1 and of an eighth note
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gGraphicEditorWindow &&
                   IsWindowVisible(gGraphicEditorWindow->window) && NotesOf(Track()).size() == 12;
        });
        if (!loaded) return;
        // A step closer, the strikes of the eighths lie apart.
        velto::test::OnProgramThread([&] {
            first = BarToTicks(0);
            eighth = gPPQ / 2;
            StepEditorZoom(-1);
            ScrollToTick(1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        // A click on its caption brings the Sequence window to the front, where it takes D.
        RECT frame{};
        velto::test::OnProgramThread([&] { GetWindowRect(gGraphicEditorWindow->window, &frame); });
        velto::test::ClickAt(frame.left + 300, frame.top + 8);
        WaitOnProgram([] { return GetFrontWindowRecord() && GetFrontWindowRecord()->kind == kGraphicEditorKind; });
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);

        // D shows the drum lane: a row per key, the highest key first, on the default set.
        velto::test::Xdotool({"key", "d"});
        drums = WaitOnProgram([] { return PaneKind(0) == kLaneDrumStrikes && DrumMapRowCount(Map()) == 3; });
        velto::test::OnProgramThread([&] {
            firstRows = RowKeys();
            firstSet = SetName();
            kindShown = PaneKind(0);
            front = GetFrontWindowRecord() ? GetFrontWindowRecord()->kind : -1;
        });
        if (!drums) Snapshot("drum-lane-0-failed.png");
        if (!drums) return;

        // The title line opens the set pop-up with the track's set checked at the press;
        // "GMIDI Kit" is the row after "Default Drums".
        POINT title{};
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            title = ToScreen(10, g.top + 1 + DrumTitleHeight(g) / 2);
        });
        velto::test::ClickAt(title.x, title.y);
        PopupLayout layout{};
        WaitOnProgram([&] {
            layout = CurrentPopupLayout();
            return layout.running;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        POINT top{};
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            top = ToScreen(10, g.top + 1);
        });
        velto::test::ClickAt(top.x + 20, top.y + layout.rowHeight * 3 / 2);
        kit = WaitOnProgram([] { return SetName() == "GMIDI Kit"; });
        velto::test::OnProgramThread([&] { names = RowNames(); });
        Snapshot("drum-lane-1-kit.png");

        // Saved and opened again, the song shows the drum lane with the kit's rows.
        {
            std::lock_guard<std::mutex> lock(gDialogLock);
            gDialogAnswer = saved.string();
        }
        velto::test::Xdotool({"key", "ctrl+s"});
        savedOk = WaitOnProgram([&] { return fs::exists(saved) && gDocumentDirty == 0; }, 15000);
        if (!savedOk) return;
        velto::test::OnProgramThread([&] {
            FSSpec spec{};
            const std::string p = saved.string();
            spec.name[0] = static_cast<UInt8>(p.size());
            std::memcpy(spec.name + 1, p.data(), p.size());
            RequestOpenDocument(&spec, 0, false);
            RebuildAfterLoad(true);
            StepEditorZoom(-1);
            ScrollToTick(1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        reopened = WaitOnProgram([&] {
            return PaneKind(0) == kLaneDrumStrikes && SetName() == "GMIDI Kit" && NotesOf(Track()).size() == 12;
        });
        velto::test::OnProgramThread([&] {
            reopenedRows = RowKeys();
            reopenedNames = RowNames();
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        // Row 2 is the snare, row 3 the kick: their strikes at beats 2 and 1 in their colours.
        strikesShow = StrikeShows(1, first + 2 * eighth, 100) && StrikeShows(2, first, 100) && StrikeShows(0, first + eighth, 70);
        Snapshot("drum-lane-2-reopened.png");

        // The pencil on the kick row's cell at beat 2 adds a strike there; Undo takes it away.
        velto::test::Xdotool({"key", "w"});
        WaitOnProgram([] { return gNoteLaneTool == kPencilTool; });
        const POINT cell = CellPoint(2, first + 2 * eighth);
        velto::test::ClickAt(cell.x, cell.y);
        Note strike{};
        added = WaitOnProgram([&] {
            for (const Note& n : NotesOf(Track()))
                if (n.key == 36 && std::abs(n.tick - (first + 2 * eighth)) < eighth / 4) {
                    strike = n;
                    return NotesOf(Track()).size() == 13;
                }
            return false;
        });
        addedShows = added && StrikeShows(2, strike.tick, strike.velocity);
        Snapshot("drum-lane-3-pencil.png");
        velto::test::ClickMenuCommand(gMainWindow, 1, 1100);
        undone = WaitOnProgram([] { return NotesOf(Track()).size() == 12; });

        // The velocity tool dragged up on the snare's strike at beat 2 makes it louder.
        velto::test::Xdotool({"key", "e"});
        WaitOnProgram([] { return gNoteLaneTool == kVelocityTool; });
        const POINT snare = CellPoint(1, first + 2 * eighth);
        Drag(snare, POINT{snare.x, snare.y - 40});
        louder = WaitOnProgram([&] {
            for (const Note& n : NotesOf(Track()))
                if (n.key == 38 && n.tick == first + 2 * eighth) {
                    velocity = n.velocity;
                    return n.velocity > 100;
                }
            return false;
        });
        Snapshot("drum-lane-4-velocity.png");

        // The arrow drags the kick's name to the top row: the kick becomes row 1; Undo puts it
        // back.
        velto::test::Xdotool({"key", "q"});
        WaitOnProgram([] { return gNoteLaneTool == kArrowTool; });
        Drag(NamePoint(2), NamePoint(0));
        moved = WaitOnProgram([] { return RowKeys() == std::vector<int>{36, 42, 38}; });
        velto::test::OnProgramThread([&] { movedRows = RowKeys(); });
        Snapshot("drum-lane-5-moved.png");
        velto::test::ClickMenuCommand(gMainWindow, 1, 1100);
        movedUndone = WaitOnProgram([] { return RowKeys() == std::vector<int>{42, 38, 36}; });

        // The hats' mute box silences their key: the track's drum filter goes on.
        const POINT mute = MuteBoxPoint(0);
        velto::test::ClickAt(mute.x, mute.y);
        muted = WaitOnProgram([] {
            const UInt8 flags = DrumBytes(Map())[kDrumMapKeyFlags + 42];
            return (flags & kDrumKeyMute) && !(flags & kDrumKeyPlays) && (Track()->flags & kTrackDrumMap);
        });
        Snapshot("drum-lane-6-muted.png");

        // An arrow band from the snare's row to the kick's over the bar selects their notes and
        // leaves the hats' row out, though the hats' key lies between theirs; Backspace clears
        // just those.
        Drag(CellPoint(1, first + eighth / 2), CellPoint(2, first + 7 * eighth));
        banded = WaitOnProgram([&] {
            int snares = 0, kicks = 0, hats = 0;
            Handle h = Track()->events.get();
            for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
                if (e->tick == 0 || EventSize(e) == 0) break;
                if ((e->status & 0xF0) == 0x90 && (e->flags & kEventSelected))
                    (e->data[0] == 38 ? snares : e->data[0] == 36 ? kicks : hats) += 1;
                at += EventSize(e);
            }
            return snares == 2 && kicks == 1 && hats == 0;
        });
        velto::test::OnProgramThread([&] {
            bandState = "selection " + std::to_string(gSelectionStart.tick) + ".." + std::to_string(gSelectionEnd.tick) +
                        " rows " + std::to_string(gFirstSelectedDrumRow) + ".." + std::to_string(gLastSelectedDrumRow) +
                        " keys " + std::to_string(gSelectionLowKey) + ".." + std::to_string(gSelectionHighKey) +
                        " active " + std::to_string(IsDrumRowSelectionActive()) + " first " + std::to_string(first) +
                        " eighth " + std::to_string(eighth) + " tool " + std::to_string(gNoteLaneTool);
        });
        Snapshot("drum-lane-7-band.png");
        velto::test::Xdotool({"key", "BackSpace"});
        cleared = WaitOnProgram([] {
            const std::vector<Note> notes = NotesOf(Track());
            const auto hats = std::count_if(notes.begin(), notes.end(), [](const Note& n) { return n.key == 42; });
            return notes.size() == 9 && hats == 8;
        });
    }, false);
    velto::win32::SetFileDialogHook(nullptr);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(drums) << "lane kind " << kindShown << " front window kind " << front;
    EXPECT_EQ(firstRows, (std::vector<int>{42, 38, 36}));
    EXPECT_EQ(firstSet, "Default Drums");
    ASSERT_TRUE(kit);
    EXPECT_EQ(names, (std::vector<std::string>{"Closed HiHat-1", "Snare Drum-2", "Bass Drum-2"}));
    ASSERT_TRUE(savedOk);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopenedRows, (std::vector<int>{42, 38, 36}));
    EXPECT_EQ(reopenedNames, names);
    EXPECT_TRUE(strikesShow);
    EXPECT_TRUE(added);
    EXPECT_TRUE(addedShows);
    EXPECT_TRUE(undone);
    EXPECT_TRUE(louder) << "velocity " << velocity;
    EXPECT_LE(velocity, 127);
    EXPECT_TRUE(moved);
    EXPECT_EQ(movedRows, (std::vector<int>{36, 42, 38}));
    EXPECT_TRUE(movedUndone);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(banded) << bandState;
    EXPECT_TRUE(cleared);
}

TEST(DrumLaneXvfb, PolyrhythmFieldsAndRowMenuAndDrumBars)
{
    const fs::path song = WriteBeat();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, poly = false, pulsed = false, regenerated = false, locked = false, bars = false,
         expanded = false, barShows = false;
    int pulseBefore = -1, pulseAfter = -1, paintVelocity = -1;
    SInt32 grid = 0;
    std::vector<Note> painted;
    POINT from{}, to{};
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gGraphicEditorWindow &&
                   IsWindowVisible(gGraphicEditorWindow->window) && NotesOf(Track()).size() == 12;
        });
        if (!loaded) return;
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        // The polyrhythm lane: every row takes its rhythm's defaults and the notes follow them.
        velto::test::OnProgramThread([] {
            SelectEditorPane(0);
            SetCurrentLaneKind(kLaneDrumPolyrhythms);
            ScrollToTick(1);
        });
        poly = WaitOnProgram([] { return PaneKind(0) == kLaneDrumPolyrhythms && PolyrhythmsInitialised(Map()); });
        if (!poly) return;
        Snapshot("drum-lane-7-polyrhythms.png");
        // The hats' Pulse field opens the note values with the row's pulse at the press: the
        // item below it is the next shorter value.
        size_t hatsBefore = 0;
        POINT field{};
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            pulseBefore = PolyrhythmOf(Map(), 0)[kPolyPulse];
            for (const Note& n : NotesOf(Track())) hatsBefore += n.key == 42;
            field = ToScreen(2 + 2 * (DrumBoxSize(g) + 2) + 6 * (DrumFieldWidth() + 2) + DrumFieldWidth() / 2,
                             DrumRowTop(Map(), g, 0) + g.rowHeight / 2);
        });
        velto::test::ClickAt(field.x, field.y);
        PopupLayout layout{};
        WaitOnProgram([&] {
            layout = CurrentPopupLayout();
            return layout.running;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        POINT rowTop{};
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            rowTop = ToScreen(0, DrumRowTop(Map(), g, 0));
        });
        velto::test::ClickAt(field.x + 10, rowTop.y + layout.rowHeight * 3 / 2);
        pulsed = WaitOnProgram([&] {
            pulseAfter = PolyrhythmOf(Map(), 0)[kPolyPulse];
            return pulseAfter == pulseBefore + 1;
        });
        regenerated = WaitOnProgram([&] {
            size_t hats = 0;
            for (const Note& n : NotesOf(Track())) hats += n.key == 42;
            return hats > hatsBefore;
        });
        Snapshot("drum-lane-8-pulse.png");
        // The right button on the snare's header opens its menu; "Lock" is its tenth item.
        const POINT snareName = NamePoint(1);
        velto::test::Xdotool({"mousemove", std::to_string(snareName.x), std::to_string(snareName.y)});
        velto::test::Xdotool({"click", "3"});
        WaitOnProgram([&] {
            layout = CurrentPopupLayout();
            return layout.running;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        POINT snareTop{};
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            snareTop = ToScreen(0, DrumRowTop(Map(), g, 1));
        });
        velto::test::ClickAt(snareName.x + 10, snareName.y + layout.rowHeight * 9);
        locked = WaitOnProgram([] { return (PolyrhythmOf(Map(), 1)[kPolyAlternate] & kPolyLockBit) != 0; });
        (void)snareTop;

        // Drum Bars: the expand box makes a row four rows high, its notes' bars rise by velocity.
        velto::test::OnProgramThread([] { SetCurrentLaneKind(kLaneDrumBars); });
        bars = WaitOnProgram([] { return PaneKind(0) == kLaneDrumBars; });
        POINT expand{};
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            expand = ToScreen(2 + DrumBoxSize(g) / 2, DrumRowTop(Map(), g, 2) + g.rowHeight / 2);
        });
        velto::test::ClickAt(expand.x, expand.y);
        expanded = WaitOnProgram([] { return (DrumBytes(Map())[kDrumMapKeyFlags + 36] & kDrumKeyExpanded) != 0; });
        // The kick at bar 1's first beat: a bar from the row's bottom.
        POINT bar{};
        long back = -1;
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            Handle map = Map();
            const int top = DrumRowTop(map, g, 2), height = DrumRowHeight(map, g, 2);
            SInt32 kick = 0;
            for (const Note& n : NotesOf(Track()))
                if (n.key == 36) {
                    kick = n.tick;
                    break;
                }
            bar = ToScreen(TickToViewX(kick) + 3, top + height - 3);
            back = velto::test::ScreenPixel(ToScreen(TickToViewX(kick) + 3, top + 2).x, ToScreen(0, top + 2).y);
        });
        barShows = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(bar.x, bar.y) != back; }, 3000);
        Snapshot("drum-lane-9-bars.png");

        // The pencil paints the expanded row in bar 5, after the rhythms' notes: one strike per
        // step of the lane's grid, each as loud as the height the stroke keeps in the row.
        std::vector<Note> before;
        velto::test::OnProgramThread([&] {
            before = NotesOf(Track());
            SetCurrentTool(kPencilTool);
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            Handle map = Map();
            const int top = DrumRowTop(map, g, 2), height = DrumRowHeight(map, g, 2);
            const int y = top + height / 4;
            grid = DrumBarGridLength();
            DrumBarVelocityAtY(0, y, &paintVelocity);
            from = ToScreen(TickToViewX(16 * kPpq + 1) + 2, y);
            to = ToScreen(TickToViewX(16 * kPpq + 1 + 4 * grid) + 2, y);
        });
        velto::test::Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y)});
        velto::test::Xdotool({"mousedown", "1"});
        for (int x = from.x; x <= to.x; x += 7) {
            velto::test::Xdotool({"mousemove", std::to_string(x), std::to_string(from.y)});
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        velto::test::Xdotool({"mousemove", std::to_string(to.x), std::to_string(from.y)});
        // The pencil samples the pointer while the button is held (and takes no other work
        // meanwhile): the last cell is reached before the release.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        velto::test::Xdotool({"mouseup", "1"});
        WaitOnProgram([&] {
            painted.clear();
            for (const Note& n : NotesOf(Track()))
                if (std::none_of(before.begin(), before.end(), [&](const Note& b) {
                        return b.tick == n.tick && b.key == n.key && b.velocity == n.velocity;
                    }))
                    painted.push_back(n);
            return painted.size() >= 5;
        }, 3000);
        Snapshot("drum-lane-10-painted.png");
    }, false);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(poly);
    EXPECT_TRUE(pulsed) << pulseBefore << " to " << pulseAfter;
    EXPECT_TRUE(regenerated);
    EXPECT_TRUE(locked);
    ASSERT_TRUE(bars);
    EXPECT_TRUE(expanded);
    EXPECT_TRUE(barShows);
    ASSERT_GT(grid, 0);
    EXPECT_GT(paintVelocity, 64);
    std::string ticks;
    for (const Note& n : painted) ticks.append(std::to_string(n.tick)).append(":").append(std::to_string(n.key)).append(" ");
    ASSERT_EQ(painted.size(), 5u) << ticks << " grid " << grid << " v " << paintVelocity << " " << from.x << "," << from.y << " " << to.x;
    for (size_t i = 0; i < painted.size(); ++i) {
        EXPECT_EQ(painted[i].tick % grid, painted[0].tick % grid) << i;
        if (i) {
            EXPECT_EQ(painted[i].tick - painted[i - 1].tick, grid) << i;
        }
        EXPECT_EQ(painted[i].velocity, paintVelocity) << i;
        EXPECT_EQ(painted[i].key, 36) << i;
    }
}

namespace {

// The screen centre of a dialog's item.
POINT ItemCentre(HWND dialog, int item)
{
    RECT r{};
    velto::test::OnProgramThread([&] { GetWindowRect(GetDlgItem(dialog, item), &r); });
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

HWND OpenDialog(HWND* global)
{
    HWND w = nullptr;
    velto::test::WaitUntil([&] {
        velto::test::OnProgramThread([&] { w = *global; });
        return w && IsWindowVisible(w);
    }, 8000);
    if (w) velto::test::WaitUntilOnScreen(w, 8000);
    return w;
}

bool Closed(HWND* global)
{
    return velto::test::WaitUntil([&] {
        HWND w = reinterpret_cast<HWND>(1);
        velto::test::OnProgramThread([&] { w = *global; });
        return w == nullptr;
    }, 8000);
}

// Right-clicks a row's name and picks item `item` of the row menu (its first item opens at the
// press); the press point.
POINT RowMenuItem(int row, int item)
{
    const POINT name = NamePoint(row);
    velto::test::Xdotool({"mousemove", std::to_string(name.x), std::to_string(name.y)});
    velto::test::Xdotool({"click", "3"});
    PopupLayout layout{};
    WaitOnProgram([&] {
        layout = CurrentPopupLayout();
        return layout.running;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    velto::test::ClickAt(name.x + 10, name.y + layout.rowHeight * item + layout.rowHeight / 2);
    return name;
}

void DialogSnapshot(HWND dialog, const std::string& name)
{
    velto::test::OnProgramThread([&] { velto::win32::SnapshotWindowPng(dialog, name); });
}

SInt32 FirstTickOf(int key)
{
    for (const Note& n : NotesOf(Track()))
        if (n.key == key) return n.tick;
    return -1;
}

}  // namespace

// "Add New Drum..." under the rows opens the New Drum dialog, whose name becomes a drum of the
// set and the track's new row; on the polyrhythm lane the row menu's Shift Clocks... shifts the
// hats by ticks and its generation items make the notes start and stop with the time selection;
// a looped track shows its repetitions after its end.
TEST(DrumLaneXvfb, NewDrumShiftClocksGenerationRangeAndLoopRepetitions)
{
    const fs::path song = WriteBeat();
    // Tall enough for the Shift submenu to open below its press.
    velto::test::XvfbDisplay display(1280, 1024);
    ASSERT_TRUE(display.running());
    bool loaded = false, dialog = false, named = false, inSet = false, shifted = false, started = false,
         ended = false, repeats = false, loopRecords = false;
    std::vector<std::string> names;
    SInt32 hatFirst = -1, generationStart = -1, generationEnd = -1, firstAfter = -1, lastAfter = -1;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gGraphicEditorWindow &&
                   IsWindowVisible(gGraphicEditorWindow->window) && NotesOf(Track()).size() == 12;
        });
        if (!loaded) return;
        velto::test::OnProgramThread([] {
            SelectEditorPane(0);
            SetCurrentLaneKind(kLaneDrumStrikes);
            ScrollToTick(1);
        });
        if (!WaitOnProgram([] { return PaneKind(0) == kLaneDrumStrikes && DrumMapRowCount(Map()) == 3; })) return;
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);

        // Looped, the track shows its notes again after its end, as outlines.
        POINT outline{}, inside{}, above{};
        velto::test::OnProgramThread([&] {
            Track()->playFlags |= kTrackLooped;
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            const SInt32 length = Track()->lengthTicks;
            const SInt32 kick = FirstTickOf(36);
            const int row = DrumMapRowOfKey(Map(), 36) - 1;
            const int glyphTop = DrumRowTop(Map(), g, row) + (g.rowHeight - 6) / 2;
            const int x = TickToViewX(kick + length - 1);
            outline = ToScreen(x - 3, glyphTop + 3);
            inside = ToScreen(x + 1, glyphTop + 3);
            above = ToScreen(x + 1, glyphTop - 2);
        });
        // An outline: its edge drawn, its middle the lane's own (as just above the glyph).
        repeats = velto::test::WaitUntil([&] {
            const long middle = velto::test::ScreenPixel(inside.x, inside.y);
            return velto::test::ScreenPixel(outline.x, outline.y) != middle &&
                   middle == velto::test::ScreenPixel(above.x, above.y);
        }, 4000);
        Snapshot("drum-lane-16-loop-repeats.png");
        // A loop of the first beat played three times: the kick shows again on beats 2 and 3,
        // and the snare of beat 2, under the repetitions, is not shown.
        POINT kickAgain{}, kickInside{}, kickAbove{}, snare{}, snareAbove{};
        velto::test::OnProgramThread([&] {
            const SInt32 q = gPPQ, first = BarToTicks(0);
            const LoopSpec spec{first, first + q, 3};
            AddLoopCallback(&spec, Track());
            Track()->playFlags |= kTrackLooped;
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            const auto glyphTop = [&](int key) {
                return DrumRowTop(Map(), g, DrumMapRowOfKey(Map(), key) - 1) + (g.rowHeight - 6) / 2;
            };
            const int x = TickToViewX(first + q);
            kickAgain = ToScreen(x - 3, glyphTop(36) + 3);
            kickInside = ToScreen(x + 1, glyphTop(36) + 3);
            kickAbove = ToScreen(x + 1, glyphTop(36) - 2);
            snare = ToScreen(x + 1, glyphTop(38) + 3);
            snareAbove = ToScreen(x + 1, glyphTop(38) - 2);
        });
        loopRecords = velto::test::WaitUntil([&] {
            const long middle = velto::test::ScreenPixel(kickInside.x, kickInside.y);
            return velto::test::ScreenPixel(kickAgain.x, kickAgain.y) != middle &&
                   middle == velto::test::ScreenPixel(kickAbove.x, kickAbove.y) &&
                   velto::test::ScreenPixel(snare.x, snare.y) == velto::test::ScreenPixel(snareAbove.x, snareAbove.y);
        }, 4000);
        Snapshot("drum-lane-17-loop-records.png");
        velto::test::OnProgramThread([&] {
            if (Handle loops = Track()->loops.get()) DisposeHandle(loops);
            Track()->loops.set(nullptr);
            Track()->playFlags &= static_cast<UInt8>(~kTrackLooped);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });

        // The default set names no drum, so "Add New Drum... " is the pop-up's first item.
        POINT label{};
        velto::test::OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            label = ToScreen(DrumNameLeft(g) + 10, DrumRowTop(Map(), g, 3) + g.rowHeight / 2);
        });
        velto::test::ClickAt(label.x, label.y);
        PopupLayout layout{};
        WaitOnProgram([&] {
            layout = CurrentPopupLayout();
            return layout.running;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        velto::test::ClickAt(label.x + 10, label.y + layout.rowHeight / 2);
        HWND newDrum = OpenDialog(&gNewDrumDialog);
        dialog = newDrum != nullptr;
        if (!dialog) return;
        DialogSnapshot(newDrum, "drum-lane-10-new-drum.png");
        // Into the name field (which chooses "Add new drum"), a name, OK.
        const POINT nameField = ItemCentre(newDrum, 3);
        velto::test::ClickAt(nameField.x, nameField.y);
        velto::test::Xdotool({"type", "--delay", "30", "Tin Can"});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        DialogSnapshot(newDrum, "drum-lane-11-new-drum-named.png");
        const POINT ok = ItemCentre(newDrum, 1);
        velto::test::ClickAt(ok.x, ok.y);
        named = Closed(&gNewDrumDialog) && WaitOnProgram([] { return DrumMapRowOfKey(Map(), 60) == 4; });
        velto::test::OnProgramThread([&] {
            names = RowNames();
            Handle set = GetTrackDrumSet();  // the track is the current one
            Str255 drum{};
            inSet = set && DrumNameInSet(set, 60, drum) && std::string(reinterpret_cast<char*>(drum + 1), drum[0]) == "Tin Can";
        });
        Snapshot("drum-lane-12-new-row.png");

        // The polyrhythm lane; the hats (row 1) get 90 ticks of shift from "Shift Clocks...",
        // the item after the separator below the 17 step counts of "Shift".
        velto::test::OnProgramThread([] { SetCurrentLaneKind(kLaneDrumPolyrhythms); });
        if (!WaitOnProgram([] { return PaneKind(0) == kLaneDrumPolyrhythms && PolyrhythmsInitialised(Map()); })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Snapshot("drum-lane-13-pulses.png");
        const POINT at = RowMenuItem(0, 0);
        WaitOnProgram([&] {
            layout = CurrentPopupLayout();
            return layout.running;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The hats' shift is 0 steps: the submenu opens with "0" at the press, in columns.
        const int per = std::max(1, layout.itemsPerColumn);
        velto::test::ClickAt(at.x + 10 + layout.columnWidth * (18 / per),
                             at.y + layout.rowHeight * (18 % per) + layout.rowHeight / 2);
        HWND clocks = OpenDialog(&gShiftClocksDialog);
        if (clocks) {
            DialogSnapshot(clocks, "drum-lane-14-shift-clocks.png");
            velto::test::Xdotool({"type", "--delay", "30", "90"});
            const POINT done = ItemCentre(clocks, 1);
            velto::test::ClickAt(done.x, done.y);
            shifted = Closed(&gShiftClocksDialog) && WaitOnProgram([&] {
                hatFirst = FirstTickOf(42);
                return PolyShift(PolyrhythmOf(Map(), 0)) == 90 && hatFirst == 91;
            });
        }

        // A time selection from bar 2 to bar 3: the generation starts and ends with it.
        SInt32 bar = 0;
        velto::test::OnProgramThread([&] {
            bar = BarToTicks(1) - BarToTicks(0);
            gSelectionStart.tick = BarToTicks(1);
            gSelectionEnd.tick = BarToTicks(2);
        });
        RowMenuItem(0, 10);
        started = WaitOnProgram([&] {
            generationStart = Track()->generationStart;
            return generationStart == bar;
        });
        RowMenuItem(0, 11);
        ended = WaitOnProgram([&] {
            generationEnd = Track()->generationEnd;
            firstAfter = 0x7FFFFFFF;
            lastAfter = -1;
            for (const Note& n : NotesOf(Track())) {
                firstAfter = std::min(firstAfter, n.tick);
                lastAfter = std::max(lastAfter, n.tick);
            }
            return generationEnd == 1 + 2 * bar && firstAfter >= 1 + bar && lastAfter < 1 + 2 * bar;
        });
        Snapshot("drum-lane-15-generation-range.png");

    }, false);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(named);
    EXPECT_EQ(names.size(), 4u);
    if (names.size() == 4) {
        EXPECT_EQ(names[3], "Tin Can");
    }
    EXPECT_TRUE(inSet);
    EXPECT_TRUE(shifted) << "first hat at " << hatFirst;
    EXPECT_TRUE(started) << generationStart;
    EXPECT_TRUE(ended) << generationEnd << " notes " << firstAfter << ".." << lastAfter;
    EXPECT_TRUE(repeats);
    EXPECT_TRUE(loopRecords);
}
