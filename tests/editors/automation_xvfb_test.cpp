// An audio track's volume lane drawn with the mouse and heard through JACK: a musician imports a
// steady tone made by sox into the jig song, turns a second row of the Sequence window into the
// tone's Audio Volume lane with the row's kind pop-up, and drags the line tool from the bottom
// of the lane at bar 2 to its top at bar 4. Played, a JACK client on the program's outputs hears
// the tone at the mixer's level in bar 1, almost silent where the line starts, and rising to the
// full level at bar 4. Then, while the song plays, an Option stroke holds a low level over bars
// 6 and 7, ahead of the play position: the playing channel takes the new points at once and the
// tone drops there in that same pass. The Event Editor, switched to its automation view from
// its Filter pop-up, lists the points, a level typed into the first one is kept, and a double-click
// on a point's selection mark brings the Sequence window's row back to the point's lane at its time.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/MixerValues.h"
#include "audio/PortAudioDriver.h"
#include "editors/events/AutomationView.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DataTypeField.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EfxLanes.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "media/media_services.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinMenus.h"
#include "platform/win32/Windows.h"
#include "plugins/EffectsWindow.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginParameters.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/editors/jig_run.h"
#include "tests/midi/road_helpers.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
using namespace velto::test;

using road::Screenshot;

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 256;

// What the program's two audio outputs play.
class AudioProbe {
public:
    AudioProbe()
    {
        client_ = jack_client_open("probe30", JackNoStartServer, nullptr);
        if (!client_) return;
        in_[0] = jack_port_register(client_, "in_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        left_.assign(kCapacity, 0.0f);
        right_.assign(kCapacity, 0.0f);
        jack_set_process_callback(client_, Process, this);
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
        return link(name + ":out_0", "probe30:in_L") && link(name + ":out_1", "probe30:in_R");
    }
    void Start()
    {
        count_.store(0);
        recording_.store(true);
    }
    void Stop() { recording_.store(false); }
    size_t Count() const { return count_.load(std::memory_order_acquire); }
    size_t Onset(float level) const
    {
        for (size_t i = 0; i < Count(); ++i)
            if (std::abs(left_[i]) > level) return i;
        return std::string::npos;
    }
    // The root mean square of the left output over [from, from + n).
    double Rms(size_t from, size_t n) const
    {
        if (from + n > Count()) return -1;
        double sum = 0;
        for (size_t i = from; i < from + n; ++i) sum += static_cast<double>(left_[i]) * left_[i];
        return std::sqrt(sum / static_cast<double>(n));
    }

private:
    static constexpr size_t kCapacity = kRate * 30;
    static int Process(jack_nframes_t n, void* arg)
    {
        auto* self = static_cast<AudioProbe*>(arg);
        if (!self->recording_.load(std::memory_order_acquire)) return 0;
        const size_t at = self->count_.load(std::memory_order_relaxed);
        if (at + n > kCapacity) return 0;
        std::memcpy(&self->left_[at], jack_port_get_buffer(self->in_[0], n), n * sizeof(float));
        std::memcpy(&self->right_[at], jack_port_get_buffer(self->in_[1], n), n * sizeof(float));
        self->count_.store(at + n, std::memory_order_release);
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::vector<float> left_, right_;
    std::atomic<size_t> count_{0};
    std::atomic<bool> recording_{false};
};

fs::path SoxTone()
{
    const fs::path folder = TestHome() / "sounds";
    fs::create_directories(folder);
    const fs::path p = folder / "Tone.wav";
    EXPECT_EQ(RunCommand({"sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", p.string(), "synth", "12", "sine", "440",
                          "vol", "0.5"}),
              0);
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

// File > Import Audio > Import Audio..., then the path typed into the file chooser.
bool ImportThroughMenu(const fs::path& file)
{
    RECT outer{};
    GetWindowRect(gMainWindow, &outer);
    const RECT t = MenuBarTitleRect(gMainWindow, 0);
    if (!velto::test::ClickAt(outer.left + (t.left + t.right) / 2, outer.top + (t.top + t.bottom) / 2)) return false;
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
    if (!WaitUntilOnScreen(sub) || !velto::test::ClickAt(s.left + 40, s.top + 4 + 12)) return false;
    HWND d = nullptr;
    if (!WaitUntil([&] { return (d = FileDialog()) != nullptr; }, 30000) || !WaitUntilOnScreen(d, 30000) ||
        !WaitUntilKeyboardIn(d, 30000))
        return false;
    return Xdotool({"type", "--delay", "20", file.string()}) && Xdotool({"key", "Return"}) &&
           WaitUntil([] { return FileDialog() == nullptr; }, 20000);
}

int ToneTrackNumber()
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && std::strncmp(t->name, "Tone ", 5) == 0) return t->number;
    }
    return -1;
}

// The volume points of the tone's track: (frame, level).
std::vector<std::pair<UInt32, int>> VolumePoints()
{
    std::vector<std::pair<UInt32, int>> out;
    const TrackRecord* t = Track(ToneTrackNumber());
    Handle list = t && t->audio.get() ? GetBlockSlot(t->audio.get(), kAudioStateAutomation) : nullptr;
    if (!list) return out;
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    for (size_t i = 0; i < static_cast<size_t>(GetHandleSize(list)) / sizeof(AutomationRecord) && r[i].time < kAutomationEnd; ++i)
        if (r[i].type == kAutomationVolume) out.emplace_back(r[i].time, r[i].level);
    return out;
}

POINT SequencePoint(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

POINT FieldPoint(int row, int code)
{
    Rect client;
    GetPortBounds(gGraphicEditorWindow->port, &client);
    const Rect f = TitleFieldRect(row, code, client.right - GetSystemMetrics(SM_CXVSCROLL));
    return SequencePoint((f.left + f.right) / 2, (f.top + f.bottom) / 2);
}

bool ClickPaletteSlot(int slot)
{
    POINT at{};
    OnProgramThread([&] {
        const Rect r = GetStripRect(slot);
        at = SequencePoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    return velto::test::ClickAt(at, nullptr) && Eventually([&] { return gDataLaneTool == slot; });
}

// A drag on the screen in small steps, with a modifier held when one is named.
bool Drag(POINT from, POINT to, const char* modifier = nullptr)
{
    std::vector<std::string> a = {"mousemove", std::to_string(from.x), std::to_string(from.y)};
    if (modifier) a.insert(a.end(), {"keydown", modifier});
    a.insert(a.end(), {"mousedown", "1", "sleep", "0.3"});
    for (int k = 1; k <= 12; ++k)
        a.insert(a.end(), {"mousemove", std::to_string(from.x + (to.x - from.x) * k / 12),
                           std::to_string(from.y + (to.y - from.y) * k / 12), "sleep", "0.03"});
    // The end point is held a moment, so that the drag sees it before the button comes up.
    a.insert(a.end(), {"sleep", "0.3", "mouseup", "1"});
    if (modifier) a.insert(a.end(), {"keyup", modifier});
    return Xdotool(a);
}

// The frame of a bar's start (bars from 1) from the song's start.
size_t BarFrame(double bar)
{
    const SInt32 whole = BarToTicks(static_cast<SInt32>(bar) - 1);
    const SInt32 next = BarToTicks(static_cast<SInt32>(bar));
    const SInt32 tick = whole + static_cast<SInt32>((bar - std::floor(bar)) * (next - whole));
    return static_cast<size_t>(TicksToSamples(tick, kRate) - TicksToSamples(1, kRate));
}

struct Levels {
    bool played = false;
    double bar[10] = {};  // the level over a tenth of a bar around bar n + 0.5 (index n)
    double at2 = 0, at3 = 0;  // just after the line's start, and half way along it
};

// A second row from the add-row box; it shows the current track.
bool AddSecondRow()
{
    POINT add{};
    OnProgramThread([&] {
        add = SequencePoint((kAddPaneBox.left + kAddPaneBox.right) / 2, (kAddPaneBox.top + kAddPaneBox.bottom) / 2);
    });
    velto::test::ClickAt(add, nullptr);
    if (!Eventually([] { return gLaneRowCount == 2; }, 1500)) velto::test::ClickAt(add, nullptr);
    return Eventually([] { return gLaneRowCount == 2 && gCurrentLaneRow == 1; });
}

// Opens a row's lane-kind pop-up and picks the item `pick` gives (on the program's thread, while
// the pop-up shows).
bool PickRowKind(int row, const std::function<int()>& pick)
{
    POINT kind{}, firstItem{};
    OnProgramThread([&] {
        kind = FieldPoint(row, kHeaderLaneTitle);
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect f = TitleFieldRect(row, kHeaderLaneTitle, client.right - GetSystemMetrics(SM_CXVSCROLL));
        // The pop-up opens under the field, its left at the field's.
        firstItem = SequencePoint(f.left + 10, f.bottom + 10);
    });
    velto::test::ClickAt(kind, nullptr);
    if (!Eventually([] { return CurrentPopupLayout().running; }, 1500)) velto::test::ClickAt(kind, nullptr);
    if (!Eventually([] { return CurrentPopupLayout().running; })) return false;
    int item = -1;
    OnProgramThread([&] { item = pick(); });
    return item >= 0 && PickPopupItem(firstItem, item);
}

// The first start's Audio Setup, taken with its JACK device by a press on OK.
bool AcceptAudioSetup()
{
    HWND dialog = nullptr;
    if (!WaitUntil([&] { return (dialog = ShownDialog("Audio Setup")) != nullptr; }, 60000) || !WaitUntilOnScreen(dialog))
        return false;
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &r);
    const bool chose = velto::test::ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2) &&
                       WaitUntil([] { return ShownDialog("Audio Setup") == nullptr; });
    if (!chose) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    return chose;
}

// Plays the song from its start for `seconds`, calling `during` a second in; gives the levels.
Levels Play(AudioProbe& probe, double seconds, const std::function<void()>& during = nullptr)
{
    Levels l;
    OnProgramThread([] { StopTransport(); });
    Key("Return");
    WaitUntil([] { return gPlayPosition.tick <= 1; }, 5000);
    probe.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    l.played = Key("space") && WaitUntil([] { return gTransportRunning != 0; }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    if (during) during();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    Key("space");
    WaitUntil([] { return !gTransportRunning; }, 10000);
    probe.Stop();
    const size_t onset = probe.Onset(1e-3f);
    if (onset == std::string::npos) return l;
    size_t frames[10] = {}, f2 = 0, f3 = 0, tenth = 0;
    OnProgramThread([&] {
        for (int b = 1; b < 10; ++b) frames[b] = BarFrame(b + 0.45);
        f2 = BarFrame(2.05);
        f3 = BarFrame(3.0);
        tenth = BarFrame(2.0) - BarFrame(1.9);
    });
    for (int b = 1; b < 10; ++b) l.bar[b] = probe.Rms(onset + frames[b], tenth);
    l.at2 = probe.Rms(onset + f2, tenth / 2);
    l.at3 = probe.Rms(onset + f3 - tenth / 2, tenth);
    return l;
}

// The second row shows the current track's instrument's "Volume" parameter as an EFX lane,
// chosen from the row's kind pop-up.
bool ShowEfxVolumeOnSecondRow()
{
    return PickRowKind(1, [] {
               for (int i = 0; i < CountPopupItems(); ++i) {
                   Str255 text;
                   GetPopupItemText(i, text);
                   if (std::string(reinterpret_cast<const char*>(text + 1), text[0]) == "Volume") return i;
               }
               return -1;
           }) &&
           Eventually([] { return PaneKind(1) == kLaneEfx && RowEfxPlugin(1) != nullptr; });
}

// The screen point of the second row's lane at a bar (its fraction goes into the bar) and a
// value (0 to 1 of the lane's height).
POINT SecondRowPoint(double bar, double fraction)
{
    POINT p{};
    OnProgramThread([&] {
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        const Rect lane = LaneRectOfRow(1, client);
        const int y = ValueToY(static_cast<SInt32>(fraction * 16384), lane.top + 4, lane.bottom, 16384);
        const SInt32 whole = BarToTicks(static_cast<SInt32>(bar) - 1), next = BarToTicks(static_cast<SInt32>(bar));
        p = SequencePoint(TickToViewX(whole + static_cast<SInt32>((bar - std::floor(bar)) * (next - whole))), y);
    });
    return p;
}

// Debian's Kars in the tests' plug-in folder (the home's .vst folder); false when it is not
// installed.
bool CopyKarsIntoHome()
{
    const fs::path kars = "/usr/lib/vst/Kars-vst.so";
    if (!fs::exists(kars)) return false;
    fs::create_directories(TestHome() / ".vst");
    fs::copy_file(kars, TestHome() / ".vst" / "Kars-vst.so", fs::copy_options::overwrite_existing);
    return true;
}

}  // namespace

TEST(AutomationLaneXvfb, AVolumeLineDrawnOnAnAudioTrackIsHeardAndAStrokeWhilePlayingIsHeardAtOnce)
{
    JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioProbe probe;
    ASSERT_TRUE(probe.open());
    const fs::path tone = SoxTone();

    bool chose = false;
    std::thread chooser([&] { chose = AcceptAudioSetup(); });

    bool imported = false, laneMade = false, lineDrawn = false, heldDrawn = false, listShown = false, automationView = false,
         typed = false, opened = false;
    UInt8 kindBefore = 0;
    SInt32 pointTick = 0, originTick = 0;
    std::string firstRowType;
    int rowTrack = -1, toneTrack = -1;
    std::vector<std::pair<UInt32, int>> points;
    size_t lowPointsWhilePlaying = 0;
    Levels first, second;
    const std::string commandLine = "\"" + Fixture("smf/abc2midi_jig.mid").string() + "\"";
    RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow; }, 30000)) return;
        if (!probe.ConnectProgram()) return;
        if (!WaitUntilOnScreen(gMainWindow) || !WaitUntilKeyboardIn(gMainWindow)) return;
        imported = ImportThroughMenu(tone) && Eventually([] { return ToneTrackNumber() >= 0; });
        if (!imported) return;
        OnProgramThread([&] {
            toneTrack = ToneTrackNumber();
            ScrollToTick(1);
        });
        // A second row; it shows the current track, the imported tone.
        if (!AddSecondRow()) return;
        OnProgramThread([&] { rowTrack = PaneRow(1)[kPaneTrack]; });
        // Audio, Audio Volume, Audio Pan, ...
        laneMade = PickRowKind(1, [] { return 1; }) && Eventually([] { return PaneKind(1) == kLaneAudioVolume; });
        if (!laneMade || !ClickPaletteSlot(kSprayTool)) return;
        // The line tool from the lane's bottom at bar 2 to its top at bar 4.
        POINT from{}, to{};
        OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(1, client);
            from = SequencePoint(TickToViewX(BarToTicks(1)), lane.bottom - 5);
            to = SequencePoint(TickToViewX(BarToTicks(3)), lane.top + 3);
        });
        lineDrawn = Drag(from, to) && Eventually([] { return VolumePoints().size() >= 8; });
        OnProgramThread([&] {
            points = VolumePoints();
            velto::win32::SnapshotWindowPng(gMainWindow, "automation-volume-line.png");
        });
        // Automation playback is on (the mixer's switch).
        OnProgramThread([] { gMixerAutomationSwitches |= 0x01; });
        first = Play(probe, 6.5);

        // While it plays: the pencil with Option holds a low level over bars 6 and 7.
        if (!Key("w") || !Eventually([] { return gDataLaneTool == kPencilTool; })) return;
        second = Play(probe, 6.5, [&] {
            POINT a{}, b{};
            OnProgramThread([&] {
                Rect client;
                GetPortBounds(gGraphicEditorWindow->port, &client);
                const Rect lane = LaneRectOfRow(1, client);
                const int y = ValueToY(3300, lane.top + 4, lane.bottom, 32769);
                a = SequencePoint(TickToViewX(BarToTicks(5)), y);
                b = SequencePoint(TickToViewX(BarToTicks(7)), y);
            });
            heldDrawn = Drag(a, b, "alt");
            OnProgramThread([&] {
                for (const auto& p : VolumePoints()) lowPointsWhilePlaying += p.second < 5000;
                velto::win32::SnapshotWindowPng(gMainWindow, "automation-volume-held.png");
            });
        });

        // The Event Editor lists the tone's points once Filter > "Show Audio and Effects
        // Automation" is chosen; the first point's level is typed.
        listShown = Key("ctrl+e") && Eventually([] { return gEventEditorWindow && IsWindowVisible(gEventEditorWindow->window); }) &&
                    WaitUntilOnScreen(gEventEditorWindow->window);
        if (!listShown) return;
        POINT filter{0, 0};
        OnProgramThread([&] {
            const Rect r = EventFieldRect(FirstEventListRow(), kEventOffVelocity);
            filter = POINT{r.left + 8, EventListTop() / 4};
            ClientToScreen(gEventEditorWindow->window, &filter);
        });
        velto::test::ClickAt(filter, nullptr);
        if (!Eventually([] { return CurrentPopupLayout().running; }, 1500)) velto::test::ClickAt(filter, nullptr);
        automationView = PickPopupItem(filter, 13) && Eventually([] { return IsAutomationView() && CountAutomationRows() > 8; });
        if (!automationView) return;
        OnProgramThread([&] {
            firstRowType = FormatAutomationRow(AutomationPointOfRow(0)).type;
            velto::win32::SnapshotWindowPng(gMainWindow, "event-editor-automation.png");
        });
        typed = velto::test::ClickAt(EventPoint(0, kEventOffVelocity), nullptr) && Eventually([] { return IsFieldEntryActive(); }) &&
                Xdotool({"type", "--delay", "40", "16384"}) && Key("Return") &&
                Eventually([] { return AutomationPointOfRow(0) && AutomationPointOfRow(0)->level == 16384; });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "event-editor-automation-typed.png"); });

        // A double-click on a later point's selection mark opens its lane at its time, the row
        // having been switched to the tone's regions meanwhile.
        OnProgramThread([&] {
            SetCurrentLaneKind(kLaneAudio);
            ScrollToTick(20 * gPPQ);
            kindBefore = PaneKind(gCurrentLaneRow);
            if (const AutomationRecord* p = AutomationPointOfRow(6)) pointTick = AutomationPointTick(*p);
        });
        const POINT mark = EventPoint(6, kEventSelect);
        opened = Xdotool({"mousemove", std::to_string(mark.x), std::to_string(mark.y), "click", "--repeat", "2", "--delay", "60", "1"}) &&
                 Eventually([] { return PaneKind(gCurrentLaneRow) == kLaneAudioVolume; });
        OnProgramThread([&] {
            originTick = gEditorOriginTick;
            velto::win32::SnapshotWindowPng(gMainWindow, "event-editor-automation-opened.png");
        });
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(imported);
    EXPECT_EQ(rowTrack, toneTrack) << "the new row shows the imported tone";
    ASSERT_TRUE(laneMade);
    ASSERT_TRUE(lineDrawn);
    // The line's points rise from near silence to the full level.
    ASSERT_GE(points.size(), 8u);
    EXPECT_LT(points.front().second, 2000);
    EXPECT_EQ(points.back().second, 32768);
    for (size_t i = 1; i < points.size(); ++i) EXPECT_GT(points[i].second, points[i - 1].second);

    ASSERT_TRUE(first.played);
    const double loud = first.bar[1];
    ASSERT_GT(loud, 0.05) << "the tone plays at the mixer's level before the line";
    EXPECT_LT(first.at2, loud * 0.15) << "near silence where the line starts";
    EXPECT_GT(first.at3, loud * 0.25);
    EXPECT_LT(first.at3, loud * 0.75) << "half way up the line";
    EXPECT_GT(first.bar[4], loud * 0.9) << "the full level from bar 4";
    EXPECT_GT(first.bar[6], loud * 0.9);

    ASSERT_TRUE(heldDrawn);
    EXPECT_GE(lowPointsWhilePlaying, 1u);
    ASSERT_TRUE(second.played);
    EXPECT_GT(second.bar[4], loud * 0.9) << "bar 4 as before";
    EXPECT_LT(second.bar[6], loud * 0.2) << "the level drawn while playing, heard in the same pass";

    ASSERT_TRUE(listShown);
    ASSERT_TRUE(automationView);
    EXPECT_EQ(firstRowType, "Audio Volume");
    EXPECT_TRUE(typed);

    EXPECT_EQ(kindBefore, kLaneAudio);
    EXPECT_TRUE(opened) << "the row shows the point's lane again";
    ASSERT_GT(pointTick, 1);
    EXPECT_NEAR(originTick, pointTick, gPPQ) << "the window scrolled back to the point";
}

// An instrument's parameter drawn into its EFX lane and heard through JACK: Debian's Kars plays
// the jig's track; a second row of the Sequence window becomes the EFX lane of Kars's Volume
// from the row's kind pop-up; the pencil holds the full volume over bar 1 and a low one from
// bar 5. Played, a JACK client on the program's outputs hears the notes loud until bar 5 and
// quiet after it. While the song plays, a stroke ahead of the play position brings the full
// volume back from bar 8, heard in that same pass; Undo takes that stroke back.
TEST(AutomationLaneXvfb, AnInstrumentsParameterDrawnIntoItsEfxLaneMovesAsTheSongPlays)
{
    if (!CopyKarsIntoHome()) GTEST_SKIP() << "Debian's dpf-plugins-vst is not installed";
    JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    AudioProbe probe;
    ASSERT_TRUE(probe.open());
    bool chose = false;
    std::thread chooser([&] { chose = AcceptAudioSetup(); });

    bool playsKars = false, laneMade = false, drawn = false, drawnWhilePlaying = false, undone = false;
    std::string title;
    size_t pointsDrawn = 0, pointsAfterUndo = 0;
    Levels first, second;
    const std::string commandLine = "\"" + Fixture("smf/abc2midi_jig.mid").string() + "\"";
    RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow; }, 30000)) return;
        if (!probe.ConnectProgram()) return;
        if (!WaitUntilOnScreen(gMainWindow) || !WaitUntilKeyboardIn(gMainWindow)) return;
        OnProgramThread([&] {
            SInt32 index = -1;
            for (SInt32 i = 0; i < PluginCount(); ++i)
                if (PluginInfoName(PluginInfoAt(i)).find("Kars") != std::string::npos) index = i;
            playsKars = index >= 0 && InsertPluginOnTrack(gCurrentTrack, index, false) == noErr && TrackChain(gCurrentTrack);
            ScrollToTick(1);
        });
        if (!playsKars || !AddSecondRow()) return;
        // The kind pop-up lists the instrument's parameters by name.
        laneMade = ShowEfxVolumeOnSecondRow();
        if (!laneMade || !Key("w") || !Eventually([] { return gDataLaneTool == kPencilTool; })) return;
        OnProgramThread([&] { title = DataTypeText(1); });
        auto efxPoints = [] {
            size_t n = 0;
            Handle list = TrackAutomationList(gCurrentTrack);
            for (const auto* r = list ? reinterpret_cast<const AutomationRecord*>(*list) : nullptr; r && r->time < kAutomationEnd; ++r)
                n += r->type == kAutomationPlugin;
            return n;
        };
        drawn = Drag(SecondRowPoint(1.05, 1.0), SecondRowPoint(1.9, 1.0)) && Drag(SecondRowPoint(5.0, 0.1), SecondRowPoint(5.9, 0.1)) &&
                Eventually([&] { return efxPoints() >= 2; });
        OnProgramThread([&] {
            pointsDrawn = efxPoints();
            velto::win32::SnapshotWindowPng(gMainWindow, "automation-efx-drawn.png");
        });
        // Automation playback is on (the mixer's switch).
        OnProgramThread([] { gMixerAutomationSwitches |= 0x01; });
        first = Play(probe, 8.0);
        second = Play(probe, 8.0, [&] {
            drawnWhilePlaying = Drag(SecondRowPoint(8.0, 1.0), SecondRowPoint(8.9, 1.0));
            OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "automation-efx-while-playing.png"); });
        });
        OnProgramThread([&] { const size_t n = efxPoints(); UndoCommand(); pointsAfterUndo = n - efxPoints(); });
        undone = pointsAfterUndo > 0;
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(playsKars);
    ASSERT_TRUE(laneMade);
    EXPECT_EQ(title, "Volume");
    ASSERT_TRUE(drawn);
    EXPECT_GE(pointsDrawn, 2u);
    ASSERT_TRUE(first.played);
    const double loud = first.bar[2];
    ASSERT_GT(loud, 0.02) << "Kars plays the notes";
    EXPECT_GT(first.bar[4], loud * 0.5);
    EXPECT_LT(first.bar[6], loud * 0.4) << "the low volume from bar 5";
    EXPECT_LT(first.bar[8], loud * 0.4);
    ASSERT_TRUE(drawnWhilePlaying);
    ASSERT_TRUE(second.played);
    EXPECT_LT(second.bar[6], loud * 0.4);
    EXPECT_GT(second.bar[8], loud * 0.5) << "the stroke drawn while playing, heard in the same pass";
    EXPECT_TRUE(undone);
}

// Kars with the tests' gain behind it, and an EFX lane of Kars's Volume with a line drawn in it;
// the gain's row dragged up a row in the Effects/Synths window puts it before Kars: the drawn
// points now name Kars's new place, and the lane goes on showing Kars's Volume with its line.
TEST(AutomationLaneXvfb, AnEfxLaneAndItsPointsFollowTheirPlugInDraggedInItsChain)
{
    if (!CopyKarsIntoHome()) GTEST_SKIP() << "Debian's dpf-plugins-vst is not installed";
    fs::copy_file(BinDir() / "test-plugins" / "Veltogain.so", TestHome() / ".vst" / "Veltogain.so",
                  fs::copy_options::overwrite_existing);
    JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool chose = false;
    std::thread chooser([&] { chose = AcceptAudioSetup(); });

    bool inserted = false, laneMade = false, drawn = false, dragged = false;
    std::vector<UInt32> slotsBefore, slotsAfter;
    int rowSlot = -1;
    bool rowShowsKars = false;
    std::string title;
    const std::string commandLine = "\"" + Fixture("smf/abc2midi_jig.mid").string() + "\"";
    RunProgram(commandLine, [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow && gEffectsWindow; }, 30000)) return;
        if (!WaitUntilOnScreen(gMainWindow) || !WaitUntilKeyboardIn(gMainWindow)) return;
        OnProgramThread([&] {
            SInt32 instrument = -1, gain = -1;
            for (SInt32 i = 0; i < PluginCount(); ++i) {
                const std::string name = PluginInfoName(PluginInfoAt(i));
                if (name.find("Kars") != std::string::npos) instrument = i;
                if (name.find("Veltogain") != std::string::npos) gain = i;
            }
            inserted = instrument >= 0 && gain >= 0 && InsertPluginOnTrack(gCurrentTrack, instrument, false) == noErr &&
                       InsertPluginOnTrack(gCurrentTrack, gain, true) == noErr;
            ScrollToTick(1);
        });
        if (!inserted || !AddSecondRow()) return;
        laneMade = ShowEfxVolumeOnSecondRow();
        if (!laneMade || !Key("w") || !Eventually([] { return gDataLaneTool == kPencilTool; })) return;
        auto slots = [] {
            std::vector<UInt32> out;
            Handle list = TrackAutomationList(gCurrentTrack);
            for (const auto* r = list ? reinterpret_cast<const AutomationRecord*>(*list) : nullptr; r && r->time < kAutomationEnd; ++r)
                if (r->type == kAutomationPlugin) out.push_back(AutomationPluginSlot(*r));
            return out;
        };
        drawn = Drag(SecondRowPoint(2, 0.3), SecondRowPoint(4, 0.3)) && Eventually([&] { return !slots().empty(); });
        OnProgramThread([&] {
            slotsBefore = slots();
            velto::win32::SnapshotWindowPng(gMainWindow, "efx-follows-before.png");
            ShowWindow(gEffectsWindow->window, SW_SHOWNORMAL);
            BringWindowToTop(gEffectsWindow->window);
        });
        if (!drawn || !WaitUntilOnScreen(gEffectsWindow->window)) return;
        // The gain's row pressed, moved up a row in small steps, let go on Kars's.
        POINT from{60, kEffectsHeaderHeight + kEffectsRowHeight + kEffectsRowHeight / 2};
        OnProgramThread([&] { ClientToScreen(gEffectsWindow->window, &from); });
        POINT to{from.x, from.y - kEffectsRowHeight};
        dragged = Drag(from, to) && Eventually([] {
            return TrackChain(gCurrentTrack) && PluginInstanceName(TrackChain(gCurrentTrack)).find("Veltogain") != std::string::npos;
        });
        OnProgramThread([&] {
            slotsAfter = slots();
            rowSlot = RowEfxSlot(1);
            const PluginInstance* shown = RowEfxPlugin(1);
            rowShowsKars = shown && PluginInstanceName(shown).find("Kars") != std::string::npos;
            title = DataTypeText(1);
            InvalidateRect(gMainWindow, nullptr, FALSE);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "efx-follows-after.png"); });
    }, false, 20000);
    if (chooser.joinable()) chooser.join();

    ASSERT_TRUE(chose);
    ASSERT_TRUE(inserted);
    ASSERT_TRUE(laneMade);
    ASSERT_TRUE(drawn);
    ASSERT_FALSE(slotsBefore.empty());
    EXPECT_EQ(slotsBefore, std::vector<UInt32>(slotsBefore.size(), 0u)) << "drawn on Kars, the chain's first";
    ASSERT_TRUE(dragged);
    EXPECT_EQ(slotsAfter, std::vector<UInt32>(slotsBefore.size(), 1u)) << "Kars's points follow it to its new place";
    EXPECT_EQ(rowSlot, 1);
    EXPECT_TRUE(rowShowsKars);
    EXPECT_EQ(title, "Volume");
}

// Kars's Volume given a range of its own: the EFX lane's parameter pop-up opens Parameter
// Properties, the musician makes Volume an integer from 0 to 10 with integers cut, and OK writes
// Kars's range file; the lane then reads in that range, and a Kars made anew (as the next start
// makes it from the song) reads the range back.
TEST(AutomationLaneXvfb, AParameterGivenARangeInParameterPropertiesIsKeptInItsRangeFile)
{
    if (!CopyKarsIntoHome()) GTEST_SKIP() << "Debian's dpf-plugins-vst is not installed";
    JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const std::string rangeFile = RangeFilePath((TestHome() / ".vst" / "Kars-vst.so").string(), RangeFileFolder());

    // Kars on the current track, its Volume on the second row; the chosen step on the program's
    // thread while the row's pop-ups show.
    auto karsOnSecondRow = [] {
        bool on = false;
        OnProgramThread([&] {
            SInt32 index = -1;
            for (SInt32 i = 0; i < PluginCount(); ++i)
                if (PluginInfoName(PluginInfoAt(i)).find("Kars") != std::string::npos) index = i;
            on = index >= 0 && InsertPluginOnTrack(gCurrentTrack, index, false) == noErr && TrackChain(gCurrentTrack);
            ScrollToTick(1);
        });
        return on && AddSecondRow() && ShowEfxVolumeOnSecondRow();
    };
    auto volumeIndex = [] { return RowEfxParameter(1); };

    bool chose = false;
    std::thread chooser([&] { chose = AcceptAudioSetup(); });
    bool shown = false, dialogShown = false, closed = false;
    std::string title, readout, readoutBefore;
    bool tables = false, truncates = false, madeAnew = false;
    std::string shownAt07;
    UInt32 kind = 99;
    float maximum = 0;
    RunProgram("\"" + Fixture("smf/abc2midi_jig.mid").string() + "\"", [&] {
        chooser.join();
        if (!chose || !WaitUntil([] { return gStartupComplete && gMainWindow; }, 30000)) return;
        if (!WaitUntilOnScreen(gMainWindow) || !WaitUntilKeyboardIn(gMainWindow)) return;
        if (!(shown = karsOnSecondRow())) return;
        OnProgramThread([&] { readoutBefore = EfxReadoutText(1, 5000, 16384); });
        // The parameter pop-up: right of the lane's kind name.
        POINT field{};
        OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect f = TitleFieldRect(1, kHeaderLaneTitle, client.right - GetSystemMetrics(SM_CXVSCROLL));
            field = SequencePoint(f.right - 6, (f.top + f.bottom) / 2);
        });
        velto::test::ClickAt(field, nullptr);
        if (!Eventually([] { return CurrentPopupLayout().running; })) return;
        Screenshot("parameter-properties-popup");
        int item = -1;
        OnProgramThread([&] { item = EnabledPopupItemWith("Parameter Properties"); });
        if (item < 0 || !PickPopupItem(POINT{field.x - 20, field.y + 20}, item)) return;
        HWND dialog = nullptr;
        if (!WaitUntil([&] { return (dialog = ShownDialog("Parameter Properties")) != nullptr; }, 10000) ||
            !WaitUntilOnScreen(dialog))
            return;
        dialogShown = true;
        OnProgramThread([&] {
            char text[256] = {};
            GetDlgItemTextA(dialog, 7, text, sizeof text);
            title = text;
        });
        // Typed as a person does: the maximum, then the kind, then the check box.
        RECT r{};
        GetWindowRect(GetDlgItem(dialog, 4), &r);
        velto::test::ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, nullptr);
        Xdotool({"key", "ctrl+a", "type", "10"});
        OnProgramThread([&] { SendDlgItemMessageA(dialog, 5, CB_SETCURSEL, 1, 0); });
        GetWindowRect(GetDlgItem(dialog, 8), &r);
        velto::test::ClickAt(POINT{r.left + 6, (r.top + r.bottom) / 2}, nullptr);
        Eventually([&] { return !IsDlgItemChecked(dialog, 8); }, 3000);
        Screenshot("parameter-properties-dialog");
        GetWindowRect(GetDlgItem(dialog, IDOK), &r);
        velto::test::ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, nullptr);
        closed = WaitUntil([] { return ShownDialog("Parameter Properties") == nullptr; }, 10000);
        OnProgramThread([&] {
            PluginInstance* p = RowEfxPlugin(1);
            const int v = volumeIndex();
            tables = HasRangeTables(p);
            if (tables) {
                kind = p->paramKind[static_cast<size_t>(v)];
                maximum = p->paramMax[static_cast<size_t>(v)];
                truncates = (p->flags2 & kTruncateIntegers) != 0;
            }
            readout = EfxReadoutText(1, 5, EfxLaneScale(p, v).threshold);
        });
        Screenshot("parameter-properties-lane");
        // Kars made anew, as the next start makes it from the song, reads the range file.
        OnProgramThread([&] {
            PluginInstance* head = nullptr;
            const SInt32 index = GetPluginInfoIndex(RowEfxPlugin(1), false);
            if (LoadPlugin(&head, index, 0, kRate, kLoadSilent) != noErr || !head) return;
            const size_t v = static_cast<size_t>(volumeIndex());
            madeAnew = HasRangeTables(head) && head->paramMax[v] == 10.0f && head->paramKind[v] == kRangeInteger;
            const float at = 0.7f;
            GetParameterDisplay(head, volumeIndex(), &at, &shownAt07);
            CloseChain(head);
        });
    }, false, 20000);
    if (chooser.joinable()) chooser.join();
    ASSERT_TRUE(chose);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(dialogShown);
    EXPECT_EQ(title.rfind("Volume: ", 0), 0u) << title;
    ASSERT_TRUE(closed);
    ASSERT_TRUE(tables);
    EXPECT_EQ(kind, kRangeInteger);
    EXPECT_EQ(maximum, 10.0f);
    EXPECT_TRUE(truncates);
    EXPECT_TRUE(fs::exists(rangeFile)) << rangeFile;
    EXPECT_EQ(readout, "5") << "the lane reads in the range (before: " << readoutBefore << ")";

    EXPECT_TRUE(madeAnew) << "a Kars made anew reads the range back";
    EXPECT_EQ(shownAt07, "      7");
}
