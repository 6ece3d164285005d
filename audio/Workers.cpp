/*
 * Runs the engine's background threads, each fed by a ring of jobs that several threads may post
 * to and only its own thread takes from. PostWorkerJob claims a slot, publishes it and wakes the
 * thread; WorkerThreadMain drains the ring in batches, does the disk, refill or render work and
 * posts the first error of a batch to the engine. Render workers share a countdown, and whichever
 * finishes last completes the buffer and signals the render-done event. A node must be started
 * before jobs are posted to it, because its ring exists only from StartWorkerThread until the
 * thread detaches.
 */
#include "audio/Workers.h"

#include <pthread.h>
#include <sched.h>
#include <xmmintrin.h>

#include <chrono>
#include <mutex>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RunControl.h"

WorkerNode gEngineWorker;
WorkerNode* gWorkerThreads = nullptr;

namespace {

// The list of running nodes is changed by the user-interface thread and the threads
// themselves when they end.
std::mutex gWorkerListLock;

// Ids start at 1 because a threadId of 0 means that no thread runs.
std::atomic<UInt32> gNextThreadId{1};

// Many posts cost one semaphore release: only the first after the worker cleared wakePending gets
// through. Before wakeReady is set no wake is needed, as the thread drains its ring before it
// first waits.
void Wake(WorkerNode* node)
{
    if (!node->wakeReady.load(std::memory_order_acquire)) return;
    if (node->wakePending.exchange(1, std::memory_order_acq_rel) == 0) node->wake.release();
}

// Takes the next published job; false when the ring is empty (or its next job is still being
// written by its poster, who wakes the thread again afterwards).
bool TakeJob(WorkerRing* ring, WorkerJob* job)
{
    const UInt32 r = ring->read.load(std::memory_order_relaxed);
    WorkerSlot& slot = ring->slots[r & (ring->capacity - 1)];
    // A slot is ready when its sequence is its position plus one. With 16 slots, position 18 uses
    // slot 2 and waits for 19; until then the slot still shows 3 from the lap before.
    if (slot.sequence.load(std::memory_order_acquire) != r + 1) return false;
    *job = slot.job;
    // The read position moves only after the job is copied out, since a poster may then reuse the
    // slot.
    ring->read.store(r + 1, std::memory_order_release);
    return true;
}

// Spins up to kSpinMicroseconds for a published job.
constexpr auto kSpin = std::chrono::microseconds(50);
bool SpinForJob(const WorkerRing* ring)
{
    const auto end = std::chrono::steady_clock::now() + kSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (ring->write.load(std::memory_order_acquire) != ring->read.load(std::memory_order_relaxed)) return true;
            _mm_pause();
        }
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

OSErr RunReadJob(DiskRequest* request, UInt32 half)
{
    SInt32 count = request->count;
    const OSErr e = ReadFileBytesAt(request->file, request->position, &count, request->buffer);
    request->state.store(e, std::memory_order_release);
    request->readsDone[half & 1].fetch_add(1, std::memory_order_relaxed);
    return e;
}

OSErr RunWriteJob(DiskRequest* request)
{
    OSErr e = SetFilePos64(request->file, request->positionMode, request->position);
    if (e == noErr) {
        SInt32 count = request->count;
        e = WriteFileBytes(request->file, &count, request->buffer);
        // A write that comes up short without an error is reported as a full disk.
        if (e == noErr && count != request->count) e = dskFulErr;
    }
    request->state.store(e, std::memory_order_release);
    return e;
}

OSErr RunRefillDone(EngineChannel* c, UInt32 half)
{
    OSErr e = noErr;
    if (c->refill) e = c->refill(c, half, c->sourceHalf[half], c->halfValid[half].load(std::memory_order_relaxed));
    // Cleared even when the refill failed, and only after it has run, so that the half is not
    // taken as settled too early.
    c->callbackPending[half].store(0, std::memory_order_release);
    return e;
}

void RunRenderJob(WorkerNode* node, EngineChannel* head)
{
    const auto frames = static_cast<UInt32>(node->threadFrames);
    if (gCoreCount == 0) {
        if (head == gClockChannel) AdvanceClockChannel(head, frames);
        RenderChannelChain(head, nullptr, nullptr, node, node->coreIndex);
        gPendingSlices.store(-1, std::memory_order_release);
        SetRenderDone();
        return;
    }
    RenderChannelChain(head, nullptr, nullptr, node, node->coreIndex);
    // fetch_sub gives the count before the subtraction, so with three slices the workers see 3, 2
    // and 1, and the one that sees 1 knows the others have finished. It alone advances the clock
    // channel and renders the chain again as core 0.
    if (gPendingSlices.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (head == gClockChannel) AdvanceClockChannel(head, frames);
        RenderChannelChain(head, nullptr, nullptr, &gEngineWorker, 0);
        gPendingSlices.store(-1, std::memory_order_release);
        SetRenderDone();
    }
}

SInt32 DriverBufferFrames()
{
    AudioDriver* d = FindAudioDriverById(gAudioDriverId);
    return d && d->GetBufferFrames ? d->GetBufferFrames() : 0;
}

}  // namespace

// The capacity must be a power of two, because positions are masked into slots. A node whose
// thread already runs keeps its ring, thread and wait time.
OSErr StartWorkerThread(UInt32 capacity, WorkerNode* node, WorkerThreadRoutine routine, SInt32 waitSeconds)
{
    OSErr result = noErr;
    if (!node->ring) {
        auto* ring = new (std::nothrow) WorkerRing;
        auto* slots = ring ? new (std::nothrow) WorkerSlot[capacity] : nullptr;
        if (!slots) {
            delete ring;
            node->lastError = memFullErr;
            return memFullErr;
        }
        ring->capacity = capacity;
        ring->slots = slots;
        node->ring = ring;
    }
    if (node->threadId.load() == 0) {
        node->waitSeconds = waitSeconds;  // the thread reads it; it changes only while none runs
        node->threadId.store(gNextThreadId.fetch_add(1));
        node->flags.fetch_or(kWorkerRunning);
        try {
            // A thread that ended by itself is still joinable, and assigning over a joinable
            // std::thread terminates the program.
            if (node->thread.joinable()) node->thread.join();
            node->thread = std::thread(routine, node);
        } catch (...) {
            node->threadId.store(0);
            result = memFullErr;
        }
        if (result == noErr) {
            std::lock_guard<std::mutex> hold(gWorkerListLock);
            node->next = gWorkerThreads;
            gWorkerThreads = node;
        }
    }
    node->lastError = result;
    return result;
}

OSErr PostWorkerJob(void* argument, UInt32 code, WorkerNode* node)
{
    WorkerRing* ring = node->ring;
    const UInt32 mask = ring->capacity - 1;
    UInt32 w = ring->write.load(std::memory_order_relaxed);
    for (;;) {
        const UInt32 r = ring->read.load(std::memory_order_acquire);
        // One slot always stays free, so a ring of 16 holds 15 jobs. The unsigned difference stays
        // right when the positions wrap past 32 bits.
        if (w - r >= mask) {
            if (!(node->flags.load(std::memory_order_relaxed) & kWorkerQuietWhenFull)) PostEngineError(100);
            return 100;
        }
        if (ring->write.compare_exchange_weak(w, w + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
    }
    WorkerSlot& slot = ring->slots[w & mask];
    slot.job.argument = argument;
    slot.job.code = code;
    // The release store publishes the job's fields, so it must come after them.
    slot.sequence.store(w + 1, std::memory_order_release);
    Wake(node);
    return noErr;
}

UInt32 CountWorkerJobs(const WorkerNode* node)
{
    if (!node->ring) return 0;
    return node->ring->write.load(std::memory_order_acquire) - node->ring->read.load(std::memory_order_acquire);
}

// Jobs posted earlier are taken before the stop, and a full ring is retried until the stop fits.
// It must not run on the worker's own thread, which would wait for itself.
void StopWorkerThread(WorkerNode* node)
{
    if (node->threadId.load() == 0 || !node->ring) return;
    while (PostWorkerJob(nullptr, kJobStop, node) != noErr) std::this_thread::yield();
    while (node->threadId.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    if (node->thread.joinable()) node->thread.join();
}

void WorkerThreadMain(WorkerNode* node)
{
    node->threadFrames = node->bufferFrames ? node->bufferFrames : DriverBufferFrames();
    node->wakeReady.store(true, std::memory_order_release);
    bool stop = false;
    while (!stop) {
        // Cleared before the ring is drained: a job posted after the last look then releases the
        // semaphore, and the wait below returns at once.
        node->wakePending.store(0, std::memory_order_release);
        node->busy.store(1, std::memory_order_release);
        OSErr result = noErr;
        WorkerJob job;
        // A failure ends the batch and leaves later jobs in the ring. A stop does not: jobs
        // already queued behind it are still taken.
        while (result == noErr && TakeJob(node->ring, &job)) {
            switch (job.code) {
            case kJobReadHalf0:
            case kJobReadHalf1: result = RunReadJob(static_cast<DiskRequest*>(job.argument), job.code - 1); break;
            case kJobWrite: result = RunWriteJob(static_cast<DiskRequest*>(job.argument)); break;
            case kJobRefillDone0:
            case kJobRefillDone1:
                result = RunRefillDone(static_cast<EngineChannel*>(job.argument), job.code - kJobRefillDone0);
                break;
            case kJobRender: RunRenderJob(node, static_cast<EngineChannel*>(job.argument)); break;
            case kJobNothing: break;
            case kJobForwardWrite: PostWorkerJob(job.argument, kJobWrite, &gEngineWorker); break;
            case kJobStop: stop = true; break;
            case kJobReloadFrames: node->threadFrames = node->bufferFrames ? node->bufferFrames : DriverBufferFrames(); break;
            default: result = -4; break;
            }
        }
        node->busy.store(0, std::memory_order_release);
        if (result != noErr) PostEngineError(result);
        if (stop) break;
        // A core worker stays awake for a moment: the next buffer's job usually follows soon,
        // and a sleeping thread's wake costs more than the render of its share.
        if ((node->flags.load(std::memory_order_relaxed) & kWorkerQuietWhenFull) && SpinForJob(node->ring)) continue;
        // A job that was being written when the batch ended has its poster's wake still to come.
        if (!node->wake.try_acquire_for(std::chrono::seconds(node->waitSeconds))) continue;
    }
    DetachWorkerThread(node);
}

// The order matters. The node leaves the list before its ring is freed, because FlushWorkerRings
// reads the rings of listed nodes, and leftover wakes are drained so that a later thread does not
// inherit them. threadId goes to 0 last, as StopWorkerThread takes that as the sign that the rest
// is done.
void DetachWorkerThread(WorkerNode* node)
{
    {
        std::lock_guard<std::mutex> hold(gWorkerListLock);
        for (WorkerNode** p = &gWorkerThreads; *p; p = &(*p)->next)
            if (*p == node) {
                *p = node->next;
                break;
            }
        node->next = nullptr;
    }
    node->wakeReady.store(false, std::memory_order_release);
    while (node->wake.try_acquire()) {
    }
    node->flags.fetch_and(~kWorkerRunning);
    WorkerRing* ring = node->ring;
    node->ring = nullptr;
    if (ring) {
        delete[] ring->slots;
        delete ring;
    }
    node->threadId.store(0, std::memory_order_release);
}

void EngineWorkerThreadProc(WorkerNode* node)
{
    MakeThreadRealtime(kThreadPriorityAboveNormal);
    WorkerThreadMain(node);
}

void CoreWorkerThreadProc(WorkerNode* node)
{
    node->flags.fetch_or(kWorkerQuietWhenFull);
    MakeThreadRealtime(node->priority);
    EnableFlushToZero();
    WorkerThreadMain(node);
}

OSErr StartCoreWorkers(WorkerNode* nodes, SInt32 count, SInt32 bufferFrames, SInt32 priority)
{
    if (count < 1) return paramErr;
    for (SInt32 i = 0; i < count; ++i) {
        WorkerNode* node = &nodes[i];
        // Index 0 is kept for the final pass that the last worker makes in RunRenderJob; without
        // extra cores the single worker uses it itself.
        node->coreIndex = gCoreCount ? i + 1 : 0;
        node->bufferFrames = bufferFrames;
        node->priority = priority;
        const OSErr e = StartWorkerThread(16, node, CoreWorkerThreadProc, 30);
        if (e != noErr) return e;
        while (!node->wakeReady.load(std::memory_order_acquire)) std::this_thread::yield();
        // A thread that was already running read its buffer size when it started, and this job
        // makes it take the new one.
        PostWorkerJob(nullptr, kJobReloadFrames, node);
    }
    return noErr;
}

OSErr StopCoreWorkers(WorkerNode* nodes, SInt32 count)
{
    for (SInt32 i = 0; i < count; ++i)
        if (nodes[i].threadId.load() != 0) StopWorkerThread(&nodes[i]);
    return noErr;
}

// A job taken off the ring is still running until the worker's batch ends: both count.
bool EngineWorkerBusy()
{
    return CountWorkerJobs(&gEngineWorker) != 0 || gEngineWorker.busy.load(std::memory_order_acquire) != 0;
}

// Waits for the engine worker's whole queue, not just this half, so it must not be called on that
// worker.
void FillHalfAndWait(EngineChannel* channel, UInt32 half)
{
    RequestHalfRefill(channel, half, nullptr);
    while (EngineWorkerBusy()) std::this_thread::yield();
}

void FlushWorkerRings()
{
    gEngineDrainFlags.fetch_or(kEngineDrain);
    // The second pass catches jobs that one worker handed to another already checked, as
    // kJobForwardWrite does. Holding the list lock keeps a node from detaching and freeing its
    // ring during the wait.
    for (int pass = 0; pass < 2; ++pass) {
        std::lock_guard<std::mutex> hold(gWorkerListLock);
        for (WorkerNode* node = gWorkerThreads; node; node = node->next) {
            Wake(node);
            while (CountWorkerJobs(node) != 0 || node->busy.load(std::memory_order_acquire)) std::this_thread::yield();
        }
    }
}

void MakeThreadRealtime(SInt32 priority)
{
    sched_param param{};
    // On Linux, where the highest FIFO priority is 99, the three cases give 89, 79 and 10.
    const int top = sched_get_priority_max(SCHED_FIFO);
    // Render threads sit just under the device callback's thread; the engine worker lower.
    param.sched_priority = priority >= kThreadPriorityTimeCritical ? top - 10 : priority >= kThreadPriorityHighest ? top - 20 : 10;
    if (param.sched_priority < 1) param.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // refused without the right: keeps normal
}

// Sets the flush-to-zero (0x8000) and denormals-are-zero (0x40) bits. The register belongs to the
// thread, so each render thread has to call this itself.
void EnableFlushToZero()
{
    const unsigned csr = _mm_getcsr();
    if ((csr & 0x8040) != 0x8040) _mm_setcsr(csr | 0x8040);
}

std::atomic<UInt32> gRenderDoneWord{0};
namespace {
std::counting_semaphore<> gRenderDoneWake{0};
}

// Belongs before a buffer's render jobs are posted; later it could wipe out their completion.
void ResetRenderDone()
{
    gRenderDoneWord.store(0, std::memory_order_release);
    while (gRenderDoneWake.try_acquire()) {
    }
}

void SetRenderDone()
{
    if (gRenderDoneWord.exchange(1, std::memory_order_acq_rel) == 0) gRenderDoneWake.release();
}

bool WaitRenderDone(UInt32 milliseconds)
{
    // The cores' share of a buffer takes microseconds: the waiter spins a little before it sleeps.
    const auto spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (gRenderDoneWord.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < spinEnd) _mm_pause();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (gRenderDoneWord.load(std::memory_order_acquire) == 0) {
        // A wake only prompts another look at the word, which alone decides. A waiter that saw the
        // word while spinning leaves its wake behind, and ResetRenderDone removes it. On a timeout
        // the word is read once more, in case the render finished at the deadline.
        if (!gRenderDoneWake.try_acquire_until(deadline)) return gRenderDoneWord.load(std::memory_order_acquire) != 0;
    }
    return true;
}
