#include "midi/transport_services.h"

#include "platform/toolbox/MacMemory.h"

#include <chrono>
#include <cmath>
#include <thread>

Handle gEnginePlaySectionHandle = nullptr;
SectionHeader* gEnginePlaySection = nullptr;
Handle gEngineSectionChain = nullptr;

SInt32 gTimingPPQ = 384;
UInt8 gSmpteRateIndex = 3;
double gSecondsPerSubframe = 1.0 / 2400.0;

UInt8 gDefaultOutputKind = 22;
UInt8 gDefaultOutputChannel = 0;
UInt8 gDefaultMidiChannel = 0;

double SubframesPerSecond(UInt8 rateIndex)
{
    switch (rateIndex) {
    case 0: return 1920.0;
    case 1: return 2000.0;
    case 2: return 2397.6;
    default: return 2400.0;
    }
}

Handle gArpeggiatorRecords[kArpeggiatorSlots] = {};
Handle gArpeggiatorTriggerTable = nullptr;

void ApplyArpeggiatorRecord(int slot, Handle record)
{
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
