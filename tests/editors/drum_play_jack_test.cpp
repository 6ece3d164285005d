// A drum pattern generated on the polyrhythm lane and heard through JACK, in the whole program on
// a real display: D shows the drum track's notes as rows, the lane's title line gives it the
// General MIDI kit (the rows take its drum names), the lane-kind pop-up makes it a polyrhythm
// lane and a row's menu regenerates the pattern; played from the start, every strike of the
// first two bars arrives on its key, with its velocity, at its tick's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "editors/drums/DrumSets.h"
#include "editors/drums/Polyrhythms.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SequenceWindow.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/editors/drum_rows.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using namespace velto::test;

namespace {

constexpr int kFilePpq = 480;

// Two bars of a rock beat on channel 10: kick on 1 and 3, snare on 2 and 4, hats on the eighths.
std::string WriteBeat()
{
    std::vector<unsigned char> track;
    int last = 0;
    const auto put = [&](int tick, unsigned char status, unsigned char key, unsigned char velocity) {
        unsigned v = static_cast<unsigned>(tick - last);
        unsigned char b[5];
        int n = 0;
        b[n++] = v & 0x7F;
        while (v >>= 7) b[n++] = static_cast<unsigned char>(0x80 | (v & 0x7F));
        while (n) track.push_back(b[--n]);
        track.insert(track.end(), {status, key, velocity});
        last = tick;
    };
    for (int eighth = 0; eighth < 16; ++eighth) {
        const int tick = eighth * kFilePpq / 2;
        if (eighth % 2 == 0) put(tick, 0x99, eighth % 4 ? 38 : 36, 100);
        put(tick, 0x99, 42, 70);
        put(tick + kFilePpq / 8, 0x89, 42, 0);
        if (eighth % 2 == 0) put(tick + kFilePpq / 8, 0x89, eighth % 4 ? 38 : 36, 0);
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    return WriteOneTrackMidiFile("Beat.mid", kFilePpq, track).string();
}

TrackRecord* Drums() { return GetTrackRecordByNumber(0); }
Handle Map() { return Drums() ? Drums()->drumMap.get() : nullptr; }

struct Strike {
    double ms;  // after the first strike
    int key, velocity;
};

std::vector<std::string> RowNames() { return DrumRowNames(Map()); }

POINT ToScreen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

// The track's strikes before `endTick`, as the time of each after the first.
std::vector<Strike> ExpectedStrikes(SInt32 endTick)
{
    std::vector<Strike> out;
    Handle h = Drums()->events.get();
    UInt32 first = 0;
    bool any = false;
    for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + at);
        if (e->tick == 0 || EventSize(e) == 0) break;
        at += EventSize(e);
        if ((e->status & 0xF0) != 0x90 || SInt32(e->tick) >= endTick) continue;
        const UInt32 us = TickToMicroseconds(gCurrentSection, SInt32(e->tick));
        if (!any) first = us;
        any = true;
        out.push_back({(us - first) / 1000.0, e->data[0] & 0x7F, e->data[1] & 0x7F});
    }
    return out;
}

}  // namespace

TEST(DrumPlayJack, AGeneratedPatternPlaysEachStrikeOnItsKeyAndTick)
{
    bool drums = false, kit = false, poly = false, regenerated = false, played = false;
    std::vector<std::string> names;
    std::vector<Strike> expected, heard;
    double windowMs = 0;
    const bool ran = RunSongWithJack(WriteBeat(), [&](NoteSink& sink) {
        WaitUntilOnScreen(gGraphicEditorWindow->window);
        RECT frame{};
        OnProgramThread([&] {
            ScrollToTick(1);
            GetWindowRect(gGraphicEditorWindow->window, &frame);
        });
        // A click on its caption brings the Sequence window to the front, where D shows drums.
        ClickAt(POINT{frame.left + 300, frame.top + 8}, nullptr);
        Eventually([] { return GetFrontWindowRecord() && GetFrontWindowRecord()->kind == kGraphicEditorKind; });
        WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        Key("d");
        drums = Eventually([] { return PaneKind(0) == kLaneDrumStrikes && DrumMapRowCount(Map()) == 3; });
        if (!drums) return;

        // The title line's set pop-up: D110 Drums, Default Drums, GMIDI Kit, ...
        POINT title{};
        OnProgramThread([&] {
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            title = ToScreen(10, g.top + 1 + DrumTitleHeight(g) / 2);
        });
        ClickAt(title, nullptr);
        kit = PickPopupItem(title, 2) && Eventually([] { return RowNames().size() == 3 && RowNames()[1] == "Snare Drum-2"; });
        OnProgramThread([&] { names = RowNames(); });
        if (!kit) return;

        // Notes, Drum Strikes, Drum Bars, Drum Polyrhythms: the rows take their rhythms.
        POINT kindField{};
        OnProgramThread([&] {
            Rect client;
            GetPortBounds(gGraphicEditorWindow->port, &client);
            const Rect f = TitleFieldRect(0, kHeaderLaneTitle, client.right - GetSystemMetrics(SM_CXVSCROLL));
            kindField = ToScreen((f.left + f.right) / 2, (f.top + f.bottom) / 2);
        });
        ClickAt(kindField, nullptr);
        poly = PickPopupItem(kindField, 3) &&
               Eventually([] { return PaneKind(0) == kLaneDrumPolyrhythms && PolyrhythmsInitialised(Map()); });
        if (!poly) return;

        // The snare row's menu, "Set Generation From Selection" with the time selection at the
        // start: the pattern is written from the first tick.
        UInt32 bytesBefore = 0;
        POINT name{};
        OnProgramThread([&] {
            gSelectionStart.tick = 1;
            gSelectionEnd.tick = 1;
            bytesBefore = static_cast<UInt32>(GetHandleSize(Drums()->events.get()));
            const DrumLaneGeometry g = DrumGeometryOfRow(0);
            name = ToScreen(DrumNameLeft(g) + 12, DrumRowTop(Map(), g, 1) + g.rowHeight / 2);
        });
        Xdotool({"mousemove", std::to_string(name.x), std::to_string(name.y)});
        Xdotool({"click", "3"});
        regenerated = PickPopupItem(name, 10) && Eventually([&] {
            return static_cast<UInt32>(GetHandleSize(Drums()->events.get())) != bytesBefore;
        });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "drum-play-generated.png"); });
        if (!regenerated) return;

        // The pattern's first two bars (or all of a shorter one), up to half a sixteenth before
        // its end: every strike lies on the sixteenths' grid.
        SInt32 end = 0;
        OnProgramThread([&] {
            end = std::min<SInt32>(BarToTicks(2) + 1, SInt32(Drums()->lengthTicks)) - gPPQ / 8;
            expected = ExpectedStrikes(end);
            windowMs = (TickToMicroseconds(gCurrentSection, end) - TickToMicroseconds(gCurrentSection, 1)) / 1000.0;
        });
        sink.Clear();
        ClickTransport(kTransportButton1);
        const auto strikesHeard = [&] {
            size_t n = 0;
            for (const NoteSink::Note& m : sink.Notes()) n += (m.status & 0xF0) == 0x90 && m.velocity > 0;
            return n;
        };
        played = WaitUntil([&] { return strikesHeard() >= expected.size(); }, 20000);
        // Long enough for a strike too many to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ClickTransport(kTransportButton1 + 1);
        Eventually([] { return !gTransportRunning; });
        jack_time_t first = 0;
        for (const NoteSink::Note& m : sink.Notes()) {
            if ((m.status & 0xF0) != 0x90 || m.velocity == 0) continue;
            if (!first) first = m.time;
            const double ms = (m.time - first) / 1000.0;
            if (ms < windowMs) heard.push_back({ms, m.key, m.velocity});
        }
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(drums);
    ASSERT_TRUE(kit);
    EXPECT_EQ(names, (std::vector<std::string>{"Closed HiHat-1", "Snare Drum-2", "Bass Drum-2"}));
    ASSERT_TRUE(poly);
    ASSERT_TRUE(regenerated);
    ASSERT_TRUE(played);
    // The pattern holds every row: kick, snare and hats.
    for (int key : {36, 38, 42})
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const Strike& s) { return s.key == key; })) << key;
    // Each strike heard once, on its key and velocity, within a JACK period or two of its time.
    std::vector<bool> used(heard.size(), false);
    int missing = 0;
    for (const Strike& want : expected) {
        bool found = false;
        for (size_t i = 0; i < heard.size() && !found; ++i)
            if (!used[i] && heard[i].key == want.key && std::abs(heard[i].ms - want.ms) < 12.0) {
                used[i] = found = true;
                EXPECT_EQ(heard[i].velocity, want.velocity) << "key " << want.key << " at " << want.ms << " ms";
            }
        if (!found) {
            ++missing;
            ADD_FAILURE() << "key " << want.key << " at " << want.ms << " ms not heard";
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(heard.size(), expected.size()) << "strikes heard that the track does not hold";
}
