#include "audio/RegionStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "audio/ChannelProcessing.h"
#include "audio/EngineChannel.h"
#include "audio/RunControl.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileLayer.h"
#include "songdb/Conductor.h"
#include "midi/Engine.h"
#include "songdb/SongModel.h"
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

// The timeline frame (at the engine's rate) where region i starts.
SInt64 RegionStartFrame(const RegionStream* s, SInt32 i)
{
    SInt64 start = 0;
    for (SInt32 k = 0; k < i && k < CountRegionRecords(s->regions); ++k) start += RegionAt(s->regions, k)->length;
    const float trackRate = s->trackRate > 0 ? s->trackRate : s->engineRate;
    if (s->engineRate > 0 && trackRate > 0 && trackRate != s->engineRate)
        start = static_cast<SInt64>(static_cast<double>(start) * s->engineRate / trackRate);
    return start;
}

void NoteTurn(RegionStream* s, UInt32 half, UInt32 at, SInt64 frame)
{
    s->linear = frame;
    UInt8& n = s->turnCount[half];
    if (n == kMaxStreamTurns) --n;  // loops shorter than a quarter half: the last turns count
    s->turns[half][n++] = StreamTurn{at, frame};
}

// The timeline frame that plays at frame `at` of half h.
SInt64 FrameInHalf(const RegionStream* s, UInt32 h, UInt32 at)
{
    SInt64 frame = s->halfStart[h];
    UInt32 from = 0;
    for (UInt8 i = 0; i < s->turnCount[h]; ++i)
        if (s->turns[h][i].at <= at) {
            frame = s->turns[h][i].frame;
            from = s->turns[h][i].at;
        }
    return frame + (at - from);
}

// A frame the play has moved on to, brought back into the pass where it turns.
SInt64 WrapForPass(const RegionStream* s, SInt64 f)
{
    if (!s->prepared || f < 0) return f;
    const float rate = s->engineRate;
    if (s->pass.looped) {
        const SInt64 length = RegionFrameOfTick(s->pass.endTick, rate);
        return length > 0 ? f % length : f;
    }
    if (s->pass.cycles) {
        const SInt64 a = RegionFrameOfTick(s->pass.startTick, rate), b = RegionFrameOfTick(s->pass.cycleEndTick, rate);
        if (b > a && f >= b) return a + (f - a) % (b - a);
    }
    return f;
}

// One half's walk over the regions; the caller keeps edits off the list meanwhile.
void WalkHalf(EngineChannel* c, UInt32 half, void* buffer);

}  // namespace

void SeekRegionStream(RegionStream* s, SInt64 frame)
{
    s->linear = frame;
    s->leadInFrames = frame < 0 ? -frame : 0;
    if (frame < 0) frame = 0;
    SInt64 start = 0, end = 0;
    // Region positions are frames at the track's rate; the engine may run at another.
    const float trackRate = s->trackRate > 0 ? s->trackRate : s->engineRate;
    const SInt64 trackFrame = s->engineRate > 0 && trackRate > 0 && trackRate != s->engineRate
                                  ? static_cast<SInt64>(static_cast<double>(frame) * trackRate / s->engineRate)
                                  : frame;
    s->reversePos = static_cast<double>(trackFrame);
    const SInt32 i = FindRegionAtTime(s->regions, trackFrame, &start, &end);
    if (i < 0) {
        s->region = -1;
        return;
    }
    const AudioRegion* r = RegionOf(s, i);
    EnterRegion(s, i, static_cast<UInt32>(trackFrame - start) * r->bytesPerFrame);
}

SInt64 ConvertIntoEngineBuffer(SampleStream& k, const void* raw, UInt32 count, void* buffer, UInt32 filled,
                               UInt32 room, UInt32 channels, bool floats)
{
    k.outputFormat = floats ? kFormat23lf : kFormatSowt;
    k.outputBits = floats ? 32 : 16;
    k.outputCapacity = room;
    UInt8* out = static_cast<UInt8*>(buffer) + static_cast<size_t>(filled) * channels * (floats ? 4 : 2);
    const SInt64 before = k.sourceFrame;
    if (ConvertSamples(&k, raw, count, out) != noErr) return -1;
    if (floats) {
        // The converter's floats have the scale of 16-bit samples; the engine's full scale is 1.0.
        float* f = reinterpret_cast<float*>(out);
        for (UInt32 i = 0; i < k.outputFrames * channels; ++i) f[i] *= 1.0f / 32768.0f;
    }
    return k.sourceFrame - before;
}

OSErr RefillRegionHalf(EngineChannel* c, UInt32 half, void* buffer, UInt8 valid)
{
    (void)valid;
    RegionStream* s = c->regionStream;
    if (!s || !buffer) return noErr;
    // An edit of the list may be under way: the refill waits for it (edits take far less than
    // a half plays); one that would not end leaves the half silent.
    s->walking.store(1);
    if (s->editing.load()) {
        s->walking.store(0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (s->editing.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        s->walking.store(1);
        if (s->editing.load()) {
            s->walking.store(0);
            c->halfValid[half].store(0, std::memory_order_release);
            return noErr;
        }
    }
    // A refill queued before a restart read this half again already.
    if (!s->discard[half].exchange(0)) WalkHalf(c, half, buffer);
    s->walking.store(0);
    return noErr;
}

namespace {

// One sample of a file as a float of full scale 1.0.
float DecodeSample(const UInt8* p, SampleClass cls, SInt32 bytes)
{
    switch (cls) {
    case kSampleUnsigned8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case kSampleBigInteger:
    case kSampleLittleInteger: {
        UInt32 u = 0;
        for (SInt32 i = 0; i < bytes; ++i) u = (u << 8) | (cls == kSampleBigInteger ? p[i] : p[bytes - 1 - i]);
        const SInt32 shift = 32 - 8 * bytes;
        return static_cast<float>(static_cast<SInt32>(u << shift)) / 2147483648.0f;
    }
    case kSampleBigFloat:
    case kSampleLittleFloat: {
        UInt8 q[4];
        for (int i = 0; i < 4; ++i) q[i] = cls == kSampleLittleFloat ? p[i] : p[3 - i];
        float f;
        std::memcpy(&f, q, 4);
        return f;
    }
    default: return 0.0f;
    }
}

// Reads track frames [from, from + count) of the regions into raw (gaps and missing files as
// silence); the frames read.
UInt32 ReadTimelineFrames(RegionStream* s, SInt64 from, UInt32 count, UInt32 bytesPerFrame, UInt8* raw)
{
    std::memset(raw, 0, static_cast<size_t>(count) * bytesPerFrame);
    SInt64 start = 0, end = 0;
    SInt32 i = FindRegionAtTime(s->regions, from, &start, &end);
    SInt64 at = from;
    while (i >= 0 && at < from + count) {
        const AudioRegion* r = RegionOf(s, i);
        if (!r) break;
        end = start + std::max<SInt64>(r->length, 0);
        const SInt64 to = std::min<SInt64>(end, from + count);
        const AudioFileEntry* e = AudioFileEntryAt(r->fileIndex);
        if (to > at && !(r->flags & (kRegionHidden | kRegionOffline)) && e && e->openFile && r->bytesPerFrame == bytesPerFrame) {
            SInt32 n = static_cast<SInt32>((to - at) * bytesPerFrame);
            ReadFileBytesAt(static_cast<FileHandle>(e->openFile), SInt64(r->fileOffset) + (at - start) * bytesPerFrame, &n,
                            raw + (at - from) * bytesPerFrame);
        }
        at = std::max(at, to);
        start = end;
        ++i;
        if (i >= CountRegionRecords(s->regions)) break;
    }
    return count;
}

// The half played backwards: track frames from reversePos down, each output frame the track
// frame nearest below its place (at the engine's rate), silence once the start is passed.
void WalkHalfReverse(EngineChannel* c, UInt32 half, void* buffer)
{
    RegionStream* s = c->regionStream;
    s->halfStart[half] = s->linear;
    s->turnCount[half] = 0;
    const UInt32 channels = static_cast<UInt32>(c->streamChannels);
    const bool floats = IsFloatPath(c);
    const SInt16 bits = s->format.bits > 0 ? s->format.bits : 16;
    const SInt32 sampleBytes = (bits + 7) / 8;
    const UInt32 fileChannels = static_cast<UInt32>(std::clamp<SInt32>(s->format.channels, 1, 8));
    const UInt32 bpf = static_cast<UInt32>(sampleBytes) * fileChannels;
    const SampleClass cls = SampleFormatClass(s->format.format, bits);
    const float trackRate = s->trackRate > 0 ? s->trackRate : s->engineRate;
    const double ratio = s->engineRate > 0 && trackRate > 0 ? trackRate / s->engineRate : 1.0;
    const UInt32 chunk = std::max<UInt32>(1, s->rawBytes / bpf);
    UInt32 filled = 0;
    bool any = false;
    while (filled < s->halfFrames) {
        if (s->reversePos < 1) {
            ZeroFrames(buffer, filled, s->halfFrames - filled, channels, floats ? 4 : 2);
            break;
        }
        // The frames below the cursor that this chunk covers.
        const SInt64 hi = static_cast<SInt64>(std::ceil(s->reversePos));
        const SInt64 lo = std::max<SInt64>(0, hi - chunk);
        ReadTimelineFrames(s, lo, static_cast<UInt32>(hi - lo), bpf, s->raw);
        while (filled < s->halfFrames && s->reversePos >= 1) {
            const SInt64 f = static_cast<SInt64>(std::ceil(s->reversePos)) - 1;
            if (f < lo) break;
            const UInt8* frame = s->raw + (f - lo) * bpf;
            for (UInt32 ch = 0; ch < channels; ++ch) {
                const float v = DecodeSample(frame + std::min(ch, fileChannels - 1) * sampleBytes, cls, sampleBytes);
                const size_t o = static_cast<size_t>(filled) * channels + ch;
                if (floats) static_cast<float*>(buffer)[o] = v;
                else static_cast<SInt16*>(buffer)[o] = static_cast<SInt16>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f));
            }
            any = true;
            ++filled;
            s->reversePos -= ratio;
        }
    }
    s->linear -= s->halfFrames;
    c->halfValid[half].store(any ? 1 : 0, std::memory_order_release);
    c->readStall = 0;
    s->refills.fetch_add(1, std::memory_order_relaxed);
}

void WalkHalf(EngineChannel* c, UInt32 half, void* buffer)
{
    RegionStream* s = c->regionStream;
    if (s->reverse) {
        WalkHalfReverse(c, half, buffer);
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    s->halfStart[half] = s->linear;
    s->turnCount[half] = 0;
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
            s->linear += n;
            continue;
        }
        if (s->region < 0) {
            ZeroFrames(buffer, filled, room, channels, sampleBytes);
            s->linear += room;
            break;
        }
        const AudioRegion* r = RegionOf(s, s->region);
        if (!r) {
            s->region = -1;
            continue;
        }
        const UInt32 bpf = r->bytesPerFrame ? r->bytesPerFrame : 1;
        if (s->regionBytesLeft < bpf) {
            const SInt32 from = s->region;
            const SInt32 next = ++hops > hopLimit ? -1 : NextRegion(s, from);
            EnterRegion(s, next, 0);
            if (next >= 0 && next != from + 1) NoteTurn(s, half, filled, RegionStartFrame(s, next));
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
            s->linear += n;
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
        const SInt64 taken = ConvertIntoEngineBuffer(k, s->raw, static_cast<UInt32>(count), buffer, filled, room,
                                                     channels, floats);
        if (taken < 0) {
            s->regionBytesLeft = 0;
            continue;
        }
        const UInt32 consumed = static_cast<UInt32>(taken);
        const UInt32 bytes = std::min(consumed * bpf, s->regionBytesLeft);
        s->filePosition += bytes;
        s->regionBytesLeft -= bytes;
        filled += k.outputFrames;
        s->linear += k.outputFrames;
        any = any || k.outputFrames > 0;
        if (consumed == 0 && k.outputFrames == 0) s->regionBytesLeft = 0;  // nothing more comes of it
    }
    c->halfValid[half].store(any ? 1 : 0, std::memory_order_release);
    c->readStall = 0;
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
    s->refills.fetch_add(1, std::memory_order_relaxed);
    RaiseMax(s->worstRefillNanoseconds, static_cast<UInt64>(took.count()));
}

OSErr OpenStream(EngineChannel* c, Handle audioState, SInt64 startFrame, bool cycling, bool repeats,
                 const RegionPass* pass)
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
    s->audioState = audioState;
    if (pass) {
        s->pass = *pass;
        s->prepared = true;
    }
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
    WalkHalf(c, 0, c->sourceHalf[0]);
    WalkHalf(c, 1, c->sourceHalf[1]);
    return noErr;
}

}  // namespace

void StartRegionStreamEarlier(EngineChannel* c, UInt32 frames)
{
    RegionStream* s = c ? c->regionStream : nullptr;
    if (!s || frames == 0) return;
    SeekRegionStream(s, s->halfStart[0] - static_cast<SInt64>(frames));
    WalkHalf(c, 0, c->sourceHalf[0]);
    WalkHalf(c, 1, c->sourceHalf[1]);
}

OSErr OpenRegionStream(EngineChannel* c, Handle audioState, SInt64 startFrame)
{
    return OpenStream(c, audioState, startFrame, false, false, nullptr);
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
    // What the pass was prepared with, for preparing the list again after an edit.
    RegionPass used = pass;
    used.looped = looped;
    used.cycles = cycles;
    return OpenStream(c, audioState, frame, looped || cycles, looped && cycles, &used);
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

// ---- Following edits of a playing track ------------------------------------------------------

std::atomic<bool> gStreamsPlayWithoutTransport{false};

namespace {

// The run plays: the transport's, or a scrub's.
bool StreamsPlay() { return gTransportRunning || gStreamsPlayWithoutTransport.load(); }

constexpr auto kRestartWait = std::chrono::milliseconds(500);

inline std::atomic_ref<UInt8> FadeRef(EngineChannel* c) { return std::atomic_ref<UInt8>(c->fadeState); }

// The channel of the running engine that plays the current track's regions.
EngineChannel* CurrentTrackStreamChannel()
{
    if (!gCurrentTrack || !gCurrentSectionHandle) return nullptr;
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (c && c->regionStream && c->section == gCurrentSectionHandle && c->trackNumber == gCurrentTrack->number)
            return c;
    }
    return nullptr;
}

// Keeps the engine worker off the stream's list: no refill starts from now on, and the one
// that may be running has finished.
void HoldWalk(RegionStream* s)
{
    s->editing.store(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (s->walking.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

// Takes the edited list of the track: the pieces of the pass are merged with the edit's
// changes and, for a prepared run, cut and linked for the pass again.
void TakeEditedList(RegionStream* s, Handle audioState)
{
    s->audioState = audioState;
    const bool usable = audioState && GetHandleSize(audioState) >= kChannelAudioStateSize;
    if (usable && s->prepared) TidyTrackRegions(audioState);
    Handle regions = usable ? GetBlockSlot(audioState, kAudioStateRegions) : nullptr;
    if (regions && s->prepared && RegionListHasAudio(regions)) {
        float rate = s->trackRate > 0 ? s->trackRate : s->engineRate;
        SInt32 cycleEnd = s->pass.cycleEndTick;
        if (const OSErr err = PrepareRegionsForPlayback(regions, rate, s->pass.startTick, &cycleEnd, s->pass.endTick,
                                                        s->pass.looped, s->pass.cycles);
            err != noErr)
            PostEngineError(err);
        regions = GetBlockSlot(audioState, kAudioStateRegions);
    }
    s->regions = regions && RegionListHasAudio(regions) ? regions : nullptr;
}

// Fades the channel out and holds it still at the render's next frame; false when the render
// did not get there in time (a device that stopped calling), and then nothing is left asked.
bool FreezeForRestart(EngineChannel* c)
{
    RegionStream* s = c->regionStream;
    // A stream held for a locate already stands still.
    if (s->restart.load(std::memory_order_acquire) == kRestartFrozen) return true;
    const UInt8 state = FadeRef(c).load();
    if (state == kFadeNone || state >= kFadeIn1) FadeRef(c).store(kFadeOutThenWait);
    s->restart.store(kRestartAsked, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + kRestartWait;
    while (s->restart.load(std::memory_order_acquire) != kRestartFrozen && StreamsPlay() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (s->restart.load(std::memory_order_acquire) == kRestartFrozen) return true;
    // The render did not get there; it must not stop later on its own.
    s->restart.store(kRestartNone, std::memory_order_release);
    const UInt8 now = FadeRef(c).load();
    if (now >= kFadeOut && now <= kFadeWaitRestart) FadeRef(c).store(kFadeNone);
    return false;
}

// A frozen channel plays on from timeline frame `frame` at the engine clock `now`: both halves
// are read from there, and the render fades in once they are.
void ResumeFrozenAt(EngineChannel* c, SInt64 frame, SInt64 now)
{
    RegionStream* s = c->regionStream;
    SeekRegionStream(s, frame);
    for (UInt32 h = 0; h < 2; ++h)
        if (c->callbackPending[h].load(std::memory_order_acquire)) s->discard[h].store(1);
    WalkHalf(c, 0, c->sourceHalf[0]);
    WalkHalf(c, 1, c->sourceHalf[1]);
    s->resumeClock.store(now);
    s->restarts.fetch_add(1, std::memory_order_relaxed);
    s->restart.store(kRestartReady, std::memory_order_release);
    const auto deadline = std::chrono::steady_clock::now() + kRestartWait;
    while (s->restart.load(std::memory_order_acquire) != kRestartNone && StreamsPlay() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// The end of an edit: the stream continues over the edited list. With `restart` the channel is
// held silent for a moment and both halves are read again from where the play is, so that the
// edit is heard at once; without it (or when the device does not call), the walk continues
// from where it stands and the edit is heard once the halves already read have played.
void ResumeAfterEdit(EngineChannel* c, Handle audioState, bool restart)
{
    RegionStream* s = c->regionStream;
    const bool frozen = restart && gTransportRunning && !c->idle.load() && !c->recordStream && FreezeForRestart(c);
    TakeEditedList(s, audioState);
    if (!frozen) {
        SeekRegionStream(s, WrapForPass(s, s->linear));
        return;
    }
    // The song went on while the channel stood still: the halves start where it is now.
    const SInt64 now = gEngineSamplePosition.load(std::memory_order_relaxed);
    ResumeFrozenAt(c, WrapForPass(s, s->frozenFrame.load() + (now - s->frozenClock.load())), now);
}

}  // namespace

bool HoldStreamForRestart(EngineChannel* c)
{
    RegionStream* s = c->regionStream;
    if (!s) return false;
    const UInt8 step = s->restart.load(std::memory_order_acquire);
    if (step == kRestartNone) return false;
    if (step == kRestartAsked) {
        // Fading out: the play goes on until the channel is silent.
        if (FadeRef(c).load() != kFadeWaitRestart) return false;
        // The frame the render would play next: after the sub-block it played last.
        const SInt16 n = c->subBlocksLeft;
        const UInt32 half = n == 1 ? c->halfIndex ^ 1 : c->halfIndex;
        const auto* base = static_cast<const UInt8*>(c->sourceHalf[half]);
        const UInt32 block = c->stride && c->readPointer >= base ? static_cast<UInt32>((c->readPointer - base) / c->stride) : 0;
        s->frozenFrame.store(FrameInHalf(s, half, (block + 1) * c->frames));
        s->frozenClock.store(gEngineSamplePosition.load(std::memory_order_relaxed));
        s->restart.store(kRestartFrozen, std::memory_order_release);
        return true;
    }
    if (step == kRestartFrozen) return true;
    // Ready: half 0 holds the play from the resume clock on; the buffers that passed since
    // are skipped, and the channel fades in.
    const SInt64 passed = gEngineSamplePosition.load(std::memory_order_relaxed) - s->resumeClock.load();
    const SInt32 blocks = static_cast<SInt32>(std::clamp<SInt64>(c->frames ? passed / c->frames : 0, 0, c->subBlocksPerHalf - 2));
    // The render plays block P + 1 - n of the half when n sub-blocks are left after this one.
    c->halfIndex = 0;
    c->readPointer = static_cast<UInt8*>(c->sourceHalf[0]) + static_cast<ptrdiff_t>(blocks - 1) * c->stride;
    c->subBlocksLeft = static_cast<SInt16>(c->subBlocksPerHalf - blocks + 2);
    FadeRef(c).store(kFadeIn1);
    s->restart.store(kRestartNone, std::memory_order_release);
    return false;
}

void SyncPlayingTrackEdit(UInt8 mode)
{
    EngineChannel* c = CurrentTrackStreamChannel();
    if (!c) return;
    RegionStream* s = c->regionStream;
    if (mode == 1) {
        if (s->editDepth++ == 0) {
            HoldWalk(s);
            // The edit works on the track's own list, not on the pieces the pass cut it into.
            if (s->prepared) TidyTrackRegions(gCurrentTrack->audio.get());
        }
        return;
    }
    if (mode == 3) s->editDepth = 1;
    if (s->editDepth > 0 && --s->editDepth > 0) return;
    s->editDepth = 0;
    if (!s->editing.load()) HoldWalk(s);  // an end without its begin
    ResumeAfterEdit(c, gCurrentTrack->audio.get(), mode == 9);
    s->editing.store(0);
}

bool IsTrackAudioRendered() { return CurrentTrackStreamChannel() != nullptr; }

OSErr RestartRegionStreamAt(EngineChannel* c, SInt64 frame, bool reverse)
{
    if (!c || !c->regionStream) return paramErr;
    RegionStream* s = c->regionStream;
    HoldWalk(s);
    const bool frozen = !c->idle.load() && FreezeForRestart(c);
    s->reverse = reverse;
    if (frozen) ResumeFrozenAt(c, frame, gEngineSamplePosition.load(std::memory_order_relaxed));
    else SeekRegionStream(s, frame);
    s->editing.store(0);
    return noErr;
}

void SetPlayingStreamEnd(SInt32 ticks)
{
    if (!gCurrentSectionHandle) return;
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (!c || !c->regionStream || c->section != gCurrentSectionHandle) continue;
        RegionStream* s = c->regionStream;
        if (!s->prepared || s->pass.looped || s->pass.cycles || s->pass.endTick == ticks) continue;
        TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(c->trackNumber));
        if (!t) continue;
        HoldWalk(s);
        TidyTrackRegions(t->audio.get());
        s->pass.endTick = std::max<SInt32>(2, ticks);
        ResumeAfterEdit(c, t->audio.get(), false);
        s->editing.store(0);
    }
}

bool CanRelocateRegionStreams()
{
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        const EngineChannel* c = gEngineChannels[i];
        if (!c || c->recordStream || !c->regionStream) continue;
        // A cycling pass was cut for its own start and cycle: it is built again instead.
        if (c->regionStream->pass.cycles || c->regionStream->repeats) return false;
    }
    return true;
}

UInt32 HoldRegionStreams()
{
    UInt32 held = 0;
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (!c || c->recordStream || !c->regionStream || c->idle.load()) continue;
        if (FreezeForRestart(c)) ++held;
    }
    return held;
}

UInt32 RelocateRegionStreams(SInt32 tick)
{
    tick = std::max<SInt32>(1, tick);
    UInt32 moved = 0;
    for (SInt32 i = 0; i < gEngineChannelCount; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (!c || c->recordStream || !c->regionStream || c->idle.load()) continue;
        RegionStream* s = c->regionStream;
        HoldWalk(s);
        const bool frozen = FreezeForRestart(c);
        // The list is cut and linked for a pass from the new place, as a run starting there.
        s->pass.startTick = tick;
        if (s->prepared) TakeEditedList(s, s->audioState);
        SInt32 start = tick;
        if (s->prepared && s->pass.looped && s->pass.endTick > 1) start = (start - 1) % (s->pass.endTick - 1) + 1;
        const SInt64 frame = TicksToSamples(start, c->sampleRate) - TicksToSamples(1, c->sampleRate);
        if (frozen) {
            ResumeFrozenAt(c, frame, gEngineSamplePosition.load(std::memory_order_relaxed));
            ++moved;
        } else {
            // No device calls: the walk starts again there, and the halves follow as they are read.
            SeekRegionStream(s, frame);
        }
        s->editing.store(0);
    }
    return moved;
}
