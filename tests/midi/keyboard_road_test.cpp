// Playing into the whole program on a real display with a JACK server: notes a JACK client plays
// into the program's MIDI input are heard on the armed track's output; the Keyboard window's
// keys play notes with the mouse and, with "Computer Keyboard" on, from the computer's keys, and
// its pitch wheel bends, and a take records what the keys play; with "Real Time Arpeggiator On" a chord held from JACK comes
// out as the arpeggio its method names; a take recorded from JACK is quantized onto the grid by
// the Options menu's Quantize dialog with real clicks, and Undo gives it back; the punch range
// and record criteria set in their dialogs by clicks limit what a take from JACK keeps.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "editors/edit_services.h"
#include "editors/quantize/Quantize.h"
#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/PitchLfo.h"
#include "midi/RecordBuffer.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "midi/transport/TransportWindow.h"
#include "midi/ThruRouting.h"
#include "midi/undo_services.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/AppGlobals.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "shell/remote/RemoteEvents.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/midi/road_helpers.h"
#include "tests/support/services.h"

using namespace road;

namespace {

using velto::test::ClickAt;
using velto::test::NoteSink;
using velto::test::WaitUntil;



// Chooses a row of a drop-down list by clicks: one on the control opens its list, one on the row.
bool ClickRow(HWND combo, int row)
{
    const POINT at = CenterOf(combo);
    if (!ClickAt(at.x, at.y) || !WaitUntil([] { return OpenList() != nullptr; })) return false;
    HWND list = OpenList();
    if (!velto::test::WaitUntilOnScreen(list)) return false;
    RECT r{};
    GetWindowRect(list, &r);
    const int rows = std::min(static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0)), 30);
    if (rows <= row) return false;
    const int height = (r.bottom - r.top - 2) / rows;
    return ClickAt(r.left + 30, r.top + 1 + row * height + height / 2) && WaitUntil([] { return OpenList() == nullptr; });
}

// The screen point at the middle of a key of the Keyboard window.
POINT KeyPoint(int note)
{
    const RECT r = KeyboardKeyRect(note);
    POINT p{(r.left + r.right) / 2, r.bottom - 6};
    ClientToScreen(KeyboardKeysWindow(), &p);
    return p;
}


std::vector<UInt8> KeysFrom(const NoteSink& sink, size_t from)
{
    std::vector<UInt8> keys;
    const auto notes = sink.Notes();
    for (size_t i = from; i < notes.size(); ++i) keys.push_back(notes[i].key);
    return keys;
}

// Runs the program with a JACK server, a note listener on its outputs and a feeder on its first
// input; `steps` runs once the Transport window is on the screen.
bool RunWithJack(const std::function<void(NoteSink&, Feeder&)>& steps, bool everyMessage = false)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    NoteSink sink(everyMessage);
    Feeder feeder;
    if (!server.running()) ADD_FAILURE() << server.failure();
    if (!server.running() || !display.running() || !sink.open() || !feeder.ok()) return false;
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::BlockSessionEndSignals();
    bool started = false;
    std::thread helper([&] {
        // The JACK server's audio device opens Audio Setup on a first start: it is cancelled.
        velto::test::EscapeDialogsUntil([] { return gStartupComplete; });
        started = WaitUntil([] { return gStartupComplete && gTransportWindow; }, 30000) &&
                  velto::test::WaitUntilOnScreen(gTransportWindow->window) && sink.ConnectProgram() > 0 &&
                  feeder.Connect();
        if (started) {
            velto::test::OnProgramThread(UseFirstInputAndArmTrack);
            steps(sink, feeder);
        }
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    char line[] = "";
    const int rc = WinMain(nullptr, nullptr, line, SW_SHOWDEFAULT);
    helper.join();
    SetSaveChangesAnswerProc(nullptr);
    return started && rc == 0;
}

void SaveScreen(const char* name)
{
    const std::string out = (velto::test::TestHome() / name).string();
    const std::string command = "import -window root '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot %s\n", out.c_str());
}

}  // namespace

TEST(KeyboardRoad, JackNotesGoThruTheKeyboardPlaysAndTheArpeggiatorArpeggiatesAHeldChord)
{
    bool heardThru = false, shown = false, keyPlayed = false, keyReleased = false, arpOn = false, upChosen = false;
    bool arpeggiated = false;
    std::vector<UInt8> arp;
    std::vector<jack_time_t> arpTimes;
    const bool ran = RunWithJack([&](NoteSink& sink, Feeder& feeder) {
        // A note played from JACK is heard on the armed track's output.
        feeder.Send(0x90, 62, 100);
        heardThru = WaitUntil([&] { return !KeysFrom(sink, 0).empty() && KeysFrom(sink, 0).back() == 62; }, 5000);
        feeder.Send(0x80, 62, 0);

        // Windows > Keyboard by its key; a press of the mouse on E3 plays it, drawn held.
        shown = Key("ctrl+alt+k") && WaitUntil([] { return gKeyboardWindow && IsWindowVisible(gKeyboardWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gKeyboardWindow->window);
        if (!shown) return;
        const size_t before = sink.Count();
        const POINT e3 = KeyPoint(52);
        velto::test::Xdotool({"mousemove", std::to_string(e3.x), std::to_string(e3.y)});
        velto::test::Xdotool({"mousedown", "1"});
        keyPlayed = WaitUntil([&] { return KeysFrom(sink, before) == std::vector<UInt8>{52}; }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SaveScreen("keyboard_key_held.png");
        velto::test::Xdotool({"mouseup", "1"});
        keyReleased = WaitUntil([] { return FirstInputPort() && FirstInputPort()->thru.held[52] == 0; });

        // The arpeggiator on, its method "Up": C, E and G held from JACK come out rising.
        HWND dialog = gKeyboardWindow->window;
        arpOn = ClickItem(dialog, 23) && WaitUntil([] { return gArpeggiatorsOn.load(); }) &&
                WaitUntil([&] { return IsWindowVisible(GetDlgItem(dialog, 25)); });
        upChosen = arpOn && velto::test::WaitUntilOnScreen(dialog) && ClickRow(GetDlgItem(dialog, 25), kArpUp) &&
                   WaitUntil([] { return ArpeggiatorRecord(0) && ArpeggiatorRecord(0)->pattern[0].method == kArpUp; });
        const size_t from = sink.Count();
        for (UInt8 k : {60, 64, 67}) feeder.Send(0x90, k, 90);
        arpeggiated = WaitUntil([&] { return sink.Count() >= from + 7; }, 10000);
        SaveScreen("keyboard_arpeggio.png");
        for (UInt8 k : {60, 64, 67}) feeder.Send(0x80, k, 0);
        const auto notes = sink.Notes();
        for (size_t i = from; i < notes.size() && i < from + 7; ++i) {
            arp.push_back(notes[i].key);
            arpTimes.push_back(notes[i].time);
        }
        velto::test::OnProgramThread([] { SetRealTimeArpeggiatorOn(false); });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(heardThru);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(keyPlayed);
    EXPECT_TRUE(keyReleased);
    EXPECT_TRUE(arpOn);
    EXPECT_TRUE(upChosen);
    ASSERT_TRUE(arpeggiated);
    // The keys held are not heard themselves ("Don't Play"): only the arpeggio, rising, an
    // eighth (250 ms at 120 BPM) a note.
    EXPECT_EQ(arp, (std::vector<UInt8>{60, 64, 67, 60, 64, 67, 60}));
    ASSERT_EQ(arpTimes.size(), 7u);
    const double step = static_cast<double>(arpTimes.back() - arpTimes.front()) / 6.0;
    EXPECT_NEAR(step, 250000, 6000);
}

namespace {

struct TakeNote {
    SInt32 tick;
    UInt8 key;
};

std::vector<TakeNote> TrackNotes()
{
    std::vector<TakeNote> notes;
    SelectTrackNumber(0);
    for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90 && e->data[1]) notes.push_back(TakeNote{SInt32(UInt32(e->tick)), e->data[0]});
    return notes;
}

POINT TransportPoint(int control)
{
    const Rect r = TransportControlRect(control);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(gTransportWindow->window, &p);
    return p;
}

}  // namespace

TEST(KeyboardRoad, ATakeRecordedFromJackIsQuantizedByTheDialogAndUndoGivesItBack)
{
    bool recording = false, stopped = false, opened = false, quantized = false, undone = false;
    std::vector<TakeNote> take, after, restored;
    SInt32 quarter = 0;
    const bool ran = RunWithJack([&](NoteSink&, Feeder& feeder) {
        const POINT record = TransportPoint(kTransportButton1 + 2);
        recording = ClickAt(record.x, record.y) && WaitUntil([] { return IsRecording() && gTransportRunning; }, 10000);
        if (!recording) return;
        // Four notes a little off the beat, 0.3 s apart.
        for (UInt8 k : {60, 62, 64, 65}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            feeder.Send(0x90, k, 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            feeder.Send(0x80, k, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const POINT stop = TransportPoint(kTransportButton1 + 1);
        stopped = ClickAt(stop.x, stop.y) && WaitUntil([] { return !gTransportRunning && !IsRecording(); }, 10000);
        velto::test::OnProgramThread([&] {
            take = TrackNotes();
            quarter = gCurrentSection ? SInt32(gCurrentSection->ppq) : 0;
            // The take is the time selection, on its track.
            gSelectionStart.tick = 1;
            gSelectionEnd.tick = 100000;
            TrackSetClear(gTrackSelection);
            TrackSetAdd(gTrackSelection, 0);
        });
        if (!stopped || take.size() != 4) return;

        // Options > Quantize...: the note value three steps longer (an eighth, through the
        // eighth triplet and the dotted eighth, to a quarter), then OK.
        opened = velto::test::ClickMenuCommand(gMainWindow, 2, 1200) &&
                 WaitUntil([] { return ShownDialog("Quantize") != nullptr; }) &&
                 velto::test::WaitUntilOnScreen(ShownDialog("Quantize"));
        if (!opened) return;
        HWND dialog = ShownDialog("Quantize");
        RECT spin{};
        GetWindowRect(GetDlgItem(dialog, 32), &spin);
        for (const SInt32 ticks : {quarter * 2 / 3, quarter * 3 / 4, quarter}) {
            // Apart, so that the two clicks are not taken for a double click.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            ClickAt((spin.left + spin.right) / 2, spin.top + 2);
            WaitUntil([&] { return GetDlgItemInt(dialog, 11, nullptr, FALSE) == static_cast<UINT>(ticks); });
        }
        SaveScreen("quantize_dialog.png");
        quantized = ClickItem(dialog, IDOK) && WaitUntil([] { return ShownDialog("Quantize") == nullptr; }) &&
                    WaitUntil([&] {
                        bool on = true;
                        velto::test::OnProgramThread([&] {
                            after = TrackNotes();
                            for (const TakeNote& n : after) on = on && (n.tick - 1) % quarter == 0;
                        });
                        return on;
                    });
        // Edit > Undo gives the take back.
        undone = velto::test::ClickMenuCommand(gMainWindow, 1, 1100) && WaitUntil([&] {
                     velto::test::OnProgramThread([&] { restored = TrackNotes(); });
                     return restored.size() == take.size() && restored.front().tick == take.front().tick;
                 });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(recording);
    EXPECT_TRUE(stopped);
    ASSERT_EQ(take.size(), 4u);
    EXPECT_EQ(take[0].key, 60);
    EXPECT_EQ(take[3].key, 65);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(quantized);
    ASSERT_EQ(after.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Each note on the quarter nearest it (or the bar line).
        const SInt32 nearest = ((take[i].tick - 1 + quarter / 2) / quarter) * quarter + 1;
        EXPECT_EQ(after[i].tick, nearest) << "note " << i << " from " << take[i].tick;
    }
    EXPECT_TRUE(undone);
    ASSERT_EQ(restored.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(restored[i].tick, take[i].tick);
}

namespace {

struct TakeEvent {
    SInt32 tick;
    UInt8 status;
    UInt8 data1;
};

std::vector<TakeEvent> TrackEvents()
{
    std::vector<TakeEvent> events;
    SelectTrackNumber(0);
    for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
        events.push_back(TakeEvent{SInt32(UInt32(e->tick)), e->status, e->data[0]});
    return events;
}

// Replaces the text of a dialog's number field as a person does: a click into it, the old
// digits rubbed out, the new ones typed.
bool TypeInto(HWND dialog, int item, const std::string& digits)
{
    if (!ClickItem(dialog, item) || !Key("End")) return false;
    for (int i = 0; i < 5; ++i)
        if (!Key("BackSpace")) return false;
    return velto::test::Xdotool({"type", "--delay", "60", digits}) &&
           WaitUntil([&] { return GetDlgItemInt(dialog, item, nullptr, FALSE) == static_cast<UINT>(std::stoi(digits)); });
}

bool TickReached(SInt32 tick, int ms = 15000)
{
    return WaitUntil([tick] { return gCurrentTick.load() >= tick; }, ms);
}

}  // namespace

// The punch range set in the Punch In/Out dialog, opened from the Transport window's punch door,
// and controllers switched off in the Record Criteria dialog of the Setup menu, all by clicks:
// a take played from JACK over four bars keeps only the notes inside the range (and the
// modulation wheel, which is a kind of its own), without the controller played inside it.
TEST(KeyboardRoad, ThePunchAndCriteriaDialogsLimitWhatATakeFromJackKeeps)
{
    bool punchOpened = false, punchSet = false, criteriaOpened = false, criteriaSet = false, recording = false;
    bool played = false, stopped = false;
    SInt32 in = 0, out = 0;
    UInt8 punchFlags = 0;
    UInt32 criteria = 0;
    std::vector<TakeEvent> take;
    const bool ran = RunWithJack([&](NoteSink&, Feeder& feeder) {
        velto::test::OnProgramThread([] {
            gCountOffMode = 0;
            gLocateTick = 1;
        });
        // The punch door opens the dialog: punch in at bar 2, out at bar 3.
        const POINT door = TransportPoint(kTransportPunchDoor);
        punchOpened = ClickAt(door.x, door.y) && WaitUntil([] { return ShownDialog("Punch In/Out") != nullptr; }) &&
                      velto::test::WaitUntilOnScreen(ShownDialog("Punch In/Out"));
        if (!punchOpened) return;
        HWND punch = ShownDialog("Punch In/Out");
        punchSet = TypeInto(punch, 4, "2") && TypeInto(punch, 7, "3");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SaveScreen("punch_dialog.png");
        punchSet = punchSet && ClickItem(punch, IDOK) && WaitUntil([] { return ShownDialog("Punch In/Out") == nullptr; });
        velto::test::OnProgramThread([&] {
            in = gPunchIn;
            out = gPunchOut;
            punchFlags = gPunchFlags;
        });

        // Setup > Record Criteria...: Controllers off.
        criteriaOpened = velto::test::ClickMenuCommand(gMainWindow, 6, 1500) &&
                         WaitUntil([] { return ShownDialog("Record Criteria") != nullptr; }) &&
                         velto::test::WaitUntilOnScreen(ShownDialog("Record Criteria"));
        if (!criteriaOpened) return;
        HWND dialog = ShownDialog("Record Criteria");
        criteriaSet = ClickItem(dialog, 5) && WaitUntil([&] { return IsDlgButtonChecked(dialog, 5) == BST_UNCHECKED; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        SaveScreen("record_criteria.png");
        criteriaSet = criteriaSet && ClickItem(dialog, IDOK) && WaitUntil([] { return ShownDialog("Record Criteria") == nullptr; });
        velto::test::OnProgramThread([&] { criteria = gRecordFlags; });
        if (!punchSet || !criteriaSet) return;

        // Record, and play a note in each of the four bars; inside the range also a volume
        // controller and the modulation wheel.
        const POINT record = TransportPoint(kTransportButton1 + 2);
        recording = ClickAt(record.x, record.y) && WaitUntil([] { return IsRecording() && gTransportRunning; }, 10000);
        if (!recording) return;
        played = TickReached(400) && (feeder.Send(0x90, 60, 100), TickReached(700)) && (feeder.Send(0x80, 60, 0), TickReached(1800)) &&
                 (feeder.Send(0x90, 62, 100), feeder.Send(0xB0, 7, 90), feeder.Send(0xB0, 1, 64), TickReached(2200)) &&
                 (feeder.Send(0x80, 62, 0), TickReached(2500)) && (feeder.Send(0x90, 64, 100), TickReached(2700)) &&
                 (feeder.Send(0x80, 64, 0), TickReached(3300)) && (feeder.Send(0x90, 65, 100), TickReached(3500)) &&
                 (feeder.Send(0x80, 65, 0), TickReached(3700));
        const POINT stop = TransportPoint(kTransportButton1 + 1);
        stopped = ClickAt(stop.x, stop.y) && WaitUntil([] { return !gTransportRunning && !IsRecording(); }, 10000);
        velto::test::OnProgramThread([&] { take = TrackEvents(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        SaveScreen("punch_take.png");
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(punchOpened);
    EXPECT_TRUE(punchSet);
    const SInt32 bar = 4 * 384;
    EXPECT_EQ(in, 1 + bar);
    EXPECT_EQ(out, 1 + 2 * bar);
    EXPECT_EQ(punchFlags & kPunchOn, kPunchOn);
    ASSERT_TRUE(criteriaOpened);
    EXPECT_TRUE(criteriaSet);
    EXPECT_EQ(criteria & kRecordAllClasses, kRecordAllClasses & ~0x4u);
    ASSERT_TRUE(recording);
    EXPECT_TRUE(played);
    EXPECT_TRUE(stopped);
    // The two notes inside the range and the modulation wheel; JACK hands the program what was
    // sent in its next cycle, so the ticks are those reached plus a little.
    ASSERT_EQ(take.size(), 3u);
    EXPECT_EQ(take[0].status & 0xF0, 0x90);
    EXPECT_EQ(take[0].data1, 62);
    EXPECT_EQ(take[1].status & 0xF0, 0xB0);
    EXPECT_EQ(take[1].data1, 1);
    EXPECT_EQ(take[2].data1, 64);
    for (const TakeEvent& e : take) {
        EXPECT_GE(e.tick, in);
        EXPECT_LT(e.tick, out);
    }
    EXPECT_NEAR(take[0].tick, 1800, 120);
    EXPECT_NEAR(take[2].tick, 2500, 120);
}

namespace {

using Message = std::array<int, 3>;

// What the listener heard from `from` on, as status and data bytes.
std::vector<Message> MessagesFrom(const NoteSink& sink, size_t from)
{
    std::vector<Message> out;
    const auto notes = sink.Notes();
    for (size_t i = from; i < notes.size(); ++i) out.push_back(Message{notes[i].status, notes[i].key, notes[i].velocity});
    return out;
}

}  // namespace

TEST(KeyboardRoad, TheComputerKeyboardPlaysItsOctaveKeyRaisesAndThePitchWheelBends)
{
    bool shown = false, polling = false, heldEnded = false, recording = false, playsAgain = false, stopped = false;
    std::vector<Message> played, raised, bends;
    std::vector<TakeNote> take;
    const bool ran = RunWithJack(
        [&](NoteSink& sink, Feeder&) {
            shown = Key("ctrl+alt+k") &&
                    WaitUntil([] { return gKeyboardWindow && IsWindowVisible(gKeyboardWindow->window); }) &&
                    velto::test::WaitUntilOnScreen(gKeyboardWindow->window);
            if (!shown) return;
            HWND dialog = gKeyboardWindow->window;
            polling = ClickItem(dialog, 21) && WaitUntil([] { return IsComputerKeyboardPolling(); });
            if (!polling) return;

            // Q, 2 and W at octave 2 (the fourth): C, C# and D of octave 2.
            size_t from = sink.Count();
            for (const char* k : {"q", "2", "w"}) Key(k);
            WaitUntil([&] { return sink.Count() >= from + 6; }, 5000);
            played = MessagesFrom(sink, from);

            // "]" raises the octave: Q now plays the C above, and the field shows 3.
            from = sink.Count();
            Key("bracketright");
            WaitUntil([] { return gKeyboardOctave.load() == 5; });
            Key("q");
            WaitUntil([&] { return sink.Count() >= from + 2; }, 5000);
            raised = MessagesFrom(sink, from);
            SaveScreen("keyboard_computer_keys.png");

            // The pitch wheel dragged up bends up; let go, it comes back to the centre.
            from = sink.Count();
            HWND wheel = GetDlgItem(dialog, 14);
            RECT r{};
            GetWindowRect(wheel, &r);
            const int x = (r.left + r.right) / 2;
            Xdotool({"mousemove", std::to_string(x), std::to_string((r.top + r.bottom) / 2)});
            Xdotool({"mousedown", "1"});
            for (int y = (r.top + r.bottom) / 2; y > r.top + 2; y -= 6) Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
            SaveScreen("keyboard_bend.png");
            Xdotool({"mouseup", "1"});
            WaitUntil([&] {
                const auto m = MessagesFrom(sink, from);
                return !m.empty() && m.back() == Message{0xE0, 0x00, 0x40};
            }, 5000);
            bends = MessagesFrom(sink, from);

            // A key held while the focus leaves the window is let go.
            from = sink.Count();
            Xdotool({"keydown", "w"});
            WaitUntil([&] { return sink.Count() >= from + 1; }, 5000);
            // A click on the Transport's caption, which does nothing else.
            RECT transport{};
            GetWindowRect(gTransportWindow->window, &transport);
            ClickAt(transport.left + 150, transport.top + 8);
            heldEnded = WaitUntil([&] {
                const auto m = MessagesFrom(sink, from);
                return m.size() >= 2 && m[1] == Message{0x90, 62, 0};
            }, 5000) && WaitUntil([] { return !IsComputerKeyboardPolling(); });
            Xdotool({"keyup", "w"});

            // Recording takes what the keys play: Record clicked on the Transport, a click back
            // into the Keyboard window gives its keys the focus again.
            const POINT record = TransportPoint(kTransportButton1 + 2);
            recording = ClickAt(record.x, record.y) && WaitUntil([] { return IsRecording() && gTransportRunning; }, 10000);
            if (!recording) return;
            RECT window{};
            GetWindowRect(dialog, &window);
            ClickAt(window.right - 12, window.bottom - 12);
            playsAgain = WaitUntil([] { return IsComputerKeyboardPolling(); });
            from = sink.Count();
            for (const char* k : {"q", "w"}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                Key(k);
            }
            // Stop only once both notes have ended: under load the last key can still be on
            // its way when a fixed pause runs out, and the take would miss it.
            WaitUntil([&] { return sink.Count() >= from + 4; }, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const POINT stop = TransportPoint(kTransportButton1 + 1);
            stopped = ClickAt(stop.x, stop.y) && WaitUntil([] { return !gTransportRunning && !IsRecording(); }, 10000);
            velto::test::OnProgramThread([&] { take = TrackNotes(); });
        },
        true);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(polling);
    const int v = 75;  // the setup's velocity, which the window starts from
    EXPECT_EQ(played, (std::vector<Message>{{0x90, 48, v}, {0x90, 48, 0}, {0x90, 49, v}, {0x90, 49, 0}, {0x90, 50, v}, {0x90, 50, 0}}));
    EXPECT_EQ(raised, (std::vector<Message>{{0x90, 60, v}, {0x90, 60, 0}}));
    ASSERT_GE(bends.size(), 2u);
    int highest = 0;
    for (size_t i = 0; i + 1 < bends.size(); ++i) {
        EXPECT_EQ(bends[i][0], 0xE0);
        highest = std::max(highest, bends[i][1] | (bends[i][2] << 7));
    }
    EXPECT_GT(highest, 8192 + 6000) << "dragged near the top";
    EXPECT_EQ(bends.back(), (Message{0xE0, 0x00, 0x40}));
    EXPECT_TRUE(heldEnded);
    ASSERT_TRUE(recording);
    EXPECT_TRUE(playsAgain);
    EXPECT_TRUE(stopped);
    std::vector<int> keys;
    for (const TakeNote& n : take) keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int>{60, 62}));  // still an octave up
}

namespace {

// The notes and their times that reached the sink from `from` on, `count` of them at most.
std::vector<std::pair<jack_time_t, UInt8>> NotesFrom(const NoteSink& sink, size_t from, size_t count)
{
    std::vector<std::pair<jack_time_t, UInt8>> out;
    const auto notes = sink.Notes();
    for (size_t i = from; i < notes.size() && out.size() < count; ++i) out.emplace_back(notes[i].time, notes[i].key);
    return out;
}

std::vector<UInt8> OnlyKeys(const std::vector<std::pair<jack_time_t, UInt8>>& notes)
{
    std::vector<UInt8> keys;
    for (const auto& n : notes) keys.push_back(n.second);
    return keys;
}

}  // namespace

// The pane set by clicks: "Fixed Note" plays its table for a key held from JACK and Latch keeps
// it going after the release; a flam typed in strums the chord of "Chords"; a pattern chained by
// the "?" button follows the one before.
TEST(KeyboardRoad, FixedNoteLatchFlamAndAChainSetInThePanePlayFromJack)
{
    bool paneShown = false, fixedChosen = false, latched = false, unlatched = false, chordsChosen = false;
    bool chainSet = false;
    std::vector<UInt8> fixed;
    size_t afterRelease = 0, afterUnlatch = 0;
    std::vector<std::pair<jack_time_t, UInt8>> strum, chain;
    const bool ran = RunWithJack([&](NoteSink& sink, Feeder& feeder) {
        paneShown = Key("ctrl+alt+k") && WaitUntil([] { return gKeyboardWindow && IsWindowVisible(gKeyboardWindow->window); }) &&
                    velto::test::WaitUntilOnScreen(gKeyboardWindow->window);
        if (!paneShown) return;
        HWND dialog = gKeyboardWindow->window;
        paneShown = ClickItem(dialog, 23) && WaitUntil([&] { return IsWindowVisible(GetDlgItem(dialog, 25)); }) &&
                    velto::test::WaitUntilOnScreen(dialog);
        if (!paneShown) return;
        const auto pattern = [](int n) { return &ArpeggiatorRecord(0)->pattern[n]; };

        // "Fixed Note": one key held plays the default table, every tone of it, upwards.
        fixedChosen = ClickRow(GetDlgItem(dialog, 25), kArpFixedNote) &&
                      WaitUntil([&] { return pattern(0)->method == kArpFixedNote; });
        size_t from = sink.Count();
        feeder.Send(0x90, 40, 100);
        WaitUntil([&] { return sink.Count() >= from + 4; }, 10000);
        fixed = OnlyKeys(NotesFrom(sink, from, 4));
        // Latch on: the arpeggio goes on after the key is let go, and stops with Latch off.
        latched = ClickItem(dialog, 30) && WaitUntil([&] { return (pattern(0)->flags & kArpLatch) != 0; });
        feeder.Send(0x80, 40, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        from = sink.Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        afterRelease = sink.Count() - from;
        SaveScreen("keyboard_fixed_latched.png");
        unlatched = ClickItem(dialog, 30) && WaitUntil([&] { return (pattern(0)->flags & kArpLatch) == 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        from = sink.Count();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        afterUnlatch = sink.Count() - from;

        // "Chords" with a flam of 40 % of an eighth: each chord strummed downwards, 77 ticks
        // (100 ms at 120 BPM) a note.
        chordsChosen = ClickRow(GetDlgItem(dialog, 25), kArpChords) && TypeInto(dialog, 52, "40") &&
                       WaitUntil([&] { return pattern(0)->method == kArpChords && pattern(0)->flam == 40; });
        from = sink.Count();
        for (UInt8 k : {60, 64, 67}) feeder.Send(0x90, k, 90);
        WaitUntil([&] { return sink.Count() >= from + 6; }, 10000);
        strum = NotesFrom(sink, from, 6);
        SaveScreen("keyboard_flam.png");
        for (UInt8 k : {60, 64, 67}) feeder.Send(0x80, k, 0);

        // Pattern 1: "Up", three steps, Retrigger, chained by "?" to pattern 2: four steps over
        // two octaves.
        chainSet = TypeInto(dialog, 52, "0") && ClickRow(GetDlgItem(dialog, 25), kArpUp) &&
                   TypeInto(dialog, 28, "3") && ClickItem(dialog, 50) && ClickItem(dialog, 42) &&
                   ClickPopupItem(1) &&
                   WaitUntil([&] { return pattern(0)->next == 2 && pattern(0)->steps == 3 && pattern(0)->flam == 0; });
        chainSet = chainSet && ClickItem(dialog, 35) && WaitUntil([] { return ArpeggiatorRecord(0)->editPattern == 1; }) &&
                   ClickRow(GetDlgItem(dialog, 25), kArpUp) && ClickRow(GetDlgItem(dialog, 26), 1) &&
                   TypeInto(dialog, 28, "4") &&
                   WaitUntil([&] { return pattern(1)->method == kArpUp && pattern(1)->octaves == 1 && pattern(1)->steps == 4; });
        SaveScreen("keyboard_chain_pattern2.png");
        chainSet = chainSet && ClickItem(dialog, 34) && WaitUntil([] { return ArpeggiatorRecord(0)->playPattern == 0; });
        from = sink.Count();
        for (UInt8 k : {60, 64, 67}) feeder.Send(0x90, k, 90);
        WaitUntil([&] { return sink.Count() >= from + 11; }, 10000);
        chain = NotesFrom(sink, from, 11);
        for (UInt8 k : {60, 64, 67}) feeder.Send(0x80, k, 0);
        velto::test::OnProgramThread([] { SetRealTimeArpeggiatorOn(false); });
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(paneShown);
    EXPECT_TRUE(fixedChosen);
    EXPECT_EQ(fixed, (std::vector<UInt8>{60, 61, 62, 63}));
    EXPECT_TRUE(latched);
    EXPECT_GE(afterRelease, 3u) << "four eighths a second go on after the release";
    EXPECT_TRUE(unlatched);
    EXPECT_EQ(afterUnlatch, 0u);
    EXPECT_TRUE(chordsChosen);
    ASSERT_EQ(strum.size(), 6u);
    EXPECT_EQ(OnlyKeys(strum), (std::vector<UInt8>{60, 64, 67, 60, 64, 67}));
    for (size_t i : {1u, 2u, 4u, 5u}) EXPECT_NEAR(double(strum[i].first - strum[i - 1].first), 100260.0, 6000.0) << i;
    EXPECT_NEAR(double(strum[3].first - strum[0].first), 250000.0, 6000.0);
    EXPECT_TRUE(chainSet);
    EXPECT_EQ(OnlyKeys(chain), (std::vector<UInt8>{60, 64, 67, 60, 64, 67, 72, 76, 79, 60, 64}));
}

// The Keyboard window's "MIDI Learn": a right-click on a pattern pad, then a controller played
// from JACK, makes that controller select the pad's pattern; the same on "Real Time Arpeggiator
// On" makes another controller toggle the arpeggiator.
TEST(KeyboardRoad, MidiLearnOnAPadAndOnTheSwitchMakesControllersWorkThem)
{
    bool shown = false, padMenu = false, padLearnt = false, padWorks = false, switchLearnt = false;
    bool switchedOn = false, switchedOff = false;
    UInt16 padAction = 0, switchAction = 0;
    UInt8 padFlags = 0, switchFlags = 0;
    const bool ran = RunWithJack([&](NoteSink&, Feeder& feeder) {
        shown = Key("ctrl+alt+k") && WaitUntil([] { return gKeyboardWindow && IsWindowVisible(gKeyboardWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gKeyboardWindow->window);
        if (!shown) return;
        HWND dialog = gKeyboardWindow->window;
        if (!ClickItem(dialog, 23) || !WaitUntil([] { return gArpeggiatorsOn.load(); }) ||
            !WaitUntil([&] { return IsWindowVisible(GetDlgItem(dialog, 36)); }) || !velto::test::WaitUntilOnScreen(dialog))
            return;
        // Pad 3, right-clicked: its "MIDI Learn", then controller 20 from JACK.
        const POINT pad = CenterOf(GetDlgItem(dialog, 36));
        padMenu = velto::test::Xdotool({"mousemove", std::to_string(pad.x), std::to_string(pad.y), "click", "3"}) &&
                  WaitUntil([] { return CurrentPopupLayout().running; });
        Screenshot("keyboard-midi-learn");
        if (!padMenu || !ClickPopupItem(0)) return;
        auto learnt = [](UInt16 action, UInt8* flags) {
            bool found = false;
            velto::test::OnProgramThread([&] {
                RemoteListsHold hold(1);
                Handle list = GetRemoteEventList(3);
                for (size_t i = 0; i < RemoteEventCount(list); ++i)
                    if (const RemoteEvent& e = RemoteEvents(list)[i]; e.action == action) {
                        found = true;
                        *flags = e.flags;
                    }
            });
            return found;
        };
        feeder.Send(0xB0, 20, 127);
        padLearnt = WaitUntil([&] { return learnt(kRemoteArpPattern, &padFlags); }, 5000);
        padAction = padLearnt ? kRemoteArpPattern : 0;
        velto::test::OnProgramThread([] { SetArpPattern(0, 0); });
        feeder.Send(0xB0, 20, 127);
        padWorks = WaitUntil([] {
            bool on = false;
            velto::test::OnProgramThread([&] { on = ArpeggiatorRecord(0) && ArpeggiatorRecord(0)->editPattern == 2; });
            return on;
        }, 5000);

        // The switch: controller 21 toggles it, off and on again.
        const POINT box = CenterOf(GetDlgItem(dialog, 23));
        if (!velto::test::Xdotool({"mousemove", std::to_string(box.x - 40), std::to_string(box.y), "click", "3"}) ||
            !ClickPopupItem(0))
            return;
        feeder.Send(0xB0, 21, 127);
        switchLearnt = WaitUntil([&] { return learnt(kRemoteArpSwitch, &switchFlags); }, 5000);
        switchAction = switchLearnt ? kRemoteArpSwitch : 0;
        feeder.Send(0xB0, 21, 127);
        switchedOff = WaitUntil([] { return !gArpeggiatorsOn.load(); }, 5000);
        feeder.Send(0xB0, 21, 127);
        switchedOn = WaitUntil([] { return gArpeggiatorsOn.load(); }, 5000);
        Screenshot("keyboard-learnt");
        velto::test::OnProgramThread([] { SetRealTimeArpeggiatorOn(false); });
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(padMenu);
    ASSERT_TRUE(padLearnt) << "controller 20 became an event of the arpeggiator list";
    EXPECT_EQ(padAction, kRemoteArpPattern);
    EXPECT_TRUE(padFlags & kRemotePassResult);
    EXPECT_TRUE(padWorks) << "controller 20 selects pattern 3";
    ASSERT_TRUE(switchLearnt);
    EXPECT_EQ(switchAction, kRemoteArpSwitch);
    EXPECT_TRUE(switchFlags & kRemoteToggles);
    EXPECT_TRUE(switchedOff);
    EXPECT_TRUE(switchedOn);
}

// With "Link" on, a pad learnt from a JACK controller works every arpeggiator's pattern; a
// controller made into "Arp Steps" over 0..32 sets the shown arpeggiator's steps from JACK.
TEST(KeyboardRoad, ALinkedPadAndAStepsControllerWorkTheArpeggiatorsFromJack)
{
    bool shown = false, linked = false, padLearnt = false, padWorks = false, stepsWork = false;
    SInt16 padParameter = -1;
    UINT stepsShown = 0;
    const bool ran = RunWithJack([&](NoteSink&, Feeder& feeder) {
        shown = Key("ctrl+alt+k") && WaitUntil([] { return gKeyboardWindow && IsWindowVisible(gKeyboardWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gKeyboardWindow->window);
        if (!shown) return;
        HWND dialog = gKeyboardWindow->window;
        if (!ClickItem(dialog, 23) || !WaitUntil([] { return gArpeggiatorsOn.load(); }) ||
            !WaitUntil([&] { return IsWindowVisible(GetDlgItem(dialog, 21300)); }) || !velto::test::WaitUntilOnScreen(dialog))
            return;
        velto::test::OnProgramThread([] { EnsureArpeggiator(gShownArpeggiator == 1 ? 2 : 1); });
        linked = ClickItem(dialog, 21300) && WaitUntil([] { return gArpLinkOption; });
        const POINT pad = CenterOf(GetDlgItem(dialog, 36));
        if (!velto::test::Xdotool({"mousemove", std::to_string(pad.x), std::to_string(pad.y), "click", "3"}) ||
            !WaitUntil([] { return CurrentPopupLayout().running; }) || !ClickPopupItem(0))
            return;
        feeder.Send(0xB0, 22, 127);
        padLearnt = WaitUntil([&] {
            velto::test::OnProgramThread([&] {
                RemoteListsHold hold(1);
                Handle list = GetRemoteEventList(3);
                for (size_t i = 0; i < RemoteEventCount(list); ++i)
                    if (const RemoteEvent& e = RemoteEvents(list)[i]; e.action == kRemoteArpPattern) padParameter = RemoteParameter(e);
            });
            return padParameter >= 0;
        }, 5000);
        const auto both = [](int pattern) {
            bool all = true;
            int count = 0;
            velto::test::OnProgramThread([&] {
                for (int n = 0; n < kArpCount; ++n)
                    if (const ArpRecord* rec = ArpeggiatorRecord(n)) {
                        ++count;
                        all = all && rec->playPattern == pattern;
                    }
            });
            return all && count >= 2;
        };
        velto::test::OnProgramThread([] { SetArpPattern(gShownArpeggiator, 0, true); });
        feeder.Send(0xB0, 22, 127);
        padWorks = WaitUntil([&] { return both(2); }, 5000);

        velto::test::OnProgramThread([] {
            if (AddRemoteEvent(0xB0u << 24 | 23u << 16 | 0x80u << 8, 79, 0, 3) != noErr) return;
            RemoteListsHold hold;
            Handle list = GetRemoteEventList(3);
            RemoteEvent& e = RemoteEvents(list)[RemoteEventCount(list) - 1];
            EnsureRemoteRanges(e);
            e.flags |= kRemoteMapOutput;
            e.outMin = 0;
            e.outMax = 32;
        });
        feeder.Send(0xB0, 23, 127);
        stepsWork = WaitUntil([] {
            bool done = false;
            velto::test::OnProgramThread([&] {
                const ArpRecord* rec = ArpeggiatorRecord(gShownArpeggiator);
                done = rec && rec->pattern[rec->editPattern].steps == 32;
            });
            return done;
        }, 5000);
        stepsShown = GetDlgItemInt(dialog, 28, nullptr, FALSE);
        Screenshot("keyboard-link");
        velto::test::OnProgramThread([] { SetRealTimeArpeggiatorOn(false); });
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(linked);
    ASSERT_TRUE(padLearnt);
    EXPECT_EQ(padParameter, 8) << "a pad learnt with Link on names every arpeggiator";
    EXPECT_TRUE(padWorks) << "controller 22 selects pattern 3 in every arpeggiator";
    EXPECT_TRUE(stepsWork) << "controller 23 at its top gives 32 steps";
    EXPECT_EQ(stepsShown, 32u);
    EXPECT_FALSE(gArpLinkOption) << "switching the arpeggiators off unlinks them";
}

// "Vib": the keyboard's pitch swings around the wheel's centre on the keyboard channel, heard
// through the thru, about six times a second at 120 BPM; switched off, it comes back to the centre.
TEST(KeyboardRoad, VibSwingsTheKeyboardsPitchAndOffBringsItBackToTheCentre)
{
    bool shown = false, on = false, off = false;
    std::vector<NoteSink::Note> bends;
    int lastBend = -1;
    const bool ran = RunWithJack(
        [&](NoteSink& sink, Feeder&) {
            shown = Key("ctrl+alt+k") && WaitUntil([] { return gKeyboardWindow && IsWindowVisible(gKeyboardWindow->window); }) &&
                    velto::test::WaitUntilOnScreen(gKeyboardWindow->window);
            if (!shown) return;
            HWND dialog = gKeyboardWindow->window;
            const size_t from = sink.Count();
            on = ClickItem(dialog, 107) && WaitUntil([] { return KeyboardVibratoOn(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            Screenshot("keyboard-vib");
            const auto heard = sink.Notes();
            for (size_t i = from; i < heard.size(); ++i)
                if (heard[i].status == 0xE0) bends.push_back(heard[i]);
            off = ClickItem(dialog, 107) && WaitUntil([] { return !KeyboardVibratoOn(); });
            WaitUntil([&] {
                const auto all = sink.Notes();
                for (auto it = all.rbegin(); it != all.rend(); ++it)
                    if (it->status == 0xE0) {
                        lastBend = it->key | (it->velocity << 7);
                        break;
                    }
                return lastBend == 8192;
            }, 3000);
        },
        true);
    ASSERT_TRUE(ran);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(on);
    ASSERT_GT(bends.size(), 20u);
    int low = 16383, high = 0, crossings = 0;
    for (size_t i = 0; i < bends.size(); ++i) {
        const int v = bends[i].key | (bends[i].velocity << 7);
        low = std::min(low, v);
        high = std::max(high, v);
        if (i > 0 && ((bends[i - 1].key | (bends[i - 1].velocity << 7)) < 8192) != (v < 8192)) ++crossings;
    }
    EXPECT_NEAR(high, 8192 + kKeyboardVibratoDepth, 8);
    EXPECT_NEAR(low, 8192 - kKeyboardVibratoDepth, 8);
    // Two crossings a period over the second's bends.
    const double seconds = static_cast<double>(bends.back().time - bends.front().time) / 1e6;
    EXPECT_NEAR(crossings / 2.0 / seconds, 6.0, 1.0);
    EXPECT_TRUE(off);
    EXPECT_EQ(lastBend, 8192) << "back at the centre";
}
