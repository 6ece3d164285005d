#pragma once
// What the track players last played, for the level meters of the Tracks window: the highest
// note-on velocity sent for each track number since the meters last took it. The player writes
// and the meters take without a lock: each is one atomic byte.

#include "platform/toolbox/MacTypes.h"

struct TrackRecord;

// From the player: a note-on of this velocity was sent for the track.
void NoteTrackLevel(const TrackRecord* track, UInt8 velocity);
// From the meters: the highest velocity since the last call for that track number (0..127),
// and back to 0.
UInt8 TakeTrackNoteLevel(UInt8 number);
