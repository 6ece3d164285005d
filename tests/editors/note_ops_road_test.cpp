// The note operations as a person reaches them on a real display: in the Sequence window Ctrl+A
// selects every note, F3 opens Duration and Return sets them all to its value, Ctrl+Z takes that
// back; Options > Channel... with 5 typed puts every note on channel 5; Options > Scale Time...
// with Return doubles the selection; Edit > Undo twice gives the song back as it was. Options >
// Harmony... with Return adds a third and a fifth above every note, and Ctrl+Z takes them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

// Writes a small MIDI song, starts the program on it under a virtual display, and works it with
// synthetic keys and clicks from a script that runs beside the program's own thread. The script
// reads the program's state through calls handed to that thread, and a modal dialog hook tells it
// which dialog is up. After each edit it polls the track until the expected change shows, then
// stores a snapshot. The checks compare these snapshots once the program run has ended.
constexpr int kPpq = 480;

// Equality covers tick, key and duration, so a wait such as ProgramNotes() != loaded still works
// while the notes sit on another channel.
struct Note {
    SInt32 tick;
    int key;
    UInt32 duration;
    int channel;  // not compared: the channel test reads it on its own
    bool operator==(const Note& o) const { return tick == o.tick && key == o.key && duration == o.duration; }
};

// Leaves the channel out, as operator== does, so comparing two Show strings is the same test as
// comparing the notes, but a failure prints them readably.
std::string Show(const std::vector<Note>& notes)
{
    std::string s;
    for (const Note& n : notes)
        s += "(" + std::to_string(n.tick) + " " + std::to_string(n.key) + " " + std::to_string(n.duration) + ")";
    return s;
}

// Walks the raw event block of track 0 and keeps its note-on events in stored order. The result is
// empty when the track or its event handle is missing.
std::vector<Note> ProgramNotes()
{
    std::vector<Note> out;
    // The walk holds a raw pointer into the block, so it runs on the program's thread, where edits
    // cannot change the events halfway through.
    velto::test::OnProgramThread([&] {
        TrackRecord* t = GetTrackRecordByNumber(0);
        if (!t || !t->events.get()) return;
        Handle h = t->events.get();
        // The end marker size is added to the offset rather than subtracted from the handle size,
        // because the unsigned subtraction would wrap on a block smaller than the marker.
        for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
            // Tick 0 ends the list, so real events start at tick 1 or later. A size of 0 must also
            // stop the walk, or the offset would never advance.
            if (e->tick == 0 || EventSize(e) == 0) break;
            // The high four bits of the status select note-ons and the low four hold the channel
            // counted from 0: status 0x94 is a note on channel value 4.
            if ((e->status & 0xF0) == 0x90) out.push_back({SInt32(e->tick), e->data[0], NoteDuration(e), e->status & 0x0F});
            at += EventSize(e);
        }
    });
    return out;
}

std::vector<int> NoteChannels()
{
    std::vector<int> out;
    for (const Note& n : ProgramNotes()) out.push_back(n.channel);
    return out;
}

// A chord of two notes on beat 1, a short note on beat 2 repeated 4 ticks later, and one on beat 3.
std::filesystem::path WriteSong()
{
    // Times are deltas in seven-bit groups: 0x83 0x60 is 3 * 128 + 96 = 480, and 0x81 0x6C is 128
    // + 108 = 236, which takes 724 to 960. The five notes last 480, 480, 2, 240 and 480 ticks.
    std::vector<unsigned char> track = {0x00, 0x90, 60, 100, 0x00, 0x90, 64, 100,
                                        0x83, 0x60, 0x80, 60, 0, 0x00, 0x80, 64, 0,  // off at 480
                                        0x00, 0x90, 67, 100, 0x02, 0x80, 67, 0,      // 480..482
                                        0x02, 0x90, 67, 100, 0x81, 0x70, 0x80, 67, 0,  // 484..724
                                        0x81, 0x6C, 0x90, 69, 100,                   // 960
                                        0x83, 0x60, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00};
    return velto::test::WriteOneTrackMidiFile("Note Ops.mid", kPpq, track);
}

// Written by the dialog hook and polled by the script on another thread, hence atomic.
std::atomic<HWND> gDialog{nullptr};
std::atomic<UINT> gDialogId{0};

// Polls from the script's thread but evaluates the condition on the program's thread, so the
// condition may read windows and song data directly.
bool WaitOnProgram(const std::function<bool()>& test, int ms = 8000)
{
    return velto::test::WaitUntil([&] {
        bool r = false;
        velto::test::OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

// Waits for dialog `id` to be up and to take the keys.
bool DialogUp(UINT id)
{
    if (!velto::test::WaitUntil([id] { return gDialogId.load() == id && gDialog.load(); }, 8000)) return false;
    // Keys go to whichever window has the keyboard, so being created is not enough: a Return sent
    // too early would miss the dialog.
    return velto::test::WaitUntilOnScreen(gDialog.load(), 8000) && velto::test::WaitUntilKeyboardIn(gDialog.load(), 8000);
}

// Clears the recorded dialog, even after a timeout, so that the next DialogUp can only match a
// dialog opened later.
bool DialogGone()
{
    const bool gone = velto::test::WaitUntil([] { return velto::win32::ModalDialogDepth() == 0; }, 8000);
    gDialog = nullptr;
    gDialogId = 0;
    return gone;
}

}  // namespace

TEST(NoteOpsRoad, DurationChannelAndScaleTimeFromTheMenusAndKeys)
{
    const std::filesystem::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT id, void*) {
            gDialogId = id;
            gDialog = dialog;
        },
        nullptr);
    // Filled by the script and checked after the run. A step that fails returns early and leaves
    // its flag false, so the assertion on that flag shows where the script stopped.
    std::vector<Note> loaded, durations, durationUndone, scaled, undone;
    std::vector<int> channels, undoneChannels;
    bool durationUp = false, channelUp = false, scaleUp = false;
    UINT setValue = 0;
    // The quotes keep the path one argument, since the file name contains a space.
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        if (!WaitOnProgram([] {
                return gCurrentSection && gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window) &&
                       GetTrackRecordByNumber(0) && GetTrackRecordByNumber(0)->events.get();
            }))
            return;
        loaded = ProgramNotes();
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        RECT r{};
        velto::test::OnProgramThread([&] { GetWindowRect(gGraphicEditorWindow->window, &r); });
        // A click on the window's title brings it to the front without touching the notes.
        velto::test::ClickAt((r.left + r.right) / 2, r.top + 8);
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        velto::test::Xdotool({"key", "ctrl+a"});

        velto::test::Xdotool({"key", "F3"});
        durationUp = DialogUp(503);
        if (!durationUp) return;
        // Reads the value the dialog offers before Return accepts it, so the test does not depend
        // on a fixed default.
        velto::test::OnProgramThread([&] { setValue = GetDlgItemInt(gDialog.load(), 8, nullptr, FALSE); });
        velto::test::Xdotool({"key", "Return"});
        DialogGone();
        WaitOnProgram([&] { return !loaded.empty(); });
        // The loaded notes have three different lengths, so setting them all to one value changes
        // at least one of them, whatever that value is.
        velto::test::WaitUntil([&] { return ProgramNotes() != loaded; });
        durations = ProgramNotes();
        velto::test::Xdotool({"key", "ctrl+z"});
        velto::test::WaitUntil([&] { return ProgramNotes() == loaded; });
        durationUndone = ProgramNotes();

        channelUp = velto::test::ClickMenuCommand(gMainWindow, 2, 1206) && DialogUp(513);
        if (!channelUp) return;
        // Selects the text already in the field, so the typed 5 replaces it instead of joining it.
        velto::test::Xdotool({"key", "ctrl+a"});
        velto::test::Xdotool({"type", "5"});
        velto::test::Xdotool({"key", "Return"});
        DialogGone();
        velto::test::WaitUntil([&] { return NoteChannels() == std::vector<int>(loaded.size(), 4); });
        channels = NoteChannels();

        // No new select-all is sent: this step relies on the selection made at the start surviving
        // the edits and the undo.
        scaleUp = velto::test::ClickMenuCommand(gMainWindow, 2, 1211) && DialogUp(506);
        if (!scaleUp) return;
        velto::test::Xdotool({"key", "Return"});
        DialogGone();
        velto::test::WaitUntil([&] { return ProgramNotes() != loaded; });
        scaled = ProgramNotes();

        // Undo runs backwards through the edits. The first takes back the scaling, and its wait
        // can succeed with the notes still on channel value 4; the second restores the channels.
        velto::test::ClickMenuCommand(gMainWindow, 1, 1100);
        velto::test::WaitUntil([&] { return ProgramNotes() == loaded; });
        velto::test::ClickMenuCommand(gMainWindow, 1, 1100);
        velto::test::WaitUntil([&] { return NoteChannels() == std::vector<int>(loaded.size(), 0); });
        undone = ProgramNotes();
        undoneChannels = NoteChannels();
    }, false, 2000);
    // Removed before the first assertion, because a failing ASSERT leaves the test at once.
    velto::win32::SetModalDialogHook(nullptr, nullptr);

    ASSERT_EQ(loaded.size(), 5u) << Show(loaded);
    ASSERT_TRUE(durationUp);
    // GetDlgItemInt returns 0 when it cannot read a number, so 0 would make the duration
    // comparison meaningless.
    ASSERT_GT(setValue, 0u);
    ASSERT_EQ(durations.size(), loaded.size());
    for (size_t i = 0; i < durations.size(); ++i) {
        EXPECT_EQ(durations[i].tick, loaded[i].tick);
        EXPECT_EQ(durations[i].duration, setValue) << Show(durations);
    }
    EXPECT_EQ(Show(durationUndone), Show(loaded));

    ASSERT_TRUE(channelUp);
    EXPECT_EQ(channels, std::vector<int>(loaded.size(), 4)) << "channel 5 typed";

    ASSERT_TRUE(scaleUp);
    ASSERT_EQ(scaled.size(), loaded.size());
    // Expand 2 to 1 from the selection start at the first tick.
    for (size_t i = 0; i < scaled.size(); ++i) {
        // The distance from tick 1 doubles, not the tick itself: a note at 481 moves to 961, while
        // one at 1 stays.
        EXPECT_EQ(scaled[i].tick, 1 + (loaded[i].tick - 1) * 2) << Show(scaled);
        EXPECT_EQ(scaled[i].duration, loaded[i].duration * 2) << Show(scaled);
    }
    EXPECT_EQ(Show(undone), Show(loaded));
    EXPECT_EQ(undoneChannels, std::vector<int>(loaded.size(), 0));
}

TEST(NoteOpsRoad, HarmonyFromTheMenuAddsItsVoicesAndUndoTakesThemBack)
{
    const std::filesystem::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT id, void*) {
            gDialogId = id;
            gDialog = dialog;
        },
        nullptr);
    std::vector<Note> loaded, harmonised, undone;
    bool up = false;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        if (!WaitOnProgram([] {
                return gCurrentSection && gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window) &&
                       GetTrackRecordByNumber(0) && GetTrackRecordByNumber(0)->events.get();
            }))
            return;
        loaded = ProgramNotes();
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        RECT r{};
        velto::test::OnProgramThread([&] { GetWindowRect(gGraphicEditorWindow->window, &r); });
        velto::test::ClickAt((r.left + r.right) / 2, r.top + 8);
        velto::test::WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        velto::test::Xdotool({"key", "ctrl+a"});
        up = velto::test::ClickMenuCommand(gMainWindow, 2, 1204) && DialogUp(517);
        if (!up) return;
        velto::test::Xdotool({"key", "Return"});
        DialogGone();
        // Each note gains two voices, so five notes become fifteen.
        velto::test::WaitUntil([&] { return ProgramNotes().size() == 3 * loaded.size(); });
        harmonised = ProgramNotes();
        velto::test::Xdotool({"key", "ctrl+z"});
        velto::test::WaitUntil([&] { return ProgramNotes() == loaded; });
        undone = ProgramNotes();
    }, false, 2000);
    velto::win32::SetModalDialogHook(nullptr, nullptr);

    ASSERT_EQ(loaded.size(), 5u) << Show(loaded);
    ASSERT_TRUE(up);
    // The voices E and G over the root C, chromatically: each note gets its major third and
    // fifth at its own time and length, written before it.
    std::vector<Note> want;
    for (const Note& n : loaded) {
        // Key 60 gives 64 and 67. The channel 0 here is only a filler, as Show does not print it.
        want.push_back({n.tick, n.key + 4, n.duration, 0});
        want.push_back({n.tick, n.key + 7, n.duration, 0});
    }
    std::vector<Note> sortedWant = want, sortedGot = harmonised;
    for (const Note& n : loaded) sortedWant.push_back(n);
    // The chord of 60 and 64 yields key 64 twice at one tick, once as a note and once as a third.
    // Both last 480 ticks, so their order after sorting does not affect the text.
    const auto order = [](const Note& a, const Note& b) { return a.tick != b.tick ? a.tick < b.tick : a.key < b.key; };
    std::sort(sortedWant.begin(), sortedWant.end(), order);
    std::sort(sortedGot.begin(), sortedGot.end(), order);
    EXPECT_EQ(Show(sortedGot), Show(sortedWant));
    EXPECT_EQ(Show(undone), Show(loaded));
}
