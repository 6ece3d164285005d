// The Event Editor in the whole program on a real display with a JACK server: the jig's events
// listed with their texts, a note's pitch and bar typed in place, and the changed note heard a bar
// later from a JACK client.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "editors/events/EventEditor.h"
#include "editors/tracks/TrackMeters.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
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
TEST(EventEditorXvfb, ListsTheEventsAndPlaysATypedPitchAndBar)
{
    bool shown = false, texts = false, pitched = false, barMoved = false, heard = false;
    std::string firstType, firstLocation;
    SInt32 movedTick = 0, expectedTick = 0;
    double gapSeconds = 0;
    const bool ran = RunJig([&](NoteSink& sink) {
        shown = Key("ctrl+e") && Eventually([] {
                    return gEventEditorWindow && IsWindowVisible(gEventEditorWindow->window) && CountEventListRows() > 10;
                }) &&
                velto::test::WaitUntilOnScreen(gEventEditorWindow->window);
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
