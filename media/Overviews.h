#pragma once
// Waveform overviews. A track's waveform is drawn from an overview: for every tick of the
// section (a column, column 1 being tick 1) and every channel, the lowest and the highest sample
// of the audio that plays during that tick, reduced to 8 bits (128 = zero). The overview is a
// chain of blocks, one per channel, whose head sits in the overview slot of the track's audio
// block; its state is the signed byte at +38 of that block.
//
// A block is an 80-byte header followed by 2-byte pairs:
//   a peak pair (lo, hi - lo), the two bytes adding up to at most 255, covers one column;
//   a gap pair (0xFF, n), n >= 1, covers n silent columns.
// A full overview is computed on a background worker from private copies of what it reads,
// while the lane draws from the audio; edits of the region list update it column by column; it
// is kept in an overview file beside the audio so that a document that is opened again draws at
// once.

#include <atomic>
#include <vector>

#include "media/AudioRegions.h"
#include "media/SampleFormats.h"
#include "platform/toolbox/MacTypes.h"
#include "shell/FileLayer.h"

struct TrackRecord;
struct SectionHeader;

// ---- Blocks ---------------------------------------------------------------------------------

struct OverviewHeader {
    SInt16 channels;        // 0: channels of the audio (the chain has that many blocks)
    UInt16 reserved2;       // 2
    UInt32 reserved4;       // 4
    SInt32 pairCount;       // 8
    SInt32 lookupColumn;    // 12: column of the last point lookup (0 = none)
    SInt32 lookupPair;      // 16
    SInt32 drawColumn;      // 20: column reached by the last drawing pass (0 = none)
    SInt32 drawPair;        // 24
    UInt8 reserved28[44];   // 28
    UInt8 next[8];          // 72: the next channel's block (handle slot)
};
static_assert(sizeof(OverviewHeader) == 80);

constexpr Size kOverviewHeaderSize = 80;
constexpr Size kOverviewGrowStep = 8192;
constexpr UInt8 kOverviewGap = 0xFF;

// Values of the overview state byte of an audio block.
constexpr SInt8 kOverviewIdle = 0;
constexpr SInt8 kOverviewComputing = 1;
constexpr SInt8 kOverviewFailed = -1;
constexpr SInt8 kOverviewUnsupported = -2;
constexpr int kAudioStateOverviewState = 38;

OverviewHeader* OverviewHeaderOf(Handle block);
UInt8* OverviewPairs(Handle block);
Handle NextOverviewBlock(Handle block);
void SetNextOverviewBlock(Handle block, Handle next);
SInt32 CountOverviewBlocks(Handle chain);
// The columns a block covers (walking its pairs).
SInt32 CountOverviewColumns(Handle block);
void DisposeOverviewChain(Handle* slot);
// A copy of every block of a chain (null when a copy fails; nothing is left behind then).
Handle CloneOverviewChain(Handle chain);

// The byte position of the first pair at or after `column` (from 1), and the column that pair
// begins at (inside a gap pair the gap's first column); past the end, the end and the column
// count + 1.
Size FindOverviewPair(Handle block, SInt32 column, SInt32* reached);
// n silent columns at column c of every block (c past the end: the missing columns too).
OSErr InsertOverviewColumns(Handle chain, SInt32 column, SInt32 count);
// Removes columns [c, c + n) of every block.
void DeleteOverviewColumns(Handle chain, SInt32 column, SInt32 count);
// Lays the columns of `fresh` (column 1 of it is column `column` of the chain) into the chain in
// place of as many columns, block by block.
OSErr MergeOverviewColumns(Handle chain, Handle fresh, SInt32 column);

// Peak of a column span for drawing: the lowest lo and the highest hi of the peak pairs of
// columns [bounds[i], bounds[i+1]) for each i (columns from 1); any false where all were silent.
struct OverviewPeak {
    UInt8 lo = 128, hi = 128;
    bool any = false;
};
void ReadOverviewPeaks(Handle block, const std::vector<SInt32>& bounds, std::vector<OverviewPeak>* out);

// ---- Samples --------------------------------------------------------------------------------

// The sample class of a format: the table of SampleFormatClass.
inline SampleClass SampleClassOf(OSType format, SInt16 bits) { return SampleFormatClass(format, bits); }
bool IsSupportedSampleFormat(OSType format, SInt16 bits);
bool IsNativeOrderFormat(OSType format);
// One sample of an interleaved buffer: index = frame x channels + channel, at index x bytes.
SInt32 ReadSampleWord(const UInt8* buffer, SInt32 index, bool unsigned8);
SInt32 ReadSampleBE(const UInt8* buffer, SInt32 index, SInt32 bytes);
SInt32 ReadSampleLE(const UInt8* buffer, SInt32 index, SInt32 bytes);
float ReadSampleFloat(const UInt8* buffer, SInt32 index, bool bigEndian);
// A sample reduced to the overview's 8 bits, by class and bits.
UInt8 ReduceSample(SampleClass cls, SInt16 bits, SInt32 value, float fvalue);

// ---- Computation ----------------------------------------------------------------------------

// The tempo map a computation converts ticks with: tempo changes (ticks and tempos in tenths of
// BPM, already scaled) and the timing resolution, copied from the section so that the user
// cannot change it under a running computation.
struct OverviewTempoMap {
    SInt32 ppq = 480;
    UInt32 firstTempo = 1200;
    // The song's timing units (the same conversion as the editors', to the frame).
    double secondsPerSubframe = 1.0 / 1200;
    double subframesPerSecond = 1200;
    std::vector<std::pair<SInt32, UInt32>> changes;  // tick > 1, tempo
};
OverviewTempoMap CopyTempoMap(SectionHeader* section);
// Frames from tick 1 to each tick in turn, without going back.
class OverviewTickClock {
public:
    OverviewTickClock(const OverviewTempoMap& map, float rate);
    SInt64 FrameOf(SInt32 tick);

private:
    const OverviewTempoMap& map_;
    double rate_;
    size_t next_ = 0;
    SInt32 segmentTick_ = 1;
    double segmentSubframes_ = 0;
    UInt32 tempo_;
};

// Everything a computation reads, copied on the user-interface thread.
struct OverviewSource {
    std::vector<AudioRegion> regions;
    std::vector<FileHandle> files;  // per region; 0 when it plays silence
    OSType format = 0;
    SInt16 bits = 16;
    SInt16 channels = 1;
    float rate = 44100;
    OverviewTempoMap tempo;
};
// The source of an audio block (its regions, their open files and its format) with the tempo of
// the current section.
OverviewSource CopyOverviewSource(Handle audio);

// Computes the chain of ticks [fromTick, toTick) (column 1 = fromTick). Null on a failed
// allocation or read (*state -1) or for a format without a sample class (*state -2). A cancel
// flag that comes up between ticks closes every channel at once: the rest of the columns are
// silent.
Handle ComputeOverview(const OverviewSource& source, SInt32 fromTick, SInt32 toTick, const std::atomic<UInt8>* cancel,
                       SInt8* state);

// ---- Worker ---------------------------------------------------------------------------------

struct OverviewJob;
using OverviewRoutine = void (*)(OverviewJob* job);
struct OverviewJob {
    OverviewSource source;
    SInt32 fromTick = 1, toTick = 0;
    UInt16 record = 0;          // the track's record in its section
    Handle audio = nullptr;     // the audio block the result is for (compared, never read)
    UInt32 serial = 0;
    OverviewRoutine routine = nullptr;
    UInt8 background = 0;
    Handle result = nullptr;
    SInt8 state = kOverviewIdle;
    UInt8 cancelled = 0;  // the computation was cut short by a cancel
};
struct OverviewQueueNode {
    UInt32 threadId = 0;
    OverviewJob job;
    OverviewQueueNode* next = nullptr;
};
extern OverviewQueueNode* gOverviewJobTail;
extern std::atomic<SInt32> gOverviewThreadCount;
extern std::atomic<UInt8> gOverviewCancel;

// Queues a job for the worker (started when none runs): -4 when not allowed or no thread could
// be made, memFullErr without memory.
OSErr QueueOverviewJob(OverviewRoutine routine, const OverviewJob& job, bool allowed);
// The full computation of a job.
void RunOverviewJob(OverviewJob* job);
// Sets the cancel flag and waits, 5 ms at a time, until no worker runs; the results that came
// in are stored.
void WaitWhileOverviewBusy();
// Switches > Fast Audio Overviews: overviews of tracks of any size; while off, a track of more
// than 100 MB of audio is drawn from its audio instead.
extern bool gFastAudioOverviews;
constexpr SInt64 kLargestOverviewAudioBytes = 100 * 1048576;
// Stores the results the worker finished into their tracks' audio (the user-interface thread's
// idle work); true when one was stored.
bool DeliverOverviewResults();
// The audio block goes: no result is stored into it later.
void ForgetOverviewJobs(Handle audio);

// ---- Maintenance of the current track's active audio ----------------------------------------

SInt8 GetOverviewState(Handle audio);
void SetOverviewState(Handle audio, SInt8 state);
void StoreOverview(Handle audio, Handle chain);
void StoreComputedOverview(Handle audio, Handle chain, SInt8 failState);
void MarkOverviewStale();
void InvalidateTrackOverview();
void InvalidateAllOverviews();
bool CancelOverviewIfComputing();
void InsertOverviewTicks(SInt32 fromTick, SInt32 count);
void DeleteOverviewTicks(SInt32 fromTick, SInt32 count);
void RebuildTrackOverview(SInt32 fromTick, SInt32 toTick);
// The overview of an undo copy of an audio block: none while the source's is being computed.
void CloneOverviewForUndo(Handle copy, Handle source);
// The chain of a track's audio to draw from; when there is none yet, a computation is queued
// (or run at once when the worker cannot take it). Null while none is ready.
Handle OverviewForDrawing(const TrackRecord* track, Handle audio);

// ---- Overview files -------------------------------------------------------------------------

// The stored form: per block a big-endian byte count and the block with its header fields
// big-endian and its next slot 0 or 1.
std::vector<UInt8> SerializeOverviewChain(Handle chain);
// Reads a stored chain, every size and pair checked: null for anything damaged. With
// expectedChannels / expectedColumns > 0, a chain made for other audio is refused too.
Handle ParseOverviewChain(const UInt8* bytes, size_t size, SInt32 expectedChannels, SInt32 expectedColumns);

// The current track's overview file: read back (a missing, damaged or stale file drops the
// alias; the overview is computed again) and written.
void LoadOverviewFile();
void LoadAllOverviewFiles();
OSErr WriteOverviewFile();
// Writes the overview files of every track of every section (before the song is written, so
// that their aliases are saved with it), named after the song; each track's earlier overview
// file goes first.
OSErr WriteAllOverviewFiles(const FSSpec* song = nullptr);
