/*
 * Keeps a running summary of the selected score items beside the selected bits stored in the items
 * and note heads. Clicks, ranges, track picks and marquees reach AddItem, which widens the
 * summary, counts the item and sets its bits; SelectTiedHeads then carries a head's selection
 * along its ties. Clear and Recount walk the bars the summary names, while Rebuild derives the
 * range again from the bits of the whole score. Measuring and tie following work on the current
 * bar, so MakeBarCurrent comes before them. Changed areas queue in pageRects_ until a redraw, and
 * SyncToSequencer hands the selected heads over as note records.
 */
#include "notation/tasks/CSelect.h"

#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/SequencerNotes.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Notator.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"

#include <algorithm>

namespace {

// A rectangle with swapped edges counts as empty too, not just one of zero size.
bool RectIsEmpty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

Rect UnionOf(const Rect& a, const Rect& b)
{
    // An empty a must not take part in the minimum: its zeros would pull the union to the page's
    // corner. An empty b is not tested, so callers filter it out first, as AddRefreshEntry does.
    if (RectIsEmpty(a))
        return b;
    return Rect{std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

bool Meet(const Rect& a, const Rect& b)
{
    // The comparisons are strict, so rectangles that merely share an edge do not meet: a right
    // edge of 10 against a left edge of 10 gives false.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

SInt16 LineIndexOf(const CBar& bar)
{
    const CLine* line = bar.GetLine();
    return line ? static_cast<SInt16>(line->index) : SInt16{0};
}

// The end of a note or rest in its bar: its time and its longest head's (or its own) duration.
SInt32 EndTimeOf(CBarItem& item, SInt16 part)
{
    if (item.IsAnyNote()) {
        auto& note = static_cast<CRawNote&>(static_cast<CScoreItem&>(item));
        // A valid head index gives that head's end alone; another value, such as a whole-item
        // part, falls through to the latest end of all heads. With the item at 480, heads of onset
        // 0 and durations 240 and 480 end at 720 and 960, so the whole note ends at 960.
        if (part >= 0 && part < note.HeadCount())
            return item.time + note.Head(part).Onset() + note.Head(part).Duration();
        SInt32 end = item.time;
        for (SInt16 h = 0; h < note.HeadCount(); ++h)
            end = std::max<SInt32>(end, item.time + note.Head(h).Onset() + note.Head(h).Duration());
        return end;
    }
    if (item.IsRest())
        return item.time + static_cast<SInt32>(static_cast<CRawHead&>(static_cast<CScoreItem&>(item)).GetDuration());
    return item.time;
}

// The items of a bar in buffer order, up to the end record.
template <typename Visit>
void ForEachItem(CBar& bar, Visit&& visit)
{
    // The next item is read after the visit, so a visitor may change flags but must not remove or
    // move the item it is given. A bar without items gives no visits.
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        visit(*item);
}

void CountKind(SelectSummary& s, const CBarItem& item)
{
    // Raw notes are tested first and get their own counter. Items that match none of these kinds
    // raise no counter here; they show up in selectedCount alone.
    if (item.IsRawNote())
        ++s.rawNoteCount;
    else if (item.IsNote() || item.IsRest()) {
        const bool flagged = item.IsNote() &&
                             (static_cast<const CRawNote&>(static_cast<const CScoreItem&>(item)).flags19 & kNoteTablatureHeads);
        ++(flagged ? s.flaggedNoteCount : s.noteAndRestCount);
    } else if (item.type == kChordType)
        ++s.chordSymbolCount;
}

}  // namespace

CSelect::CSelect(CZelDoc& document) : document_(document) { Reset(); }

CScore* CSelect::Score() const { return document_.score; }

// The empty range is 0x7FFF to -1, so the first item added sets both ends by plain minimum and
// maximum. The mode goes back to 0 as well; a caller that needs it must save it, as Rebuild does.
void CSelect::Reset()
{
    summary_ = SelectSummary{};
    pageRects_.clear();
}

// The range is ordered by bar first and by time within the end bars: firstTime and firstPosition
// belong to firstBar, lastTime and lastPosition to lastBar. An invalid bar index leaves both the
// summary and the item's bits as they were.
void CSelect::AddItem(CBarItem& item, SInt16 part, SInt16 barIndex)
{
    CScore* score = Score();
    if (!score || barIndex < 0 || barIndex >= score->bars.GetCount())
        return;
    CBar& bar = *score->GetBar(barIndex);
    SelectSummary& s = summary_;
    const SInt16 track = item.GetTrack(), page = bar.GetPageIndex(), line = LineIndexOf(bar);
    s.firstTrack = std::min(s.firstTrack, track);
    s.lastTrack = std::max(s.lastTrack, track);
    s.firstPage = std::min(s.firstPage, page);
    s.lastPage = std::max(s.lastPage, page);
    s.firstLine = std::min(s.firstLine, line);
    s.lastLine = std::max(s.lastLine, line);
    // A new earliest bar drops the old start time, which belonged to another bar. If the range
    // starts at bar 5, time 0 and an item at bar 3, time 240 comes in, the start becomes bar 3,
    // time 240; without the reset the minimum would keep 0.
    if (barIndex < s.firstBar) {
        s.firstTime = s.firstPosition = 0x7FFF;
        s.firstBar = barIndex;
    }
    if (barIndex > s.lastBar) {
        s.lastTime = s.lastPosition = -32768;
        s.lastBar = barIndex;
    }
    // Not an else of the tests above: the item's own times must be taken both when its bar has
    // just become an end and when it already was one. The first item of a selection passes through
    // both this block and the next.
    if (barIndex == s.firstBar) {
        s.firstPosition = std::min<SInt16>(s.firstPosition, item.position);
        s.firstTime = std::min<SInt16>(s.firstTime, item.time);
    }
    if (barIndex == s.lastBar) {
        s.lastPosition = std::max<SInt16>(s.lastPosition, item.position);
        // The end is computed in 32 bits and clamped before it is narrowed, so an end of 33000 is
        // kept as 32767 instead of wrapping to a negative time.
        s.lastTime = static_cast<SInt16>(std::clamp<SInt32>(std::max<SInt32>(s.lastTime, EndTimeOf(item, part)), -32768, 32767));
    }
    ++s.selectedCount;
    item.SelectPart(part);
    // A note with a selected head is a selected item as well.
    item.itemFlags |= kItemSelected;
    CountKind(s, item);
}

// Walks from the given head twice, once in each direction, both times starting again from the
// original bar, item and head. The starting head itself is not added here; callers do that first
// through AddItem.
void CSelect::SelectTiedHeads(CBarItem& item, SInt16 head, SInt16 barIndex)
{
    CScore* score = Score();
    if (!score || !item.IsNote())
        return;
    const auto& start = static_cast<CRawNote&>(static_cast<CScoreItem&>(item));
    if (head < 0 || head >= start.HeadCount())
        return;
    const SInt16 page = document_.cursor.pageIndex;
    const auto take = [&](CBar* bar, CBarItem* partner, SInt16 partnerHead) {
        auto& note = static_cast<CRawNote&>(static_cast<CScoreItem&>(*partner));
        // A head that is already selected ends the walk. This keeps it from being counted twice
        // and guarantees that the walk stops, since each step has to select a new head.
        if (partnerHead < 0 || partnerHead >= note.HeadCount() || note.Head(partnerHead).IsSelected())
            return false;
        // The bit is set before AddItem so that a later walk over the same tie chain stops at this
        // head.
        note.Head(partnerHead).SetSelected(true);
        MakeBarCurrent(bar);
        if (bar->GetPageIndex() == page) {
            AddItem(*partner, partnerHead, bar->index);
            Rect r{};
            partner->GetBounds(&r);
            AddPageRect(r, page);
        }
        return true;
    };
    // Forward along the ties that go on from the head.
    CBar* bar = score->GetBar(barIndex);
    CBarItem* note = &item;
    SInt16 h = head;
    while (static_cast<CRawNote&>(static_cast<CScoreItem&>(*note)).Head(h).TiesOn()) {
        SInt16 next = -1;
        // The partner's bar is read from gHitBar after the call, so it has to be picked up before
        // another search can change it. The loop then goes on from that bar, which may differ from
        // the one it started in.
        CBarItem* partner = FollowTieForward(bar, note, h, &next);
        if (!partner || !gHitBar || !take(gHitBar, partner, next))
            break;
        bar = gHitBar;
        note = partner;
        h = next;
    }
    // Backward along the ties that end at it.
    bar = score->GetBar(barIndex);
    note = &item;
    h = head;
    while (static_cast<CRawNote&>(static_cast<CScoreItem&>(*note)).Head(h).TiedFrom()) {
        MakeBarCurrent(bar);
        SInt16 previous = -1;
        CBarItem* partner = bar->FollowTieBack(note, h, &previous);
        if (!partner || !gHitBar || !take(gHitBar, partner, previous))
            break;
        bar = gHitBar;
        note = partner;
        h = previous;
    }
}

void CSelect::SelectItem(CBarItem& item, SInt16 part, SInt16 barIndex)
{
    CScore* score = Score();
    if (!score || barIndex < 0 || barIndex >= score->bars.GetCount())
        return;
    CBar* bar = score->GetBar(barIndex);
    MakeBarCurrent(bar);
    AddItem(item, part, barIndex);
    if (item.IsNote()) {
        const auto& note = static_cast<CRawNote&>(static_cast<CScoreItem&>(item));
        // A single head brings its own ties along; a negative part stands for the whole note and
        // follows the ties of each head in turn.
        if (part >= 0)
            SelectTiedHeads(item, part, barIndex);
        else
            for (SInt16 h = 0; h < note.HeadCount(); ++h)
                SelectTiedHeads(item, h, barIndex);
        // Following ties may have left another bar current, and the bounds below must be measured
        // in the item's own bar.
        MakeBarCurrent(bar);
    }
    Rect r{};
    item.GetBounds(&r);
    AddPageRect(r, bar->GetPageIndex());
}

void AddRefreshEntry(std::vector<RefreshEntry>& list, const Rect& r, SInt16 page)
{
    if (RectIsEmpty(r))
        return;
    // The search keeps one entry per page. Areas (0, 0, 10, 10) and (5, 20, 15, 30), as top, left,
    // bottom, right, become one entry (0, 0, 15, 30).
    for (RefreshEntry& e : list)
        if (e.page == page) {
            e.area = UnionOf(e.area, r);
            return;
        }
    list.push_back(RefreshEntry{page, r});
}

void CSelect::AddPageRect(const Rect& r, SInt16 page) { AddRefreshEntry(pageRects_, r, page); }

// The queued rectangles decide whether to draw, not where: a single entry refreshes the whole
// view. The marquee is emptied first so that it is gone from the summary by the time of the
// refresh.
void CSelect::RedrawPages()
{
    summary_.marquee = Rect{};
    if (!pageRects_.empty())
        document_.RefreshView();
    pageRects_.clear();
}

void CSelect::Clear()
{
    CScore* score = Score();
    if (!score) {
        Reset();
        return;
    }
    score->DeselectPageTexts();
    // For an empty summary these give 0x7FFF and a last bar of at most -1, so the loop does not
    // run.
    const SInt16 first = std::max<SInt16>(summary_.firstBar, 0);
    const SInt16 last = std::min<SInt32>(summary_.lastBar, score->bars.GetCount() - 1);
    bool any = summary_.selectedCount > 0;
    for (SInt16 b = first; b <= last; ++b) {
        CBar* bar = score->GetBar(b);
        MakeBarCurrent(bar);
        ForEachItem(*bar, [&](CBarItem& item) {
            if (item.IsDeleted())
                return;
            if (item.itemFlags & kItemSelected) {
                Rect r{};
                item.GetBounds(&r);
                AddPageRect(r, bar->GetPageIndex());
            }
            // Runs for items without kItemSelected as well, because SelectTiedHeads can set a
            // head's bit without setting that of its item.
            item.Deselect();
        });
    }
    // Covers a selection whose items gave no rectangle to queue. With a queue, RedrawPages does
    // the refresh, so the view is refreshed once in either case.
    if (any && pageRects_.empty())
        document_.RefreshView();
    RedrawPages();
    Reset();
}

// Adds to what is already selected; a caller that wants a fresh selection must clear first. The
// page range takes in this page even when the band hits nothing.
void CSelect::SelectInMarquee(const Rect& band, SInt16 pageIndex)
{
    CScore* score = Score();
    if (!score || pageIndex < 0 || pageIndex >= score->pages.GetCount())
        return;
    summary_.marquee = band;
    SelectSummary& s = summary_;
    s.firstPage = std::min(s.firstPage, pageIndex);
    s.lastPage = std::max(s.lastPage, pageIndex);
    for (SInt32 b = 0; b < score->bars.GetCount(); ++b) {
        CBar* bar = score->GetBar(b);
        if (bar->GetPageIndex() != pageIndex)
            continue;
        MakeBarCurrent(bar);
        ForEachItem(*bar, [&](CBarItem& item) {
            if (item.IsDeleted() || !score->IsVoiceShown(item.GetVoice()) || !item.IsPickableByTool())
                return;
            if (const CLine* line = bar->GetLine())
                if (const CStaff* staff = line->GetStaff(item.GetTrack()); staff && !(staff->lineFlags & kStaffVisible))
                    return;
            item.PrepareDraw();
            if (item.IsAnyNote()) {
                auto& note = static_cast<CRawNote&>(static_cast<CScoreItem&>(item));
                // PartsInRect can change the heads' selected bits, so the state before it is kept
                // to tell newly hit heads from those selected earlier. Without it, heads already
                // in the summary would be counted again.
                std::vector<bool> before(static_cast<size_t>(note.HeadCount()));
                for (SInt16 h = 0; h < note.HeadCount(); ++h)
                    before[static_cast<size_t>(h)] = note.Head(h).IsSelected();
                if (!item.PartsInRect(band))
                    return;
                // A note of one head answers for itself as a whole, without choosing the head.
                if (note.HeadCount() == 1)
                    note.Head(0).SetSelected(true);
                for (SInt16 h = 0; h < note.HeadCount(); ++h)
                    if (note.Head(h).IsSelected() && !before[static_cast<size_t>(h)]) {
                        AddItem(item, h, static_cast<SInt16>(b));
                        SelectTiedHeads(item, h, static_cast<SInt16>(b));
                        // The tie walk can make another bar current, while the remaining heads and
                        // items of this loop belong to this one.
                        MakeBarCurrent(bar);
                    }
            } else if (item.IsRest()) {
                // Rests and the other items below are skipped when already selected, which keeps a
                // second marquee over them from raising the counts. The other items also need mode
                // 0.
                if (item.PartsInRect(band) && !(item.itemFlags & kItemSelected))
                    AddItem(item, kWholeItem, static_cast<SInt16>(b));
            } else if (s.mode == 0 && !(item.itemFlags & kItemSelected)) {
                Rect r{};
                item.GetBounds(&r);
                if (Meet(r, band))
                    AddItem(item, kWholeItem, static_cast<SInt16>(b));
            }
        });
    }
    document_.RefreshView();
    // The whole view was refreshed just before, so the rectangles queued by the tie walks are no
    // longer needed.
    pageRects_.clear();
    SyncToSequencer();
}

void CSelect::SelectRange(const ScoreLocation& first, const ScoreLocation& last)
{
    CScore* score = Score();
    if (!score || score->bars.GetCount() == 0)
        return;
    const SInt16 lastBar = std::min<SInt32>(last.bar, score->bars.GetCount() - 1);
    const SInt16 lowTrack = std::min(first.track, last.track), highTrack = std::max(first.track, last.track);
    for (SInt16 b = std::max<SInt16>(first.bar, 0); b <= lastBar; ++b) {
        // The time limits apply in the end bars alone. From bar 2, time 480 to bar 4, time 240,
        // bar 2 gives items from 480 on, bar 3 all its items, and bar 4 those before 240.
        const SInt32 lower = b == first.bar ? first.time : -32768;
        const SInt32 upper = b == last.bar ? last.time : 0x7FFF;
        CBar* bar = score->GetBar(b);
        ForEachItem(*bar, [&](CBarItem& item) {
            // The test for kItemSelected also skips notes that an earlier item of this loop
            // selected through a tie, so they are not added twice.
            if (item.IsDeleted() || !score->IsVoiceShown(item.GetVoice()) || !item.IsPickableByTool() ||
                item.GetTrack() < lowTrack || item.GetTrack() > highTrack || item.time < lower || item.time >= upper ||
                (item.itemFlags & kItemSelected))
                return;
            SelectItem(item, kWholeItem, b);
        });
    }
    RedrawPages();
}

void CSelect::ExtendToClick(const ScoreLocation& anchor, SInt16 clickCount)
{
    CScore* score = Score();
    if (!score)
        return;
    const ScoreCursor& c = document_.cursor;
    ScoreLocation first{}, last{};
    if (clickCount <= 1) {
        // Puts anchor and cursor in score order by bar, then time, since SelectRange needs its
        // first location to be the earlier one. The tracks are ordered separately below, because
        // the earlier place may lie on the higher track.
        const bool anchorFirst = anchor.bar < c.barIndex || (anchor.bar == c.barIndex && anchor.time <= c.time);
        first = anchorFirst ? anchor : ScoreLocation{0, c.barIndex, static_cast<SInt16>(c.time)};
        last = anchorFirst ? ScoreLocation{0, c.barIndex, static_cast<SInt16>(c.time)} : anchor;
        first.track = std::min<SInt16>(anchor.track, c.trackIndex);
        last.track = std::max<SInt16>(anchor.track, c.trackIndex);
    } else if (clickCount == 2) {
        first = ScoreLocation{c.trackIndex, c.barIndex, -32768};
        last = ScoreLocation{c.trackIndex, c.barIndex, 0x7FFF};
    } else {
        SInt16 lineFirst = c.barIndex, lineLast = c.barIndex;
        if (const CLine* line = score->GetBar(c.barIndex)->GetLine()) {
            lineFirst = line->firstBar;
            // The range's last bar is inclusive, hence the -1: a line with firstBar 8 and four
            // bars ends at bar 11. A bar without a line keeps the cursor's bar for both ends.
            lineLast = static_cast<SInt16>(line->firstBar + line->barCount - 1);
        }
        first = ScoreLocation{c.trackIndex, lineFirst, -32768};
        last = ScoreLocation{c.trackIndex, lineLast, 0x7FFF};
    }
    SelectRange(first, last);
}

void CSelect::SelectTracks(SInt16 firstTrack, SInt16 lastTrack, bool extend)
{
    CScore* score = Score();
    if (!score)
        return;
    // The old track range has to be read here, before the summary is overwritten at the end.
    // Without extend, items selected earlier keep their bits; this method does not deselect.
    if (extend && !summary_.IsEmpty()) {
        firstTrack = std::min(firstTrack, summary_.firstTrack);
        lastTrack = std::max(lastTrack, summary_.lastTrack);
    }
    for (SInt32 b = 0; b < score->bars.GetCount(); ++b) {
        CBar* bar = score->GetBar(b);
        MakeBarCurrent(bar);
        ForEachItem(*bar, [&](CBarItem& item) {
            if (item.IsDeleted() || !score->IsVoiceShown(item.GetVoice()) || item.GetTrack() < firstTrack ||
                item.GetTrack() > lastTrack || (item.itemFlags & kItemSelected))
                return;
            // Data items get the bit without going through AddItem, so they are neither counted
            // nor able to widen the range.
            if (item.IsData())
                item.itemFlags |= kItemSelected;
            else if (item.IsPickableByTool())
                AddItem(item, kWholeItem, static_cast<SInt16>(b));
        });
    }
    SelectSummary& s = summary_;
    // The range is set to the whole score so that later walks also reach bars where nothing but
    // data items were selected.
    s.firstPage = s.firstLine = s.firstBar = 0;
    s.lastPage = static_cast<SInt16>(score->pages.GetCount() - 1);
    s.lastLine = static_cast<SInt16>(score->lines.GetCount() - 1);
    s.lastBar = static_cast<SInt16>(score->bars.GetCount() - 1);
    s.firstTrack = firstTrack;
    s.lastTrack = lastTrack;
    document_.RefreshView();
    pageRects_.clear();
    SyncToSequencer();
}

void CSelect::Recount()
{
    SelectSummary& s = summary_;
    s.ZeroCounts();
    CScore* score = Score();
    // An empty summary has firstBar 0x7FFF and leaves here with its counts at zero.
    if (!score || s.firstBar < 0 || s.firstBar >= score->bars.GetCount())
        return;
    const SInt16 last = std::min<SInt32>(s.lastBar, score->bars.GetCount() - 1);
    for (SInt16 b = s.firstBar; b <= last; ++b) {
        CBar* bar = score->GetBar(b);
        ForEachItem(*bar, [&](CBarItem& item) {
            if (item.IsDeleted() || !(item.itemFlags & kItemSelected))
                return;
            ++s.selectedCount;
            CountKind(s, item);
        });
        if (bar->IsLastElement())
            break;
    }
}

void CSelect::Rebuild()
{
    // Reset would lose the mode, which cannot be read back from the item bits.
    const SInt32 mode = summary_.mode;
    Reset();
    summary_.mode = mode;
    CScore* score = Score();
    if (!score)
        return;
    for (SInt32 b = 0; b < score->bars.GetCount(); ++b) {
        CBar* bar = score->GetBar(b);
        ForEachItem(*bar, [&](CBarItem& item) {
            if (item.IsDeleted() || !(item.itemFlags & kItemSelected))
                return;
            // AddItem sets the bits it counts: the selected heads of a note stay as they are.
            if (item.IsAnyNote()) {
                auto& note = static_cast<CRawNote&>(static_cast<CScoreItem&>(item));
                // Heads are added one by one, since adding the note as a whole could select heads
                // that were not selected.
                for (SInt16 h = 0; h < note.HeadCount(); ++h)
                    if (note.Head(h).IsSelected())
                        AddItem(item, h, static_cast<SInt16>(b));
            } else {
                AddItem(item, kWholeItem, static_cast<SInt16>(b));
            }
        });
    }
}

void CSelect::SyncToSequencer() const
{
    CScore* score = Score();
    const SelectSummary& s = summary_;
    if (!score || s.firstBar < 0 || s.firstBar >= score->bars.GetCount())
        return;
    const SInt16 lastBar = std::min<SInt32>(s.lastBar, score->bars.GetCount() - 1);
    const SInt32 firstTick = BarStartTick(*score, s.firstBar);
    // Records go out in groups of at most 127. If the first track has 300 notes, they go as 127
    // with mode 0, then 127 and 46 with mode 2; the next track's first group has mode 1.
    constexpr size_t kBatch = 127;
    bool firstHandOver = true;
    for (SInt16 track = s.firstTrack; track <= s.lastTrack && track < score->tracks.GetCount(); ++track) {
        std::vector<SequencerNoteRecord> records;
        bool trackStarted = false;
        const auto handOver = [&]() {
            const SInt16 mode = firstHandOver ? 0 : trackStarted ? 2 : 1;
            SelectTrackNotesFromScore(mode, track, records.data(), static_cast<SInt32>(records.size()), s.firstBar,
                                      s.firstTime, lastBar, s.lastTime);
            firstHandOver = false;
            trackStarted = true;
            records.clear();
        };
        SInt32 tick = firstTick;
        for (SInt16 b = s.firstBar; b <= lastBar; ++b) {
            CBar* bar = score->GetBar(b);
            ForEachItem(*bar, [&](CBarItem& item) {
                if (item.IsDeleted() || !item.IsAnyNote() || item.GetTrack() != track || !(item.itemFlags & kItemSelected))
                    return;
                const auto& note = static_cast<const CRawNote&>(static_cast<const CScoreItem&>(item));
                for (SInt16 h = 0; h < note.HeadCount(); ++h) {
                    const NoteHead& head = note.Head(h);
                    // A head tied from an earlier one gives no record of its own; a tie chain is
                    // represented by the head that starts it.
                    if (!head.IsSelected() || head.TiedFrom())
                        continue;
                    SequencerNoteRecord r{};
                    // Bar time becomes score time by adding the bar's start. With a range starting
                    // at tick 0 and a first bar of 1920 ticks, an item at 480 with onset 10 in the
                    // second bar starts at 2410.
                    r.start = tick + item.time + head.Onset();
                    r.duration = head.Duration();
                    r.velocity = head.velocity;
                    r.releaseVelocity = head.releaseVelocity;
                    r.pitch = head.pitch;
                    r.SetFlags(item.GetVoice(), 0);
                    records.push_back(r);
                    if (records.size() == kBatch)
                        handOver();
                }
            });
            // Must run for each bar, also those without selected notes, or the starts in later
            // bars would come too early.
            tick += bar->GetTickLength();
        }
        // Sends the remainder, and runs even with no records, so each track in the range gets at
        // least one call. After exactly 127 notes this is an empty group with mode 2.
        handOver();
    }
}

CSelect& SelectionOf(CZelDoc& document) { return document.Selection(); }
