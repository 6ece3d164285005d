/*
 * Renders a linked chain of audio channels one buffer at a time, writing into two output halves in
 * turn. RenderChannelChain walks the chain: source channels read sub-blocks from a two-half source
 * buffer, strips and busses work on what was mixed into them, and the master sums the channels
 * ahead of it, so chain order matters. A half's outputValid flag tells the mix functions whether
 * to add or overwrite, and with core workers a per-channel spin lock guards that step. Before
 * playback, EngineWarmUpStep must be called until it returns true; it primes two sub-blocks and
 * then runs off plug-in latency.
 */
#include "audio/EngineChannel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/AudioDriver.h"
#include "audio/ChannelProcessing.h"
#include "audio/MixerValues.h"
#include "audio/PluginChannels.h"
#include "audio/Profiling.h"
#include "audio/RecordInput.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "audio/Workers.h"
#include "platform/toolbox/MacMemory.h"

// Slots stay allocated when the count drops, so an entry at or beyond gEngineChannelCount may
// still be non-null and is reused by AllocEngineChannel.
EngineChannel* gEngineChannels[kMaxEngineChannels] = {};
SInt32 gEngineChannelCount = 0;
EngineChannel* gAuxBusChannels[kBusChannelSlots] = {};
EngineChannel* gClockChannel = nullptr;
std::atomic<SInt64> gEngineSamplePosition{0};
std::atomic<SInt32> gPendingSlices{-1};
std::atomic<UInt8> gEngineDrainFlags{0};
// Zero means no core workers: channels then get no core from AssignChannelCore, and mixing takes
// no locks.
UInt8 gCoreCount = 0;
// Counts warm-up calls that still prime sub-blocks; at zero EngineWarmUpStep goes on to latency
// pre-roll.
std::atomic<SInt32> gStartCountdown{0};
std::atomic<UInt8> gAudioStartHeld{0};
UInt8 gMidiAudioClocked = 0;
CoreScratch* gCoreScratch = nullptr;
SInt32 gCoreScratchCount = 0;

namespace {

UInt32 gCoreRoundRobin = 0;

// Spins until the lock goes from 0 to 1. The acquire here pairs with the release in
// ReleaseMixLock, which is why outputValid and the samples can be touched with relaxed or plain
// accesses while the lock is held.
void TakeMixLock(EngineChannel* t)
{
    SInt32 expected = 0;
    while (!t->mixLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        expected = 0;
}
void ReleaseMixLock(EngineChannel* t) { t->mixLock.store(0, std::memory_order_release); }

// With core workers, a target on a core receives nothing and every contribution holds the
// target's lock.
bool MayMixInto(const EngineChannel* t) { return gCoreCount == 0 || t->coreIndex == 0; }

inline SInt16 Saturate16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

}  // namespace

// Returns a channel to its constructed state at the same address, so pointers to it stay usable.
// The stage pointer is saved around the destructor and put back; every other field starts afresh.
void ZeroEngineChannel(EngineChannel* channel)
{
    PluginStage* stage = channel->pluginStage;  // a stage stays with its channel across runs
    channel->~EngineChannel();
    new (channel) EngineChannel();
    channel->pluginStage = stage;
}

// Hands out the slot at gEngineChannelCount but does not raise the count. The caller must do that
// once the channel is in use, or the next call resets and returns the same channel. Null means the
// table is full or memory ran out.
EngineChannel* AllocEngineChannel()
{
    if (gEngineChannelCount >= kMaxEngineChannels) return nullptr;
    EngineChannel*& slot = gEngineChannels[gEngineChannelCount];
    if (!slot) slot = new (std::nothrow) EngineChannel();
    if (!slot) return nullptr;
    ZeroEngineChannel(slot);
    return slot;
}

// Meant for use right after AllocEngineChannel returned null. A Memory Manager error wins;
// otherwise free room in the table means the allocation itself failed, and a full table gives 116.
OSErr EngineChannelAllocError()
{
    if (const OSErr e = MemError(); e != noErr) return e;
    return gEngineChannelCount < kMaxEngineChannels ? memFullErr : 116;
}

// Cores are numbered from 1, as coreIndex 0 marks a channel that belongs to no worker. With
// gCoreCount 4, n = 5 gives 5 % 4 + 1 = 2. A negative n takes the next core in rotation.
void AssignChannelCore(EngineChannel* channel, SInt32 n)
{
    if (gCoreCount == 0) return;
    if (n < 0) n = static_cast<SInt32>(gCoreRoundRobin++);
    channel->coreIndex = static_cast<UInt8>(n % gCoreCount + 1);
}

void ResetCoreRoundRobin() { gCoreRoundRobin = 0; }

// The Mixer's meters follow the same peaks on their own pair.
void RaiseStripPeaks(EngineChannel* c, SInt32 l, SInt32 r)
{
    if (l > c->stripPeakLeft.load(std::memory_order_relaxed)) c->stripPeakLeft.store(l, std::memory_order_relaxed);
    if (r > c->stripPeakRight.load(std::memory_order_relaxed)) c->stripPeakRight.store(r, std::memory_order_relaxed);
}

// Going idle also sets silent at once instead of waiting for RenderChannelChain to copy it.
// Clearing both valid flags keeps old samples out of the next sum, and the peaks drop to zero.
// Waking a channel changes only the two flags.
void SetChannelIdle(EngineChannel* channel, bool idle)
{
    channel->idle.store(idle, std::memory_order_relaxed);
    channel->silent.store(idle, std::memory_order_relaxed);
    if (idle) {
        channel->outputValid[0].store(0, std::memory_order_relaxed);
        channel->outputValid[1].store(0, std::memory_order_relaxed);
        channel->peakLeft.store(0, std::memory_order_relaxed);
        channel->peakRight.store(0, std::memory_order_relaxed);
    }
}

bool ChannelNeedsInput(const EngineChannel* channel)
{
    return channel->live || channel->recordStream || channel->leaderSection || channel->stripOf;
}

// A null channel counts as running forward; only a reversed clock channel moves the position back.
void AdvanceClockChannel(EngineChannel* channel, UInt32 frames)
{
    if (channel && channel->reverse) gEngineSamplePosition.fetch_sub(frames, std::memory_order_relaxed);
    else gEngineSamplePosition.fetch_add(frames, std::memory_order_relaxed);
}

void AdvanceEngineClock(UInt32 frames) { gEngineSamplePosition.fetch_add(frames, std::memory_order_relaxed); }

// Refills one source half, on the worker if there is one, otherwise directly in this call. The
// pending flag goes up before the work is handed over, so a reader can tell that the half is not
// finished yet.
OSErr RequestHalfRefill(EngineChannel* channel, UInt32 half, WorkerNode* refillWorker)
{
    if (!channel->refill) return noErr;
    channel->callbackPending[half].store(1, std::memory_order_release);
    if (refillWorker) {
        // A full ring is reported by the post; the channel's read then stalls.
        if (PostWorkerJob(channel, kJobRefillDone0 + half, refillWorker) != noErr) channel->readStall = 1;
        return noErr;
    }
    const OSErr e = channel->refill(channel, half, channel->sourceHalf[half], channel->halfValid[half].load());
    channel->callbackPending[half].store(0, std::memory_order_release);
    return e;
}

// Mixes 16-bit samples into one half of a target's interleaved stereo output. A mono source feeds
// the same sample to both sides. Gains have 15 fractional bits: a sample of 1000 at gain 16384
// becomes (1000 * 16384) >> 15 = 500. Nothing happens if the target or its buffer is missing, or
// if the target sits on a worker core.
void MixIntoTarget(const void* samples, EngineChannel* target, SInt32 gainLeft, SInt32 gainRight, SInt32 channels,
                   SInt32 half, UInt32 frames)
{
    if (!target || !target->output[half] || !MayMixInto(target)) return;
    if (IsFloatPath(target)) {
        // A 16-bit contribution into a float target: 1/32768 full scale.
        const auto* s = static_cast<const SInt16*>(samples);
        auto* d = static_cast<float*>(target->output[half]);
        // One factor of 32768 takes out the gain's scale, the other brings the sample to +/-1.0:
        // sample 16384 at gain 32768 gives 0.5.
        const float gl = static_cast<float>(gainLeft) / (32768.0f * 32768.0f);
        const float gr = static_cast<float>(gainRight) / (32768.0f * 32768.0f);
        if (gCoreCount) TakeMixLock(target);
        // The first contribution to a half overwrites it and later ones add, so buffers need no
        // clearing. The flag must be read under the lock: two cores that both saw 0 would each
        // overwrite, and one contribution would be lost.
        const bool add = target->outputValid[half].load(std::memory_order_relaxed) != 0;
        for (UInt32 i = 0; i < frames; ++i) {
            const float l = s[channels == 1 ? i : 2 * i] * gl;
            const float r = s[channels == 1 ? i : 2 * i + 1] * gr;
            if (add) {
                d[2 * i] += l;
                d[2 * i + 1] += r;
            } else {
                d[2 * i] = l;
                d[2 * i + 1] = r;
            }
        }
        target->outputValid[half].store(1, std::memory_order_relaxed);
        if (gCoreCount) ReleaseMixLock(target);
        return;
    }
    const auto* s = static_cast<const SInt16*>(samples);
    auto* d = static_cast<SInt16*>(target->output[half]);
    if (gCoreCount) TakeMixLock(target);
    const bool add = target->outputValid[half].load(std::memory_order_relaxed) != 0;
    const bool unity = gainLeft == kUnityGain && gainRight == kUnityGain;
    for (UInt32 i = 0; i < frames; ++i) {
        SInt32 l = s[channels == 1 ? i : 2 * i];
        SInt32 r = s[channels == 1 ? i : 2 * i + 1];
        if (!unity) {
            l = (l * gainLeft) >> 15;
            r = (r * gainRight) >> 15;
        }
        // Clipping happens per contribution, not on the final sum: 30000 + 5000 is held at 32767,
        // and a following -10000 then gives 22767 rather than 25000.
        if (add) {
            d[2 * i] = Saturate16(d[2 * i] + l);
            d[2 * i + 1] = Saturate16(d[2 * i + 1] + r);
        } else {
            d[2 * i] = Saturate16(l);
            d[2 * i + 1] = Saturate16(r);
        }
    }
    target->outputValid[half].store(1, std::memory_order_relaxed);
    if (gCoreCount) ReleaseMixLock(target);
}

// The float counterpart of MixIntoTarget, with the same overwrite-or-add rule and lock. Here gains
// are plain factors, so 1.0 leaves the level unchanged.
void MixFloatIntoTarget(const float* samples, EngineChannel* target, float gainLeft, float gainRight, SInt32 channels,
                        SInt32 half, UInt32 frames)
{
    if (!target || !target->output[half] || !MayMixInto(target)) return;
    if (gCoreCount) TakeMixLock(target);
    const bool add = target->outputValid[half].load(std::memory_order_relaxed) != 0;
    if (IsFloatPath(target)) {
        auto* d = static_cast<float*>(target->output[half]);
        for (UInt32 i = 0; i < frames; ++i) {
            const float l = samples[channels == 1 ? i : 2 * i] * gainLeft;
            const float r = samples[channels == 1 ? i : 2 * i + 1] * gainRight;
            d[2 * i] = add ? d[2 * i] + l : l;
            d[2 * i + 1] = add ? d[2 * i + 1] + r : r;
        }
    } else {
        auto* d = static_cast<SInt16*>(target->output[half]);
        for (UInt32 i = 0; i < frames; ++i) {
            // For a 16-bit target the scaled value is cut toward zero and then clamped: 0.5
            // becomes 16384, while 1.0 becomes 32768 and is stored as 32767.
            const auto l = static_cast<SInt32>(samples[channels == 1 ? i : 2 * i] * gainLeft * 32768.0f);
            const auto r = static_cast<SInt32>(samples[channels == 1 ? i : 2 * i + 1] * gainRight * 32768.0f);
            d[2 * i] = Saturate16(add ? d[2 * i] + l : l);
            d[2 * i + 1] = Saturate16(add ? d[2 * i + 1] + r : r);
        }
    }
    target->outputValid[half].store(1, std::memory_order_relaxed);
    if (gCoreCount) ReleaseMixLock(target);
}

// Builds half r of the master from the channels between head and master that share its output
// pair, raises their meters and runs the master's own processing in place. The walk ends at the
// master, so a channel placed after it is not heard through it.
void SumIntoMaster(EngineChannel* head, EngineChannel* master, SInt32 r)
{
    // Marks the half as empty so that the first channel summed overwrites the previous mix.
    master->outputValid[r].store(0, std::memory_order_relaxed);
    bool any = false;
    const UInt32 frames = master->frames;
    for (EngineChannel* c = head; c && c != master; c = c->next) {
        if (!c->output[r] || !c->outputValid[r].load(std::memory_order_relaxed) || c->outputPair != master->outputPair)
            continue;
        if (IsFloatPath(c)) {
            const auto* s = static_cast<const float*>(c->output[r]);
            float pl = 0.0f, pr = 0.0f;
            for (UInt32 i = 0; i < frames; ++i) {
                pl = std::max(pl, std::abs(s[2 * i]));
                pr = std::max(pr, std::abs(s[2 * i + 1]));
            }
            MixFloatIntoTarget(s, master, 1.0f, 1.0f, 2, r, frames);
            c->summedToMaster = 1;
            // Meters use the 16-bit scale for both sample formats, so a float peak of 1.0 or more
            // reads 32767.
            const auto ml = static_cast<SInt32>(std::min(pl * 32768.0f, 32767.0f));
            const auto mr = static_cast<SInt32>(std::min(pr * 32768.0f, 32767.0f));
            if (ml > c->peakLeft.load(std::memory_order_relaxed)) c->peakLeft.store(ml, std::memory_order_relaxed);
            if (mr > c->peakRight.load(std::memory_order_relaxed)) c->peakRight.store(mr, std::memory_order_relaxed);
            RaiseStripPeaks(c, ml, mr);
        } else {
            const auto* s = static_cast<const SInt16*>(c->output[r]);
            MixIntoTarget(s, master, kUnityGain, kUnityGain, 2, r, frames);
            SInt32 pl = 0, pr = 0;
            for (UInt32 i = 0; i < frames; ++i) {
                // Widening before abs lets -32768 become 32768, which is then capped at 32767 to
                // match the float meters.
                pl = std::max<SInt32>(pl, std::min<SInt32>(std::abs(static_cast<SInt32>(s[2 * i])), 32767));
                pr = std::max<SInt32>(pr, std::min<SInt32>(std::abs(static_cast<SInt32>(s[2 * i + 1])), 32767));
            }
            if (pl > c->peakLeft.load(std::memory_order_relaxed)) c->peakLeft.store(pl, std::memory_order_relaxed);
            if (pr > c->peakRight.load(std::memory_order_relaxed)) c->peakRight.store(pr, std::memory_order_relaxed);
            RaiseStripPeaks(c, pl, pr);
        }
        any = true;
        // The half has been used up. Clearing the flag makes the next contribution to this channel
        // overwrite it and keeps the same audio from being summed twice.
        c->outputValid[r].store(0, std::memory_order_relaxed);
    }
    // Records in half 0 whether any channel contributed; the processing call below names that same
    // half as its source.
    master->halfValid[0].store(any, std::memory_order_relaxed);
    AdvanceAutomationWithoutAudio(master, frames);
    if (!(master->flags.load(std::memory_order_relaxed) & kChannelMasterChainOff) && master->output[r])
        ProcessEngineChannel(master, master->output[r], master->output[r], frames, kUnityGain, 0);
}

namespace {

// The sub-block bookkeeping and stages of a track, member, live or preview channel.
void RenderSourceChannel(EngineChannel* c, SInt32 r, WorkerNode* refillWorker, ProfilePass* pass)
{
    // This return comes before the countdown is touched, so the read position stands still while
    // the stream is held.
    if (c->regionStream && HoldStreamForRestart(c)) {
        // Its halves are being read again after an edit: the channel plays silence meanwhile.
        RunGainStage(c, nullptr, r, false, c->streamChannels);
        return;
    }
    const bool hasSource = c->sourceHalf[0] != nullptr;
    SInt16 n = static_cast<SInt16>(c->subBlocksLeft - 1);
    if (hasSource) {
        if (n == 0) {
            // The next half was never requested successfully, so there is nothing to go on to.
            // Returning before subBlocksLeft is stored leaves the channel at this boundary.
            if (c->readStall) {
                PostEngineError(47);
                return;
            }
            const UInt32 old = c->halfIndex;
            c->halfIndex ^= 1;
            if (RequestHalfRefill(c, old, refillWorker) != noErr) return;
            n = c->subBlocksPerHalf;
        } else if (c->readStall) {
            ++c->stallCount;
            // A stalled refill is asked for again only while more than four sub-blocks remain
            // before the boundary.
            if (n > 4) RequestHalfRefill(c, c->halfIndex ^ 1, refillWorker);
        }
    }
    if (c->recordStream && c->needsLoop) ProcessRecordInput(c, c->recordStream, r);
    UInt32 half = c->halfIndex;
    const UInt8* block = nullptr;
    if (hasSource) {
        // The read crosses into the other half one step before halfIndex changes, so the old half
        // is not refilled until after its last block has been rendered.
        if (n == 1) {
            half = c->halfIndex ^ 1;
            block = static_cast<const UInt8*>(c->sourceHalf[half]);
            // The worker has not finished refilling the half the render goes into: counted, and
            // the half plays as it stands.
            if (c->callbackPending[half].load(std::memory_order_acquire)) ++c->stallCount;
        } else {
            block = c->readPointer + c->stride;
        }
        c->subBlocksLeft = n;
        c->readPointer = const_cast<UInt8*>(block);
    }
    // For a record channel only the position advances here; ProcessRecordInput has done its audio
    // work, either above or in the output pass of RenderChannelChain.
    if (c->recordStream) return;
    const void* samples = ProcessEngineChannel(c, block, c->pluginOutput[r], c->frames, kUnityGain, half);
    // The valid flag follows the half that the block came from. An active hosted stage counts as
    // sound even with no source block.
    const bool valid = (block && c->halfValid[half].load(std::memory_order_relaxed)) || HostedStageActive(c);
    RunGainStage(c, samples, r, valid, c->streamChannels);
    (void)pass;
}

}  // namespace

// One engine buffer: the finished output halves go to the routine first, then the chain renders
// new ones. A core of -1 renders channels of every coreIndex, 0 those without a worker, and 1 or
// more those of that worker. Only a core below 1 copies idle into silent and flips renderHalf at
// the end.
void RenderChannelChain(EngineChannel* head, ChannelOutputRoutine routine, void* argument, WorkerNode* refillWorker,
                        SInt32 core)
{
    if (!head) return;
    const bool drain = (gEngineDrainFlags.load(std::memory_order_acquire) & kEngineDrain) != 0;
    const SInt32 savedSlices = gPendingSlices.load(std::memory_order_relaxed);
    // A negative slice count is held at 0 during the render and put back at the end; a count of 0
    // or more is left as it is.
    const bool restoreSlices = savedSlices < 0;
    if (restoreSlices) gPendingSlices.store(0, std::memory_order_relaxed);

    if (core < 1 || drain) {
        for (EngineChannel* c = head; c; c = c->next) {
            // Draining makes the whole chain idle before anything is delivered or rendered,
            // whichever core this call is for.
            if (drain) {
                c->idle.store(1, std::memory_order_relaxed);
                c->peakLeft.store(0, std::memory_order_relaxed);
                c->peakRight.store(0, std::memory_order_relaxed);
            }
            if (core < 1) c->silent.store(c->idle.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
    }
    AudioDriver* driver = head->driver;
    const SInt32 r = driver ? driver->renderHalf : 0;

    if (routine && driver) {
        // Delivery and rendering keep separate half indices, so the routine gets the half that
        // outputHalf names and not necessarily the one about to be rendered.
        const SInt32 o = driver->outputHalf;
        for (EngineChannel* c = head; c; c = c->next) {
            if (c->recordStream && !c->needsLoop) ProcessRecordInput(c, c->recordStream, o);
            if (!c->silent.load(std::memory_order_relaxed)) routine(c, o, argument);
        }
        driver->outputHalf = o ^ 1;
    }

    const bool profiling = ProfilingOn();
    for (EngineChannel* c = head; c; c = c->next) {
        // An idle channel is still rendered while one of its members is active. The member list
        // ends at its first null entry.
        if (c->idle.load(std::memory_order_relaxed)) {
            bool memberActive = false;
            for (int m = 0; m < kMaxMemberChannels && c->members[m]; ++m)
                if (!c->members[m]->idle.load(std::memory_order_relaxed)) {
                    memberActive = true;
                    break;
                }
            if (!memberActive) continue;
        }
        if (core >= 0 && c->coreIndex != core) continue;
        if (c->waitingForStart) {
            if (gAudioStartHeld.load(std::memory_order_relaxed) && !c->preview) {
                c->outputValid[r ^ 1].store(0, std::memory_order_relaxed);
                continue;
            }
            c->waitingForStart = 0;
            c->silenceFrames = c->silenceReload = 0;
            // Priming left the read pointer of a waiting channel on its first sub-block. One
            // stride back lets the usual advance in RenderSourceChannel land on that block, so its
            // start is not skipped.
            if (!c->preview && c->readPointer) {
                c->readPointer -= c->stride;
                c->subBlocksLeft = static_cast<SInt16>(c->subBlocksLeft + 2);
            }
        }
        ProfilePass pass;
        const bool timed = profiling && gPendingEngineError.load(std::memory_order_relaxed) == 0;
        if (timed) ProfileChannelTime(c, &pass, kProfileStart);
        if (!IsBusOrStrip(c) && !c->master) RenderSourceChannel(c, r, refillWorker, &pass);
        if (IsBusOrStrip(c) && !c->master) RenderBusChannel(c, r);
        if (c->master) SumIntoMaster(head, c, r);
        if (timed && gPendingEngineError.load(std::memory_order_relaxed) == 0) ProfileChannelTime(c, &pass, kProfileStop);
    }

    if (restoreSlices) gPendingSlices.store(savedSlices, std::memory_order_relaxed);
    // Worker calls leave the half alone; if they flipped it too, channels of one buffer would end
    // up in different halves.
    if (core < 1 && driver) driver->renderHalf = r ^ 1;
}

namespace {

// The latency parity of a pre-render: the half a channel pre-rolled by its plug-in delay lands
// its first audible sub-block in.
SInt32 LatencyParity(SInt32 latency, SInt32 offset, UInt32 frames)
{
    if (frames == 0) return 0;
    return static_cast<SInt32>(((latency - 1 + offset + static_cast<SInt32>(frames)) / static_cast<SInt32>(frames)) & 1);
}

// Pre-roll still to do in whole buffers, rounded up: latency 1000 with 512 frames needs 2, and 1
// once 512 frames are done.
SInt32 RemainingPreRoll(const EngineChannel* c, UInt32 frames)
{
    const SInt32 left = c->latency - c->latencyDone;
    if (left == 0 || frames == 0) return 0;
    const SInt32 a = left < 0 ? -left : left;
    return (a + static_cast<SInt32>(frames) - 1) / static_cast<SInt32>(frames);
}

bool PrimeEligible(const EngineChannel* c)
{
    return c->driver && c->section && !c->idle.load(std::memory_order_relaxed);
}

// Renders one channel alone (detached from its chain) for one pre-roll buffer.
void PreRollAlone(EngineChannel* c, SInt32 renderHalf, UInt32 frames)
{
    EngineChannel* next = c->next;
    EngineChannel* clock = gClockChannel;
    c->next = nullptr;
    if (c->driver) c->driver->renderHalf = renderHalf;
    c->latencyDone += static_cast<SInt32>(frames);
    gClockChannel = nullptr;
    RenderChannelChain(c, nullptr, nullptr, nullptr, -1);
    c->next = next;
    gClockChannel = clock;
}

// Puts drivers back to half 0 and renders the first sub-block of each eligible channel that has a
// source. Returns false as soon as an engine error is pending, leaving the rest of the chain
// unprimed.
bool PrimeFirstSubBlock(EngineChannel* head)
{
    for (EngineChannel* c = head; c; c = c->next) {
        if (!PrimeEligible(c)) continue;
        c->driver->renderHalf = 0;
        c->driver->outputHalf = 0;
        c->primedSource = c->sourceHalf[0];
        const bool waits = c->waitingForStart && !c->preview;
        // A channel that starts now moves on to its second sub-block, which PrimeSecondSubBlock
        // reads. A waiting channel stays at the start of the half.
        c->readPointer = static_cast<UInt8*>(c->sourceHalf[0]) + (waits || !c->sourceHalf[0] ? 0 : c->stride);
        if (c->latency) c->latencyDone = 0;
        if (waits || c->recordStream || !c->sourceHalf[0]) continue;
        const SInt32 half = LatencyParity(c->latency, 0, c->frames);
        const void* s = ProcessEngineChannel(c, c->primedSource, c->pluginOutput[0], c->frames, kUnityGain, 0);
        if (const SInt16 e = gPendingEngineError.load(std::memory_order_relaxed); e != 0) return false;
        RunGainStage(c, s, half, c->halfValid[0].load(std::memory_order_relaxed) != 0, c->streamChannels);
    }
    return true;
}

void PrimeSecondSubBlock(EngineChannel* head)
{
    for (EngineChannel* c = head; c; c = c->next) {
        if (!PrimeEligible(c) || (c->waitingForStart && !c->preview) || c->recordStream || !c->sourceHalf[0]) continue;
        const SInt32 half = LatencyParity(c->latency, static_cast<SInt32>(c->frames), c->frames);
        const void* s = ProcessEngineChannel(c, c->readPointer, c->pluginOutput[1], c->frames, kUnityGain, 0);
        RunGainStage(c, s, half, c->halfValid[0].load(std::memory_order_relaxed) != 0, c->streamChannels);
    }
}

// Strips are handled in the first pass over the chain and busses in the second. Latency still open
// on either is run off before its primed half is rendered.
void PrimeStripsAndBusses(EngineChannel* head, bool second)
{
    for (int pass = 0; pass < 2; ++pass) {
        const bool busses = pass == 1;
        for (EngineChannel* c = head; c; c = c->next) {
            if (c->master || (busses ? c->auxBus == 0 : c->stripOf == 0)) continue;
            c->silent.store(c->idle.load(std::memory_order_relaxed), std::memory_order_relaxed);
            if (c->waitingForStart || !c->driver) continue;
            c->silenceFrames += static_cast<UInt32>(c->latencyAlign);
            const SInt32 saved = c->driver->renderHalf;
            while (c->latency > 0 && c->latencyDone < c->latency) PreRollAlone(c, RemainingPreRoll(c, c->frames) & 1, c->frames);
            c->driver->renderHalf = saved;
            // The second pass renders the half the channels' second sub-blocks were primed into:
            // rendered again into the first, the bus would hand that second one on as the sends
            // left it, without its plug-ins, volume and pan.
            RenderBusChannel(c, second ? saved ^ 1 : saved);
            if (busses) c->latencyAlign = 0;
        }
    }
}

}  // namespace

// Called once per buffer until it returns true. A countdown of 2 primes the first sub-block on one
// call and the second on the next; later calls pre-roll latency. With latencies 1000 and 300 at
// 512 frames, the first of these rolls only the longer channel, the second rolls both, and the
// step is then ready.
bool EngineWarmUpStep(EngineChannel* head, UInt32 frames)
{
    if (!head) return true;
    SInt32 countdown = gStartCountdown.load(std::memory_order_relaxed);
    if (countdown > 0) {
        gStartCountdown.store(--countdown, std::memory_order_relaxed);
        if (countdown > 0) {
            if (!PrimeFirstSubBlock(head)) {
                PostEngineError(gPendingEngineError.load());
                return false;
            }
            PrimeStripsAndBusses(head, false);
        } else {
            PrimeSecondSubBlock(head);
            PrimeStripsAndBusses(head, true);
        }
        return false;
    }
    SInt32 maxRemaining = 0;
    for (EngineChannel* c = head; c; c = c->next) maxRemaining = std::max(maxRemaining, RemainingPreRoll(c, frames));
    bool ready = true;
    for (EngineChannel* c = head; c; c = c->next) {
        if (c->master) {
            // The master is summed only if the channels before it have covered their latency, and
            // then for both halves, so playback starts with two finished buffers.
            if (ready) {
                SumIntoMaster(head, c, 0);
                SumIntoMaster(head, c, 1);
                if (c->latencyDone < c->latency) c->latencyDone += static_cast<SInt32>(frames);
            }
            continue;
        }
        if (IsBusOrStrip(c)) continue;
        if (c->recordStream) c->latency = 0;
        // Channels with the longest delay still to cover pre-roll first, so that every channel
        // finishes its pre-roll in the same buffer.
        if (c->latency > 0 && c->latencyDone < c->latency && RemainingPreRoll(c, frames) >= maxRemaining)
            PreRollAlone(c, maxRemaining & 1, frames);
        ready = ready && c->latencyDone >= c->latency;
    }
    return ready;
}

// Goes through the whole tables rather than up to the count, as unused slots can still own a
// channel. The stage is deleted separately because the channel's destructor does not free it,
// which ZeroEngineChannel depends on.
void DisposeEngineChannelTables()
{
    for (EngineChannel*& c : gEngineChannels) {
        if (c) {
            delete c->pluginStage;
            delete c;
        }
        c = nullptr;
    }
    for (EngineChannel*& c : gAuxBusChannels) {
        if (c) {
            delete c->pluginStage;
            delete c;
        }
        c = nullptr;
    }
    gEngineChannelCount = 0;
    gClockChannel = nullptr;
}
