#pragma once
// The offsets of one track's records in the bars of a score, kept while a run over that track
// works on them. A bar's buffer holds the records of every track in time order, so a pass over
// one track's records would otherwise step through all the others': with 16 tracks notated one
// after the other, the later tracks' passes step through some fifteen times their own records.
//
// The index of a bar is made by one walk of its buffer the first time it is asked for and is
// then kept true by the bar's buffer edits: CBar::InsertSpace and CBar::ResizeItem shift the
// offsets after the edit, sorting, packing and the merge of new raw notes say where every record
// went, and any other rearrangement drops the bar's index, which the next question makes again.
// The records written into new room are looked at when the bar is next asked for or edited, by
// which time they are written. Each edit first settles the index (Settle), then reports itself.
// A bar's records changing track while the index is open is not foreseen (no edit the notator
// makes does so); the debug build compares every answer with a walk.

#include "notation/score/Bar.h"
#include "platform/toolbox/MacTypes.h"

#include <type_traits>
#include <vector>

class TrackRecordIndex {
public:
    // Opens the index of the track's records for the scope (an index open before it is set
    // aside until the scope ends, and is kept true meanwhile).
    explicit TrackRecordIndex(SInt16 track);
    ~TrackRecordIndex();
    TrackRecordIndex(const TrackRecordIndex&) = delete;
    TrackRecordIndex& operator=(const TrackRecordIndex&) = delete;

    // The open index, null when none is.
    static TrackRecordIndex* Open() { return open_; }
    SInt16 Track() const { return track_; }

    // The offsets of the track's records in the bar (the deleted ones too), in buffer order, up
    // to the end record.
    const std::vector<SInt32>& Offsets(const CBar& bar);

    // The bar's buffer edits (each passed on to the indexes set aside). Before an edit: the
    // records in new room are taken in.
    void Settle(const CBar& bar);
    // Room of bytes was made at an offset (for new records).
    void NoteInserted(const CBar& bar, SInt32 at, SInt32 bytes);
    // The record at an offset grew or shrank by delta bytes.
    void NoteResized(const CBar& bar, SInt32 at, SInt32 delta);
    // The buffer's records moved: the record that stood at from[i] (rising) now stands at to[i],
    // or is gone where to[i] is negative; new records stand at the offsets of added.
    void NoteMoved(const CBar& bar, const std::vector<SInt32>& from, const std::vector<SInt32>& to, const std::vector<SInt32>& added);
    // The buffer's records were moved in any other way.
    void NoteRearranged(const CBar& bar);

private:
    struct BarIndex {
        // The bar, known by its address and its buffer's link: another bar that comes to the
        // same place in the bar array has another buffer.
        const CBar* bar = nullptr;
        RecordLink buffer = 0;
        bool valid = false;
        std::vector<SInt32> offsets;
        // New room whose records are not yet looked at (roomBytes 0: none).
        SInt32 roomAt = 0;
        SInt32 roomBytes = 0;
    };
    static std::vector<BarIndex>& Kept();
    // The bar's index when it has one (made or not).
    BarIndex* Find(const CBar& bar);
    void Build(const CBar& bar, BarIndex& index) const;
    void TakeIn(const CBar& bar, BarIndex& index) const;
    void Moved(const CBar& bar, BarIndex& index, const std::vector<SInt32>& from, const std::vector<SInt32>& to,
               const std::vector<SInt32>& added) const;

    static TrackRecordIndex* open_;
    TrackRecordIndex* previous_ = nullptr;
    SInt16 track_ = 0;
    std::vector<BarIndex> bars_;  // by bar index
    bool keptStorage_ = false;    // bars_ is the storage kept for the next index
};

// Visits the live records of a track in the bar in buffer order: through the open index when it
// is of that track, else by walking the buffer. A visit that answers true ends the walk. The
// visit must leave the buffer's layout as it is.
template <typename Visit>
void ForEachLiveOfTrack(CBar& bar, SInt16 track, Visit&& visit)
{
    const auto visitStops = [&](CBarItem& item) {
        if constexpr (std::is_same_v<decltype(visit(item)), bool>)
            return visit(item);
        else {
            visit(item);
            return false;
        }
    };
    TrackRecordIndex* index = TrackRecordIndex::Open();
    if (!index || index->Track() != track) {
        for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (!item->IsDeleted() && item->GetTrack() == track && visitStops(*item))
                return;
        return;
    }
    const std::vector<SInt32>& offsets = index->Offsets(bar);
    UInt8* data = bar.BufferBytes();
    for (size_t i = 0; data && i < offsets.size(); ++i) {
        auto* item = reinterpret_cast<CBarItem*>(data + offsets[i]);
        if (!item->IsDeleted() && visitStops(*item))
            return;
    }
}
