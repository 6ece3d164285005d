// Drawing a controller curve with the mouse in the whole program on a real display with a JACK
// server: a row of the sequence window made a controller lane, a rising stroke drawn across it,
// and the drawn values heard as controller messages from a JACK client, rising with the stroke.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/Tools.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/SequenceWindow.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace velto::test;

namespace {

POINT SequencePoint(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

// The controller events of the first track with this number, in time order.
std::vector<std::pair<SInt32, int>> ControllerEvents(int controller)
{
    std::vector<std::pair<SInt32, int>> out;
    const TrackRecord* t = Track(0);
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (UInt32(e->tick) == 0 || EventSize(e) == 0) break;
        at += EventSize(e);
        if ((e->status & 0xF0) == 0xB0 && e->data[0] == controller) out.emplace_back(SInt32(UInt32(e->tick)), e->data[1]);
    }
    return out;
}

}  // namespace

TEST(DataLaneDrawingXvfb, AControllerCurveDrawnWithTheMouseIsHeardAsControllerEvents)
{
    bool laneMade = false, drawn = false, heard = false, rising = true;
    int controller = -1;
    size_t written = 0;
    std::vector<int> values;
    const bool ran = RunJig([&](NoteSink& sink) {
        POINT add{};
        OnProgramThread([&] {
            ScrollToTick(1);
            add = SequencePoint((kAddPaneBox.left + kAddPaneBox.right) / 2, (kAddPaneBox.top + kAddPaneBox.bottom) / 2);
        });
        WaitUntilOnScreen(gGraphicEditorWindow->window);
        // The first click brings the window to the front when another one is there.
        ClickAt(add, nullptr);
        if (!Eventually([] { return gLaneRowCount == 2; }, 1500)) ClickAt(add, nullptr);
        const bool added = Eventually([] { return gLaneRowCount == 2 && gCurrentLaneRow == 1; });
        laneMade = added && Key("k") && Eventually([] { return PaneKind(1) == kLaneController; });
        // The pencil draws in the data lane (the arrow would select there).
        laneMade = laneMade && Key("w") && Eventually([] { return gDataLaneTool == kPencilTool; });
        if (!laneMade) return;
        // A stroke over the first two bars, from near the bottom of the lane to near its top.
        POINT from{}, to{};
        OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(1, client);
            SInt16 c;
            std::memcpy(&c, PaneRow(1) + kPaneController, 2);
            controller = c;
            const int x1 = TickToViewX(BarToTicks(0) + gPPQ / 2), x2 = TickToViewX(BarToTicks(2));
            from = SequencePoint(x1, ValueToY(10, lane.top + 4, lane.bottom, 128));
            to = SequencePoint(x2, ValueToY(110, lane.top + 4, lane.bottom, 128));
        });
        std::vector<std::string> stroke = {"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"};
        for (int k = 1; k <= 10; ++k) {
            stroke.push_back("mousemove");
            stroke.push_back(std::to_string(from.x + (to.x - from.x) * k / 10));
            stroke.push_back(std::to_string(from.y + (to.y - from.y) * k / 10));
            stroke.push_back("sleep");
            stroke.push_back("0.03");
        }
        stroke.push_back("mouseup");
        stroke.push_back("1");
        drawn = Xdotool(stroke) && Eventually([&] { return ControllerEvents(controller).size() >= 5; });
        OnProgramThread([&] {
            written = ControllerEvents(controller).size();
            velto::win32::SnapshotWindowPng(gMainWindow, "controller-drawn.png");
        });
        sink.Clear();
        if (ClickTransport(kTransportButton1)) {
            heard = WaitUntil([&] {
                // Up to the stroke's end, where it reaches its top.
                int n = 0, top = 0;
                for (const NoteSink::Note& m : sink.Notes())
                    if ((m.status & 0xF0) == 0xB0 && m.key == controller) ++n, top = std::max<int>(top, m.velocity);
                return n >= 5 && top >= 100;
            }, 8000);
            ClickTransport(kTransportButton1 + 1);
            Eventually([] { return !gTransportRunning; });
        }
        for (const NoteSink::Note& m : sink.Notes())
            if ((m.status & 0xF0) == 0xB0 && m.key == controller) values.push_back(m.velocity);
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(laneMade);
    EXPECT_TRUE(drawn) << written << " controller events written";
    EXPECT_TRUE(heard);
    ASSERT_GE(values.size(), 5u);
    for (size_t i = 1; i < values.size(); ++i) rising = rising && values[i] >= values[i - 1];
    EXPECT_TRUE(rising);
    EXPECT_LE(values.front(), 25);
    EXPECT_GE(values.back(), 95);
}
