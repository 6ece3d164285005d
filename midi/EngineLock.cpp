// The engine lock word and the global tempo scale.
//
// The user-interface thread takes the lock by owner id before it changes what the tick
// routines walk; the timer thread only ever tries it with one compare-exchange.

#include <chrono>
#include <thread>

#include "midi/Engine.h"

std::atomic<SInt32> gEngineLock{0};
UInt16 gTempoScale = 2048;

SInt32 LockEngine(std::atomic<SInt32>* lock, UInt32 ownerId, SInt32 tries)
{
    auto attempt = [&] {
        SInt32 expected = 0;
        return lock->compare_exchange_strong(expected, static_cast<SInt32>(ownerId));
    };
    if (attempt()) return 0;
    const SInt32 more = tries == 0 ? 999 : tries - 1;
    for (;;) {
        for (SInt32 i = 0; i < more; ++i) {
            std::this_thread::yield();
            if (attempt()) return 0;
        }
        if (tries != 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

SInt32 LockEngineBounded(std::atomic<SInt32>* lock, UInt32 ownerId, UInt32 milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const SInt32 token = LockEngine(lock, ownerId, 1000);
        if (token >= 0) return token;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void UnlockEngine(std::atomic<SInt32>* lock, SInt32 token)
{
    if (lock->load() != 0 && token >= 0) lock->store(token);
}

UInt16 ScaleTempo(SInt16 tempo, UInt16 factor)
{
    if (factor == 0) factor = gTempoScale;
    SInt32 v = (static_cast<SInt32>(tempo) * factor + 1024) >> 11;
    if (v < kMinTempo) v = kMinTempo;
    if (v > kMaxTempo) v = kMaxTempo;
    return static_cast<UInt16>(v);
}
