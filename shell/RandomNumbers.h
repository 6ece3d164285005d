#pragma once
// The program's one pseudo-random generator: a multiply-with-carry generator with four lags.
// It is seeded once at start-up from the clock; callers that must repeat a random result save
// the state and put it back later, and a generation can record the state it started from as
// text ("Seed = 0x... 0x... 0x... 0x... 0x...") and read it back.

#include "platform/toolbox/MacTypes.h"

// Five words: x1 (the newest output), x2, x3, x4 (the oldest) and the carry. A saved copy is
// these 20 bytes in the same order; all zero counts as "not set".
struct RandomState {
    UInt32 x1;
    UInt32 x2;
    UInt32 x3;
    UInt32 x4;
    UInt32 carry;
};
static_assert(sizeof(RandomState) == 20);

// Seeds the live state and returns the last of the outputs discarded while warming up.
UInt32 SeedRandom(UInt32 seed);
// Seeds from the clock (the low 32 bits of the time in 100-ns units since 1601), as start-up does.
void SeedRandomFromClock();
// One step: the new x1.
UInt32 NextRandom();
void SaveRandomState(RandomState* out);
void RestoreRandomState(const RandomState* state);
bool IsRandomStateSet(const RandomState* state);
// "Seed = " and the five words of the state (the live one when null) in hexadecimal, into the
// shared scratch text buffer (zero-terminated); returns that buffer.
char* FormatRandomState(const RandomState* state);
// Reads five numbers (C prefixes: 0x hexadecimal, 0 octal, else decimal) separated by one
// character each; false when one of them cannot be read.
bool ParseRandomState(const char* text, RandomState* out);
// The shared 256-byte text buffer that FormatRandomState writes.
extern char gRandomStateText[256];
