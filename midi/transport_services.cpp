#include "midi/transport_services.h"

#include <chrono>
#include <cmath>
#include <thread>

Handle gEnginePlaySectionHandle = nullptr;
SectionHeader* gEnginePlaySection = nullptr;
Handle gEngineSectionChain = nullptr;

SInt32 gTimingPPQ = 384;
UInt8 gSmpteRateIndex = 3;
double gSecondsPerSubframe = 1.0 / 2400.0;
UInt32 gTickPeriodTable[kTempoTableEntries];
UInt32 gMicrosecondTable[kTempoTableEntries];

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

Handle gArpeggiatorBlock = nullptr;

UInt8 gMidiInputPortFlags[kMidiInputPortCount];
