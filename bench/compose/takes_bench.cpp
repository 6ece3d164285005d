// Rhythm take generation over a 64-bar selection of one track (480 ticks a quarter, a chord on
// every beat and a run of eighths in every bar): one take, as Regenerate of a marked track builds
// it, and the Generate command's eight, with one and with three passes.

#include <benchmark/benchmark.h>

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PulsewrightWindow.h"
#include "compose/TakeGeneration.h"
#include "editors/generator_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

namespace {

constexpr SInt32 kPpq = 480;
constexpr SInt32 kBar = 4 * kPpq;
constexpr int kBars = 64;

void MakeSong(int passes)
{
    gPPQ = kPpq;
    gConductorState = ConductorState{};
    gConductorState.ticksPerBeat = 0;
    DerivePpqLengths();
    ReleaseTakes(nullptr);
    DisposeDocumentData();
    NewEmptyDocument();
    SelectTrackRecord(0);
    RefreshNoteValueTicks();
    ResetGeneratorSettings();
    UpgradeGeneratorSettings(gGeneratorSettings->version);
    SetDefaultRangesForType(1, true);
    gGeneratorSettings->passes = static_cast<UInt8>(passes);
    ChooseEditEventFilter();
    gCurrentTrack->events.set(NewHandleClear(kEndMarkerSize));
    for (int b = 0; b < kBars; ++b) {
        const SInt32 at = 1 + b * kBar;
        for (int beat = 0; beat < 4; ++beat)
            for (UInt8 key : {60, 64, 67}) InsertNote(at + beat * kPpq, 0, static_cast<UInt8>(key + (b % 4) * 2), 96, 400);
        for (int e = 0; e < 4; ++e) InsertNote(at + 2 * kPpq + e * kPpq / 2, 0, static_cast<UInt8>(72 + e), 80, 220);
    }
    UpdateEventBytes();
    SetTimeSelection(1, 1 + kBars * kBar);
    SeedRandom(20240601);
}

void BM_OneTake(benchmark::State& state)
{
    MakeSong(static_cast<int>(state.range(0)));
    GenerateTakes(kModeGenerate, false);
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    if (!r) {
        state.SkipWithError("no generator record");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(GenerateTakesDriver(r, false, kModeGenerate, 1));
    state.counters["bars"] = kBars;
    ReleaseTakes(nullptr);
}
BENCHMARK(BM_OneTake)->Arg(1)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_EightTakes(benchmark::State& state)
{
    MakeSong(static_cast<int>(state.range(0)));
    for (auto _ : state) GenerateTakes(kModeGenerate, false);
    ReleaseTakes(nullptr);
}
BENCHMARK(BM_EightTakes)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
