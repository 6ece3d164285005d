// How late the multimedia timer's callbacks come: a 1 ms periodic event runs for a number of
// periods, and each callback's delay after its deadline is measured. Reports the median, the
// 99th percentile and the worst delay in microseconds, and how many periods had to be made up.

#include "platform/winmm/MMSystem.h"
#include "platform/winmm/WinMMControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    Clock::time_point start;
    std::vector<double> lateUs;
    std::atomic<size_t> count{0};
    size_t periods = 0;
};

void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    auto* run = reinterpret_cast<Run*>(user);
    const size_t k = run->count.load(std::memory_order_relaxed);
    if (k >= run->periods)
        return;
    const auto deadline = run->start + std::chrono::milliseconds(k + 1);
    run->lateUs[k] = std::chrono::duration<double, std::micro>(Clock::now() - deadline).count();
    run->count.store(k + 1, std::memory_order_release);
}

void BM_TimerLateness(benchmark::State& state)
{
    const size_t periods = static_cast<size_t>(state.range(0));
    std::vector<double> all;
    const auto before = velto::winmm::GetTimerStats();
    for (auto _ : state) {
        Run run;
        run.periods = periods;
        run.lateUs.assign(periods, 0.0);
        timeBeginPeriod(1);
        run.start = Clock::now();
        UINT id = timeSetEvent(1, 0, Proc, reinterpret_cast<DWORD_PTR>(&run),
                               TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
        while (run.count.load(std::memory_order_acquire) < periods)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timeKillEvent(id);
        timeEndPeriod(1);
        all.insert(all.end(), run.lateUs.begin(), run.lateUs.end());
    }
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))]; };
    state.counters["median_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = all.back();
    state.counters["made_up_periods"] =
        static_cast<double>(velto::winmm::GetTimerStats().latePeriods - before.latePeriods);
}

BENCHMARK(BM_TimerLateness)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
