#pragma once
// Audio regions: the ordered list of 256-byte records in a track's audio state. The regions
// tile the track from frame 0 without holes: a region has a length but no stored start (its
// start is the sum of the lengths before it) and plays a stretch of an audio file of the
// document's table, or is hidden, a gap of silence. In memory the fields are in host order;
// the song file converts them (songdb/ByteOrder.cpp).
//
// These are the list primitives the engine's streams, the edits and the import build on.

#include "platform/toolbox/MacTypes.h"

struct AudioRegion {
    SInt32 anchorTick;       // 0
    SInt32 anchorRemainder;  // 4
    UInt32 reserved8;        // 8
    UInt32 fileOffset;       // 12: byte offset of the first frame in the file
    UInt32 byteLength;       // 16: length x bytes per frame
    SInt32 channels;         // 20
    float rate;              // 24
    UInt8 bits;              // 28
    UInt8 bytesPerFrame;     // 29: channels x ((bits + 7) / 8)
    UInt8 reserved30[2];
    SInt32 nextLink;         // 32: index distance to the region that plays next
    UInt32 reserved36;
    SInt32 repeatLink;       // 40
    SInt32 repeatCounter;    // 44
    SInt32 repeatCount;      // 48
    UInt8 reserved52[8];
    UInt16 fileIndex;        // 60: into the audio file table
    UInt16 flags;            // 62
    UInt32 fullLength;       // 64: frames the file holds from the first frame on
    float loopTempo;         // 68: BPM of a file that is eight beats long
    UInt8 name[32];          // 72: length-prefixed, at most 31 characters
    UInt8 reserved104[4];
    UInt8 playback[20];      // 108: run time
    SInt64 length;           // 128: frames
    UInt8 pendingFile[8];    // 136: handle slot of an alias, run time
    UInt8 engine[112];       // 144: run time (the handle of audio held in memory first)
};
static_assert(sizeof(AudioRegion) == 256);

// Bits of AudioRegion::flags.
constexpr UInt16 kRegionLast = 0x0001;
constexpr UInt16 kRegionHidden = 0x0002;
constexpr UInt16 kRegionCopied = 0x0004;
constexpr UInt16 kRegionTemporaryFile = 0x0008;
constexpr UInt16 kRegionOffline = 0x0010;
constexpr UInt16 kRegionStopsPass = 0x0020;
constexpr UInt16 kRegionInMemory = 0x0040;
constexpr UInt16 kRegionLoopTempo = 0x0100;
constexpr UInt16 kRegionFromTable = 0x0200;

// The longest gap the list operations make; longer gaps are runs of such regions.
constexpr SInt64 kLongestRegionGap = 0x3fffffff;

SInt32 CountRegionRecords(Handle list);
AudioRegion* RegionAt(Handle list, SInt32 index);

// The index of the region with start <= t < end, with its start and end; -1 at or past the end
// (start of the last region, end the total length), or for an empty list (0, 0).
SInt32 FindRegionAtTime(Handle list, SInt64 t, SInt64* start, SInt64* end);
// Inserts n zeroed records before index (0 .. count).
OSErr InsertRegionRecords(Handle list, SInt32 index, SInt32 n);
void SetRegionLength(AudioRegion* region, UInt32 bytesPerFrame, UInt32 length32, bool setFull);
void CopyRegionRecord(const AudioRegion* source, AudioRegion* destination);
// The caller has inserted a record at index + 1: region index keeps its first at frames and
// gets the next link, region index + 1 the rest.
void SplitRegionRecord(Handle list, SInt32 index, SInt64 at, SInt32 link);
// Holds the full length to the frames the region's table entry holds after its first frame.
void ClampRegionFullLength(AudioRegion* region);
void MarkLastRegion(Handle list);
void ResetRegionLinks(Handle list);
bool AnyAudibleRegion(Handle list, SInt32 from, SInt32 to);
bool RegionListHasAudio(Handle list);

// Fills a region for the whole of a file of the given format (the format of the audio state
// block, 70: AudioFormatInfo; 32: its float rate): bytes per frame, lengths, play count 1, the
// file index and flags, and the tempo guess of a file eight beats long (flag 0x100 when it lies
// in 24..300 BPM).
void InitRegionFromFormat(Handle block, AudioRegion* region, SInt64 frames, UInt16 fileIndex, UInt16 flags);

// Merges neighbours that continue each other (the same open file, contiguous bytes, the same
// name; or both hidden) while their sum stays below kLongestRegionGap, drops regions of length
// 0 and the hidden regions at the end, and marks the last region. An emptied list is disposed
// (null returned) when disposeIfEmpty is set; otherwise a last single region stays.
Handle RebuildRegionList(Handle list, bool disposeIfEmpty);
// Opens a silent gap of to - from frames at from (chunks of at most kLongestRegionGap).
OSErr InsertRegionGap(Handle list, SInt64 from, SInt64 to);
// Removes [from, to): with *closeUp 0 the range becomes silence, else what follows moves back
// to from. *closeUp is set when from lies past the end.
OSErr RemoveRegionRange(Handle list, SInt32* closeUp, SInt64 from, SInt64 to, bool setFull);
// Cuts the list at from and at to and links the region that ends at to back to the region that
// starts at from; an end past the list appends a hidden region reaching one frame past it.
OSErr SetRegionLoop(Handle list, SInt64 from, SInt64 to);

// ---- Playback passes -----------------------------------------------------------------------
// A pass cuts the list where the play turns: at the end of the section (or of a looped track's
// length) and at the cycle bounds, and links the pieces so that the engine's stream, walking
// the list by its next links, plays the turns without being told. The pieces are merged again
// by TidyTrackRegions when playback ends.

// The frame of a tick of the current section, counted from its start (tick 1), at `rate`.
SInt64 RegionFrameOfTick(SInt32 tick, float rate);
// SetRegionLoop from the section start to the frame of `endTick`.
OSErr SetRegionLoopTicks(Handle list, SInt32 endTick, float rate);
// ORs `flags` into the region that ends at the frame of `tick` (the last region when the frame
// lies past the end); returns the index of the region after it.
SInt32 FlagRegionEndingAtTick(Handle list, SInt32 tick, UInt16 flags, float rate);
// Prepares a list for a pass that ends at `endTick`. `cycle`: the track loops, back to its
// start at `endTick`; `repeat`: the run repeats the range from `cycleStart` to `*cycleEnd`
// (a cue loop), which with `cycle` is folded into the track's length, and whose end goes back
// to the caller folded. Neither: the region ending at `endTick` ends the pass (flags 0x0021).
OSErr PrepareRegionsForPlayback(Handle list, float rate, SInt32 cycleStart, SInt32* cycleEnd, SInt32 endTick,
                                bool cycle, bool repeat);
// Merges the pieces of a pass again: rebuilds the regions of an audio state and stores the
// result back (a list with no audio left goes).
void TidyTrackRegions(Handle audioState);
