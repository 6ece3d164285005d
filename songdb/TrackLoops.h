#pragma once
// A track's loops: its loop list names regions of the track's own time, each played a number
// of times (or forever). The repetitions of a region start..end occupy the track's time from
// end to the end of repetitions (start + length x count); after that the track plays its own
// events again. The MIDI engine maps song time through the list while playing; edits that insert
// or delete time adapt it; expanding writes the repetitions out as events. A track without a
// list can loop as a whole at its length (kTrackLooped).

#include "songdb/SongRecords.h"

struct LoopRecord {
    FS32 repetitionStart;         // 0: song tick at which the current repetition began (play state)
    FS32 start;                   // 4: loop start tick; 0 ends the list
    FS32 end;                     // 8: loop end tick (the region is start..end - 1)
    FU32 kept12;                  // 12
    FS32 count;                   // 16: plays of the region; 0 = forever
    FS32 repetition;              // 20: the repetition being played (play state)
    FS32 repetitionsEnd;          // 24: start + length x count, kLoopForever for endless loops
    FU32 kept28;                  // 28
    HandleSlot loopCursor;        // 32: first event at or after the start (play state)
    HandleSlot resumeCursor;      // 40: first event at or after the end of repetitions (play state)
};
static_assert(sizeof(LoopRecord) == 48);

struct LoopList {
    FU32 current;                 // 0: the record the engine is in (rebuilt at play start)
    FU32 kept4;                   // 4
    FU32 count;                   // 8: loop records
    FS32 savedLength;             // 12: the track's length while it plays with its loops
    // 16: count LoopRecords sorted by start, then one whose start is 0.
};
static_assert(sizeof(LoopList) == 16);

constexpr SInt32 kLoopForever = 0x7FFFFFFF;
constexpr Size kNewLoopListSize = sizeof(LoopList) + 2 * sizeof(LoopRecord);  // 112

// The list of a track, or null without one; `records` gets the number of records that are
// counted and inside the block, up to the first one that ends the list or spans nothing, so
// that no walker reads past a damaged list or loops on one tick.
LoopList* TrackLoops(TrackRecord* track, UInt32* records);
LoopRecord* LoopAt(LoopList* list, UInt32 index);
inline SInt32 LoopLength(const LoopRecord& r) { return SInt32(r.end) - SInt32(r.start); }

// The end of repetitions: start + length x count, or kLoopForever for count 0.
void ComputeLoopEnd(LoopRecord* record);

// Loop edits, on the current track unless a record is given.
struct LoopSpec {
    SInt32 start, end, repeats;
};
// Adds a loop (a list is created when there is none); true when memory ran short.
bool AddLoopCallback(const LoopSpec* spec, TrackRecord* track);
// Fills record `index` of the current track's list. With checkChange and the same region at
// another count, the track's time after the old end of repetitions moves with the new end.
void SetLoopRecord(SInt32 start, SInt32 end, SInt32 repeats, UInt32 index, bool checkChange);
// With allSelected, the loops of the region go from every selected track and the loop is added
// to each; otherwise the loop being edited (gLoopBeingEdited) takes the values.
void SetLoop(SInt32 start, SInt32 end, SInt32 repeats, bool allSelected, bool checkChange);
extern UInt32 gLoopBeingEdited;
// Removes the loops whose start lies in start..end-1 (and, unless removeAll, whose end lies in
// start..end too) from the current track; an emptied list is disposed.
struct LoopRange {
    SInt32 start, end;
    bool removeAll;
};
void RemoveLoopsInRange(void* range);
// Removes the loops of the region from every selected track (the transport stopped first).
void RemoveLoops(SInt32 start, SInt32 end);
// The same as an undoable track edit (the Special menu's Clear Loops on the time selection).
void RemoveLoopsUndoable(SInt32 start, SInt32 end);
// Special > Clear Loops: RemoveLoopsUndoable over the time selection.
void ClearLoopsInSelection();
// Disposes the current track's loop list and clears its looped flag.
void DisposeLoops();
// Adds the loops of a copied list at `pasteTick` (the list's ticks are 1-based in the copy),
// each repeated to cover the pasted length.
void PasteLoops(Handle source, SInt32 pasteTick, SInt32 pastedLength);
// fn(arg, record) for each record until one gives non-zero.
SInt32 ForEachLoopRecord(SInt32 (*fn)(void* arg, LoopRecord* record), void* arg);
// Loops starting in the time selection are scaled about its start.
void ScaleLoopsInSelection(double factor);
// Adapts the current track's loops to delta ticks inserted (delta > 0) at the selection start
// or deleted (delta < 0) from the selection.
void ShiftLoopsForEdit(SInt32 delta);
// Writes the current track's loops out as events (and its whole-track loop over the section's
// length) and removes them, so that the track plays the same notes at the same ticks.
void ExpandLoops();

// Playback preparation.
// The track's own tick that plays at song tick `tick`; positions the list's play state for a
// start there and sets the track's playing length to where the next loop-back falls.
SInt32 MapTickThroughLoops(TrackRecord* track, SInt32 tick);
SInt32 MapTickForTrack(SInt32 tick);
void RefreshLoopEventPositions(TrackRecord* track, UInt32 index);
// The track's playing length goes back to its own length once it no longer plays its loops.
void EndLoopPlay(TrackRecord* track);
