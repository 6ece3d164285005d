/*
 * Saves score state before an edit and swaps it back on undo, then builds the selection walk on
 * top of that. A score task is bound by Init, which clears its stores; an edit fills them through
 * the bar copies, item versions, line snapshot or width snapshot. Undo trades the stored and live
 * contents, so the same call serves as redo. The walk clamps the selection's range, copies its
 * bars, and then passes selected items to DoItem through currentItem_, making each bar current
 * first. Areas to redraw gather in refreshList_ along the way, and Finish turns them into a view
 * refresh.
 */
#include "notation/tasks/CTask.h"

#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/score/Bar.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "notation/score/TrackRecordIndex.h"
#include "notation/score/BarQueries.h"
#include "notation/score/ScoreArrays.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Answers for its own name and passes other names to the base class, so the question climbs the
// chain: a CCruise also says yes to "CScoreTask", "CMouseTask" and "CTask".
bool CTask::IsMemberOf(std::string_view className) const
{
    return className == "CTask" || CObject::IsMemberOf(className);
}

bool CMouseTask::IsMemberOf(std::string_view className) const
{
    return className == "CMouseTask" || CTask::IsMemberOf(className);
}

// ---- CScoreTask -----------------------------------------------------------------------------------------

CScoreTask::~CScoreTask() = default;

bool CScoreTask::IsMemberOf(std::string_view className) const
{
    return className == "CScoreTask" || CMouseTask::IsMemberOf(className);
}

// Empties the stores and resets the flags, so setters such as SetUndoable must be called after
// this. performed_ starts true: a task that never goes through DoBarRange still counts as
// performed, and DoBarRange takes the flag away until its copies succeed.
void CScoreTask::Init(CZelDoc& document, SInt16 nameIndex)
{
    CTask::Init(nameIndex);
    document_ = &document;
    score_ = document.score;
    undoable_ = true;
    performed_ = true;
    versionsMarked_ = false;
    fullRedraw_ = false;
    found_ = false;
    const ScoreCursor& c = document.cursor;
    barIndex_ = c.barIndex;
    trackIndex_ = c.trackIndex;
    lineIndex_ = c.lineIndex;
    pageIndex_ = c.pageIndex;
    currentItem_ = nullptr;
    savedBarCount_ = score_ ? static_cast<SInt16>(score_->bars.GetCount()) : SInt16{0};
    savedScale_ = document.scale;
    oldSelection_ = SelectionOf(document).Summary();
    savedCursor_ = c;
    oldBars_.clear();
    savedLines_.clear();
    savedPages_ = SavedArray{};
    linesSaved_ = false;
    savedWidths_.clear();
    refreshList_.clear();
}

// performed_ drops first and returns only after the last copy. On failure it stays false, so Undo
// returns at once and ChangedScore answers false. The document's undo task is already disposed by
// then, even when the copying fails.
bool CScoreTask::DoBarRange(SInt16 firstBar, SInt16 lastBar)
{
    performed_ = false;
    if (document_)
        document_->DisposeUndoTask();
    if (!CopyBarRange(firstBar, lastBar))
        return false;
    performed_ = true;
    return true;
}

// Accepts the ends in either order and clamps them to the score. With 4 bars, (5, 2) is swapped to
// (2, 5) and cut to (2, 3), so bars 2 and 3 are copied. In an empty score lastBar becomes -1, the
// loop does not run and the result is true; without a score it is false.
bool CScoreTask::CopyBarRange(SInt16 firstBar, SInt16 lastBar)
{
    if (!score_)
        return false;
    if (lastBar < firstBar)
        std::swap(firstBar, lastBar);
    lastBar = static_cast<SInt16>(std::min<SInt32>(lastBar, score_->bars.GetCount() - 1));
    firstBar = std::max<SInt16>(firstBar, 0);
    for (SInt16 b = firstBar; b <= lastBar; ++b)
        if (!CopyBar(b))
            return false;
    return true;
}

bool CScoreTask::CopyBar(SInt16 barIndex)
{
    // An index outside the score has nothing to save, which counts as success. False is kept for a
    // copy that ran out of memory, since callers stop the edit on it.
    if (!score_ || barIndex < 0 || barIndex >= score_->bars.GetCount())
        return true;
    // The first copy has to win: a second one taken after the edit began would replace the state
    // undo returns to.
    if (oldBars_.count(barIndex))
        return true;
    const CBar* bar = score_->GetBar(barIndex);
    const UInt8* bytes = bar->BufferBytes();
    if (!bytes)
        return true;
    try {
        oldBars_[barIndex].bytes.assign(bytes, bytes + bar->bufferSize);
    } catch (const std::bad_alloc&) {
        // The subscript above creates the map entry before the bytes are assigned. Without this
        // erase an empty entry would remain, and ExchangeSaved would give the bar an empty buffer.
        oldBars_.erase(barIndex);
        return false;
    }
    return true;
}

// Pairs each matching item with a hidden copy so that SwapVersions can switch between the two.
// versionsMarked_ is set before the work starts, so if a duplication fails midway, the pairs
// already made still take part in Undo.
bool CScoreTask::MarkItemVersions(SInt16 firstTrack, SInt16 lastTrack, bool includeData)
{
    versionsMarked_ = true;
    if (!score_)
        return true;
    for (SInt32 b = 0; b < score_->bars.GetCount(); ++b) {
        CBar* bar = score_->GetBar(b);
        bar->PackItems();
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            // Items that already carry kItemTouched are passed over, so a second call, for
            // instance with another track range, does not make versions of versions.
            if (item->IsDeleted() || item->GetTrack() < firstTrack || item->GetTrack() > lastTrack ||
                (item->itemFlags & kItemTouched) || (item->IsData() && !includeData))
                continue;
            CBarItem* old = bar->DuplicateItem(item);
            if (!old)
                return false;
            old->itemFlags |= kItemDeleted | kItemTouched;
            // Of the two neighbours, the one DuplicateItem returned becomes the old version and
            // the one after it the live version. Both pointers come from the returned item, not
            // from the one passed in.
            CBarItem* live = old->NextInBar();
            live->itemFlags = static_cast<UInt8>((live->itemFlags | kItemTouched) & ~kItemDeleted);
            // Resumes after the pair; otherwise the walk would meet the live version again.
            item = live;
        }
    }
    return true;
}

namespace {

// An empty array has no element 0 to point at, so it yields null. The callers take null as nothing
// to copy or exchange.
UInt8* ArrayBytes(const CStdArray& array)
{
    return array.GetCount() > 0 ? static_cast<UInt8*>(array.ElementAt(0)) : nullptr;
}

bool TakeArray(const CStdArray& array, std::vector<UInt8>* bytes, SInt32* count)
{
    const UInt8* data = ArrayBytes(array);
    try {
        bytes->assign(data, data + (data ? array.GetByteSize() : 0));
    } catch (const std::bad_alloc&) {
        return false;
    }
    *count = array.GetCount();
    return true;
}

// The saved bytes and the live array's exchange, when both have the same shape (an array that
// changed its size since is left alone).
void ExchangeArray(CStdArray& array, std::vector<UInt8>& bytes, SInt32 count)
{
    if (array.GetCount() != count || !ArrayBytes(array) || static_cast<size_t>(array.GetByteSize()) != bytes.size())
        return;
    std::swap_ranges(bytes.begin(), bytes.end(), ArrayBytes(array));
}

}  // namespace

// Entry 0 of savedLines_ holds the line records themselves and entry j + 1 the staff records of
// line j, so three lines give four entries. linesSaved_ is set last: after a failure ExchangeSaved
// ignores the partial snapshot, and a new call starts over.
bool CScoreTask::SnapshotLines()
{
    if (!score_ || linesSaved_)
        return true;
    savedLines_.clear();
    SavedArray lines;
    if (!TakeArray(score_->lines, &lines.bytes, &lines.count))
        return false;
    savedLines_.push_back(std::move(lines));
    for (SInt32 j = 0; j < score_->lines.GetCount(); ++j) {
        SavedArray staves;
        if (const CStaffArray* array = score_->GetLine(j)->GetStaffArray())
            if (!TakeArray(*array, &staves.bytes, &staves.count))
                return false;
        // Pushed even when the line has no staff array. The empty entry keeps the j + 1 indexing
        // right for the lines after it.
        savedLines_.push_back(std::move(staves));
    }
    if (!TakeArray(score_->pages, &savedPages_.bytes, &savedPages_.count))
        return false;
    linesSaved_ = true;
    return true;
}

bool CScoreTask::SnapshotBarWidths(SInt16 firstBar, SInt16 lastBar)
{
    if (!score_)
        return true;
    for (SInt32 b = std::max<SInt16>(firstBar, 0); b <= lastBar && b < score_->bars.GetCount(); ++b) {
        // A bar whose widths are already held keeps its first values, so repeated calls during one
        // drag still lead back to the widths before it.
        if (std::any_of(savedWidths_.begin(), savedWidths_.end(), [&](const SavedWidths& w) { return w.bar == b; }))
            continue;
        const CBar* bar = score_->GetBar(b);
        savedWidths_.push_back(SavedWidths{static_cast<SInt16>(b), bar->naturalWidth, bar->widthWeight, bar->totalWidth});
    }
    return true;
}

// This exchange is its own inverse: a second call brings back what the first one replaced. Bars
// whose index lies past the current bar count are skipped, and their stored data stays.
void CScoreTask::ExchangeSaved()
{
    if (!score_)
        return;
    for (SavedWidths& w : savedWidths_) {
        if (w.bar >= score_->bars.GetCount())
            continue;
        CBar* bar = score_->GetBar(w.bar);
        const SavedWidths live{w.bar, bar->naturalWidth, bar->widthWeight, bar->totalWidth};
        bar->naturalWidth = w.natural;
        bar->widthWeight = w.weight;
        bar->totalWidth = w.total;
        w = live;
    }
    for (auto& [index, saved] : oldBars_) {
        if (index >= score_->bars.GetCount())
            continue;
        CBar* bar = score_->GetBar(index);
        // The live bytes are copied out before the buffer is resized or overwritten, as they
        // become the new saved state. The two sizes may differ, which is why bufferSize is set
        // from the saved bytes. BufferBytes is asked again after EnsureBufferSize instead of
        // reusing an earlier pointer.
        std::vector<UInt8> live(bar->BufferBytes(), bar->BufferBytes() + bar->bufferSize);
        if (!bar->EnsureBufferSize(static_cast<SInt32>(saved.bytes.size())))
            continue;
        std::memcpy(bar->BufferBytes(), saved.bytes.data(), saved.bytes.size());
        bar->bufferSize = static_cast<SInt32>(saved.bytes.size());
        saved.bytes.swap(live);
        if (TrackRecordIndex* recordIndex = TrackRecordIndex::Open())
            recordIndex->NoteRearranged(*bar);
        NoteScoreItemsChanged();
    }
    // The staff arrays are reached through the live line records, entry j + 1 for line j. If the
    // number of lines has changed since the snapshot, neither lines, staves nor pages are
    // exchanged, because the indices would no longer match.
    if (linesSaved_ && !savedLines_.empty() && savedLines_[0].count == score_->lines.GetCount()) {
        // The line records hold their staff arrays' links: those stay with the live records.
        for (SInt32 j = 0; j < score_->lines.GetCount(); ++j)
            if (CStaffArray* array = score_->GetLine(j)->GetStaffArray())
                ExchangeArray(*array, savedLines_[static_cast<size_t>(j + 1)].bytes, savedLines_[static_cast<size_t>(j + 1)].count);
        ExchangeArray(score_->pages, savedPages_.bytes, savedPages_.count);
        // The line records without their links (first bar, page, staff array), which are the
        // live score's.
        std::vector<UInt8>& lines = savedLines_[0].bytes;
        const size_t size = static_cast<size_t>(score_->lines.GetElementSize());
        constexpr size_t kLineLinks = 62;
        if (size >= kLineLinks && lines.size() == size * static_cast<size_t>(score_->lines.GetCount()))
            for (SInt32 j = 0; j < score_->lines.GetCount(); ++j) {
                auto* live = reinterpret_cast<UInt8*>(score_->GetLine(j));
                std::swap_ranges(live, live + kLineLinks, lines.begin() + static_cast<std::ptrdiff_t>(size * static_cast<size_t>(j)));
            }
    }
}

// Flips kItemDeleted on both halves of a pair, so the hidden version shows and the shown one
// hides. Running it twice restores the start, which is what lets redo use the same path.
void CScoreTask::SwapVersions()
{
    if (!score_)
        return;
    for (SInt32 b = 0; b < score_->bars.GetCount(); ++b)
        for (CBarItem* item = score_->GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->itemFlags & kItemTouched)
                item->itemFlags ^= kItemDeleted;
}

// Contents are exchanged first, as the later steps work on the score they produce: the version
// flags are flipped in the buffers now live, the cursor is checked against the current bar count,
// and clefs and keys are propagated before the layout.
void CScoreTask::Undo()
{
    if (!performed_ || !score_ || !document_)
        return;
    undone_ = !undone_;
    // The copied bars (and lines) and the live ones exchange their contents.
    ExchangeSaved();
    if (versionsMarked_)
        SwapVersions();
    std::swap(oldSelection_, SelectionOf(*document_).Summary());
    // The cursor comes back, but the view mode and the page the user looks at stay.
    ScoreCursor& live = document_->cursor;
    // Taken before the swap, which would otherwise overwrite them with the saved cursor's values.
    const SInt16 viewMode = live.viewMode, page = live.pageIndex;
    std::swap(savedCursor_, live);
    live.viewMode = viewMode;
    live.pageIndex = page;
    savedCursor_.viewMode = viewMode;
    // The score may have fewer bars than when the cursor was saved. Bar 9 in a score of 8 bars
    // becomes bar 7; with no bars it becomes 0.
    if (live.barIndex >= score_->bars.GetCount())
        live.barIndex = static_cast<SInt16>(std::max<SInt32>(0, score_->bars.GetCount() - 1));
    score_->PropagateClefsAndKeys();
    // Rectangles collected at another scale follow the scale in force now.
    if (document_->scale != savedScale_ && savedScale_ > 0) {
        // With a saved scale of 100 and a current scale of 150 the factor is 1.5, and an edge at
        // 40 moves to 60. savedScale_ is updated afterwards, so the next undo or redo starts from
        // the new scale and does not apply the factor again. The test above also rules out
        // dividing by zero.
        const double factor = static_cast<double>(document_->scale) / savedScale_;
        for (RefreshEntry& e : refreshList_)
            e.area = Rect{static_cast<SInt16>(e.area.top * factor), static_cast<SInt16>(e.area.left * factor),
                          static_cast<SInt16>(e.area.bottom * factor), static_cast<SInt16>(e.area.right * factor)};
        savedScale_ = document_->scale;
    }
    document_->LayoutAllPages();
    if (!document_->ShowCursorBar(live.barIndex))
        Finish();
}

// The rectangles are not handed on: one entry in the list, or fullRedraw_, is enough to ask for a
// refresh of the view.
void CScoreTask::Finish()
{
    if (!document_)
        return;
    if (fullRedraw_ || !refreshList_.empty())
        document_->RefreshView();
}

void CScoreTask::AddRefreshRect(const Rect& r, SInt16 pageIndex) { AddRefreshEntry(refreshList_, r, pageIndex); }

void CScoreTask::RefreshBarStaff(CBar& bar, SInt16 staff)
{
    const CStaff* s = bar.GetStaff(staff);
    if (!s)
        return;
    // The area reaches 8 staff spaces above and below the middle line and 6 beyond either end of
    // the bar. For a staffSpace of 8, m is 48 and half is 16, so it spans middleY - 64 to middleY
    // + 64.
    const SInt16 m = static_cast<SInt16>(6 * s->staffSpace);
    const SInt16 half = static_cast<SInt16>(2 * s->staffSpace);
    AddRefreshRect(Rect{static_cast<SInt16>(s->middleY - half - m), static_cast<SInt16>(bar.left - m),
                        static_cast<SInt16>(s->middleY + half + m), static_cast<SInt16>(bar.left + bar.totalWidth + m)},
                   bar.GetPageIndex());
}

// Widens the areas on all four sides by the same amount; a negative amount would shrink them.
void CScoreTask::GrowRefreshRects(SInt16 amount)
{
    for (RefreshEntry& e : refreshList_)
        e.area = Rect{static_cast<SInt16>(e.area.top - amount), static_cast<SInt16>(e.area.left - amount),
                      static_cast<SInt16>(e.area.bottom + amount), static_cast<SInt16>(e.area.right + amount)};
}

void CScoreTask::SelectAndRefresh(CBarItem& item, SInt16 barIndex)
{
    if (!score_ || !document_ || barIndex < 0 || barIndex >= score_->bars.GetCount())
        return;
    CBar* bar = score_->GetBar(barIndex);
    MakeBarCurrent(bar);
    item.Invalidate();
    Rect r{};
    item.GetBounds(&r);
    AddRefreshRect(r, bar->GetPageIndex());
    SelectionOf(*document_).AddItem(item, kWholeItem, barIndex);
}

// ---- CCruise --------------------------------------------------------------------------------------------

bool CCruise::IsMemberOf(std::string_view className) const
{
    return className == "CCruise" || CScoreTask::IsMemberOf(className);
}

// Puts the walk's switches back to their defaults, so SetDeselect, SetAllStaves, ClearRefreshItems
// and ClearPackChanged take effect only when called after it. Init runs first because it binds the
// document and clears the stores.
void CCruise::Setup(CZelDoc& document, SInt16 nameIndex, SInt16 variant)
{
    Init(document, nameIndex);
    variant_ = variant;
    range_ = SelectionOf(document).Summary();
    refreshItems_ = deselectItems_ = packChangedBars_ = true;
    allStaves_ = false;
    clefsChanged_ = false;
}

void CCruise::Cruise()
{
    if (!score_ || !document_)
        return;
    // Read again because the selection may have changed since Setup. The ends are then cut to the
    // bars and tracks that exist, as the loops below index the score with them.
    range_ = SelectionOf(*document_).Summary();
    range_.lastBar = static_cast<SInt16>(std::min<SInt32>(range_.lastBar, score_->bars.GetCount() - 1));
    range_.lastTrack = static_cast<SInt16>(std::min<SInt32>(range_.lastTrack, score_->tracks.GetCount() - 1));
    // A walk whose change could not be saved would leave an undo that does nothing: it stops
    // before any change instead.
    if (!range_.IsEmpty() && !DoBarRange(FirstBarToCopy(), range_.lastBar))
        throw FrameworkFailure{100};
    if (!range_.IsEmpty()) {
        // All staves take a single pass over the bars. Otherwise the bars are walked once per
        // track, with trackIndex_ itself as the loop variable, so DoItem can read the current
        // track from it.
        if (allStaves_)
            CruiseBars();
        else
            for (trackIndex_ = range_.firstTrack; trackIndex_ <= range_.lastTrack; ++trackIndex_)
                CruiseBars();
    }
    if (deselectItems_) {
        SelectionOf(*document_).Summary().ZeroCounts();
    }
}

void CCruise::CruiseBars()
{
    for (barIndex_ = std::max<SInt16>(range_.firstBar, 0); barIndex_ <= range_.lastBar; ++barIndex_) {
        CBar* bar = score_->GetBar(barIndex_);
        MakeBarCurrent(bar);
        // A bar without a line leaves lineIndex_ and pageIndex_ as the bar before it set them.
        if (const CLine* line = bar->GetLine()) {
            lineIndex_ = static_cast<SInt16>(line->index);
            pageIndex_ = bar->GetPageIndex();
        }
        CruiseBar(*bar);
    }
    // Propagation waits until the bars of this pass are done. The flag is not cleared here, so
    // once set it also triggers propagation after the passes of later tracks.
    if (clefsChanged_)
        score_->PropagateClefsAndKeys();
}

// Hands the bar's selected items to DoItem and packs the bar at the end if it holds deleted items.
// currentItem_ works both ways: DoItem may replace it with the item's new address or set it to
// null, and the loops go on from there.
void CCruise::CruiseBar(CBar& bar)
{
    bool changed = false;
    const auto visit = [&](CBarItem& item) {
        // The bounds are taken before DoItem, while the item still has its old place and shape;
        // that area has to be redrawn even if the item goes.
        if (refreshItems_ || (deselectItems_ && !item.IsData())) {
            item.Invalidate();
            Rect r{};
            item.GetBounds(&r);
            AddRefreshRect(r, pageIndex_);
        }
        currentItem_ = &item;
        DoItem();
        if (deselectItems_ && currentItem_)
            currentItem_->Deselect();
    };
    if (allStaves_) {
        for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            if (item->IsDeleted()) {
                changed = true;
                continue;
            }
            // Cleared before the selection test, so unselected items lose a leftover part
            // selection too.
            item->itemFlags &= static_cast<UInt8>(~kItemPartSelected);
            if (!(item->itemFlags & kItemSelected))
                continue;
            currentItem_ = item;
            visit(*item);
            item = currentItem_ ? currentItem_ : item;
        }
        EndItemPass();
    } else {
        const ScoreCursor& c = document_->cursor;
        const bool allVoices = (c.flags2 & kCursorAllVoices) != 0;
        // One bit per voice seen in this track. The pass for the cursor's voice fills it, and
        // later voices run only if their bit is set. With the cursor in voice 1 and items in
        // voices 0, 1 and 3, met goes from 2 to 11: voice 2 is skipped, voice 3 runs with the
        // all-voices view, and voice 0 is never reached.
        UInt8 met = static_cast<UInt8>(1u << (c.voice & 7));
        for (SInt16 voice = c.voice; voice < 8; ++voice) {
            if (voice != c.voice && (!allVoices || !(met & (1u << voice))))
                continue;
            for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
                if (item->IsDeleted()) {
                    changed = true;
                    continue;
                }
                item->itemFlags &= static_cast<UInt8>(~kItemPartSelected);
                if (item->GetTrack() != trackIndex_)
                    continue;
                met |= static_cast<UInt8>(1u << item->GetVoice());
                if (!(item->itemFlags & kItemSelected) || item->GetVoice() != voice)
                    continue;
                visit(*item);
                item = currentItem_ ? currentItem_ : item;
            }
            // Called after the item loop, not inside it, so an override can lay out the bar
            // without disturbing a running walk.
            EndItemPass();
        }
    }
    // What the walk deleted counts as well.
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        changed = changed || item->IsDeleted();
    if (deselectItems_) {
        SelectionOf(*document_).Summary().ZeroCounts();
    }
    // Packing comes after the last loop because it removes items from the buffer. A task that
    // marked item versions must turn it off with ClearPackChanged: packing would drop the hidden
    // old versions its undo needs.
    if (changed && packChangedBars_)
        BarChanged();
}

void CCruise::BarChanged()
{
    if (gCurrentBar)
        gCurrentBar->PackItems();
}

// Works on range_ as Setup or the last Cruise left it, not on the selection at the time of the
// call. With firstBar outside the score no item is touched, but the counts are still emptied.
void CCruise::DeselectRange()
{
    if (!score_ || !document_)
        return;
    if (range_.firstBar >= 0 && range_.firstBar < score_->bars.GetCount())
        for (SInt16 b = range_.firstBar; b <= std::min<SInt32>(range_.lastBar, score_->bars.GetCount() - 1); ++b) {
            CBar* bar = score_->GetBar(b);
            MakeBarCurrent(bar);
            for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
                if (!item->IsDeleted() && (item->itemFlags & kItemSelected))
                    item->Deselect();
        }
    SelectionOf(*document_).Summary().ZeroCounts();
}
