// Automatic MIDI Thru in the whole program on a real display with a JACK server: notes a JACK
// client plays into the program's MIDI input are heard on the output of the track armed with a
// click on its record cell in the Tracks window, and move to another JACK port and channel when
// a click arms the other track.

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


// A JACK client that plays short messages into the program's first MIDI input at its next
// cycle.
class Feeder {
public:
    Feeder()
    {
        client_ = jack_client_open("feeder", JackNoStartServer, nullptr);
        if (!client_) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &Feeder::Process, this);
        jack_activate(client_);
    }
    ~Feeder()
    {
        if (client_) jack_client_close(client_);
    }
    bool ok() const { return client_ && out_; }
    bool Connect()
    {
        const char** ins = jack_get_ports(client_, "velto.*:in_1", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        const bool done = ins && jack_connect(client_, "feeder:out", ins[0]) == 0;
        if (ins) jack_free(ins);
        return done;
    }
    void Send(UInt8 status, UInt8 key, UInt8 velocity)
    {
        const size_t n = queued_.load();
        if (n >= queue_.size()) return;
        queue_[n] = {status, key, velocity};
        queued_.store(n + 1);
    }

private:
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<Feeder*>(arg);
        void* out = jack_port_get_buffer(self->out_, n);
        jack_midi_clear_buffer(out);
        for (size_t k = self->sent_.load(); k < self->queued_.load(); ++k) {
            jack_midi_event_write(out, 0, self->queue_[k].data(), 3);
            self->sent_.store(k + 1);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::array<std::array<UInt8, 3>, 256> queue_{};
    std::atomic<size_t> queued_{0};
    std::atomic<size_t> sent_{0};
};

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

// The MIDI setup's first record input is the program's first JACK input.
void UseFirstInput()
{
    MIDIINCAPSA ic{};
    midiInGetDevCapsA(0, &ic, sizeof ic);
    CloseMidiInputs();
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash(ic.szPname, false), 0, 1, ic.szPname);
    ResolveSetupDevices();
    OpenMidiInputs();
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
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    bool started = false, newChannel = false, secondRouted = false, firstArmed = false, secondArmed = false;
    bool heardFirst = false, heardSecond = false;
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
        feeder.Send(0x90, 60, 100);
        heardFirst = WaitUntil([&] { return first.Count() >= 1; }, 5000);
        feeder.Send(0x80, 60, 0);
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
}
