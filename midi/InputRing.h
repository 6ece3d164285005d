#pragma once
// The lock-free ring of 16-byte input events of a MIDI input port. Producers are the MIDI
// callback thread, the timer thread and the user-interface thread; the reader is the
// user-interface thread. A producer claims a slot, writes it, and only then publishes it, so
// the reader never sees a slot before its bytes are there. A ring of n slots holds n - 1
// events.

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/toolbox/MacTypes.h"

struct InputEvent {
    UInt32 tick = 0;
    UInt8 status = 0;
    UInt8 data1 = 0;
    UInt8 data2 = 0;
    UInt8 spare = 0;
    UInt8 record[8] = {};  // 0 when queued; used by the recording
};
static_assert(sizeof(InputEvent) == 16);

class MidiInputRing {
public:
    // size: a power of 2, at least 2.
    explicit MidiInputRing(UInt32 size);

    UInt32 size() const { return size_; }
    bool overflowed() const { return overflow_.load(); }
    void clearOverflow() { overflow_.store(false); }

    bool Queue(const InputEvent& event);   // false (and the overflow flag) when full
    bool HasData() const;
    bool Read(InputEvent* out);            // false when empty

private:
    struct Slot {
        std::atomic<UInt64> sequence;
        InputEvent event;
    };
    UInt32 size_;
    UInt64 mask_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<UInt64> write_{0};
    std::atomic<UInt64> read_{0};
    std::atomic<bool> overflow_{false};
};

// The interface by the names the input side uses.
bool QueueInputEvent(MidiInputRing* ring, const InputEvent& event);
bool InputRingHasData(const MidiInputRing* ring);
// Copies the next entry into one static record that stays valid until the next read; null
// when the ring is empty.
const InputEvent* ReadInputRingEntry(MidiInputRing* ring);

// Tempo learned from the time between two note-ons (tenths of BPM: 600000 / ms), clamped to
// the engine's range. Chords (note-ons within a few milliseconds) teach nothing: false.
bool TempoFromNoteInterval(UInt32 milliseconds, UInt16* tempo);
constexpr UInt32 kMinNoteIntervalMs = 20;
