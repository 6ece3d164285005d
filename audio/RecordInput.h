#pragma once
// Record streams as input monitoring needs them: one stream per record-armed audio track binds
// the track to two device inputs of a driver. Each device buffer the driver's input routine
// converts the inputs into the stream's sample format and commits the block: the peaks feed the
// input meters and, while the stream monitors, the block goes to the render side, where the
// track's engine channel plays it through its volume, pan and sends.
//
// Blocks pass through a ring of four monitor buffers (at most three wait; an older block gives
// way to a newer one), written by the driver's callback and read by the channel's render pass.

#include <atomic>

#include "audio/Workers.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"

struct EngineChannel;

constexpr int kMonitorBuffers = 4;
// The most block buffers a recording stream writes its take through.
constexpr int kMaxRecordBlocks = 8;
// A block buffer whose write is still pending when it must be filled again: the disk did not
// keep up.
constexpr OSErr kRecordOverrunErr = -224;

struct RecordStream {
    RecordStream* next = nullptr;     // the list of streams (gRecordStreams)
    UInt8 driverId = 0;               // the driver whose inputs it reads
    Handle section = nullptr;         // the track's section and number
    SInt16 trackNumber = -1;
    EngineChannel* channel = nullptr;  // the engine channel that monitors it in this run
    SInt32 channels = 2;              // 1 or 2
    SInt32 sampleBits = 32;           // 16 or 32 (float)
    SInt32 inputLeft = 0;             // device input indexes
    SInt32 inputRight = 1;
    UInt8 monitoring = 0;
    UInt8 waitingForClock = 0;
    // The stream records the mix the driver plays on its output pair (inputLeft and inputRight
    // are output channels then), taken once each callback has written its output.
    UInt8 masterDirect = 0;
    std::atomic<SInt32> active{0};
    // The block being packed, and the monitor ring.
    UInt32 blockFrames = 0;
    UInt32 blockBytes = 0;
    UInt32 packedFrames = 0;
    SInt32 packPeakLeft = 0;
    SInt32 packPeakRight = 0;
    void* monitor[kMonitorBuffers] = {};
    std::atomic<UInt32> monitorWritten{0};
    std::atomic<UInt32> monitorRead{0};
    // The blocks that wait before the render side takes the first one: 2 when the driver's
    // callbacks are not whole engine buffers (two blocks may then arrive in one callback and
    // none in the next), else 1.
    UInt8 monitorPrime = 1;
    UInt8 monitorStarted = 0;
    // Input peaks in the 16-bit scale, read and cleared by the meters.
    std::atomic<SInt32> peakLeft{0};
    std::atomic<SInt32> peakRight{0};
    std::atomic<UInt8> peaksUpdated{0};
    SInt64 samplePosition = 0;    // frames packed since the run started
    UInt32 clipFrames = 0;
    UInt8 capturedCallbacks = 0;   // device callbacks that reached the stream (up to 2)

    // Recording: the take goes through a ring of block buffers, each written to the file by the
    // engine worker (job 3) once full; the device callback only copies into the current one.
    UInt8 recording = 0;       // the stream writes its input into its file
    UInt8 takeEnded = 0;       // past the punch out, or stopped by an overrun or a failed write
    FSSpec fileSpec{};         // the file of the take
    FileHandle file = kInvalidFileHandle;
    float rate = 0.0f;
    OSType formatCode = 0;     // the samples as the blocks hold them
    UInt32 headerBytes = 0;    // before the first sample of the file
    UInt32 blockSize = 0;      // bytes of one block buffer: a whole number of packed blocks
    UInt32 blockCount = 0;
    void* blocks[kMaxRecordBlocks] = {};
    DiskRequest requests[kMaxRecordBlocks];
    UInt32 currentBlock = 0;
    UInt32 writePointer = 0;   // bytes packed into the current block buffer
    SInt64 bytesWritten = 0;   // bytes handed to the worker so far
    // The punch window in frames from the origin, the sample position where the run's start
    // tick lies (the end of the count-off; -1 until then); punch out -1 is open.
    SInt64 origin = -1;
    SInt64 punchIn = 0;
    SInt64 punchOut = -1;
    // Where the take lies on the track's timeline (frames at the stream's rate).
    SInt64 takeStartFrame = 0;
};

extern RecordStream* gRecordStreams;
// The input monitoring option: armed audio tracks play their input while the engine runs.
extern bool gInputMonitoring;
// The clip watch of monitored inputs (on unless switched off).
extern bool gInputClipWatch;

// Binds a stream to two device inputs: a channel index c >= 0 gives inputs 2c and 2c + 1
// (stereo), or 2c + side for a mono stream (side 0 left, 1 right); a negative index takes the
// two given device indexes.
void AssignStreamChannels(RecordStream* stream, SInt32 channel, bool stereo, SInt32 side, SInt32 left, SInt32 right);
// Sizes the stream's blocks for `frames` frames and makes its monitor buffers; -108 when memory
// runs out.
OSErr PrepareRecordStreamBlocks(RecordStream* stream, UInt32 frames);
void FreeRecordStreamBlocks(RecordStream* stream);
// The record streams of the current section's record-armed audio tracks on `driverId`, made
// anew (the old ones go); the count made.
SInt32 OpenRecordStreams(UInt8 driverId);
void CloseRecordStreams();
// Two streams of one driver read a device input in common.
bool RecordStreamsShareAnInput();
constexpr OSErr kDuplicateRecordInputsErr = 57;  // "Warning: Duplicate audio input ports, ..."

// The driver's input routine for interleaved device input: float or 16-bit samples of
// `deviceChannels` channels; the stream's inputs are converted into its block. -4 for a device
// format the stream cannot take, 110 for an input the device lacks.
OSErr CaptureInterleavedInput(RecordStream* stream, const void* input, bool floatInput, SInt32 deviceChannels,
                              UInt32 frames);
// One packed block: the peaks are raised, and a monitoring stream hands the block on.
void CommitRecordedInput(RecordStream* stream, UInt32 bytes, UInt32 frames, SInt32 peakLeft, SInt32 peakRight);
// The next monitored block for the render side, or null; the caller releases it after use.
const void* TakeMonitorBlock(RecordStream* stream);
void ReleaseMonitorBlock(RecordStream* stream);
// The driver's peak slot: the stream's two peaks, cleared for the next reading.
void ReadStreamPeaks(RecordStream* stream, SInt16* left, SInt16* right);

// Binds a record stream to its monitoring channel (null detaches it).
void AttachRecordStream(EngineChannel* channel, RecordStream* stream);
