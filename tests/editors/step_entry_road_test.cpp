// Step entry from a MIDI keyboard in the whole program, as a musician does it: the Step Entry
// tool chosen with S in the Sequence window, a chord played into the program's first JACK input
// lands on one step and the position moves on once its last key is let go, the next key is the
// next step, and Backspace takes the steps back one by one.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "tests/midi/road_helpers.h"
#include "tests/songdb/section_drag_song.h"
#include "tests/support/services.h"

using namespace section_drag_test;

namespace {

// A bar's ticks in 4/4, read from the song once it is open.
SInt32 gTicksPerBar = 1536;
SInt32 Bar(int b) { return 1 + (b - 1) * gTicksPerBar; }

// A MIDI file with one note in bar 1 (key 48): opened, its track plays on the first output.
fs::path WriteStepSong()
{
    return velto::test::WriteOneTrackMidiFile(
        "Steps.mid", 480, {0x00, 0xC0, 0x00, 0x00, 0x90, 48, 90, 0x83, 0x60, 0x80, 48, 0, 0x00, 0xFF, 0x2F, 0x00});
}

std::vector<std::pair<SInt32, int>> Notes()
{
    std::vector<std::pair<SInt32, int>> out;
    OnProgramThread([&] {
        Handle h = GetTrackRecordByNumber(0)->events.get();
        for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
            if (e->tick == 0 || EventSize(e) == 0) break;
            if ((e->status & 0xF0) == 0x90 && e->data[0] != 48) out.push_back({SInt32(e->tick), e->data[0]});
            at += EventSize(e);
        }
    });
    return out;
}

SInt32 Position()
{
    SInt32 t = 0;
    OnProgramThread([&] { t = SInt32(gSelectionStart.tick); });
    return t;
}

}  // namespace

TEST(StepEntryRoad, AChordPlayedInTakesOneStepAndBackspaceTakesTheStepsBack)
{
    const fs::path song = WriteStepSong();
    velto::test::JackServer server(48000, 256);
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_TRUE(display.running());
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    using V = std::vector<std::pair<SInt32, int>>;
    V chord, afterNext, afterBack;
    SInt32 step = 0;
    velto::test::AudioSetupAnswer decliner;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        if (!WaitOnProgram([] {
                return gCurrentSection && gGraphicEditorWindow && GetTrackRecordByNumber(0) &&
                       GetTrackRecordByNumber(0)->events.get();
            }) ||
            !(velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "ctrl+j"}) &&
              WaitOnProgram([] { return IsWindowVisible(gGraphicEditorWindow->window) != FALSE; }))) {
            failures.push_back("no sequence window");
            return;
        }
        road::Feeder feeder;
        if (!feeder.ok() || !feeder.Connect()) {
            failures.push_back("no MIDI into the program");
            return;
        }
        OnProgramThread(road::UseFirstInput);
        OnProgramThread([&] {
            gTicksPerBar = 4 * gPPQ;
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 80);
            ScrollToTick(1);
            SetTimeSelectionToPoint(Bar(3));
            step = static_cast<SInt32>(StepLengthTicks());
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000);
        velto::test::Xdotool({"key", "s"});
        check(WaitOnProgram([] { return gNoteLaneTool == kStepEntryTool; }), "Step Entry tool");
        // Step entry listens from its next idle turn on.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        // C, E and G held together: three notes at bar 3, the position still there.
        feeder.Send(0x90, 60, 100);
        feeder.Send(0x90, 64, 90);
        feeder.Send(0x90, 67, 80);
        check(WaitUntil([] { return Notes().size() == 3; }, 5000), "chord entered");
        chord = Notes();
        check(Position() == Bar(3), "position held while keys are down");
        feeder.Send(0x80, 60, 0);
        feeder.Send(0x80, 64, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        check(Position() == Bar(3), "position held until the last key is up");
        feeder.Send(0x80, 67, 0);
        check(WaitUntil([&] { return Position() == Bar(3) + step; }, 5000), "one step on");
        Snapshot("steps-1-chord.png");

        // The next key is the next step.
        feeder.Send(0x90, 72, 100);
        feeder.Send(0x80, 72, 0);
        check(WaitUntil([&] { return Position() == Bar(3) + 2 * step; }, 5000), "next step");
        afterNext = Notes();
        Snapshot("steps-2-next.png");

        // Backspace: the last step goes, then the chord.
        velto::test::Xdotool({"key", "BackSpace"});
        check(WaitUntil([&] { return Notes().size() == 3 && Position() == Bar(3) + step; }, 5000), "first Backspace");
        velto::test::Xdotool({"key", "BackSpace"});
        check(WaitUntil([&] { return Notes().empty() && Position() == Bar(3); }, 5000), "second Backspace");
        afterBack = Notes();
        Snapshot("steps-3-back.png");

        // The pencil's note is heard as it is put down.
        road::PortListener out("pencilheard", "velto:out_1");
        check(out.connected(), "listening on velto:out_1");
        velto::test::Xdotool({"key", "w"});
        check(WaitOnProgram([] { return gNoteLaneTool == kPencilTool; }), "pencil");
        POINT at{};
        OnProgramThread([&] {
            const Rect lane = RowLaneRect(0);
            at = POINT{TickToViewX(Bar(6)) + 2, (lane.top + lane.bottom) / 2};
            ClientToScreen(gGraphicEditorWindow->window, &at);
        });
        // What the connection brought in settles first.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const size_t heard = out.Count();
        velto::test::ClickAt(at.x, at.y);
        check(WaitUntil([] { return Notes().size() == 1; }, 5000), "pencil drew");
        check(WaitUntil([&] { return out.Count() > heard; }, 5000), "pencil heard");
    }, false);
    for (const std::string& f : failures) ADD_FAILURE() << f;
    EXPECT_EQ(chord, (V{{Bar(3), 60}, {Bar(3), 64}, {Bar(3), 67}}));
    EXPECT_EQ(afterNext, (V{{Bar(3), 60}, {Bar(3), 64}, {Bar(3), 67}, {Bar(3) + step, 72}}));
    EXPECT_EQ(afterBack, V{});
}
