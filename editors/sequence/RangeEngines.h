#pragma once
// The engines the edit commands share. Each works on the current track's packed event list over
// the time selection, with the edit filters of EditTargets.h: remove the accepted events of a
// range, clear the selection with the note-edge rules (notes sounding across an edge are
// trimmed or split), clear a lane's data, insert or delete time, and insert another event list
// at the selection start. Every list is checked record by record before it is walked; a damaged
// list is left as it is and the engine reports paramErr.

#include <vector>

#include "editors/sequence/EditTargets.h"
#include "platform/toolbox/MacTypes.h"

// The bytes of a packed event list without its end marker (empty for none); false when the list
// is damaged.
bool ReadEventBody(Handle list, std::vector<UInt8>* body);
// Writes a body back as the track's list with an end marker (the list is created when missing).
OSErr WriteEventBody(TrackRecord* track, const std::vector<UInt8>& body);
// Puts the events of a body in time order, keeping the order of events of one tick.
void SortEventBody(std::vector<UInt8>& body);

// Removes from the current track the events with start <= tick < end that `accept` takes.
OSErr DeleteEventsInRange(SInt32 start, SInt32 end, EventFilter accept);

// Clears the time selection from the current track with gEditEventFilter. shift is 0 for Clear
// and Cut, the negative selection length for Delete Time (later events then close the gap).
OSErr ClearSelectionInTrack(SInt32 shift);

// The whole per-track clear: the events, then the track's length (unless keepLength) and, for a
// track left empty, its name (unless keepName).
OSErr ClearTrackRange(SInt32 shift, bool keepLength, bool keepName);

// Clears the selection's range of one continuous-data lane (data-lane index, the lane's
// controller or key): the lane's events go, the Average Velocity lane resets velocities to 64.
OSErr ClearLaneRange(int dataLaneIndex, SInt16 controller);
OSErr ResetVelocitiesInRange(SInt32 start, SInt32 end);

// Opens `length` ticks at the selection start in the current track: editable events from there
// move later; a note sounding across the start is split (unless only the selection is edited).
OSErr InsertTimeInTrack(SInt32 length);
OSErr DeleteTimeInTrack();

// The Edit menu's Insert Time and Delete Time over the edit tracks (every track with allTracks),
// one undoable edit each.
void InsertTime();
void DeleteTime(bool allTracks, SInt32 undoKind = 7);

// Inserts a source body's events (at their source ticks, a <= tick < b) at the selection start
// of the current track, rebased by (selection start - a). With replace the destination range
// [selection start, selection start + b - a) is cleared of its editable events first. The
// track's length grows to cover the inserted events.
OSErr PasteEventList(const std::vector<UInt8>& source, SInt32 a, SInt32 b, bool replace);

// A 14-bit lane value as a tempo in tenths of BPM (120..4500).
SInt32 LaneValueToTempo(SInt32 value);
