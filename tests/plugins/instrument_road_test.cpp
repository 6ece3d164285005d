// A software instrument on a track, as a musician puts it there: the whole program on a real
// display with a JACK server (dummy backend). Audio Setup chooses the JACK device at the first
// start; the Effects/Synths window's row opens the plug-in chooser, which puts Debian's Kars
// (dpf-plugins-vst) on the song's track; the song plays it, and a JACK client on the program's
// audio outputs hears it while the notes play and silence before; SoulForce added behind it
// changes the sound; the song saved and opened again plays its plug-ins with their states.
// With the transport stopped, an instrument on the armed track sounds as notes are played in,
// and its MIDI output reaches the track whose input is "MIDI From Track Output".

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/RunControl.h"
#include "media/AudioFiles.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/MidiDevices.h"
#include "midi/ThruRouting.h"
#include "midi/Transport.h"
#include "midi/transport/MetronomeSettings.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/Windows.h"
#include "plugins/EffectsWindow.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginPrograms.h"
#include "plugins/PresetFiles.h"
#include "plugins/PluginTable.h"
#include "plugins/PluginsWindow.h"
#include "plugins/mixer/MixerLayout.h"
#include "plugins/mixer/MixerWindow.h"
#include "songdb/MixerTable.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "editors/sequence/MouseEdit.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "songdb/EventList.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SectionFollow.h"
#include "songdb/TrackLength.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"
#include "tests/midi/road_helpers.h"

namespace fs = std::filesystem;
using velto::test::ClickAt;
using velto::test::OnProgramThread;
using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;

using road::Screenshot;

namespace {

constexpr int kDeviceCombo = 19;
constexpr WPARAM kFileOpen = 1001, kFileSaveAs = 1009;
const fs::path kDebianVst = "/usr/lib/vst";

// A listener on the program's two audio outputs: the loudness (RMS) of every JACK period.
class AudioTap {
public:
    AudioTap()
    {
        client_ = jack_client_open("tap", JackNoStartServer, nullptr);
        if (!client_) return;
        in_[0] = jack_port_register(client_, "in_0", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, Process, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~AudioTap()
    {
        if (client_) jack_client_close(client_);
    }
    bool open() const { return client_ != nullptr; }
    bool ConnectProgram()
    {
        return jack_connect(client_, "velto-audio:out_0", "tap:in_0") == 0 &&
               jack_connect(client_, "velto-audio:out_1", "tap:in_1") == 0;
    }
    // The loudness of every period heard while `ms` pass, in order.
    std::vector<double> Levels(int ms)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            levels_.clear();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        std::lock_guard<std::mutex> hold(lock_);
        return levels_;
    }
    // The left output's samples for `ms` (at most 12 s at 48 kHz).
    std::vector<float> Capture(int ms)
    {
        captured_.store(0);
        capturing_.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        capturing_.store(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::vector<float>(capture_.begin(), capture_.begin() + static_cast<long>(captured_.load()));
    }
    // The loudest and the mean loudness of the periods heard while `ms` pass.
    std::pair<double, double> Listen(int ms)
    {
        const std::vector<double> levels = Levels(ms);
        double peak = 0, sum = 0;
        for (double l : levels) {
            peak = std::max(peak, l);
            sum += l;
        }
        return {peak, levels.empty() ? 0.0 : sum / static_cast<double>(levels.size())};
    }

private:
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<AudioTap*>(arg);
        double sum = 0;
        for (jack_port_t* port : self->in_) {
            const auto* s = static_cast<const float*>(jack_port_get_buffer(port, n));
            for (jack_nframes_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
        }
        if (self->capturing_.load()) {
            const auto* s = static_cast<const float*>(jack_port_get_buffer(self->in_[0], n));
            size_t at = self->captured_.load();
            for (jack_nframes_t i = 0; i < n && at < self->capture_.size(); ++i) self->capture_[at++] = s[i];
            self->captured_.store(at);
        }
        std::unique_lock<std::mutex> hold(self->lock_, std::try_to_lock);
        if (hold.owns_lock() && self->levels_.size() < 100000) self->levels_.push_back(std::sqrt(sum / (2.0 * n)));
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::mutex lock_;
    std::vector<double> levels_;
    std::vector<float> capture_ = std::vector<float>(48000 * 12);
    std::atomic<size_t> captured_{0};
    std::atomic<bool> capturing_{false};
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

// A JACK server at 48 kHz with 256-frame periods; a machine that runs many JACK servers at once
// may refuse one more for a while.
std::unique_ptr<velto::test::JackServer> StartJackServer()
{
    std::unique_ptr<velto::test::JackServer> server;
    for (int attempt = 0; attempt < 20 && !(server && server->running()); ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::seconds(3));
        server.reset();
        server = std::make_unique<velto::test::JackServer>(48000, 256);
    }
    return server;
}

// The test's own plug-in folder with copies of `names` from `from`, named by VST_PATH.
void UsePlugins(const fs::path& from, std::initializer_list<const char*> names)
{
    const fs::path vst = velto::test::TestHome() / "vst";
    fs::create_directories(vst);
    for (const char* name : names) fs::copy_file(from / name, vst / name, fs::copy_options::overwrite_existing);
    setenv("VST_PATH", vst.c_str(), 1);
}

// Audio Setup at the first start: the JACK device is chosen and the dialog closed with OK.
bool ChooseJackInAudioSetup()
{
    HWND dialog = nullptr;
    if (!WaitUntil([&] { return (dialog = ShownDialog("Audio Setup")) != nullptr; }, 60000) || !WaitUntilOnScreen(dialog))
        return false;
    HWND combo = GetDlgItem(dialog, kDeviceCombo);
    const LRESULT n = SendMessageA(combo, CB_GETCOUNT, 0, 0);
    int row = -1;
    for (LRESULT i = 0; i < n && row < 0; ++i) {
        char text[300] = {};
        SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        if (std::string(text).rfind("JACK Audio Connection Kit - ", 0) == 0) row = static_cast<int>(i);
    }
    bool ok = row >= 0;
    if (ok) {
        const POINT at = CenterOf(combo);
        ok = ClickAt(at.x, at.y) && WaitUntil([] { return OpenList() != nullptr; });
        HWND list = OpenList();
        ok = ok && WaitUntilOnScreen(list);
        if (ok) {
            RECT r{};
            GetWindowRect(list, &r);
            const int rows = std::min(static_cast<int>(n), 30);
            const int height = (r.bottom - r.top - 2) / rows;
            ok = ClickAt(r.left + 30, r.top + 1 + row * height + height / 2) && WaitUntil([] { return OpenList() == nullptr; });
        }
        const POINT okButton = CenterOf(GetDlgItem(dialog, IDOK));
        ok = ok && WaitUntilOnScreen(dialog) && ClickAt(okButton.x, okButton.y);
    }
    const bool closed = WaitUntil([] { return ShownDialog("Audio Setup") == nullptr; });
    if (!closed) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return ok && closed;
}

// Clicks row `row` of the Effects/Synths window.
bool ClickEffectsRow(int row)
{
    HWND w = gEffectsWindow ? gEffectsWindow->window : nullptr;
    if (!w || !WaitUntilOnScreen(w)) return false;
    POINT p{60, kEffectsHeaderHeight + row * kEffectsRowHeight + kEffectsRowHeight / 2};
    ClientToScreen(w, &p);
    return ClickAt(p.x, p.y);
}

// With the chooser shown, clicks the plug-in whose name holds `name` (the database may put the
// maker's name in front).
bool ChoosePlugin(const std::string& name, const char* shot)
{
    HWND popup = nullptr;
    if (!WaitUntil([&] { return gPopupWindow && (popup = gPopupWindow->window) && IsWindowVisible(popup); }) ||
        !WaitUntilOnScreen(popup)) {
        ADD_FAILURE() << "no chooser shown";
        return false;
    }
    int index = -1;
    std::string shown;
    for (int i = 0; i < CountPopupItems() && index < 0; ++i) {
        Str255 text;
        GetPopupItemText(i, text);
        const std::string item(reinterpret_cast<const char*>(text + 1), text[0]);
        shown += item + "|";
        if (item.find(name) != std::string::npos && item.find("...") != std::string::npos && IsPopupItemEnabled(i)) index = i;
    }
    if (index < 0) {
        ADD_FAILURE() << "the chooser shows " << shown;
        Xdotool({"key", "Escape"});
        return false;
    }
    Screenshot(shot);
    const PopupLayout l = CurrentPopupLayout();
    RECT r{};
    GetWindowRect(popup, &r);
    const int column = index / std::max(l.itemsPerColumn, 1), row = index % std::max(l.itemsPerColumn, 1);
    return ClickAt(r.left + column * l.columnWidth + l.columnWidth / 2, r.top + 4 + row * l.rowHeight + l.rowHeight / 2) &&
           WaitUntil([&] { return !IsWindowVisible(popup); });
}

bool ClickTransport(int control)
{
    const Rect r = TransportControlRect(control);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(gTransportWindow->window, &p);
    return ClickAt(p.x, p.y);
}

// Plays the song for a while from its start; the loudness heard, after the first half second.
std::pair<double, double> PlayAndListen(AudioTap& tap)
{
    if (!ClickTransport(kTransportButton1) || !WaitUntil([] { return gTransportRunning != 0; })) return {0, 0};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto heard = tap.Listen(2500);
    ClickTransport(kTransportButton1 + 1);
    WaitUntil([] { return !gTransportRunning; });
    OnProgramThread([] { SetPlayPosition(1); });
    return heard;
}

// The current track's chain, each plug-in by the word of `words` its name holds ("?" none).
std::vector<std::string> ChainNames()
{
    std::vector<std::string> names;
    OnProgramThread([&] {
        for (PluginInstance* p = TrackChain(gCurrentTrack); p; p = p->next) {
            const std::string name = PluginInstanceName(p);
            names.push_back(name.find("Kars") != std::string::npos       ? "Kars"
                            : name.find("SoulForce") != std::string::npos ? "SoulForce"
                                                                          : "? " + name);
        }
    });
    return names;
}

std::string gDialogAnswer;

}  // namespace

TEST(InstrumentRoad, AnInstrumentChosenInTheWindowsPlaysIntoJackAndTheSongKeepsIt)
{
    if (!fs::exists(kDebianVst / "Kars-vst.so") || !fs::exists(kDebianVst / "SoulForce-vst.so"))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    // The user's plug-in folder holds the two plug-ins the musician uses.
    UsePlugins(kDebianVst, {"Kars-vst.so", "SoulForce-vst.so"});
    const fs::path saved = velto::test::TestHome() / "Kars song.bysq";
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        *out = gDialogAnswer;
        *index = 1;
        return !gDialogAnswer.empty();
    });

    // A machine that runs many JACK servers at once may refuse one more for a while.
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false;
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    bool connected = false, kept = false, reopened = false;
    std::pair<double, double> before{1, 1}, dry{0, 0}, wet{0, 0}, again{0, 0};
    std::vector<std::string> chainAfterChoice, chainAfterEffect, chainAfterOpen;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    velto::test::RunProgram("\"" + song + "\"", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow && gEffectsWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        // The song's melody track is the current one.
        OnProgramThread([] {
            for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
                if (GetNthTrackRecord(i)->events.get()) {
                    SelectTrackRecord(i);
                    break;
                }
        });
        before = tap.Listen(1000);

        // Windows > Instantiated Effects/Synths, its row, and Kars in the chooser.
        OnProgramThread([] { ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL); BringWindowToTop(gEffectsWindow->window); });
        if (!ClickEffectsRow(0)) return ADD_FAILURE() << "the Effects/Synths window's row";
        if (!ChoosePlugin("Kars", "chooser")) return ADD_FAILURE() << "Kars in the chooser";
        chainAfterChoice = ChainNames();
        WaitUntilOnScreen(gEffectsWindow->window);
        dry = PlayAndListen(tap);

        // The add row: SoulForce behind the instrument.
        if (!ClickEffectsRow(1)) return ADD_FAILURE() << "the Effects/Synths window's add row";
        if (!ChoosePlugin("SoulForce", "chooser-add")) return ADD_FAILURE() << "SoulForce in the chooser";
        chainAfterEffect = ChainNames();
        WaitUntilOnScreen(gEffectsWindow->window);
        Screenshot("effects-window");
        wet = PlayAndListen(tap);

        // File > Save As, then File > Open of the saved song.
        gDialogAnswer = saved.string();
        PostMessageA(gMainWindow, WM_COMMAND, kFileSaveAs, 0);
        kept = WaitUntil([&] { return fs::exists(saved) && !gDocumentDirty; }, 20000);
        const UInt32 rebuilds = gRebuildCount;
        PostMessageA(gMainWindow, WM_COMMAND, kFileOpen, 0);
        reopened = WaitUntil([&] { return gRebuildCount != rebuilds; }, 20000);
        OnProgramThread([] {
            for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
                if (TrackChain(GetNthTrackRecord(i))) {
                    SelectTrackRecord(i);
                    break;
                }
        });
        chainAfterOpen = ChainNames();
        Screenshot("reopened");
        again = PlayAndListen(tap);
        gDialogAnswer.clear();
    }, false);
    if (setup.joinable()) setup.join();
    velto::win32::SetFileDialogHook(nullptr);

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    EXPECT_LT(before.first, 1e-4) << "silence before the song plays";
    EXPECT_EQ(chainAfterChoice, std::vector<std::string>{"Kars"});
    EXPECT_GT(dry.first, 0.01) << "the instrument sounds while the notes play";
    EXPECT_EQ(chainAfterEffect, (std::vector<std::string>{"Kars", "SoulForce"}));
    EXPECT_GT(wet.first, 0.01);
    EXPECT_GT(wet.second, 1.5 * dry.second) << "the distortion behind the instrument makes it louder";
    EXPECT_TRUE(kept);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(chainAfterOpen, (std::vector<std::string>{"Kars", "SoulForce"}));
    EXPECT_GT(again.second, 1.5 * dry.second) << "the song opened again plays both plug-ins; with both before: " << wet.second;
    // Opened again it plays as it did before it was saved.
    EXPECT_NEAR(again.second, wet.second, 0.15 * wet.second);
    EXPECT_NEAR(again.first, wet.first, 0.15 * wet.first);
}

// An effect on an audio track, as a musician adds one: the Effects/Synths window's add row of
// the imported track offers the effects, and Debian's MVerb (dpf-plugins-vst) chosen there
// gives the track's short burst of noise a reverberation that is heard after the burst ended,
// where the track alone falls silent.
TEST(InstrumentRoad, AnEffectOnAnAudioTrackIsHeardOnWhatItPlays)
{
    if (!fs::exists(kDebianVst / "MVerb-vst.so")) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    UsePlugins(kDebianVst, {"MVerb-vst.so"});
    const fs::path burst = velto::test::TestHome() / "Burst.wav";
    ASSERT_EQ(velto::test::RunCommand({"sox", "-n", "-r", "48000", "-b", "16", "-c", "2", burst.string(), "synth", "0.4",
                                       "whitenoise", "vol", "0.5"}),
              0);
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false, imported = false, connected = false, chosen = false;
    std::vector<std::string> offered;
    UInt8 kindAfter = 0;
    std::vector<double> dry, wet;
    // The periods that sounded while a pass of the song played (the burst starts it).
    const auto play = [&] {
        std::vector<double> heard;
        if (ClickTransport(kTransportButton1) && WaitUntil([] { return gTransportRunning != 0; })) heard = tap.Levels(1800);
        ClickTransport(kTransportButton1 + 1);
        WaitUntil([] { return !gTransportRunning; });
        OnProgramThread([] { SetPlayPosition(1); });
        return heard;
    };
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    velto::test::RunProgram("", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow && gEffectsWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        OnProgramThread([&] {
            FSSpec spec{};
            const std::string path = burst.string();
            spec.name[0] = static_cast<UInt8>(path.size());
            std::memcpy(spec.name + 1, path.data(), path.size());
            imported = ImportAudioFile(&spec, false, false, true, 0, false) == noErr && gCurrentTrack->kind == 1;
            ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL);
            BringWindowToTop(gEffectsWindow->window);
        });
        if (!imported) return;
        dry = play();
        if (!ClickEffectsRow(0) || !ChoosePlugin("MVerb", "chooser-audio-track")) return;
        chosen = true;
        OnProgramThread([&] {
            for (PluginInstance* p = TrackChain(gCurrentTrack); p; p = p->next) offered.push_back(PluginInstanceName(p));
            kindAfter = gCurrentTrack->kind;
        });
        WaitUntilOnScreen(gEffectsWindow->window);
        Screenshot("audio-track-effect");
        wet = play();
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(imported);
    ASSERT_TRUE(chosen);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_NE(offered[0].find("MVerb"), std::string::npos);
    EXPECT_EQ(kindAfter, 1) << "the track stays an audio track";
    const auto sounding = [](const std::vector<double>& levels) {
        return std::count_if(levels.begin(), levels.end(), [](double l) { return l > 1e-3; });
    };
    // 0.4 s are 75 periods of 256 frames.
    EXPECT_GT(sounding(dry), 60) << "the burst is heard";
    EXPECT_LT(sounding(dry), 90) << "and nothing after it";
    EXPECT_GT(sounding(wet), sounding(dry) + 40) << "the reverberation goes on after the burst";
}

// The master's plug-in row in the Mixer window, clicked, offers effects; MVerb chosen there is
// heard on the whole mix through JACK (its reverberation goes on after an audio track's burst),
// and its own editor opens from the row's chooser in a window of the program's.
TEST(InstrumentRoad, AnEffectOnTheMasterIsHeardOnTheMixAndItsEditorOpens)
{
    if (!fs::exists(kDebianVst / "MVerb-vst.so")) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    UsePlugins(kDebianVst, {"MVerb-vst.so"});
    const fs::path burst = velto::test::TestHome() / "Burst.wav";
    ASSERT_EQ(velto::test::RunCommand({"sox", "-n", "-r", "48000", "-b", "16", "-c", "2", burst.string(), "synth", "0.4",
                                       "whitenoise", "vol", "0.5"}),
              0);
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false, imported = false, connected = false, mixerShown = false, chosen = false, edited = false;
    std::string masterRow;
    std::vector<double> dry, wet;
    const auto play = [&] {
        std::vector<double> heard;
        if (ClickTransport(kTransportButton1) && WaitUntil([] { return gTransportRunning != 0; })) heard = tap.Levels(1800);
        ClickTransport(kTransportButton1 + 1);
        WaitUntil([] { return !gTransportRunning; });
        OnProgramThread([] { SetPlayPosition(1); });
        return heard;
    };
    // The master's plug-in row, clicked on the screen.
    const auto clickMasterRow = [&] {
        POINT p{};
        OnProgramThread([&] {
            const UInt32 master = MixerRecordCount() - 1;
            const Rect r = StripPartRect(master, kPartProgram, MixerWindowWidth(), MixerScrollPosition());
            p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(gMixerWindow->window, &p);
        });
        return ClickAt(p.x, p.y);
    };
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    velto::test::RunProgram("", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow && gEffectsWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        OnProgramThread([&] {
            FSSpec spec{};
            const std::string path = burst.string();
            spec.name[0] = static_cast<UInt8>(path.size());
            std::memcpy(spec.name + 1, path.data(), path.size());
            imported = ImportAudioFile(&spec, false, false, true, 0, false) == noErr && gCurrentTrack->kind == 1;
        });
        if (!imported) return;
        dry = play();
        mixerShown = Xdotool({"key", "ctrl+i"}) && WaitUntil([] { return gMixerWindow && IsWindowVisible(gMixerWindow->window); }) &&
                     WaitUntilOnScreen(gMixerWindow->window);
        if (!mixerShown || !clickMasterRow() || !ChoosePlugin("MVerb", "chooser-master")) return;
        chosen = true;
        OnProgramThread([&] { masterRow = ProgramPartText(MixerChannelAt(MixerRecordCount() - 1)); });
        WaitUntilOnScreen(gMixerWindow->window);
        Screenshot("master-effect");
        wet = play();
        // The row's chooser again: Edit opens MVerb's own editor.
        if (!clickMasterRow()) return;
        HWND popup = nullptr;
        if (!WaitUntil([&] { return gPopupWindow && (popup = gPopupWindow->window) && IsWindowVisible(popup); }) ||
            !WaitUntilOnScreen(popup))
            return;
        int edit = -1;
        for (int i = 0; i < CountPopupItems() && edit < 0; ++i) {
            Str255 text;
            GetPopupItemText(i, text);
            if (std::string(reinterpret_cast<const char*>(text + 1), text[0]).rfind("Edit ", 0) == 0) edit = i;
        }
        if (edit < 0) return;
        const PopupLayout l = CurrentPopupLayout();
        RECT r{};
        GetWindowRect(popup, &r);
        if (!ClickAt(r.left + l.columnWidth / 2, r.top + 4 + edit * l.rowHeight + l.rowHeight / 2)) return;
        HWND editor = nullptr;
        edited = WaitUntil([&] {
            OnProgramThread([&] {
                const PluginEditorWindow* w = EditorRecordOfInstance(ChannelChain(static_cast<SInt32>(MixerRecordCount() - 1)));
                editor = w && w->opened ? w->window : nullptr;
            });
            return editor != nullptr;
        });
        if (edited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Screenshot("master-effect-editor");
        }
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(imported);
    ASSERT_TRUE(mixerShown);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(masterRow, "EFX");
    const auto sounding = [](const std::vector<double>& levels) {
        return std::count_if(levels.begin(), levels.end(), [](double l) { return l > 1e-3; });
    };
    EXPECT_GT(sounding(dry), 60) << "the burst is heard";
    EXPECT_LT(sounding(dry), 90) << "and nothing after it";
    EXPECT_GT(sounding(wet), sounding(dry) + 40) << "the reverberation goes on after the burst";
    EXPECT_TRUE(edited) << "MVerb's editor opens from the master's chooser";
}

// An audio track's main mixer channel: its plug-in row in the Mixer window offers effects, and
// MVerb chosen there is heard on the track through JACK. The Effects/Synths window shows the
// channel's chain; a click on the plug-in's bypass switch bypasses it (the burst is heard dry again), and
// Ctrl+Z takes the insert back.
TEST(InstrumentRoad, AnEffectOnAMainChannelsPluginRowIsHeardBypassedAndUndone)
{
    if (!fs::exists(kDebianVst / "MVerb-vst.so")) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    UsePlugins(kDebianVst, {"MVerb-vst.so"});
    const fs::path burst = velto::test::TestHome() / "Burst.wav";
    ASSERT_EQ(velto::test::RunCommand({"sox", "-n", "-r", "48000", "-b", "16", "-c", "2", burst.string(), "synth", "0.4",
                                       "whitenoise", "vol", "0.5"}),
              0);
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false, imported = false, connected = false, mixerShown = false, chosen = false;
    bool bypassed = false, undone = false;
    SInt32 strip = -1;
    std::string row, title, rowAfterUndo;
    std::vector<double> dry, wet, passed;
    const auto play = [&] {
        std::vector<double> heard;
        if (ClickTransport(kTransportButton1) && WaitUntil([] { return gTransportRunning != 0; })) heard = tap.Levels(1800);
        ClickTransport(kTransportButton1 + 1);
        WaitUntil([] { return !gTransportRunning; });
        OnProgramThread([] { SetPlayPosition(1); });
        return heard;
    };
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    velto::test::RunProgram("", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow && gEffectsWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        OnProgramThread([&] {
            FSSpec spec{};
            const std::string path = burst.string();
            spec.name[0] = static_cast<UInt8>(path.size());
            std::memcpy(spec.name + 1, path.data(), path.size());
            imported = ImportAudioFile(&spec, false, false, true, 0, false) == noErr && gCurrentTrack->kind == 1;
            if (imported && (gCurrentTrack->playFlags & kTrackBound)) strip = GetTrackMixerChannelForLayer(gCurrentTrack, 0);
        });
        if (!imported || strip < 0) return;
        dry = play();
        mixerShown = Xdotool({"key", "ctrl+i"}) && WaitUntil([] { return gMixerWindow && IsWindowVisible(gMixerWindow->window); }) &&
                     WaitUntilOnScreen(gMixerWindow->window);
        if (!mixerShown) return;
        POINT p{};
        // The window made wide enough for every strip, as the user drags its edge (it opens on
        // its first ten).
        OnProgramThread([&] {
            RECT w{};
            GetWindowRect(gMixerWindow->window, &w);
            SetWindowPos(gMixerWindow->window, nullptr, 0, 0, 1200, w.bottom - w.top, SWP_NOMOVE | SWP_NOZORDER);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        OnProgramThread([&] {
            const Rect r = StripPartRect(static_cast<UInt32>(strip), kPartProgram, MixerWindowWidth(), MixerScrollPosition());
            p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(gMixerWindow->window, &p);
        });
        Screenshot("main-channel-mixer");
        if (!ClickAt(p.x, p.y) || !ChoosePlugin("MVerb", "chooser-main-channel")) return;
        chosen = true;
        OnProgramThread([&] { row = ProgramPartText(MixerChannelAt(static_cast<UInt32>(strip))); });
        WaitUntilOnScreen(gMixerWindow->window);
        Screenshot("main-channel-effect");
        wet = play();
        // The Effects/Synths window shows the channel's chain; the row's switch bypasses MVerb.
        RECT client{};
        POINT bypassSwitch{};
        OnProgramThread([&] {
            ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL);
            BringWindowToTop(gEffectsWindow->window);
            GetClientRect(gEffectsWindow->window, &client);
            bypassSwitch = POINT{(kEffectsBypassLeft + kEffectsBypassRight) / 2, kEffectsHeaderHeight + kEffectsRowHeight / 2};
            ClientToScreen(gEffectsWindow->window, &bypassSwitch);
            title = EffectsTargetChannel() == strip ? "channel" : "other";
        });
        if (!WaitUntilOnScreen(gEffectsWindow->window) || !ClickAt(bypassSwitch.x, bypassSwitch.y)) return;
        bypassed = WaitUntil([&] {
            bool b = false;
            OnProgramThread([&] { b = ChannelChain(strip) && ChannelChain(strip)->bypass; });
            return b;
        });
        Screenshot("main-channel-bypassed");
        passed = play();
        // Undone from the keyboard: the channel's chain is empty again.
        OnProgramThread([] { SetForegroundWindow(gMainWindow); });
        if (!velto::test::WaitUntilKeyboardIn(gMainWindow) || !Xdotool({"key", "ctrl+z"})) return;
        undone = WaitUntil([&] {
            bool gone = false;
            OnProgramThread([&] { gone = ChannelChain(strip) == nullptr; });
            return gone;
        });
        OnProgramThread([&] { rowAfterUndo = ProgramPartText(MixerChannelAt(static_cast<UInt32>(strip))); });
        Screenshot("main-channel-undone");
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(imported);
    ASSERT_GE(strip, 0) << "the imported track plays through a mixer channel";
    ASSERT_TRUE(mixerShown);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(row, "EFX");
    EXPECT_EQ(title, "channel") << "the Effects/Synths window shows the channel's chain";
    const auto sounding = [](const std::vector<double>& levels) {
        return std::count_if(levels.begin(), levels.end(), [](double l) { return l > 1e-3; });
    };
    EXPECT_GT(sounding(dry), 60) << "the burst is heard";
    EXPECT_LT(sounding(dry), 90) << "and nothing after it";
    EXPECT_GT(sounding(wet), sounding(dry) + 40) << "the reverberation goes on after the burst";
    EXPECT_TRUE(bypassed);
    EXPECT_GT(sounding(passed), 60) << "bypassed, the burst is still heard";
    EXPECT_LT(sounding(passed), sounding(dry) + 20) << "without the reverberation";
    EXPECT_TRUE(undone) << "Ctrl+Z takes the insert back";
    EXPECT_NE(rowAfterUndo, "EFX");
}

// A plug-in's row of the Effects/Synths window dragged with the mouse onto the row above: the
// plug-in moves up the chain.
TEST(InstrumentRoad, APlugInDraggedInTheEffectsWindowMovesUpItsChain)
{
    UsePlugins(velto::test::BinDir() / "test-plugins", {"Veltosynth.so", "Veltogain.so"});
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());

    bool jackChosen = false, inserted = false, dragged = false;
    std::vector<std::string> order;
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    velto::test::RunProgram("\"" + song + "\"", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gEffectsWindow; }, 30000)) return;
        OnProgramThread([&] {
            SInt32 synth = -1, gain = -1;
            for (SInt32 i = 0; i < PluginCount(); ++i) {
                const std::string name = PluginInfoName(PluginInfoAt(i));
                if (name.find("Veltosynth") != std::string::npos) synth = i;
                if (name.find("Veltogain") != std::string::npos) gain = i;
            }
            SelectTrackRecord(0);
            inserted = synth >= 0 && gain >= 0 && InsertPluginOnTrack(gCurrentTrack, synth, false) == noErr &&
                       InsertPluginOnTrack(gCurrentTrack, gain, true) == noErr;
            ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL);
            BringWindowToTop(gEffectsWindow->window);
        });
        if (!inserted || !WaitUntilOnScreen(gEffectsWindow->window)) return;
        POINT from{60, kEffectsHeaderHeight + kEffectsRowHeight + kEffectsRowHeight / 2};
        ClientToScreen(gEffectsWindow->window, &from);
        // Pressed, moved up a row in small steps, let go.
        dragged = Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y)}) && Xdotool({"mousedown", "1"});
        for (int step = 1; dragged && step <= 6; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            dragged = Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y - step * kEffectsRowHeight / 6)});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dragged = Xdotool({"mouseup", "1"}) && dragged;
        WaitUntil([&] {
            bool moved = false;
            OnProgramThread([&] { moved = TrackChain(gCurrentTrack) && PluginInstanceName(TrackChain(gCurrentTrack)).find("Veltogain") != std::string::npos; });
            return moved;
        }, 5000);
        Screenshot("effects-drag");
        OnProgramThread([&] {
            for (PluginInstance* p = TrackChain(gCurrentTrack); p; p = p->next) {
                const std::string name = PluginInstanceName(p);
                order.push_back(name.find("Veltogain") != std::string::npos ? "gain" : name.find("Veltosynth") != std::string::npos ? "synth" : name);
            }
        });
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(inserted);
    EXPECT_TRUE(dragged);
    EXPECT_EQ(order, (std::vector<std::string>{"gain", "synth"}));
}

// The Transport's click field with the factory click (the program's own metronome plug-in):
// the plug-in is loaded when the click is first switched on, and its clicks are heard on the
// program's audio outputs at every beat of the playing song; switched off, the song plays on
// without them.
TEST(InstrumentRoad, TheFactoryClickSoundsThroughTheMetronomePlugIn)
{
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false;
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    bool connected = false, switchedOn = false, switchedOff = false;
    std::vector<double> clicking, quiet;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    velto::test::RunProgram("\"" + song + "\"", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        switchedOn = ClickTransport(kTransportMetronome) && WaitUntil([] { return IsMetronomeOn(); });
        if (ClickTransport(kTransportButton1) && WaitUntil([] { return gTransportRunning != 0; })) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            clicking = tap.Levels(2500);
            switchedOff = ClickTransport(kTransportMetronome) && WaitUntil([] { return !IsMetronomeOn(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            quiet = tap.Levels(1500);
            ClickTransport(kTransportButton1 + 1);
            WaitUntil([] { return !gTransportRunning; });
        }
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(switchedOn);
    EXPECT_TRUE(switchedOff);
    // The clicks as the periods where the sound starts after a pause: the jig's 6/8 at 180
    // quarter notes a minute beats six times a second, every 31.25 periods of 256 frames.
    const auto onsets = [](const std::vector<double>& levels) {
        std::vector<size_t> at;
        bool sounding = false;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (levels[i] > 0.01 && !sounding) at.push_back(i);
            sounding = levels[i] > 0.001;
        }
        return at;
    };
    const std::vector<size_t> clicks = onsets(clicking);
    EXPECT_GE(clicks.size(), 10u) << "clicks heard in 2.5 s";
    EXPECT_LE(clicks.size(), 18u);
    // On the beats: the clicks come a beat apart (the listener's periods and the program's
    // need not line up, and a loaded machine's dummy device keeps its own time, so a click may
    // fall a few periods early or late).
    std::vector<size_t> apart;
    std::string shown;
    for (size_t i = 1; i < clicks.size(); ++i) {
        apart.push_back(clicks[i] - clicks[i - 1]);
        shown += std::to_string(apart.back()) + " ";
    }
    std::vector<size_t> sorted = apart;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_FALSE(sorted.empty());
    EXPECT_GE(sorted[sorted.size() / 2], 29u) << "periods between the clicks: " << shown;
    EXPECT_LE(sorted[sorted.size() / 2], 34u) << "periods between the clicks: " << shown;
    const auto near = std::count_if(apart.begin(), apart.end(), [](size_t n) { return n >= 26 && n <= 37; });
    EXPECT_GE(3 * static_cast<size_t>(near), 2 * apart.size()) << "periods between the clicks: " << shown;
    EXPECT_TRUE(onsets(quiet).empty()) << "the click switched off while the song plays";
}

namespace {

// A JACK MIDI listener on one of the program's outputs that keeps the keys of the note-ons.
class KeyListener {
public:
    explicit KeyListener(const char* programPort)
    {
        client_ = jack_client_open("keys", JackNoStartServer, nullptr);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, Process, this);
        connected_ = jack_activate(client_) == 0 && jack_connect(client_, programPort, jack_port_name(in_)) == 0;
    }
    ~KeyListener()
    {
        if (client_) jack_client_close(client_);
    }
    bool connected() const { return connected_; }
    bool Heard(int key) const
    {
        const size_t n = std::min(count_.load(), keys_.size());
        for (size_t i = 0; i < n; ++i)
            if (keys_[i] == key) return true;
        return false;
    }

private:
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<KeyListener*>(arg);
        void* in = jack_port_get_buffer(self->in_, n);
        for (jack_nframes_t i = 0, c = jack_midi_get_event_count(in); i < c; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, in, i) != 0 || ev.size < 3 || (ev.buffer[0] & 0xF0) != 0x90 || !ev.buffer[2]) continue;
            const size_t k = self->count_.load();
            if (k < self->keys_.size()) {
                self->keys_[k] = ev.buffer[1];
                self->count_.store(k + 1);
            }
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    bool connected_ = false;
    std::array<int, 4096> keys_{};
    std::atomic<size_t> count_{0};
};

// The song's first two tracks, the instrument's and the one that takes its MIDI output.
TrackRecord* Row(UInt16 i) { return gCurrentSection && i < gCurrentSection->trackCount ? GetNthTrackRecord(i) : nullptr; }

}  // namespace

TEST(InstrumentRoad, PlayedInWhileStoppedTheInstrumentSoundsAndItsMidiOutputReachesTheTrackThatTakesIt)
{
    // The tests' own synth: it sounds while a note is held and sends each note back an octave up.
    UsePlugins(velto::test::BinDir() / "test-plugins", {"Veltosynth.so"});
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false;
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    bool connected = false, chosen = false, engineStarted = false, stopped = true, outputHeard = false;
    bool thruFollowed = false;
    std::pair<double, double> quiet{1, 1}, playing{0, 0}, afterRelease{1, 1};
    std::string takerOutput;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    velto::test::RunProgram("\"" + song + "\"", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow && gEffectsWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        road::Feeder feeder;
        KeyListener keys("velto:out_1");
        connected = connected && feeder.ok() && feeder.Connect() && keys.connected();
        // The program's first JACK input is the record input; track 1 (the first row) is current.
        OnProgramThread([] {
            road::UseFirstInput();
            SelectTrackRecord(0);
        });
        OnProgramThread([] { ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL); BringWindowToTop(gEffectsWindow->window); });
        OnProgramThread([] {
            Row(0)->flags |= kTrackArmed;
            RouteThruToArmedTracks();
        });
        if (!ClickEffectsRow(0) || !ChoosePlugin("Veltosynth", "chooser-synth")) return;
        chosen = true;
        // Putting the instrument on the armed track moved what is played in to it.
        OnProgramThread([&] {
            const MidiInputPort* p = FirstInputPort();
            thruFollowed = p && p->thru.kind == kPortKindPlugin && Row(0) && p->thru.port == Row(0)->portChannel;
        });
        // The second row takes the first's output and plays on velto:out_1; both are armed, so
        // thru plays the first row's instrument and the second row's output.
        OnProgramThread([&] {
            TrackRecord* source = Row(0);
            TrackRecord* taker = Row(1);
            if (!source || !taker) return;
            taker->input = kInputFromTrackOutput + source->number;
            taker->input2 = 0;
            taker->portKind = kPortKindMidiDevice;
            taker->portChannel = 0;
            taker->playFlags &= static_cast<UInt8>(~kTrackBound);
            source->flags |= kTrackArmed;
            taker->flags |= kTrackArmed;
            RouteThruToArmedTracks();
        });
        stopped = !gTransportRunning;
        quiet = tap.Listen(800);
        engineStarted = WaitUntil([] { return gEngineMode.load() == 1; }, 5000);
        feeder.Send(0x90, 60, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        playing = tap.Listen(700);
        outputHeard = WaitUntil([&] { return keys.Heard(72); }, 3000);
        feeder.Send(0x80, 60, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        afterRelease = tap.Listen(600);
        Screenshot("thru-stopped");
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(thruFollowed) << "thru follows the armed track to its instrument";
    EXPECT_TRUE(stopped);
    EXPECT_LT(quiet.first, 1e-4) << "silence before a note is played";
    EXPECT_TRUE(engineStarted) << "the engine runs for the instrument while the transport is stopped";
    EXPECT_GT(playing.first, 0.05) << "the held note sounds";
    EXPECT_LT(afterRelease.first, 1e-4) << "and stops when it is let go";
    EXPECT_TRUE(outputHeard) << "the instrument's output, an octave up, came out of the taking track";
}

namespace {

// A song of one track: sixteen sixteenth notes on every eighth at 120 quarter notes a minute,
// 480 ticks a quarter note (an eighth is 0.25 s, 12000 frames at 48 kHz: 46.875 JACK periods of
// 256 frames, so notes heard at a period's start would come unevenly).
void WriteStaccatoSong(const fs::path& path)
{
    std::vector<UInt8> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    for (int i = 0; i < 16; ++i) {
        const UInt8 on[] = {static_cast<UInt8>(i == 0 ? 0x00 : 0x78), 0x90, 0x3C, 0x64, 0x78, 0x80, 0x3C, 0x00};
        track.insert(track.end(), std::begin(on), std::end(on));
    }
    const UInt8 end[] = {0x00, 0xFF, 0x2F, 0x00};
    track.insert(track.end(), std::begin(end), std::end(end));
    std::vector<UInt8> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const UInt32 n = static_cast<UInt32>(track.size());
    for (int k = 3; k >= 0; --k) file.push_back(static_cast<UInt8>(n >> (8 * k)));
    file.insert(file.end(), track.begin(), track.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

// The samples where a note starts: sound after at least 1000 silent samples.
std::vector<size_t> Onsets(const std::vector<float>& samples)
{
    std::vector<size_t> at;
    size_t silent = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.1f) {
            if (silent >= 1000) at.push_back(i);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return at;
}

}  // namespace

// The song's notes reach the instrument at the frames of their ticks inside the audio blocks.
TEST(InstrumentRoad, TheSongsNotesSoundAtTheirFramesInsideTheBlocks)
{
    UsePlugins(velto::test::BinDir() / "test-plugins", {"Veltosynth.so"});
    const fs::path song = velto::test::TestHome() / "staccato.mid";
    WriteStaccatoSong(song);
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false, chosen = false, connected = false;
    std::vector<float> heard;
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow && gEffectsWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        OnProgramThread([] {
            for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
                if (GetNthTrackRecord(i)->events.get()) {
                    SelectTrackRecord(i);
                    break;
                }
            ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL);
            BringWindowToTop(gEffectsWindow->window);
        });
        if (!ClickEffectsRow(0) || !ChoosePlugin("Veltosynth", "chooser-staccato")) return;
        chosen = true;
        if (!ClickTransport(kTransportButton1) || !WaitUntil([] { return gTransportRunning != 0; })) return;
        heard = tap.Capture(4500);
        ClickTransport(kTransportButton1 + 1);
        WaitUntil([] { return !gTransportRunning; });
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(chosen);
    const std::vector<size_t> onsets = Onsets(heard);
    ASSERT_GE(onsets.size(), 10u) << "notes heard in 4.5 s";
    // The notes start at the frames of their ticks inside the blocks, not at the blocks' starts:
    // notes given at a block's start are whole blocks apart (multiples of the 256-frame period,
    // or of the engine's 64-frame sub-block), and an eighth, 12000 frames, is none. (The eighths
    // are 12000 frames when the transport's clock and the audio device's keep the same time; the
    // JACK server's dummy device does not on a loaded machine, and the block clock follows the
    // transport's pace, so their lengths are not checked here.)
    int wholeBlocks = 0;
    std::string shown;
    for (size_t i = 1; i < onsets.size(); ++i) {
        const size_t d = onsets[i] - onsets[i - 1];
        if (d % 64 == 0) ++wholeBlocks;
        shown += std::to_string(d) + " ";
    }
    EXPECT_LE(wholeBlocks, 1) << "the eighths between the onsets: " << shown;
}

// A section whose track plays the tests' own synth, copied into another section's track by a
// drag from the Sections window with Alt held: the copy gets an instrument of its own. The copy
// undone with Ctrl+Z, the original section chosen in the Sections window plays its instrument
// into JACK.
TEST(InstrumentRoad, ACopiedSectionUndoneLeavesTheOriginalPlayingItsInstrument)
{
    UsePlugins(velto::test::BinDir() / "test-plugins", {"Veltosynth.so"});
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioTap tap;
    ASSERT_TRUE(tap.open());

    bool jackChosen = false;
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    bool connected = false, made = false, shown = false, copied = false, ownInstrument = false, undone = false,
         chosen = false;
    std::pair<double, double> heard{0, 0};
    velto::test::RunProgram("", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow; }, 30000)) return;
        connected = tap.ConnectProgram();
        // The song: section 0 "Bass" with notes on a track that plays the synth; section 1, the
        // current one, with an empty track.
        OnProgramThread([&] {
            SInt32 synth = -1;
            for (SInt32 i = 0; i < PluginCount(); ++i)
                if (PluginInfoName(PluginInfoAt(i)).find("Veltosynth") != std::string::npos) synth = i;
            if (synth < 0) return;
            SelectTrackRecord(0);
            std::memcpy(gCurrentSection->name, "\x04" "Bass", 5);
            for (int i = 0; i < 8; ++i) InsertNote(1 + i * 384, 0, static_cast<UInt8>(48 + i), 100, 300);
            RecalcTrackLength(true);
            made = InsertPluginOnTrack(gCurrentTrack, synth, false) == noErr && TrackChain(gCurrentTrack) &&
                   SelectSectionRow(1);
        });
        if (!made) return;
        shown = velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+j"}) &&
                WaitUntil([] { return gGraphicEditorWindow && IsWindowVisible(gGraphicEditorWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000) && Xdotool({"key", "ctrl+y"}) &&
                WaitUntil([] { return gSectionsWindow && IsWindowVisible(gSectionsWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        if (!shown) return;
        POINT from{}, to{}, bass{};
        OnProgramThread([&] {
            from = POINT{150, kSectionsHeaderHeight + kSectionsRowHeight / 2};
            bass = from;
            ClientToScreen(gSectionsWindow->window, &from);
            ClientToScreen(gSectionsWindow->window, &bass);
            RECT c{};
            GetClientRect(gGraphicEditorWindow->window, &c);
            to = POINT{c.right - 160, PaneTop(0) + kPaneTitleHeight + 40};
            ClientToScreen(gGraphicEditorWindow->window, &to);
        });
        const POINT mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
        // Alt held at the drop: a copy of its own, not a linked copy.
        auto copyChain = [] {
            PluginInstance* chain = nullptr;
            OnProgramThread([&] {
                TrackRecord* t = gSectionTable[1] ? reinterpret_cast<TrackRecord*>(*gSectionTable[1] + kSectionHeaderSize)
                                                  : nullptr;
                Handle copy = t && t->subCount > 0 ? TrackSubSections(t)[0].section.get() : nullptr;
                if (copy && !(reinterpret_cast<SectionHeader*>(*copy)->flags & kSectionLinked))
                    chain = TrackChain(reinterpret_cast<TrackRecord*>(*copy + kSectionHeaderSize));
            });
            return chain;
        };
        copied = Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y)}) && Xdotool({"keydown", "alt"}) &&
                 velto::test::DragThrough({{from.x, from.y}, {from.x + 8, from.y + 3}, {mid.x, mid.y}, {to.x, to.y}}) &&
                 Xdotool({"keyup", "alt"}) && WaitUntil([&] { return copyChain() != nullptr; }, 8000);
        Screenshot("section-copy-dropped");
        if (copied) {
            PluginInstance* copy = copyChain();
            OnProgramThread([&] {
                const auto* t = reinterpret_cast<TrackRecord*>(*gSectionTable[0] + kSectionHeaderSize);
                ownInstrument = TrackChain(t) && TrackChain(t) != copy;
            });
        }
        undone = velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+z"}) &&
                 WaitUntil([&] { return copyChain() == nullptr; }, 8000);
        // The original section chosen by a click on its name, then played.
        chosen = velto::test::WaitUntilOnScreen(gSectionsWindow->window) && ClickAt(bass.x, bass.y) &&
                 WaitUntil([] { return gCurrentSectionIndex == 0; });
        Screenshot("section-copy-undone");
        OnProgramThread([] {
            TrackRecord* t = GetNthTrackRecord(0);
            std::printf("DIAG section %d kind %d port %d/%d chain %p byId %p count %d\n", int(gCurrentSectionIndex), int(t->kind),
                        int(t->portKind), int(t->portChannel), (void*)TrackChain(t), (void*)FindPluginInstanceById(t->portChannel),
                        int(gCurrentSection->trackCount));
        });
        if (chosen) heard = PlayAndListen(tap);
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(made) << "the synth on the Bass section's track";
    ASSERT_TRUE(shown);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(ownInstrument) << "the copy's instrument is an instance of its own";
    EXPECT_TRUE(undone);
    ASSERT_TRUE(chosen);
    EXPECT_GT(heard.first, 0.01) << "the original section plays its instrument";
}

namespace {

// With a program menu shown, clicks its item `index`.
bool ClickPopupItem(int index)
{
    HWND popup = nullptr;
    if (!WaitUntil([&] { return gPopupWindow && (popup = gPopupWindow->window) && IsWindowVisible(popup); }) ||
        !WaitUntilOnScreen(popup))
        return false;
    const PopupLayout l = CurrentPopupLayout();
    RECT r{};
    GetWindowRect(popup, &r);
    const int column = index / std::max(l.itemsPerColumn, 1), row = index % std::max(l.itemsPerColumn, 1);
    return ClickAt(r.left + column * l.columnWidth + l.columnWidth / 2, r.top + 4 + row * l.rowHeight + l.rowHeight / 2) &&
           WaitUntil([&] { return !IsWindowVisible(popup); });
}

// The popup item whose text is `text`, -1 none.
int PopupItemNamed(const std::string& text)
{
    for (int i = 0; i < CountPopupItems(); ++i) {
        Str255 t;
        GetPopupItemText(i, t);
        if (std::string(reinterpret_cast<const char*>(t + 1), t[0]) == text) return i;
    }
    return -1;
}

// Opens the program menu of the current track's first plug-in from its cell in the
// Effects/Synths window.
bool OpenProgramMenu()
{
    HWND w = gEffectsWindow ? gEffectsWindow->window : nullptr;
    if (!w || !WaitUntilOnScreen(w)) return false;
    RECT client{};
    GetClientRect(w, &client);
    const EffectsRowLayout l = EffectsRowColumns(static_cast<short>(client.left), static_cast<short>(client.right));
    POINT p{(l.programLeft + l.programRight) / 2, kEffectsHeaderHeight + kEffectsRowHeight / 2};
    ClientToScreen(w, &p);
    return ClickAt(p.x, p.y) &&
           WaitUntil([] { return gPopupWindow && gPopupWindow->window && IsWindowVisible(gPopupWindow->window); });
}

std::vector<float> FirstPluginValues()
{
    std::vector<float> v;
    OnProgramThread([&] {
        PluginInstance* p = TrackChain(gCurrentTrack);
        AEffect* e = p ? p->effect : nullptr;
        for (VstInt32 i = 0; e && i < e->numParams; ++i) v.push_back(e->getParameter(e, i));
    });
    return v;
}

}  // namespace

TEST(InstrumentRoad, ThePlugInsWindowFindsAnInstrumentAndItsProgramMenuSavesAndRestoresAPreset)
{
    if (!fs::exists(kDebianVst / "amsynth_vst.so") || !fs::exists(kDebianVst / "Kars-vst.so"))
        GTEST_SKIP() << "amsynth and dpf-plugins-vst are not installed";
    UsePlugins(kDebianVst, {"amsynth_vst.so", "Kars-vst.so"});
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());

    bool jackChosen = false;
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    size_t listed = 0, filtered = 0;
    bool inserted = false, chosen = false, saved = false, restored = false;
    std::vector<float> chosenValues, otherValues, restoredValues;
    fs::path preset;
    velto::test::RunProgram("", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gPluginsWindow && gEffectsWindow; }, 30000)) return;
        // Windows > Plug-Ins (Ctrl+9) lists both plug-ins; the search field keeps amsynth.
        Xdotool({"key", "ctrl+9"});
        if (!WaitUntil([] { return IsWindowVisible(gPluginsWindow->window) != 0; }) || !WaitUntilOnScreen(gPluginsWindow->window))
            return;
        OnProgramThread([&] { listed = PluginDisplayOrder().size(); });
        HWND field = GetDlgItem(gPluginsWindow->window, kPluginsSearchId);
        HWND list = GetDlgItem(gPluginsWindow->window, kPluginsListId);
        if (!field || !list || !WaitUntilOnScreen(field)) return;
        Screenshot("plugins-window");
        const POINT f = CenterOf(field);
        ClickAt(f.x, f.y);
        Xdotool({"type", "--delay", "40", "amsy"});
        WaitUntil([&] {
            OnProgramThread([&] { filtered = PluginDisplayOrder().size(); });
            return filtered == 1;
        });
        Screenshot("plugins-window-search");
        // A double click on its row puts it on the current track.
        RECT row{LVIR_BOUNDS, 0, 0, 0};
        SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
        POINT at{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
        ClientToScreen(list, &at);
        Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat", "2", "--delay", "80", "1"});
        inserted = WaitUntil([] {
            bool one = false;
            OnProgramThread([&] { one = CountPluginChain(TrackChain(gCurrentTrack)) == 1; });
            return one;
        });
        if (!inserted) return;
        OnProgramThread([] { ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL); BringWindowToTop(gEffectsWindow->window); });
        // The fourth factory program, chosen from the menu.
        if (!OpenProgramMenu()) return;
        std::string fourth;
        OnProgramThread([&] {
            PluginInstance* p = TrackChain(gCurrentTrack);
            if (p && p->factoryPrograms.programs.size() > 3) fourth = p->factoryPrograms.programs[3].name;
        });
        Screenshot("program-menu");
        const int fourthItem = PopupItemNamed(fourth);
        if (fourth.empty() || fourthItem < 0 || !ClickPopupItem(fourthItem)) return;
        OnProgramThread([&] { chosen = TrackChain(gCurrentTrack)->currentProgram == 3; });
        chosenValues = FirstPluginValues();
        // Saved as a preset through the Save dialog, in the plug-in's presets folder...
        OnProgramThread([&] {
            const PluginInfo* info = GetPluginInfo(TrackChain(gCurrentTrack));
            if (info) preset = fs::path(PresetFolderOfPlugin(GetPluginFileSpec(info), PluginInfoName(info))) / "Bright One.fxp";
        });
        if (preset.empty() || !OpenProgramMenu() || !ClickPopupItem(0)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Xdotool({"key", "ctrl+a"});
        Xdotool({"type", "--delay", "30", "Bright One"});
        Xdotool({"key", "Return"});
        saved = WaitUntil([&] { return fs::exists(preset); });
        // ... another program ...
        if (!OpenProgramMenu() || !ClickPopupItem(PopupItemNamed("-- Factory Slots --") + 1)) return;
        otherValues = FirstPluginValues();
        // ... and the preset, listed among the additional programs, brings the values back.
        if (!OpenProgramMenu()) return;
        Screenshot("program-menu-preset");
        const int presetItem = PopupItemNamed("Bright One");
        if (presetItem < 0 || !ClickPopupItem(presetItem)) return;
        restoredValues = FirstPluginValues();
        OnProgramThread([&] { restored = CurrentProgramName(TrackChain(gCurrentTrack)) == "Bright One"; });
        Screenshot("program-restored");
    }, false);
    if (setup.joinable()) setup.join();

    ASSERT_TRUE(jackChosen);
    EXPECT_EQ(listed, 2u);
    EXPECT_EQ(filtered, 1u);
    ASSERT_TRUE(inserted);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(restored);
    ASSERT_FALSE(chosenValues.empty());
    EXPECT_NE(otherValues, chosenValues);
    ASSERT_EQ(restoredValues.size(), chosenValues.size());
    for (size_t i = 0; i < chosenValues.size(); ++i) EXPECT_NEAR(restoredValues[i], chosenValues[i], 1e-4) << i;
}
