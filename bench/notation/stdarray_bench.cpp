// Appending n elements to a standard array and reading them back: the time per element stays
// the same from 10 thousand to a million elements.

#include "notation/framework/CStdArray.h"

#include <benchmark/benchmark.h>

namespace {

struct Note {
    SInt32 start;
    SInt32 duration;
    UInt8 velocity, release, key, flags;
};
static_assert(sizeof(Note) == 12);

void AppendAndReadBack(benchmark::State& state)
{
    const auto count = static_cast<SInt32>(state.range(0));
    for (auto _ : state) {
        CStdArray array;
        array.SetElementSize(sizeof(Note));
        for (SInt32 i = 0; i < count; ++i) {
            Note note{i * 120, 120, 100, 64, static_cast<UInt8>(i % 128), 0};
            benchmark::DoNotOptimize(array.Append(&note));
        }
        SInt64 sum = 0;
        for (SInt32 i = 0; i < count; ++i)
            sum += static_cast<const Note*>(array.ElementAt(i))->start;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}

}  // namespace

BENCHMARK(AppendAndReadBack)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Complexity();
