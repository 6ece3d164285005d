#pragma once
// The regions of an audio track in its Sequence window lane: each region that plays a file is
// a block in the track's waveform colour from its start to its end, with its name; gaps stay
// empty and a region whose file is missing is drawn as an outline only.

#include "platform/toolbox/MacTypes.h"

struct TrackRecord;

// Draws the track's regions over the lane's background; false when the track has none.
bool DrawAudioRegionLane(const TrackRecord* track, const Rect& lane);

// The tick span of region `index` of an audio track (its start and its end); false past the list.
bool AudioRegionTickSpan(const TrackRecord* track, SInt32 index, SInt32* startTick, SInt32* endTick);
