/*
 * Runs the whole program on a virtual display with a JACK server, loads a song into it and drives
 * it with real pointer and key input. RunSongWithJack keeps WinMain on the calling thread and runs
 * the test's steps on a helper thread. The steps therefore fetch positions and state through
 * OnProgramThread and then send input with xdotool in screen coordinates. Track, NameOf, SchemeRgb
 * and EnabledPopupItemWith read the program's state directly, without that hop, so the caller has
 * to be on the program's thread.
 */
#include "tests/editors/jig_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editors/events/EventEditor.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/tracks/TrackMeters.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "shell/NoteNames.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace velto::test {


bool Key(const char* name) { return velto::test::Xdotool({"key", name}); }

bool Eventually(const std::function<bool()>& test, int ms)
{
    // The waiting happens on the caller's thread and only each probe runs on the program's, which
    // stays free to handle messages between probes.
    return WaitUntil([&] {
        bool r = false;
        OnProgramThread([&] { r = test(); });
        return r;
    }, ms);
}

// The pointer is moved off the point first: a move onto the point where it already rests would
// wait for a motion that never comes.
bool ClickAt(POINT p, const char* modifier)
{
    if (!velto::test::Xdotool({"mousemove", std::to_string(p.x + 5), std::to_string(p.y + 5)})) return false;
    if (modifier && !velto::test::Xdotool({"keydown", modifier})) return false;
    // The result is kept rather than returned at once, so the modifier is released even when the
    // click fails and does not stay held for later input.
    const bool ok = velto::test::ClickAt(p.x, p.y);
    if (modifier) velto::test::Xdotool({"keyup", modifier});
    return ok;
}

POINT CellPoint(int track, TrackCell cell, int dx)
{
    POINT p{0, 0};
    OnProgramThread([&] {
        const Rect r = TrackCellRect(track, cell);
        // A dx of 0 means the middle of the cell; any other value counts from its left edge. For a
        // cell from 40 to 100, dx 0 gives 70 and dx 5 gives 45.
        p = POINT{dx ? r.left + dx : (r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTracksWindow->window, &p);
    });
    return p;
}

POINT EventPoint(int row, EventColumn column)
{
    POINT p{0, 0};
    OnProgramThread([&] {
        const Rect r = EventFieldRect(row, column);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gEventEditorWindow->window, &p);
    });
    return p;
}

TrackRecord* Track(int number)
{
    if (!gCurrentSection || number < 0 || number >= 99) return nullptr;
    const UInt8 index = gTrackNumberMap[number];
    // The map gives a record index, not a track number. An index past the section's records means
    // no such track, and the number check below rejects a record that belongs to another track.
    if (index >= gCurrentSection->trackCount) return nullptr;
    TrackRecord* t = GetNthTrackRecord(index);
    return t && t->number == number ? t : nullptr;
}

std::string NameOf(int number)
{
    const TrackRecord* t = Track(number);
    if (!t) return "";
    // The name is a fixed field of 32 bytes that need not end in a zero, so the length is given
    // and the padding of spaces and zeros is then cut from the end.
    std::string s(t->name, 32);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

bool PickPopupItem(POINT near, int item)
{
    PopupLayout layout{};
    if (!WaitUntil([&] {
            OnProgramThread([&] { layout = CurrentPopupLayout(); });
            return layout.running;
        }))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The lower bounds keep the divisions below from dividing by zero and make each step move the
    // pointer.
    const int per = std::max(1, layout.itemsPerColumn), step = std::max(4, layout.rowHeight);
    auto highlighted = [&](int x, int y) {
        int current = -1;
        if (!Xdotool({"mousemove", std::to_string(x), std::to_string(y)})) return -1;
        WaitUntil([&] {
            OnProgramThread([&] { current = CurrentPopupLayout().current; });
            return current >= 0;
        }, 300);
        return current;
    };
    // From the item under a first point, step straight to the wanted one's row and column.
    int x = near.x + 20, y = near.y;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const int current = highlighted(x, y);
        if (current == item) return Xdotool({"click", "1"});
        // No item is under the pointer yet, so it goes one row down; this uses up one of the six
        // attempts.
        if (current < 0) {
            y += step;
            continue;
        }
        // Items run down the columns. With 20 per column, going from item 3 to item 25 is one
        // column right (1 - 0) and two rows down (5 - 3). The next pass checks the highlight
        // before it clicks.
        x += (item / per - current / per) * layout.columnWidth;
        y += (item % per - current % per) * step;
    }
    return false;
}

bool ClickTransport(int control)
{
    POINT p{0, 0};
    OnProgramThread([&] {
        const Rect r = TransportControlRect(control);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTransportWindow->window, &p);
    });
    return ClickAt(p, nullptr);
}

long SchemeRgb(int n, RGBColor fallback)
{
    RGBColor c = fallback;
    SchemeColor(n, &c);
    // Keeps the high byte of each 16-bit channel, red uppermost: FFFF, 8000, 0000 gives FF8000. A
    // COLORREF has red in the lowest byte instead.
    return (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8);
}

int EnabledPopupItemWith(const std::string& part)
{
    if (!CurrentPopupLayout().running) return -1;
    for (int i = 0; i < CountPopupItems(); ++i) {
        Str255 text;
        GetPopupItemText(i, text);
        const std::string item(reinterpret_cast<const char*>(text + 1), text[0]);
        // A disabled match is passed over, so a later enabled item with the same text can still be
        // found.
        if (item.find(part) != std::string::npos && IsPopupItemEnabled(i)) return i;
    }
    return -1;
}

bool UseKarsPlugin()
{
    namespace fs = std::filesystem;
    const fs::path debian = "/usr/lib/vst";
    if (!fs::exists(debian / "Kars-vst.so")) return false;
    const fs::path vst = velto::test::TestHome() / "vst";
    fs::create_directories(vst);
    fs::copy_file(debian / "Kars-vst.so", vst / "Kars-vst.so", fs::copy_options::overwrite_existing);
    // WinMain runs in this same process, so the program sees this variable.
    setenv("VST_PATH", vst.c_str(), 1);
    return true;
}

// Runs the whole program on the jig fixture with a JACK server and a listener on its outputs;
// `steps` runs once the song is loaded and the windows are on the screen.
bool RunJig(const std::function<void(NoteSink&)>& steps)
{
    return RunSongWithJack(velto::test::Fixture("smf/abc2midi_jig.mid").string(), steps);
}

bool RunSongWithJack(const std::string& song, const std::function<void(NoteSink&)>& steps)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    NoteSink sink(true);
    if (!server.running()) ADD_FAILURE() << server.failure();
    if (!server.running() || !display.running() || !sink.open()) return false;
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    // A new thread inherits its creator's signal mask, so this comes before the helper thread is
    // made.
    velto::test::BlockSessionEndSignals();
    bool started = false;
    std::thread helper([&] {
        // The JACK server's audio device opens Audio Setup on a first start: it is cancelled.
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        // The conditions are tried in order and stop at the first failure: the window pointers
        // must be set before one is used, and a listener without a connection counts as not
        // started.
        started = WaitUntil([] { return gStartupComplete && gTransportWindow && gTracksWindow; }, 30000) &&
                  velto::test::WaitUntilOnScreen(gTracksWindow->window) &&
                  WaitUntil([] { return gCurrentSection && gCurrentSection->lengthTicks > 1000; }) &&
                  sink.ConnectProgram() > 0;
        if (started) steps(sink);
        // Posted even when startup failed, because WinMain below returns only once the program
        // closes.
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    // The quotes keep a path with spaces in one piece, and WinMain needs a writable buffer.
    std::string line = "\"" + song + "\"";
    const int rc = WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT);
    // The helper writes `started` and uses the sink by reference, so it must have ended before
    // either is read or destroyed.
    helper.join();
    SetSaveChangesAnswerProc(nullptr);
    return started && rc == 0;
}

}  // namespace velto::test
