#pragma once
// Worker threads and their job rings. The engine never reads or writes files and never renders
// more than one core's share on a device callback: it hands such work to worker threads, each
// owning a power-of-two ring of jobs and a wake. The engine worker runs every disk job and
// refill callback of a run; with multicore rendering on, each core has a render worker that
// renders its share of every buffer.
//
// Posting never blocks: a job slot is claimed with a compare-exchange on the write index and
// published through the slot's sequence word, and the wake is a semaphore release guarded by a
// pending flag, so the device callback can post without entering a lock or the scheduler's wait
// queue. Only the node's own thread takes jobs out.

#include <atomic>
#include <semaphore>
#include <thread>

#include "platform/toolbox/MacTypes.h"
#include "shell/FileLayer.h"

struct EngineChannel;

struct WorkerJob {
    void* argument = nullptr;
    UInt32 code = 0;
};

// Job codes.
enum : UInt32 {
    kJobInvalid = 0,
    kJobReadHalf0 = 1,
    kJobReadHalf1 = 2,
    kJobWrite = 3,
    kJobRefillDone0 = 4,
    kJobRefillDone1 = 5,
    kJobRender = 6,
    kJobNothing = 7,
    kJobForwardWrite = 8,
    kJobStop = 9,
    kJobReloadFrames = 10,
};

struct WorkerSlot {
    std::atomic<UInt32> sequence{0};
    WorkerJob job;
};

struct WorkerRing {
    std::atomic<UInt32> write{0};
    std::atomic<UInt32> read{0};
    UInt32 capacity = 0;  // a power of two; the ring holds capacity - 1 jobs
    WorkerSlot* slots = nullptr;
};

// A disk request of a channel or a record stream: the worker reads `count` bytes at `position`
// into `buffer` (jobs 1 and 2), or seeks and writes them (job 3), and stores the result in
// `state` (1 while queued).
struct DiskRequest {
    FileHandle file = 0;
    SInt64 position = 0;
    SInt16 positionMode = 1;
    SInt32 count = 0;
    void* buffer = nullptr;
    std::atomic<SInt32> state{0};
    EngineChannel* channel = nullptr;
    std::atomic<UInt32> readsDone[2] = {0, 0};
};

constexpr UInt32 kWorkerQuietWhenFull = 0x01;  // a full ring is not reported (core workers)
constexpr UInt32 kWorkerRunning = 0x02;

struct WorkerNode {
    WorkerNode* next = nullptr;
    std::atomic<UInt32> threadId{0};
    std::atomic<SInt32> lastError{0};
    SInt32 waitSeconds = 8;
    std::atomic<UInt32> flags{0};
    WorkerRing* ring = nullptr;
    SInt32 coreIndex = 0;
    SInt32 bufferFrames = 0;
    SInt32 priority = 0;
    // The wake: released at most once per pending wake.
    std::counting_semaphore<> wake{0};
    std::atomic<UInt8> wakePending{0};
    std::atomic<bool> wakeReady{false};
    std::thread thread;
    // The thread's copy of the frames per render call.
    SInt32 threadFrames = 0;
    // Busy while a batch runs (the driver waits for idle core workers before it stops).
    std::atomic<UInt8> busy{0};
};

constexpr SInt32 kThreadPriorityAboveNormal = 1;
constexpr SInt32 kThreadPriorityHighest = 2;
constexpr SInt32 kThreadPriorityTimeCritical = 15;

extern WorkerNode gEngineWorker;
extern WorkerNode* gWorkerThreads;

using WorkerThreadRoutine = void (*)(WorkerNode* node);

OSErr StartWorkerThread(UInt32 capacity, WorkerNode* node, WorkerThreadRoutine routine, SInt32 waitSeconds);
// 0, or 100 on a full ring (posted as engine error 100 unless the node is a core worker).
OSErr PostWorkerJob(void* argument, UInt32 code, WorkerNode* node);
UInt32 CountWorkerJobs(const WorkerNode* node);
void StopWorkerThread(WorkerNode* node);
void WorkerThreadMain(WorkerNode* node);
void DetachWorkerThread(WorkerNode* node);
void EngineWorkerThreadProc(WorkerNode* node);
void CoreWorkerThreadProc(WorkerNode* node);
OSErr StartCoreWorkers(WorkerNode* nodes, SInt32 count, SInt32 bufferFrames, SInt32 priority);
OSErr StopCoreWorkers(WorkerNode* nodes, SInt32 count);
// True while the engine worker has jobs waiting or is running one.
bool EngineWorkerBusy();
// Requests the refill of a half inline and waits until the engine worker is idle.
void FillHalfAndWait(EngineChannel* channel, UInt32 half);
// Sets the drain flag and empties every worker ring (twice over).
void FlushWorkerRings();

// The real-time thread set-up of a render thread: SCHED_FIFO where the system allows it (else
// the thread keeps its normal policy, silently), and denormals flushed to zero.
void MakeThreadRealtime(SInt32 priority);
void EnableFlushToZero();

// The render-done event: a manual-reset event set by the last core worker of a buffer. The
// driver resets it before posting a buffer's render jobs and waits for it.
void ResetRenderDone();
void SetRenderDone();
bool WaitRenderDone(UInt32 milliseconds);
// Wakes on the event set or after the time: true when set.
extern std::atomic<UInt32> gRenderDoneWord;
