#pragma once
// The audio engine's channels and the render chain. Every sound source of an engine run (an
// audio track, an instrument track, a further output pair of a multi-output instrument, the
// plug-in strip of a mixer channel, an aux bus or the master) is an EngineChannel. A driver
// reaches its channels through a singly linked chain whose head is the driver's master
// channel; RenderChannelChain renders one sub-block of every channel of a chain into one half
// of the channels' double buffers while the driver's output routine writes the other half.
//
// Fields that another thread changes while a channel renders (the mixer's gains, the user
// interface's flags, the mix target's lock, the meters) are atomics read with relaxed order;
// everything else is written only by the channel's own core, or while the drivers are stopped.

#include <atomic>
#include <cstddef>

#include "platform/toolbox/MacTypes.h"

struct AudioDriver;
struct EngineChannel;
struct PluginInstance;
struct RecordStream;
struct RegionStream;
struct WorkerNode;

constexpr int kMaxEngineChannels = 128;
constexpr int kMaxAuxBusses = 8;
constexpr int kBusChannelSlots = kMaxAuxBusses + 1;  // the busses 1..8, then the master
constexpr int kMaxMemberChannels = 32;
constexpr int kMaxSideChains = 16;
constexpr int kMaxSends = 8;
constexpr SInt32 kUnityGain = 32768;

// Bits of EngineChannel::flags.
constexpr UInt32 kChannelAudible = 0x04;          // without it the channel renders silence
constexpr UInt32 kChannelIgnoresVolumeAutomation = 0x08;
constexpr UInt32 kChannelNoAudioUnderInput = 0x10;  // region audio is not mixed under recorded input
constexpr UInt32 kChannelMasterChainOff = 0x20;   // on the master: its own plug-in chain is not run

// One aux send of a channel; a bus of 0 ends the list. The level, pan and gains change while
// the channel plays (the mixer's push, send automation) and the bus is cleared by a stop, so
// those are atomics; copies take their values.
struct SendEntry {
    std::atomic<UInt8> bus{0};  // 1-based aux bus
    UInt8 postFader = 0;
    std::atomic<SInt16> pan{64};
    std::atomic<UInt32> level{0};      // 0..32768
    std::atomic<SInt32> gainLeft{0};   // 1/32768
    std::atomic<SInt32> gainRight{0};

    SendEntry() = default;
    SendEntry(UInt8 b, UInt8 post, SInt16 p, UInt32 l, SInt32 gl, SInt32 gr)
        : bus(b), postFader(post), pan(p), level(l), gainLeft(gl), gainRight(gr)
    {
    }
    SendEntry(const SendEntry& o) { *this = o; }
    SendEntry& operator=(const SendEntry& o)
    {
        bus.store(o.bus.load(std::memory_order_relaxed), std::memory_order_relaxed);
        postFader = o.postFader;
        pan.store(o.pan.load(std::memory_order_relaxed), std::memory_order_relaxed);
        level.store(o.level.load(std::memory_order_relaxed), std::memory_order_relaxed);
        gainLeft.store(o.gainLeft.load(std::memory_order_relaxed), std::memory_order_relaxed);
        gainRight.store(o.gainRight.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
};

// The plug-in stage of a channel: the chain it runs and how the chain's output is mixed with
// the channel's dry input (the layout codes of ChannelProcessing.h).
struct PluginStage {
    PluginInstance* chain = nullptr;
    void (*sendRoutine)(struct MidiMessage*, UInt8) = nullptr;
    SInt32 audioInputs = 0;
    SInt32 outputs = 0;
    SInt32 layout = 0;
    UInt8 isInstrument = 0;
    UInt8 flags = 0;        // bit 1 ReWire source, bit 2 a record-armed track plays into it
    UInt8 busy = 0;
    UInt16 outputCount = 0;
    UInt16 inputCount = 0;
    UInt16 port = 0;
    void* host = nullptr;   // the plug-in host's stage of a hosted instrument channel (PluginChannels.h)
};

// A channel's own disk read request (the stream that fills it arrives with region playback).
struct ReadRequest {
    std::atomic<SInt32> state{0};
};

// The routine the engine worker calls when a source half has been read: (channel, half, the
// half's buffer, its valid flag) -> result.
using RefillRoutine = OSErr (*)(EngineChannel* channel, UInt32 half, void* buffer, UInt8 valid);

struct EngineChannel {
    PluginInstance* instrument = nullptr;
    SInt32 streamChannels = 2;
    UInt16 outputBits = 16;
    float sampleRate = 44100.0f;
    void* sourceHalf[2] = {nullptr, nullptr};
    void* primedSource = nullptr;
    void* currentRegion = nullptr;
    Handle regionList = nullptr;
    EngineChannel* next = nullptr;
    EngineChannel* directOut = nullptr;
    EngineChannel* members[kMaxMemberChannels] = {};
    EngineChannel* sideChains[kMaxSideChains] = {};
    void* pluginOutput[2] = {nullptr, nullptr};
    void* output[2] = {nullptr, nullptr};
    void* preFaderCopy = nullptr;
    UInt8* readPointer = nullptr;
    UInt32 halfIndex = 0;
    RefillRoutine refill = nullptr;
    ReadRequest readRequest;
    std::atomic<UInt8> halfValid[2] = {0, 0};
    UInt8 looped = 0;
    std::atomic<UInt8> idle{0};
    UInt8 outputPair = 0;
    std::atomic<UInt32> flags{0};
    UInt32 stride = 0;
    SInt16 processBits = 16;
    Handle automation = nullptr;
    const UInt8* automationCursor = nullptr;       // record inside `automation`
    const UInt8* automationCycleCursor = nullptr;
    SInt64 automationOrigin = 0;                   // the timeline's frame at position 0
    SInt64 position = 0;
    SInt64 cycleStart = 0;
    SInt64 cycleEnd = 0;
    SInt64 loopEnd = 0;
    std::atomic<SInt32> peakLeft{0};
    std::atomic<SInt32> peakRight{0};
    // The same peaks for the Mixer window's meters, which read them at their own pace.
    std::atomic<SInt32> stripPeakLeft{0};
    std::atomic<SInt32> stripPeakRight{0};
    AudioDriver* driver = nullptr;
    Handle section = nullptr;
    Handle leaderSection = nullptr;
    SendEntry sends[kMaxSends];
    std::atomic<SInt32> gainLeft{kUnityGain};
    std::atomic<SInt32> gainRight{kUnityGain};
    SInt32 previousGainLeft = kUnityGain;
    SInt32 previousGainRight = -1;
    std::atomic<SInt32> volumeGain{kUnityGain};
    std::atomic<SInt16> pan{64};
    SInt16 mixerChannel = -1;
    SInt16 subBlocksLeft = 0;
    SInt16 subBlocksPerHalf = 0;
    UInt16 frames = 0;
    float inputScale = 1.0f;
    float wetScale = 1.0f;
    std::atomic<SInt32> mixLock{0};
    std::atomic<SInt32> automationLock{0};
    SInt32 latency = 0;
    SInt32 latencyAlign = 0;
    SInt32 latencyDone = 0;
    RecordStream* recordStream = nullptr;
    UInt8 reverse = 0;
    // Plain bytes the render reads together share one aligned word with no atomic in it: a load
    // the compiler widens over them must not touch a flag another thread stores.
    alignas(4) UInt8 auxBus = 0;
    UInt8 stripOf = 0;
    UInt8 clipped = 0;
    UInt8 fadeState = 0;
    std::atomic<UInt8> outputValid[2] = {0, 0};
    std::atomic<UInt8> silent{0};
    // Set by the render when a refill could not be posted, cleared by the worker that refills.
    std::atomic<UInt8> readStall{0};
    UInt8 streaming = 0;
    UInt8 live = 0;
    UInt8 preview = 0;
    UInt8 waitingForStart = 0;
    UInt8 needsLoop = 0;
    UInt8 master = 0;
    UInt8 summedToMaster = 0;
    UInt8 coreIndex = 0;

    // Channel processing.
    PluginStage* pluginStage = nullptr;
    UInt32 silenceFrames = 0;
    UInt32 silenceReload = 0;
    UInt8 changedVolume[kMaxSends + 1] = {};
    UInt8 changedPan[kMaxSends + 1] = {};

    // Profiling (only while "Strict Plug-In Time Enforcement" is on).
    UInt64 lastNanoseconds = 0;
    UInt64 largestNanoseconds = 0;
    UInt32 timedCalls = 0;
    double totalNanoseconds = 0.0;

    // The run's bookkeeping: the track the channel plays (its section's track index and
    // number), the stall counter, the refill callbacks still pending per half, the clip watch of
    // a monitored input, and the carry-over buffer of a driver whose callbacks are shorter than
    // an engine buffer.
    SInt16 trackIndex = -1;
    SInt16 trackNumber = -1;
    UInt32 stallCount = 0;
    std::atomic<UInt8> callbackPending[2] = {0, 0};
    UInt32 clipFrames = 0;
    UInt32 clipLimit = 0;
    void* carryOver = nullptr;
    void* inputBuffer = nullptr;  // a monitored input adapted to the channel's channel count
    UInt32 carryFrames = 0;
    UInt32 bytesPerOutputFrame = 4;
    UInt32 outputBytes = 0;      // bytes of one output buffer
    UInt32 sourceBytes = 0;      // bytes of one source half

    // Region playback: the walk over the track's regions that refills the source halves.
    RegionStream* regionStream = nullptr;
};

// The bytes of one sample on a processing path of `bits`: 1 up to 8, 2 up to 16, else 4.
inline UInt32 BytesPerSampleForBits(SInt32 bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }
inline bool IsFloatPath(const EngineChannel* c) { return c->processBits > 16; }
inline bool IsBusOrStrip(const EngineChannel* c) { return c->auxBus != 0 || c->stripOf != 0; }

// The channel tables (one of each in the program).
extern EngineChannel* gEngineChannels[kMaxEngineChannels];
extern SInt32 gEngineChannelCount;
extern EngineChannel* gAuxBusChannels[kBusChannelSlots];
// The chain head whose rendering advances gEngineSamplePosition.
extern EngineChannel* gClockChannel;
extern std::atomic<SInt64> gEngineSamplePosition;
// Core workers that have not finished the current buffer; -1 when none is outstanding.
extern std::atomic<SInt32> gPendingSlices;
// Bit 1 (kEngineDrain): set while the engine stops; every render then marks all channels idle.
extern std::atomic<UInt8> gEngineDrainFlags;
constexpr UInt8 kEngineDrain = 0x02;
// Core workers in use; 0 renders on the driver's thread.
extern UInt8 gCoreCount;
// The warm-up countdown set by StartAudioEngine (2) and counted down by EngineWarmUpStep.
extern std::atomic<SInt32> gStartCountdown;
// The transport holds the audio start (synchronised starts wait while it is set).
extern std::atomic<UInt8> gAudioStartHeld;
// The run's MIDI is clocked by the audio buffers (every run mode but 5).
extern UInt8 gMidiAudioClocked;

// A core's scratch set for the plug-in stage: float buffers of one sub-block, inputs first.
struct CoreScratch {
    UInt16 inputs = 0;
    UInt16 outputs = 0;
    float** buffers = nullptr;
};
extern CoreScratch* gCoreScratch;  // gCoreScratchCount entries: 0 the finishing pass, 1..n the cores
extern SInt32 gCoreScratchCount;

// The output routine of a driver: writes one channel's finished output half into the device.
// A half of -1 reads the channel's carry-over buffer.
using ChannelOutputRoutine = void (*)(EngineChannel* channel, SInt32 half, void* argument);

// Renders one sub-block of every channel of the chain that belongs to `core` (1-based core
// worker number; 0 the finishing pass with the once-per-buffer work; negative every channel).
// With an output routine, every channel's finished output half is written first.
void RenderChannelChain(EngineChannel* head, ChannelOutputRoutine routine, void* argument, WorkerNode* refillWorker,
                        SInt32 core);
// The master's sum of the channels before it in the chain that play to its output pair.
void SumIntoMaster(EngineChannel* head, EngineChannel* master, SInt32 half);

void SetChannelIdle(EngineChannel* channel, bool idle);
// Live channels, channels with a record stream, members and strips keep running through a stop.
bool ChannelNeedsInput(const EngineChannel* channel);
// Called by the driver while it waits for the engine: primes both halves, then pre-rolls the
// channels with plug-in delay; true once every channel is ready.
bool EngineWarmUpStep(EngineChannel* head, UInt32 frames);
void AdvanceClockChannel(EngineChannel* channel, UInt32 frames);
void AdvanceEngineClock(UInt32 frames);

// The next channel record of a run (zeroed), or null at 128; the caller counts it.
EngineChannel* AllocEngineChannel();
// The error for a failed allocation: the memory error, else -108 below 128 channels, else 116.
OSErr EngineChannelAllocError();
// Spreads a channel over the core workers: n < 0 takes the next of a round-robin.
void AssignChannelCore(EngineChannel* channel, SInt32 n);
void ResetCoreRoundRobin();
// Resets a record to its defaults (the record itself stays allocated).
void ZeroEngineChannel(EngineChannel* channel);

// Requests the refill of a source half through the refill worker (inline without one); non-zero
// when the stream reports the end of its material.
OSErr RequestHalfRefill(EngineChannel* channel, UInt32 half, WorkerNode* refillWorker);

// Adds (or, for the first contributor of the buffer, copies) a stereo or mono block into a
// target channel's output half. 16-bit targets add with saturation.
void MixIntoTarget(const void* samples, EngineChannel* target, SInt32 gainLeft, SInt32 gainRight, SInt32 channels,
                   SInt32 half, UInt32 frames);
void MixFloatIntoTarget(const float* samples, EngineChannel* target, float gainLeft, float gainRight, SInt32 channels,
                        SInt32 half, UInt32 frames);

// Frees the channel records and the bus records (at quit, and between tests).
void DisposeEngineChannelTables();
