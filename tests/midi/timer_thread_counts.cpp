// Counting what timer callbacks allocate and lock (see timer_thread_counts.h). The replaced
// operator new and pthread_mutex_lock count only while counting is on and the calling thread
// is inside a timer callback; they allocate nothing and take no lock themselves.

#include "tests/midi/timer_thread_counts.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/winmm/WinMMInternal.h"

namespace {

// Start clears the counters and switches counting on, the replaced functions add to them from
// whichever thread runs a callback, and Stop switches counting off and returns the totals. The
// shared state is all atomic, because taking a mutex here would re-enter the replaced lock
// function.
constexpr int kMaxAllowed = 8;
std::atomic<bool> gCounting{false};
std::atomic<pthread_mutex_t*> gAllowed[kMaxAllowed];
std::atomic<std::size_t> gAllocations{0}, gLocks{0}, gWaits{0}, gAllowedLocks{0};

// Zero or more from the deadline call is taken as being inside a callback; the flag is tested
// first, so the call is skipped while counting is off.
bool Counted() { return gCounting.load(std::memory_order_relaxed) && velto::winmm::detail::CurrentTimerDeadlineUs() >= 0; }

bool Allowed(pthread_mutex_t* m)
{
    for (auto& a : gAllowed)
        if (a.load(std::memory_order_relaxed) == m) return true;
    return false;
}

using LockFn = int (*)(pthread_mutex_t*);
LockFn RealLock()
{
    // RTLD_NEXT finds the definition after this one in the search order; calling the name directly
    // would recurse into the replacement.
    static LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}
LockFn RealTryLock()
{
    static LockFn fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    return fn;
}
// Resolved before any thread starts, so that the look-up never runs inside a count.
[[maybe_unused]] const bool gResolved = RealLock() && RealTryLock();

void* Allocate(std::size_t n)
{
    if (Counted()) gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion, so a zero size asks for one
    // byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    if (Counted()) {
        if (Allowed(m)) {
            gAllowedLocks.fetch_add(1, std::memory_order_relaxed);
        } else {
            gLocks.fetch_add(1, std::memory_order_relaxed);
            // Success means the mutex is now held, so return at once; failure counts a wait and
            // falls through to the blocking lock.
            if (RealTryLock()(m) == 0) return 0;
            gWaits.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return RealLock()(m);
}

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // Counts by itself, since Allocate throws and this form must return null.
    if (Counted()) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace velto::test {

void StartTimerThreadCounts(std::vector<pthread_mutex_t*> allowed)
{
    // Entries past the eighth are ignored, so their locks count as ordinary ones; a shorter list
    // clears the leftover slots.
    for (int i = 0; i < kMaxAllowed; ++i)
        gAllowed[i].store(i < static_cast<int>(allowed.size()) ? allowed[static_cast<size_t>(i)] : nullptr);
    gAllocations = 0;
    gLocks = 0;
    gWaits = 0;
    gAllowedLocks = 0;
    gCounting = true;
}

TimerThreadCounts StopTimerThreadCounts()
{
    gCounting = false;
    return {gAllocations.load(), gLocks.load(), gWaits.load(), gAllowedLocks.load()};
}

}  // namespace velto::test
