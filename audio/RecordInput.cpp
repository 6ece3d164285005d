#include "audio/RecordInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/PortAudioDriver.h"
#include "audio/RecordTakes.h"
#include "audio/RunControl.h"
#include "audio/Workers.h"
#include "midi/MidiClock.h"
#include "songdb/SongModel.h"

RecordStream* gRecordStreams = nullptr;
bool gInputMonitoring = true;
bool gInputClipWatch = true;

void AssignStreamChannels(RecordStream* s, SInt32 channel, bool stereo, SInt32 side, SInt32 left, SInt32 right)
{
    s->channels = stereo ? 2 : 1;
    if (channel >= 0) {
        s->inputLeft = stereo ? 2 * channel : 2 * channel + (side & 1);
        s->inputRight = stereo ? 2 * channel + 1 : s->inputLeft;
    } else {
        s->inputLeft = left;
        s->inputRight = right;
    }
}

OSErr PrepareRecordStreamBlocks(RecordStream* s, UInt32 frames)
{
    FreeRecordStreamBlocks(s);
    s->blockFrames = frames;
    s->blockBytes = frames * static_cast<UInt32>(s->channels) * (s->sampleBits > 16 ? 4u : 2u);
    for (void*& b : s->monitor) {
        OSErr e = noErr;
        b = NewLockedBuffer(s->blockBytes, &e);
        if (!b) {
            FreeRecordStreamBlocks(s);
            return e ? e : memFullErr;
        }
    }
    s->packedFrames = 0;
    s->monitorWritten.store(0);
    s->monitorRead.store(0);
    s->monitorStarted = 0;
    return noErr;
}

void FreeRecordStreamBlocks(RecordStream* s)
{
    for (void*& b : s->monitor) {
        FreeLockedBuffer(b);
        b = nullptr;
    }
    s->blockBytes = 0;
}

void CloseRecordStreams()
{
    while (RecordStream* s = gRecordStreams) {
        gRecordStreams = s->next;
        // A file that did not become a take goes with its stream.
        ReleaseRecordFile(s, true);
        FreeRecordStreamBlocks(s);
        delete s;
    }
}

SInt32 OpenRecordStreams(UInt8 driverId)
{
    CloseRecordStreams();
    if (!gCurrentSection) return 0;
    SInt32 made = 0;
    RecordStream** tail = &gRecordStreams;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->kind != 1 || !(t->flags & kTrackArmed) || t->inputDriver == kNoAudioInput) continue;
        auto* s = new RecordStream;
        s->driverId = driverId;
        s->section = gCurrentSectionHandle;
        s->trackNumber = t->number;
        // The input side: 0 "L", 1 "R", 2 "L+R" of the track's input pair of this driver (the
        // first pair for the default input).
        const UInt8 side = static_cast<UInt8>((t->flags & kTrackInputSideMask) >> 6);
        s->masterDirect = (t->inputOptions & kTrackInputMasterDirect) ? 1 : 0;
        AssignStreamChannels(s, s->masterDirect || t->inputDriver == driverId ? t->inputPair : 0, side >= 2, side, 0, 0);
        // The sample size chosen in Audio Setup: 16-bit integers, or floats for more bits.
        s->sampleBits = gPreferenceSampleBits > 16 ? 32 : 16;
        // The mix is not played again through the track: that would feed it back into itself.
        s->monitoring = gInputMonitoring && !s->masterDirect;
        s->active.store(1);  // an armed track's stream takes input
        *tail = s;
        tail = &s->next;
        ++made;
    }
    return made;
}

namespace {

// Hands the current block buffer to the engine worker and moves on to the next one. A next
// buffer whose write is still pending means the disk did not keep up; one whose write failed
// reports that failure. Either ends the take's writing (what was written stays). False then.
bool PostFullRecordBlock(RecordStream* s)
{
    DiskRequest& r = s->requests[s->currentBlock];
    r.file = s->file;
    r.position = static_cast<SInt64>(s->headerBytes) + s->bytesWritten;
    r.positionMode = kFromStart;
    r.count = static_cast<SInt32>(s->writePointer);
    r.buffer = s->blocks[s->currentBlock];
    r.state.store(1, std::memory_order_release);
    // Without the engine worker nothing would write the block.
    const OSErr posted = gEngineWorker.ring ? PostWorkerJob(&r, kJobWrite, &gEngineWorker) : OSErr(-50);
    if (const OSErr e = posted; e != noErr) {
        r.state.store(0, std::memory_order_release);
        PostEngineError(e);
        return false;
    }
    s->bytesWritten += s->writePointer;
    s->writePointer = 0;
    s->currentBlock = (s->currentBlock + 1) % s->blockCount;
    const SInt32 next = s->requests[s->currentBlock].state.load(std::memory_order_acquire);
    if (next == 0) return true;
    PostEngineError(next > 0 ? kRecordOverrunErr : static_cast<SInt16>(next));
    return false;
}

// The part of a packed block of frames [at, at + frames) that lies in the punch window goes
// into the block buffers.
void WriteRecordedFrames(RecordStream* s, const UInt8* block, UInt32 frames, SInt64 at)
{
    if (!s->recording || s->takeEnded || s->blockCount == 0) return;
    if (s->origin < 0) {
        // The take's timeline starts when the count-off is over.
        if (gCountOffRunning.load(std::memory_order_acquire)) return;
        s->origin = at;
    }
    const SInt64 end = at + frames;
    const SInt64 from = std::max(at, s->origin + s->punchIn);
    const SInt64 to = s->punchOut < 0 ? end : std::min(end, s->origin + s->punchOut);
    if (s->punchOut >= 0 && end >= s->origin + s->punchOut) s->takeEnded = 1;
    if (from >= to) return;
    const UInt32 frameBytes = static_cast<UInt32>(s->channels) * (s->sampleBits > 16 ? 4u : 2u);
    const UInt8* src = block + static_cast<size_t>(from - at) * frameBytes;
    UInt32 left = static_cast<UInt32>(to - from) * frameBytes;
    while (left > 0) {
        const UInt32 n = std::min(left, s->blockSize - s->writePointer);
        std::memcpy(static_cast<UInt8*>(s->blocks[s->currentBlock]) + s->writePointer, src, n);
        s->writePointer += n;
        src += n;
        left -= n;
        if (s->writePointer == s->blockSize && !PostFullRecordBlock(s)) {
            s->takeEnded = 1;
            return;
        }
    }
}

}  // namespace

bool RecordStreamsShareAnInput()
{
    for (const RecordStream* a = gRecordStreams; a; a = a->next)
        for (const RecordStream* b = a->next; b; b = b->next)
            if (a->driverId == b->driverId && a->masterDirect == b->masterDirect &&
                (a->inputLeft == b->inputLeft || a->inputLeft == b->inputRight || a->inputRight == b->inputLeft ||
                 a->inputRight == b->inputRight))
                return true;
    return false;
}

void CommitRecordedInput(RecordStream* s, UInt32 bytes, UInt32 frames, SInt32 peakLeft, SInt32 peakRight)
{
    (void)bytes;
    // The block just packed: the monitor buffer after the last one handed on.
    const void* block = s->monitor[s->monitorWritten.load(std::memory_order_relaxed) % kMonitorBuffers];
    const SInt64 at = s->samplePosition;
    if (!s->peaksUpdated.load(std::memory_order_relaxed)) {
        s->peakLeft.store(peakLeft, std::memory_order_relaxed);
        s->peakRight.store(peakRight, std::memory_order_relaxed);
        s->peaksUpdated.store(1, std::memory_order_relaxed);
    } else {
        if (peakLeft > s->peakLeft.load(std::memory_order_relaxed)) s->peakLeft.store(peakLeft, std::memory_order_relaxed);
        if (peakRight > s->peakRight.load(std::memory_order_relaxed)) s->peakRight.store(peakRight, std::memory_order_relaxed);
    }
    s->samplePosition += frames;
    if (s->waitingForClock) {
        if (gAudioStartHeld.load(std::memory_order_relaxed)) return;
        s->waitingForClock = 0;
    }
    if (block) WriteRecordedFrames(s, static_cast<const UInt8*>(block), frames, at);
    if (!s->monitoring) return;
    // At most three blocks wait (the fourth buffer is being packed): the oldest gives way to the
    // newest. Callbacks of another size than the engine's buffers hand on two blocks in one
    // callback and none in the next, so the render side may fall two blocks behind for a while.
    UInt32 r = s->monitorRead.load(std::memory_order_acquire);
    const UInt32 w = s->monitorWritten.load(std::memory_order_relaxed);
    if (w - r >= kMonitorBuffers - 1) s->monitorRead.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel);
    s->monitorWritten.store(w + 1, std::memory_order_release);
}

const void* TakeMonitorBlock(RecordStream* s)
{
    const UInt32 r = s->monitorRead.load(std::memory_order_acquire);
    const UInt32 waiting = s->monitorWritten.load(std::memory_order_acquire) - r;
    if (waiting == 0 || (!s->monitorStarted && waiting < s->monitorPrime)) return nullptr;
    s->monitorStarted = 1;
    return s->monitor[r % kMonitorBuffers];
}

void ReleaseMonitorBlock(RecordStream* s)
{
    UInt32 r = s->monitorRead.load(std::memory_order_acquire);
    s->monitorRead.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel);
}

void ReadStreamPeaks(RecordStream* s, SInt16* left, SInt16* right)
{
    *left = static_cast<SInt16>(s->peakLeft.exchange(0, std::memory_order_relaxed));
    *right = static_cast<SInt16>(s->peakRight.exchange(0, std::memory_order_relaxed));
    s->peaksUpdated.store(0, std::memory_order_relaxed);
}

OSErr CaptureInterleavedInput(RecordStream* s, const void* input, bool floatInput, SInt32 deviceChannels, UInt32 frames)
{
    if (!s->monitor[0] || s->blockFrames == 0) return paramErr;
    if (s->inputLeft >= deviceChannels || s->inputRight >= deviceChannels) return 110;
    const SInt32 ch = s->channels;
    UInt32 done = 0;
    while (done < frames) {
        // The block being packed is the monitor buffer after the last one handed on.
        void* block = s->monitor[s->monitorWritten.load(std::memory_order_relaxed) % kMonitorBuffers];
        const UInt32 n = std::min(frames - done, s->blockFrames - s->packedFrames);
        for (UInt32 i = 0; i < n; ++i) {
            const UInt32 at = (done + i) * static_cast<UInt32>(deviceChannels);
            float l, r;
            if (floatInput) {
                l = static_cast<const float*>(input)[at + s->inputLeft];
                r = static_cast<const float*>(input)[at + s->inputRight];
            } else {
                l = static_cast<const SInt16*>(input)[at + s->inputLeft] / 32768.0f;
                r = static_cast<const SInt16*>(input)[at + s->inputRight] / 32768.0f;
            }
            const UInt32 k = (s->packedFrames + i) * static_cast<UInt32>(ch);
            if (s->sampleBits > 16) {
                auto* d = static_cast<float*>(block);
                d[k] = l;
                if (ch == 2) d[k + 1] = r;
            } else {
                auto* d = static_cast<SInt16*>(block);
                d[k] = static_cast<SInt16>(std::clamp(l, -1.0f, 0.99998f) * 32768.0f);
                if (ch == 2) d[k + 1] = static_cast<SInt16>(std::clamp(r, -1.0f, 0.99998f) * 32768.0f);
            }
            s->packPeakLeft = std::max(s->packPeakLeft, static_cast<SInt32>(std::min(l * 32768.0f, 32767.0f)));
            s->packPeakRight = std::max(s->packPeakRight, static_cast<SInt32>(std::min((ch == 2 ? r : l) * 32768.0f, 32767.0f)));
        }
        s->packedFrames += n;
        done += n;
        if (s->packedFrames < s->blockFrames) break;
        s->packedFrames = 0;
        CommitRecordedInput(s, s->blockBytes, s->blockFrames, s->packPeakLeft, s->packPeakRight);
        s->packPeakLeft = s->packPeakRight = 0;
    }
    return noErr;
}

void AttachRecordStream(EngineChannel* channel, RecordStream* stream)
{
    channel->recordStream = stream;
    if (!stream) {
        channel->directOut = nullptr;
        return;
    }
    stream->channel = channel;
    stream->clipFrames = 0;
    // A sixth of a second of full-scale input detaches the stream from its channel.
    channel->clipFrames = 0;
    channel->clipLimit = static_cast<UInt32>(channel->sampleRate / 6.0f);
}
