// Audio Setup as a person meets it, with the whole program on a real display and a JACK server
// (dummy backend) running: the first start offers the JACK device, a click chooses it, and the
// program's stream then runs on the server, its ports in the graph; Setup > Digital Audio...
// (F1) shows the device chosen.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/PortAudioDriver.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using velto::test::ClickAt;
using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;

namespace {

constexpr int kDeviceCombo = 19;
constexpr int kRateCombo = 17;

POINT CenterOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

std::string ComboItem(HWND combo, LRESULT i)
{
    char text[300] = {};
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    return text;
}

std::vector<std::string> ComboItems(HWND combo)
{
    std::vector<std::string> items;
    const LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) items.push_back(ComboItem(combo, i));
    return items;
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

// Chooses row `row` of a drop-down list by clicks: one on the control opens its list, one on
// the row chooses it.
bool ClickRow(HWND combo, int row)
{
    const POINT at = CenterOf(combo);
    if (!ClickAt(at.x, at.y) || !WaitUntil([] { return OpenList() != nullptr; })) return false;
    HWND list = OpenList();
    if (!WaitUntilOnScreen(list)) return false;
    RECT r{};
    GetWindowRect(list, &r);
    const int rows = std::min(static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)), 30);
    if (rows <= row) return false;
    // The list has a one-pixel border around rows of equal height.
    const int height = (r.bottom - r.top - 2) / rows;
    return ClickAt(r.left + 30, r.top + 1 + row * height + height / 2) && WaitUntil([] { return OpenList() == nullptr; });
}

std::vector<std::string> ProgramPorts()
{
    std::vector<std::string> names;
    jack_client_t* client = jack_client_open("look", JackNoStartServer, nullptr);
    if (!client) return names;
    const std::string pattern = std::string(kPortAudioJackClientName) + ":.*";
    if (const char** ports = jack_get_ports(client, pattern.c_str(), nullptr, 0)) {
        for (const char** p = ports; *p; ++p) {
            std::string name = *p;
            // What the port is connected to, as a graph shows it.
            if (const char** peers = jack_port_get_all_connections(client, jack_port_by_name(client, *p))) {
                for (const char** q = peers; *q; ++q) name += std::string(" ") + *q;
                jack_free(peers);
            }
            names.push_back(name);
        }
        jack_free(ports);
    }
    jack_client_close(client);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(AudioSetupOnScreen, TheFirstStartOffersTheJackDeviceAndTheStreamRunsOnIt)
{
    velto::test::JackServer server(48000, 256);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());

    // The dialog opens during start-up, before the program's message loop runs, so a thread of
    // its own answers it.
    bool offered = false, clicked = false, closed = false;
    std::vector<std::string> devices, rates;
    std::thread chooser([&] {
        HWND dialog = nullptr;
        offered = WaitUntil([&] { return (dialog = ShownDialog("Audio Setup")) != nullptr; }, 60000) &&
                  WaitUntilOnScreen(dialog);
        if (!offered) return;
        HWND combo = GetDlgItem(dialog, kDeviceCombo);
        devices = ComboItems(combo);
        const auto jack = std::find_if(devices.begin(), devices.end(), [](const std::string& s) {
            return s.rfind("JACK Audio Connection Kit - ", 0) == 0;
        });
        if (jack != devices.end()) {
            clicked = ClickRow(combo, static_cast<int>(jack - devices.begin())) &&
                      WaitUntil([&] { return ComboItems(GetDlgItem(dialog, kRateCombo)).size() > 0; });
            rates = ComboItems(GetDlgItem(dialog, kRateCombo));
            const POINT ok = CenterOf(GetDlgItem(dialog, IDOK));
            clicked = clicked && WaitUntilOnScreen(dialog) && ClickAt(ok.x, ok.y);
        }
        closed = WaitUntil([] { return ShownDialog("Audio Setup") == nullptr; });
        // Whatever went wrong, start-up must go on.
        if (!closed) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });

    std::vector<std::string> ports;
    bool running = false, reopened = false, cancelled = false;
    std::string shownDevice;
    velto::test::RunProgram("", [&] {
        chooser.join();
        if (!clicked) return;
        ports = ProgramPorts();
        const UInt64 before = PortAudioCallbackCount();
        running = WaitUntil([&] { return PortAudioCallbackCount() > before + 20; });
        // F1 (Setup > Digital Audio...) shows the device in use.
        HWND dialog = nullptr;
        reopened = WaitUntilOnScreen(gMainWindow) && velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "F1"}) &&
                   WaitUntil([&] { return (dialog = ShownDialog("Audio Setup")) != nullptr; }) && WaitUntilOnScreen(dialog);
        if (!reopened) return;
        HWND combo = GetDlgItem(dialog, kDeviceCombo);
        shownDevice = ComboItem(combo, SendMessageA(combo, CB_GETCURSEL, 0, 0));
        cancelled = velto::test::WaitUntilKeyboardIn(dialog) && Xdotool({"key", "Escape"}) &&
                    WaitUntil([] { return ShownDialog("Audio Setup") == nullptr; });
    }, false);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(offered);
    EXPECT_NE(std::find(devices.begin(), devices.end(), "JACK Audio Connection Kit - system"), devices.end())
        << ::testing::PrintToString(devices);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(closed);
    EXPECT_NE(std::find(rates.begin(), rates.end(), "48000"), rates.end()) << ::testing::PrintToString(rates);
    // The program's ports, connected to the server's system ports.
    EXPECT_EQ(ports, (std::vector<std::string>{"velto-audio:in_0 system:capture_1", "velto-audio:in_1 system:capture_2",
                                               "velto-audio:out_0 system:playback_1", "velto-audio:out_1 system:playback_2"}));
    EXPECT_TRUE(running);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(shownDevice, "JACK Audio Connection Kit - system");
    EXPECT_TRUE(cancelled);
}
