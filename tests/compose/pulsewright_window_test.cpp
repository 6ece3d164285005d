// The Pulsewright window in the whole program on a real display (Xvfb through the SDL2 backend):
// a musician opens the Sequence window and the Pulsewright window from the Windows menu,
// generates takes onto a track by clicks, picks one (the Sequence window shows it), goes back to
// the track's own notes, regenerates, generates new takes and brings the earlier ones back, saves
// the settings as a preset and loads them again, keeps a take, and plays it with the Transport
// window's buttons: a JACK MIDI client hears it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PulsewrightWindow.h"
#include "editors/edit_services.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/Windows.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/AppGlobals.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/PopupMenu.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace mm = velto::winmm;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for what a step brought about, with room for a loaded machine.
bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

HWND Pulsewright() { return gPulsewrightWindow ? gPulsewrightWindow->window : nullptr; }

POINT CentreOf(HWND item)
{
    RECT r{};
    GetWindowRect(item, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

bool Click(SInt16 id)
{
    const POINT p = CentreOf(GetDlgItem(Pulsewright(), id));
    return velto::test::ClickAt(p.x, p.y);
}

std::string LabelOf(SInt16 id)
{
    char text[600] = "";
    GetWindowTextA(GetDlgItem(Pulsewright(), id), text, sizeof text);
    return text;
}

using velto::test::OnProgramThread;

TrackGeneratorRecord* Record() { return gCurrentTrack ? CurrentGeneratorRecord() : nullptr; }

// The notes on the current track, and those of a take (none before there are takes).
std::vector<NoteOf> TrackNow()
{
    std::vector<NoteOf> notes;
    OnProgramThread([&] { notes = TrackNotes(); });
    return notes;
}

bool Enabled(SInt16 id) { return IsWindowEnabled(GetDlgItem(Pulsewright(), id)); }

// The preset the test saves, in the program's presets folder.
std::string PresetPath()
{
    FSSpec folder{};
    if (!PresetsFolderSpec(&folder)) return std::string();
    return std::string(reinterpret_cast<const char*>(folder.name + 1), folder.name[0]) + "/Groove.mpw";
}

// A song of one track: four bars of chords on each beat, selected; saved with the MIDI devices
// there are among its outputs, as the program saves it.
std::string WriteSong()
{
    ResetSongForTest();
    InitMidiDevices();
    SelectTrackRecord(0);
    // The Sequence window's one pane, at the top of its pane area, shows the track.
    UInt8* pane = PaneRow(0);
    std::memset(pane, 0, kPaneRowSize);
    const SInt16 top = static_cast<SInt16>(PaneAreaTop());
    std::memcpy(pane + kPaneTop, &top, sizeof top);
    pane[kPaneTrack] = gCurrentTrack->number;
    gLaneRowCount = 1;
    gCurrentLaneRow = 0;
    gCurrentTrack->portKind = kPortKindMidiDevice;
    gCurrentTrack->portChannel = 0;
    gCurrentTrack->playFlags |= kTrackAudible;
    const SInt32 bar = 4 * gPPQ;
    for (int b = 0; b < 4; ++b)
        for (int beat = 0; beat < 4; ++beat)
            for (UInt8 key : {60, 64, 67})
                InsertNote(1 + b * bar + beat * gPPQ, 0, static_cast<UInt8>(key + (b & 1) * 5), 100,
                           static_cast<UInt32>(gPPQ - 20));
    UpdateEventBytes();
    gCurrentSection->selectionStart = 1;
    gCurrentSection->selectionEnd = 1 + 4 * bar;
    const std::string path = (velto::test::TestHome() / "Groove.bysq").string();
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    const OSErr err = WriteSongFile(&spec);
    CloseMidiOutputs();
    return err == noErr ? path : std::string();
}

// Clicks a button of the Transport window.
bool ClickTransport(int control)
{
    POINT p{};
    OnProgramThread([&] {
        const Rect r = TransportControlRect(control);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTransportWindow->window, &p);
    });
    return velto::test::ClickAt(p.x, p.y);
}

// With VELTO_PULSEWRIGHT_SNAPSHOTS naming a folder, keeps a picture of the screen there, for a
// person to look at what the steps showed.
void Snapshot(const char* name)
{
    const char* folder = std::getenv("VELTO_PULSEWRIGHT_SNAPSHOTS");
    if (!folder) return;
    Pause(500);  // for the picture only: the steps wait for what they check
    const std::string command = std::string("import -window root '") + folder + "/" + name + ".png'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}

bool ClickMenuCommand(int title, UINT command) { return velto::test::ClickMenuCommand(gMainWindow, title, command); }

// Clicks the Presets button and then the item of its menu at `index`.
bool ChoosePresetItem(int index)
{
    if (!Click(kPwPresets)) return false;
    HWND popup = nullptr;
    if (!Eventually([&] { return gPopupWindow && (popup = gPopupWindow->window) && IsWindowVisible(popup); })) return false;
    Pause(300);
    const PopupLayout l = CurrentPopupLayout();
    RECT r{};
    GetWindowRect(popup, &r);
    return velto::test::ClickAt(r.left + l.columnWidth / 2, r.top + 4 + index * l.rowHeight + l.rowHeight / 2);
}

// The settings in use, without the handles they own.
std::vector<UInt8> SettingsNow()
{
    std::vector<UInt8> bytes;
    OnProgramThread([&] {
        const UInt8* p = reinterpret_cast<const UInt8*>(gGeneratorSettings);
        bytes.assign(p, p + kGeneratorSettingsSize);
    });
    std::fill(bytes.begin() + kCompositionSubBlock1, bytes.begin() + kCompositionSubBlock1 + 8, 0);
    std::fill(bytes.begin() + kCompositionSubBlock2, bytes.begin() + kCompositionSubBlock2 + 8, 0);
    return bytes;
}

// The note rows of the Sequence window's pane that shows the current track, in its client area
// (empty without one): below the pane's title strip and right of its keyboard, down to the next
// pane, clear of the scroll bars.
RECT NoteRows()
{
    RECT rows{};
    OnProgramThread([&] {
        WindowRecord* r = WindowForKind(kGraphicEditorKind);
        if (!r || !r->window || !gCurrentTrack) return;
        RECT client{};
        GetClientRect(r->window, &client);
        for (int i = 0; i < gLaneRowCount; ++i) {
            if (PaneRow(i)[kPaneTrack] != gCurrentTrack->number) continue;
            rows = RECT{gLaneAreaLeft, PaneTop(i) + kPaneTitleHeight, client.right - GetSystemMetrics(SM_CXVSCROLL),
                        std::min<LONG>(PaneBottom(i), client.bottom)};
            MapWindowPoints(r->window, nullptr, reinterpret_cast<POINT*>(&rows), 2);
            return;
        }
    });
    return rows;
}

// Where the Sequence window fills a note (one pixel right of its left edge, one below its top)
// on the screen, from the window's own time axis and key layout. Every note is at least two
// pixels wide.
POINT NotePoint(const NoteOf& n, const RECT& rows, SInt32 ppq)
{
    (void)ppq;
    POINT p{-1, -1};
    OnProgramThread([&] {
        WindowRecord* r = WindowForKind(kGraphicEditorKind);
        if (!r || !r->window || !gCurrentTrack) return;
        for (int i = 0; i < gLaneRowCount; ++i) {
            if (PaneRow(i)[kPaneTrack] != gCurrentTrack->number) continue;
            const int top = PaneTop(i) + kPaneTitleHeight;
            p = POINT{TickToViewX(n.tick) + 1, top - KeyOffsetY(TopKeyOfRow(i)) + KeyOffsetY(n.key) + 1};
            ClientToScreen(r->window, &p);
            return;
        }
    });
    (void)rows;
    return p;
}

// Whether the Sequence window shows a note's point: on its pane's note rows (the whole bar
// inside them) and not under the Pulsewright window.
bool InView(const NoteOf& n, const RECT& rows, SInt32 ppq)
{
    const POINT p = NotePoint(n, rows, ppq);
    RECT covered{};
    GetWindowRect(Pulsewright(), &covered);
    return p.x > rows.left && p.x < rows.right && p.y > rows.top && p.y + gKeyLayout.keyHeight <= rows.bottom &&
           !PtInRect(&covered, p);
}

// A note of `notes` that the Pulsewright window leaves in view in the Sequence window and that no
// note of `others` touches there.
bool VisibleNoteNotIn(const std::vector<NoteOf>& notes, const std::vector<NoteOf>& others, const RECT& rows,
                      NoteOf* out)
{
    SInt32 ppq = 0;
    OnProgramThread([&] { ppq = gPPQ; });
    for (const NoteOf& n : notes) {
        bool touched = false;
        for (const NoteOf& o : others)
            touched |= o.key == n.key && o.tick <= n.tick + ppq / 8 && n.tick <= o.tick + o.duration + ppq / 8;
        if (!touched && InView(n, rows, ppq)) {
            *out = n;
            return true;
        }
    }
    return false;
}

using Takes = std::vector<std::vector<NoteOf>>;

Takes TakesNow()
{
    Takes takes(kTakeCount);
    OnProgramThread([&] {
        if (TrackGeneratorRecord* r = Record())
            for (int t = 0; t < kTakeCount; ++t) takes[t] = NotesOf(r->takes[t]);
    });
    return takes;
}

UInt32 RefreshesNow()
{
    UInt32 n = 0;
    OnProgramThread([&] { n = gSongViewRefreshes; });
    return n;
}

// Clicks an item and waits for the song views to be refreshed after it.
bool ClickAndWaitForRefresh(SInt16 id)
{
    const UInt32 before = RefreshesNow();
    return Click(id) && Eventually([&] { return RefreshesNow() != before; });
}

}  // namespace

TEST(PulsewrightWindow, AMusicianGeneratesTakesPicksOneKeepsItAndHearsIt)
{
    velto::test::JackServer server(48000, 256);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::NoteSink sink;
    ASSERT_TRUE(sink.open());
    mm::MidiConfig config;
    config.backend = mm::MidiBackend::Jack;
    ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
    const std::string song = WriteSong();
    ASSERT_FALSE(song.empty());
    const std::vector<NoteOf> own = TrackNotes();
    ASSERT_EQ(own.size(), 48u);
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());

    bool opened = false, sequenceOpen = false, shown = false, generated = false, drawn = false, redrawn = false, picked = false, back = false,
         regenerated = false, fresh = false, previous = false, kept = false, heard = false, connected = false,
         returned = false, transportShown = false;
    std::string algs, title, pickedLabel, sequenceReport;
    int pick = 0;
    Takes first, again, second, restored;
    std::vector<NoteOf> keptCentre, played;
    long emptyPanel = -1, fullPanel = -1, regeneratedPanel = -1, noteColour = -1;
    bool sequenceShowsTake = false, savedPreset = false, loadedPreset = false, loadedAgain = false,
         presetSettingsBack = false;
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest& request, std::string* path, DWORD*) {
        if (request.kind != velto::win32::FileDialogRequest::Save) return false;
        *path = PresetPath();
        return true;
    });
    // The JACK server's audio device opens Audio Setup on a first start: it is cancelled.
    std::thread dismiss([] {
        HWND setup = nullptr;
        velto::test::WaitUntil([&] {
            return gStartupComplete || ((setup = FindWindowA(nullptr, "Audio Setup")) && IsWindowVisible(setup));
        }, 60000);
        if (!gStartupComplete && setup && velto::test::WaitUntilKeyboardIn(setup))
            velto::test::Xdotool({"key", "Escape"});
    });
    velto::test::RunProgram("\"" + song + "\"", [&] {
        opened = Eventually([&] { return TrackNow() == own; });
        if (!opened) return;
        Pause(300);
        // Windows > Graphic Editor: the Sequence window, where the takes will show.
        sequenceOpen = ClickMenuCommand(3, 124) && Eventually([] {
            HWND sequence = nullptr;
            OnProgramThread([&] {
                if (WindowRecord* r = WindowForKind(kGraphicEditorKind)) sequence = r->window;
            });
            return sequence && IsWindowVisible(sequence) && velto::test::WaitUntilOnScreen(sequence);
        });
        if (!sequenceOpen) return;
        // Windows > Pulsewright.
        shown = ClickMenuCommand(3, 135) && Eventually([] { return Pulsewright() && IsWindowVisible(Pulsewright()); });
        if (!shown) return;
        Pause(500);
        algs = LabelOf(kPwAlgs);
        const std::vector<unsigned long> titled = velto::test::XWindowsNamed("^Pulsewright");
        if (!titled.empty()) title = velto::test::XWindowTitle(titled.front());
        const POINT panel3 = CentreOf(GetDlgItem(Pulsewright(), kPwFirstPanel + 2));
        emptyPanel = velto::test::ScreenPixel(panel3.x, panel3.y);

        // Generate: eight takes, Regenerate enabled, the panels coloured by their algorithms.
        generated = ClickAndWaitForRefresh(kPwGenerate) && Eventually([] { return Enabled(kPwRegenerate); });
        if (!generated) return;
        first = TakesNow();
        drawn = Eventually([&] { return velto::test::ScreenPixel(panel3.x, panel3.y) != emptyPanel; });
        fullPanel = velto::test::ScreenPixel(panel3.x, panel3.y);

        // A click on a panel puts its take on the track and ticks its label; the centre gives
        // the track's own notes back. The panel chosen is one whose take changes what the
        // Sequence window shows beside the Pulsewright window.
        // Zoomed in so that the notes reach past the Pulsewright window, key 84 at the top.
        OnProgramThread([] {
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 84);
            SetEditorZoom(2, 0);
            UpdateSongScrollRange();
            RedrawSequenceWindow();
        });
        const RECT rows = NoteRows();
        SInt32 ppq = 0;
        OnProgramThread([&] { ppq = gPPQ; });
        NoteOf ownNote{}, takeNote{};
        bool inView = false;
        for (int t = 0; t < kTakeCount && !inView; ++t) {
            pick = t;
            inView = VisibleNoteNotIn(own, first[t], rows, &ownNote) && VisibleNoteNotIn(first[t], {}, rows, &takeNote);
        }
        const SInt16 panel = static_cast<SInt16>(kPwFirstPanel + pick), label = static_cast<SInt16>(kPwFirstLabel + pick);
        const POINT ownAt = NotePoint(ownNote, rows, ppq), takeAt = NotePoint(takeNote, rows, ppq);
        noteColour = velto::test::ScreenPixel(ownAt.x, ownAt.y);
        const long takeBefore = velto::test::ScreenPixel(takeAt.x, takeAt.y);
        picked = Click(panel) && Eventually([&] { return TrackNow() == first[pick]; });
        // The Sequence window shows the take: its note is drawn (selected or not) where the lane
        // was empty, the track's own one is gone.
        sequenceShowsTake = inView && Eventually([&] {
            const long take = velto::test::ScreenPixel(takeAt.x, takeAt.y);
            return (take == noteColour || take != takeBefore) &&
                   velto::test::ScreenPixel(ownAt.x, ownAt.y) != noteColour;
        });
        if (!sequenceShowsTake) {
            std::ostringstream s;
            s << "note rows " << rows.left << ',' << rows.top << ".." << rows.right << ',' << rows.bottom << ", in view " << inView << ", own note " << ownNote.tick << '/' << int(ownNote.key) << " at " << ownAt.x << ','
              << ownAt.y << " shows " << std::hex << velto::test::ScreenPixel(ownAt.x, ownAt.y) << std::dec
              << ", take note " << takeNote.tick << '/' << int(takeNote.key) << " at " << takeAt.x << ',' << takeAt.y
              << " shows " << std::hex << velto::test::ScreenPixel(takeAt.x, takeAt.y) << ", note colour " << noteColour;
            sequenceReport = s.str();
        }
        Snapshot("take-picked");
        const std::string digit = std::to_string(pick + 1);
        Eventually([&] { return LabelOf(label) != digit; });
        pickedLabel = LabelOf(label);
        back = Click(kPwCentre) && Eventually([&] { return TrackNow() == own; });
        Snapshot("track-own-notes");

        // Regenerate makes the same takes again from their seeds; Generate makes new ones, and
        // Previous 8 brings the first ones back.
        regenerated = ClickAndWaitForRefresh(kPwRegenerate);
        again = TakesNow();
        // The panels show the takes made again: in the colours of the same algorithms.
        redrawn = Eventually([&] { return (regeneratedPanel = velto::test::ScreenPixel(panel3.x, panel3.y)) == fullPanel; });
        fresh = ClickAndWaitForRefresh(kPwGenerate);
        second = TakesNow();
        previous = Eventually([] { return Enabled(kPwPrevious); }) && ClickAndWaitForRefresh(kPwPrevious);
        restored = TakesNow();

        // The settings saved as a preset load back the same after a change.
        auto changeAndLoad = [&] {
            return Click(kPwNone) && Eventually([] { return LabelOf(kPwAlgs) == " "; }) &&
                   Eventually([] { return !IsWindowVisible(gPopupWindow->window); }) && ChoosePresetItem(2) &&
                   Eventually([&] { return LabelOf(kPwAlgs) == algs; });
        };
        savedPreset = ChoosePresetItem(0) && Eventually([] { return std::filesystem::exists(PresetPath()); });
        loadedPreset = changeAndLoad();
        const std::vector<UInt8> loaded = SettingsNow();
        loadedAgain = changeAndLoad();
        presetSettingsBack = SettingsNow() == loaded;

        // Apply keeps the take: it becomes the track's own list, which the centre then gives.
        kept = Click(panel) && Eventually([&] { return TrackNow() == first[pick]; }) && Click(kPwApply) &&
               Click(kPwCentre);
        Pause(500);
        keptCentre = TrackNow();

        // Played from the start with the Transport window's buttons, the kept take reaches a
        // JACK client.
        connected = sink.ConnectProgram() > 0;
        // Windows > Transport, unless the song left it open.
        HWND transport = nullptr;
        OnProgramThread([&] { transport = gTransportWindow ? gTransportWindow->window : nullptr; });
        if (!transport || !IsWindowVisible(transport)) ClickMenuCommand(3, 118);
        transportShown = Eventually([&] {
            OnProgramThread([&] { transport = gTransportWindow ? gTransportWindow->window : nullptr; });
            return transport && IsWindowVisible(transport);
        });
        // (The Pulsewright window, shown later, floats over the Transport's lower edge; its
        // buttons stay clear.)
        Snapshot("transport");
        returned = ClickTransport(kTransportButton1 + 3) && Eventually([] {
            SInt32 at = 0;
            OnProgramThread([&] { at = gPlayPosition.tick; });
            return at <= 1;
        });
        Snapshot("before-play");
        // Only what Play plays: notes the earlier steps sounded (a take's audition) are not it.
        sink.Clear();
        heard = ClickTransport(kTransportButton1) && Eventually([&] { return sink.Count() >= 3; });
        Snapshot("playing");
        ClickTransport(kTransportButton1 + 1);
        Eventually([] {
            bool running = true;
            OnProgramThread([&] { running = gTransportRunning != 0; });
            return !running;
        });
        for (const velto::test::NoteSink::Note& n : sink.Notes()) played.push_back({0, n.key, n.velocity, 0});
    }, false, 2000);
    dismiss.join();
    velto::win32::SetFileDialogHook(nullptr);
    mm::ShutdownMidi();

    ASSERT_TRUE(opened);
    ASSERT_TRUE(sequenceOpen);
    ASSERT_TRUE(shown);
    EXPECT_EQ(title, "Pulsewright\u2122");
    // The program's own settings choose every algorithm until a file says otherwise.
    EXPECT_EQ(algs.rfind(" Arpeggiator1,Arpeggiator2,", 0), 0u) << algs;
    ASSERT_TRUE(generated);
    EXPECT_TRUE(drawn) << "panel 3 still shows " << std::hex << emptyPanel;
    EXPECT_NE(fullPanel, 0xFFFFFF);
    for (int t = 0; t < kTakeCount; ++t) {
        EXPECT_FALSE(first[t].empty()) << t;
        EXPECT_NE(first[t], own) << t;
    }
    EXPECT_TRUE(picked);
    EXPECT_TRUE(sequenceShowsTake) << sequenceReport;
    EXPECT_EQ(pickedLabel, "\u2713");
    EXPECT_TRUE(back);
    EXPECT_TRUE(regenerated);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(redrawn) << std::hex << "panel 3 shows " << regeneratedPanel << ", not " << fullPanel;
    EXPECT_TRUE(fresh);
    EXPECT_NE(second, first);
    EXPECT_TRUE(previous);
    EXPECT_EQ(restored, first);
    EXPECT_TRUE(savedPreset);
    EXPECT_TRUE(loadedPreset);
    EXPECT_TRUE(loadedAgain);
    EXPECT_TRUE(presetSettingsBack);
    EXPECT_TRUE(kept);
    EXPECT_EQ(keptCentre, first[pick]);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(transportShown);
    EXPECT_TRUE(returned);
    ASSERT_TRUE(heard);
    // The notes heard first are those that start the kept take, each chord in any order.
    std::multiset<UInt8> heardKeys, takeKeys;
    const std::vector<NoteOf>& take = first[pick];
    size_t n = 0;
    while (n < take.size() && n < played.size()) {
        size_t end = n;
        while (end < take.size() && take[end].tick == take[n].tick) ++end;
        if (end > played.size()) break;
        for (; n < end; ++n) {
            heardKeys.insert(played[n].key);
            takeKeys.insert(take[n].key);
        }
    }
    EXPECT_GE(n, 1u);
    EXPECT_EQ(heardKeys, takeKeys);
}
