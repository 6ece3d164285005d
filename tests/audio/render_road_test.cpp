// Offline rendering as a musician does it, in the whole program on a real display with a JACK
// server (dummy backend): amsynth on the song's melody track and an audio track beside it;
// File > Mix or Render Tracks... mixes both to a file and a new track that plays; Freeze...
// renders the instrument's track into its frozen file, which plays instead of the instrument
// through a strip of its own on the instrument's output (its fader at the bottom silences it);
// Thaw while the song plays gives the instrument back; Normalize Mixer Faders scales the faders
// by the mix's peak.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/MixerValues.h"
#include "audio/OfflineRender.h"
#include "audio/RunControl.h"
#include "editors/edit_services.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/Windows.h"
#include "plugins/EffectsWindow.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/AppGlobals.h"
#include "shell/PopupMenu.h"
#include "songdb/Conductor.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "shell/WindowKinds.h"
#include "tests/midi/road_helpers.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
using velto::test::ClickAt;
using velto::test::OnProgramThread;
using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using namespace road;

namespace {

// The test skips itself when amsynth is not in this folder. Otherwise it copies the plug-in into
// the test home, so this folder is only read.
const fs::path kDebianVst = "/usr/lib/vst";
constexpr int kDeviceCombo = 19;
// Menu command numbers, sent to the main window as WM_COMMAND.
constexpr WPARAM kMixOrRender = 1015, kFreeze = 1133, kThaw = 1134, kNormalize = 1306;

// The loudness of the program's left output, period by period.
class Tap {
public:
    // client_ ends up null when no server runs (JackNoStartServer keeps the library from launching
    // one) or when activation fails. Connect then returns false and Loudest returns 0. The port
    // and the callback are set up before jack_activate, because Process may run as soon as the
    // client is active and it reads in_.
    Tap()
    {
        client_ = jack_client_open("rendertap", JackNoStartServer, nullptr);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, Process, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~Tap()
    {
        if (client_) jack_client_close(client_);
    }
    // jack_connect takes the source port first. The program's output port has to exist already, so
    // the test calls this once the program has started with JACK chosen.
    bool Connect() { return client_ && jack_connect(client_, "velto-audio:out_0", "rendertap:in") == 0; }
    // Restarts the peak, then sleeps on the calling thread while JACK's thread raises it through
    // Process. The result is the largest absolute sample, not an average. At 48000 Hz and 256
    // frames, a window of 1000 ms spans about 187 periods.
    double Loudest(int ms)
    {
        peak_.store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return peak_.load();
    }

private:
    // Runs on JACK's real-time thread, so it must not lock, allocate or block. It hands its result
    // over through peak_ alone. Returning 0 tells JACK the period went well.
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<Tap*>(arg);
        const auto* s = static_cast<const float*>(jack_port_get_buffer(self->in_, n));
        double p = self->peak_.load();
        for (jack_nframes_t i = 0; i < n; ++i) p = std::max(p, static_cast<double>(std::abs(s[i])));
        self->peak_.store(p);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    // Atomic because JACK's thread writes it while the test's thread resets and reads it.
    std::atomic<double> peak_{0};
};

// Makes up to 20 attempts with 3 s between them, so at most 57 s of sleeping. The result is not
// null, but after the last attempt it may hold a server that does not run, so the caller has to
// check running().
std::unique_ptr<velto::test::JackServer> StartJackServer()
{
    std::unique_ptr<velto::test::JackServer> server;
    for (int attempt = 0; attempt < 20 && !(server && server->running()); ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::seconds(3));
        // The failed server is destroyed before the next one is built. Assigning alone would build
        // the new one while the old one still existed.
        server.reset();
        server = std::make_unique<velto::test::JackServer>(48000, 256);
    }
    return server;
}

// Meant for a thread of its own, started before the program: it polls up to 60 s for the dialog to
// appear. It returns true only when the JACK row was picked and the dialog closed.
bool ChooseJackInAudioSetup()
{
    HWND dialog = nullptr;
    if (!WaitUntil([&] { return (dialog = ShownDialog("Audio Setup")) != nullptr; }, 60000) || !WaitUntilOnScreen(dialog))
        return false;
    HWND combo = GetDlgItem(dialog, kDeviceCombo);
    const std::vector<std::string> items = ComboItems(combo);
    int row = -1;
    // rfind with position 0 matches only at the start of the text, so this takes the first row
    // that begins with the prefix and leaves row at -1 when there is none.
    for (size_t i = 0; i < items.size() && row < 0; ++i)
        if (items[i].rfind("JACK Audio Connection Kit - ", 0) == 0) row = static_cast<int>(i);
    const bool ok = row >= 0 && ClickComboRow(combo, row) && WaitUntilOnScreen(dialog) && ClickItem(dialog, IDOK);
    const bool closed = WaitUntil([] { return ShownDialog("Audio Setup") == nullptr; });
    // A choice that failed would leave the dialog up, so it is cancelled. The function still
    // returns false then.
    if (!closed) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    return ok && closed;
}

// Picks the plug-in with real clicks: on the first row of the effects window, then on the item in
// the popup that opens. True means the popup has closed again; the loading of the plug-in is not
// checked here.
bool ChooseAmsynth()
{
    HWND w = gEffectsWindow ? gEffectsWindow->window : nullptr;
    if (!w || !WaitUntilOnScreen(w)) return false;
    // The middle of the first row under the header, in client coordinates. ClickAt is given screen
    // coordinates, hence the conversion.
    POINT p{60, kEffectsHeaderHeight + kEffectsRowHeight / 2};
    ClientToScreen(w, &p);
    if (!ClickAt(p.x, p.y)) return false;
    HWND popup = nullptr;
    if (!WaitUntil([&] { return gPopupWindow && (popup = gPopupWindow->window) && IsWindowVisible(popup); }) ||
        !WaitUntilOnScreen(popup))
        return false;
    int index = -1;
    for (int i = 0; i < CountPopupItems() && index < 0; ++i) {
        Str255 text;
        GetPopupItemText(i, text);
        // A Str255 holds its length in byte 0 and its characters from byte 1 on, without a
        // terminating zero to rely on.
        const std::string item(reinterpret_cast<const char*>(text + 1), text[0]);
        if (item.find("amsynth") != std::string::npos && item.find("...") != std::string::npos && IsPopupItemEnabled(i)) index = i;
    }
    if (index < 0) return false;
    const PopupLayout l = CurrentPopupLayout();
    RECT r{};
    GetWindowRect(popup, &r);
    // The popup fills column by column: with 10 items per column, index 23 lies in column 2, row
    // 3. The max keeps a layout of 0 items per column from dividing by zero.
    const int column = index / std::max(l.itemsPerColumn, 1), row = index % std::max(l.itemsPerColumn, 1);
    return ClickAt(r.left + column * l.columnWidth + l.columnWidth / 2, r.top + 4 + row * l.rowHeight + l.rowHeight / 2) &&
           WaitUntil([&] { return !IsWindowVisible(popup); });
}

// Opens a dialog through its menu command and presses `button` there.
bool RunDialog(WPARAM command, const char* title, int button, const char* shot)
{
    // Posted, not sent: SendMessage would return only after the command had been handled, and this
    // thread has to press the dialog's button in the meantime.
    PostMessageA(gMainWindow, WM_COMMAND, command, 0);
    HWND dialog = nullptr;
    if (!WaitUntil([&] { return (dialog = ShownDialog(title)) != nullptr; }, 20000) || !WaitUntilOnScreen(dialog)) return false;
    Screenshot(shot);
    // True means the dialog has gone, not that its work is done. The callers wait for the render's
    // outcome themselves.
    return ClickItem(dialog, button) && WaitUntil([&] { return ShownDialog(title) == nullptr; }, 60000);
}

bool ClickTransport(int control)
{
    const Rect r = TransportControlRect(control);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(gTransportWindow->window, &p);
    return ClickAt(p.x, p.y);
}

void SelectTracks(std::initializer_list<UInt16> numbers)
{
    // The selection belongs to the program, so it is replaced on the program's thread. first and
    // last become the lowest and highest number whatever the order given: {5, 2} sets both to 5,
    // then lowers first to 2. The flag lets the first number set both ends regardless of what an
    // empty TrackSet holds.
    OnProgramThread([&] {
        gTrackSelection = TrackSet{};
        bool first = true;
        for (UInt16 n : numbers) {
            TrackSetAdd(gTrackSelection, n);
            if (first || n < gTrackSelection.first) gTrackSelection.first = n;
            if (first || n > gTrackSelection.last) gTrackSelection.last = n;
            first = false;
        }
    });
}

float FilePeak(const fs::path& p)
{
    std::string out;
    // ffmpeg writes its log to the error output, so 2>&1 is needed to catch the line with
    // max_volume.
    velto::test::RunCommand({"sh", "-c", "ffmpeg -v info -i \"" + p.string() + "\" -af volumedetect -f null - 2>&1"}, &out);
    const size_t at = out.find("max_volume: ");
    // No such line, as when the file is missing, counts as silence, which fails the caller's
    // comparison.
    if (at == std::string::npos) return 0.0f;
    // Skips the 12 characters of the label and turns decibels into a linear level: -6.0 dB gives
    // 10^(-0.3), about 0.5. stof stops at the unit behind the number.
    return std::pow(10.0f, std::stof(out.substr(at + 12)) / 20.0f);
}

// The path the file dialog hook answers with. While it is empty the hook returns false, so a file
// dialog gets no file.
std::string gAnswer;

}  // namespace

TEST(RenderRoad, MixFreezeThawAndNormaliseASongWithAnInstrumentAndAnAudioTrack)
{
    if (!fs::exists(kDebianVst / "amsynth_vst.so")) GTEST_SKIP() << "amsynth is not installed";
    const fs::path vst = velto::test::TestHome() / "vst";
    fs::create_directories(vst);
    fs::copy_file(kDebianVst / "amsynth_vst.so", vst / "amsynth_vst.so", fs::copy_options::overwrite_existing);
    // Set before the program starts, so that its plug-in search looks in the folder holding the
    // copied amsynth.
    setenv("VST_PATH", vst.c_str(), 1);
    const fs::path folder = velto::test::TestHome() / "render road";
    fs::create_directories(folder);
    const fs::path tone = folder / "Bass Line.wav";
    // Three seconds of a stereo sine with a peak of 0.25. The check of the mix at the end relies
    // on that level: only something added to the tone lifts the peak above it.
    ASSERT_EQ(velto::test::RunCommand({"sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", tone.string(), "synth", "3",
                                       "sine", "110", "vol", "0.25"}),
              0);
    const fs::path mix = folder / "Song Mix.caf";
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        *out = gAnswer;
        *index = 1;
        return !gAnswer.empty();
    });

    // Declared before the tap, so it is destroyed after it: the JACK client closes while its
    // server still exists.
    std::unique_ptr<velto::test::JackServer> server = StartJackServer();
    ASSERT_TRUE(server->running());
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    Tap tap;
    bool jackChosen = false;
    // The dialog has to be answered while the program starts, before the body below can go on.
    // jackChosen is written by this thread and may be read only after the join.
    std::thread setup([&] { jackChosen = ChooseJackInAudioSetup(); });
    bool instrument = false, mixed = false, frozen = false, thawed = false, normalised = false;
    SInt16 melody = -1, audio = -1;
    UInt16 tracksBeforeMix = 0, tracksAfterMix = 0;
    bool newTrackPlays = false, frozenHasAudio = false, stillPlaying = false;
    // The starting values are ones that fail: silence where sound is expected and a level of 1
    // where silence is. A step that is never reached therefore cannot pass.
    double frozenLoudness = 0, thawedLoudness = 0, stripDownLoudness = 1;
    SInt32 frozenStrip = -1;
    UInt8 frozenStripKind = 0;
    SInt32 gainBefore = 0, gainAfter = 0;
    float peakBefore = 0;
    const std::string song = velto::test::Fixture("smf/abc2midi_jig.mid").string();
    // The body drives the program from outside its thread and goes through OnProgramThread to
    // touch the song. It returns early when a step fails; the assertions after the run then report
    // what was not reached.
    velto::test::RunProgram("\"" + song + "\"", [&] {
        setup.join();
        if (!jackChosen || !WaitUntil([] { return gStartupComplete && gTransportWindow && gEffectsWindow; }, 30000)) return;
        tap.Connect();
        OnProgramThread([&] {
            // The first track with an event list serves as the melody track. It is made current
            // before the plug-in is chosen in the effects window.
            for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
                if (GetNthTrackRecord(i)->events.get()) {
                    SelectTrackRecord(i);
                    melody = static_cast<SInt16>(GetNthTrackRecord(i)->number);
                    break;
                }
        });
        // ChooseAmsynth clicks at screen positions, so the window must be visible and in front.
        OnProgramThread([] { ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL); BringWindowToTop(gEffectsWindow->window); });
        if (!(instrument = ChooseAmsynth())) return;
        OnProgramThread([&] {
            const FSSpec spec = [&] {
                FSSpec s{};
                const std::string t = tone.string();
                // The name's length is a single byte, so the path must fit in 255 bytes.
                s.name[0] = static_cast<UInt8>(t.size());
                std::memcpy(s.name + 1, t.data(), t.size());
                return s;
            }();
            if (ImportAudioFile(&spec, false, false, true, 0, false) == noErr) audio = static_cast<SInt16>(gCurrentTrack->number);
            // The song keeps its audio in a folder of its own.
            const std::string audioFolder = (folder / "Audio").string();
            fs::create_directories(audioFolder);
            NativePathNameToFSSpec(audioFolder.c_str(), &gDocAudioFolder, 0);
            // The first eight seconds.
            gSelectionStart.tick = 1;
            // Eight seconds at two beats of 384 ticks each make 6144 ticks; counting starts at
            // tick 1, so the end is tick 6145.
            gSelectionEnd.tick = 1 + 8 * 2 * 384;
            gRenderSettings.destination = 2;  // "To Track and File"
            // Taken after the import and before the render, so that a changed count can only come
            // from the mix's new track.
            tracksBeforeMix = gCurrentSection->trackCount;
        });
        if (audio < 0) return;
        SelectTracks({static_cast<UInt16>(melody), static_cast<UInt16>(audio)});

        // File > Mix or Render Tracks..., "Mix": the file and a new track.
        gAnswer = mix.string();
        mixed = RunDialog(kMixOrRender, "Mix or Render Audio Tracks", 1, "mix-dialog");
        // The render runs once the dialog has closed; it ends with the new track.
        mixed = mixed && WaitUntil([&] {
            bool done = false;
            OnProgramThread([&] { done = gCurrentSection->trackCount != tracksBeforeMix; });
            return done;
        }, 120000);
        gAnswer.clear();
        OnProgramThread([&] {
            tracksAfterMix = gCurrentSection->trackCount;
            // The render leaves its new track as the current one, so that is the track examined.
            const TrackRecord* t = gCurrentTrack;
            Handle list = t && t->audio.get() ? GetBlockSlot(t->audio.get(), kAudioStateRegions) : nullptr;
            newTrackPlays = t && t->kind == 1 && list && RegionListHasAudio(list);
        });
        Screenshot("mixed");

        // Edit > Track Operation > Freeze... on the instrument's track.
        SelectTracks({static_cast<UInt16>(melody)});
        OnProgramThread([&] { SelectTrackRecord(static_cast<UInt16>(melody)); });
        frozen = RunDialog(kFreeze, "Freeze Tracks", 1, "freeze-dialog");
        frozen = frozen && WaitUntil([&] {
            bool done = false;
            OnProgramThread([&] { done = IsTrackFrozen(GetTrackRecordByNumber(static_cast<UInt16>(melody))); });
            return done;
        }, 120000);
        OnProgramThread([&] {
            const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(melody));
            frozen = frozen && t && IsTrackFrozen(t);
            frozenHasAudio = t && t->frozen.get() && RegionListHasAudio(GetBlockSlot(t->frozen.get(), kAudioStateRegions));
            frozenStrip = FrozenTrackMixerChannel(t);
            // The strip number is signed and negative when there is none, so it is tested before
            // the cast to an unsigned index.
            if (const MixerChannel* mc = frozenStrip >= 0 ? MixerChannelAt(static_cast<UInt32>(frozenStrip)) : nullptr)
                frozenStripKind = mc->layerPortKind[0];
            // Only the frozen track sounds.
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
                if (TrackRecord* o = GetNthTrackRecord(i); o != t)
                    o->playFlags = static_cast<UInt8>(((o->playFlags | kTrackMute) & ~kTrackAudible) | kTrackAudibleChanged);
        });
        Screenshot("frozen");
        // The mixer shows the frozen audio's strip.
        OnProgramThread([] {
            ShowWindow(gMixerWindow->window, SW_SHOWNORMAL);
            BringWindowToTop(gMixerWindow->window);
            MoveWindow(gMixerWindow->window, 40, 180, 960, 450, TRUE);
            MixerScroll(129, 1 << 20);  // to the last strips
            InvalidateMixerWindow();
        });
        WaitUntilOnScreen(gMixerWindow->window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Screenshot("frozen-mixer");
        OnProgramThread([] { ShowWindow(gMixerWindow->window, SW_HIDE); });
        if (!ClickTransport(kTransportButton1) || !WaitUntil([] { return gTransportRunning != 0; })) return;
        // Gives the run time to get sound to the output before the measurement.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        frozenLoudness = tap.Loudest(2000);
        if (frozenStrip >= 0) {
            OnProgramThread([&] {
                // The song is playing, so the new gain is set in the mixer and then pushed to the
                // engine. Near silence afterwards shows that the frozen audio passes through this
                // strip and no other way.
                SetChannelGain(frozenStrip, 0);
                PushMixerChannelToEngine(frozenStrip);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stripDownLoudness = tap.Loudest(1000);
            OnProgramThread([&] {
                // 32768 is full level, so the strip is open again before the thaw.
                SetChannelGain(frozenStrip, 32768);
                PushMixerChannelToEngine(frozenStrip);
            });
        }

        // Thaw while the song plays.
        PostMessageA(gMainWindow, WM_COMMAND, kThaw, 0);
        thawed = WaitUntil([&] {
            bool done = false;
            OnProgramThread([&] { done = !IsTrackFrozen(GetTrackRecordByNumber(static_cast<UInt16>(melody))); });
            return done;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The click is made only if the run is still going. The song then goes back to tick 1, so
        // that the instrument is measured over the opening, as the frozen file was. The test has
        // not unmuted the other tracks yet.
        if (gTransportRunning) ClickTransport(kTransportButton1 + 1);
        WaitUntil([] { return !gTransportRunning; });
        OnProgramThread([] { SetPlayPosition(1); });
        if (!ClickTransport(kTransportButton1) || !WaitUntil([] { return gTransportRunning != 0; })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        thawedLoudness = tap.Loudest(2000);
        stillPlaying = gTransportRunning != 0;
        ClickTransport(kTransportButton1 + 1);
        WaitUntil([] { return !gTransportRunning; });
        OnProgramThread([] { SetPlayPosition(1); });

        // Special > Normalize Mixer Faders: the faders scale the song's peak to full scale.
        OnProgramThread([&] {
            // Undoes the muting from the freeze step, so that the other tracks count in the peak
            // that Normalize measures.
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
                if (TrackRecord* o = GetNthTrackRecord(i))
                    o->playFlags = static_cast<UInt8>(((o->playFlags & ~kTrackMute) | kTrackAudible) | kTrackAudibleChanged);
            const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(audio));
            const SInt32 strip = t ? GetTrackMixerChannelForLayer(t, 0) : -1;
            // Its fader a quarter of the way up: the mix's peak is below full scale.
            if (strip >= 0) SetChannelGain(strip, 8192);
            // Read back rather than assumed, since the expected result is computed from the gain
            // the mixer really holds.
            gainBefore = strip >= 0 ? GetChannelGain(strip) : 0;
        });
        PostMessageA(gMainWindow, WM_COMMAND, kNormalize, 0);
        // The command is only posted, so a changed fader is the sign that it has finished. Gain
        // and peak are read in one call on the program's thread, so they belong to the same
        // moment.
        normalised = WaitUntil([&] {
            OnProgramThread([&] {
                const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(audio));
                const SInt32 strip = t ? GetTrackMixerChannelForLayer(t, 0) : -1;
                gainAfter = strip >= 0 ? GetChannelGain(strip) : 0;
                peakBefore = gLastRenderPeak;
            });
            return gainAfter != gainBefore;
        }, 60000);
        Screenshot("normalised");
    }, false);
    // If the body never ran, the thread is still joinable, and destroying it in that state would
    // terminate the process.
    if (setup.joinable()) setup.join();
    // The hook is global and would otherwise go on answering file dialogs after this test.
    velto::win32::SetFileDialogHook(nullptr);

    ASSERT_TRUE(jackChosen);
    ASSERT_TRUE(instrument) << "amsynth on the melody track";
    ASSERT_GE(audio, 0);
    EXPECT_TRUE(mixed);
    std::string rate;
    velto::test::RunCommand({"soxi", "-r", mix.string()}, &rate);
    // The tool's output ends in a line break, so only the leading digits are compared.
    EXPECT_EQ(rate.substr(0, 5), "48000");
    std::string probe;
    velto::test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=channels", "-of", "csv=p=0", mix.string()}, &probe);
    EXPECT_EQ(probe.substr(0, 1), "2");
    EXPECT_GT(FilePeak(mix), 0.25f) << "the instrument and the tone together";
    EXPECT_EQ(tracksAfterMix, tracksBeforeMix + 1);
    EXPECT_TRUE(newTrackPlays);
    EXPECT_TRUE(frozen);
    EXPECT_TRUE(frozenHasAudio);
    EXPECT_GT(frozenLoudness, 0.01) << "the frozen file plays";
    ASSERT_GE(frozenStrip, 0) << "the frozen audio has a strip of its own";
    EXPECT_EQ(frozenStripKind, kPortAudioDriverId) << "on the instrument's output";
    EXPECT_LT(stripDownLoudness, 0.001) << "the frozen file plays through that strip";
    EXPECT_TRUE(thawed);
    EXPECT_GT(thawedLoudness, 0.01) << "the instrument plays again";
    EXPECT_TRUE(stillPlaying);
    EXPECT_TRUE(normalised);
    EXPECT_GT(peakBefore, 0.0f);
    // The fader scaled by the mix's peak (the mixed track plays too: the peak lies above full
    // scale and the fader comes down).
    EXPECT_NEAR(gainAfter, std::min(32768.0, gainBefore / static_cast<double>(peakBefore)), 2.0);
}
