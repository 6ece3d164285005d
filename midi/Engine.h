#pragma once
// The MIDI engine as the rest of the program sees it: the section it plays, its lock, whether
// the transport runs, the tempo scale and the per-tempo timing tables, and the default output
// of new tracks. The engine's own parts have their headers beside this one (MidiClock.h,
// Scheduler.h, Transport.h, MidiMessages.h, MidiDevices.h).

#include <atomic>

#include "platform/toolbox/MacTypes.h"

struct SectionHeader;

// The section the MIDI engine plays, and the head of its chain of sections.
extern Handle gEnginePlaySectionHandle;
extern SectionHeader* gEnginePlaySection;
extern Handle gEngineSectionChain;

// The engine lock word, taken by an owner id; 0 = free.
extern std::atomic<SInt32> gEngineLock;
SInt32 LockEngine(std::atomic<SInt32>* lock, UInt32 ownerId, SInt32 tries);
void UnlockEngine(std::atomic<SInt32>* lock, SInt32 token);
// Takes the engine lock for an owner, waiting at most `milliseconds`; the token for
// UnlockEngine, or -1 on time-out.
SInt32 LockEngineBounded(std::atomic<SInt32>* lock, UInt32 ownerId, UInt32 milliseconds);
// How long the user-interface thread waits for the engine or the audio side.
constexpr UInt32 kEngineWaitMilliseconds = 1000;

// Non-zero while the transport runs.
extern UInt8 gTransportRunning;
void StopTransport();

// The global tempo scale (2048 = unity) and the scaled tempo, clamped to 120..4500.
extern UInt16 gTempoScale;
UInt16 ScaleTempo(SInt16 tempo, UInt16 factor);

constexpr int kMinTempo = 120;
constexpr int kMaxTempo = 4500;
constexpr int kTempoTableEntries = kMaxTempo - kMinTempo + 1;  // 4381

// The resolution the timing tables are built for, the SMPTE frame-rate code (0 = 24, 1 = 25,
// 2 = 30 drop-frame, 3 = 30 frames per second), and the two per-tempo tables of the MIDI clock,
// entry i for tempo 120 + i: 16.16 microseconds per tick, and 16.16 SMPTE subframes (1/80
// frame) per tick. BuildTickPeriodTable builds both for gTimingPPQ and gSmpteRateIndex.
extern SInt32 gTimingPPQ;
extern UInt8 gSmpteRateIndex;
extern double gSecondsPerSubframe;
extern UInt32 gTickPeriodTable[kTempoTableEntries];
extern UInt32 gSubframeStepTable[kTempoTableEntries];
double SubframesPerSecond(UInt8 rateIndex);
void BuildTickPeriodTable();

// Output ports: the defaults of new tracks and the normalisation of legacy port kinds.
extern UInt8 gDefaultOutputKind;
extern UInt8 gDefaultOutputChannel;
extern UInt8 gDefaultMidiChannel;
void NormalizeOutputPort(UInt8* kind, UInt8* port, UInt8 channel);
