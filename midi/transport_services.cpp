/*
 * Keeps one handle per arpeggiator slot and owns it: applying a record disposes what the slot
 * held, and DisposeArpeggiators nulls each entry, so the slot mask shows just the live ones.
 */
#include "midi/transport_services.h"

#include "platform/toolbox/MacMemory.h"

Handle gArpeggiatorRecords[kArpeggiatorSlots] = {};
Handle gArpeggiatorTriggerTable = nullptr;

void ApplyArpeggiatorRecord(int slot, Handle record)
{
    // Ownership has already passed to this function, so a record for a slot outside 0 to 7 is
    // disposed here instead of leaking.
    if (slot < 0 || slot >= kArpeggiatorSlots) {
        DisposeHandle(record);
        return;
    }
    DisposeHandle(gArpeggiatorRecords[slot]);
    gArpeggiatorRecords[slot] = record;
}

UInt8 ArpeggiatorSlotMask()
{
    UInt8 mask = 0;
    for (int i = 0; i < kArpeggiatorSlots; ++i)
        if (gArpeggiatorRecords[i]) mask = static_cast<UInt8>(mask | (1u << i));
    return mask;
}

Size ArpeggiatorRecordSize(UInt16 version)
{
    if (version < 7) return 1278;
    if (version == 7) return 8446;
    if (version == 8) return 8478;
    if (version == 9) return 8738;
    if (version <= 11) return 8756;
    return 34900;
}

void DisposeArpeggiators()
{
    for (Handle& h : gArpeggiatorRecords) {
        DisposeHandle(h);
        h = nullptr;
    }
    DisposeHandle(gArpeggiatorTriggerTable);
    gArpeggiatorTriggerTable = nullptr;
}

UInt8 gMidiInputPortFlags[kMidiInputPortCount];
