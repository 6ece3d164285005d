/*
 * Keeps, for each bar, a rising list of the byte offsets where one track's records start, and
 * carries it through buffer edits so that the bar need not be walked again. Offsets builds a bar's
 * list on first request and later looks only at room that NoteInserted reported; the other reports
 * shift the list, remap it or mark it invalid. Open indexes form a stack through previous_, and
 * each report goes down the stack first, so outer indexes stay true while an inner one is in use.
 * An edit calls Settle before it touches the buffer and reports itself afterwards.
 */
#include "notation/score/TrackRecordIndex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

TrackRecordIndex* TrackRecordIndex::open_ = nullptr;

namespace {

// The pointer leads straight into the handle's block and holds only until that block is moved or
// resized, so each walk fetches it anew.
const UInt8* Bytes(const CBar& bar)
{
    auto* buffer = static_cast<Handle>(LinkedObject(GetLinkSlot(bar.itemBufferLink)));
    return buffer ? reinterpret_cast<const UInt8*>(*buffer) : nullptr;
}

// The records from an offset up to the end record or the limit, as the passes walk them.
template <typename Visit>
void WalkRecords(const CBar& bar, SInt32 at, SInt32 limit, Visit&& visit)
{
    const UInt8* data = Bytes(bar);
    limit = std::min<SInt32>(limit, bar.bufferSize);
    // A whole record header must fit below the limit before type and length are read. A length of
    // zero or less ends the walk, which would otherwise never advance.
    while (data && at >= 0 && at + kBarItemLength <= limit) {
        const auto* item = reinterpret_cast<const CBarItem*>(data + at);
        if (item->type == kItemEnd || item->length <= 0)
            break;
        visit(at, *item);
        at += item->length;
    }
}

}  // namespace

namespace {

// Whether an open index holds the kept storage (an index opened inside it makes its own).
bool gStorageTaken = false;

}  // namespace

TrackRecordIndex::TrackRecordIndex(SInt16 track) : previous_(open_), track_(track)
{
    open_ = this;
    if (!gStorageTaken) {
        // The swap brings over the old lists with their allocated memory, so rebuilding them
        // rarely has to allocate.
        bars_.swap(Kept());
        gStorageTaken = true;
        keptStorage_ = true;
        // The lists taken over may be those of another track. Without this reset, a bar with the
        // same address and buffer would pass for already indexed.
        for (BarIndex& index : bars_) {
            index.bar = nullptr;
            index.valid = false;
        }
    }
}

TrackRecordIndex::~TrackRecordIndex()
{
    // Indexes have to close in the reverse order of opening, as nested scopes do, since this puts
    // back the index that was open at construction.
    open_ = previous_;
    if (keptStorage_) {
        bars_.swap(Kept());
        gStorageTaken = false;
    }
}

// The bars' lists of the last index, kept for the next: the notator opens one for every track
// it notates, over every bar of the score.
std::vector<TrackRecordIndex::BarIndex>& TrackRecordIndex::Kept()
{
    static std::vector<BarIndex> kept;
    return kept;
}

TrackRecordIndex::BarIndex* TrackRecordIndex::Find(const CBar& bar)
{
    const SInt32 n = bar.index;
    if (n < 0 || static_cast<size_t>(n) >= bars_.size())
        return nullptr;
    BarIndex& index = bars_[static_cast<size_t>(n)];
    // Gives null unless the list is built and still belongs to this very bar and buffer, so edits
    // to a bar that was never asked about need no upkeep.
    return index.bar == &bar && index.buffer == GetLinkSlot(bar.itemBufferLink) && index.valid ? &index : nullptr;
}

void TrackRecordIndex::Build(const CBar& bar, BarIndex& index) const
{
    index.offsets.clear();
    WalkRecords(bar, 0, bar.bufferSize, [&](SInt32 at, const CBarItem& item) {
        if (item.GetTrack() == track_)
            index.offsets.push_back(at);
    });
    // The full walk has already seen any records in new room; leaving the room pending would enter
    // them twice.
    index.roomBytes = 0;
    index.valid = true;
}

void TrackRecordIndex::TakeIn(const CBar& bar, BarIndex& index) const
{
    if (index.roomBytes <= 0)
        return;
    // Scratch list that keeps its memory between calls; its contents mean nothing after the call.
    static thread_local std::vector<SInt32> found;
    found.clear();
    WalkRecords(bar, index.roomAt, index.roomAt + index.roomBytes, [&](SInt32 at, const CBarItem& item) {
        if (item.GetTrack() == track_)
            found.push_back(at);
    });
    index.roomBytes = 0;
    if (found.empty())
        return;
    // The new records all lie in one stretch of room, and NoteInserted has moved the known offsets
    // past it, so one insertion place keeps the whole list rising. With {0, 150, 250} and a record
    // found at 100, the list becomes {0, 100, 150, 250}.
    const auto place = std::lower_bound(index.offsets.begin(), index.offsets.end(), found.front());
    index.offsets.insert(place, found.begin(), found.end());
}

// The returned list lives inside bars_. Asking for a bar with a higher index may grow bars_ and
// leave the reference dangling, and a reported edit changes the list in place, so callers should
// not hold it across either.
const std::vector<SInt32>& TrackRecordIndex::Offsets(const CBar& bar)
{
    const SInt32 n = std::max<SInt32>(bar.index, 0);
    if (static_cast<size_t>(n) >= bars_.size())
        bars_.resize(static_cast<size_t>(n) + 1);
    BarIndex& index = bars_[static_cast<size_t>(n)];
    if (index.bar != &bar || index.buffer != GetLinkSlot(bar.itemBufferLink)) {
        index.bar = &bar;
        index.buffer = GetLinkSlot(bar.itemBufferLink);
        index.valid = false;
    }
    if (!index.valid)
        Build(bar, index);
    else
        TakeIn(bar, index);
#ifndef NDEBUG
    BarIndex walked;
    Build(bar, walked);
    if (walked.offsets != index.offsets) {
        std::fprintf(stderr, "TrackRecordIndex: the index of bar %d, track %d, no longer matches its buffer\n",
                     static_cast<int>(static_cast<SInt16>(bar.index)), static_cast<int>(track_));
        std::abort();
    }
#endif
    return index.offsets;
}

void TrackRecordIndex::Settle(const CBar& bar)
{
    if (previous_)
        previous_->Settle(bar);
    if (BarIndex* index = Find(bar))
        TakeIn(bar, *index);
}

void TrackRecordIndex::NoteInserted(const CBar& bar, SInt32 at, SInt32 bytes)
{
    if (previous_)
        previous_->NoteInserted(bar, at, bytes);
    BarIndex* index = Find(bar);
    if (!index)
        return;
    // A record standing exactly at the insertion point moves too, hence >=. Since the list rises,
    // going from the back can stop at the first smaller offset: 50 bytes at 100 turn {0, 100, 200}
    // into {0, 150, 250}.
    for (size_t i = index->offsets.size(); i-- > 0 && index->offsets[i] >= at;)
        index->offsets[i] += bytes;
    // An edit that did not settle the index first leaves room unlooked at: the index is made
    // again rather than guessed.
    if (index->roomBytes > 0) {
        index->valid = false;
        return;
    }
    index->roomAt = at;
    index->roomBytes = bytes;
}

void TrackRecordIndex::NoteResized(const CBar& bar, SInt32 at, SInt32 delta)
{
    if (previous_)
        previous_->NoteResized(bar, at, delta);
    BarIndex* index = Find(bar);
    if (!index)
        return;
    if (index->roomBytes > 0) {
        index->valid = false;
        return;
    }
    // Here the comparison is strict, because the resized record keeps its own start: growing the
    // record at 100 by 20 turns {0, 100, 200} into {0, 100, 220}.
    for (size_t i = index->offsets.size(); i-- > 0 && index->offsets[i] > at;)
        index->offsets[i] += delta;
}

void TrackRecordIndex::NoteMoved(const CBar& bar, const std::vector<SInt32>& from, const std::vector<SInt32>& to,
                                 const std::vector<SInt32>& added)
{
    if (previous_)
        previous_->NoteMoved(bar, from, to, added);
    if (BarIndex* index = Find(bar))
        Moved(bar, *index, from, to, added);
}

void TrackRecordIndex::Moved(const CBar& bar, BarIndex& index, const std::vector<SInt32>& from, const std::vector<SInt32>& to,
                             const std::vector<SInt32>& added) const
{
    if (index.roomBytes > 0) {
        index.valid = false;
        return;
    }
    // Both lists rise, so one joint pass matches them. The result is written over the front of the
    // same list, which works because kept never runs ahead of i. With offsets {0, 100, 200}, from
    // {0, 50, 100, 200} and to {0, 150, -1, 50}, the list ends as {0, 50}.
    size_t j = 0;
    size_t kept = 0;
    bool inOrder = true;
    for (size_t i = 0; i < index.offsets.size(); ++i) {
        const SInt32 at = index.offsets[i];
        while (j < from.size() && from[j] < at)
            ++j;
        if (j == from.size() || from[j] != at) {
            // Not a record the edit knew of: the index is made again when next asked for.
            index.valid = false;
            return;
        }
        if (to[j] < 0)
            continue;
        if (kept > 0 && to[j] < index.offsets[kept - 1])
            inOrder = false;
        index.offsets[kept++] = to[j];
    }
    index.offsets.resize(kept);
    const UInt8* data = Bytes(bar);
    // The track is read from the buffer itself, so the edit must have written the added records at
    // their final places before it reports them.
    for (SInt32 at : added)
        if (data && at + kBarItemLength <= bar.bufferSize && reinterpret_cast<const CBarItem*>(data + at)->GetTrack() == track_) {
            if (!index.offsets.empty() && at < index.offsets.back())
                inOrder = false;
            index.offsets.push_back(at);
        }
    if (!inOrder)
        std::sort(index.offsets.begin(), index.offsets.end());
}

void TrackRecordIndex::NoteRearranged(const CBar& bar)
{
    if (previous_)
        previous_->NoteRearranged(bar);
    if (BarIndex* index = Find(bar))
        index->valid = false;
}
