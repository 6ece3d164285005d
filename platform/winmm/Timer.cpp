// The multimedia timer: every event lives on one timer thread that sleeps to absolute
// deadlines. A periodic event's next deadline is its last deadline plus the period, never "now
// plus the period", so a late wake-up runs the missed callbacks at once and the number of
// callbacks always matches the time that has passed: a clock that counts periods keeps tempo.

#include "platform/winmm/MMSystem.h"
#include "platform/winmm/WinMMControl.h"
#include "platform/winmm/WinMMInternal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <thread>

namespace velto::winmm {

namespace {

constexpr UINT kMinPeriod = 1;
constexpr UINT kMaxPeriod = 1000000;

struct TimerEvent {
    UINT id = 0;
    std::int64_t periodUs = 0;
    bool periodic = false;
    LPTIMECALLBACK proc = nullptr;
    DWORD_PTR user = 0;
    std::int64_t deadlineUs = 0;
    bool killed = false;
};

// The deadline of the timer callback running on this thread (-1: none), so that what a
// callback sends can be placed at the moment it was due rather than when it ran.
thread_local std::int64_t tCallbackDeadlineUs = -1;
thread_local std::int64_t tSendDueUs = -1;

std::int64_t SteadyNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

class TimerService {
public:
    static TimerService& Get()
    {
        // Never destroyed: the thread may still wait when the process ends.
        static TimerService* service = new TimerService;
        return *service;
    }

    // Without the lock: timeGetTime is called often, from every thread.
    std::int64_t NowUs() const
    {
        return manualNow_.load(std::memory_order_acquire) ? virtualNow_.load(std::memory_order_acquire)
                                                          : SteadyNowUs();
    }

    UINT Add(UINT delay, LPTIMECALLBACK proc, DWORD_PTR user, bool periodic)
    {
        std::unique_lock lock(mutex_);
        auto ev = std::make_shared<TimerEvent>();
        ev->id = nextId_++;
        if (nextId_ == 0)
            nextId_ = 1;
        ev->periodUs = static_cast<std::int64_t>(delay) * 1000;
        ev->periodic = periodic;
        ev->proc = proc;
        ev->user = user;
        ev->deadlineUs = NowLocked() + ev->periodUs;
        events_[ev->id] = ev;
        if (!manual_ && !thread_.joinable())
            thread_ = std::thread([this] { ThreadMain(); });
        wake_.notify_all();
        return ev->id;
    }

    MMRESULT Kill(UINT id)
    {
        std::unique_lock lock(mutex_);
        auto it = events_.find(id);
        if (it == events_.end())
            return MMSYSERR_INVALPARAM;
        std::shared_ptr<TimerEvent> ev = it->second;
        ev->killed = true;
        events_.erase(it);
        wake_.notify_all();
        // A callback that is running finishes before the kill returns, unless the kill comes
        // from that very callback (or from another callback on the same thread).
        if (runner_ != std::this_thread::get_id())
            idle_.wait(lock, [&] { return running_ != id; });
        return TIMERR_NOERROR;
    }

    bool SetManual(bool manual)
    {
        std::lock_guard lock(mutex_);
        if (!events_.empty() || running_ != 0)
            return manual == manual_;
        if (manual && !manual_)
            SetVirtual(0);
        manual_ = manual;
        manualNow_.store(manual, std::memory_order_release);
        wake_.notify_all();
        return true;
    }

    bool Manual()
    {
        std::lock_guard lock(mutex_);
        return manual_;
    }

    void Advance(DWORD ms)
    {
        std::unique_lock lock(mutex_);
        if (!manual_)
            return;
        const std::int64_t target = virtualUs_ + static_cast<std::int64_t>(ms) * 1000;
        // Time moves from deadline to deadline, so a callback reads the time it was due at.
        for (;;) {
            std::shared_ptr<TimerEvent> next = Earliest();
            if (!next || next->deadlineUs > target)
                break;
            if (next->deadlineUs > virtualUs_)
                SetVirtual(next->deadlineUs);
            RunDue(lock, virtualUs_);
            if (!manual_)
                return;
        }
        SetVirtual(target);
    }

    TimerStats Stats()
    {
        std::lock_guard lock(mutex_);
        return stats_;
    }

    MMRESULT BeginPeriod(UINT period)
    {
        if (period < kMinPeriod || period > kMaxPeriod)
            return TIMERR_NOCANDO;
        std::lock_guard lock(mutex_);
        ++periods_[period];
        return TIMERR_NOERROR;
    }

    MMRESULT EndPeriod(UINT period)
    {
        std::lock_guard lock(mutex_);
        auto it = periods_.find(period);
        if (it == periods_.end())
            return TIMERR_NOCANDO;
        if (--it->second == 0)
            periods_.erase(it);
        return TIMERR_NOERROR;
    }

    unsigned PeriodsBegun()
    {
        std::lock_guard lock(mutex_);
        unsigned n = 0;
        for (auto& [period, count] : periods_)
            n += count;
        return n;
    }

private:
    std::int64_t NowLocked() const { return manual_ ? virtualUs_ : SteadyNowUs(); }
    void SetVirtual(std::int64_t us)
    {
        virtualUs_ = us;
        virtualNow_.store(us, std::memory_order_release);
    }

    std::shared_ptr<TimerEvent> Earliest() const
    {
        std::shared_ptr<TimerEvent> best;
        for (auto& [id, ev] : events_)
            if (!best || ev->deadlineUs < best->deadlineUs)
                best = ev;
        return best;
    }

    // Runs every callback due at `now`, earliest first, with the lock released around each.
    void RunDue(std::unique_lock<std::mutex>& lock, std::int64_t now)
    {
        for (;;) {
            std::shared_ptr<TimerEvent> ev = Earliest();
            if (!ev || ev->deadlineUs > now)
                return;
            const std::int64_t deadline = ev->deadlineUs;
            if (ev->periodic) {
                if (now - deadline >= ev->periodUs)
                    ++stats_.latePeriods;
                ev->deadlineUs += ev->periodUs;
                const std::int64_t limit = static_cast<std::int64_t>(kTimerCatchUpLimitMs) * 1000;
                if (now - ev->deadlineUs > limit) {
                    const std::int64_t skip = (now - ev->deadlineUs) / ev->periodUs;
                    ev->deadlineUs += skip * ev->periodUs;
                    stats_.skippedPeriods += static_cast<std::uint64_t>(skip);
                }
            } else {
                events_.erase(ev->id);
            }
            running_ = ev->id;
            runner_ = std::this_thread::get_id();
            ++stats_.callbacks;
            lock.unlock();
            const std::int64_t outer = tCallbackDeadlineUs;
            tCallbackDeadlineUs = deadline;
            ev->proc(ev->id, 0, ev->user, 0, 0);
            tCallbackDeadlineUs = outer;
            lock.lock();
            running_ = 0;
            runner_ = std::thread::id();
            idle_.notify_all();
        }
    }

    void ThreadMain()
    {
        sched_param param{};
        param.sched_priority = 10;
        // Real-time priority when the system grants it; an ordinary thread otherwise.
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        // Wake-ups as close to the deadline as the kernel can make them.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::unique_lock lock(mutex_);
        for (;;) {
            if (manual_) {
                wake_.wait(lock);
                continue;
            }
            std::shared_ptr<TimerEvent> next = Earliest();
            if (!next) {
                wake_.wait(lock);
                continue;
            }
            const std::int64_t now = SteadyNowUs();
            if (next->deadlineUs > now) {
                const auto until = std::chrono::steady_clock::time_point(
                    std::chrono::microseconds(next->deadlineUs));
                wake_.wait_until(lock, until);
                continue;
            }
            RunDue(lock, now);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<UINT, std::shared_ptr<TimerEvent>> events_;
    UINT nextId_ = 1;
    UINT running_ = 0;
    std::thread::id runner_;
    bool manual_ = false;
    std::int64_t virtualUs_ = 0;
    std::atomic<bool> manualNow_{false};
    std::atomic<std::int64_t> virtualNow_{0};
    TimerStats stats_;
    std::map<UINT, unsigned> periods_;
    std::thread thread_;
};

}  // namespace

namespace detail {
std::int64_t LayerNowUs() { return TimerService::Get().NowUs(); }
std::int64_t CurrentTimerDeadlineUs() { return tCallbackDeadlineUs; }
std::int64_t CurrentSendDueUs() { return tSendDueUs; }
}  // namespace detail

void SetMidiSendDueUs(std::int64_t us) { tSendDueUs = us; }

std::int64_t LayerClockUs() { return detail::LayerNowUs(); }
std::int64_t TimerCallbackDueUs() { return detail::CurrentTimerDeadlineUs(); }
bool SetTimerManualMode(bool manual) { return TimerService::Get().SetManual(manual); }
bool TimerManualMode() { return TimerService::Get().Manual(); }
void AdvanceTimerClock(DWORD milliseconds) { TimerService::Get().Advance(milliseconds); }
TimerStats GetTimerStats() { return TimerService::Get().Stats(); }
unsigned TimerPeriodsBegun() { return TimerService::Get().PeriodsBegun(); }

}  // namespace velto::winmm

using velto::winmm::TimerService;

MMRESULT WINAPI timeGetDevCaps(LPTIMECAPS ptc, UINT cbtc)
{
    if (!ptc || cbtc < sizeof(TIMECAPS))
        return TIMERR_NOCANDO;
    ptc->wPeriodMin = velto::winmm::kMinPeriod;
    ptc->wPeriodMax = velto::winmm::kMaxPeriod;
    return TIMERR_NOERROR;
}

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) { return TimerService::Get().BeginPeriod(uPeriod); }

MMRESULT WINAPI timeEndPeriod(UINT uPeriod) { return TimerService::Get().EndPeriod(uPeriod); }

DWORD WINAPI timeGetTime()
{
    return static_cast<DWORD>(static_cast<std::uint64_t>(velto::winmm::detail::LayerNowUs()) /
                              1000);
}

MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK fptc, DWORD_PTR dwUser,
                             UINT fuEvent)
{
    // Event callbacks (TIME_CALLBACK_EVENT_SET / _PULSE) are not offered: only functions.
    constexpr UINT known = TIME_PERIODIC | TIME_KILL_SYNCHRONOUS;
    if (!fptc || (fuEvent & ~known) != 0)
        return 0;
    if (uDelay < velto::winmm::kMinPeriod || uDelay > velto::winmm::kMaxPeriod)
        return 0;
    return TimerService::Get().Add(uDelay, fptc, dwUser, (fuEvent & TIME_PERIODIC) != 0);
}

MMRESULT WINAPI timeKillEvent(UINT uTimerID) { return TimerService::Get().Kill(uTimerID); }
