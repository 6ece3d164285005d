/*
 * Tabulates a squared fader curve at compile time, copies it into the writable GainTable, and
 * turns a gain back into a fader value by a binary search that relies on the entries never
 * falling.
 */
#include "shell/GainTable.h"

#include <array>

namespace {

constexpr std::array<UInt16, 128> MakeGainTable()
{
    std::array<UInt16, 128> t{};
    for (int v = 0; v < 128; ++v) {
        const float x = static_cast<float>(v) / 127.0f;
        const auto g = static_cast<SInt32>(x * x * 32768.0f);
        // The first entries whose curve value lies below their index keep the index (entry 0).
        t[v] = static_cast<UInt16>(g > 32768 ? 32768 : g < v ? v : g);
    }
    return t;
}

constexpr std::array<UInt16, 128> kGainTable = MakeGainTable();

}  // namespace

UInt16 GainTable[128] = {
#define G(i) kGainTable[i]
#define G8(i) G(i), G(i + 1), G(i + 2), G(i + 3), G(i + 4), G(i + 5), G(i + 6), G(i + 7)
    G8(0), G8(8), G8(16), G8(24), G8(32), G8(40), G8(48), G8(56),
    G8(64), G8(72), G8(80), G8(88), G8(96), G8(104), G8(112), G8(120),
#undef G8
#undef G
};

void BuildVelocityGainTable()
{
    for (int v = 0; v < 128; ++v) GainTable[v] = kGainTable[v];
}

SInt16 GainToVelocity(SInt32 gain)
{
    if (gain <= 0) return 0;
    // 128 is one past the last index, so it cannot index GainTable.
    if (gain > GainTable[127]) return 128;
    int lo = 1, hi = 127;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        // A mid that reaches the gain stays a candidate; gain 5 ends at 2, because entry 1 is 2
        // and entry 2 is 8.
        if (GainTable[mid] >= gain) hi = mid;
        else lo = mid + 1;
    }
    return static_cast<SInt16>(lo);
}
