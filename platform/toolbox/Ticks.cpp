// TickCount over the monotonic clock, with a frozen mode for tests.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "platform/win32/WinUser.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace {

std::mutex gTickLock;
bool gFrozen = false;
UInt32 gFrozenValue = 0;
SInt64 gOffset = 0;  // added to the clock's ticks, so that a release goes on from the frozen value

SInt64 ClockTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<SInt64>(ts.tv_sec) * 60 + static_cast<SInt64>(ts.tv_nsec) * 60 / 1000000000;
}

}  // namespace

UInt32 TickCount()
{
    std::lock_guard<std::mutex> lock(gTickLock);
    if (gFrozen)
        return gFrozenValue;
    return static_cast<UInt32>(ClockTicks() + gOffset);
}

void Delay(long numTicks, unsigned long* finalTicks)
{
    {
        std::lock_guard<std::mutex> lock(gTickLock);
        if (gFrozen) {
            if (numTicks > 0)
                gFrozenValue += static_cast<UInt32>(numTicks);
            if (finalTicks)
                *finalTicks = gFrozenValue;
            return;
        }
    }
    if (numTicks > 0) {
        SInt64 ns = static_cast<SInt64>(numTicks) * 1000000000 / 60;
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    if (finalTicks)
        *finalTicks = TickCount();
}

void ToolboxTestSetTicks(UInt32 ticks)
{
    std::lock_guard<std::mutex> lock(gTickLock);
    gFrozen = true;
    gFrozenValue = ticks;
}

void ToolboxTestAdvanceTicks(UInt32 ticks)
{
    std::lock_guard<std::mutex> lock(gTickLock);
    if (gFrozen)
        gFrozenValue += ticks;
    else
        gOffset += ticks;
}

void ToolboxTestReleaseTicks()
{
    std::lock_guard<std::mutex> lock(gTickLock);
    if (!gFrozen)
        return;
    gFrozen = false;
    gOffset = static_cast<SInt64>(gFrozenValue) - ClockTicks();
}

Boolean Button()
{
    // The key state's high bit is set while the button is down.
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}
