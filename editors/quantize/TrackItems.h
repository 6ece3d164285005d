#pragma once
// The current track's events as separate records, for the edits that move events in time and
// then put the list back in order (quantize, pasting a groove).

#include <vector>

#include "songdb/SongModel.h"

struct TrackItem {
    std::vector<UInt8> bytes;
    SeqEvent* event() { return reinterpret_cast<SeqEvent*>(bytes.data()); }
    SInt32 tick() const { return static_cast<SInt32>(UInt32(reinterpret_cast<const SeqEvent*>(bytes.data())->tick)); }
};

// The current track's events as records (up to the end marker).
std::vector<TrackItem> TrackItems();
// Puts the records back in time order (stable: equal times keep their order) into the track's
// own handle, and lengthens the track to the latest note end.
void StoreTrackItems(std::vector<TrackItem>& items);
