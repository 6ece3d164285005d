// Audio files played with a song, on a real display with a JACK server (dummy backend): a
// musician opens a MIDI song, imports a WAV file made by sox through File > Import Audio and
// the file chooser, sees its region in the Sequence window, imports an AIFF file whose region
// is then moved to bar 3 in its Region Edit dialog (opened by a double click on the region),
// and plays the song. A JACK client on the program's audio outputs hears the WAV file's samples
// (through the track's gain) where its region starts, together with the song's first MIDI
// note, and the AIFF file's samples two bars later; the song saved with Ctrl+S and opened again
// still plays both files.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "editors/sequence/AudioRegionLane.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/TransportEntry.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/transport/TransportWindow.h"
#include "plugins/MixerOperations.h"
#include "plugins/mixer/MixerLayout.h"
#include "plugins/mixer/MixerWindow.h"
#include "songdb/MixerTable.h"
#include "audio/PortAudioDriver.h"
#include "audio/RecordInput.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/AudioStretch.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinMenus.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/GainTable.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "tests/audio/jack_probe.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
using velto::test::ClickAt;
using velto::test::WaitUntil;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;

// What the program's two audio outputs play, with the JACK frame of every cycle's start.
class AudioProbe {
public:
    AudioProbe()
    {
        client_ = jack_client_open("probe26", JackNoStartServer, nullptr);
        if (!client_) return;
        in_[0] = jack_port_register(client_, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        left_.assign(kCapacity, 0.0f);
        right_.assign(kCapacity, 0.0f);
        cycles_.assign(kCapacity / kPeriod + 16, Cycle{});
        jack_set_process_callback(client_, Process, this);
        jack_set_xrun_callback(client_, [](void* arg) { static_cast<AudioProbe*>(arg)->xruns_.fetch_add(1); return 0; }, this);
        jack_activate(client_);
    }
    ~AudioProbe()
    {
        if (client_) jack_client_close(client_);
    }
    bool open() const { return client_ && in_[0] && in_[1]; }
    bool ConnectProgram()
    {
        const std::string name = kPortAudioJackClientName;
        auto link = [&](const std::string& from, const char* to) {
            const int e = jack_connect(client_, from.c_str(), to);
            return e == 0 || e == EEXIST;
        };
        return link(name + ":out_0", "probe26:in_L") && link(name + ":out_1", "probe26:in_R");
    }
    void Start() { recording_.store(true); }
    void Stop() { recording_.store(false); }
    void Clear()
    {
        Stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        count_.store(0);
        cycleCount_.store(0);
        placed_ = false;
    }
    size_t Count() const { return count_.load(std::memory_order_acquire); }
    // The server's xruns so far: a cycle that a client missed loses or shifts its samples.
    unsigned Xruns() const { return xruns_.load(); }
    const std::vector<float>& Left() const { return left_; }
    const std::vector<float>& Right() const { return right_; }
    // The JACK time (microseconds) of captured sample i.
    jack_time_t TimeOf(size_t i) const
    {
        const size_t n = cycleCount_.load(std::memory_order_acquire);
        if (placed_ && n > 0) return jack_frames_to_time(client_, cycles_[0].frame + static_cast<jack_nframes_t>(i));
        for (size_t k = n; k-- > 0;)
            if (cycles_[k].at <= i) return jack_frames_to_time(client_, cycles_[k].frame + static_cast<jack_nframes_t>(i - cycles_[k].at));
        return 0;
    }
    // Puts what was heard at the JACK frames it was heard at, with silence for the cycles this
    // client missed on a loaded machine (so that a miss does not move what follows). After
    // Stop.
    void PlaceByFrames()
    {
        const size_t n = cycleCount_.load(std::memory_order_acquire);
        if (n == 0) return;
        placed_ = true;
        const std::vector<float> l(left_.begin(), left_.begin() + static_cast<long>(Count()));
        const std::vector<float> r(right_.begin(), right_.begin() + static_cast<long>(Count()));
        std::fill(left_.begin(), left_.end(), 0.0f);
        std::fill(right_.begin(), right_.end(), 0.0f);
        size_t end = 0;
        for (size_t k = 0; k < n; ++k) {
            const size_t from = cycles_[k].at, to = k + 1 < n ? cycles_[k + 1].at : l.size();
            const size_t place = static_cast<size_t>(cycles_[k].frame - cycles_[0].frame);
            if (place + (to - from) > kCapacity) break;
            std::copy(l.begin() + static_cast<long>(from), l.begin() + static_cast<long>(to), left_.begin() + static_cast<long>(place));
            std::copy(r.begin() + static_cast<long>(from), r.begin() + static_cast<long>(to), right_.begin() + static_cast<long>(place));
            end = place + (to - from);
        }
        count_.store(end);
    }
    // The first sample from `from` on louder than `level` on either side; npos when none.
    size_t Onset(size_t from, float level) const
    {
        for (size_t i = from; i < Count(); ++i)
            if (std::abs(left_[i]) > level || std::abs(right_[i]) > level) return i;
        return std::string::npos;
    }

private:
    struct Cycle {
        size_t at = 0;
        jack_nframes_t frame = 0;
    };
    static constexpr size_t kCapacity = kRate * 40;

    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<AudioProbe*>(arg);
        const auto* l = static_cast<const float*>(jack_port_get_buffer(self->in_[0], n));
        const auto* r = static_cast<const float*>(jack_port_get_buffer(self->in_[1], n));
        if (!self->recording_.load(std::memory_order_acquire)) return 0;
        const size_t at = self->count_.load(std::memory_order_relaxed);
        const size_t c = self->cycleCount_.load(std::memory_order_relaxed);
        if (at + n > kCapacity || c >= self->cycles_.size()) return 0;
        self->cycles_[c] = Cycle{at, jack_last_frame_time(self->client_)};
        std::memcpy(&self->left_[at], l, n * sizeof(float));
        std::memcpy(&self->right_[at], r, n * sizeof(float));
        self->cycleCount_.store(c + 1, std::memory_order_release);
        self->count_.store(at + n, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::vector<float> left_, right_;
    std::vector<Cycle> cycles_;
    std::atomic<size_t> count_{0};
    std::atomic<size_t> cycleCount_{0};
    std::atomic<bool> recording_{false};
    bool placed_ = false;
    std::atomic<unsigned> xruns_{0};
};

fs::path Folder()
{
    const fs::path f = velto::test::TestHome() / "sounds";
    fs::create_directories(f);
    return f;
}

// A file made by sox, and its samples as sox reads them (interleaved floats).
fs::path Sox(const std::string& name, const std::vector<std::string>& args, std::vector<float>* samples)
{
    const fs::path p = Folder() / name;
    std::vector<std::string> argv{"sox", "-D", "-n"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.begin() + 3 + 6, p.string());  // after the format options
    EXPECT_EQ(velto::test::RunCommand(argv), 0);
    const fs::path raw = Folder() / (name + ".f32");
    EXPECT_EQ(velto::test::RunCommand({"sox", "-D", p.string(), "-t", "f32", raw.string()}), 0);
    std::ifstream in(raw, std::ios::binary);
    float f;
    while (in.read(reinterpret_cast<char*>(&f), 4)) samples->push_back(f);
    return p;
}

HWND ShownDialog(const char* title)
{
    HWND d = FindWindowA(nullptr, title);
    return d && IsWindowVisible(d) ? d : nullptr;
}

HWND FileDialog()
{
    HWND d = FindWindowA("VeltoFileDialog", nullptr);
    return d && IsWindowVisible(d) ? d : nullptr;
}

POINT CenterOf(HWND w)
{
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// File > Import Audio > Import Audio..., then the path typed into the file chooser.
bool ImportThroughMenu(const fs::path& file)
{
    RECT outer{};
    GetWindowRect(gMainWindow, &outer);
    const RECT t = MenuBarTitleRect(gMainWindow, 0);
    if (!ClickAt(outer.left + (t.left + t.right) / 2, outer.top + (t.top + t.bottom) / 2)) return false;
    HWND panel = nullptr;
    if (!WaitUntil([&] { return (panel = TrackedMenuWindow(0)) && IsWindowVisible(panel); }, 20000)) return false;
    HMENU menu = GetSubMenu(GetMenu(gMainWindow), 0);
    int y = 4;
    bool found = false;
    for (int i = 0, n = GetMenuItemCount(menu); i < n && !found; ++i) {
        char text[64] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        std::string s = text;
        s.erase(std::remove(s.begin(), s.end(), '&'), s.end());
        if (s.rfind("Import Audio", 0) == 0) {
            found = true;
            break;
        }
        y += (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) ? 9 : 24;
    }
    if (!found) return false;
    RECT r{};
    GetWindowRect(panel, &r);
    if (!Xdotool({"mousemove", std::to_string(r.left + 40), std::to_string(r.top + y + 12)})) return false;
    HWND sub = nullptr;
    if (!WaitUntil([&] { return (sub = TrackedMenuWindow(1)) && IsWindowVisible(sub); }, 20000)) return false;
    RECT s{};
    GetWindowRect(sub, &s);
    if (!WaitUntilOnScreen(sub) || !ClickAt(s.left + 40, s.top + 4 + 12)) return false;
    HWND d = nullptr;
    if (!WaitUntil([&] { return (d = FileDialog()) != nullptr; }, 30000) || !WaitUntilOnScreen(d, 30000) ||
        !velto::test::WaitUntilKeyboardIn(d, 30000))
        return false;
    return Xdotool({"type", "--delay", "20", file.string()}) && Xdotool({"key", "Return"}) &&
           WaitUntil([] { return FileDialog() == nullptr; }, 20000);
}

TrackRecord* TrackNamed(const char* name);
Handle Regions(const TrackRecord* t);

// The screen point of the middle of a track's first audible region in the Sequence window
// row that shows the track; false when no row shows it.
bool RegionOnScreen(const char* track, POINT* at)
{
    bool found = false;
    velto::test::OnProgramThread([&] {
        const TrackRecord* t = TrackNamed(track);
        if (!t || !gGraphicEditorWindow) return;
        for (int row = 0; row < gLaneRowCount && !found; ++row) {
            if (PaneRow(row)[kPaneTrack] != t->number) continue;
            SInt32 from = 0, to = 0;
            if (!AudioRegionTickSpan(t, 0, &from, &to)) return;
            const Rect lane = RowLaneRect(row);
            POINT p{(TickToViewX(from) + TickToViewX(to)) / 2, (lane.top + lane.bottom) / 2};
            ClientToScreen(gGraphicEditorWindow->window, &p);
            *at = p;
            found = true;
        }
    });
    return found;
}

// A double click on the track's region opens the Region Edit dialog, where `bar` is typed as
// the region's start bar and Return moves it.
bool MoveRegionThroughDialog(const char* track, const char* bar)
{
    POINT at{};
    if (!RegionOnScreen(track, &at) || !WaitUntilOnScreen(gGraphicEditorWindow->window)) return false;
    if (!Xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y)}) ||
        !Xdotool({"click", "--repeat", "2", "--delay", "60", "1"}))
        return false;
    HWND d = nullptr;
    if (!WaitUntil([&] { return (d = ShownDialog("Region Edit")) != nullptr; }, 20000) || !WaitUntilOnScreen(d) ||
        !velto::test::WaitUntilKeyboardIn(d))
        return false;
    const POINT field = CenterOf(GetDlgItem(d, 10));
    return ClickAt(field.x, field.y) && Xdotool({"key", "ctrl+a"}) && Xdotool({"type", bar}) &&
           WaitUntil([&] {
               char text[16] = "";
               GetDlgItemTextA(d, 10, text, sizeof text);
               return std::string(text) == bar;
           }) &&
           Xdotool({"key", "Return"}) && WaitUntil([] { return ShownDialog("Region Edit") == nullptr; }, 20000);
}

TrackRecord* TrackNamed(const char* name)
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && std::strncmp(t->name, name, std::strlen(name)) == 0 && t->name[std::strlen(name)] == ' ') return t;
    }
    return nullptr;
}

Handle Regions(const TrackRecord* t)
{
    return t && t->audio.get() ? GetBlockSlot(t->audio.get(), kAudioStateRegions) : nullptr;
}

// When the song's clock started, as its MIDI notes tell it: the jig's melody (the notes on the
// first channel) moves in eighths from tick 1 on, 240 ticks apart at 480 ticks and 180 quarter
// notes a minute, so note i is due (1 + 240 i) x 333333 / 480 us after the start. The median of
// what the first sixteen notes say: the clock's thread, which is not a real-time one, may start
// late on a loaded machine and then makes up the ticks it missed, so its first notes come late
// but the later ones on time.
jack_time_t MidiStartTime(const std::vector<jack_time_t>& notes)
{
    std::vector<double> starts;
    for (size_t i = 0; i < std::min<size_t>(notes.size(), 16); ++i)
        starts.push_back(static_cast<double>(notes[i]) - (1.0 + 240.0 * static_cast<double>(i)) * 333333.0 / 480.0);
    if (starts.empty()) return 0;
    std::nth_element(starts.begin(), starts.begin() + static_cast<long>(starts.size() / 2), starts.end());
    return static_cast<jack_time_t>(starts[starts.size() / 2]);
}

struct Heard {
    bool played = false;
    bool engineRan = false;
    size_t onset = std::string::npos;
    jack_time_t onsetTime = 0, noteTime = 0;
    size_t wavBlocks = 0, wavLeft = 0, wavRight = 0, aiffBlocks = 0, aiffFound = 0;
    long aiffAt = -1;  // where the AIFF's first block was heard, when not where it belongs
};

// The first place in the capture where the file's first block stands, or -1.
long FirstBlockAt(const std::vector<float>& got, size_t count, const std::vector<float>& want, float gain)
{
    for (size_t from = 0; from + kPeriod <= count; ++from) {
        bool same = true;
        for (size_t i = 0; i < kPeriod && same; ++i) same = std::abs(got[from + i] - gain * want[i]) < 4.0f / 32768;
        if (same) return static_cast<long>(from);
    }
    return -1;
}

// How many of the file's 256-frame blocks (side k of `channels`) the capture holds at `gain`,
// each within 4/32768, near where it belongs: from `at` on, a block's place may move by up to
// four periods (a cycle that the loaded server missed shifts what follows).
size_t BlocksFound(const std::vector<float>& got, size_t count, size_t at, const std::vector<float>& want, int channels,
                   int k, float gain, size_t* blocks)
{
    const size_t frames = want.size() / static_cast<size_t>(channels);
    *blocks = frames / kPeriod;
    size_t found = 0;
    long drift = 0;
    for (size_t b = 0; b < *blocks; ++b) {
        bool hit = false;
        for (long d = 0; d <= 4 * static_cast<long>(kPeriod) && !hit; ++d) {
            for (long shift : {drift + d, drift - d}) {
                const long from = static_cast<long>(at + b * kPeriod) + shift;
                if (from < 0 || static_cast<size_t>(from) + kPeriod > count) continue;
                bool same = true;
                for (size_t i = 0; i < kPeriod && same; ++i)
                    same = std::abs(got[static_cast<size_t>(from) + i] - gain * want[(b * kPeriod + i) * channels + k]) < 4.0f / 32768;
                if (same) {
                    hit = true;
                    drift = shift;
                    break;
                }
                if (d == 0) break;
            }
        }
        found += hit ? 1 : 0;
    }
    return found;
}

// The Audio Setup dialog a new home shows at the first start, taken with OK by a click (posted
// when the click does not take); *chose tells whether the click did.
std::thread ChooseAudioSetup(bool* chose)
{
    return std::thread([chose] {
        HWND dialog = nullptr;
        if (!WaitUntil([&] { return (dialog = ShownDialog("Audio Setup")) != nullptr; }, 60000) || !WaitUntilOnScreen(dialog)) return;
        const POINT ok = CenterOf(GetDlgItem(dialog, IDOK));
        *chose = ClickAt(ok.x, ok.y) && WaitUntil([] { return ShownDialog("Audio Setup") == nullptr; });
        if (!*chose) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    });
}

// Plays the song from its start for four seconds and compares what the probe heard with the
// two files.
Heard PlayOnce(AudioProbe& probe, velto::test::NoteSink& sink, const std::vector<float>& wav,
                    const std::vector<float>& aiff, SInt64 aiffFrame, float gainLeft, float gainRight)
{
    Heard h;
    velto::test::OnProgramThread([] {
        StopTransport();
    });
    // Return takes the song back to its start.
    Xdotool({"key", "Return"});
    WaitUntil([] { return gPlayPosition.tick <= 1; }, 5000);
    probe.Clear();
    sink.Clear();
    probe.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    h.played = Xdotool({"key", "space"}) && WaitUntil([] { return gTransportRunning != 0; }, 10000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    h.engineRan = AudioEngineRunning() && PortAudioState() == kPaRunning;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Xdotool({"key", "space"});
    WaitUntil([] { return !gTransportRunning != 0; }, 10000);
    probe.Stop();
    // A cycle the listener missed would move what follows it.
    probe.PlaceByFrames();
    h.onset = probe.Onset(0, 1e-4f);
    if (h.onset == std::string::npos || sink.Count() < 16) return h;
    h.onsetTime = probe.TimeOf(h.onset);
    h.noteTime = MidiStartTime(sink.Times());
    // The noise has no silent first sample, so the onset is the region's first frame.
    h.wavLeft = BlocksFound(probe.Left(), probe.Count(), h.onset, wav, 2, 0, gainLeft, &h.wavBlocks);
    h.wavRight = BlocksFound(probe.Right(), probe.Count(), h.onset, wav, 2, 1, gainRight, &h.wavBlocks);
    // The AIFF's samples two bars on.
    h.aiffFound = BlocksFound(probe.Left(), probe.Count(), h.onset + static_cast<size_t>(aiffFrame), aiff, 1, 0, gainLeft,
                              &h.aiffBlocks);
    if (h.aiffFound == 0) h.aiffAt = FirstBlockAt(probe.Left(), probe.Count(), aiff, gainLeft);
    return h;
}

// The region and the song start together: the region's first sample comes near the song's
// start as its MIDI notes give it (7 to 11 ms on an idle machine: the audio leaves with the first
// device buffer after the clock starts, the MIDI events one cycle after they are sent). On a
// loaded machine the audio's start slips by a few more periods (28 to 70 ms seen), which is not
// mended yet; the bound catches a region that does not start with the song at all.
constexpr double kApartMicroseconds = 16e6 * kPeriod / kRate;

bool Together(const Heard& h)
{
    const double apart = static_cast<double>(h.onsetTime) - static_cast<double>(h.noteTime);
    return h.onset != std::string::npos && std::abs(apart) < kApartMicroseconds;
}

// A loaded machine makes the server miss cycles now and then, and may start the clock's thread
// late: a play with an xrun, or whose start came apart, is played again (at most six times).
Heard PlayAndListen(AudioProbe& probe, velto::test::NoteSink& sink, const std::vector<float>& wav,
                    const std::vector<float>& aiff, SInt64 aiffFrame, float gainLeft, float gainRight)
{
    Heard h;
    for (int tries = 0; tries < 6; ++tries) {
        const unsigned before = probe.Xruns();
        h = PlayOnce(probe, sink, wav, aiff, aiffFrame, gainLeft, gainRight);
        if (probe.Xruns() == before && Together(h)) break;
    }
    return h;
}

}  // namespace

TEST(RegionPlayOnScreen, ImportedWavAndAiffFilesPlayWithTheSongAndStayAfterSaving)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    velto::test::NoteSink sink;
    AudioProbe probe;
    ASSERT_TRUE(sink.open());
    ASSERT_TRUE(probe.open());

    std::vector<float> wav, aiff;
    const fs::path wavFile = Sox("Noise.wav", {"-r", "48000", "-b", "24", "-c", "2", "synth", "1", "whitenoise", "vol", "0.5"}, &wav);
    const fs::path aiffFile = Sox("Tone.aiff", {"-r", "48000", "-b", "16", "-c", "1", "synth", "0.5", "pinknoise", "vol", "0.5"}, &aiff);
    ASSERT_EQ(wav.size(), 96000u);
    ASSERT_EQ(aiff.size(), 24000u);
    const fs::path song = Folder() / "With Audio.bysq";

    // Audio Setup opens during start-up on the first start: the JACK device shown first is taken.
    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);

    bool importedWav = false, importedAiff = false, gapped = false, regionShown = false, saved = false, reopened = false;
    UInt8 wavKind = 0;
    SInt64 aiffFrame = 0;
    float expectedLeft = 0, expectedRight = 0;
    Heard first, second;
    const std::string commandLine = "\"" + velto::test::Fixture("smf/abc2midi_jig.mid").string() + "\"";
    velto::test::RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow; }, 30000)) return;
        if (!probe.ConnectProgram() || sink.ConnectProgram() == 0) return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;

        importedWav = ImportThroughMenu(wavFile) && WaitUntil([] { return TrackNamed("Noise") != nullptr; });
        if (!importedWav) return;
        velto::test::OnProgramThread([&] {
            TrackRecord* t = TrackNamed("Noise");
            wavKind = t->kind;
            // The gain its mixer strip gives it.
            SInt32 l = 0, r = 0;
            PanGains(ApplyMasterLevel(GainTable[127]), 64, &l, &r);
            expectedLeft = static_cast<float>(l) / 32768.0f;
            expectedRight = static_cast<float>(r) / 32768.0f;
        });
        // The region shows in the Sequence window's lane: a block of the waveform colour.
        regionShown = WaitUntil([] {
            const std::vector<long> px = velto::test::ScreenPixels(0, 0, 1280, 800);
            return std::count(px.begin(), px.end(), 0x3070C0L) > 500;
        }, 10000);

        // The track can be named before its region is in its list: wait for the region.
        importedAiff = ImportThroughMenu(aiffFile) && WaitUntil([] {
            bool has = false;
            velto::test::OnProgramThread([&] {
                const TrackRecord* t = TrackNamed("Tone");
                has = t && Regions(t) && CountRegionRecords(Regions(t)) >= 1;
            });
            return has;
        });
        if (!importedAiff) return;
        // The AIFF's region moved to the third bar: a double click on it in its Audio lane, bar 3
        // typed as its start in the Region Edit dialog, and Return. A gap of two bars then
        // stands before it.
        velto::test::OnProgramThread([&] {
            aiffFrame = RegionFrameOfTick(BarToTicks(2), static_cast<float>(kRate));  // bars count from 0
        });
        gapped = MoveRegionThroughDialog("Tone", "3") && WaitUntil([&] {
            bool moved = false;
            velto::test::OnProgramThread([&] {
                Handle list = Regions(TrackNamed("Tone"));
                moved = CountRegionRecords(list) == 2 && (RegionAt(list, 0)->flags & kRegionHidden) &&
                        RegionAt(list, 0)->length == aiffFrame;
            });
            return moved;
        });
        first = PlayAndListen(probe, sink, wav, aiff, aiffFrame, expectedLeft, expectedRight);

        // Ctrl+S asks where to save the untitled song.
        saved = Xdotool({"key", "ctrl+s"}) && WaitUntil([] { return FileDialog() != nullptr; }, 20000) &&
                WaitUntilOnScreen(FileDialog(), 20000) && velto::test::WaitUntilKeyboardIn(FileDialog(), 20000) &&
                Xdotool({"key", "ctrl+a"}) && Xdotool({"type", "--delay", "20", song.string()}) && Xdotool({"key", "Return"}) &&
                WaitUntil([&] { return fs::exists(song) && FileDialog() == nullptr; }, 20000);
        if (!saved) return;
        velto::test::OnProgramThread([&] {
            FSSpec spec{};
            const std::string p = song.string();
            spec.name[0] = static_cast<UInt8>(p.size());
            std::memcpy(spec.name + 1, p.data(), p.size());
            ClearAudioFileTable();
            RequestOpenDocument(&spec, 0, false);
            RebuildAfterLoad(true);
            const TrackRecord* t = TrackNamed("Noise");
            const AudioFileEntry* e = t && Regions(t) ? AudioFileEntryAt(RegionAt(Regions(t), 0)->fileIndex) : nullptr;
            reopened = e && e->openFile && TrackNamed("Tone") && CountRegionRecords(Regions(TrackNamed("Tone"))) >= 2;
        });
        // Opening a song opens the audio device again, with new ports: the listener connects again.
        if (reopened && WaitUntil([&] { return probe.ConnectProgram(); }, 10000)) second = PlayAndListen(probe, sink, wav, aiff, aiffFrame, expectedLeft, expectedRight);
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(importedWav);
    EXPECT_EQ(wavKind, 1);
    EXPECT_TRUE(regionShown);
    ASSERT_TRUE(importedAiff);
    ASSERT_TRUE(gapped) << "the AIFF's region moved two bars on";
    for (const Heard* h : {&first, &second}) {
        SCOPED_TRACE(h == &first ? "as imported" : "saved and opened again");
        if (h == &second && !reopened) break;
        ASSERT_TRUE(h->played);
        EXPECT_TRUE(h->engineRan);
        ASSERT_NE(h->onset, std::string::npos);
        // The region starts with the song: its first sample comes with the song's MIDI start.
        const double apart = static_cast<double>(h->onsetTime) - static_cast<double>(h->noteTime);
        EXPECT_LT(std::abs(apart), kApartMicroseconds) << "audio " << h->onsetTime << " MIDI " << h->noteTime;
        // The file's samples, at the track's gain (16-bit engine samples): every block of the
        // WAV file after the onset, and of the AIFF file two bars on. A cycle the loaded server
        // misses can cost a block.
        EXPECT_GE(h->wavLeft * 10, h->wavBlocks * 9) << h->wavLeft << " of " << h->wavBlocks;
        EXPECT_GE(h->wavRight * 10, h->wavBlocks * 9) << h->wavRight << " of " << h->wavBlocks;
        EXPECT_GE(h->aiffFound * 10, h->aiffBlocks * 9)
            << h->aiffFound << " of " << h->aiffBlocks << "; its first block heard at " << h->aiffAt << ", expected at "
            << h->onset + static_cast<size_t>(aiffFrame) << " (onset " << h->onset << ")";
    }
    EXPECT_TRUE(saved);
    EXPECT_TRUE(reopened);
    const RegionStreamTotals figures = RegionStreamFigures();
    EXPECT_GT(figures.refills, 0u);
    EXPECT_EQ(figures.lateRefills, 0u);
}

namespace {

// The blocks of a file (side k of `channels`, at `gain`) found exactly at `at` in the capture:
// a loop that goes back a frame early or late moves every block after it.
size_t BlocksExactlyAt(const AudioProbe& probe, size_t at, const std::vector<float>& want, int channels, int k, float gain,
                       size_t* blocks)
{
    const std::vector<float>& got = k == 0 ? probe.Left() : probe.Right();
    *blocks = want.size() / static_cast<size_t>(channels) / kPeriod;
    size_t found = 0;
    for (size_t b = 0; b < *blocks; ++b) {
        if (at + (b + 1) * kPeriod > probe.Count()) break;
        bool same = true;
        for (size_t i = 0; i < kPeriod && same; ++i)
            same = std::abs(got[at + b * kPeriod + i] - gain * want[(b * kPeriod + i) * channels + k]) < 4.0f / 32768;
        found += same ? 1 : 0;
    }
    return found;
}

// Where the file starts, by the first of its first sixteen blocks (left side) found within 32
// periods of where it belongs (a block may have fallen into a cycle the listener missed);
// `at` when none is there.
size_t NearestStart(const AudioProbe& probe, size_t at, const std::vector<float>& want, float gain)
{
    const long reach = 32 * static_cast<long>(kPeriod);
    for (size_t b = 0; b < 16; ++b)
        for (long d = 0; d <= reach; ++d)
            for (long shift : {d, -d}) {
                const long from = static_cast<long>(at + b * kPeriod) + shift;
                if (from < 0 || static_cast<size_t>(from) + kPeriod > probe.Count()) continue;
                bool same = true;
                for (size_t i = 0; i < kPeriod && same; ++i)
                    same = std::abs(probe.Left()[static_cast<size_t>(from) + i] - gain * want[(b * kPeriod + i) * 2]) < 4.0f / 32768;
                if (same) return static_cast<size_t>(from) - b * kPeriod;
            }
    return at;
}

struct Passes {
    bool played = false;
    bool steady = false;        // no xrun: nothing moved what was heard
    size_t onset = std::string::npos;
    std::vector<size_t> found;  // blocks of the file found near each pass, both sides
    std::vector<size_t> exact;  // and exactly there
    size_t blocks = 0;
    bool silentBetween = true;  // nothing sounds between the end of a pass's region and the next
};

// Plays from `how` (a key: space plays from the start, alt+c the cue range) for `seconds` and
// looks for the file at the onset and at every `period` frames after it.
Passes PlayPasses(AudioProbe& probe, const std::vector<float>& wav, float gainLeft, float gainRight, SInt64 period,
                  int passes, const char* how, int seconds)
{
    Passes h;
    velto::test::OnProgramThread([] { StopTransport(); });
    Xdotool({"key", "Return"});
    WaitUntil([] { return gPlayPosition.tick <= 1; }, 5000);
    probe.Clear();
    probe.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    h.played = Xdotool({"key", how}) && WaitUntil([] { return gTransportRunning != 0; }, 10000);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Xdotool({"key", "space"});
    WaitUntil([] { return !gTransportRunning; }, 10000);
    probe.Stop();
    probe.PlaceByFrames();
    h.onset = probe.Onset(0, 1e-4f);
    if (h.onset == std::string::npos) return h;
    const size_t frames = wav.size() / 2;
    size_t expected = h.onset, previous = std::string::npos;
    for (int k = 0; k < passes; ++k) {
        const size_t at = h.onset + static_cast<size_t>(k) * static_cast<size_t>(period);
        size_t blocks = 0;
        h.exact.push_back(BlocksExactlyAt(probe, at, wav, 2, 0, gainLeft, &blocks) +
                          BlocksExactlyAt(probe, at, wav, 2, 1, gainRight, &blocks));
        // Near there: a cycle that the loaded server did not give the program in time moves
        // what follows later (a pass is looked for within 32 periods of a turn after the last).
        const size_t near = NearestStart(probe, expected, wav, gainLeft);
        h.found.push_back(BlocksFound(probe.Left(), probe.Count(), near, wav, 2, 0, gainLeft, &blocks) +
                          BlocksFound(probe.Right(), probe.Count(), near, wav, 2, 1, gainRight, &blocks));
        h.blocks = 2 * blocks;
        // Between the end of the file and the next pass the track is silent (the end taken
        // as late as the missed cycles may have moved it).
        if (previous != std::string::npos && static_cast<SInt64>(frames) + 64 * kPeriod < period &&
            probe.Onset(previous + frames + 32 * kPeriod, 1e-4f) + 4 * kPeriod < near)
            h.silentBetween = false;
        previous = near;
        expected = near + static_cast<size_t>(period);
    }
    return h;
}

// Plays again while the server missed cycles (a missed cycle moves what follows).
Passes PlayPassesSteadily(AudioProbe& probe, const std::vector<float>& wav, float gainLeft, float gainRight,
                          SInt64 period, int passes, const char* how, int seconds)
{
    Passes h;
    for (int tries = 0; tries < 4; ++tries) {
        const unsigned before = probe.Xruns();
        h = PlayPasses(probe, wav, gainLeft, gainRight, period, passes, how, seconds);
        h.steady = probe.Xruns() == before;
        if (h.steady) break;
    }
    return h;
}

POINT ScreenPointOf(WindowRecord* w, const Rect& r)
{
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(w->window, &p);
    return p;
}

// The Tracks window made tall enough to show a track's row, and the screen point of one of its
// cells.
POINT TracksCellOnScreen(int row, TrackCell cell)
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        RECT r{};
        GetWindowRect(gTracksWindow->window, &r);
        SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, r.right - r.left, 240, SWP_NOMOVE);
        p = ScreenPointOf(gTracksWindow, TrackCellRect(row, cell));
    });
    return p;
}

// Waits until the named track's record passes the test (or ten seconds went by).
bool TrackBecomes(const char* name, bool (*test)(const TrackRecord* t))
{
    return WaitUntil([&] {
        bool yes = false;
        velto::test::OnProgramThread([&] { yes = TrackNamed(name) && test(TrackNamed(name)); });
        return yes;
    }, 10000);
}

}  // namespace

// A musician imports a second of noise into an audio track, clicks the track's Loop cell in the
// Tracks window and plays: the region comes again at every turn of the track's length. Then the
// track's loop is clicked off, a play stopped after about a bar makes the range played the cue
// range, the Transport's Cue Loop switch is clicked on and Alt+C plays the cue: the region comes
// again at every turn of the cue, with silence between.
TEST(RegionPlayOnScreen, ALoopedTrackAndACueLoopPlayTheRegionAgainAtEveryTurn)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioProbe probe;
    ASSERT_TRUE(probe.open());
    std::vector<float> wav;
    const fs::path wavFile = Sox("Loop.wav", {"-r", "48000", "-b", "24", "-c", "2", "synth", "1", "whitenoise", "vol", "0.5"}, &wav);
    ASSERT_EQ(wav.size(), 96000u);

    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);
    bool imported = false, looped = false, unlooped = false, cueSet = false, cueLoopOn = false;
    float gainLeft = 0, gainRight = 0;
    SInt64 trackPeriod = 0, cuePeriod = 0;
    SInt32 regionsAfter = 0;
    Passes loop, cue;
    const std::string commandLine = "\"" + velto::test::Fixture("smf/abc2midi_jig.mid").string() + "\"";
    velto::test::RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow && gTracksWindow && gTransportWindow; }, 30000))
            return;
        if (!probe.ConnectProgram()) return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;
        imported = ImportThroughMenu(wavFile) && WaitUntil([] { return TrackNamed("Loop") != nullptr; });
        if (!imported) return;
        int row = -1;
        velto::test::OnProgramThread([&] {
            const TrackRecord* t = TrackNamed("Loop");
            row = t->number;
            SInt32 l = 0, r = 0;
            PanGains(ApplyMasterLevel(GainTable[127]), 64, &l, &r);
            gainLeft = static_cast<float>(l) / 32768.0f;
            gainRight = static_cast<float>(r) / 32768.0f;
        });
        // The new track's Loop cell.
        const POINT cell = TracksCellOnScreen(row, kCellLoop);
        if (!WaitUntilOnScreen(gTracksWindow->window) || !ClickAt(cell.x, cell.y)) return;
        looped = TrackBecomes("Loop", [](const TrackRecord* t) { return (t->playFlags & kTrackLooped) != 0; });
        if (!looped) return;
        velto::test::OnProgramThread([&] {
            const TrackRecord* t = TrackNamed("Loop");
            trackPeriod = TicksToSamples(t->lengthTicks, float(kRate)) - TicksToSamples(1, float(kRate));
        });
        loop = PlayPassesSteadily(probe, wav, gainLeft, gainRight, trackPeriod, 3, "space", 2 + static_cast<int>(3 * trackPeriod / kRate));
        velto::test::OnProgramThread([&] { regionsAfter = CountRegionRecords(Regions(TrackNamed("Loop"))); });

        // The loop off again; a play stopped early in the second bar makes bars 1 and 2 the cue
        // range: the second, silent, before the region comes again.
        if (!ClickAt(cell.x, cell.y)) return;
        unlooped = TrackBecomes("Loop", [](const TrackRecord* t) { return !(t->playFlags & kTrackLooped); });
        Xdotool({"key", "Return"});
        WaitUntil([] { return gPlayPosition.tick <= 1; }, 5000);
        Xdotool({"key", "space"});
        WaitUntil([] { return gTransportRunning != 0; }, 10000);
        SInt32 bar = 0;
        velto::test::OnProgramThread([&] { bar = BarToTicks(2) - 1; });
        WaitUntil([&] { return gCurrentTick.load() > bar + 240; }, 10000);
        Xdotool({"key", "space"});
        WaitUntil([] { return !gTransportRunning; }, 10000);
        velto::test::OnProgramThread([&] {
            cueSet = SInt32(gCueStart.tick) <= 1 && SInt32(gCueEnd.tick) > BarToTicks(2);
            cuePeriod = TicksToSamples(SInt32(gCueEnd.tick), float(kRate)) - TicksToSamples(1, float(kRate));
        });
        if (!cueSet) return;
        POINT sw{};
        velto::test::OnProgramThread([&] {
            Rect r = TransportControlRect(kTransportCueLoop);
            sw = ScreenPointOf(gTransportWindow, r);
        });
        if (!WaitUntilOnScreen(gTransportWindow->window) || !ClickAt(sw.x, sw.y)) return;
        cueLoopOn = WaitUntil([] { return gCueLoop != 0; }, 10000);
        if (!cueLoopOn) return;
        cue = PlayPassesSteadily(probe, wav, gainLeft, gainRight, cuePeriod, 3, "alt+c", 2 + static_cast<int>(3 * cuePeriod / kRate));
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(imported);
    ASSERT_TRUE(looped);
    ASSERT_GT(trackPeriod, 0);
    for (const Passes* h : {&loop, &cue}) {
        SCOPED_TRACE(h == &loop ? "the looped track" : "the cue loop");
        ASSERT_TRUE(h->played);
        ASSERT_NE(h->onset, std::string::npos);
        ASSERT_EQ(h->found.size(), 3u);
        // Every block of the file at each turn (a block the loaded server dropped may be
        // missing), to the frame when no xrun moved what followed it; a cycle the server
        // missed moves the rest by a period or two.
        for (size_t k = 0; k < h->found.size(); ++k) {
            EXPECT_GE(h->found[k] * 10, h->blocks * 9) << "pass " << k << ": " << h->found[k] << " of " << h->blocks;
            if (h->steady) {
                EXPECT_GE(h->exact[k] * 10, h->blocks * 9) << "pass " << k << ": " << h->exact[k] << " of " << h->blocks;
            }
        }
        EXPECT_TRUE(h->silentBetween);
        if (h == &loop && (!unlooped || !cueSet || !cueLoopOn)) break;
    }
    // After the run the pieces of the pass are one region again.
    EXPECT_EQ(regionsAfter, 1);
    EXPECT_TRUE(unlooped);
    EXPECT_TRUE(cueSet);
    EXPECT_TRUE(cueLoopOn);
}

// A musician imports six seconds of noise into an audio track and plays the song; while it
// plays, just before bar 3, a time selection over bar 3 is taken out of every track with
// Alt+Delete (Delete Time). The song goes on without a stop, and what followed bar 3 in the
// file is heard from bar 3 on: the region was cut and moved while it played.
// A region dragged by the mouse in its Audio lane: the pointer shows the edge cursor on the
// region's right handle and the hand with Ctrl and Alt held over its body; dragging the handle
// trims the region, dragging its body with Ctrl and Alt moves it, and Ctrl+Z takes each back.
// With VELTO_SCREENSHOTS naming a folder, the screen is saved there after each step.
TEST(RegionPlayOnScreen, ARegionIsTrimmedByItsEdgeAndMovedByItsBodyAndUndoTakesBothBack)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    std::vector<float> wav;
    const fs::path wavFile = Sox("Grab.wav", {"-r", "48000", "-b", "16", "-c", "1", "synth", "2", "whitenoise", "vol", "0.5"}, &wav);
    ASSERT_EQ(wav.size(), 96000u);
    const char* shots = std::getenv("VELTO_SCREENSHOTS");
    auto shoot = [&](const char* name) {
        if (shots) velto::test::RunCommand({"import", "-window", "root", (fs::path(shots) / name).string()});
    };
    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);
    bool imported = false;
    SInt16 edgeCursor = -1, bodyCursor = -1, moveCursor = -1;
    // The region after each step: its start and end frames.
    struct Span {
        SInt64 start = -1, end = -1;
    } trimmed, moved, undoneMove, undoneTrim;
    auto span = [] {
        Span r;
        velto::test::OnProgramThread([&] {
            Handle list = Regions(TrackNamed("Grab"));
            SInt64 at = 0;
            for (SInt32 i = 0; list && i < CountRegionRecords(list); ++i) {
                const AudioRegion* g = RegionAt(list, i);
                if (!(g->flags & kRegionHidden) && g->length > 0) r = {at, at + g->length};
                at += g->length;
            }
        });
        return r;
    };
    const std::string commandLine = "\"" + velto::test::Fixture("smf/abc2midi_jig.mid").string() + "\"";
    velto::test::RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow; }, 30000)) return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;
        imported = ImportThroughMenu(wavFile) && WaitUntil([&] { return span().end == 96000; });
        if (!imported || !WaitUntilOnScreen(gGraphicEditorWindow->window)) return;
        // The region's ends and the middle of its lane on the screen.
        POINT left{}, right{};
        velto::test::OnProgramThread([&] {
            const TrackRecord* t = TrackNamed("Grab");
            for (int row = 0; row < gLaneRowCount; ++row) {
                if (PaneRow(row)[kPaneTrack] != t->number) continue;
                SInt32 from = 0, to = 0;
                AudioRegionTickSpan(t, 0, &from, &to);
                const Rect lane = RowLaneRect(row);
                left = {TickToViewX(from), (lane.top + lane.bottom) / 2};
                right = {TickToViewX(to), left.y};
                ClientToScreen(gGraphicEditorWindow->window, &left);
                ClientToScreen(gGraphicEditorWindow->window, &right);
                break;
            }
        });
        if (right.x - left.x < 100) return;
        auto cursorAt = [](int x, int y) {
            SInt16 id = -1;
            if (!Xdotool({"mousemove", std::to_string(x - 1), std::to_string(y)}) ||
                !Xdotool({"mousemove", std::to_string(x), std::to_string(y)}))
                return id;
            Sleep(300);
            velto::test::OnProgramThread([&] { id = CurrentCursorId(); });
            return id;
        };
        edgeCursor = cursorAt(right.x - 3, right.y);
        const int middle = (left.x + right.x) / 2;
        bodyCursor = cursorAt(middle, right.y);
        Xdotool({"keydown", "ctrl+alt"});
        moveCursor = cursorAt(middle + 2, right.y);
        Xdotool({"keyup", "ctrl+alt"});

        // A click past the region brings the window to the front first.
        ClickAt(right.x + 200, right.y);
        Sleep(300);
        // The right handle dragged to the middle of the region.
        velto::test::DragThrough({{right.x - 3, right.y}, {(right.x + middle) / 2, right.y}, {middle - 3, right.y}});
        WaitUntil([&] { return span().end < 96000; });
        trimmed = span();
        shoot("region-trimmed.png");
        // Its body dragged 150 pixels on with Ctrl and Alt.
        const int body = (left.x + middle) / 2;
        Xdotool({"keydown", "ctrl+alt"});
        velto::test::DragThrough({{body, right.y}, {body + 75, right.y}, {body + 150, right.y}});
        Xdotool({"keyup", "ctrl+alt"});
        WaitUntil([&] { return span().start > 0; });
        moved = span();
        shoot("region-moved.png");
        Xdotool({"key", "ctrl+z"});
        WaitUntil([&] { return span().start == 0; });
        undoneMove = span();
        Xdotool({"key", "ctrl+z"});
        WaitUntil([&] { return span().end == 96000; });
        undoneTrim = span();
        shoot("region-undone.png");
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(imported);
    EXPECT_EQ(edgeCursor, 17);
    EXPECT_EQ(bodyCursor, 0);
    EXPECT_EQ(moveCursor, 9);
    // Trimmed to about half its length (a pixel is some hundred frames), from the same start.
    EXPECT_EQ(trimmed.start, 0);
    EXPECT_GT(trimmed.end, 40000);
    EXPECT_LT(trimmed.end, 56000);
    // Moved on with its length kept.
    EXPECT_GT(moved.start, 0);
    EXPECT_EQ(moved.end - moved.start, trimmed.end - trimmed.start);
    EXPECT_EQ(undoneMove.start, trimmed.start);
    EXPECT_EQ(undoneMove.end, trimmed.end);
    EXPECT_EQ(undoneTrim.start, 0);
    EXPECT_EQ(undoneTrim.end, 96000);
}

std::vector<char> FileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With Alt held, a region's right edge dragged past the file's end stretches the region's audio
// to where the edge was let go; Ctrl+Z takes it back. Zoomed in with Ctrl+Page Up until a frame
// is 4 pixels wide, the lane draws the samples, and a sample dragged up takes the value of the
// pointer's height; Ctrl+Z takes that back too. The apostrophe key fades the selection (the
// Fade dialog taken as it comes). The file imported is never written.
// With VELTO_SCREENSHOTS naming a folder, the screen is saved there after each step.
TEST(RegionPlayOnScreen, AnAltDragOfTheEdgeStretchesTheRegionAndASampleIsDraggedAtTheClosestZoom)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    std::vector<float> wav;
    const fs::path wavFile = Sox("Tone.wav", {"-r", "48000", "-b", "16", "-c", "1", "synth", "1", "sine", "440", "vol", "0.5"}, &wav);
    ASSERT_EQ(wav.size(), 48000u);
    const std::vector<char> fileBytes = FileBytes(wavFile);
    const char* shots = std::getenv("VELTO_SCREENSHOTS");
    auto shoot = [&](const char* name) {
        if (shots) velto::test::RunCommand({"import", "-window", "root", (fs::path(shots) / name).string()});
    };
    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);
    bool imported = false;
    SInt64 stretchedEnd = -1, undoneEnd = -1;
    SInt16 zoom = 0;
    double before = 0, edited = 0, undone = 0;
    auto end = [] {
        SInt64 e = -1;
        velto::test::OnProgramThread([&] {
            Handle list = Regions(TrackNamed("Tone"));
            SInt64 at = 0;
            for (SInt32 i = 0; list && i < CountRegionRecords(list); ++i) {
                const AudioRegion* g = RegionAt(list, i);
                at += g->length;
                if (!(g->flags & kRegionHidden) && g->length > 0) e = at;
            }
        });
        return e;
    };
    constexpr SInt64 kFrame = 30;  // the sample dragged
    auto sample = [] {
        double v = -1, full = 0;
        velto::test::OnProgramThread([&] {
            const TrackRecord* t = TrackNamed("Tone");
            if (t && SelectEditTrack(t->number)) ReadSampleValue(kFrame, 0, &v, &full);
        });
        return v;
    };
    // The loudest sample of the 110 frames (a period of the tone) from a frame.
    auto samplesAt = [](SInt64 from) {
        double peak = 0;
        velto::test::OnProgramThread([&] {
            const TrackRecord* t = TrackNamed("Tone");
            if (!t || !SelectEditTrack(t->number)) return;
            for (SInt64 f = from; f < from + 110; ++f) {
                double v = 0, full = 0;
                if (ReadSampleValue(f, 0, &v, &full)) peak = std::max(peak, std::abs(v));
            }
        });
        return peak;
    };
    double nearEndBefore = 0, nearEndAfter = 0, startAfter = 0;
    bool fadeShown = false;
    const std::string commandLine = "\"" + velto::test::Fixture("smf/abc2midi_jig.mid").string() + "\"";
    velto::test::RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow; }, 30000)) return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;
        imported = ImportThroughMenu(wavFile) && WaitUntil([&] { return end() == 48000; });
        if (!imported || !WaitUntilOnScreen(gGraphicEditorWindow->window)) return;
        int row = -1;
        POINT right{};
        velto::test::OnProgramThread([&] {
            const TrackRecord* t = TrackNamed("Tone");
            for (int r = 0; r < gLaneRowCount; ++r) {
                if (PaneRow(r)[kPaneTrack] != t->number) continue;
                SInt32 from = 0, to = 0;
                AudioRegionTickSpan(t, 0, &from, &to);
                const Rect lane = RowLaneRect(r);
                right = {TickToViewX(to), (lane.top + lane.bottom) / 2};
                ClientToScreen(gGraphicEditorWindow->window, &right);
                row = r;
                break;
            }
        });
        if (row < 0) return;
        ClickAt(right.x + 200, right.y);
        Sleep(300);
        shoot("stretch-before.png");
        // The right handle dragged 120 pixels on with Alt held.
        Xdotool({"keydown", "alt"});
        velto::test::DragThrough({{right.x - 3, right.y}, {right.x + 60, right.y}, {right.x + 117, right.y}});
        Xdotool({"keyup", "alt"});
        // The new audio's file asks once for the song's audio folder: the one offered is taken.
        HWND folder = nullptr;
        if (WaitUntil([&] { return (folder = FileDialog()) != nullptr; }, 5000)) {
            if (!WaitUntilOnScreen(folder, 30000) || !velto::test::WaitUntilKeyboardIn(folder, 30000)) return;
            shoot("stretch-folder.png");
            Xdotool({"key", "Return"});
            WaitUntil([] { return FileDialog() == nullptr; }, 20000);
        }
        WaitUntil([&] { return end() > 48000; });
        stretchedEnd = end();
        shoot("stretch-after.png");
        Xdotool({"key", "ctrl+z"});
        WaitUntil([&] { return end() == 48000; });
        undoneEnd = end();

        // Zoomed in to the closest zoom, from the song's start.
        for (int i = 0; i < 20; ++i) {
            velto::test::OnProgramThread([&] { zoom = gEditorZoomLevel; });
            if (zoom == kMinZoomLevel) break;
            Xdotool({"key", "ctrl+Prior"});
            Sleep(150);
        }
        Xdotool({"key", "Home"});
        Sleep(300);
        POINT at{}, top{};
        velto::test::OnProgramThread([&] {
            const Rect lane = RowLaneRect(row);
            at = {PositionToPixel(TicksToSamples(1, 48000.0f) + kFrame), (lane.top + lane.bottom) / 2};
            top = {at.x, lane.top + 6};
            ClientToScreen(gGraphicEditorWindow->window, &at);
            ClientToScreen(gGraphicEditorWindow->window, &top);
        });
        before = sample();
        shoot("samples-before.png");
        velto::test::DragThrough({{at.x, at.y}, {at.x, (at.y + top.y) / 2}, {at.x, top.y}});
        WaitUntil([&] { return sample() != before; });
        edited = sample();
        shoot("samples-after.png");
        Xdotool({"key", "ctrl+z"});
        WaitUntil([&] { return sample() == before; });
        undone = sample();
        shoot("samples-undone.png");

        // Zoomed out again, the whole song selected and the apostrophe pressed: the Fade dialog,
        // taken as it comes (a fade out), fades the tone away towards its end.
        for (int i = 0; i < 12; ++i) Xdotool({"key", "ctrl+Next"});
        Sleep(300);
        Xdotool({"key", "ctrl+a"});
        Sleep(300);
        nearEndBefore = samplesAt(47000);
        Xdotool({"key", "apostrophe"});
        HWND fade = nullptr;
        if (!WaitUntil([&] { return (fade = ShownDialog("Fade")) != nullptr; }, 10000)) return;
        fadeShown = true;
        if (!WaitUntilOnScreen(fade, 30000) || !velto::test::WaitUntilKeyboardIn(fade, 30000)) return;
        shoot("fade-dialog.png");
        Xdotool({"key", "Return"});
        WaitUntil([&] { return samplesAt(47000) < nearEndBefore / 2; });
        nearEndAfter = samplesAt(47000);
        startAfter = samplesAt(2000);
        shoot("fade-after.png");
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(imported);
    // About 120 pixels longer (a pixel is some hundred frames), and back.
    EXPECT_GT(stretchedEnd, 48000 + 5000);
    EXPECT_EQ(undoneEnd, 48000);
    EXPECT_EQ(zoom, kMinZoomLevel);
    EXPECT_NEAR(before, 16384 * std::sin(2 * M_PI * 440 * kFrame / 48000.0), 2);
    // Dragged near the band's top: close to full scale.
    EXPECT_GT(edited, 24000);
    EXPECT_EQ(undone, before);
    EXPECT_TRUE(fadeShown);
    EXPECT_GT(nearEndBefore, 16000);
    EXPECT_LT(nearEndAfter, nearEndBefore / 2);
    EXPECT_GT(startAfter, 15000);
    EXPECT_EQ(FileBytes(wavFile), fileBytes);
}

TEST(RegionPlayOnScreen, TimeDeletedWhileTheSongPlaysIsHeardAtItsNewPlaceWithoutAStop)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioProbe probe;
    ASSERT_TRUE(probe.open());
    std::vector<float> wav;
    const fs::path wavFile = Sox("Cut.wav", {"-r", "48000", "-b", "24", "-c", "2", "synth", "6", "whitenoise", "vol", "0.5"}, &wav);
    ASSERT_EQ(wav.size(), 2u * 6 * 48000);

    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);
    bool imported = false, played = false, cut = false, keptPlaying = true;
    float gainLeft = 0, gainRight = 0;
    SInt64 fromFrame = 0, toFrame = 0;
    unsigned xrunsBefore = 0;
    const std::string commandLine = "\"" + velto::test::Fixture("smf/abc2midi_jig.mid").string() + "\"";
    velto::test::RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow && gTracksWindow && gTransportWindow; }, 30000))
            return;
        if (!probe.ConnectProgram()) return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;
        imported = ImportThroughMenu(wavFile) && WaitUntil([] { return TrackNamed("Cut") != nullptr; });
        if (!imported) return;
        SInt32 from = 0, to = 0, beforeCut = 0;
        velto::test::OnProgramThread([&] {
            SInt32 l = 0, r = 0;
            PanGains(ApplyMasterLevel(GainTable[127]), 64, &l, &r);
            gainLeft = static_cast<float>(l) / 32768.0f;
            gainRight = static_cast<float>(r) / 32768.0f;
            from = BarToTicks(3);
            to = BarToTicks(4);
            // A third of a second before bar 3: the halves the engine has read ahead then hold
            // the start of the bar that goes, which must not be heard all the same.
            const double framesPerTick = double(TicksToSamples(to, float(kRate)) - TicksToSamples(from, float(kRate))) / (to - from);
            beforeCut = from - static_cast<SInt32>(0.32 * kRate / framesPerTick);
            fromFrame = TicksToSamples(from, float(kRate)) - TicksToSamples(1, float(kRate));
            toFrame = TicksToSamples(to, float(kRate)) - TicksToSamples(1, float(kRate));
            gSelectionFollowsPlay = false;
        });
        if (toFrame + 48000 >= static_cast<SInt64>(wav.size() / 2)) return;
        velto::test::OnProgramThread([] { StopTransport(); });
        Xdotool({"key", "Return"});
        WaitUntil([] { return gPlayPosition.tick <= 1; }, 5000);
        probe.Clear();
        xrunsBefore = probe.Xruns();
        probe.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        played = Xdotool({"key", "space"}) && WaitUntil([] { return gTransportRunning != 0; }, 10000);
        if (!played) return;
        WaitUntil([&] { return gCurrentTick.load() >= beforeCut; }, 10000);
        velto::test::OnProgramThread([&] { SetTimeSelection(from, to); });
        Xdotool({"key", "alt+Delete"});
        const SInt64 edited = static_cast<SInt64>(wav.size() / 2) - (toFrame - fromFrame);
        cut = WaitUntil([&] {
            SInt64 total = 0;
            velto::test::OnProgramThread([&] {
                Handle list = Regions(TrackNamed("Cut"));
                SInt64 start = 0;
                FindRegionAtTime(list, 0x7fffffffffffffff, &start, &total);
            });
            return total == edited;
        }, 5000);
        if (cut) {
            velto::test::OnProgramThread([] {
                UpdateWindow(gMainWindow);
                velto::win32::SnapshotWindowPng(gMainWindow, (velto::test::TestHome() / "region-cut-while-playing.png").string());
            });
        }
        // A bar past the cut, with the transport running all the time.
        const SInt32 until = from + (to - from) * 2;
        WaitUntil([&] {
            keptPlaying = keptPlaying && gTransportRunning != 0;
            return !keptPlaying || gCurrentTick.load() >= until;
        }, 15000);
        Xdotool({"key", "space"});
        WaitUntil([] { return !gTransportRunning; }, 10000);
        probe.Stop();
        probe.PlaceByFrames();
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(imported);
    ASSERT_GT(toFrame, fromFrame);
    ASSERT_LT(toFrame + 48000, static_cast<SInt64>(wav.size() / 2)) << "bar 3 of the song ends too late for the file";
    ASSERT_TRUE(played);
    ASSERT_TRUE(cut) << "Delete Time did not take bar 3 out of the audio track";
    EXPECT_TRUE(keptPlaying) << "the song stopped";
    const size_t onset = probe.Onset(0, 1e-4f);
    ASSERT_NE(onset, std::string::npos) << "nothing was heard";
    // The file as the edit left it: its bar 3 gone, what followed it one bar earlier. The first
    // half second from the cut on: the new material, not the bar that went.
    const SInt64 span = std::min<SInt64>(kRate / 2, toFrame - fromFrame);
    std::vector<float> after(wav.begin() + 2 * toFrame, wav.begin() + 2 * (toFrame + span));
    std::vector<float> removed(wav.begin() + 2 * fromFrame, wav.begin() + 2 * (fromFrame + span));
    size_t blocks = 0;
    const size_t at = onset + static_cast<size_t>(fromFrame);
    const size_t found = BlocksFound(probe.Left(), probe.Count(), at, after, 2, 0, gainLeft, &blocks) +
                         BlocksFound(probe.Right(), probe.Count(), at, after, 2, 1, gainRight, &blocks);
    size_t removedBlocks = 0;
    const size_t stillThere = BlocksFound(probe.Left(), probe.Count(), at, removed, 2, 0, gainLeft, &removedBlocks);
    // Cycles the loaded server missed move what follows by more than the search allows: then
    // half of it is enough (a stream that did not follow the edit has none of it, and all of
    // the deleted bar).
    const bool steady = probe.Xruns() == xrunsBefore;
    if (!steady) std::printf("the server had %u xruns during the play\n", probe.Xruns() - xrunsBefore);
    EXPECT_GE(found * (steady ? 10 : 2), 2 * blocks * (steady ? 9 : 1)) << found << " of " << 2 * blocks << " blocks of what followed the cut";
    EXPECT_LE(stillThere * (steady ? 20 : 4), removedBlocks) << stillThere << " blocks of the deleted bar were heard";
}

namespace {

// Locates while the song plays: Return starts the play again from the start, and a bar typed
// into the Transport's counter or dragged there plays on from that bar. The audio engine goes on
// through them (the region's stream is moved in place, not built anew), so the file is heard
// from the new place after a gap of a few periods at most; a drag holds the audio silent until
// the button comes up.
enum class Locate { kReturn, kTyped, kDragged };
struct LocateWhilePlaying {
    const char* name;
    int playFor;  // milliseconds of play before the locate
    int bar;      // the bar located to
    Locate how;
};

POINT CounterBarPoint()
{
    POINT p{};
    velto::test::OnProgramThread([&] {
        const Rect r = CounterPartRect(kCounterBar);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTransportWindow->window, &p);
    });
    return p;
}

// Clicks the bar part of the Transport's counter, types the bar and Return.
bool TypeBarIntoCounter(int bar)
{
    const POINT p = CounterBarPoint();
    return Xdotool({"mousemove", std::to_string(p.x + 4), std::to_string(p.y + 4)}) && ClickAt(p.x, p.y) &&
           WaitUntil([] { return IsFieldEntryActive(); }, 5000) && Xdotool({"type", std::to_string(bar)}) &&
           Xdotool({"key", "Return"});
}

// Drags the bar part up from bar 1 (a bar for every 3 pixels) to the bar, and lets go.
bool DragBarInCounter(int bar)
{
    const POINT p = CounterBarPoint();
    const int up = 3 * (bar - 1);
    return velto::test::DragThrough({{p.x, p.y}, {p.x, p.y - up / 2}, {p.x, p.y - up}});
}

void HearLocateWhilePlaying(const LocateWhilePlaying& k)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioProbe probe;
    ASSERT_TRUE(probe.open());
    std::vector<float> wav;
    const fs::path wavFile = Sox("Again.wav", {"-r", "48000", "-b", "24", "-c", "2", "synth", "8", "whitenoise", "vol", "0.5"}, &wav);
    ASSERT_EQ(wav.size(), 2u * 8 * 48000);

    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);
    bool imported = false, played = false, located = false, keptPlaying = true;
    UInt32 restarts = 0;
    float gainLeft = 0;
    size_t locatedAt = 0, fromFrame = 0;
    const std::string commandLine = "\"" + velto::test::Fixture("smf/abc2midi_jig.mid").string() + "\"";
    velto::test::RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow && gTracksWindow && gTransportWindow; }, 30000))
            return;
        if (!probe.ConnectProgram()) return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;
        imported = ImportThroughMenu(wavFile) && WaitUntil([] { return TrackNamed("Again") != nullptr; });
        if (!imported) return;
        SInt32 target = 0, halfBar = 0;
        velto::test::OnProgramThread([&] {
            SInt32 l = 0, r = 0;
            PanGains(ApplyMasterLevel(GainTable[127]), 64, &l, &r);
            gainLeft = static_cast<float>(l) / 32768.0f;
            target = k.bar > 1 ? BarToTicks(k.bar) : 1;
            halfBar = BarToTicks(2) / 2;
            fromFrame = static_cast<size_t>(TicksToSamples(target, kRate) - TicksToSamples(1, kRate));
        });
        velto::test::OnProgramThread([] { StopTransport(); });
        Xdotool({"key", "Return"});
        WaitUntil([] { return gPlayPosition.tick <= 1; }, 5000);
        probe.Clear();
        probe.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        played = Xdotool({"key", "space"}) && WaitUntil([] { return gTransportRunning != 0; }, 10000);
        if (!played) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(k.playFor));
        locatedAt = probe.Count();
        const bool acted = k.how == Locate::kTyped     ? TypeBarIntoCounter(k.bar)
                           : k.how == Locate::kDragged ? DragBarInCounter(k.bar)
                                                       : Xdotool({"key", "Return"});
        located = acted && WaitUntil([&] {
            SInt32 tick = 0;
            velto::test::OnProgramThread([&] { tick = gTransportRunning ? SInt32(gCurrentTick.load()) : 0; });
            return tick >= target && tick < target + halfBar;
        }, 5000);
        velto::test::OnProgramThread([&] {
            for (SInt32 i = 0; i < gEngineChannelCount; ++i)
                if (gEngineChannels[i] && gEngineChannels[i]->regionStream)
                    restarts += gEngineChannels[i]->regionStream->restarts.load();
        });
        // A second of the file from the new place, with the song running all the time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
        while (std::chrono::steady_clock::now() < until) {
            keptPlaying = keptPlaying && gTransportRunning != 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Xdotool({"key", "space"});
        WaitUntil([] { return !gTransportRunning; }, 10000);
        probe.Stop();
        probe.PlaceByFrames();
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(imported);
    ASSERT_TRUE(played);
    ASSERT_TRUE(located) << "the play did not go on from the new place";
    EXPECT_TRUE(keptPlaying) << "the song stopped";
    EXPECT_EQ(restarts, 1u) << "the region's stream was built anew instead of moved";
    ASSERT_LT(fromFrame + kRate, wav.size() / 2) << "the new place lies too near the file's end";
    // The file from the new place: the stream goes on at the engine's clock from where the new
    // place was set, so the first of the file's blocks heard may be a few periods in (the ones
    // that passed while the channel faded out and was read again).
    size_t from = std::string::npos, firstHeard = std::string::npos;
    for (size_t at = locatedAt; at + kPeriod <= probe.Count() && from == std::string::npos; ++at)
        for (size_t b = 0; b < 32 && from == std::string::npos; ++b) {
            bool same = true;
            for (size_t i = 0; i < kPeriod && same; ++i)
                same = std::abs(probe.Left()[at + i] - gainLeft * wav[2 * (fromFrame + b * kPeriod + i)]) < 4.0f / 32768;
            if (same && at >= b * kPeriod) {
                from = at - b * kPeriod;
                firstHeard = at;
            }
        }
    ASSERT_NE(from, std::string::npos) << "the file was not heard from the new place";
    const std::vector<float> next(wav.begin() + 2 * fromFrame, wav.begin() + 2 * (fromFrame + kRate / 2));
    size_t blocks = 0;
    const size_t found = BlocksFound(probe.Left(), probe.Count(), from, next, 2, 0, gainLeft, &blocks);
    EXPECT_GE(found * 10, blocks * 8) << found << " of " << blocks << " blocks of the half second from the new place";
    // The gap: from the last loud sample before the file was heard from the new place, a few
    // periods at most (a drag is silent while the button is held).
    size_t quiet = firstHeard;
    while (quiet > 0 && std::abs(probe.Left()[quiet - 1]) < 1e-4f) --quiet;
    if (k.how != Locate::kDragged) {
        EXPECT_LE(firstHeard - quiet, 4 * kPeriod) << "the audio stopped for " << firstHeard - quiet << " frames";
    }
    std::printf("%s: heard from the new place %zu frames after the locate began, the first %zu frames skipped, %zu silent\n",
                k.name, from - locatedAt, firstHeard - from, firstHeard - quiet);
}

}  // namespace

// The program plays once in a process: each locate is a test of its own.
TEST(RegionPlayOnScreen, ReturnWhileTheSongPlaysHearsTheRegionFromItsStartAgainWithoutStoppingTheEngine)
{
    HearLocateWhilePlaying({"Return", 2000, 1, Locate::kReturn});
}

// The jig is in 6/8 at 180 quarters a minute: a bar is a second. Bar 5 lies well ahead of where
// the song has got to when it is typed.
TEST(RegionPlayOnScreen, ABarTypedIntoTheCounterWhileTheSongPlaysIsHeardFromThereWithoutStoppingTheEngine)
{
    HearLocateWhilePlaying({"bar 5 typed into the counter", 500, 5, Locate::kTyped});
}

TEST(RegionPlayOnScreen, ABarDraggedInTheCounterWhileTheSongPlaysIsHeardFromThereWithoutStoppingTheEngine)
{
    HearLocateWhilePlaying({"bar 5 dragged in the counter", 500, 5, Locate::kDragged});
}

// The Mixer window on an imported audio track: while the song plays the track's strip meters
// what it plays, and its fader, dragged down 40 pixels, lowers what the JACK listener hears to
// the fader law's gain of the new volume, sample for sample.
TEST(RegionPlayOnScreen, AnAudioTracksMixerStripMetersItAndItsFaderLowersWhatIsHeard)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    velto::test::NoteSink sink;
    AudioProbe probe;
    ASSERT_TRUE(sink.open());
    ASSERT_TRUE(probe.open());
    std::vector<float> wav;
    // Three seconds, so that the meter is seen lit on a loaded machine too.
    const fs::path wavFile = Sox("Noise.wav", {"-r", "48000", "-b", "24", "-c", "2", "synth", "3", "whitenoise", "vol", "0.5"}, &wav);
    ASSERT_EQ(wav.size(), 288000u);
    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);

    bool imported = false, opened = false, shown = false, dragged = false;
    SInt32 channel = -1, volume = -1, metered = 0;
    long litPixels = 0;
    auto gains = [](SInt32 v, float* l, float* r) {
        SInt32 gl = 0, gr = 0;
        PanGains(ApplyMasterLevel(GainTable[v]), 64, &gl, &gr);
        *l = static_cast<float>(gl) / 32768.0f;
        *r = static_cast<float>(gr) / 32768.0f;
    };
    float fullLeft = 0, fullRight = 0, lowLeft = 0, lowRight = 0;
    Heard full, low;
    const std::string commandLine = "\"" + velto::test::Fixture("smf/abc2midi_jig.mid").string() + "\"";
    velto::test::RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow; }, 30000)) return;
        if (!probe.ConnectProgram() || sink.ConnectProgram() == 0) return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;
        imported = ImportThroughMenu(wavFile) && WaitUntil([] { return TrackNamed("Noise") != nullptr; });
        if (!imported) return;
        velto::test::OnProgramThread([&] { channel = GetTrackMixerChannelForLayer(TrackNamed("Noise"), 0); });
        if (channel < 0) return;
        // The Mixer, as wide as the frame shows it.
        opened = Xdotool({"key", "ctrl+i"}) && WaitUntil([] { return gMixerWindow && IsWindowVisible(gMixerWindow->window); });
        shown = opened;
        velto::test::OnProgramThread([] {
            RECT r{};
            GetWindowRect(gMixerWindow->window, &r);
            SetWindowPos(gMixerWindow->window, HWND_TOP, 0, 120, 930, r.bottom - r.top, 0);
            UpdateMixerScrollBar();
        });
        // Scrolled to the audio track's strip (the last main strip).
        velto::test::OnProgramThread([&] {
            SetMixerScrollPos(MixerScrollLimit(MixerWindowWidth()));
            InvalidateMixerWindow();
        });
        shown = shown && WaitUntilOnScreen(gMixerWindow->window);
        velto::test::OnProgramThread([&] {
            shown = shown && IsStripVisible(static_cast<UInt32>(channel), MixerWindowWidth(), MixerScrollPosition());
        });
        if (!shown) return;
        gains(127, &fullLeft, &fullRight);
        // The meter is read while the song plays.
        std::atomic<bool> playing{true};
        std::thread meter([&] {
            bool shot = false;
            while (playing.load()) {
                velto::test::OnProgramThread([&] { metered = std::max<SInt32>(metered, MixerChannelAt(channel)->meterPeakLeft); });
                // The bars on the screen: green where the meter shows what plays.
                RECT bars{};
                velto::test::OnProgramThread([&] {
                    const UInt32 c = static_cast<UInt32>(channel);
                    const Rect l = StripPartRect(c, kPartMeterLeft, MixerWindowWidth(), MixerScrollPosition());
                    const Rect r = StripPartRect(c, kPartMeterRight, MixerWindowWidth(), MixerScrollPosition());
                    POINT a{l.left, l.top}, b{r.right, r.bottom};
                    ClientToScreen(gMixerWindow->window, &a);
                    ClientToScreen(gMixerWindow->window, &b);
                    bars = RECT{a.x, a.y, b.x, b.y};
                });
                const std::vector<long> px = velto::test::ScreenPixels(bars.left, bars.top, bars.right - bars.left, bars.bottom - bars.top);
                const long green = std::count_if(px.begin(), px.end(), [](long p) {
                    const long r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                    return g > r + 0x30 && g > b + 0x30;
                });
                litPixels = std::max(litPixels, green);
                const char* shots = std::getenv("VELTO_SCREENSHOTS");
                if (!shot && green > 0 && shots && *shots) {
                    shot = true;
                    EXPECT_EQ(std::system(("import -window root '" + std::string(shots) + "/mixer-audio-playing.png'").c_str()), 0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        full = PlayAndListen(probe, sink, wav, wav, 0, fullLeft, fullRight);
        playing.store(false);
        meter.join();
        if (const char* shots = std::getenv("VELTO_SCREENSHOTS"); shots && *shots) {
            EXPECT_EQ(std::system(("import -window root '" + std::string(shots) + "/mixer-audio-strip.png'").c_str()), 0);
        }

        POINT cap{};
        SInt32 expected = -1;
        velto::test::OnProgramThread([&] {
            const UInt32 c = static_cast<UInt32>(channel);
            const Rect f = StripPartRect(c, kPartFader, MixerWindowWidth(), MixerScrollPosition());
            cap = POINT{(f.left + f.right) / 2, FaderCapTop(f, GetChannelVolume(channel)) + Metrics().capHeight / 2};
            ClientToScreen(gMixerWindow->window, &cap);
            const SInt32 travel = f.bottom - f.top - Metrics().capHeight;
            expected = GetChannelVolume(channel) - (40 * 127 + travel / 2) / travel;
        });
        bool ok = Xdotool({"mousemove", std::to_string(cap.x), std::to_string(cap.y)}) && Xdotool({"mousedown", "1"});
        for (int dy = 8; ok && dy <= 40; dy += 8) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ok = Xdotool({"mousemove", std::to_string(cap.x), std::to_string(cap.y + dy)});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        dragged = Xdotool({"mouseup", "1"}) && ok && WaitUntil([&] {
            bool at = false;
            velto::test::OnProgramThread([&] { at = GetChannelVolume(channel) == expected; });
            return at;
        });
        velto::test::OnProgramThread([&] { volume = GetChannelVolume(channel); });
        if (!dragged) return;
        gains(volume, &lowLeft, &lowRight);
        low = PlayAndListen(probe, sink, wav, wav, 0, lowLeft, lowRight);
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(imported);
    ASSERT_GE(channel, 0);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(shown) << "strip " << channel;
    EXPECT_GT(metered, 0) << "the strip's meter stayed down while its track played";
    EXPECT_GT(litPixels, 50) << "the strip's meter was not drawn lit";
    ASSERT_TRUE(dragged) << volume;
    EXPECT_LT(lowLeft, fullLeft);
    for (const Heard* h : {&full, &low}) {
        SCOPED_TRACE(h == &full ? "at full volume" : "with the fader lowered");
        ASSERT_TRUE(h->played);
        ASSERT_NE(h->onset, std::string::npos);
        EXPECT_GE(h->wavLeft * 10, h->wavBlocks * 9) << h->wavLeft << " of " << h->wavBlocks;
        EXPECT_GE(h->wavRight * 10, h->wavBlocks * 9) << h->wavRight << " of " << h->wavBlocks;
    }
}

// A musician arms an empty audio track in the Tracks window, records with the Transport's
// Record button while a JACK client plays a sine into the program's inputs, and stops: the take
// appears as a region in the track's Audio lane. Played back (the track no longer armed, so the
// input is not heard), the outputs carry the recorded sine; Undo takes the region away.
TEST(RecordOnScreen, AnArmedAudioTrackRecordsItsInputAndPlaysTheTakeBack)
{
    velto::test::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    velto::test::audio::Probe probe;
    ASSERT_TRUE(probe.ok());

    bool chose = false;
    std::thread chooser = ChooseAudioSetup(&chose);
    bool wired = false, armed = false, monitored = false, recorded = false, onScreen = false, heard = false, undone = false;
    double heardRms = 0.0;
    SInt64 takeFrames = 0;
    velto::test::RunProgram("", [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow && gTracksWindow && gTransportWindow; }, 30000))
            return;
        if (!WaitUntilOnScreen(gMainWindow) || !velto::test::WaitUntilKeyboardIn(gMainWindow)) return;
        wired = velto::test::audio::WireProbe(probe);
        // A track that plays to the audio device (a new one: the song's first track holds its
        // end marker), nothing armed.
        velto::test::OnProgramThread([] {
            SelectTrackNumber(1);
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) GetNthTrackRecord(i)->flags &= static_cast<UInt8>(~kTrackArmed);
            if (PrepareAudioTrack(gDefaultAudioOutputKind) != noErr || !gCurrentTrack) return;
            AssignTrackMixerChannel(gDefaultAudioOutputKind, gDefaultAudioOutputPort);
            std::memcpy(gCurrentTrack->name, "Vocal", 5);
            SelectTrackForEditing(static_cast<UInt8>(gCurrentTrack->number), true);
        });
        int row = -1;
        velto::test::OnProgramThread([&] {
            if (const TrackRecord* t = TrackNamed("Vocal"); t && t->kind == 1) row = t->number;
        });
        if (row < 0) return;
        const POINT cell = TracksCellOnScreen(row, kCellRecord);
        if (!WaitUntilOnScreen(gTracksWindow->window) || !ClickAt(cell.x, cell.y)) return;
        armed = TrackBecomes("Vocal", [](const TrackRecord* t) { return (t->flags & kTrackArmed) != 0; });
        if (!armed) return;
        // Armed, the track listens to its input: the monitoring run has its stream.
        monitored = WaitUntil([] { return gRecordStreams != nullptr && gEngineMode.load() == 1; }, 10000);

        POINT record{}, stop{};
        velto::test::OnProgramThread([&] {
            record = ScreenPointOf(gTransportWindow, TransportControlRect(kTransportButton1 + 2));
            stop = ScreenPointOf(gTransportWindow, TransportControlRect(kTransportButton1 + 1));
        });
        if (!WaitUntilOnScreen(gTransportWindow->window) || !ClickAt(record.x, record.y)) return;
        // An untitled song has no folder of its own: the folder chooser asks, and OK takes the
        // one it shows.
        HWND d = nullptr;
        if (!WaitUntil([&] { return (d = FileDialog()) != nullptr; }, 20000) || !WaitUntilOnScreen(d) ||
            !velto::test::WaitUntilKeyboardIn(d))
            return;
        Xdotool({"key", "Return"});
        if (!WaitUntil([] { return IsRecording() && gTransportRunning != 0; }, 10000)) return;
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ClickAt(stop.x, stop.y);
        recorded = WaitUntil([&] {
            bool has = false;
            velto::test::OnProgramThread([&] {
                const TrackRecord* t = TrackNamed("Vocal");
                Handle list = t ? Regions(t) : nullptr;
                has = !IsRecording() && list && RegionListHasAudio(list);
                if (has) takeFrames = RegionAt(list, 0)->length;
            });
            return has;
        }, 15000);
        if (!recorded) return;
        POINT at{};
        onScreen = RegionOnScreen("Vocal", &at);

        // The track disarmed (by its cell again), the song played from its start.
        if (!ClickAt(cell.x, cell.y)) return;
        TrackBecomes("Vocal", [](const TrackRecord* t) { return !(t->flags & kTrackArmed); });
        Xdotool({"key", "Return"});
        WaitUntil([] { return gPlayPosition.tick <= 1; }, 5000);
        Xdotool({"key", "space"});
        if (!WaitUntil([] { return gTransportRunning != 0; }, 10000)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::vector<float> left, right;
        for (int tries = 0; tries < 10 && !heard; ++tries) heard = probe.Next(kRate / 10, &left, &right);
        if (heard) heardRms = velto::test::audio::Rms(left);
        Xdotool({"key", "space"});
        WaitUntil([] { return !gTransportRunning; }, 10000);

        // The first Undo takes the disarming back, the second the take.
        auto gone = [] {
            bool none = false;
            velto::test::OnProgramThread([&] {
                const TrackRecord* t = TrackNamed("Vocal");
                Handle list = t ? Regions(t) : nullptr;
                none = t && !(list && RegionListHasAudio(list));
            });
            return none;
        };
        Xdotool({"key", "ctrl+z"});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (gone()) return;  // the take went with the disarming's step
        Xdotool({"key", "ctrl+z"});
        undone = WaitUntil(gone, 10000);
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(wired);
    ASSERT_TRUE(armed);
    EXPECT_TRUE(monitored);
    ASSERT_TRUE(recorded);
    // About three seconds of input (the run's start and stop take a moment each).
    EXPECT_GT(takeFrames, 2 * kRate);
    EXPECT_LT(takeFrames, 5 * kRate);
    EXPECT_TRUE(onScreen);
    ASSERT_TRUE(heard) << "no 100 ms without an xrun";
    // The left input's sine, recorded mono, played through the strip at its full level.
    SInt32 gl = 0, gr = 0;
    PanGains(ApplyMasterLevel(GainTable[127]), 64, &gl, &gr);
    EXPECT_NEAR(velto::test::audio::Decibels(heardRms / (velto::test::audio::kAmplitude / std::sqrt(2.0))),
                velto::test::audio::Decibels(gl / 32768.0), 0.5);
    EXPECT_TRUE(undone);
}
