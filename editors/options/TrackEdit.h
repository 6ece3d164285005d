#pragma once
// What the Options menu's operations on events share: the current track's events as a body that
// an operation edits in place (and may shorten), put back in time order, and the run of an
// operation over the selected tracks (and the sections they play inside the time selection) as
// one undoable edit.

#include <functional>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

// The undo kinds of the operations (each names its step on the Edit menu's Undo item).
constexpr SInt32 kUndoKindTranspose = 6, kUndoKindVelocity = 12, kUndoKindReverse = 16, kUndoKindHumanFeel = 19,
                 kUndoKindLimit = 28, kUndoKindThin = 29;

// Runs `edit` on the current track's events (without the end marker). When it changed the bytes,
// the body is sorted by time (events of one tick keep their order), written back with the players
// told before and after, and the track's length follows its events. False when nothing changed.
bool EditTrackBody(const std::function<void(std::vector<UInt8>& body)>& edit);

// Calls fn for each event of a body, in order; fn may change the event but not its size.
void ForEachBodyEvent(std::vector<UInt8>& body, const std::function<void(SeqEvent* e)>& fn);

// Whether a tick lies in the time selection [start, end).
bool InTimeSelection(SInt32 tick);
// Whether an event belongs to the selection that the operations walk: one that starts in it, or
// a note that sounds into it (as the selection marks notes, unless only what starts inside the
// selection is edited).
bool InEditSelection(const SeqEvent* e);

// One undoable edit of the undo kind over the edit tracks with events (the tracks the sequence
// window shows, else the selected ones): fn runs with each track current and, with bySection, on
// the tracks of the sections that a track plays inside the time selection. The document is marked changed and the event views refreshed. False (nothing
// changed) when the undo snapshot failed.
bool RunOverSelectedTracks(SInt32 undoKind, SongWalkFn fn, void* arg, bool bySection);
