// Automatic MIDI Thru in the whole program on a real display with a JACK server: notes a JACK
// client plays into the program's MIDI input are heard on the output of the track armed with a
// click on its record cell in the Tracks window, and move to another JACK port and channel when
// a click arms the other track, and to the port and channel chosen in the Transport's thru field.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editors/tracks/TracksWindow.h"
#include "midi/InputPorts.h"
#include "midi/MidiDevices.h"
#include "midi/ThruRouting.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/AppGlobals.h"
#include "shell/PopupMenu.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/MixerTable.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/midi/road_helpers.h"
#include "tests/support/services.h"

using namespace road;

namespace {

using velto::test::ClickAt;
using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;




// The screen point of a track row's record cell in the Tracks window.
POINT RecordCell(int row)
{
    POINT p{0, 0};
    velto::test::OnProgramThread([&] {
        const Rect r = TrackCellRect(row, kCellRecord);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTracksWindow->window, &p);
    });
    return p;
}

// Which of the first two rows are armed (bit 0 the first).
int ArmedRows()
{
    int armed = 0;
    velto::test::OnProgramThread([&] {
        for (UInt16 row = 0; row < 2; ++row)
            if (const TrackRecord* t = GetNthTrackRecord(row); t && (t->flags & kTrackArmed)) armed |= 1 << row;
    });
    return armed;
}


void SaveScreen(const char* name)
{
    const std::string out = (velto::test::TestHome() / name).string();
    const std::string command = "import -window root '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot %s\n", out.c_str());
}

}  // namespace

TEST(ThruRoad, NotesPlayedInAreHeardOnTheTrackArmedWithAClickAndFollowTheNextArmedTrack)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_TRUE(display.running());
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::BlockSessionEndSignals();

    bool started = false, newChannel = false, secondRouted = false, firstArmed = false, secondArmed = false;
    bool heardFirst = false, heardSecond = false, chosenChannel = false, chosenPort = false;
    std::set<int> chosenChannels;
    std::set<int> firstChannels, secondChannels;
    size_t firstAfterMove = 0, firstBeforeMove = 0;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    std::thread helper([&] {
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        started = WaitUntil([] { return gStartupComplete && gTracksWindow && gTransportWindow; }, 30000) &&
                  WaitUntilOnScreen(gTracksWindow->window) &&
                  WaitUntil([] { return gCurrentSection && gCurrentSection->trackCount >= 2; });
        PortListener first("firstport", "velto:out_1"), second("secondport", "velto:out_2");
        Feeder feeder;
        started = started && first.connected() && second.connected() && feeder.ok() && feeder.Connect();
        if (!started) {
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            return;
        }
        velto::test::OnProgramThread(UseFirstInput);
        const UInt32 mainBefore = gMainChannelCount;

        // Special > Outputs & Aux Busses...: one output on the second JACK port, channel 3.
        HWND dialog = nullptr;
        newChannel = velto::test::ClickMenuCommand(gMainWindow, 5, 1303) &&
                     WaitUntil([&] { return (dialog = ShownDialog("Modify Outputs and Aux Busses")) != nullptr; }) &&
                     WaitUntilOnScreen(dialog);
        if (newChannel) {
            const auto ports = ComboItems(GetDlgItem(dialog, 3));
            const auto at = std::find(ports.begin(), ports.end(), "velto:out_2");
            newChannel = at != ports.end() && ClickComboRow(GetDlgItem(dialog, 3), static_cast<int>(at - ports.begin())) &&
                         TypeInto(GetDlgItem(dialog, 12), "1") && TypeInto(GetDlgItem(dialog, 14), "3");
            const POINT ok = CenterOf(GetDlgItem(dialog, IDOK));
            newChannel = newChannel && ClickAt(ok.x, ok.y) && WaitUntil([] { return !ShownDialog("Modify Outputs and Aux Busses"); }) &&
                         WaitUntil([&] { return gMainChannelCount == mainBefore + 1; });
        }
        velto::test::OnProgramThread([] {
            RECT r{};
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, r.right - r.left, 240, SWP_NOMOVE);
        });
        WaitUntilOnScreen(gTracksWindow->window);
        // Track 2 plays on the new output (after the sixteen channels and "Edit Port...").
        POINT cell = OutputCell(1);
        secondRouted = ClickAt(cell.x, cell.y) && ClickPopupItem(static_cast<int>(mainBefore) + 2) &&
                       WaitUntil([&] { return FirstLayerChannel(1) == mainBefore; });

        // A click arms track 1 (a click on an armed one would disarm it): a note played in is
        // heard on its output, velto:out_1 channel 1.
        if (ArmedRows() & 1) {
            cell = RecordCell(0);
            ClickAt(cell.x, cell.y);
            WaitUntil([] { return !(ArmedRows() & 1); });
        }
        cell = RecordCell(0);
        firstArmed = ClickAt(cell.x, cell.y) && WaitUntil([] { return ArmedRows() == 1; });
        // The arming reaches the input ports' thru on the engine's side a moment after the row
        // lights: under a loaded machine a note played at once can come before it, so a note
        // that is not heard is played again.
        for (int attempt = 0; attempt < 3 && !heardFirst; ++attempt) {
            feeder.Send(0x90, 60, 100);
            heardFirst = WaitUntil([&] { return first.Count() >= 1; }, 3000);
            feeder.Send(0x80, 60, 0);
        }
        SaveScreen("thru_first_armed.png");

        // A click arms track 2 alone: the next note goes to velto:out_2 on channel 3.
        cell = RecordCell(1);
        secondArmed = ClickAt(cell.x, cell.y) && WaitUntil([] { return ArmedRows() == 2; });
        firstBeforeMove = first.Count();
        feeder.Send(0x90, 62, 100);
        heardSecond = WaitUntil([&] { return second.Count() >= 1; }, 5000);
        feeder.Send(0x80, 62, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        firstAfterMove = first.Count();
        SaveScreen("thru_second_armed.png");
        firstChannels = first.Channels();
        secondChannels = second.Channels();

        // Chosen by hand in the Transport's thru field: a click on the field (it names the mixer
        // channel the armed track plays on) gives the port menu, whose first port is
        // velto:out_1; a click on the channel after the dash then picks channel 7 from its menu.
        // The next note comes on velto:out_1 channel 7.
        auto fieldPoint = [](bool channelEnd) {
            POINT at{0, 0};
            velto::test::OnProgramThread([&] {
                const Rect r = TransportControlRect(kTransportThru);
                at = POINT{channelEnd ? r.right - 4 : (r.left + r.right) / 2, (r.top + r.bottom) / 2};
                ClientToScreen(gTransportWindow->window, &at);
            });
            return at;
        };
        POINT at = fieldPoint(false);
        chosenPort = ClickAt(at.x, at.y) && ClickPopupItem(1) && WaitUntil([] { return ThruFieldChannelStart() > 0; });
        at = fieldPoint(true);
        chosenChannel = chosenPort && ClickAt(at.x, at.y) && ClickPopupItem(6) &&
                        WaitUntil([] { return ThruFieldText().find("-07") != std::string::npos; });
        const size_t heardBefore = first.Count();
        feeder.Send(0x90, 64, 100);
        WaitUntil([&] { return first.Count() > heardBefore; }, 5000);
        feeder.Send(0x80, 64, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SaveScreen("thru_chosen_by_hand.png");
        chosenChannels = first.Channels(heardBefore);
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    std::string line = "\"" + song + "\"";
    const int rc = WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
    helper.join();
    SetSaveChangesAnswerProc(nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(newChannel);
    EXPECT_TRUE(secondRouted);
    EXPECT_TRUE(firstArmed);
    EXPECT_TRUE(heardFirst);
    EXPECT_EQ(firstChannels, (std::set<int>{1}));
    EXPECT_TRUE(secondArmed);
    EXPECT_TRUE(heardSecond);
    EXPECT_EQ(secondChannels, (std::set<int>{3}));
    EXPECT_EQ(firstAfterMove, firstBeforeMove);  // nothing more on the first track's port
    EXPECT_TRUE(chosenPort);
    EXPECT_TRUE(chosenChannel);
    EXPECT_EQ(chosenChannels, (std::set<int>{7}));
}
