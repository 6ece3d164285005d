// Whole tracks edited from the Tracks window on a real display: a song of three tracks opens,
// two of them are selected by clicking their names (the second with Shift), Edit > Delete Tracks
// takes them out and Ctrl+Z brings them back; Edit > Merge Tracks to New gathers both into a new
// track. Each step is checked in the song and in the window's pixels, and kept as a screenshot.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "editors/sequence/EditTargets.h"
#include "editors/tracks/TracksWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
using namespace velto::test;

namespace {

constexpr int kPpq = 480;

void VarLen(std::vector<unsigned char>& out, unsigned v)
{
    unsigned char b[5];
    int n = 0;
    b[n++] = v & 0x7F;
    while (v >>= 7) b[n++] = static_cast<unsigned char>(0x80 | (v & 0x7F));
    while (n) out.push_back(b[--n]);
}

void AppendChunk(std::vector<unsigned char>& file, const std::vector<unsigned char>& t)
{
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    const size_t size = t.size();
    file.insert(file.end(), {static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                             static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)});
    file.insert(file.end(), t.begin(), t.end());
}

// A format-1 file: the tempo track, then three named tracks on channels 1 to 3, each with two
// quarter notes of its own key, track n starting n beats after bar 1.
fs::path WriteThreeTrackSong()
{
    std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, kPpq >> 8, kPpq & 0xFF};
    AppendChunk(file, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
    const char* const names[] = {"Bass", "Lead", "Pads"};
    for (int n = 0; n < 3; ++n) {
        std::vector<unsigned char> t = {0x00, 0xFF, 0x03, 4};
        t.insert(t.end(), names[n], names[n] + 4);
        const unsigned char key = static_cast<unsigned char>(48 + 7 * n), on = static_cast<unsigned char>(0x90 | n);
        VarLen(t, unsigned(n * kPpq));
        t.insert(t.end(), {on, key, 90});
        VarLen(t, kPpq);
        t.insert(t.end(), {on, key, 0});
        VarLen(t, 3 * kPpq);
        t.insert(t.end(), {on, key, 90});
        VarLen(t, kPpq);
        t.insert(t.end(), {on, key, 0, 0x00, 0xFF, 0x2F, 0x00});
        AppendChunk(file, t);
    }
    const fs::path path = TestHome() / "Three Tracks.mid";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<long>(file.size()));
    return path;
}

using NoteKey = std::tuple<SInt32, int, UInt32>;

std::vector<NoteKey> NotesOf(int number)
{
    std::vector<NoteKey> out;
    const TrackRecord* t = Track(number);
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (e->tick == 0 || EventSize(e) == 0) break;
        if ((e->status & 0xF0) == 0x90) out.emplace_back(SInt32(e->tick), e->data[0], NoteDuration(e));
        at += EventSize(e);
    }
    return out;
}

// The pixels of a track's row in the list part: its name, length and outputs.
std::vector<long> RowPixels(int track)
{
    const POINT at = CellPoint(track, kCellName, 2), end = CellPoint(track, kCellOutputs);
    return ScreenPixels(at.x, at.y - 3, std::max<int>(8, int(end.x - at.x)), 6);
}

void Snapshot(const std::string& name)
{
    OnProgramThread([&] { velto::win32::SnapshotWindowPng(gMainWindow, name); });
}

bool SelectFirstTwo()
{
    return ClickAt(CellPoint(0, kCellName, 20), nullptr) && ClickAt(CellPoint(1, kCellName, 20), "shift") &&
           Eventually([] {
               return gTrackSelection.first == 0 && gTrackSelection.last == 1 && TrackSetContains(gTrackSelection, 0) &&
                      TrackSetContains(gTrackSelection, 1) && !TrackSetContains(gTrackSelection, 2);
           });
}

}  // namespace

TEST(EditTracksXvfb, DeleteTracksUndoAndMergeTracksToNewFromTheTracksWindow)
{
    const fs::path song = WriteThreeTrackSong();
    XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool loaded = false, selected = false, deleted = false, deletedOnScreen = false, undone = false,
         undoneOnScreen = false, reselected = false, merged = false, mergedOnScreen = false, sourcesKept = false;
    std::vector<NoteKey> before[3], mergedNotes;
    std::string log;
    RunProgram("\"" + song.string() + "\"", [&] {
        loaded = WaitUntil([] { return gStartupComplete && gTracksWindow && gCurrentSection; }, 30000) &&
                 Eventually([] { return Track(0) && Track(1) && Track(2) && NameOf(1) == "Lead"; });
        if (!loaded) {
            OnProgramThread([&] {
                log = "at load: " + std::to_string(gCurrentSection ? gCurrentSection->trackCount : -1) + " tracks, names";
                for (int n = 0; n < 4; ++n) log += " '" + NameOf(n) + "'";
            });
            return;
        }
        OnProgramThread([] {
            RECT r;
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, r.right - r.left, 330, SWP_NOMOVE);
        });
        Eventually([] { return VisibleTrackRows() >= 5; });
        WaitUntilOnScreen(gTracksWindow->window);
        OnProgramThread([&] {
            for (int n = 0; n < 3; ++n) before[n] = NotesOf(n);
        });
        const std::vector<long> rowsBefore[2] = {RowPixels(0), RowPixels(1)};
        const std::vector<long> emptyRow = RowPixels(3);

        selected = SelectFirstTwo();
        Snapshot("edit-tracks-1-selected.png");

        // Edit > Delete Tracks.
        ClickMenuCommand(gMainWindow, 1, 1108);
        deleted = Eventually([] { return !Track(0) && !Track(1) && NameOf(2) == "Pads"; });
        deletedOnScreen = WaitUntil([&] { return RowPixels(0) != rowsBefore[0] && RowPixels(1) != rowsBefore[1]; }, 5000);
        const std::vector<long> rowsDeleted[2] = {RowPixels(0), RowPixels(1)};
        Snapshot("edit-tracks-2-deleted.png");

        // Ctrl+Z brings them back as they were.
        Key("ctrl+z");
        undone = Eventually([&] { return NameOf(0) == "Bass" && NameOf(1) == "Lead" && NotesOf(0) == before[0] &&
                                         NotesOf(1) == before[1] && NotesOf(2) == before[2]; });
        // Their rows are drawn again (the current track's row may be shaded differently now).
        undoneOnScreen = WaitUntil([&] { return RowPixels(0) != rowsDeleted[0] && RowPixels(1) != rowsDeleted[1]; }, 5000);
        Snapshot("edit-tracks-3-undone.png");

        // Merge Tracks to New: both tracks' notes in a new track, the first free number (3).
        reselected = SelectFirstTwo();
        // Through the menu's keys: Alt+E opens the Edit menu, W is the item's mnemonic.
        Key("alt+e");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Key("w");
        merged = Eventually([&] {
            mergedNotes = NotesOf(3);
            return !mergedNotes.empty();
        });
        std::vector<NoteKey> want = before[0];
        want.insert(want.end(), before[1].begin(), before[1].end());
        std::sort(want.begin(), want.end());
        merged = merged && mergedNotes == want && Eventually([] {
                     const TrackRecord *t = Track(3), *bass = Track(0);
                     return NameOf(3) == "Bass" && (t->playFlags & kTrackBound) == (bass->playFlags & kTrackBound) && t->layerCount == bass->layerCount &&
                            t->outputLayers[0] == bass->outputLayers[0];
                 });
        OnProgramThread([&] { sourcesKept = NotesOf(0) == before[0] && NotesOf(1) == before[1]; });
        mergedOnScreen = WaitUntil([&] { return RowPixels(3) != emptyRow; }, 5000);
        log += "merged " + std::to_string(mergedNotes.size()) + " notes, wanted " + std::to_string(want.size());
        Snapshot("edit-tracks-4-merged.png");
    }, false);
    EXPECT_TRUE(loaded) << log;
    EXPECT_TRUE(selected);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(deletedOnScreen);
    EXPECT_TRUE(undone);
    EXPECT_TRUE(undoneOnScreen);
    EXPECT_TRUE(reselected);
    EXPECT_TRUE(merged) << log;
    EXPECT_TRUE(sourcesKept);
    EXPECT_TRUE(mergedOnScreen);
}
