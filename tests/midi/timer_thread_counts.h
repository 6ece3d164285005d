#pragma once
// What the multimedia timer's callbacks do that a real-time thread must not: allocations made
// through operator new and mutexes locked, counted inside timer callbacks only (on the timer
// thread, or on the thread that advances the manual clock). The test executable that links
// timer_thread_counts.cpp replaces operator new and pthread_mutex_lock to count them.

#include <pthread.h>

#include <cstddef>
#include <vector>

namespace velto::test {

struct TimerThreadCounts {
    std::size_t allocations = 0;
    std::size_t locks = 0;           // mutexes locked other than the allowed ones
    std::size_t waits = 0;           // of those, locks that found the mutex held
    std::size_t allowedLocks = 0;    // the allowed mutexes locked
};

// Starts counting afresh; the mutexes in `allowed` (the engine's named locks) are counted apart.
void StartTimerThreadCounts(std::vector<pthread_mutex_t*> allowed);
TimerThreadCounts StopTimerThreadCounts();

}  // namespace velto::test
