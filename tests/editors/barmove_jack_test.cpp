// Bar Move heard through JACK: the jig is played, bar 2's line is dragged a quarter of a bar
// later with the mouse, and the jig played again sounds the same notes at the same times, though
// the notes of bars 1 and 2 now lie at other ticks: the tempo followed the rescaled bars.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "editors/sequence/BarMove.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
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

std::vector<SInt32> NoteTicks()
{
    std::vector<SInt32> out;
    const TrackRecord* t = Track(0);
    if (!t || !t->events.get()) return out;
    Handle h = t->events.get();
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (UInt32(e->tick) == 0 || EventSize(e) == 0) break;
        at += EventSize(e);
        if ((e->status & 0xF0) == 0x90) out.push_back(SInt32(UInt32(e->tick)));
    }
    return out;
}

// The note-ons heard from a play from the start, as milliseconds after the first.
std::vector<double> PlayAndListen(NoteSink& sink, size_t notes)
{
    sink.Clear();
    std::vector<double> out;
    if (!ClickTransport(kTransportButton1)) return out;
    WaitUntil([&] {
        size_t n = 0;
        for (const NoteSink::Note& m : sink.Notes()) n += (m.status & 0xF0) == 0x90 && m.velocity > 0;
        return n >= notes;
    }, 15000);
    ClickTransport(kTransportButton1 + 1);
    Eventually([] { return !gTransportRunning; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ClickTransport(kTransportButton1 + 3);  // back to the start
    Eventually([] { return SInt32(gPlayPosition.tick) <= 1; }, 3000);
    jack_time_t first = 0;
    for (const NoteSink::Note& m : sink.Notes()) {
        if ((m.status & 0xF0) != 0x90 || m.velocity == 0) continue;
        if (!first) first = m.time;
        out.push_back((m.time - first) / 1000.0);
        if (out.size() == notes) break;
    }
    return out;
}

}  // namespace

TEST(BarMoveJack, TheMusicSoundsAtItsOldTimesAfterABarLineMoves)
{
    constexpr size_t kNotes = 16;
    std::vector<double> before, after;
    std::vector<SInt32> ticksBefore, ticksAfter;
    SInt32 line = 0, target = 0;
    const bool ran = RunJig([&](NoteSink& sink) {
        OnProgramThread([] { ScrollToTick(1); });
        WaitUntilOnScreen(gGraphicEditorWindow->window);
        OnProgramThread([&] { ticksBefore = NoteTicks(); });
        before = PlayAndListen(sink, kNotes);
        // The Bar Move button, then bar 2's line dragged a quarter of a bar later.
        POINT button{}, from{}, to{};
        OnProgramThread([&] {
            const Rect r = GetStripRect(kBarMoveTool);
            button = SequencePoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect lane = LaneRectOfRow(0, client);
            line = BarToTicks(1);
            target = line + (BarToTicks(2) - line) / 4;
            from = SequencePoint(TickToViewX(line), (lane.top + lane.bottom) / 2);
            to = SequencePoint(TickToViewX(target), (lane.top + lane.bottom) / 2);
        });
        ClickAt(button, nullptr);
        if (!Eventually([] { return gNoteLaneTool == kBarMoveTool; })) ClickAt(button, nullptr);
        DragThrough({{from.x, from.y}, {(from.x + to.x) / 2, from.y}, {to.x, to.y}});
        Eventually([&] { return NoteTicks() != ticksBefore; });
        OnProgramThread([&] {
            ticksAfter = NoteTicks();
            velto::win32::SnapshotWindowPng(gMainWindow, "barmove-jack-moved.png");
        });
        after = PlayAndListen(sink, kNotes);
    });
    ASSERT_TRUE(ran);
    ASSERT_EQ(ticksAfter.size(), ticksBefore.size());
    EXPECT_NE(ticksAfter, ticksBefore) << "the bar line did not move";
    ASSERT_EQ(before.size(), kNotes);
    ASSERT_EQ(after.size(), kNotes);
    // A JACK period is 5.3 ms; the engine's own clock steps are finer.
    for (size_t i = 0; i < kNotes; ++i) EXPECT_NEAR(after[i], before[i], 12.0) << "note " << i;
}
