// Drawing a controller curve with the mouse in the whole program on a real display with a JACK
// server: a row of the sequence window made a controller lane, a rising stroke drawn across it,
// and the drawn values heard as controller messages from a JACK client, rising with the stroke;
// then the palette's line and curve tools dragged across the lane, each drawing one undoable
// edit, the curve shown while it is dragged; and the master chosen for a row, whose Master Volume
// lane the pencil draws into the conductor list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataDrawing.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/Tools.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/LaneRows.h"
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

// Adds a second row with the add-row box and makes it a controller lane; gives its controller.
int MakeControllerLane()
{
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
    if (!added || !Key("k") || !Eventually([] { return PaneKind(1) == kLaneController; })) return -1;
    int controller = -1;
    OnProgramThread([&] {
        SInt16 c;
        std::memcpy(&c, PaneRow(1) + kPaneController, 2);
        controller = c;
    });
    return controller;
}

// A press on a slot of the control strip's tool palette.
bool ClickPaletteSlot(int slot)
{
    POINT at{};
    OnProgramThread([&] {
        const Rect r = GetStripRect(slot);
        at = SequencePoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    return ClickAt(at, nullptr) && Eventually([&] { return gDataLaneTool == slot; });
}

// The geometry of the controller lane's stroke: from half a beat into bar 1 to the start of bar 3.
struct LaneStroke {
    Rect lane{};
    int x1 = 0, x2 = 0;
    SInt32 tick1 = 0, tick2 = 0;
    int Y(int value) const { return ValueToY(value, lane.top + 4, lane.bottom, 128); }
};

LaneStroke StrokeGeometry()
{
    LaneStroke g;
    OnProgramThread([&] {
        Rect client;
        GetPortBounds(gGraphicEditorWindow->port, &client);
        g.lane = LaneRectOfRow(1, client);
        g.x1 = TickToViewX(BarToTicks(0) + gPPQ / 2);
        g.x2 = TickToViewX(BarToTicks(2));
        g.tick1 = PixelToTick(g.x1);
        g.tick2 = PixelToTick(g.x2);
    });
    return g;
}

std::vector<std::string> Moves(POINT from, POINT to, int steps)
{
    std::vector<std::string> out;
    for (int k = 1; k <= steps; ++k) {
        out.insert(out.end(), {"mousemove", std::to_string(from.x + (to.x - from.x) * k / steps),
                               std::to_string(from.y + (to.y - from.y) * k / steps), "sleep", "0.03"});
    }
    return out;
}

bool StrictlyRising(const std::vector<std::pair<SInt32, int>>& events)
{
    for (size_t i = 1; i < events.size(); ++i)
        if (events[i].second <= events[i - 1].second || events[i].first <= events[i - 1].first) return false;
    return !events.empty();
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

TEST(DataLaneDrawingXvfb, TheLineAndCurveToolsDrawIntoAControllerLaneEachAsOneUndoableEdit)
{
    int controller = -1;
    bool lineTool = false, lineDrawn = false, undone = false, curveTool = false, arcShown = false, curveDrawn = false,
         heard = false;
    std::vector<std::pair<SInt32, int>> line, curve;
    LaneStroke g;
    const bool ran = RunJig([&](NoteSink& sink) {
        controller = MakeControllerLane();
        if (controller < 0) return;
        g = StrokeGeometry();
        // The line tool: dragged past the end and up, then back; the line ends where it is let go.
        lineTool = ClickPaletteSlot(kSprayTool);
        if (!lineTool) return;
        const POINT from = SequencePoint(g.x1, g.Y(20)), to = SequencePoint(g.x2, g.Y(100));
        const POINT beyond = SequencePoint(g.x2 + 60, g.Y(125));
        // A hand rests a moment on the press before it moves.
        std::vector<std::string> drag = {"mousemove", std::to_string(from.x), std::to_string(from.y),
                                         "mousedown", "1", "sleep", "0.3"};
        for (const std::string& a : Moves(from, beyond, 6)) drag.push_back(a);
        for (const std::string& a : Moves(beyond, to, 4)) drag.push_back(a);
        drag.insert(drag.end(), {"sleep", "0.2", "mouseup", "1"});
        lineDrawn = Xdotool(drag) && Eventually([&] { return ControllerEvents(controller).size() >= 20; });
        OnProgramThread([&] {
            line = ControllerEvents(controller);
            velto::win32::SnapshotWindowPng(gMainWindow, "line-drawn.png");
        });
        // One undo takes the whole line away.
        Key("ctrl+z");
        undone = Eventually([&] { return ControllerEvents(controller).empty(); });

        // The curve tool: the quarter ellipse shows while the button is held and is written on release.
        curveTool = ClickPaletteSlot(kForcepsTool);
        if (!curveTool) return;
        long curveColour = 0;
        OnProgramThread([&] { curveColour = SchemeRgb(24, RGBColor{0xF000, 0xB000, 0x2000}); });
        const POINT low = SequencePoint(g.x1, g.Y(10)), high = SequencePoint(g.x2, g.Y(110));
        std::vector<std::string> press = {"mousemove", std::to_string(low.x), std::to_string(low.y),
                                         "mousedown", "1", "sleep", "0.3"};
        for (const std::string& a : Moves(low, high, 8)) press.push_back(a);
        if (!Xdotool(press)) return;
        // The arc's point halfway across, where the unturned curve still runs low.
        Point mid{};
        {
            const Point start{static_cast<SInt16>(g.Y(10)), 0};
            const Point end{static_cast<SInt16>(g.Y(110)), static_cast<SInt16>(g.x2 - g.x1)};
            const std::vector<Point> arc = QuarterEllipseArc(start, end, false);
            for (const Point& p : arc)
                if (std::abs(p.h - (g.x2 - g.x1) / 2) < std::abs(mid.h - (g.x2 - g.x1) / 2)) mid = p;
        }
        const POINT arcPoint = SequencePoint(g.x1 + mid.h, mid.v);
        arcShown = WaitUntil([&] {
            for (long px : ScreenPixels(arcPoint.x - 1, arcPoint.y - 1, 3, 3))
                if (px == curveColour) return true;
            return false;
        }, 3000);
        Xdotool({"mouseup", "1"});
        curveDrawn = Eventually([&] { return ControllerEvents(controller).size() >= 10; });
        OnProgramThread([&] {
            curve = ControllerEvents(controller);
            velto::win32::SnapshotWindowPng(gMainWindow, "curve-drawn.png");
        });
        sink.Clear();
        if (ClickTransport(kTransportButton1)) {
            heard = WaitUntil([&] {
                int top = 0;
                for (const NoteSink::Note& m : sink.Notes())
                    if ((m.status & 0xF0) == 0xB0 && m.key == controller) top = std::max<int>(top, m.velocity);
                return top >= 105;
            }, 8000);
            ClickTransport(kTransportButton1 + 1);
            Eventually([] { return !gTransportRunning; });
        }
    });
    ASSERT_TRUE(ran);
    ASSERT_GE(controller, 0);
    EXPECT_TRUE(lineTool);
    EXPECT_TRUE(lineDrawn) << line.size() << " controller events from the line";
    ASSERT_FALSE(line.empty());
    // A straight line from the press to the release: values on it, rising, and nothing past the
    // release though the drag went beyond it.
    EXPECT_TRUE(StrictlyRising(line));
    EXPECT_NEAR(line.front().second, 20, 2);
    EXPECT_NEAR(line.back().second, 100, 2);
    EXPECT_NEAR(line.front().first, g.tick1, gPPQ / 8);
    EXPECT_LE(line.back().first, g.tick2 + gPPQ / 8);
    for (const auto& [tick, value] : line) {
        const double onLine = line.front().second + double(line.back().second - line.front().second) *
                                                        (tick - line.front().first) /
                                                        std::max<SInt32>(1, line.back().first - line.front().first);
        EXPECT_NEAR(value, onLine, 2) << "at tick " << tick;
    }
    EXPECT_TRUE(undone);
    EXPECT_TRUE(curveTool);
    EXPECT_TRUE(arcShown) << "the arc is drawn while the button is held";
    EXPECT_TRUE(curveDrawn);
    ASSERT_FALSE(curve.empty());
    EXPECT_TRUE(StrictlyRising(curve));
    EXPECT_NEAR(curve.front().second, 10, 2);
    EXPECT_NEAR(curve.back().second, 110, 2);
    // Unturned, the curve leaves the lower point level: halfway across it has risen little.
    int middle = -1;
    for (const auto& [tick, value] : curve)
        if (tick <= (g.tick1 + g.tick2) / 2) middle = value;
    EXPECT_GE(middle, 10);
    EXPECT_LT(middle, 40);
    EXPECT_TRUE(heard);
}

TEST(DataLaneDrawingXvfb, TheMasterChosenForARowShowsItsVolumeLaneThatThePencilDrawsIntoTheConductorList)
{
    bool chosen = false, drawn = false, undone = false;
    std::vector<std::pair<SInt32, int>> entries;
    auto volumeEntries = [] {
        std::vector<std::pair<SInt32, int>> out;
        for (ConductorEntry* e = GetConductorList(); e && !IsEndEntry(e); ++e)
            if (e->type == kConductorVolume) out.emplace_back(SInt32(e->tick), UInt16(e->value));
        return out;
    };
    const bool ran = RunJig([&](NoteSink&) {
        if (MakeControllerLane() < 0) return;
        // The row's track field: after the tracks come the tempo and the master.
        POINT field{};
        int master = 0;
        OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect f = TitleFieldRect(1, kHeaderTrack, client.right - GetSystemMetrics(SM_CXVSCROLL));
            field = SequencePoint((f.left + f.right) / 2, (f.top + f.bottom) / 2);
            for (UInt8 n = 0; n < 99; ++n) master += GetTrackRecordByNumber(n) != nullptr;
            master += 3;
        });
        chosen = ClickAt(field, nullptr) && PickPopupItem(field, master) &&
                 Eventually([] { return PaneKind(1) == kLaneMasterVolume; });
        if (!chosen || !Key("w") || !Eventually([] { return gDataLaneTool == kPencilTool; })) return;
        const LaneStroke g = StrokeGeometry();
        const POINT from = SequencePoint(g.x1, g.Y(30)), to = SequencePoint(g.x2, g.Y(90));
        std::vector<std::string> drag = {"mousemove", std::to_string(from.x), std::to_string(from.y),
                                         "mousedown", "1", "sleep", "0.3"};
        for (const std::string& a : Moves(from, to, 10)) drag.push_back(a);
        drag.insert(drag.end(), {"sleep", "0.2", "mouseup", "1"});
        drawn = Xdotool(drag) && Eventually([&] { return volumeEntries().size() >= 10; });
        OnProgramThread([&] {
            entries = volumeEntries();
            velto::win32::SnapshotWindowPng(gMainWindow, "master-volume-drawn.png");
        });
        Key("ctrl+z");
        undone = Eventually([&] { return volumeEntries().empty(); });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(drawn) << entries.size() << " master-volume entries";
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(StrictlyRising(entries));
    EXPECT_NEAR(entries.front().second, 30, 2);
    EXPECT_NEAR(entries.back().second, 90, 2);
    EXPECT_TRUE(undone);
}
