#pragma once
// Time of the Toolbox layer: ticks of 1/60 second.

#include "platform/toolbox/MacTypes.h"

// Ticks (60 per second) from a monotonic clock; never goes backwards.
UInt32 TickCount();

// Waits numTicks ticks; *finalTicks (when given) receives TickCount() afterwards.
void Delay(long numTicks, unsigned long* finalTicks);

// True while the primary mouse button is held down.
Boolean Button();

// The keys held now, by Mac key code: code k is bit (k mod 8) of byte (k / 8). The Ctrl key is
// the command key (55), Alt the option key (58).
using KeyMap = UInt8[16];
void GetKeys(KeyMap keys);
// The same, with the keys also set that were pressed since the last call asked for them, though
// let go again by now: a poller slower than a quick tap still sees the tap once.
void GetKeysAndPresses(KeyMap keys);

// A Mac-style event.
using EventKind = UInt16;
using EventModifiers = UInt16;

struct EventRecord {
    EventKind what;
    UInt32 message;
    UInt32 when;
    Point where;
    EventModifiers modifiers;
};

// Modifier bits of EventRecord.modifiers.
constexpr EventModifiers cmdKey = 0x0100;
constexpr EventModifiers shiftKey = 0x0200;
constexpr EventModifiers alphaLock = 0x0400;
constexpr EventModifiers optionKey = 0x0800;
constexpr EventModifiers controlKey = 0x1000;
