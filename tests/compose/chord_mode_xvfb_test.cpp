// Special > Enter Chord Mode in the running program on a real display: the user types chord
// names at the play position, Tab moving on a step, Return ending; each becomes a chord marker
// and its notes on the current track, and one Undo takes the run back.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "compose/ChordTable.h"
#include "editors/markers/MarkerList.h"
#include "editors/sequence/NoteDuration.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

using velto::test::OnProgramThread;

struct Chord {
    SInt32 tick;
    std::string name;
    bool operator==(const Chord&) const = default;
};
struct Note {
    SInt32 tick;
    int key;
    bool operator==(const Note&) const = default;
};

std::vector<Chord> ChordMarkers()
{
    std::vector<Chord> out;
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return out;
    for (const Marker& m : list.markers)
        if (m.type != marker::kPlain && (m.flags & kChordMarkerFlag)) out.push_back({SInt32(m.tick), m.name});
    return out;
}

std::vector<Note> Notes()
{
    std::vector<Note> out;
    Handle h = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!h) return out;
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (e->tick == 0 || EventSize(e) == 0) break;
        if ((e->status & 0xF0) == 0x90) out.push_back({SInt32(e->tick), e->data[0]});
        at += EventSize(e);
    }
    return out;
}

}  // namespace

TEST(ChordModeXvfb, TypedChordNamesBecomeChordMarkersAndNotesAndUndoTakesThemBack)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    std::thread dismiss([] {
        HWND setup = nullptr;
        velto::test::WaitUntil([&] {
            return gStartupComplete || ((setup = FindWindowA(nullptr, "Audio Setup")) && IsWindowVisible(setup));
        }, 60000);
        if (!gStartupComplete && setup && velto::test::WaitUntilKeyboardIn(setup)) velto::test::Xdotool({"key", "Escape"});
    });
    bool editing = false, entered = false, undone = false;
    std::vector<Chord> chords;
    std::vector<Note> notes;
    SInt32 step = 0;
    velto::test::RunProgram("", [&] {
        if (!velto::test::WaitUntil([] { return gStartupComplete; }, 30000)) {
            ADD_FAILURE() << "the program did not start";
            return;
        }
        // Windows > Graphic Editor: the Sequence window, where the chords are entered.
        bool shown = false;
        OnProgramThread([&] { shown = gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window); });
        if (!shown) velto::test::ClickMenuCommand(gMainWindow, 3, 124);
        if (!velto::test::WaitUntil([&] {
                OnProgramThread([&] { shown = gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window); });
                return shown;
            }, 20000)) {
            ADD_FAILURE() << "no Sequence window";
            return;
        }
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        OnProgramThread([&] { step = static_cast<SInt32>(StepLengthTicks()); });
        // The entry runs its own loop, which takes no work from the test: it is given time.
        velto::test::WaitUntilKeyboardIn(gMainWindow, 8000);
        // Special > Enter Chord Mode (its command as the menu sends it).
        editing = PostMessageA(gMainWindow, WM_COMMAND, 1312, 0) != 0;
        if (!editing) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        velto::test::WaitUntilKeyboardIn(gMainWindow, 8000);
        velto::test::Xdotool({"type", "--delay", "60", "C"});
        velto::test::Xdotool({"key", "Tab"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        velto::test::Xdotool({"type", "--delay", "60", "Am7"});
        velto::test::Xdotool({"key", "Return"});
        entered = velto::test::WaitUntil([&] {
            OnProgramThread([&] {
                chords = ChordMarkers();
                notes = Notes();
            });
            return chords.size() == 2 && notes.size() == 7;
        }, 8000);
        velto::test::Xdotool({"key", "ctrl+z"});
        undone = velto::test::WaitUntil([&] {
            bool empty = false;
            OnProgramThread([&] { empty = ChordMarkers().empty() && Notes().empty(); });
            return empty;
        }, 8000);
    }, false, 3000);
    dismiss.join();
    ASSERT_TRUE(editing);
    ASSERT_TRUE(entered) << chords.size() << " chords, " << notes.size() << " notes";
    EXPECT_EQ(chords, (std::vector<Chord>{{1, "C"}, {1 + step, "Am7"}}));
    // C from key 48 as built; Am7 led by the range 48..127 an octave up from below it.
    EXPECT_EQ(notes, (std::vector<Note>{{1, 48}, {1, 52}, {1, 55}, {1 + step, 57}, {1 + step, 60}, {1 + step, 64},
                                        {1 + step, 67}}));
    EXPECT_TRUE(undone);
}
