#pragma once
// A track's events taken apart into single events and put back as a packed list: the form the
// operations that copy, move and drop many events at once work on (expanding loops, channels
// and sub-sections). Events keep their bytes; the list written back is in time order, events of
// one tick in the order given.

#include <vector>

#include "songdb/SongRecords.h"

struct EventRun {
    std::vector<UInt8> bytes;  // one event, its tick at +0

    SInt32 tick() const;
    void setTick(SInt32 tick);
    SeqEvent* event() { return reinterpret_cast<SeqEvent*>(bytes.data()); }
    const SeqEvent* event() const { return reinterpret_cast<const SeqEvent*>(bytes.data()); }
};

// The events of a list (none without one); false, with nothing taken, for a damaged list.
bool TakeEventRuns(Handle list, std::vector<EventRun>* runs);
// Sorts the runs by tick (stably) and writes them into the track's list with an end marker; the
// list is created when the track has none. Gives the memory error when the list cannot grow.
OSErr PutEventRuns(TrackRecord* track, std::vector<EventRun>& runs);

// Inserts (delta > 0) or removes (delta < 0) that much time at the time selection's start in the
// current track's events: later events move by delta; removed time takes its events with it.
void ShiftTrackTime(SInt32 delta);
