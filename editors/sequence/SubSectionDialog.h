#pragma once
// The Subsection Event Edit dialog: one section-play event of a track (where it starts, how long
// it plays, how many bars into its section it begins) and the name and colour of the section it
// plays. Duplicate puts a second event for the same section right after it, Delete removes it,
// and Edit opens the played section. Get Section Events replaces section-play events by the
// events they play, pasted into the track at their place.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The section-play event's fields the dialog edits.
struct SubSectionFields {
    SInt32 tick = 1;
    UInt32 length = 1;      // ticks, 1..0xFFFFFF
    UInt32 offsetBars = 0;  // 0..0xFFFF
};
// A copy of a section-play event with those fields.
SeqEvent WithSubSectionFields(const SeqEvent& e, const SubSectionFields& f);

// The events a played section gives a track, for a section-play event at `at` that plays `length`
// ticks of it from its tick `from`: every event of the section's track bodies that starts in
// [from, from + length), moved to `at` + (tick - from), in time order; section-play events (whose
// references belong to their own tracks) are left out, and a note is cut to end where the event
// ends.
std::vector<UInt8> SectionEventsForPaste(const std::vector<std::vector<UInt8>>& trackBodies, SInt32 from, SInt32 length,
                                         SInt32 at);

// Runs the dialog on the section-play event at `offset` of a track's list; false when nothing
// was changed.
bool RunSubSectionDialog(TrackRecord* track, UInt32 offset);

// Edit > Get Section Events: every section-play event of the current track inside the time
// selection is replaced by the events of its section, as one undoable edit; without a selection
// it says so and does nothing.
void GetSectionEvents();
