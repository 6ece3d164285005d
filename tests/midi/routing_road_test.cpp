// Track outputs on a real display with a JACK server: outputs are made on a second JACK port
// from Special > Outputs & Aux Busses..., the two tracks of a song are sent to different ports
// and channels from their output cells in the Tracks window, one output's channel is changed in
// Define Output, and the notes of each track reach a JACK client on its own port, on its
// channel.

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
#include "tests/support/services.h"

namespace {

using velto::test::ClickAt;
using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;

// A JACK client on one of the program's ports that keeps the status byte of every note-on.
class PortListener {
public:
    PortListener(const char* name, const char* programPort)
    {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &PortListener::Process, this);
        jack_activate(client_);
        connected_ = jack_connect(client_, programPort, jack_port_name(in_)) == 0;
    }
    ~PortListener()
    {
        if (client_) jack_client_close(client_);
    }
    bool open() const { return client_ && in_; }
    bool connected() const { return connected_; }
    size_t Count() const { return count_.load(std::memory_order_acquire); }
    std::set<int> Channels() const
    {
        std::set<int> channels;
        const size_t n = std::min(Count(), statuses_.size());
        for (size_t i = 0; i < n; ++i) channels.insert((statuses_[i] & 0x0F) + 1);
        return channels;
    }

private:
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<PortListener*>(arg);
        void* in = jack_port_get_buffer(self->in_, n);
        for (jack_nframes_t i = 0, c = jack_midi_get_event_count(in); i < c; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) != 0 || ev.size < 3) continue;
            if ((ev.buffer[0] & 0xF0) != 0x90 || ev.buffer[2] == 0) continue;
            const size_t k = self->count_.load(std::memory_order_relaxed);
            if (k >= self->statuses_.size()) continue;
            self->statuses_[k] = ev.buffer[0];
            self->count_.store(k + 1, std::memory_order_release);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    bool connected_ = false;
    std::array<unsigned char, 4096> statuses_{};
    std::atomic<size_t> count_{0};
};

POINT CenterOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

HWND ShownDialog(const char* title)
{
    HWND d = FindWindowA(nullptr, title);
    return d && IsWindowVisible(d) ? d : nullptr;
}

HWND OpenList()
{
    HWND list = FindWindowA("ComboLBox", nullptr);
    return list && IsWindowVisible(list) ? list : nullptr;
}

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    const LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[300] = {};
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// Chooses row `row` of a drop-down list: a click on the control opens its list, one on the row
// chooses it.
bool ClickComboRow(HWND combo, int row)
{
    const POINT at = CenterOf(combo);
    if (!ClickAt(at.x, at.y) || !WaitUntil([] { return OpenList() != nullptr; })) return false;
    HWND list = OpenList();
    if (!WaitUntilOnScreen(list)) return false;
    RECT r{};
    GetWindowRect(list, &r);
    const int rows = std::min(static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)), 30);
    if (rows <= row) return false;
    const int height = (r.bottom - r.top - 2) / rows;
    return ClickAt(r.left + 30, r.top + 1 + row * height + height / 2) && WaitUntil([] { return OpenList() == nullptr; });
}

// Replaces a field's text by typing.
bool TypeInto(HWND field, const std::string& text)
{
    const POINT at = CenterOf(field);
    return ClickAt(at.x, at.y) && Xdotool({"key", "ctrl+a"}) && Xdotool({"type", text});
}

// The screen point of a track row's output cell in the Tracks window.
POINT OutputCell(int row)
{
    POINT p{0, 0};
    velto::test::OnProgramThread([&] {
        const Rect r = TrackCellRect(row, kCellOutputs);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTracksWindow->window, &p);
    });
    return p;
}

// Clicks item `item` of the pop-up that shows.
bool ClickPopupItem(int item)
{
    PopupLayout layout{};
    if (!WaitUntil([&] {
            layout = CurrentPopupLayout();
            return layout.running && gPopupWindow && gPopupWindow->window && IsWindowVisible(gPopupWindow->window);
        }))
        return false;
    if (!WaitUntilOnScreen(gPopupWindow->window)) return false;
    RECT r{};
    GetWindowRect(gPopupWindow->window, &r);
    const int slot = item - layout.firstShown;
    const int column = slot / layout.itemsPerColumn, row = slot % layout.itemsPerColumn;
    return ClickAt(r.left + column * layout.columnWidth + 24, r.top + 4 + row * layout.rowHeight + layout.rowHeight / 2) &&
           WaitUntil([] { return !CurrentPopupLayout().running; });
}

// The main channel of a track's first layer, read on the program's thread.
UInt32 FirstLayerChannel(UInt16 row)
{
    UInt32 channel = 0xFFFF;
    velto::test::OnProgramThread([&] {
        if (const TrackRecord* t = GetNthTrackRecord(row)) channel = t->outputLayers[0] >> 8;
    });
    return channel;
}

UInt8 LayerZeroChannel(UInt32 index)
{
    UInt8 channel = 0xFF;
    velto::test::OnProgramThread([&] {
        if (const MixerChannel* c = MixerChannelAt(index)) channel = c->layerChannel[0];
    });
    return channel;
}

}  // namespace

TEST(RoutingRoad, TwoTracksPlayOnThePortsAndChannelsChosenForThemWithClicks)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_TRUE(display.running());
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    bool started = false, menuOpened = false, newChannel = false, firstRouted = false, secondRouted = false;
    bool defined = false, played = false;
    std::vector<std::string> ports;
    std::set<int> onFirst, onSecond;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    std::thread helper([&] {
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        started = WaitUntil([] { return gStartupComplete && gTracksWindow && gTransportWindow; }, 30000) &&
                  WaitUntilOnScreen(gTracksWindow->window) &&
                  WaitUntil([] { return gCurrentSection && gCurrentSection->trackCount >= 2; });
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
        const Rect play = TransportControlRect(kTransportButton1);
        POINT p{(play.left + play.right) / 2, (play.top + play.bottom) / 2};
        ClientToScreen(gTransportWindow->window, &p);
        played = ClickAt(p.x, p.y) && WaitUntil([&] { return first.Count() >= 8 && second.Count() >= 4; }, 15000);
        Xdotool({"key", "space"});
        WaitUntil([] { return !gTransportRunning; });
        onFirst = first.Channels();
        onSecond = second.Channels();
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    std::string line = "\"" + song + "\"";
    const int rc = WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
    helper.join();
    SetSaveChangesAnswerProc(nullptr);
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
