#pragma once
// What the whole-program road tests of MIDI routing and input share: JACK clients that listen on
// one of the program's ports or play into its first input, and clicks on the routing windows
// and pop-ups, read and made on the program's thread.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "editors/tracks/TracksWindow.h"
#include "midi/MidiDevices.h"
#include "midi/ThruRouting.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "platform/winmm/MMSystem.h"
#include "shell/AppGlobals.h"
#include "shell/PopupMenu.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

namespace road {

using velto::test::ClickAt;
using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;

// A screenshot of the display, when VELTO_SCREENSHOTS names a folder (for a person to look at).
inline void Screenshot(const char* name)
{
    const char* folder = std::getenv("VELTO_SCREENSHOTS");
    if (!folder || !*folder) return;
    const std::string command = std::string("import -window root '") + folder + "/" + name + ".png'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}

// The MIDI setup's first record input is the program's first JACK input.
inline void UseFirstInput()
{
    MIDIINCAPSA ic{};
    midiInGetDevCapsA(0, &ic, sizeof ic);
    CloseMidiInputs();
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash(ic.szPname, false), 0, 1, ic.szPname);
    ResolveSetupDevices();
    OpenMidiInputs();
}

// ... and track 0, armed, records from it, its thru going to the track's output.
inline void UseFirstInputAndArmTrack()
{
    UseFirstInput();
    SelectTrackNumber(0);
    gCurrentTrack->flags |= kTrackArmed;
    gCurrentSection->recordTrack = 0;
    RouteThruToArmedTracks();
}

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
    // The channels of the note-ons heard, from the `from`-th on.
    std::set<int> Channels(size_t from = 0) const
    {
        std::set<int> channels;
        const size_t n = std::min(Count(), statuses_.size());
        for (size_t i = from; i < n; ++i) channels.insert((statuses_[i] & 0x0F) + 1);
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

inline POINT CenterOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A key pressed on the display (xdotool's key names).
inline bool Key(const char* name) { return velto::test::Xdotool({"key", name}); }

// A click on the centre of a dialog's item.
inline bool ClickItem(HWND dialog, int item)
{
    HWND h = GetDlgItem(dialog, item);
    if (!h) return false;
    const POINT p = CenterOf(h);
    return velto::test::ClickAt(p.x, p.y);
}

inline HWND ShownDialog(const char* title)
{
    HWND d = FindWindowA(nullptr, title);
    return d && IsWindowVisible(d) ? d : nullptr;
}

inline HWND OpenList()
{
    HWND list = FindWindowA("ComboLBox", nullptr);
    return list && IsWindowVisible(list) ? list : nullptr;
}

inline std::vector<std::string> ComboItems(HWND combo)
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
inline bool ClickComboRow(HWND combo, int row)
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
inline bool TypeInto(HWND field, const std::string& text)
{
    const POINT at = CenterOf(field);
    return ClickAt(at.x, at.y) && Xdotool({"key", "ctrl+a"}) && Xdotool({"type", text});
}

// The screen point of a track row's output cell in the Tracks window.
inline POINT OutputCell(int row)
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
inline bool ClickPopupItem(int item)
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

// Picks item `item` of the pop-up that shows near `near` (one placed with its current item under
// the mouse): from the item highlighted under a first point, the mouse steps straight to the
// wanted one's row and column and clicks there (or, with `byReturn`, presses Return on it, so
// that no mouse release is left over for a pop-up the choice opens next).
inline bool PickPopupItem(POINT near, int item, bool byReturn = false)
{
    PopupLayout layout{};
    if (!WaitUntil([&] {
            velto::test::OnProgramThread([&] { layout = CurrentPopupLayout(); });
            return layout.running;
        }))
        return false;
    const int per = std::max(1, layout.itemsPerColumn), step = std::max(4, layout.rowHeight);
    auto highlighted = [&](int x, int y) {
        int current = -1;
        if (!Xdotool({"mousemove", std::to_string(x), std::to_string(y)})) return -1;
        WaitUntil([&] {
            velto::test::OnProgramThread([&] { current = CurrentPopupLayout().current; });
            return current >= 0;
        }, 300);
        return current;
    };
    int x = near.x + 20, y = near.y;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int current = highlighted(x, y);
        if (current == item) return byReturn ? Xdotool({"key", "Return"}) : Xdotool({"click", "1"});
        if (current < 0) {
            y += step;
            continue;
        }
        x += (item / per - current / per) * layout.columnWidth;
        y += (item % per - current % per) * step;
    }
    return false;
}

// The main channel of a track's first layer, read on the program's thread.
inline UInt32 FirstLayerChannel(UInt16 row)
{
    UInt32 channel = 0xFFFF;
    velto::test::OnProgramThread([&] {
        if (const TrackRecord* t = GetNthTrackRecord(row)) channel = t->outputLayers[0] >> 8;
    });
    return channel;
}

// A JACK client that plays short messages into one of the program's MIDI inputs (the first
// unless named) at its next cycle.
class Feeder {
public:
    explicit Feeder(const char* name = "feeder", const char* input = "velto.*:in_1") : input_(input)
    {
        client_ = jack_client_open(name, JackNoStartServer, nullptr);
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
        const char** ins = jack_get_ports(client_, input_.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
        const bool done = ins && jack_connect(client_, jack_port_name(out_), ins[0]) == 0;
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

    std::string input_;
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    std::array<std::array<UInt8, 3>, 256> queue_{};
    std::atomic<size_t> queued_{0};
    std::atomic<size_t> sent_{0};
};

}  // namespace road
