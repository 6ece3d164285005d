// The whole rebuild of the score from the song that the Notation window runs when the song
// changed under it (never on a keystroke): 16 tracks of played eighth notes with chords, as the
// notator's own benchmark plays them, read from a MIDI file, each track notated into its staff
// and every page laid out. The bar count is the argument, so the report shows the cost growing
// with the bars.

#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/Score.h"
#include "notation/score/score_services.h"
#include "songdb/Conductor.h"
#include "songdb/MidiFile.h"
#include "songdb/MixerTable.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int kTracks = 16, kDivision = 480;

void Put32(std::vector<UInt8>& out, UInt32 v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<UInt8>(v >> s));
}

void PutVarLen(std::vector<UInt8>& out, UInt32 v)
{
    UInt8 bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<UInt8>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--)
        out.push_back(static_cast<UInt8>(bytes[n] | (n ? 0x80 : 0)));
}

// A type 1 file: each track's eighths, a three-note chord on every beat and a single note
// between, a little early or late and short.
std::vector<UInt8> PlayedFile(int bars)
{
    std::vector<UInt8> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    file.push_back(static_cast<UInt8>(kTracks >> 8));
    file.push_back(static_cast<UInt8>(kTracks));
    file.push_back(static_cast<UInt8>(kDivision >> 8));
    file.push_back(static_cast<UInt8>(kDivision));
    constexpr UInt8 kScale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int t = 0; t < kTracks; ++t) {
        std::mt19937 random(static_cast<unsigned>(t + 1));
        std::uniform_int_distribution<int> early(0, 12), shorter(0, 40);
        struct Event {
            UInt32 tick;
            UInt8 status, key;
        };
        std::vector<Event> events;
        for (int bar = 0; bar < bars; ++bar)
            for (int eighth = 0; eighth < 8; ++eighth) {
                const UInt32 at = static_cast<UInt32>(bar * 1920 + eighth * 240 + early(random));
                const UInt32 end = at + 240 - static_cast<UInt32>(shorter(random)) - 12;
                const UInt8 root = static_cast<UInt8>(kScale[(bar + eighth) % 8] - (t % 4) * 12 + 12);
                const int heads = eighth % 2 == 0 ? 3 : 1;
                for (int h = 0; h < heads; ++h) {
                    const UInt8 key = static_cast<UInt8>(root + 4 * h - (h == 2 ? 1 : 0));
                    events.push_back({at, 0x90, key});
                    events.push_back({end, 0x80, key});
                }
            }
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
        std::vector<UInt8> body;
        UInt32 last = 0;
        for (const Event& e : events) {
            PutVarLen(body, e.tick - last);
            last = e.tick;
            body.push_back(static_cast<UInt8>(e.status | (t % 16)));
            body.push_back(e.key);
            body.push_back(e.status == 0x90 ? 80 : 0);
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        Put32(file, static_cast<UInt32>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

void RebuildSixteenTracks(benchmark::State& state)
{
    const auto bars = static_cast<int>(state.range(0));
    gPPQ = 384;
    gConductorState = ConductorState{};
    DerivePpqLengths();
    DisposeDocumentData();
    AllocateMixerTable();
    NewEmptyDocument();
    const std::vector<UInt8> file = PlayedFile(bars);
    if (ImportMidiBytes(file.data(), file.size(), "played.mid", false, 0) != noErr) {
        state.SkipWithError("the file could not be read");
        return;
    }
    ScorePrefsRecord prefs;
    gScorePrefs = &prefs;
    MakeScoreModelObjects();
    CZelDoc doc;
    SetCurrentScoreDocument(&doc);
    for (auto _ : state)
        if (BuildScoreFromSection() != 0) {
            state.SkipWithError("the rebuild failed");
            break;
        }
    state.counters["staves"] = gScore ? gScore->tracks.GetCount() : 0;
    state.counters["bars"] = gScore ? gScore->bars.GetCount() : 0;
    EndScore();
    SetCurrentScoreDocument(nullptr);
    DisposeScoreModelObjects();
    gScorePrefs = nullptr;
    DisposeDocumentData();
    state.SetComplexityN(bars);
}

}  // namespace

BENCHMARK(RebuildSixteenTracks)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
