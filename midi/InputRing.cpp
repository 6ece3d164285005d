/*
 * Passes input events from several producer threads to one reader without locks, using a sequence
 * number in each slot. Queue claims a position by moving write_ forward, fills the slot and then
 * publishes it. HasData and Read look at the slot at read_, and Read hands it back for the next
 * lap. The free functions wrap the ring for callers that may hold a null pointer, and a separate
 * helper turns a note interval into a tempo.
 */
#include "midi/InputRing.h"

#include <algorithm>

#include "midi/Engine.h"

// The mask picks the right slot only for a power of 2, which is not checked here; 0 and 1 become
// 2.
MidiInputRing::MidiInputRing(UInt32 size) : size_(size < 2 ? 2 : size), mask_(size_ - 1), slots_(new Slot[size_])
{
    for (UInt32 i = 0; i < size_; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
}

bool MidiInputRing::Queue(const InputEvent& event)
{
    UInt64 pos = write_.load(std::memory_order_relaxed);
    for (;;) {
        // One slot always stays free, as the input side has always counted.
        if (pos - read_.load(std::memory_order_acquire) >= size_ - 1) {
            overflow_.store(true);
            return false;
        }
        Slot& slot = slots_[pos & mask_];
        const UInt64 seq = slot.sequence.load(std::memory_order_acquire);
        const SInt64 diff = static_cast<SInt64>(seq) - static_cast<SInt64>(pos);
        // A slot is free for position pos when its sequence equals pos. With 8 slots, slot 3 goes
        // from 3 (free) to 4 (published) to 11 (free for position 11).
        if (diff == 0) {
            // A failed exchange reloads pos, so the loop tries again with the newer position.
            if (write_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                slot.event = event;
                slot.sequence.store(pos + 1, std::memory_order_release);  // published only now
                return true;
            }
        } else if (diff < 0) {
            overflow_.store(true);
            return false;
        } else {
            pos = write_.load(std::memory_order_relaxed);
        }
    }
}

bool MidiInputRing::HasData() const
{
    const UInt64 pos = read_.load(std::memory_order_relaxed);
    // A slot that is claimed but not yet published counts as empty, even if later slots are ready.
    return slots_[pos & mask_].sequence.load(std::memory_order_acquire) == pos + 1;
}

bool MidiInputRing::Read(InputEvent* out)
{
    const UInt64 pos = read_.load(std::memory_order_relaxed);
    Slot& slot = slots_[pos & mask_];
    if (slot.sequence.load(std::memory_order_acquire) != pos + 1) return false;
    *out = slot.event;
    // The event must be copied out before this store, since it lets a producer overwrite the slot.
    slot.sequence.store(pos + size_, std::memory_order_release);
    read_.store(pos + 1, std::memory_order_release);
    return true;
}

bool QueueInputEvent(MidiInputRing* ring, const InputEvent& event) { return ring && ring->Queue(event); }
bool InputRingHasData(const MidiInputRing* ring) { return ring && ring->HasData(); }

const InputEvent* ReadInputRingEntry(MidiInputRing* ring)
{
    // All rings share this one record, so a successful read of any ring replaces it.
    static InputEvent entry;
    if (!ring || !ring->Read(&entry)) return nullptr;
    return &entry;
}

bool TempoFromNoteInterval(UInt32 ms, UInt16* tempo)
{
    if (ms < kMinNoteIntervalMs) return false;
    // Adding half of ms rounds to nearest: 900 ms gives 667, where plain division would give 666.
    const UInt32 t = (600000 + ms / 2) / ms;
    *tempo = static_cast<UInt16>(std::clamp<UInt32>(t, kMinTempo, kMaxTempo));
    return true;
}
