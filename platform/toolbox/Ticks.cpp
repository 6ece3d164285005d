// TickCount over the monotonic clock, with a frozen mode for tests; the mouse button and the
// keys held.

#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "platform/win32/WinUser.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Guards the three values below. A std::mutex is not recursive, so code that holds it must not
// call TickCount().
std::mutex gTickLock;
bool gFrozen = false;
UInt32 gFrozenValue = 0;
SInt64 gOffset = 0;  // added to the clock's ticks, so that a release goes on from the frozen value

SInt64 ClockTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and fraction are converted apart, and the fraction is cut off: 2 s and 500000000 ns
    // give 120 + 30 = 150 ticks.
    return static_cast<SInt64>(ts.tv_sec) * 60 + static_cast<SInt64>(ts.tv_nsec) * 60 / 1000000000;
}

}  // namespace

UInt32 TickCount()
{
    std::lock_guard<std::mutex> lock(gTickLock);
    if (gFrozen)
        return gFrozenValue;
    // The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 - 1.
    return static_cast<UInt32>(ClockTicks() + gOffset);
}

void Delay(long numTicks, unsigned long* finalTicks)
{
    {
        // The inner block ends the lock before the sleep, so other threads can go on reading
        // ticks, and before TickCount() below takes it again.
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
        // 90 ticks become 1500000000 ns, which is split into 1 s and 500000000 ns because tv_nsec
        // must stay below one second.
        SInt64 ns = static_cast<SInt64>(numTicks) * 1000000000 / 60;
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // nanosleep writes the time left back into ts when a signal interrupts it, so the next
        // round sleeps just the rest.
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
    // Frozen at 1000 with the clock at 250, the offset becomes 750 and the next reading is 1000
    // again. It is negative when the clock is ahead of the frozen value.
    gOffset = static_cast<SInt64>(gFrozenValue) - ClockTicks();
}

Boolean Button()
{
    // The key state's high bit is set while the button is down.
    return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
}

namespace {

void KeysWithState(KeyMap keys, SHORT mask)
{
    // Mac key codes of the keys of a US keyboard, by Windows virtual key.
    static constexpr struct {
        UInt8 code;
        int virtualKey;
    } kKeys[] = {
        {0, 'A'}, {1, 'S'}, {2, 'D'}, {3, 'F'}, {4, 'H'}, {5, 'G'}, {6, 'Z'}, {7, 'X'}, {8, 'C'}, {9, 'V'},
        {11, 'B'}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {16, 'Y'}, {17, 'T'}, {18, '1'}, {19, '2'},
        {20, '3'}, {21, '4'}, {22, '6'}, {23, '5'}, {24, VK_OEM_PLUS}, {25, '9'}, {26, '7'}, {27, VK_OEM_MINUS},
        {28, '8'}, {29, '0'}, {30, VK_OEM_6}, {31, 'O'}, {32, 'U'}, {33, VK_OEM_4}, {34, 'I'}, {35, 'P'},
        {36, VK_RETURN}, {37, 'L'}, {38, 'J'}, {39, VK_OEM_7}, {40, 'K'}, {41, VK_OEM_1}, {42, VK_OEM_5},
        {43, VK_OEM_COMMA}, {44, VK_OEM_2}, {45, 'N'}, {46, 'M'}, {47, VK_OEM_PERIOD}, {48, VK_TAB},
        {49, VK_SPACE}, {50, VK_OEM_3}, {51, VK_BACK}, {53, VK_ESCAPE}, {55, VK_CONTROL}, {56, VK_SHIFT},
        {57, VK_CAPITAL}, {58, VK_MENU}, {123, VK_LEFT}, {124, VK_RIGHT}, {125, VK_DOWN}, {126, VK_UP},
    };
    std::memset(keys, 0, sizeof(KeyMap));
    // Key code n is bit n % 8 of byte n / 8: code 0 is bit 0 of byte 0, and code 123 is bit 3 of
    // byte 15.
    for (const auto& key : kKeys)
        if (GetAsyncKeyState(key.virtualKey) & mask)
            keys[key.code / 8] |= static_cast<UInt8>(1u << (key.code % 8));
}

}  // namespace

void GetKeys(KeyMap keys) { KeysWithState(keys, static_cast<SHORT>(0x8000)); }

// The extra low bit is the one Win32 sets for a key pressed since the last GetAsyncKeyState call,
// so a tap between two polls still shows.
void GetKeysAndPresses(KeyMap keys) { KeysWithState(keys, static_cast<SHORT>(0x8001)); }
