#include "audio/RegionStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "audio/EngineChannel.h"
#include "audio/RunControl.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileLayer.h"
#include "songdb/Conductor.h"
#include "songdb/SongRecords.h"

namespace {

constexpr UInt32 kRawBytes = 64 * 1024;

// Figures of the streams released so far.
std::atomic<UInt32> gReleasedRefills{0};
std::atomic<UInt32> gReleasedLate{0};
std::atomic<UInt64> gReleasedWorst{0};

UInt32 EngineSampleBytes(const EngineChannel* c) { return IsFloatPath(c) ? 4 : 2; }

AudioRegion* RegionOf(const RegionStream* s, SInt32 i)
{
    return i >= 0 && i < CountRegionRecords(s->regions) ? RegionAt(s->regions, i) : nullptr;
}

void RaiseMax(std::atomic<UInt64>& a, UInt64 v)
{
    UInt64 old = a.load(std::memory_order_relaxed);
    while (v > old && !a.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
    }
}

// Sets the stream to read region i from its byte `offset` on.
void EnterRegion(RegionStream* s, SInt32 i, UInt32 offset)
{
    AudioRegion* r = RegionOf(s, i);
    s->region = r ? i : -1;
    if (!r) return;
    s->regionBytesLeft = r->byteLength > offset ? r->byteLength - offset : 0;
    s->filePosition = static_cast<SInt64>(r->fileOffset) + offset;
    SampleStream& k = s->converter;
    const SInt16 bits = r->bits ? r->bits : s->format.bits;
    k.sourceFormat = s->format.format;
    k.sourceBits = bits;
    k.channels = static_cast<SInt16>(std::clamp<SInt32>(r->channels ? r->channels : s->format.channels, 1, 2));
    k.ratio = s->engineRate > 0 && r->rate > 0 ? r->rate / s->engineRate : 1.0f;
    k.position = 0;
    k.carryCount = 0;
    k.leftoverCount = 0;
    k.sourceFrame = 0;
    k.loadedEnd = -1;
}

// The region after i in playing order, -1 after the last. A prepared list says where the
// play turns: the region that ends a repeat pass goes back by its repeat link once its counter
// has run out (and counts down by taking its next link before that); a region that ends the
// pass ends the material unless the run cycles or the track loops.
SInt32 NextRegion(RegionStream* s, SInt32 i)
{
    AudioRegion* r = RegionOf(s, i);
    if (!r) return -1;
    // A link of 0 is a region that loops onto itself; only a prepared cycling list has one (a
    // plain list may hold records whose link was never set).
    SInt32 step = r->nextLink != 0 || s->cycling ? r->nextLink : 1;
    if (s->repeats && (r->flags & kRegionLast)) {
        if (r->repeatCounter > 0) {
            --r->repeatCounter;
        } else {
            r->repeatCounter = r->repeatCount;
            step = r->repeatLink;
        }
    } else if (!s->cycling && (r->flags & kRegionStopsPass)) {
        return -1;
    }
    const SInt32 next = i + step;
    return next >= 0 && next < CountRegionRecords(s->regions) ? next : -1;
}

void ZeroFrames(void* out, UInt32 at, UInt32 frames, UInt32 channels, UInt32 sampleBytes)
{
    std::memset(static_cast<UInt8*>(out) + static_cast<size_t>(at) * channels * sampleBytes, 0,
                static_cast<size_t>(frames) * channels * sampleBytes);
}

}  // namespace

void SeekRegionStream(RegionStream* s, SInt64 frame)
{
    s->leadInFrames = frame < 0 ? -frame : 0;
    if (frame < 0) frame = 0;
    SInt64 start = 0, end = 0;
    // Region positions are frames at the track's rate; the engine may run at another.
    const float trackRate = s->trackRate > 0 ? s->trackRate : s->engineRate;
    const SInt64 trackFrame = s->engineRate > 0 && trackRate > 0 && trackRate != s->engineRate
                                  ? static_cast<SInt64>(static_cast<double>(frame) * trackRate / s->engineRate)
                                  : frame;
    const SInt32 i = FindRegionAtTime(s->regions, trackFrame, &start, &end);
    if (i < 0) {
        s->region = -1;
        return;
    }
    const AudioRegion* r = RegionOf(s, i);
    EnterRegion(s, i, static_cast<UInt32>(trackFrame - start) * r->bytesPerFrame);
}

OSErr RefillRegionHalf(EngineChannel* c, UInt32 half, void* buffer, UInt8 valid)
{
    (void)valid;
    RegionStream* s = c->regionStream;
    if (!s || !buffer) return noErr;
    const auto began = std::chrono::steady_clock::now();
    const UInt32 channels = static_cast<UInt32>(c->streamChannels);
    const UInt32 sampleBytes = EngineSampleBytes(c);
    const bool floats = IsFloatPath(c);
    UInt32 filled = 0;
    bool any = false;
    // Regions entered since the last frame was written: a loop of empty regions ends the
    // material rather than the refill.
    SInt32 hops = 0;
    const SInt32 hopLimit = 2 * CountRegionRecords(s->regions) + 2;
    while (filled < s->halfFrames) {
        const UInt32 room = s->halfFrames - filled;
        if (s->leadInFrames > 0) {
            const UInt32 n = static_cast<UInt32>(std::min<SInt64>(s->leadInFrames, room));
            ZeroFrames(buffer, filled, n, channels, sampleBytes);
            s->leadInFrames -= n;
            filled += n;
            continue;
        }
        if (s->region < 0) {
            ZeroFrames(buffer, filled, room, channels, sampleBytes);
            break;
        }
        const AudioRegion* r = RegionOf(s, s->region);
        if (!r) {
            s->region = -1;
            continue;
        }
        const UInt32 bpf = r->bytesPerFrame ? r->bytesPerFrame : 1;
        if (s->regionBytesLeft < bpf) {
            EnterRegion(s, ++hops > hopLimit ? -1 : NextRegion(s, s->region), 0);
            continue;
        }
        hops = 0;
        const AudioFileEntry* e = AudioFileEntryAt(r->fileIndex);
        const bool silent = (r->flags & (kRegionHidden | kRegionOffline)) || !e || !e->openFile;
        SampleStream& k = s->converter;
        if (silent) {
            // A gap, or a file that is not there: silence for the region's frames (at the
            // engine's rate).
            const UInt32 regionFrames = s->regionBytesLeft / bpf;
            const UInt32 outFrames = std::max<UInt32>(1, static_cast<UInt32>(regionFrames / k.ratio));
            const UInt32 n = std::min(room, outFrames);
            UInt32 used = n == outFrames ? regionFrames : std::min<UInt32>(regionFrames, static_cast<UInt32>(n * k.ratio));
            s->regionBytesLeft -= std::max<UInt32>(used, 1) * bpf;
            ZeroFrames(buffer, filled, n, channels, sampleBytes);
            filled += n;
            continue;
        }
        // Enough source frames for the room left (one more for the interpolation), whole
        // frames, within the raw buffer and the region.
        UInt32 want = static_cast<UInt32>(static_cast<double>(room) * k.ratio) + 2;
        want = std::min(want, s->rawBytes / bpf);
        SInt32 count = static_cast<SInt32>(std::min<UInt32>(want * bpf, s->regionBytesLeft / bpf * bpf));
        const OSErr err = ReadFileBytesAt(static_cast<FileHandle>(e->openFile), s->filePosition, &count, s->raw);
        if (count <= 0) {
            // The file ends before the region does (it was cut behind the program's back).
            if (err != noErr && err != eofErr) PostEngineError(err);
            s->regionBytesLeft = 0;
            continue;
        }
        k.outputFormat = floats ? kFormat23lf : kFormatSowt;
        k.outputBits = floats ? 32 : 16;
        k.outputCapacity = room;
        UInt8* out = static_cast<UInt8*>(buffer) + static_cast<size_t>(filled) * channels * sampleBytes;
        const SInt64 before = k.sourceFrame;
        if (ConvertSamples(&k, s->raw, static_cast<UInt32>(count), out) != noErr) {
            // A format the converter cannot take plays as silence.
            s->regionBytesLeft = 0;
            continue;
        }
        const UInt32 consumed = static_cast<UInt32>(k.sourceFrame - before);
        const UInt32 bytes = std::min(consumed * bpf, s->regionBytesLeft);
        s->filePosition += bytes;
        s->regionBytesLeft -= bytes;
        if (floats) {
            // The converter's floats have the scale of 16-bit samples; the engine's full scale is 1.0.
            float* f = reinterpret_cast<float*>(out);
            for (UInt32 i = 0; i < k.outputFrames * channels; ++i) f[i] *= 1.0f / 32768.0f;
        }
        filled += k.outputFrames;
        any = any || k.outputFrames > 0;
        if (consumed == 0 && k.outputFrames == 0) s->regionBytesLeft = 0;  // nothing more comes of it
    }
    c->halfValid[half].store(any ? 1 : 0, std::memory_order_release);
    c->readStall = 0;
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
    s->refills.fetch_add(1, std::memory_order_relaxed);
    RaiseMax(s->worstRefillNanoseconds, static_cast<UInt64>(took.count()));
    return noErr;
}

namespace {

OSErr OpenStream(EngineChannel* c, Handle audioState, SInt64 startFrame, bool cycling, bool repeats)
{
    if (!audioState || GetHandleSize(audioState) < kChannelAudioStateSize) return noErr;
    Handle regions = GetBlockSlot(audioState, kAudioStateRegions);
    if (!regions || !RegionListHasAudio(regions)) return noErr;
    auto* s = new (std::nothrow) RegionStream();
    if (!s) return memFullErr;
    c->regionStream = s;
    s->regions = regions;
    s->cycling = cycling;
    s->repeats = repeats;
    std::memcpy(&s->format, *audioState + kAudioStateFormat, sizeof s->format);
    s->engineRate = c->sampleRate;
    std::memcpy(&s->trackRate, *audioState + kAudioStateRate, sizeof s->trackRate);
    s->rawBytes = kRawBytes;
    OSErr e = noErr;
    s->raw = static_cast<UInt8*>(NewLockedBuffer(kRawBytes, &e));
    if (!s->raw) return e;
    c->streamChannels = std::clamp<SInt32>(s->format.channels, 1, 2);
    const UInt32 frames = c->frames ? c->frames : 256;
    const UInt32 subBlocks = std::max<UInt32>(4, kStreamHalfFrames / frames);
    s->halfFrames = subBlocks * frames;
    c->stride = frames * static_cast<UInt32>(c->streamChannels) * EngineSampleBytes(c);
    c->sourceBytes = subBlocks * c->stride;
    for (void*& h : c->sourceHalf) {
        if (!h) h = NewLockedBuffer(c->sourceBytes, &e);
        if (!h) return e;
    }
    c->subBlocksPerHalf = static_cast<SInt16>(subBlocks);
    c->subBlocksLeft = static_cast<SInt16>(subBlocks);
    c->halfIndex = 0;
    c->readPointer = static_cast<UInt8*>(c->sourceHalf[0]);
    c->streaming = 1;
    c->refill = RefillRegionHalf;
    SeekRegionStream(s, startFrame);
    // Both halves are read before the run starts; from then on the engine worker reads ahead.
    RefillRegionHalf(c, 0, c->sourceHalf[0], 0);
    RefillRegionHalf(c, 1, c->sourceHalf[1], 0);
    return noErr;
}

}  // namespace

OSErr OpenRegionStream(EngineChannel* c, Handle audioState, SInt64 startFrame)
{
    return OpenStream(c, audioState, startFrame, false, false);
}

OSErr OpenRegionStreamForPass(EngineChannel* c, Handle audioState, const RegionPass& pass)
{
    if (!audioState || GetHandleSize(audioState) < kChannelAudioStateSize) return noErr;
    Handle regions = GetBlockSlot(audioState, kAudioStateRegions);
    if (!regions || !RegionListHasAudio(regions)) return noErr;
    float rate = 0.0f;
    std::memcpy(&rate, *audioState + kAudioStateRate, sizeof rate);
    if (rate <= 0) rate = c->sampleRate;
    const bool looped = pass.looped && pass.endTick > 1;
    const bool cycles = pass.cycles && pass.cycleEndTick > pass.startTick;
    SInt32 cycleEnd = pass.cycleEndTick;
    if (const OSErr err = PrepareRegionsForPlayback(regions, rate, pass.startTick, &cycleEnd, pass.endTick, looped, cycles);
        err != noErr)
        return err;
    // A looped track starts where its loop is at the start tick.
    SInt32 start = std::max<SInt32>(1, pass.startTick);
    if (looped) start = (start - 1) % (pass.endTick - 1) + 1;
    const SInt64 frame = TicksToSamples(start, c->sampleRate) - TicksToSamples(1, c->sampleRate);
    return OpenStream(c, audioState, frame, looped || cycles, looped && cycles);
}

void ReleaseRegionStream(EngineChannel* c)
{
    RegionStream* s = c->regionStream;
    if (!s) return;
    // A refill the worker still has queued finishes before its stream goes (the run has drained,
    // so none is posted any more).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((c->callbackPending[0].load() || c->callbackPending[1].load()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    gReleasedRefills.fetch_add(s->refills.load());
    gReleasedLate.fetch_add(c->stallCount);
    RaiseMax(gReleasedWorst, s->worstRefillNanoseconds.load());
    FreeLockedBuffer(s->raw);
    delete s;
    c->regionStream = nullptr;
    c->streaming = 0;
}

RegionStreamTotals RegionStreamFigures()
{
    RegionStreamTotals t{gReleasedRefills.load(), gReleasedLate.load(), gReleasedWorst.load()};
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        const EngineChannel* c = gEngineChannels[i];
        if (!c || !c->regionStream) continue;
        t.refills += c->regionStream->refills.load();
        t.lateRefills += c->stallCount;
        t.worstRefillNanoseconds = std::max(t.worstRefillNanoseconds, c->regionStream->worstRefillNanoseconds.load());
    }
    return t;
}

void ResetRegionStreamFigures()
{
    gReleasedRefills = 0;
    gReleasedLate = 0;
    gReleasedWorst = 0;
}
