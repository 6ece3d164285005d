// Track outputs on a real display with a JACK server: outputs are made on a second JACK port
// from Special > Outputs & Aux Busses..., the two tracks of a song are sent to different ports
// and channels from their output cells in the Tracks window, one output's channel is changed in
// Define Output, and the notes of each track reach a JACK client on its own port, on its
// channel; a multichannel output made from a track's cell plays from its start channel.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editors/menu_services.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Engine.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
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


UInt8 LayerZeroChannel(UInt32 index)
{
    UInt8 channel = 0xFF;
    velto::test::OnProgramThread([&] {
        if (const MixerChannel* c = MixerChannelAt(index)) channel = c->layerChannel[0];
    });
    return channel;
}

// A JACK server and a display of the test's own, and the program run on them.
class RoutingRoad : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.running()) << server_.failure();
        ASSERT_TRUE(display_.running());
        gProgramPathOverride = (velto::test::BinDir() / "velto").string();
        SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
        velto::test::BlockSessionEndSignals();
    }
    void TearDown() override { SetSaveChangesAnswerProc(nullptr); }
    // Runs the program on the fixture's song while `during` talks to it from a second thread;
    // `during` ends by closing the program. Its exit code.
    static int RunSong(const char* fixture, const std::function<void()>& during)
    {
        std::thread helper(during);
        std::string line = "\"" + velto::test::Fixture(fixture).string() + "\"";
        const int rc = WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
        helper.join();
        return rc;
    }
    // Start-up's dialogs answered, the Tracks window on the screen and the song's tracks read.
    static bool WaitForTracks(UInt16 tracks)
    {
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        return WaitUntil([] { return gStartupComplete && gTracksWindow && gTransportWindow; }, 30000) &&
               WaitUntilOnScreen(gTracksWindow->window) &&
               WaitUntil([&] { return gCurrentSection && gCurrentSection->trackCount >= tracks; });
    }
    // The Transport's Play clicked; stopped again once `heard` holds (or after 15 s).
    static bool PlayUntil(const std::function<bool()>& heard)
    {
        const Rect play = TransportControlRect(kTransportButton1);
        POINT p{(play.left + play.right) / 2, (play.top + play.bottom) / 2};
        ClientToScreen(gTransportWindow->window, &p);
        const bool played = ClickAt(p.x, p.y) && WaitUntil(heard, 15000);
        Xdotool({"key", "space"});
        WaitUntil([] { return !gTransportRunning; });
        return played;
    }

private:
    velto::test::JackServer server_{48000, 256};
    velto::test::XvfbDisplay display_{1280, 800};
};

}  // namespace

TEST_F(RoutingRoad, TwoTracksPlayOnThePortsAndChannelsChosenForThemWithClicks)
{
    bool started = false, menuOpened = false, newChannel = false, firstRouted = false, secondRouted = false;
    bool defined = false, played = false;
    std::vector<std::string> ports;
    std::set<int> onFirst, onSecond;
    const int rc = RunSong("smf/abc2midi_jig.mid", [&] {
        started = WaitForTracks(2);
        PortListener first("firstport", "velto:out_1"), second("secondport", "velto:out_2");
        started = started && first.connected() && second.connected();
        if (!started) {
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            return;
        }
        const UInt32 mainBefore = gMainChannelCount;

        // Special > Outputs & Aux Busses...: one output on the second JACK port, channel 3.
        menuOpened = velto::test::ClickMenuCommand(gMainWindow, 5, 1303);
        HWND dialog = nullptr;
        menuOpened = menuOpened && WaitUntil([&] { return (dialog = ShownDialog("Modify Outputs and Aux Busses")) != nullptr; }) &&
                     WaitUntilOnScreen(dialog);
        if (menuOpened) {
            ports = ComboItems(GetDlgItem(dialog, 3));
            const auto at = std::find(ports.begin(), ports.end(), "velto:out_2");
            newChannel = at != ports.end() && ClickComboRow(GetDlgItem(dialog, 3), static_cast<int>(at - ports.begin())) &&
                         TypeInto(GetDlgItem(dialog, 12), "1") && TypeInto(GetDlgItem(dialog, 14), "3");
            const POINT ok = CenterOf(GetDlgItem(dialog, IDOK));
            newChannel = newChannel && ClickAt(ok.x, ok.y) && WaitUntil([] { return !ShownDialog("Modify Outputs and Aux Busses"); }) &&
                         WaitUntil([&] { return gMainChannelCount == mainBefore + 1; });
        }

        // The Tracks window in front, tall enough to show both tracks' rows.
        velto::test::OnProgramThread([] {
            RECT r{};
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, r.right - r.left, 240, SWP_NOMOVE);
        });
        WaitUntilOnScreen(gTracksWindow->window);

        // Track 1 on the default outputs' fifth channel; track 2 on the new output (after the
        // sixteen channels and "Edit Port...").
        POINT cell = OutputCell(0);
        firstRouted = ClickAt(cell.x, cell.y) && ClickPopupItem(5) &&
                      WaitUntil([] { return FirstLayerChannel(0) == 4; });
        cell = OutputCell(1);
        secondRouted = ClickAt(cell.x, cell.y) && ClickPopupItem(static_cast<int>(mainBefore) + 2) &&
                       WaitUntil([&] { return FirstLayerChannel(1) == mainBefore; });

        // Alt and a click on track 2's cell: Define Output for its channel, which moves to 4.
        cell = OutputCell(1);
        Xdotool({"mousemove", std::to_string(cell.x), std::to_string(cell.y)});
        defined = Xdotool({"keydown", "alt"}) && Xdotool({"click", "1"}) && Xdotool({"keyup", "alt"}) &&
                  WaitUntil([&] { return (dialog = ShownDialog("Define Output")) != nullptr; }) && WaitUntilOnScreen(dialog) &&
                  TypeInto(GetDlgItem(dialog, 10), "4");
        if (defined) {
            const POINT ok = CenterOf(GetDlgItem(dialog, IDOK));
            defined = ClickAt(ok.x, ok.y) && WaitUntil([] { return !ShownDialog("Define Output"); }) &&
                      WaitUntil([&] { return LayerZeroChannel(mainBefore) == 3; });
        }

        // Play: each port hears its own track.
        played = PlayUntil([&] { return first.Count() >= 8 && second.Count() >= 4; });
        onFirst = first.Channels();
        onSecond = second.Channels();
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(started);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(menuOpened);
    // The port lists show the program's JACK ports by their names.
    for (const char* name : {"velto:out_1", "velto:out_2", "velto:out_3", "velto:out_4"})
        EXPECT_NE(std::find(ports.begin(), ports.end(), name), ports.end()) << name;
    EXPECT_TRUE(newChannel);
    EXPECT_TRUE(firstRouted);
    EXPECT_TRUE(secondRouted);
    EXPECT_TRUE(defined);
    EXPECT_TRUE(played);
    EXPECT_EQ(onFirst, (std::set<int>{5}));
    EXPECT_EQ(onSecond, (std::set<int>{4}));
}

// The track cell's "Multichannel Output..." defines an output on another JACK port from a start
// channel; the track's notes, played on the song's first channel, arrive there on the start
// channel.
TEST_F(RoutingRoad, AMultichannelOutputChosenInTheTrackCellPlaysFromItsStartChannel)
{
    bool started = false, defined = false, played = false;
    std::string title;
    std::set<int> heard;
    const int rc = RunSong("smf/abc2midi_jig.mid", [&] {
        started = WaitForTracks(1);
        PortListener third("thirdport", "velto:out_3");
        started = started && third.connected();
        if (!started) {
            PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
            return;
        }
        const UInt32 mainBefore = gMainChannelCount;
        // The last item of the pop-up: the own port, the channels, "Edit Port...", "New
        // Output..." and "Multichannel Output...".
        POINT cell = OutputCell(0);
        HWND dialog = nullptr;
        defined = ClickAt(cell.x, cell.y) && ClickPopupItem(static_cast<int>(mainBefore) + 3) &&
                  WaitUntil([&] { return (dialog = ShownDialog("Define Multichannel Output")) != nullptr; }) &&
                  WaitUntilOnScreen(dialog);
        if (defined) {
            char text[64] = {};
            GetWindowTextA(dialog, text, sizeof text);
            title = text;
            const std::vector<std::string> ports = ComboItems(GetDlgItem(dialog, 6));
            const auto at = std::find(ports.begin(), ports.end(), "velto:out_3");
            const POINT ok = CenterOf(GetDlgItem(dialog, IDOK));
            defined = at != ports.end() && ClickComboRow(GetDlgItem(dialog, 6), static_cast<int>(at - ports.begin())) &&
                      TypeInto(GetDlgItem(dialog, 10), "6") && ClickAt(ok.x, ok.y) &&
                      WaitUntil([] { return !ShownDialog("Define Multichannel Output"); }) &&
                      WaitUntil([&] { return gMainChannelCount == mainBefore + 1 && FirstLayerChannel(0) == mainBefore; });
        }
        played = defined && PlayUntil([&] { return third.Count() >= 8; });
        heard = third.Channels();
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(started);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(title, "Define Multichannel Output");
    EXPECT_TRUE(defined);
    EXPECT_TRUE(played);
    EXPECT_EQ(heard, (std::set<int>{6}));
}
