/*
 * Tests the multimedia timer calls in two modes. In manual mode time moves only through
 * AdvanceTimerClock, so callback counts and times can be compared exactly. In the threaded mode
 * callbacks come in real time, so those tests wait for a condition and check bounds instead. Most
 * tests pass a Recorder through the user value to log each callback. Manual mode can be left only
 * once no event exists, so events are killed before switching back.
 */
#include "platform/winmm/MMSystem.h"
#include "platform/winmm/WinMMControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace mm = velto::winmm;

// Waits (generously) until `done` holds.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit = 10s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the limit, so one that already holds returns true without
    // sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Logs callbacks for the tests. Its address travels as the event's user value, so it has to
// outlive the event. The mutex is there because callbacks may come from another thread while a
// test calls Count.
struct Recorder {
    std::mutex m;
    std::vector<std::pair<UINT, DWORD>> calls;  // (timer id, timeGetTime)
    UINT killOnCall = 0;                        // kill itself on this call (1-based)

    static void CALLBACK Proc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
    {
        auto* self = reinterpret_cast<Recorder*>(user);
        // The count is copied out under the lock so that timeKillEvent can be called after the
        // lock is released.
        size_t n;
        {
            std::lock_guard lock(self->m);
            self->calls.emplace_back(id, timeGetTime());
            n = self->calls.size();
        }
        if (self->killOnCall && n == self->killOnCall) {
            EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
        }
    }
    size_t Count()
    {
        std::lock_guard lock(m);
        return calls.size();
    }
};

TEST(MultimediaTimer, DevCapsAndPeriods)
{
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);
    // 4 bytes is less than a TIMECAPS, which holds two UINT fields.
    EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
    EXPECT_EQ(timeGetDevCaps(nullptr, sizeof caps), TIMERR_NOCANDO);

    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    // Equal periods are counted, not merged: two begins of 1 ms need two ends, and a third end is
    // refused.
    EXPECT_EQ(mm::TimerPeriodsBegun(), 2u);
    EXPECT_EQ(timeEndPeriod(5), TIMERR_NOCANDO);  // never begun
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
    EXPECT_EQ(mm::TimerPeriodsBegun(), 0u);
}

TEST(MultimediaTimer, RefusesBadEvents)
{
    Recorder r;
    auto user = reinterpret_cast<DWORD_PTR>(&r);
    EXPECT_EQ(timeSetEvent(1, 0, nullptr, user, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(0, 0, Recorder::Proc, user, TIME_PERIODIC), 0u);
    // Only function callbacks are accepted here; the flag asking for an event object to be set is
    // refused.
    EXPECT_EQ(timeSetEvent(1, 0, Recorder::Proc, user, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET), 0u);
    EXPECT_EQ(timeKillEvent(12345), MMSYSERR_INVALPARAM);
}

TEST(MultimediaTimer, ManualPeriodicNeverDrifts)
{
    ASSERT_TRUE(mm::SetTimerManualMode(true));
    Recorder r;
    const DWORD start = timeGetTime();
    UINT id = timeSetEvent(1, 0, Recorder::Proc, reinterpret_cast<DWORD_PTR>(&r),
                           TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0u);
    // Uneven steps, some much longer than the period: every period gets its callback, at the
    // time it was due.
    const DWORD steps[] = {1, 7, 0, 333, 2, 1000, 4657};
    // One round adds up to 6000 ms, so ten rounds must give 60000 callbacks from a 1 ms event. The
    // zero step must add none.
    DWORD total = 0;
    for (int round = 0; round < 10; ++round)
        for (DWORD s : steps) {
            mm::AdvanceTimerClock(s);
            total += s;
        }
    // Callbacks have run by the time AdvanceTimerClock returns, so the log can be read directly
    // afterwards.
    ASSERT_EQ(r.Count(), total);
    for (size_t k = 0; k < r.calls.size(); ++k) {
        ASSERT_EQ(r.calls[k].first, id);
        // The first callback is due one period after the event was set, hence k + 1. Inside a long
        // step timeGetTime must show the due time of the callback, not the end of the step.
        ASSERT_EQ(r.calls[k].second, start + k + 1) << "callback " << k;
    }
    EXPECT_EQ(timeGetTime(), start + total);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    mm::AdvanceTimerClock(100);
    EXPECT_EQ(r.Count(), total);
    EXPECT_TRUE(mm::SetTimerManualMode(false));
}

TEST(MultimediaTimer, ManualEventsRunInDeadlineOrder)
{
    ASSERT_TRUE(mm::SetTimerManualMode(true));
    Recorder r;
    auto user = reinterpret_cast<DWORD_PTR>(&r);
    const DWORD start = timeGetTime();
    UINT every2 = timeSetEvent(2, 0, Recorder::Proc, user, TIME_PERIODIC);
    UINT every3 = timeSetEvent(3, 0, Recorder::Proc, user, TIME_PERIODIC);
    UINT once5 = timeSetEvent(5, 0, Recorder::Proc, user, TIME_ONESHOT);
    mm::AdvanceTimerClock(12);
    // Times are relative to start. When two events fall due together, as at 6 and 12 ms, the one
    // set first runs first.
    std::vector<std::pair<UINT, DWORD>> want = {
        {every2, 2}, {every3, 3}, {every2, 4}, {once5, 5}, {every2, 6}, {every3, 6},
        {every2, 8}, {every3, 9}, {every2, 10}, {every2, 12}, {every3, 12}};
    ASSERT_EQ(r.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.calls[i].first, want[i].first) << i;
        EXPECT_EQ(r.calls[i].second - start, want[i].second) << i;
    }
    // The one-shot event is gone by itself.
    EXPECT_EQ(timeKillEvent(once5), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(every2), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(every3), TIMERR_NOERROR);
}

TEST(MultimediaTimer, ManualKillFromInsideTheCallback)
{
    ASSERT_TRUE(mm::SetTimerManualMode(true));
    Recorder r;
    r.killOnCall = 3;
    UINT id = timeSetEvent(1, 0, Recorder::Proc, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
    // 50 periods pass, but the third callback kills the event, so the other 47 must not run even
    // though they belong to the same step.
    mm::AdvanceTimerClock(50);
    EXPECT_EQ(r.Count(), 3u);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
    // Manual mode cannot be left while an event exists, and can once none does.
    UINT other = timeSetEvent(1, 0, Recorder::Proc, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
    // The clock is not advanced after this event is set, so it never fires; its existence alone
    // blocks the switch.
    EXPECT_FALSE(mm::SetTimerManualMode(false));
    timeKillEvent(other);
    EXPECT_TRUE(mm::SetTimerManualMode(false));
}

// 0 before the first SlowProc call, 1 while it sleeps, 2 once it is done.
std::atomic<int> gPhase{0};

void CALLBACK SlowProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    // Later periods return at once, so the phase stays at 2 and cannot drop back to 1.
    if (gPhase.load() != 0)
        return;
    gPhase = 1;
    std::this_thread::sleep_for(150ms);
    gPhase = 2;
}

TEST(MultimediaTimer, KillWaitsForARunningCallback)
{
    UINT id = timeSetEvent(1, 0, SlowProc, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(id, 0u);
    // Waits until the callback has begun, so that the kill normally lands within its 150 ms sleep.
    ASSERT_TRUE(WaitFor([] { return gPhase.load() >= 1; }));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(gPhase.load(), 2) << "timeKillEvent returned while its callback still ran";
}

TEST(MultimediaTimer, ThreadKillFromInsideTheCallback)
{
    Recorder r;
    r.killOnCall = 3;
    UINT id = timeSetEvent(1, 0, Recorder::Proc, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(WaitFor([&] { return r.Count() >= 3; }));
    // Leaves time for about thirty more periods, so a callback that still came after the kill
    // would show in the count.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.Count(), 3u);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

std::atomic<int> gCalls{0};

void CALLBACK StallOnceProc(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR)
{
    if (++gCalls == 1)
        std::this_thread::sleep_for(150ms);
}

TEST(MultimediaTimer, ThreadMakesUpMissedPeriodsAndIsNeverEarly)
{
    // The counters keep running across tests, so only their change from here is compared.
    const mm::TimerStats before = mm::GetTimerStats();
    UINT stall = timeSetEvent(1, 0, StallOnceProc, 0, TIME_PERIODIC);
    ASSERT_NE(stall, 0u);
    // A 150 ms stall holds up roughly 150 periods of 1 ms. Waiting for 300 calls goes well past
    // that backlog, and the check for at least 100 late ones leaves slack.
    ASSERT_TRUE(WaitFor([] { return gCalls.load() >= 300; }));
    timeKillEvent(stall);
    // The periods that passed during the stall were run afterwards, not dropped.
    EXPECT_GE(mm::GetTimerStats().latePeriods - before.latePeriods, 100u);
    EXPECT_EQ(mm::GetTimerStats().skippedPeriods, before.skippedPeriods);

    // Deadlines are absolute: callback k never comes before k periods have passed.
    Recorder r;
    // Read before the event is set; a later reading could make an on-time callback look early.
    const DWORD start = timeGetTime();
    UINT id = timeSetEvent(2, 0, Recorder::Proc, reinterpret_cast<DWORD_PTR>(&r), TIME_PERIODIC);
    ASSERT_TRUE(WaitFor([&] { return r.Count() >= 50; }));
    timeKillEvent(id);
    std::lock_guard lock(r.m);
    // With a 2 ms period callback 0 is due at 2 ms and callback 49 at 100 ms. The + 1 allows one
    // millisecond for the whole-millisecond clock, and late callbacks pass.
    for (size_t k = 0; k < r.calls.size(); ++k)
        EXPECT_GE(r.calls[k].second - start + 1, 2 * (k + 1)) << "callback " << k << " early";
}

}  // namespace
