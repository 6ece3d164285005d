/*
 * Keeps a capacity, an overflow flag and a list of recorded SysEx messages for each record slot,
 * all behind one mutex. Slots out of range are ignored on writing and read as 0, false or empty.
 */
#include "midi/record_services.h"

#include <mutex>

namespace {

constexpr UInt32 kSlots = 8;

struct PortSysEx {
    UInt32 capacity = 0;
    bool overflow = false;
    std::vector<RecordedSysEx> recorded;
};

// Written by the MIDI callback thread, read by the user-interface thread.
std::mutex gRecordMutex;
PortSysEx gPorts[kSlots];

}  // namespace

void SetSysExRecordCapacity(UInt32 slot, UInt32 capacity)
{
    if (slot >= kSlots) return;
    std::lock_guard lock(gRecordMutex);
    gPorts[slot].capacity = capacity;
    // Opening clears an old overflow; closing with 0 leaves the flag readable afterwards.
    if (capacity) gPorts[slot].overflow = false;
}

UInt32 SysExRecordCapacity(UInt32 slot)
{
    if (slot >= kSlots) return 0;
    std::lock_guard lock(gRecordMutex);
    return gPorts[slot].capacity;
}

void FlagSysExOverflow(UInt32 slot)
{
    if (slot >= kSlots) return;
    std::lock_guard lock(gRecordMutex);
    gPorts[slot].overflow = true;
}

bool SysExOverflowed(UInt32 slot)
{
    if (slot >= kSlots) return false;
    std::lock_guard lock(gRecordMutex);
    return gPorts[slot].overflow;
}

void RecordSysExMessage(UInt32 slot, SInt32 tick, const UInt8* data, UInt32 length)
{
    if (slot >= kSlots) return;
    std::lock_guard lock(gRecordMutex);
    // The bytes are copied, so the caller may reuse its buffer. Capacity is not checked here.
    gPorts[slot].recorded.push_back(RecordedSysEx{tick, std::vector<UInt8>(data, data + length)});
}

std::vector<RecordedSysEx> TakeRecordedSysEx(UInt32 slot)
{
    if (slot >= kSlots) return {};
    std::lock_guard lock(gRecordMutex);
    std::vector<RecordedSysEx> out;
    // Swapping empties the slot without copying messages under the lock.
    out.swap(gPorts[slot].recorded);
    return out;
}
