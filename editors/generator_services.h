#pragma once
// The least of the sequence editors that the rhythm generators call: the edit filter pair that
// says which events of the time selection an operation touches, the event-range operations
// over the selection (clear, move, copy, seam clean-up, duplicate removal), the quantize, groove
// and duration operations in the small forms the generators ask for, the drum map's lanes with
// their search by name, the groove presets' swing and the note-entry defaults. The editors
// proper replace this file.

#include "platform/toolbox/MacTypes.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "songdb/SongRecords.h"

// Note entry: the step-entry velocity and length.
extern UInt8 gStepVelocity;
// The editors' selected note range (0 and 127 when nothing is chosen).
extern UInt8 gSelectedNoteLow;
extern UInt8 gSelectedNoteHigh;

// The edit filter pair (editors/sequence/EditTargets.h): an operation touches the events of the
// time selection that both accept.
using EventPredicate = EventFilter;
bool EditFilterAccepts(const SeqEvent* event);
bool IsNoteEvent(const SeqEvent* event);

// The event cursor at the current track's first event at or after the selection start.
void SeekEventToSelectionStart();
// Removes the accepted events that start in [selection start, end) (the selection end for 0).
void ClearSelectionRange(SInt32 end);
// Moves the event at the cursor to a tick, keeping the list in order; the cursor follows it.
void MoveCurrentEvent(SInt32 tick);
// Re-checks the current track's list after in-place edits: its bytes, order and end marker.
OSErr RevalidateTrackEvents();
// Appends to dest (before its end marker) the events of src that start in [start, end),
// shifted by offset.
OSErr CopyEventRange(Handle dest, Handle src, SInt32 start, SInt32 end, SInt32 offset);
// Around a splice point of two lists: a note of the earlier list still sounding at the splice
// and a note of the same key starting within the range are made one (the earlier is cut).
void CleanUpSeam(SInt32 start, SInt32 end);
// Removes accepted notes of one key that start within `window` ticks of the one before.
void RemoveDuplicateNotes(UInt8 window);

// The quantize of the human feel operation over the selection: each accepted note moves by
// `percentage` percent toward the grid of `noteValue`, its start spread by up to `spread` tenths
// of a percent of the grid, its velocity pulled toward `centre` by a tenth of the spread, its
// length by `durationPercent` percent toward the grid (at most 100).
struct HumanFeelRecord {
    SInt32 noteValue = 0;
    SInt16 percentage = 100;
    SInt16 spread = 0;
    SInt16 centre = 100;
    SInt16 durationPercent = 0;
    bool grooveMode = false;
    SInt16 grooveId = 0;
};
void HumanFeelEdit(const HumanFeelRecord& record);

// A groove: the notes of one pattern span; each accepted note is drawn toward the nearest
// pattern note (the pattern repeating every `span` ticks from the selection start) by the
// timing, velocity and duration percentages. The grooved notes come back as a packed list
// (closed by its end marker; null when no note was accepted) for the caller to merge once it
// removed the originals.
struct GrooveNote {
    SInt32 tick;  // from 0 at the span's start
    UInt8 velocity;
    SInt32 duration;
};
struct GrooveRecord {
    SInt32 unit = 0;
    SInt16 timing = 100;
    SInt16 velocity = 100;
    SInt16 duration = 0;
    UInt8 flags = 0;  // 8: a pattern list is applied
};
Handle ApplyGroovePattern(const GrooveNote* notes, int count, SInt32 span, const GrooveRecord& record);
// The same with another track's notes of the selection as the groove; null when it has none.
Handle ApplyTrackGroove(UInt8 trackNumber, const GrooveRecord& record);

// The duration operation: percent of each accepted note's length (mode 1), or every note
// lasting to the next note's start (mode 2, legato), never below `limit` ticks.
struct DurationRecord {
    SInt16 percent = 100;
    UInt16 mode = 1;
    UInt8 flags = 0;
    UInt8 limit = 1;
};
void DurationEdit(const DurationRecord& record);

// The swing percentage of the groove preset in use (50 = none).
SInt32 CurrentGrooveSwing();
extern UInt8 gGrooveSwing;

// The drum map of the current track: its lanes (General MIDI names unless a map says other),
// the mode byte and the per-key flags (8: the key's lane is marked or solo).
struct DrumLane {
    UInt8 key;
    char name[24];
};
struct DrumMapState {
    int laneCount = 0;
    DrumLane lanes[64]{};
    UInt8 mode = 0;  // bit 2: marked-lanes mode
    UInt8 keyFlags[128]{};
};
// The map of the current track, built on demand (null for a track that is not a drum track).
DrumMapState* CurrentDrumMap(bool build);
// Up to `wanted` lanes whose names contain word1 or word2 and, when given, qualifier1 or
// qualifier2, drawn at random among the matches and skipping keys already taken (which the
// found ones join). Gives the number found; their keys in keys[].
int FindDrumLanesByName(int wanted, const char* word1, const char* word2, const char* qualifier1,
                        const char* qualifier2, bool taken[128], UInt8* keys);

// The selection becomes the play (cycle) range.
void SetPlayRangeToSelection();
// The players pick up a changed list.
void ReconcileTransportRequests();
