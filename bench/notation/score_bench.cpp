// The score model's walks over records of varying length: visiting every record of an item
// array by index, sorting a bar's buffer, and storing and reading a whole score. Each grows in
// proportion to the records (n log n for the sort).

#include "notation/framework/ScorePrefs.h"
#include "notation/score/Bar.h"
#include "notation/score/ItemArray.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreStorage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<UInt8> Record(UInt8 type, SInt16 time)
{
    std::vector<UInt8> r(static_cast<size_t>(NeededLengthOfType(type, 0)), 0);
    auto* item = reinterpret_cast<CBarItem*>(r.data());
    item->length = static_cast<SInt16>(r.size());
    item->type = type;
    RebindScoreItem(type, item);
    item->time = time;
    return r;
}

void VisitEveryRecordByIndex(benchmark::State& state)
{
    const auto count = static_cast<SInt32>(state.range(0));
    CItemArray array;
    const UInt8 kinds[] = {kClefType, kTextType, kTempoType, kDynamicType};
    for (SInt32 i = 0; i < count; ++i)
        array.Append(Record(kinds[i % 4], 0).data());
    for (auto _ : state) {
        SInt64 sum = 0;
        for (SInt32 i = 0; i < count; ++i)
            sum += array.ItemAt(i)->length;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

void SortABarBuffer(benchmark::State& state)
{
    const auto count = static_cast<SInt32>(state.range(0));
    std::mt19937 random(7);
    const UInt8 kinds[] = {kNoteType, kRestType, kClefType, kKeySigType, kTextType, kSlurType};
    std::vector<UInt8> shuffled;
    for (SInt32 i = 0; i < count; ++i) {
        std::vector<UInt8> r = Record(kinds[random() % 6], static_cast<SInt16>(random() % 1920));
        shuffled.insert(shuffled.end(), r.begin(), r.end());
    }
    std::vector<UInt8> end(kItemEndLength, 0);
    reinterpret_cast<CScoreItem*>(end.data())->length = kItemEndLength;
    end[6] = kItemEnd;
    shuffled.insert(shuffled.end(), end.begin(), end.end());
    std::vector<UInt8> data;
    for (auto _ : state) {
        state.PauseTiming();
        data = shuffled;
        state.ResumeTiming();
        SortItemRecords(data.data(), static_cast<SInt32>(data.size()));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

void StoreAndReadAScore(benchmark::State& state)
{
    const auto bars = static_cast<SInt16>(state.range(0));
    ScorePrefsRecord prefs;
    gScorePrefs = &prefs;
    CScore score(nullptr);
    score.Build(bars, 4);
    for (SInt16 b = 0; b < bars; ++b)
        for (SInt16 t = 0; t < 4; ++t)
            for (SInt16 k = 0; k < 4; ++k)
                if (CBarItem* item = score.GetBar(b)->NewItem(k % 2 ? kDynamicType : kTextType, static_cast<SInt16>(480 * k)))
                    item->trackByte = static_cast<UInt8>(t);
    for (auto _ : state) {
        StoredScore stored;
        WriteStoredScore(score, &stored);
        std::unique_ptr<CScore> back;
        benchmark::DoNotOptimize(ReadStoredScore(nullptr, stored, &back));
    }
    state.SetItemsProcessed(state.iterations() * bars);
    state.SetComplexityN(bars);
    gScorePrefs = nullptr;
}

}  // namespace

BENCHMARK(VisitEveryRecordByIndex)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(SortABarBuffer)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oNLogN);
BENCHMARK(StoreAndReadAScore)->Arg(100)->Arg(1'000)->Arg(4'000)->Unit(benchmark::kMillisecond)->Complexity();
