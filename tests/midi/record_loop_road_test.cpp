// Loop recording in the whole program on a real display with a JACK server, by clicks: a punch
// range of two bars set in the Punch In/Out dialog, the Transport's Record Loop switch on, Record;
// a JACK client plays notes into the program's input over two passes of the cycle, the tempo's
// up arrow is clicked in the second, Stop in the third. Each pass is a take on its own track, the
// take track left empty is gone and the tempo change is in the conductor list. And the record
// track's input chosen in the Tracks window by clicks: only that input and channel is recorded.

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "editors/tracks/TracksWindow.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/ThruRouting.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "tests/midi/road_helpers.h"
#include "tests/support/jack_note_sink.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using namespace road;

namespace {

using velto::test::ClickAt;
using velto::test::NoteSink;
using velto::test::WaitUntil;


// A click into a dialog's number field, its digits rubbed out and new ones typed.
bool TypeNumber(HWND dialog, int item, const std::string& digits)
{
    if (!ClickItem(dialog, item) || !Key("End")) return false;
    for (int i = 0; i < 5; ++i)
        if (!Key("BackSpace")) return false;
    return velto::test::Xdotool({"type", "--delay", "60", digits}) &&
           WaitUntil([&] { return GetDlgItemInt(dialog, item, nullptr, FALSE) == static_cast<UINT>(std::stoi(digits)); });
}

POINT TransportPoint(int control)
{
    const Rect r = TransportControlRect(control);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(gTransportWindow->window, &p);
    return p;
}


struct TakeNote {
    SInt32 tick;
    UInt8 key;
};

std::vector<TakeNote> NotesOf(SInt32 track)
{
    std::vector<TakeNote> notes;
    if (track < 0 || !GetTrackRecordByNumber(static_cast<UInt16>(track))) return notes;
    SelectTrackNumber(static_cast<UInt32>(track));
    for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90 && e->data[1]) notes.push_back(TakeNote{SInt32(UInt32(e->tick)), e->data[0]});
    return notes;
}

void SaveScreen(const char* name)
{
    const std::string out = (velto::test::TestHome() / name).string();
    const std::string command = "import -window root '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "no screenshot %s\n", out.c_str());
}

bool RunWithJack(const std::function<void(Feeder&)>& steps)
{
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    NoteSink sink;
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
            steps(feeder);
        }
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    char line[] = "";
    const int rc = WinMain(nullptr, nullptr, line, SW_SHOWDEFAULT);
    helper.join();
    SetSaveChangesAnswerProc(nullptr);
    return started && rc == 0;
}

// The run is in pass `pass` (from 0) of the loop, at `tick` or later. (The tick also moves
// while the clock idles, so it tells the run's place only once the run's clock is going.)
bool Reached(UInt32 base, UInt32 pass, SInt32 tick)
{
    return WaitUntil([=] { return gLoopBackCount.load() - base >= pass && gCurrentTick.load() >= tick; }, 15000);
}

}  // namespace

TEST(RecordLoopRoad, EachPassOfTheCycleFromJackIsATakeOnItsOwnTrackAndATempoChangeIsRecorded)
{
    bool punchSet = false, loopOn = false, recording = false, played = false, tempoClicked = false, stopped = false;
    std::vector<TakeNote> take1, take2;
    SInt32 takeCount = 0, tracksBefore = 0, tracksAfter = 0;
    UInt16 tempoBefore = 0;
    std::vector<std::pair<SInt32, UInt16>> tempos;
    const bool ran = RunWithJack([&](Feeder& feeder) {
        velto::test::OnProgramThread([&] {
            gCountOffMode = 0;
            gLocateTick = 1;
            tracksBefore = gCurrentSection->trackCount;
            tempoBefore = GetScaledTempo();
        });
        // The punch door opens the dialog: in at bar 1, out at bar 3, the two bars the loop cycles.
        const POINT door = TransportPoint(kTransportPunchDoor);
        if (!ClickAt(door.x, door.y) || !WaitUntil([] { return ShownDialog("Punch In/Out") != nullptr; }) ||
            !velto::test::WaitUntilOnScreen(ShownDialog("Punch In/Out")))
            return;
        HWND punch = ShownDialog("Punch In/Out");
        punchSet = TypeNumber(punch, 4, "1") && TypeNumber(punch, 7, "3") && ClickItem(punch, IDOK) &&
                   WaitUntil([] { return ShownDialog("Punch In/Out") == nullptr; });
        if (!punchSet) return;
        const POINT loop = TransportPoint(kTransportRecordLoop);
        loopOn = ClickAt(loop.x, loop.y) && WaitUntil([] { return (gTransportSwitches & kSwitchRecordLoop) != 0; });
        if (!loopOn) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SaveScreen("record_loop_on.png");

        const UInt32 base = gLoopBackCount.load();
        const POINT record = TransportPoint(kTransportButton1 + 2);
        recording = ClickAt(record.x, record.y) && WaitUntil([] { return IsLoopRecording() && gTransportRunning && IsClockRunning(); }, 10000);
        if (!recording) return;
        // Pass 1: two notes; pass 2: one note, and the tempo raised by a tenth.
        played = Reached(base, 0, 400) && (feeder.Send(0x90, 60, 100), Reached(base, 0, 700)) &&
                 (feeder.Send(0x80, 60, 0), Reached(base, 0, 1800)) && (feeder.Send(0x90, 62, 100), Reached(base, 0, 2100)) &&
                 (feeder.Send(0x80, 62, 0), Reached(base, 1, 500)) && (feeder.Send(0x90, 64, 100), Reached(base, 1, 800)) &&
                 (feeder.Send(0x80, 64, 0), Reached(base, 1, 1500));
        if (!played) return;
        const POINT up = TransportPoint(kTransportArrowUp);
        tempoClicked = ClickAt(up.x, up.y) && WaitUntil([=] { return GetScaledTempo() != tempoBefore; }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SaveScreen("record_loop_pass2.png");
        // Stop in pass 3, which has nothing played.
        if (!Reached(base, 2, 300)) return;
        const POINT stop = TransportPoint(kTransportButton1 + 1);
        stopped = ClickAt(stop.x, stop.y) && WaitUntil([] { return !gTransportRunning && !IsRecording(); }, 10000);
        velto::test::OnProgramThread([&] {
            takeCount = static_cast<SInt32>(LoopTakeCount());
            take1 = NotesOf(LoopTakeTrack(0));
            take2 = NotesOf(LoopTakeTrack(1));
            tracksAfter = gCurrentSection->trackCount;
            ConductorEntry* end = GetConductorListEnd(gCurrentSection);
            for (ConductorEntry* p = GetConductorList(); p && p < end && !IsEndEntry(p); ++p)
                if (p->type == kConductorTempo) tempos.emplace_back(SInt32(p->tick), UInt16(p->value));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        SaveScreen("record_loop_takes.png");
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(punchSet);
    ASSERT_TRUE(loopOn);
    ASSERT_TRUE(recording);
    ASSERT_TRUE(played);
    EXPECT_TRUE(tempoClicked);
    ASSERT_TRUE(stopped);
    // The record track and one take track: the other take tracks got nothing and went.
    EXPECT_EQ(takeCount, 2);
    EXPECT_EQ(tracksAfter, tracksBefore + 1);
    // JACK hands the program what was sent in its next cycle: the ticks are those reached plus
    // a little.
    ASSERT_EQ(take1.size(), 2u);
    EXPECT_EQ(take1[0].key, 60);
    EXPECT_NEAR(take1[0].tick, 400, 120);
    EXPECT_EQ(take1[1].key, 62);
    EXPECT_NEAR(take1[1].tick, 1800, 120);
    ASSERT_EQ(take2.size(), 1u);
    EXPECT_EQ(take2[0].key, 64);
    EXPECT_NEAR(take2[0].tick, 500, 120);
    ASSERT_EQ(tempos.size(), 1u);
    EXPECT_EQ(tempos[0].second, tempoBefore + 1);
    EXPECT_NEAR(tempos[0].first, 1500, 300);
}

namespace {

// The screen point of a track row's input cell in the Tracks window.
POINT InputCell(int row)
{
    POINT p{0, 0};
    velto::test::OnProgramThread([&] {
        const Rect r = TrackCellRect(row, kCellInput);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gTracksWindow->window, &p);
    });
    return p;
}

// The program's second MIDI input records too.
void UseSecondInput()
{
    MIDIINCAPSA ic{};
    midiInGetDevCapsA(1, &ic, sizeof ic);
    CloseMidiInputs();
    SetSlot(gMidiSetup.inputs[1], DeviceNameHash(ic.szPname, false), 0, 1, ic.szPname);
    ResolveSetupDevices();
    OpenMidiInputs();
}

}  // namespace

// The record track's input chosen in the Tracks window's input cell, by clicks: the second input
// on channel 3. Recording then keeps what that input plays on that channel only: a note on the
// first input and one on another channel of the second are not recorded.
TEST(RecordInputsRoad, TheTrackRecordsOnlyTheInputAndChannelChosenInItsInputCell)
{
    bool chosen = false, recording = false, played = false, stopped = false;
    std::string cellText;
    std::vector<TakeNote> notes;
    const bool ran = RunWithJack([&](Feeder& first) {
        Feeder second("feeder2", "velto.*:in_2");
        if (!second.ok() || !second.Connect()) return;
        velto::test::OnProgramThread([] {
            UseSecondInput();
            gCountOffMode = 0;
            gLocateTick = 1;
            ShowWindowOfMenuItem(6);  // the Tracks window
            RECT r;
            GetWindowRect(gTracksWindow->window, &r);
            SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, std::max<int>(r.right - r.left, 760), 300, SWP_NOMOVE);
            SInt16 widths[kTrackColumnWidths];
            GetTracksColumnWidths(widths);
            widths[kColumnInput] = 70;
            SetTracksColumnWidths(widths);
        });
        if (!velto::test::WaitUntilOnScreen(gTracksWindow->window)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The cell's pop-up: None, the two inputs, All, ...; the second input, then channel 3.
        const POINT cell = InputCell(0);
        // The input highlighted with the mouse and taken with Return; the channel pop-up opens
        // over the cell.
        const bool c1 = ClickAt(cell.x, cell.y) && PickPopupItem(cell, 2, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SaveScreen("record_inputs_channels.png");
        const bool c3 = c1 && PickPopupItem(cell, 3);
        chosen = c3 && WaitUntil([] {
                     const TrackRecord* t = GetTrackRecordByNumber(0);
                     return t && t->input == 2 && t->input2 == 3;
                 });
        if (!chosen) return;
        velto::test::OnProgramThread([&] {
            char text[48];
            TrackInputText(GetTrackRecordByNumber(0), text, sizeof text);
            cellText = text;
            InvalidateTracksWindow();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        SaveScreen("record_inputs_cell.png");

        const POINT record = TransportPoint(kTransportButton1 + 2);
        recording = ClickAt(record.x, record.y) && WaitUntil([] { return IsRecording() && gTransportRunning && IsClockRunning(); }, 10000);
        if (!recording) return;
        const auto reached = [](SInt32 tick) { return WaitUntil([=] { return gCurrentTick.load() >= tick; }, 15000); };
        played = reached(300) && (first.Send(0x92, 60, 100), reached(500)) && (first.Send(0x82, 60, 0), reached(700)) &&
                 (second.Send(0x90, 62, 100), reached(900)) && (second.Send(0x80, 62, 0), reached(1100)) &&
                 (second.Send(0x92, 64, 100), reached(1300)) && (second.Send(0x82, 64, 0), reached(1600));
        if (!played) return;
        const POINT stop = TransportPoint(kTransportButton1 + 1);
        stopped = ClickAt(stop.x, stop.y) && WaitUntil([] { return !gTransportRunning && !IsRecording(); }, 10000);
        velto::test::OnProgramThread([&] {
            notes = NotesOf(0);
            InvalidateTracksWindow();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        SaveScreen("record_inputs_take.png");
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(cellText.substr(cellText.size() - 2), " 3");
    EXPECT_NE(cellText.find("in_2"), std::string::npos) << cellText;
    ASSERT_TRUE(recording);
    ASSERT_TRUE(played);
    ASSERT_TRUE(stopped);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, 64);
    EXPECT_NEAR(notes[0].tick, 1100, 120);
}
