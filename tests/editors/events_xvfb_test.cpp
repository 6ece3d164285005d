// The Event Editor in the whole program on a real display with a JACK server: the jig's events
// listed with their texts, a note's pitch and bar typed in place, and the changed note heard a bar
// later from a JACK client; SMPTE locations, a controller's name, the arrow keys between fields,
// "Specify Controllers to View" and a selection drag, driven by real keys and clicks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "editors/conductor/ConductorList.h"
#include "editors/events/EventEditor.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/tracks/TrackMeters.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/InputPorts.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/FieldEntry.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace velto::test;
namespace {

// Windows > Event Editor (Ctrl+E), listing the jig's first track, on the screen.
bool ShowEventEditor()
{
    return Key("ctrl+e") && Eventually([] {
               return gEventEditorWindow && IsWindowVisible(gEventEditorWindow->window) && CountEventListRows() > 10;
           }) &&
           velto::test::WaitUntilOnScreen(gEventEditorWindow->window);
}

}  // namespace

TEST(EventEditorXvfb, ListsTheEventsAndPlaysATypedPitchAndBar)
{
    bool shown = false, texts = false, pitched = false, barMoved = false, heard = false;
    std::string firstType, firstLocation;
    SInt32 movedTick = 0, expectedTick = 0;
    double gapSeconds = 0;
    const bool ran = RunJig([&](NoteSink& sink) {
        shown = ShowEventEditor();
        if (!shown) return;
        // The rows read as the events are: the first note, at the song's start.
        OnProgramThread([&] {
            const EventRowText row = FormatEventRow(EventOfRow(0), 1);
            firstType = row.type;
            firstLocation = row.location;
            const SeqEvent* e = EventOfRow(0);
            char name[32];
            PToCString(FormatNoteName(nullptr, e->data[0], 0), name);
            texts = row.data1 == name && row.data2 == std::to_string(e->data[1] & 0x7F) && !row.duration.empty();
        });
        // The pitch typed as a number.
        pitched = ClickAt(EventPoint(0, kEventData1), nullptr) && velto::test::Xdotool({"type", "100"}) && Key("Return") &&
                  Eventually([] { return EventOfRow(0) && EventOfRow(0)->data[0] == 100; });
        // Its bar typed: the note goes to bar 2, further down the list.
        OnProgramThread([&] {
            SInt32 bar = 0, beat = 0, clock = 0;
            TicksToBarBeatTick(SInt32(UInt32(EventOfRow(0)->tick)), &bar, &beat, &clock);
            expectedTick = BarBeatTickToTicks(1, beat, clock);
        });
        barMoved = ClickAt(EventPoint(0, kEventBar), nullptr) && velto::test::Xdotool({"type", "2"}) && Key("Return") &&
                   Eventually([&] {
                       if (EventOfRow(0) && EventOfRow(0)->data[0] == 100) return false;
                       for (int r = 0; r < CountEventListRows() - 1; ++r)
                           if (EventOfRow(r)->data[0] == 100 && (EventOfRow(r)->status & 0xF0) == 0x90) {
                               movedTick = SInt32(UInt32(EventOfRow(r)->tick));
                               return true;
                           }
                       return false;
                   });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "event-editor.png"); });
        // Played: the changed note is heard a bar (a second at this tempo) after the first note.
        sink.Clear();
        if (ClickTransport(kTransportButton1)) {
            heard = WaitUntil([&] {
                for (const NoteSink::Note& n : sink.Notes())
                    if (n.key == 100 && (n.status & 0xF0) == 0x90 && n.velocity) return true;
                return false;
            }, 8000);
            ClickTransport(kTransportButton1 + 1);
            Eventually([] { return !gTransportRunning; });
        }
        std::vector<NoteSink::Note> ons;
        for (const NoteSink::Note& n : sink.Notes())
            if ((n.status & 0xF0) == 0x90 && n.velocity) ons.push_back(n);
        for (const NoteSink::Note& n : ons)
            if (n.key == 100 && !ons.empty()) {
                gapSeconds = static_cast<double>(n.time - ons.front().time) / 1e6;
                break;
            }
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(shown);
    EXPECT_EQ(firstType, "Note");
    EXPECT_EQ(firstLocation.substr(0, 5), "1:01:");
    EXPECT_TRUE(texts);
    EXPECT_TRUE(pitched);
    EXPECT_TRUE(barMoved);
    EXPECT_EQ(movedTick, expectedTick);
    EXPECT_TRUE(heard);
    // A 6/8 bar at 180 quarter notes a minute lasts one second.
    EXPECT_NEAR(gapSeconds, 1.0, 0.3);
}

namespace {

HWND ShownDialog(const char* title)
{
    HWND d = FindWindowA(nullptr, title);
    return d && IsWindowVisible(d) ? d : nullptr;
}

bool ClickDialogItem(HWND dialog, int item)
{
    RECT r{};
    OnProgramThread([&] { GetWindowRect(GetDlgItem(dialog, item), &r); });
    return velto::test::ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

bool FieldOpenAt(int row, EventColumn column)
{
    if (!IsFieldEntryActive()) return false;
    const Rect r = EventFieldRect(row, column);
    return gFieldEntry.rect.left == r.left && gFieldEntry.rect.top == r.top;
}

int ListedControllers()
{
    int n = 0;
    for (int r = 0; r < CountEventListRows() - 1; ++r) n += (EventOfRow(r)->status & 0xF0) == 0xB0;
    return n;
}

}  // namespace

TEST(EventEditorXvfb, SmpteNamesFieldKeysSpecifiedControllersAndASelectionDrag)
{
    bool shown = false, named = false, smpte = false, right = false, down = false, escaped = false, dialog = false,
         previewed = false, hidden = false, dragged = false, opened = false;
    SInt32 openedTick = 0;
    std::string smpteLocation;
    const bool ran = RunJig([&](NoteSink&) {
        shown = ShowEventEditor();
        if (!shown) return;
        // A controller inserted at the start (the one the current Controller lane shows) reads by
        // its name.
        OnProgramThread([&] {
            if (InsertEventOfKind(3, 1) != 0) return;
            for (int r = 0; r < CountEventListRows() - 1; ++r)
                if ((EventOfRow(r)->status & 0xF0) == 0xB0 && SInt32(UInt32(EventOfRow(r)->tick)) == 1)
                    named = FormatEventRow(EventOfRow(r), 1).named;
        });
        // Switches > SMPTE Display: the locations read as SMPTE time.
        smpte = Key("ctrl+shift+d") && Eventually([&] {
                    smpteLocation = FormatEventRow(EventOfRow(1), 1).location;
                    return gSmpteDisplay && smpteLocation.rfind("0:00:", 0) == 0;
                });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "event-editor-smpte.png"); });
        Key("ctrl+shift+d");
        Eventually([] { return !gSmpteDisplay; });
        // The arrow keys go from field to field; Escape closes the field.
        right = ClickAt(EventPoint(1, kEventBar), nullptr) && Eventually([] { return FieldOpenAt(1, kEventBar); }) &&
                Key("Right") && Eventually([] { return FieldOpenAt(1, kEventBeat); });
        down = right && Key("Down") && Eventually([] { return FieldOpenAt(2, kEventBeat); });
        escaped = Key("Escape") && Eventually([] { return !IsFieldEntryActive(); });
        // Filter > Specify Controllers...: None hides the controllers, as a preview and after OK.
        POINT filter{0, 0};
        OnProgramThread([&] {
            const Rect r = EventFieldRect(FirstEventListRow(), kEventOffVelocity);
            filter = POINT{r.left + 8, EventListTop() / 4};
            ClientToScreen(gEventEditorWindow->window, &filter);
        });
        HWND box = nullptr;
        dialog = ClickAt(filter, nullptr) && PickPopupItem(filter, 10) &&
                 velto::test::WaitUntil([&] { return (box = ShownDialog("Specify Controllers to View")) != nullptr; }, 10000);
        if (dialog) {
            previewed = ClickDialogItem(box, 6) && Eventually([] { return !(gViewFilterClasses & 4) && ListedControllers() == 0; });
            OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "specify-controllers.png"); });
            hidden = ClickDialogItem(box, IDOK) &&
                     velto::test::WaitUntil([] { return ShownDialog("Specify Controllers to View") == nullptr; }, 10000) &&
                     Eventually([] { return ListedControllers() == 0 && !(gViewFilterClasses & 4); });
        }
        // A drag down the selection column selects the rows it crosses.
        auto selectedUpTo = [](int last) {
            for (int r = 0; r <= last; ++r)
                if (!(EventOfRow(r)->flags & kEventSelected)) return false;
            return !(EventOfRow(last + 1)->flags & kEventSelected);
        };
        std::vector<std::pair<int, int>> path;
        for (int r = 0; r <= 3; ++r) {
            const POINT q = EventPoint(r, kEventSelect);
            path.emplace_back(q.x, q.y);
        }
        dragged = velto::test::DragThrough(path) && Eventually([&] { return selectedUpTo(3); });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "event-editor-drag.png"); });
        // A double-click on a mark opens the Sequence window at the event, wherever it was.
        OnProgramThread([&] {
            ScrollToTick(40 * 4 * gPPQ);
            openedTick = SInt32(UInt32(EventOfRow(8)->tick));
        });
        const POINT mark = EventPoint(8, kEventSelect);
        opened = velto::test::Xdotool({"mousemove", std::to_string(mark.x), std::to_string(mark.y), "click", "--repeat", "2",
                                       "--delay", "60", "1"}) &&
                 Eventually([&] { return std::abs(gEditorOriginTick - openedTick) <= 2 * gPPQ; });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(named);
    EXPECT_TRUE(smpte) << smpteLocation;
    EXPECT_TRUE(right);
    EXPECT_TRUE(down);
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(previewed);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(dragged);
    EXPECT_TRUE(opened) << "the Sequence window scrolled to tick " << openedTick;
}

TEST(EventEditorXvfb, APitchIsTypedByNameOrPlayedAndANotesTypeComesFromItsPopUp)
{
    bool shown = false, named = false, played = false, typed = false;
    int expected = -1;
    const bool ran = RunJig([&](NoteSink&) {
        shown = ShowEventEditor();
        if (!shown) return;
        OnProgramThread([&] { expected = ParseTypedPitch("A4"); });
        // The first note's pitch typed by its name.
        named = ClickAt(EventPoint(0, kEventData1), nullptr) && Eventually([] { return IsFieldEntryActive(); }) &&
                velto::test::Xdotool({"type", "A4"}) && Key("Return") &&
                Eventually([&] { return EventOfRow(0) && EventOfRow(0)->data[0] == expected; });
        // The second's played on the keyboard the program hears as its MIDI input.
        played = ClickAt(EventPoint(1, kEventData1), nullptr) && Eventually([] { return IsFieldEntryActive(); });
        if (played) {
            OnProgramThread([] { InjectInputMessage(0x90, 70, 100); });
            played = Eventually([] { return gFieldEntry.buffer[0] > 0 && ParseTypedPitch(std::string(
                                                 reinterpret_cast<const char*>(gFieldEntry.buffer + 1),
                                                 gFieldEntry.buffer[0]).c_str()) == 70; }) &&
                     Key("Return") && Eventually([] { return EventOfRow(1) && EventOfRow(1)->data[0] == 70; });
            OnProgramThread([] { InjectInputMessage(0x80, 70, 0); });
        }
        // The third's type chosen from its pop-up.
        const POINT type = EventPoint(2, kEventType);
        typed = ClickAt(type, nullptr) && PickPopupItem(type, 1) &&
                Eventually([] { return EventOfRow(2) && (EventOfRow(2)->data[1] & 0x80) &&
                                       FormatEventRow(EventOfRow(2), 1).type == "RNote"; });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "event-editor-fields.png"); });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(named);
    EXPECT_TRUE(played);
    EXPECT_TRUE(typed);
}
