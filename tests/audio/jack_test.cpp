// End to end through a JACK server (dummy backend): the PortAudio driver opens the server's
// device, the program's ports appear in the graph, and while the transport plays a JACK client
// feeds a sine into the program's inputs and reads its outputs. The signal passes through an
// armed, monitored audio track whose mixer channel's volume and pan are changed while it plays.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/AudioSetup.h"
#include "audio/DriverSettings.h"
#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "audio/PortAudioDriver.h"
#include "audio/RecordInput.h"
#include "audio/RunControl.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/Preferences.h"
#include "shell/GainTable.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "tests/audio/jack_probe.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

using namespace velto::test::audio;

TEST(AudioJack, MonitoredInputPlaysWithTheMixerChannelsVolumeAndPan)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::win32::UseHeadlessDisplay();
    ResetEngineForTest();

    // Start-up finds PortAudio's JACK device; Audio Setup opens it.
    const std::string label = OpenJackDevice();
    EXPECT_EQ(label.rfind("JACK Audio Connection Kit - ", 0), 0u) << label;
    ASSERT_EQ(CurrentAudioDriver(), &gPortAudioDriver);
    EXPECT_EQ(gPortAudioDriver.sampleRate, static_cast<float>(kRate));

    Probe probe;
    ASSERT_TRUE(probe.ok());
    // The program's ports, as a user finds them in the JACK graph.
    const std::string name = kPortAudioJackClientName;
    EXPECT_EQ(PortsOf(probe.client(), (name + ":.*").c_str()),
              (std::vector<std::string>{name + ":in_0", name + ":in_1", name + ":out_0", name + ":out_1"}));
    ASSERT_TRUE(WireProbe(probe));

    // An armed audio track listening to inputs L+R, bound to a mixer channel on the driver's
    // first output pair.
    TrackRecord* track = AddTrack(1, 0);
    track->kind = 1;
    track->flags = static_cast<UInt8>(track->flags | kTrackArmed | (2 << 6));
    track->playFlags = static_cast<UInt8>(track->playFlags & ~kTrackMute);
    gCurrentSection->lengthTicks = 384 * 4 * 1000;
    MixerChannel record;
    InitMixerChannel(&record, 0, kPortAudioDriverId, 0, "Audio", 0);
    ASSERT_EQ(AddMixerChannel(&record), noErr);
    const auto index = static_cast<SInt32>(gMainChannelCount) - 1;
    BindTrackToMixerChannel(static_cast<UInt32>(index));
    gInputMonitoring = true;

    StartPlayback();
    IdleFor(std::chrono::milliseconds(300));
    ASSERT_TRUE(AudioEngineRunning());
    ASSERT_EQ(PortAudioState(), kPaRunning);

    struct Case {
        SInt16 volume, pan;
    };
    MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(index));
    std::vector<float> left, right;
    int retries = 0;
    for (const Case& k : {Case{127, 64}, Case{100, 64}, Case{127, 96}, Case{90, 20}, Case{127, 0}}) {
        mc->volume = k.volume;
        mc->pan = k.pan;
        PushMixerChannelToEngine(index);
        IdleFor(std::chrono::milliseconds(200));
        // 100 ms (100 whole periods of the sine) without an xrun; a loaded machine may need
        // several tries.
        bool clean = false;
        for (int tries = 0; tries < 50 && !clean; ++tries) {
            TransportIdle();
            clean = probe.Next(kRate / 10, &left, &right);
            retries += clean ? 0 : 1;
        }
        ASSERT_TRUE(clean) << "no 100 ms without an xrun";
        SInt32 gl = 0, gr = 0;
        PanGains(GainTable[k.volume], k.pan, &gl, &gr);
        const double inRms = kAmplitude / std::sqrt(2.0);
        for (auto [heard, gain, side] : {std::tuple{&left, gl, "left"}, std::tuple{&right, gr, "right"}}) {
            if (gain == 0) {
                EXPECT_LT(Rms(*heard), 1e-6) << side << " volume " << k.volume << " pan " << k.pan;
                continue;
            }
            EXPECT_NEAR(Decibels(Rms(*heard) / inRms), Decibels(gain / 32768.0), 0.1)
                << side << " volume " << k.volume << " pan " << k.pan;
        }
        // No gaps: every period of the output has its peak.
        for (size_t p = 0; p + 48 <= left.size() && gl > 0; p += 48) {
            float peak = 0.0f;
            for (size_t i = p; i < p + 48; ++i) peak = std::max(peak, std::abs(left[i]));
            ASSERT_GT(peak, 0.9f * kAmplitude * static_cast<float>(gl) / 32768.0f) << "period at " << p;
        }
    }

    RecordProperty("windows_with_an_xrun", retries);
    RecordProperty("worst_callback_us", static_cast<int>(PortAudioWorstCallbackNanoseconds() / 1000));
    // The run ends with the transport; the engine goes back to monitoring the armed input.
    StopPlayback(1);
    EndPlayback(0);
    IdleFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(AudioEngineRunning());
    EXPECT_EQ(gPendingEngineError.load(), 0);
    StopAudioEngine();
    ShutdownAudioDrivers();
    ReleaseAudioEngine();
    EXPECT_EQ(PortAudioState(), kPaClosed);
}

namespace {
using Answer = std::function<void(HWND dialog, UINT id)>;
void Dispatch(HWND dialog, UINT id, void* data) { (*static_cast<Answer*>(data))(dialog, id); }

std::vector<std::string> ComboTexts(HWND dialog, int item)
{
    std::vector<std::string> texts;
    const LRESULT n = SendDlgItemMessageA(dialog, item, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        char text[300] = {};
        SendDlgItemMessageA(dialog, item, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        texts.emplace_back(text);
    }
    return texts;
}
}  // namespace

// Audio Setup as a user meets it at the first start: the JACK device is listed, choosing it
// opens it (the rates it takes are offered), and OK keeps it in the driver's settings.
TEST(AudioJack, AudioSetupListsTheJackDeviceAndOpensIt)
{
    namespace fs = std::filesystem;
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::win32::UseHeadlessDisplay();
    fs::path app = velto::test::TestHome() / "velto";
    { std::FILE* f = std::fopen(app.c_str(), "wb"); if (f) std::fclose(f); }
    fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
    FSSpec spec{};
    NativePathNameToFSSpec(app.c_str(), &spec, 0);
    const ResFileRefNum fork = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(fork, kResFileNotOpened);
    gAppResFile = fork;
    InstallDialogTemplateLoader();
    ResetEngineForTest();
    gAudioDriverId = 0;
    gAudioDriverList = nullptr;
    ProbeAudioDrivers();
    ASSERT_TRUE(AnyAudioDevices());

    std::vector<std::string> devices, rates;
    std::vector<UINT> shown;
    Answer answer = [&](HWND d, UINT id) {
        shown.push_back(id);
        if (id != 140) {
            EndDialog(d, IDCANCEL);
            return;
        }
        devices = ComboTexts(d, 19);
        const auto jack = std::find_if(devices.begin(), devices.end(),
                                       [](const std::string& s) { return s.rfind("JACK Audio Connection Kit - ", 0) == 0; });
        ASSERT_NE(jack, devices.end());
        SendDlgItemMessageA(d, 19, CB_SETCURSEL, static_cast<WPARAM>(jack - devices.begin()), 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(19, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(d, 19)));
        rates = ComboTexts(d, 17);
        SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0);
    };
    velto::win32::SetModalDialogHook(Dispatch, &answer);
    RunAudioSetupDialog(nullptr);
    velto::win32::SetModalDialogHook(nullptr, nullptr);

    EXPECT_EQ(shown, std::vector<UINT>{140});
    EXPECT_NE(std::find(rates.begin(), rates.end(), "48000"), rates.end());
    EXPECT_EQ(gAudioDriverId, static_cast<UInt32>(kPortAudioDriverId));
    EXPECT_EQ(OpenPortAudioDeviceName(), "system");
    EXPECT_EQ(PortAudioState(), kPaIdle);  // the stream runs, silent, until a run starts
    PortAudioSettings saved;
    ASSERT_TRUE(LoadDriverSettings(&saved, sizeof saved, kPortAudioDriverId));
    EXPECT_STREQ(saved.outputDevice, "system");
    EXPECT_EQ(saved.hostApiType, kHostApiJack);
    ShutdownAudioDrivers();
    ReleaseAudioEngine();
    ClosePrefsFiles();
    CloseResFile(fork);
}
