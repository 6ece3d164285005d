// The sequence window's drawing: a full redraw of a 1280 x 800 window whose note lane shows
// 10,000 notes over a controller lane, and a scroll by one page with its redraw.

#include <benchmark/benchmark.h>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/SequenceWindow.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"

#include <cstring>

namespace {

constexpr int kNotes = 10000;

// A frame with the sequence window in it (headless), a song of 10,000 notes and controller 7
// changes, a note row over a controller row, at a zoom that shows every note at once.
struct Scene {
    Scene()
    {
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "BENCHFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "BENCHFRAME", "Velto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1400, 900,
                                      nullptr, nullptr, nullptr, nullptr);
        NewEmptyDocument();
        WindowRecord* r = StaticRecordForKind(kGraphicEditorKind);
        r->kind = kGraphicEditorKind;
        r->window = CreateWindowExA(0, "BENCHFRAME", "", WS_CHILD | WS_VISIBLE, 0, 0, 1280, 800, gMainWindow, nullptr,
                                    nullptr, nullptr);
        r->port = CreatePortAssociation(r->window, nullptr, 0);
        gGraphicEditorWindow = r;
        SelectTrackRecord(0);
        // A note every 4 ticks over 40,000 ticks, keys 36..95, and a controller change every 32.
        for (int i = 0; i < kNotes; ++i)
            InsertNote(1 + i * 4, 0, static_cast<UInt8>(36 + (i * 7) % 60), static_cast<UInt8>(1 + i % 127), 60);
        for (int i = 0; i < kNotes / 8; ++i) InsertShortEvent(0xB0, 1 + i * 32, 0, 7, static_cast<UInt8>(i % 128));
        RecalcSectionLength();
        CreateWindowScrollBars();
        gLaneRowCount = 0;
        CreateEditorPane(static_cast<SInt16>(PaneAreaTop()), false, 0);
        CreateEditorPane(560, false, 0);
        PaneRow(1)[kPaneKind] = kLaneController;
        const SInt16 controller = 7;
        std::memcpy(PaneRow(1) + kPaneController, &controller, 2);
        LayoutEditorPanes();
        SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - 100);
        // 40,000 ticks across the lane area: 1/32 pixel a tick.
        gEditorZoomLevel = 5;
        SetEditorZoom(5, 0);
        UpdateSongScrollRange();
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_SequenceFullRedraw(benchmark::State& state)
{
    TheScene();
    GrafPtr port = gGraphicEditorWindow->port;
    SetPort(port);
    for (auto _ : state) {
        DrawSequenceWindow(port);
        benchmark::ClobberMemory();
    }
    state.counters["notes_in_view"] = kNotes;
}
BENCHMARK(BM_SequenceFullRedraw)->Unit(benchmark::kMillisecond);

void BM_SequencePageScroll(benchmark::State& state)
{
    TheScene();
    GrafPtr port = gGraphicEditorWindow->port;
    SetPort(port);
    bool right = true;
    for (auto _ : state) {
        if (!ScrollLanesHorizontally(right ? SB_PAGERIGHT : SB_PAGELEFT)) {
            right = !right;
            ScrollLanesHorizontally(right ? SB_PAGERIGHT : SB_PAGELEFT);
        }
        DrawSequenceWindow(port);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SequencePageScroll)->Unit(benchmark::kMillisecond);

}  // namespace
