// The Edit commands over a long track: Cut, Paste and Delete Time on a track of 100,000 events
// (notes and controller changes, 1.2 MB), each over a tenth of the track, and the undo of each.
// Every command includes its undo snapshot of the track.

#include <benchmark/benchmark.h>

#include <vector>

#include "editors/edit_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

constexpr int kEvents = 100000;

struct Scene {
    std::vector<UInt8> body;
    SInt32 start = 0, end = 0;
    Scene()
    {
        NewEmptyDocument();
        SetUndoLevels(16);
        SelectTrackRecord(0);
        // A note every 8 ticks and a controller change between them.
        for (int i = 0; i < kEvents; ++i) {
            SeqEvent e{};
            e.tick = static_cast<UInt32>(1 + i * 4);
            e.flags = kEventSelected;
            if (i % 2 == 0) {
                e.status = 0x90;
                e.data[0] = static_cast<UInt8>(36 + i % 60);
                e.data[1] = 100;
                SetNoteDuration(&e, 12);
                const auto* p = reinterpret_cast<const UInt8*>(&e);
                body.insert(body.end(), p, p + 14);
            } else {
                e.status = 0xB0;
                e.data[0] = 7;
                e.data[1] = static_cast<UInt8>(i % 128);
                const auto* p = reinterpret_cast<const UInt8*>(&e);
                body.insert(body.end(), p, p + 8);
            }
        }
        start = 1 + kEvents * 4 * 45 / 100;
        end = 1 + kEvents * 4 * 55 / 100;
        Reset();
    }
    void Reset()
    {
        SelectTrackRecord(0);
        WriteEventBody(gCurrentTrack, body);
        gTrackSelection.first = gTrackSelection.last = 0;
        for (UInt8& b : gTrackSelection.bits) b = 0;
        TrackSetAdd(gTrackSelection, 0);
        gEditTarget = kTargetTracks;
        gEditEventFilter = IsEventSelectedEditable;
        SetTimeSelection(start, end);
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// Times `command` on a fresh scene that `prepare` has set up.
template <typename Prepare, typename Command>
void TimeCommand(benchmark::State& state, Prepare prepare, Command command)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        state.PauseTiming();
        s.Reset();
        prepare(s);
        state.ResumeTiming();
        command();
    }
}

// Times the undo of `command`, made untimed on a fresh scene that `prepare` has set up.
template <typename Prepare, typename Command>
void TimeUndo(benchmark::State& state, Prepare prepare, Command command)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        state.PauseTiming();
        s.Reset();
        prepare(s);
        command();
        state.ResumeTiming();
        UndoCommand();
    }
}

void Nothing(Scene&) {}
void PasteAtHalf(Scene& s) { SetTimeSelectionToPoint(s.start / 2); }
void Paste() { PasteClipboard(false); }
void DeleteTheTime() { DeleteTime(false); }

void BM_CutOfATenth(benchmark::State& state)
{
    TimeCommand(state, Nothing, CutSelection);
    state.counters["events"] = kEvents;
}
BENCHMARK(BM_CutOfATenth)->Unit(benchmark::kMillisecond);

void BM_UndoOfCut(benchmark::State& state) { TimeUndo(state, Nothing, CutSelection); }
BENCHMARK(BM_UndoOfCut)->Unit(benchmark::kMillisecond);

void BM_PasteOfATenth(benchmark::State& state)
{
    TheScene().Reset();
    CopySelection();
    TimeCommand(state, PasteAtHalf, Paste);
}
BENCHMARK(BM_PasteOfATenth)->Unit(benchmark::kMillisecond);

void BM_UndoOfPaste(benchmark::State& state)
{
    TheScene().Reset();
    CopySelection();
    TimeUndo(state, PasteAtHalf, Paste);
}
BENCHMARK(BM_UndoOfPaste)->Unit(benchmark::kMillisecond);

void BM_DeleteTimeOfATenth(benchmark::State& state) { TimeCommand(state, Nothing, DeleteTheTime); }
BENCHMARK(BM_DeleteTimeOfATenth)->Unit(benchmark::kMillisecond);

void BM_UndoOfDeleteTime(benchmark::State& state) { TimeUndo(state, Nothing, DeleteTheTime); }
BENCHMARK(BM_UndoOfDeleteTime)->Unit(benchmark::kMillisecond);

}  // namespace
