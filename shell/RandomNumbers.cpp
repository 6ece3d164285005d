// The multiply-with-carry generator ("mother of all" generator with four lags).

#include "shell/RandomNumbers.h"

#include "shell/PlatformUtilities.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// Works on one shared state, gLive: seeding fills its five words and runs the generator in, and
// each later step depends on the one before. Putting back a saved state therefore repeats the same
// outputs from that point. Formatting and parsing carry a state through text without stepping the
// generator.
char gRandomStateText[256];

namespace {
RandomState gLive{0, 0, 0, 0, 0};
}  // namespace

UInt32 NextRandom()
{
    // The multipliers add up to less than 2^32, so the carry stays below 2^31.
    const UInt64 t = 5115ull * gLive.x1 + 1776ull * gLive.x2 + 1492ull * gLive.x3 + 2111111111ull * gLive.x4 +
                     gLive.carry;
    // The lags move from the oldest to the newest; in the other order x1 would spread into all of
    // them.
    gLive.x4 = gLive.x3;
    gLive.x3 = gLive.x2;
    gLive.x2 = gLive.x1;
    gLive.x1 = static_cast<UInt32>(t);
    gLive.carry = static_cast<UInt32>(t >> 32);
    return gLive.x1;
}

UInt32 SeedRandom(UInt32 seed)
{
    UInt32 s = seed;
    UInt32* words[5] = {&gLive.x1, &gLive.x2, &gLive.x3, &gLive.x4, &gLive.carry};
    for (UInt32* w : words) {
        // Unsigned arithmetic wraps, so seed 0 works too: its first word is 0xFFFFFFFF.
        s = s * 29943829u - 1u;
        *w = s;
    }
    UInt32 last = 0;
    for (int i = 0; i < 19; ++i) last = NextRandom();
    return last;
}

void SeedRandomFromClock()
{
    const double now = GetNowAsFileTimeDouble();
    // Going through 64 bits keeps the low 32 bits; a double too large for UInt32 has no defined
    // direct conversion.
    SeedRandom(static_cast<UInt32>(static_cast<UInt64>(static_cast<SInt64>(now))));
}

void SaveRandomState(RandomState* out)
{
    if (out) *out = gLive;
}

void RestoreRandomState(const RandomState* state)
{
    if (state) gLive = *state;
}

bool IsRandomStateSet(const RandomState* state)
{
    return state && (state->x1 | state->x2 | state->x3 | state->x4 | state->carry) != 0;
}

char* FormatRandomState(const RandomState* state)
{
    const RandomState& s = state ? *state : gLive;
    std::snprintf(gRandomStateText, sizeof gRandomStateText, "%s0x%x 0x%x 0x%x 0x%x 0x%x", "Seed = ", s.x1, s.x2,
                  s.x3, s.x4, s.carry);
    return gRandomStateText;
}

// The text must begin at the first number, since the "Seed = " label fails the first conversion.
// After a failure, out keeps the words read so far.
bool ParseRandomState(const char* text, RandomState* out)
{
    if (!text || !out) return false;
    UInt32* words[5] = {&out->x1, &out->x2, &out->x3, &out->x4, &out->carry};
    const char* p = text;
    for (UInt32* w : words) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 0);
        if (v == 0 && (errno != 0 || end == p)) return false;
        *w = static_cast<UInt32>(static_cast<UInt64>(v));
        // The separator after the number is skipped; a text that ends there stops the next
        // conversion, which then fails.
        p = *end ? end + 1 : end;
    }
    return true;
}
