// Editing notes in the sequence window on a real display, by the mouse and the keys as a person
// does it: the pencil draws a note, the arrow moves it, Shift-dragging its end lengthens it, a
// rubber band selects it for Ctrl+C, a click in the time strip at bar 3 and Ctrl+V paste it
// there, a rubber band and Backspace delete the copy; Edit > Undo takes the edits back one by
// one, and the velocity tool raises a note's velocity. The song saved before the undos holds
// exactly the notes the screen showed. Each step is read from the screen's pixels and kept as a
// screenshot.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/EditorPanes.h"
#include "shell/Preferences.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/files/files_test_util.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPpq = 480;
// The file's own note: bar 5, key 48, a quarter long.
constexpr int kOwnKey = 48;

fs::path WriteSong()
{
    const int tick = 16 * kPpq;
    std::vector<unsigned char> track = {0x00, 0xC0, 0x00};
    auto varLen = [&](unsigned v) {
        unsigned char b[5];
        int n = 0;
        b[n++] = v & 0x7F;
        while (v >>= 7) b[n++] = static_cast<unsigned char>(0x80 | (v & 0x7F));
        while (n) track.push_back(b[--n]);
    };
    varLen(tick);
    track.insert(track.end(), {0x90, kOwnKey, 90});
    varLen(kPpq);
    track.insert(track.end(), {0x80, kOwnKey, 0, 0x00, 0xFF, 0x2F, 0x00});
    return velto::test::WriteOneTrackMidiFile("Edit Me.mid", kPpq, track);
}

struct Note {
    SInt32 tick;
    int key;
    UInt32 duration;
    bool operator<(const Note& o) const { return std::tie(tick, key, duration) < std::tie(o.tick, o.key, o.duration); }
    bool operator==(const Note& o) const { return tick == o.tick && key == o.key && duration == o.duration; }
};

std::string Show(const std::vector<Note>& notes)
{
    std::string s;
    for (const Note& n : notes)
        s += "(" + std::to_string(n.tick) + " " + std::to_string(n.key) + " " + std::to_string(n.duration) + ")";
    return s;
}

std::vector<Note> NotesOf(TrackRecord* t)
{
    std::vector<Note> out;
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (e->tick == 0 || EventSize(e) == 0) break;
        if ((e->status & 0xF0) == 0x90) out.push_back({SInt32(e->tick), e->data[0], NoteDuration(e)});
        at += EventSize(e);
    }
    return out;
}

long Rgb(const RGBColor& c) { return (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8); }

// The program's note colours, unselected and selected.
std::pair<long, long> NoteColours()
{
    const UInt8* p = gPrefsColourBlock;
    bool empty = true;
    for (int i = 0; i < 12; ++i) empty = empty && p[i] == 0;
    if (empty) {
        RGBColor c{};
        SchemeColor(46, &c);
        return {Rgb(c), 0xFF3030};
    }
    auto at = [&](int o) { return long(p[o]) << 16 | long(p[o + 2]) << 8 | long(p[o + 4]); };
    return {at(0), at(6)};
}

bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return velto::test::WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

std::vector<Note> ProgramNotes()
{
    std::vector<Note> notes;
    velto::test::OnProgramThread([&] { notes = NotesOf(GetTrackRecordByNumber(0)); });
    return notes;
}

// Screen points of a note in row 0: inside its bar near the left end, near the right end, and
// the rectangle around it.
struct Spot {
    int x = 0, y = 0, rightX = 0, left = 0, right = 0, top = 0, bottom = 0;
};

POINT ToScreen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

Spot SpotOf(SInt32 tick, int key, UInt32 duration)
{
    Spot s;
    velto::test::OnProgramThread([&] {
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect lane = LaneRectOfRow(0, client);
        const int top = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key);
        const int left = TickToViewX(tick), right = TickToViewX(tick + static_cast<SInt32>(duration));
        const POINT a = ToScreen(left + 3, top + gKeyLayout.keyHeight / 2);
        const POINT b = ToScreen(right - 2, top + gKeyLayout.keyHeight / 2);
        const POINT tl = ToScreen(left, top), br = ToScreen(right, top + gKeyLayout.keyHeight);
        s = Spot{a.x, a.y, b.x, tl.x, br.x, tl.y, br.y};
    });
    return s;
}

// The note shows on the screen in either of its colours.
bool NoteShows(const Note& n)
{
    const Spot s = SpotOf(n.tick, n.key, n.duration);
    std::pair<long, long> colours;
    velto::test::OnProgramThread([&] { colours = NoteColours(); });
    return velto::test::WaitUntil([&] {
        const long c = velto::test::ScreenPixel(s.x, s.y);
        return c == colours.first || c == colours.second;
    }, 3000);
}

void Snapshot(const std::string& name)
{
    velto::test::OnProgramThread([&] { velto::win32::SnapshotWindowPng(gMainWindow, name); });
}

// A press, a move in a few steps and a release, with keys held around it.
void Drag(int x0, int y0, int x1, int y1, const std::vector<std::string>& held = {})
{
    for (const std::string& k : held) velto::test::Xdotool({"keydown", k});
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= 4; ++i) points.emplace_back(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    velto::test::DragThrough(points);
    for (const std::string& k : held) velto::test::Xdotool({"keyup", k});
}

// The file dialogs are answered with the path given here.
std::mutex gDialogLock;
std::string gDialogAnswer;

}  // namespace

TEST(EditXvfb, DrawMoveLengthenCopyPasteDeleteAndUndoByMouseAndKeys)
{
    const fs::path song = WriteSong();
    const fs::path saved = velto::test::TestHome() / "Edited.bysq";
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        std::lock_guard<std::mutex> lock(gDialogLock);
        *out = gDialogAnswer;
        *index = 1;
        return !gDialogAnswer.empty();
    });
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, pencil = false, drawn = false, drawnShows = false, moved = false, movedShows = false,
         lengthened = false, lengthShows = false, selected = false, copied = false, pasted = false,
         pastedShows = false, deleted = false, deletedGone = false, savedOk = false;
    std::vector<bool> undone;
    std::string log;
    std::vector<Note> atSave;
    bool screenMatchesSave = false, louder = false, louderUndone = false;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitOnProgram([] {
            return gCurrentSection && gCurrentTrack && gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window) &&
                   !NotesOf(GetTrackRecordByNumber(0)).empty();
        });
        if (!loaded) return;
        // Keys 56..76 in view, bar 1 at the left.
        velto::test::OnProgramThread([] {
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
            ScrollToTick(1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        const std::vector<Note> own = ProgramNotes();
        int ppq = 0;
        velto::test::OnProgramThread([&] { ppq = gPPQ; });

        // W takes the pencil; a click on beat 2 of bar 1 at key 64 draws a quarter note there.
        velto::test::Xdotool({"key", "w"});
        pencil = WaitOnProgram([] { return gNoteLaneTool == kPencilTool; });
        SInt32 beat2 = 0;
        velto::test::OnProgramThread([&] { beat2 = BarToTicks(0) + gPPQ; });
        const Spot at = SpotOf(beat2, 64, ppq);
        velto::test::ClickAt(at.left + 1, at.y);
        drawn = WaitOnProgram([] { return NotesOf(GetTrackRecordByNumber(0)).size() == 2; });
        Note note{};
        for (const Note& n : ProgramNotes())
            if (n.key != kOwnKey) note = n;
        log += "drawn " + Show(ProgramNotes()) + " at " + std::to_string(beat2) + "\n";
        drawn = drawn && note.key == 64 && note.duration == UInt32(ppq) && std::abs(note.tick - beat2) < 20;
        drawnShows = NoteShows(note);
        Snapshot("edit-1-drawn.png");

        // Q takes the arrow; dragging the note a beat later and two keys up moves it.
        velto::test::Xdotool({"key", "q"});
        WaitOnProgram([] { return gNoteLaneTool == kArrowTool; });
        const Spot from = SpotOf(note.tick, note.key, note.duration);
        const Spot to = SpotOf(note.tick + ppq, note.key + 2, note.duration);
        Drag(from.x, from.y, from.x + (to.left - from.left), to.y);
        Note movedNote{};
        moved = WaitOnProgram([&] {
            for (const Note& n : NotesOf(GetTrackRecordByNumber(0)))
                if (n.key == 66) {
                    movedNote = n;
                    return true;
                }
            return false;
        });
        moved = moved && std::abs(movedNote.tick - (note.tick + ppq)) < 20 && movedNote.duration == note.duration &&
                ProgramNotes().size() == 2;
        movedShows = NoteShows(movedNote);
        Snapshot("edit-2-moved.png");

        // Shift-dragging its end half a note further lengthens it.
        const Spot grown = SpotOf(movedNote.tick, movedNote.key, movedNote.duration + ppq);
        const Spot end = SpotOf(movedNote.tick, movedNote.key, movedNote.duration);
        Drag(end.rightX, end.y, end.rightX + (grown.right - end.right), end.y, {"shift"});
        Note longNote{};
        lengthened = WaitOnProgram([&] {
            for (const Note& n : NotesOf(GetTrackRecordByNumber(0)))
                if (n.key == 66 && n.duration > movedNote.duration + ppq / 2) {
                    longNote = n;
                    return true;
                }
            return false;
        });
        log += "lengthened " + Show(ProgramNotes()) + "\n";
        lengthened = lengthened && longNote.tick == movedNote.tick && std::abs(int(longNote.duration) - 2 * ppq) < 20;
        lengthShows = NoteShows(longNote) && NoteShows(Note{longNote.tick + ppq + ppq / 2, 66, 10});
        Snapshot("edit-3-lengthened.png");

        // A rubber band around it selects it; Ctrl+C copies it.
        const Spot band = SpotOf(longNote.tick, longNote.key, longNote.duration);
        Drag(band.left - 12, band.top - 10, band.right + 12, band.bottom + 10);
        selected = WaitOnProgram([&] {
            Handle h = GetTrackRecordByNumber(0)->events.get();
            for (UInt32 o = 0; o + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + o);
                if (e->tick == 0) break;
                if ((e->status & 0xF0) == 0x90 && e->data[0] == 66) return (e->flags & kEventSelected) != 0;
                o += EventSize(e);
            }
            return false;
        });
        Snapshot("edit-4-selected.png");
        SInt32 clipStart = 0;
        velto::test::Xdotool({"key", "ctrl+c"});
        copied = WaitOnProgram([&] {
            clipStart = gEventClipboard.start;
            return gEventClipboard.valid && gEventClipboard.content.size() == 1 &&
                   gEventClipboard.content[0].events.size() == 14;
        });

        // A click in the time strip at bar 3 selects its first beat; Ctrl+V pastes there.
        POINT strip{};
        SInt32 bar3 = 0;
        velto::test::OnProgramThread([&] {
            bar3 = BarToTicks(2);
            strip = ToScreen(TickToViewX(bar3 + gPPQ / 2), LanesTop() - 4);
        });
        velto::test::ClickAt(strip.x, strip.y);
        WaitOnProgram([&] { return SInt32(gSelectionStart.tick) == bar3; });
        velto::test::Xdotool({"key", "ctrl+v"});
        const Note expectedCopy{bar3 + (longNote.tick - clipStart), 66, longNote.duration};
        pasted = WaitOnProgram([&] {
            const std::vector<Note> n = NotesOf(GetTrackRecordByNumber(0));
            return n.size() == 3 && std::find(n.begin(), n.end(), expectedCopy) != n.end();
        });
        pastedShows = NoteShows(expectedCopy) && NoteShows(longNote);
        Snapshot("edit-5-pasted.png");

        // A rubber band around the copy and Backspace delete it.
        const Spot copySpot = SpotOf(expectedCopy.tick, expectedCopy.key, expectedCopy.duration);
        Drag(copySpot.left - 12, copySpot.top - 10, copySpot.right + 12, copySpot.bottom + 10);
        velto::test::Xdotool({"key", "BackSpace"});
        deleted = WaitOnProgram([&] {
            const std::vector<Note> n = NotesOf(GetTrackRecordByNumber(0));
            return n.size() == 2 && std::find(n.begin(), n.end(), longNote) != n.end();
        });
        deletedGone = NoteShows(longNote) && velto::test::ScreenPixel(copySpot.x + 4, copySpot.y) !=
                                                 velto::test::ScreenPixel(SpotOf(longNote.tick, 66, 10).x, copySpot.y);
        Snapshot("edit-6-deleted.png");

        // Saved now, the song holds what the screen shows.
        atSave = ProgramNotes();
        screenMatchesSave = !atSave.empty();
        for (const Note& n : atSave) screenMatchesSave = screenMatchesSave && NoteShows(n);
        {
            std::lock_guard<std::mutex> lock(gDialogLock);
            gDialogAnswer = saved.string();
        }
        velto::test::Xdotool({"key", "ctrl+s"});
        savedOk = WaitOnProgram([&] { return fs::exists(saved) && gDocumentDirty == 0; }, 15000);

        // Edit > Undo, five times: the delete, the paste, the length, the move, the drawing.
        const std::vector<std::vector<Note>> states = {
            {longNote, expectedCopy}, {longNote}, {movedNote}, {note}, {}};
        for (size_t i = 0; i < states.size(); ++i) {
            velto::test::ClickMenuCommand(gMainWindow, 1, 1100);
            std::vector<Note> want = own;
            want.insert(want.end(), states[i].begin(), states[i].end());
            std::sort(want.begin(), want.end());
            const bool ok = WaitOnProgram([&] {
                std::vector<Note> n = NotesOf(GetTrackRecordByNumber(0));
                std::sort(n.begin(), n.end());
                return n == want;
            });
            bool shows = ok;
            for (const Note& n : states[i]) shows = shows && NoteShows(n);
            undone.push_back(shows);
            Snapshot("edit-7-undo-" + std::to_string(i + 1) + ".png");
        }

        // E takes the velocity tool: dragging the file's own note up 10 pixels adds 40.
        velto::test::Xdotool({"key", "e"});
        WaitOnProgram([] { return gNoteLaneTool == kVelocityTool; });
        const Note mine = own.front();
        const Spot v = SpotOf(mine.tick, mine.key, mine.duration);
        auto velocity = [] {
            Handle h = GetTrackRecordByNumber(0)->events.get();
            for (UInt32 o = 0; o + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*h + o);
                if (e->tick == 0) break;
                if ((e->status & 0xF0) == 0x90) return int(e->data[1]);
                o += EventSize(e);
            }
            return -1;
        };
        int before = 0;
        velto::test::OnProgramThread([&] { before = velocity(); });
        Drag(v.x, v.y, v.x, v.y - 10);
        louder = WaitOnProgram([&] { return velocity() == std::min(127, before + 40); });
        Snapshot("edit-8-velocity.png");
        velto::test::ClickMenuCommand(gMainWindow, 1, 1100);
        louderUndone = WaitOnProgram([&] { return velocity() == before; });
    }, false);
    velto::win32::SetFileDialogHook(nullptr);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(pencil);
    EXPECT_TRUE(drawn) << log;
    EXPECT_TRUE(drawnShows);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(movedShows);
    EXPECT_TRUE(lengthened) << log;
    EXPECT_TRUE(lengthShows);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(pasted);
    EXPECT_TRUE(pastedShows);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(deletedGone);
    EXPECT_TRUE(screenMatchesSave);
    EXPECT_TRUE(savedOk);
    ASSERT_EQ(undone.size(), 5u);
    for (size_t i = 0; i < undone.size(); ++i) EXPECT_TRUE(undone[i]) << "undo " << i + 1;
    EXPECT_TRUE(louder);
    EXPECT_TRUE(louderUndone);

    // The saved song, read back after the program has gone, holds exactly those notes.
    ResetSongForTest();
    FSSpec spec = files_test::SpecOf(saved);
    ASSERT_EQ(ReadSongFile(&spec), noErr);
    SelectSection(0);
    std::vector<Note> read = NotesOf(GetTrackRecordByNumber(0));
    std::sort(read.begin(), read.end());
    std::sort(atSave.begin(), atSave.end());
    EXPECT_EQ(Show(read), Show(atSave));
}
