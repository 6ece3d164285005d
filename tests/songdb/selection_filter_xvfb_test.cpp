// The selection filter in the running program on a real display: Setup > Selection Filter >
// Setup... opens the dialog, a velocity range is set in it by the mouse and the keys, Ctrl+A in
// the sequence window then selects only the notes in range, a Ctrl-click takes one more note into
// the selection, Edit > Clear removes only those, and Ctrl+Z gives them back. Each step is kept
// as a screenshot.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/SequenceWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/SelectionFilter.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPpq = 480;

// Four quarter notes in bar 1, keys 60, 64, 67 and 72 with velocities 20, 60, 100 and 120.
fs::path WriteSong()
{
    std::vector<unsigned char> track;
    const int keys[] = {60, 64, 67, 72}, velocities[] = {20, 60, 100, 120};
    for (int i = 0; i < 4; ++i) {
        track.insert(track.end(), {0x00, 0x90, static_cast<unsigned char>(keys[i]), static_cast<unsigned char>(velocities[i])});
        // A delta of 400 ticks, then the note off.
        track.insert(track.end(), {0x83, 0x10, 0x80, static_cast<unsigned char>(keys[i]), 0x00});
        // 80 ticks of rest to the next beat (the next event's delta is 0).
        track.insert(track.end(), {0x50, 0xFF, 0x01, 0x00});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return velto::test::WriteOneTrackMidiFile("Four Notes.mid", kPpq, track);
}

struct Note {
    int key, velocity;
    bool selected;
};

// On the program's thread.
std::vector<Note> NotesNow()
{
    std::vector<Note> out;
    TrackRecord* t = GetTrackRecordByNumber(0);
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (e->tick == 0 || EventSize(e) == 0) break;
        if ((e->status & 0xF0) == 0x90) out.push_back({e->data[0], e->data[1], (e->flags & kEventSelected) != 0});
        at += EventSize(e);
    }
    return out;
}

std::vector<Note> ProgramNotes()
{
    std::vector<Note> out;
    velto::test::OnProgramThread([&] { out = NotesNow(); });
    return out;
}

std::vector<int> Keys(const std::vector<Note>& notes, bool selectedOnly)
{
    std::vector<int> keys;
    for (const Note& n : notes)
        if (!selectedOnly || n.selected) keys.push_back(n.key);
    return keys;
}

bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return velto::test::WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

void Snapshot(const std::string& name)
{
    const std::string path = (velto::test::TestHome() / name).string();
    velto::test::OnProgramThread([&] { velto::win32::SnapshotWindowPng(gMainWindow, path); });
}

// The centre of a dialog item on the screen.
POINT ItemCentre(HWND dialog, int item)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, item), &r);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    });
    return p;
}

// The screen point inside the note of `key` in the first row of the sequence window.
POINT NotePoint(int key)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        SInt32 tick = 1;
        Handle h = GetTrackRecordByNumber(0)->events.get();
        for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
            if (e->tick == 0 || EventSize(e) == 0) break;
            if ((e->status & 0xF0) == 0x90 && e->data[0] == key) tick = SInt32(e->tick);
            at += EventSize(e);
        }
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect lane = LaneRectOfRow(0, client);
        const int top = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key);
        p = POINT{TickToViewX(tick) + 4, top + gKeyLayout.keyHeight / 2};
        ClientToScreen(gGraphicEditorWindow->window, &p);
    });
    return p;
}

void TypeInto(HWND dialog, int item, const std::string& text)
{
    const POINT p = ItemCentre(dialog, item);
    velto::test::ClickAt(p.x, p.y);
    velto::test::Xdotool({"key", "ctrl+a"});
    velto::test::Xdotool({"type", text});
}

}  // namespace

TEST(SelectionFilterXvfb, AVelocityRangeLimitsSelectAllAndClearAndUndoGivesTheNotesBack)
{
    const fs::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, dialogShown = false, filterOn = false, selectedInRange = false, toggled = false,
         cleared = false, undone = false;
    std::string log;
    // A first start offers the audio setup before the message loop runs: a thread of its own
    // declines it, so that start-up goes on.
    velto::test::AudioSetupAnswer decliner;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        loaded = WaitOnProgram([] {
            return gCurrentSection && gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window) &&
                   NotesNow().size() == 4;
        });
        if (!loaded) return;
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);

        // Setup > Selection Filter > Setup...
        velto::test::OnProgramThread([] { PostMessageA(gMainWindow, WM_COMMAND, 1590, 0); });
        HWND dialog = nullptr;
        dialogShown = WaitOnProgram([&] {
            HWND found = FindWindowA(nullptr, "Selection Filter: Setup");
            if (found && IsWindowVisible(found)) dialog = found;
            return dialog != nullptr;
        });
        if (!dialogShown) {
            velto::test::OnProgramThread([&] {
                char t[128] = "";
                HWND a = GetActiveWindow();
                GetWindowTextA(a, t, sizeof t);
                log += std::string("active: ") + t + (a == gMainWindow ? " (the frame)" : "") + "\n";
            });
            return;
        }
        velto::test::WaitUntilOnScreen(dialog, 8000);
        const POINT velocities = ItemCentre(dialog, 4);
        velto::test::ClickAt(velocities.x, velocities.y);
        TypeInto(dialog, 8, "50");
        TypeInto(dialog, 9, "110");
        Snapshot("filter-1-dialog.png");
        const std::string dialogPicture = (velto::test::TestHome() / "filter-1-dialog-alone.png").string();
        velto::test::OnProgramThread([&] { velto::win32::SnapshotWindowPng(dialog, dialogPicture); });
        const POINT ok = ItemCentre(dialog, IDOK);
        velto::test::ClickAt(ok.x, ok.y);
        filterOn = WaitOnProgram([] {
            return IsSelectionFilterOn() && gFilterValues.lowVelocity == 50 && gFilterValues.highVelocity == 110 &&
                   (gSelectionFilterFlags & kFilterVelocities);
        });

        // Ctrl+A in the sequence window selects the notes of velocity 60 and 100 only.
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        velto::test::Xdotool({"key", "ctrl+a"});
        selectedInRange = velto::test::WaitUntil([] { return Keys(ProgramNotes(), true) == std::vector<int>{64, 67}; });
        Snapshot("filter-2-selected.png");

        // Ctrl with a click on the loudest note takes it into the selection too.
        velto::test::OnProgramThread([] {
            // Keys up to 80 in view, bar 1 at the left.
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
            ScrollToTick(1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        const POINT loudest = NotePoint(72);
        velto::test::Xdotool({"keydown", "ctrl"});
        velto::test::ClickAt(loudest.x, loudest.y);
        velto::test::Xdotool({"keyup", "ctrl"});
        toggled = velto::test::WaitUntil([] { return Keys(ProgramNotes(), true) == std::vector<int>{64, 67, 72}; });
        Snapshot("filter-3-ctrl-click.png");

        // Edit > Clear takes only them; Ctrl+Z puts them back.
        velto::test::ClickMenuCommand(gMainWindow, 1, 1107);
        cleared = velto::test::WaitUntil([] { return Keys(ProgramNotes(), false) == std::vector<int>{60}; });
        Snapshot("filter-4-cleared.png");
        for (const Note& n : ProgramNotes()) log += std::to_string(n.key) + (n.selected ? "* " : " ");
        log += "| ";
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        velto::test::Xdotool({"key", "ctrl+z"});
        undone = velto::test::WaitUntil([] { return Keys(ProgramNotes(), false) == std::vector<int>{60, 64, 67, 72}; });
        Snapshot("filter-5-undone.png");
        for (const Note& n : ProgramNotes()) log += std::to_string(n.key) + (n.selected ? "* " : " ");
    }, false);
    decliner.Join();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(dialogShown) << log;
    EXPECT_TRUE(filterOn);
    EXPECT_TRUE(selectedInRange);
    EXPECT_TRUE(toggled);
    EXPECT_TRUE(cleared) << log;
    EXPECT_TRUE(undone) << log;
}
