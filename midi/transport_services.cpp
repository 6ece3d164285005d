#include "midi/transport_services.h"

#include "platform/toolbox/MacMemory.h"

#include <chrono>
#include <cmath>
#include <thread>

Handle gEnginePlaySectionHandle = nullptr;
SectionHeader* gEnginePlaySection = nullptr;
Handle gEngineSectionChain = nullptr;
std::atomic<SInt32> gEngineLock{0};
UInt8 gTransportRunning = 0;
UInt16 gTempoScale = 2048;

SInt32 gTimingPPQ = 384;
UInt8 gSmpteRateIndex = 3;
double gSecondsPerSubframe = 1.0 / 2400.0;
UInt32 gTickPeriodTable[kTempoTableEntries];
UInt32 gMicrosecondTable[kTempoTableEntries];

UInt8 gDefaultOutputKind = 22;
UInt8 gDefaultOutputChannel = 0;
UInt8 gDefaultMidiChannel = 0;

SInt32 LockEngine(std::atomic<SInt32>* lock, UInt32 ownerId, SInt32 tries)
{
    const bool wait = tries == 0;
    SInt32 left = wait ? 999 : tries;
    for (;;) {
        SInt32 expected = 0;
        if (lock->compare_exchange_strong(expected, static_cast<SInt32>(ownerId))) return 0;
        if (--left > 0) {
            std::this_thread::yield();
            continue;
        }
        if (!wait) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        left = 999;
    }
}

void UnlockEngine(std::atomic<SInt32>* lock, SInt32 token)
{
    if (token >= 0) lock->store(0);
}

void StopTransport()
{
    gTransportRunning = 0;
}

UInt16 ScaleTempo(SInt16 tempo, UInt16 factor)
{
    if (factor == 0) factor = gTempoScale;
    SInt32 v = (static_cast<SInt32>(tempo) * factor + 1024) >> 11;
    if (v < kMinTempo) v = kMinTempo;
    if (v > kMaxTempo) v = kMaxTempo;
    return static_cast<UInt16>(v);
}

double SubframesPerSecond(UInt8 rateIndex)
{
    switch (rateIndex) {
    case 0: return 1920.0;
    case 1: return 2000.0;
    case 2: return 2397.6;
    default: return 2400.0;
    }
}

void BuildTickPeriodTable()
{
    const double subframesPerSecond = SubframesPerSecond(gSmpteRateIndex);
    gSecondsPerSubframe = 1.0 / subframesPerSecond;
    const SInt32 ppq = gTimingPPQ > 0 ? gTimingPPQ : 384;
    for (int i = 0; i < kTempoTableEntries; ++i) {
        const SInt64 tempo = kMinTempo + i;
        const SInt64 ticksPerMinute = (ppq * tempo) / 10;
        // 65536 x seconds per tick / seconds per subframe, multiplied out so that whole results
        // stay whole.
        gTickPeriodTable[i] =
            static_cast<UInt32>(65536.0 * 60.0 * subframesPerSecond / static_cast<double>(ticksPerMinute));
    }
}

void BuildMicrosecondTable()
{
    const SInt32 ppq = gTimingPPQ > 0 ? gTimingPPQ : 384;
    for (int i = 0; i < kTempoTableEntries; ++i) {
        const SInt64 tempo = kMinTempo + i;
        const SInt64 ticksPerMinute = (ppq * tempo) / 10;
        gMicrosecondTable[i] = static_cast<UInt32>(60000000 / ticksPerMinute);
    }
}

void NormalizeOutputPort(UInt8* kind, UInt8* port, UInt8 channel)
{
    (void)port;
    (void)channel;
    if (*kind >= 7 && *kind <= 10) *kind = static_cast<UInt8>(*kind - 7);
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
