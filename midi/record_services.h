#pragma once
// The least of the input ports' SysEx recording that the device layer needs: whether the port
// of a record input collects SysEx now, its capacity, its overflow flag and the messages it
// recorded. The input ports proper replace this file.

#include <vector>

#include "platform/toolbox/MacTypes.h"

struct RecordedSysEx {
    SInt32 tick = 0;
    std::vector<UInt8> data;  // the message after its F0, through its F7
};

// Opened by the recording between its punch-in and punch-out for the port of record input
// `slot`: complete messages of up to `capacity` bytes are kept. 0 closes it.
void SetSysExRecordCapacity(UInt32 slot, UInt32 capacity);
// 0 when the port of this record input collects no SysEx now.
UInt32 SysExRecordCapacity(UInt32 slot);
void FlagSysExOverflow(UInt32 slot);
bool SysExOverflowed(UInt32 slot);
void RecordSysExMessage(UInt32 slot, SInt32 tick, const UInt8* data, UInt32 length);
// The messages recorded since the last call, in order.
std::vector<RecordedSysEx> TakeRecordedSysEx(UInt32 slot);
