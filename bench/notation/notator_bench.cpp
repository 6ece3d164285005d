// The notator over a whole score: 16 tracks of played eighth notes, each beat a three-note chord
// followed by a single note, slightly early or late and a little short, as a keyboard player
// leaves them, and the bars spaced over all the staves at the end. The bar count is the argument,
// so the report shows the cost growing with the bars. NotateSixteenTracks plays every bar of
// every track (16 notes a bar and track); NotateSixteenSparseTracks plays each track in one bar
// of five, which gives a score of 400 bars about 20,000 notes, and rests elsewhere.

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/SequencerNotes.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Notator.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreItem.h"
#include "notation/score/score_services.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr SInt16 kTracks = 16;

// The track plays the bars whose number plus the seed is a multiple of `every`.
std::vector<SequencerNoteRecord> PlayedEighths(SInt32 bars, unsigned seed, SInt32 every)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> early(-12, 12), shorter(0, 40), step(0, 4);
    constexpr UInt8 kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    std::vector<SequencerNoteRecord> notes;
    for (SInt32 bar = 0; bar < bars; ++bar)
        for (SInt32 eighth = 0; eighth < 8 && (bar + static_cast<SInt32>(seed)) % every == 0; ++eighth) {
            const SInt32 at = std::max(0, bar * 1920 + eighth * 240 + early(random));
            const SInt32 duration = 240 - shorter(random);
            const UInt8 root = kScale[(bar + eighth) % 8];
            const int heads = eighth % 2 == 0 ? 3 : 1;
            for (int h = 0; h < heads; ++h) {
                SequencerNoteRecord n{};
                n.start = at + step(random) % 3;
                n.duration = duration;
                n.velocity = 80;
                n.pitch = static_cast<UInt8>(root + 4 * h - (h == 2 ? 1 : 0));
                notes.push_back(n);
            }
        }
    std::stable_sort(notes.begin(), notes.end(),
                     [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
    return notes;
}

void Notate(benchmark::State& state, SInt32 every)
{
    const auto bars = static_cast<SInt32>(state.range(0));
    ScorePrefsRecord prefs;
    gScorePrefs = &prefs;
    CZelDoc doc;
    gCurrentDocument = &doc;
    MakeScoreModelObjects();
    std::vector<std::vector<SequencerNoteRecord>> tracks;
    SInt64 noteCount = 0;
    for (SInt16 t = 0; t < kTracks; ++t) {
        tracks.push_back(PlayedEighths(bars, static_cast<unsigned>(t + 1), every));
        noteCount += static_cast<SInt64>(tracks.back().size());
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto score = std::make_unique<CScore>(&doc);
        doc.score = score.get();
        if (!score->Build(static_cast<SInt16>(bars), kTracks)) {
            state.SkipWithError("the score could not be built");
            break;
        }
        state.ResumeTiming();
        for (SInt16 t = 0; t < kTracks; ++t) {
            const auto& notes = tracks[static_cast<size_t>(t)];
            if (NotateSequencerTrack(*score, t, notes.data(), static_cast<SInt32>(notes.size()), 0) != kNotatorDone) {
                state.SkipWithError("the notator failed");
                break;
            }
        }
        // As the program does once every staff is notated.
        if (!RespaceScore(*score))
            state.SkipWithError("the bars could not be spaced");
        state.PauseTiming();
        doc.score = nullptr;
        gCurrentScore = nullptr;
        gCurrentLine = nullptr;
        gCurrentBar = nullptr;
        score.reset();
        state.ResumeTiming();
    }
    DisposeScoreModelObjects();
    gCurrentDocument = nullptr;
    gScorePrefs = nullptr;
    state.counters["notes"] = static_cast<double>(noteCount);
    state.SetItemsProcessed(state.iterations() * noteCount);
    state.SetComplexityN(bars);
}

void NotateSixteenTracks(benchmark::State& state) { Notate(state, 1); }
void NotateSixteenSparseTracks(benchmark::State& state) { Notate(state, 5); }

}  // namespace

BENCHMARK(NotateSixteenTracks)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(NotateSixteenSparseTracks)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
