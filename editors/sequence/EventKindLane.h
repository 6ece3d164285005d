#pragma once
// The Sequence window brought to an event another window shows: its current row shows the lane
// of the event's kind.

#include "songdb/SongRecords.h"

// The lane kind that shows an event: Pitch Bend, Controller, After Touch, Program Change or Poly
// After Touch for their events; -1 for notes and the events no data lane shows.
int LaneKindOfEvent(const SeqEvent* event);
// Makes the current row show an event's kind (with its controller or key); a note keeps the
// row's note kind, or brings a data row back to its notes. The audio kinds only switch the row.
// A track shown in a single row remembers the kind.
void ShowEventKindInLane(const SeqEvent* event, int kind);
