/*
 * Turns a press, the moves and the release on a score page into one edit. MakeArrowDrag picks a
 * task for what was hit; BeginScoreDrag starts it and parks it in gActive, TrackScoreDrag feeds it
 * points, and EndScoreDrag takes it out, ends it and commits it. CDragTask does the shared work:
 * it pins points to the paper, converts them to steps and layout units in one DragState, and calls
 * DragStart, DragTrack and DragEnd, which the derived tasks override. Notes are recorded before
 * and after the drag, and Commit compares the two lists to decide whether the song or the score
 * takes the change.
 */
#include "notation/tasks/DragTask.h"

#include "notation/framework/NotationBridge.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/ToolBar.h"
#include "notation/tasks/EditTools.h"
#include "notation/score/Bar.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Notator.h"
#include "notation/score/Page.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "notation/score/Track.h"
#include "notation/score/clef_key_services.h"
#include "songdb/Undo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr SInt16 kDragName = 8, kNoteHeadName = 17;
constexpr int kChromaticSwitch = 5;

// Saturates instead of wrapping, so a far-off coordinate keeps its sign: 40000 becomes 32767, not
// a negative number.
SInt16 I16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// The cast goes by way of CScoreItem and is unchecked, so a caller must have tested IsAnyNote()
// first.
CRawNote& RawOf(CBarItem& item) { return static_cast<CRawNote&>(static_cast<CScoreItem&>(item)); }
const CRawNote& RawOf(const CBarItem& item) { return static_cast<const CRawNote&>(static_cast<const CScoreItem&>(item)); }

// Without preferences the answer is yes, so AuditionPitch then moves by semitones.
bool Chromatic() { return !gScorePrefs || gScorePrefs->notationSwitches[kChromaticSwitch] != 0; }

// The layout units of a staff (24 to a staff space) whose view width first reaches a distance.
SInt16 UnitsReaching(const CScoreItem& by, SInt32 distance)
{
    // The search runs on the magnitude and the sign goes back on at the end, so a drag left by
    // some distance gives exactly the negative of the same drag right.
    const bool negative = distance < 0;
    const SInt16 d = I16(std::abs(distance));
    SInt16 n = by.ViewToQuarter(d);
    // ViewToQuarter gives only a first guess. This loop climbs until the view width reaches the
    // distance and the next one steps back while one unit less would still reach it, which leaves
    // the smallest unit that does. The cap of 64 steps ends the loop even if the width does not
    // grow.
    for (int i = 0; i < 64 && by.QuarterToView(n) < d; ++i)
        ++n;
    for (int i = 0; i < 64 && n > 0 && by.QuarterToView(static_cast<SInt16>(n - 1)) >= d; ++i)
        --n;
    return negative ? static_cast<SInt16>(-n) : n;
}

}  // namespace

// ---- CDragTask --------------------------------------------------------------------------------------------------

bool CDragTask::IsMemberOf(std::string_view className) const
{
    return className == "CDragTask" || CScoreTask::IsMemberOf(className);
}

// The bar is looked up by index at each call and not held as a pointer. Null means no score or an
// index out of range, so callers test the result.
CBar* CDragTask::DragBar() const
{
    if (!score_ || dragBar_ < 0 || dragBar_ >= score_->bars.GetCount())
        return nullptr;
    return score_->GetBar(dragBar_);
}

CStaff* CDragTask::DragStaff() const
{
    CBar* bar = DragBar();
    return bar ? bar->GetStaff(dragStaff_) : nullptr;
}

// Points the global bar and staff at the ones being dragged; with no such bar they stay as they
// were. CDragGroup walks through other bars and calls this afterwards to put the globals back.
void CDragTask::MakeDragContext()
{
    if (CBar* bar = DragBar()) {
        MakeBarCurrent(bar);
        gCurrentStaff = bar->GetStaff(dragStaff_);
    }
}

SInt32 CDragTask::BarStartTime(SInt16 barIndex) const { return score_ ? BarStartTick(*score_, barIndex) : 0; }

// Takes hold of the item and saves what the drag may change. SetKeys must have been called before,
// since the copy test reads keys_; BeginTracking must follow, since the start point and the units
// are set there.
void CDragTask::Start(CZelDoc& document, CBarItem* item)
{
    CScoreTask::Init(document, kDragName);
    document.DisposeUndoTask();
    notMovedYet_ = true;
    barItem_ = false;
    axisLockAllowed_ = true;
    forceAxisLock_ = false;
    propagateClefs_ = false;
    dragging_ = false;
    dragState_ = DragState{};
    currentItem_ = item;
    const bool itemInBar = item && item->IsBarItem();
    // An item in a bar is found through the last hit test; anything else takes its bar and staff
    // from the document's cursor.
    dragBar_ = itemInBar && gHitBar ? gHitBar->index : document.cursor.barIndex;
    dragStaff_ = itemInBar ? item->GetTrack() : document.cursor.trackIndex;
    copyOnDrag_ = item && (keys_ & kDragOptionKey) && gTool == kArrowKind;
    // The range depends on the type of currentItem_, so it comes after that is set, and it comes
    // before DuplicateItem puts a copy into the bar.
    DoBarRange(dragBar_, dragBar_);
    forceAxisLock_ = false;
    // A copy moves and the original stays where it was.
    if (copyOnDrag_ && itemInBar && currentItem_->CanDragWithOption())
        if (CBar* bar = DragBar())
            currentItem_ = bar->DuplicateItem(currentItem_);
    if (CBar* bar = DragBar(); bar && bar->GetPage())
        pageRect_ = bar->GetPage()->paper.Get();
    MakeDragContext();
    if (currentItem_) {
        // A clef affects more than the area it covers itself, so the whole view is redrawn; other
        // items mark just their own area.
        if (currentItem_->type == kClefType)
            SetFullRedraw();
        else
            currentItem_->Invalidate();
        barItem_ = currentItem_->IsBarItem();
    }
    if (CBar* bar = DragBar()) {
        // AuditionPitch spells pitches with this clef and key. They are read at the cursor's
        // position here; CDragNote reads them again at the note's own position and staff.
        SInt16 clef = 0, key = 0;
        ClefAndKeyAt(bar, dragStaff_, document.cursor.position, &clef, &key);
        dragState_.clef = clef;
        dragState_.key = key;
    }
    notesBefore_.clear();
    notesAfter_.clear();
    beforeStaves_.clear();
    afterStaves_.clear();
    // This is the first half of a pair: EndTracking adds the same heads again after a move, and
    // Commit compares the two lists by index.
    if (recordsNote_ && currentItem_ && currentItem_->IsAnyNote())
        AddNoteRecords(*currentItem_, true, BarStartTime(dragBar_), kEveryHead);
}

bool CDragTask::DoBarRange(SInt16 firstBar, SInt16 lastBar)
{
    // With no item or no score there is nothing to save, which counts as success. False is kept
    // for a snapshot that could not be made.
    CBarItem* item = currentItem_;
    if (!item || !score_)
        return true;
    if (item->IsBarItem()) {
        // A clef or a key reaches every later bar.
        if (item->type == kClefType || item->type == kKeySigType)
            return CScoreTask::DoBarRange(firstBar, static_cast<SInt16>(score_->bars.GetCount() - 1));
        return CScoreTask::DoBarRange(firstBar, lastBar);
    }
    if (item->type == kStaffType) {
        if (!SnapshotLines())
            return false;
    }
    // A barline moves the widths of the bars of its line and the line's end allowance.
    if (item->type == kBarType) {
        // For a line that starts at bar 8 and holds 4 bars, the widths of bars 8 to 11 are saved.
        // A bar without a line saves the lines alone.
        const CBar* bar = DragBar();
        const CLine* line = bar ? bar->GetLine() : nullptr;
        if (!SnapshotLines() ||
            (line && !SnapshotBarWidths(static_cast<SInt16>(line->firstBar), static_cast<SInt16>(line->firstBar + line->barCount - 1))))
            return false;
    }
    return CScoreTask::DoBarRange(firstBar, lastBar);
}

SInt16 CDragTask::PositionAt(SInt16 h) const
{
    CBar* bar = DragBar();
    return bar ? bar->XToPosition(h) : SInt16{0};
}

// For an item in a bar the distance is measured from where the press landed, in the staff's units,
// so dragState_.startPos must be set before the first call. For other items it is a place on the
// page in layout units. Users of the result take differences between two readings, so the two
// origins don't matter.
SInt16 CDragTask::HorizontalUnits(SInt16 h) const
{
    CBar* bar = DragBar();
    if (barItem_ && bar) {
        if (const CStaff* staff = DragStaff())
            return UnitsReaching(*staff, h - bar->PositionToX(dragState_.startPos));
    }
    const CPage* page = bar ? bar->GetPage() : nullptr;
    return page ? page->SnapToLayout(h) : h;
}

SInt16 CDragTask::VerticalUnits(SInt16 v) const
{
    if (barItem_)
        if (const CStaff* staff = DragStaff())
            return staff->ViewToQuarter(v);
    CBar* bar = DragBar();
    const CPage* page = bar ? bar->GetPage() : nullptr;
    return page ? page->SnapToLayout(v) : v;
}

// A rectangle with no width means that no page was found in Start, and the point then passes
// unchanged. Otherwise, with paper from 0 to 600, a pointer at 640 counts as 600.
SInt16 CDragTask::PinH(SInt16 h) const
{
    if (pageRect_.right <= pageRect_.left)
        return h;
    return std::clamp(h, pageRect_.left, pageRect_.right);
}

SInt16 CDragTask::PinV(SInt16 v) const
{
    if (pageRect_.bottom <= pageRect_.top)
        return v;
    return std::clamp(v, pageRect_.top, pageRect_.bottom);
}

void CDragTask::BeginTracking(Point start)
{
    // While this stays 2, KeepTracking leaves DrawFeedback out; a hook that gets the DragState can
    // set another value to have it called after each DragTrack.
    dragState_.feedbackMode = 2;
    MakeDragContext();
    start = Point{PinV(start.v), PinH(start.h)};
    dragState_.start = dragState_.current = dragState_.previous = start;
    if (barItem_) {
        // The start position goes first because HorizontalUnits measures from it.
        dragState_.startPos = PositionAt(start.h);
        dragState_.timeUnits = HorizontalUnits(start.h);
    } else {
        dragState_.timeUnits = HorizontalUnits(start.h);
    }
    dragState_.stepUnits = VerticalUnits(start.v);
    if (const CStaff* staff = DragStaff())
        dragState_.step = staff->PositionAt(start.v);
    dragState_.hookWord = 0;
    DragStart(dragState_);
}

// Handles one pointer move. The start point passed in is replaced by the stored one, which is
// already pinned to the paper, so that both ends are compared on the same terms.
void CDragTask::KeepTracking(Point current, Point, Point start)
{
    current = Point{PinV(current.v), PinH(current.h)};
    start = dragState_.start;
    const Point previous = dragState_.current;
    // A repeated point is dropped, as its deltas would all be zero. Before the first real movement
    // it goes on to the threshold test instead.
    if (current.h == previous.h && current.v == previous.v && !notMovedYet_)
        return;
    MakeDragContext();
    // Movement under 2 on both axes still counts as a click. Returning here leaves
    // dragState_.current at the start, so no travel is lost: a press at 100 followed by 101 and
    // 103 gives a first deltaH of 3.
    if (notMovedYet_) {
        const SInt16 dh = I16(std::abs(current.h - start.h)), dv = I16(std::abs(current.v - start.v));
        dragState_.deltaH = dh;
        dragState_.deltaV = dv;
        if (dh < 2 && dv < 2)
            return;
        // The larger distance chooses the axis, and a tie such as 3 and 3 is vertical. A value
        // already set by a hook stands. CDragNote, and CDragGroup when it starts on a note, clear
        // notMovedYet_ beforehand, so they skip this and stay vertical.
        if (dragState_.horizontal == 0)
            dragState_.horizontal = dh > dv ? 1 : 0;
        notMovedYet_ = false;
    }
    if (!Found())
        SetFound();
    dragging_ = true;
    // Shift keeps the movement on the axis that the first movement chose.
    if (((keys_ & kDragShiftKey) && axisLockAllowed_) || forceAxisLock_) {
        // The locked coordinate returns to the press point. If Shift goes down halfway, the next
        // delta therefore carries the item back onto its axis.
        if (dragState_.horizontal)
            current.v = start.v;
        else
            current.h = start.h;
    }
    dragState_.previous = previous;
    dragState_.current = current;
    dragState_.modifiers = static_cast<UInt16>(keys_ & (kDragCommandKey | kDragOptionKey));
    dragState_.deltaH = I16(current.h - previous.h);
    dragState_.deltaV = I16(current.v - previous.v);
    if (const CStaff* staff = DragStaff())
        dragState_.step = staff->PositionAt(current.v);
    dragState_.deltaPos = I16(PositionAt(current.h) - PositionAt(previous.h));
    // The units are read from the pointer's whole position and then subtracted, instead of
    // converting each small pixel delta. Rounding so doesn't pile up: readings of 10, 10 and 13
    // give deltas of 0 and 3, and their sum is the full distance.
    const SInt16 u = HorizontalUnits(current.h);
    dragState_.deltaTime = I16(u - dragState_.timeUnits);
    dragState_.timeUnits = u;
    const SInt16 w = VerticalUnits(current.v);
    dragState_.deltaStep = I16(w - dragState_.stepUnits);
    dragState_.stepUnits = w;
    DragTrack(dragState_);
    if (dragState_.feedbackMode != 2)
        DrawFeedback(dragState_);
}

// Ends the drag without another DragTrack: the release point only decides whether there was a
// move, while dragState_.current stays at the last point KeepTracking handled. The records made
// here are what Commit works from, so this must run before it.
void CDragTask::EndTracking(Point current, Point, Point start)
{
    EndSound();
    dragging_ = false;
    current = Point{PinV(current.v), PinH(current.h)};
    start = dragState_.start;
    MakeDragContext();
    // A drag that comes back exactly to its start counts as a click, and so does one that never
    // passed the threshold.
    dragState_.moved = (current.h != start.h || current.v != start.v) && !notMovedYet_;
    dragState_.modifiers = static_cast<UInt16>(keys_ & (kDragCommandKey | kDragOptionKey));
    if (currentItem_) {
        if (currentItem_->type == kTempoType)
            propagateClefs_ = true;
        currentItem_->Invalidate();
        // A click with Shift or Ctrl on what was selected takes it out of the selection.
        if (barItem_ && !dragState_.moved && pressedSelected_ && (keys_ & (kDragShiftKey | kDragCommandKey)) && document_) {
            if (currentItem_->IsAnyNote()) {
                CRawNote& note = RawOf(*currentItem_);
                if (gHitPart >= 0 && gHitPart < note.HeadCount()) {
                    NoteHead& head = note.Head(gHitPart);
                    head.SetSelected(!head.IsSelected());
                    // The note's own flag follows its heads: with three heads selected and one
                    // switched off, the note stays selected, and it loses the flag when the last
                    // head goes.
                    bool any = false;
                    for (SInt16 h = 0; h < note.HeadCount(); ++h)
                        any = any || note.Head(h).IsSelected();
                    note.itemFlags = static_cast<UInt8>(any ? note.itemFlags | kItemSelected : note.itemFlags & ~kItemSelected);
                }
            } else {
                currentItem_->Deselect();
            }
            // The selection is rebuilt from the flags just changed before it is passed on to the
            // sequencer.
            SelectionOf(*document_).Rebuild();
            SelectionOf(*document_).SyncToSequencer();
        }
    }
    DragEnd(dragState_);
    // After a click the earlier records are dropped as well. Left alone they would face an empty
    // list in Commit, which would read as the note having been deleted.
    if (recordsNote_ && currentItem_ && currentItem_->IsAnyNote() && dragState_.moved)
        AddNoteRecords(*currentItem_, false, BarStartTime(dragBar_), kEveryHead);
    else if (recordsNote_) {
        notesBefore_.clear();
        beforeStaves_.clear();
    }
    if (document_)
        SelectionOf(*document_).Recount();
    // A copy counts even if it did not move, since the bar has one more item than before.
    if ((dragState_.moved || copyOnDrag_) && propagateClefs_ && score_)
        score_->PropagateClefsAndKeys();
    if (document_)
        document_->cursor.item = nullptr;
    // From here on the records carry the result; Commit doesn't touch the item, which may no
    // longer be there once the song has been changed.
    currentItem_ = nullptr;
}

// The three default hooks hand the drag to the item itself. A derived task that overrides one
// without calling the base takes the item's own handling out of the drag.
void CDragTask::DragStart(DragState& drag)
{
    if (currentItem_)
        currentItem_->DragBegin(drag);
}

void CDragTask::DragTrack(DragState& drag)
{
    if (currentItem_)
        currentItem_->DragTrack(drag);
}

void CDragTask::DragEnd(DragState& drag)
{
    if (currentItem_)
        currentItem_->DragEnd(drag);
}

void CDragTask::DrawFeedback(DragState&)
{
    if (currentItem_)
        currentItem_->DragDraw();
}

// Sounds a note on the track of the dragged staff; velocity 0 stops it. It does nothing when
// audition is off, the staff is out of range or the track is tablature.
void CDragTask::PlayNote(SInt16 pitch, SInt16 velocity, SInt16)
{
    if (!AuditionIsOn() || !score_ || dragStaff_ < 0 || dragStaff_ >= score_->tracks.GetCount())
        return;
    const CTrack* track = score_->GetTrack(dragStaff_);
    if (track->IsTablature())
        return;
    track->Audition(pitch, velocity);
}

// Moves one head by one step and sounds it if asked. Only the sign of drag.deltaV is used,
// negative being up as on the screen, so callers set it to 1 or -1 and call again for each further
// step.
void CDragTask::AuditionPitch(DragState& drag, CBarItem& item, SInt16 head, bool sound)
{
    CRawNote& note = RawOf(item);
    if (head < 0 || head >= note.HeadCount())
        return;
    NoteHead& h = note.Head(head);
    const UInt8 before = h.pitch;
    const bool up = drag.deltaV < 0;
    const CTrack* track = score_ && note.GetTrack() < score_->tracks.GetCount() ? score_->GetTrack(note.GetTrack()) : nullptr;
    const bool special = track && (track->IsPercussion() || track->IsTablature());
    if (Chromatic() || special) {
        // A semitone, spelled in the key; the head moves to the step that spelling takes.
        const SInt16 at = h.Position();
        // StepHeadPitch may move the head while spelling the pitch. The old position is put back
        // and MoveHeadStep makes the same move instead: from 3 to 4, the head returns to 3 and is
        // moved by 1. Percussion and tablature heads keep what StepHeadPitch gave them.
        note.StepHeadPitch(head, drag.clef, drag.key, up, true);
        if (!special) {
            const SInt16 moved = I16(h.Position() - at);
            h.position = static_cast<SInt8>(at);
            note.MoveHeadStep(head, moved);
        }
    } else {
        // The next staff position, at the key's pitch there.
        const SInt16 to = I16(h.Position() + (up ? 1 : -1));
        // The pitch is tested before the head is touched, so a step beyond 0 to 127 leaves the
        // note as it was.
        const SInt16 pitch = PitchForStaffPosition(to, drag.clef, drag.key);
        if (pitch < 0 || pitch > 127)
            return;
        note.MoveHeadStep(head, up ? SInt16{1} : SInt16{-1});
        h.pitch = static_cast<UInt8>(pitch);
        // The pitch is the one the key gives at that position, so the head carries no accidental
        // of its own.
        h.SetAccidental(0);
        h.SetAccidentalShown(false);
    }
    if (h.pitch != before && sound) {
        // The old pitch is stopped before the new one starts, so that notes don't pile up while
        // the pointer moves.
        PlayNote(before, 0, note.GetVoice());
        PlayNote(h.pitch, h.velocity, note.GetVoice());
    }
}

// Adds the item's heads, or a single one, to the list of the moment before or after the drag. The
// list and its staves grow together, so the same index in both means the same head; clear or fill
// them only as a pair.
void CDragTask::AddNoteRecords(const CBarItem& item, bool before, SInt32 timeOffset, SInt16 head)
{
    if (!item.IsAnyNote() || !score_)
        return;
    std::vector<SequencerNoteRecord>& list = before ? notesBefore_ : notesAfter_;
    std::vector<SInt16>& staves = before ? beforeStaves_ : afterStaves_;
    const CRawNote& note = RawOf(item);
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        if (head != kEveryHead && h != head)
            continue;
        if (list.size() >= static_cast<size_t>(kMostDragNotes))
            return;
        const NoteHead& n = note.Head(h);
        SequencerNoteRecord r{};
        // The start counts from the beginning of the song: a bar at 1920, an item at 480 and a
        // head onset of 10 give 2410.
        r.start = timeOffset + item.time + n.onset;
        r.duration = n.Duration();
        r.velocity = n.velocity;
        r.releaseVelocity = n.releaseVelocity;
        r.pitch = n.pitch;
        // The voice takes the low three bits and the accidental bits 4 to 6: voice 2 with
        // accidental 3 gives 0x32.
        r.flags = static_cast<UInt8>((item.GetVoice() & 0x07) | ((n.Accidental() & 0x07) << 4));
        list.push_back(r);
        // This is the track that owns the note, even when the head is drawn on another staff
        // through its StaffOffset.
        staves.push_back(item.GetTrack());
    }
}

// Settles who takes the change. Changed notes go to the song and the result is false; a change of
// the score alone gives true, which tells the caller to hand this task to the document for Undo. A
// plain click gives false and keeps no step.
bool CDragTask::Commit()
{
    if (!document_)
        return false;
    // The heads that came back to where they were changed nothing.
    const auto same = [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) {
        return a.start == b.start && a.pitch == b.pitch && a.duration == b.duration;
    };
    // The sizes are compared first because std::equal reads as many records from the second list
    // as the first one has. They differ when an Option drag adds a note: nothing before, one
    // after.
    const bool notesChanged = notesBefore_.size() != notesAfter_.size() ||
                              !std::equal(notesBefore_.begin(), notesBefore_.end(), notesAfter_.begin(), same);
    // A note changed by its own hooks without a change the song holds (a fret) stays the
    // score's change.
    if ((!notesBefore_.empty() || !notesAfter_.empty()) && (notesChanged || !recordsNote_)) {
        // The song keeps the score as it stood before the drag; the staff follows the song.
        if (IsPerformed())
            ExchangeSaved();
        SetUndoable(false);
        if (notesChanged) {
            // By staff, the pairs kept together.
            std::vector<ScoreStaffReplacement> staves;
            // Finds the staff's entry or appends a new one. The reference is good only until the
            // next append, which may move the vector, so it is used at once in the same statement.
            const auto of = [&](SInt16 staff) -> ScoreStaffReplacement& {
                for (ScoreStaffReplacement& s : staves)
                    if (s.staff == staff)
                        return s;
                staves.push_back(ScoreStaffReplacement{staff, {}, {}});
                return staves.back();
            };
            for (size_t i = 0; i < notesBefore_.size(); ++i)
                of(beforeStaves_[i]).before.push_back(notesBefore_[i]);
            for (size_t i = 0; i < notesAfter_.size(); ++i)
                of(afterStaves_[i]).after.push_back(notesAfter_[i]);
            ReplaceTrackNotesFromScore(staves);
        }
        document_->RefreshView();
        return false;
    }
    if (!dragState_.moved && !copyOnDrag_) {
        // A click: the drag's own changes (none but a layout) stay, but nothing is kept.
        return false;
    }
    if (!IsUndoable() || !IsPerformed())
        return false;
    BeginNotationUndo();
    return true;
}

// ---- CDragNote ------------------------------------------------------------------------------------------------

bool CDragNote::IsMemberOf(std::string_view className) const
{
    return className == "CDragNote" || CDragTask::IsMemberOf(className);
}

// Replaces the base hook, so the item's own DragBegin is not called. It records the pressed head
// alone, keeps the note's bytes for DragEnd and moves the drag to the staff on which the head is
// drawn.
void CDragNote::DragStart(DragState& drag)
{
    drag.horizontal = 0;
    // The threshold is off for notes, as a pitch changes only when the pointer reaches another
    // staff step.
    notMovedYet_ = false;
    if (!currentItem_ || !currentItem_->IsAnyNote())
        return;
    CRawNote& note = RawOf(*currentItem_);
    head_ = gHitPart >= 0 && gHitPart < note.HeadCount() ? gHitPart : SInt16{0};
    currentItem_->Invalidate();
    // The item is copied as flat bytes, as many as its length says, so that DragEnd can put it
    // back exactly after DragTrack has changed pitch, position and accidental.
    const auto* bytes = reinterpret_cast<const UInt8*>(currentItem_);
    savedNote_.assign(bytes, bytes + currentItem_->length);
    // What ties into the note from the bar before changes with it.
    CopyBar(static_cast<SInt16>(dragBar_ - 1));
    AddNoteRecords(*currentItem_, true, BarStartTime(dragBar_), head_);
    const NoteHead& h = note.Head(head_);
    // A head of track 2 with an offset of 1 belongs to staff 3. The context, the step under the
    // pointer, the clef and the key are then read again for that staff.
    dragStaff_ = I16(note.GetTrack() + h.StaffOffset());
    MakeDragContext();
    drag.heldStep = h.Position();
    if (const CStaff* staff = DragStaff())
        drag.step = staff->PositionAt(drag.start.v);
    SInt16 clef = 0, key = 0;
    ClefAndKeyAt(DragBar(), dragStaff_, note.position, &clef, &key);
    drag.clef = clef;
    drag.key = key;
    // A press on the head itself sounds it (velocity 0 would be the stop).
    if (h.velocity > 0 && gHitKind == 4) {
        PlayNote(h.pitch, h.velocity, note.GetVoice());
        soundingPitch_ = h.pitch;
    }
}

void CDragNote::DragTrack(DragState& drag)
{
    if (!currentItem_ || !currentItem_->IsAnyNote())
        return;
    CRawNote& note = RawOf(*currentItem_);
    // Slash and cross heads keep their place.
    if (note.flags16 & 0x01)
        return;
    // heldStep begins at the head's position and then follows the pointer, so moves within one
    // staff step change and sound nothing.
    if (drag.step == drag.heldStep)
        return;
    drag.deltaV = drag.step > drag.heldStep ? SInt16{-1} : SInt16{1};
    AuditionPitch(drag, *currentItem_, head_, true);
    soundingPitch_ = note.Head(head_).pitch;
    drag.heldStep = drag.step;
}

void CDragNote::DragEnd(DragState& drag)
{
    if (!currentItem_ || !currentItem_->IsAnyNote()) {
        savedNote_.clear();
        return;
    }
    currentItem_->itemFlags &= static_cast<UInt8>(~kItemDeleted);
    CRawNote& note = RawOf(*currentItem_);
    // With the records dropped, Commit sees two empty lists and leaves the song alone.
    if (!drag.moved || (note.flags16 & 0x01)) {
        notesBefore_.clear();
        beforeStaves_.clear();
        savedNote_.clear();
        return;
    }
    AddNoteRecords(*currentItem_, false, BarStartTime(dragBar_), head_);
    // With no record before and one after, Commit's replacement takes nothing away and only adds
    // the new note.
    if ((drag.modifiers & kDragOptionKey) && !notesAfter_.empty()) {
        // The note stays; the new pitch is a further note, with the first head's length.
        SequencerNoteRecord added = notesAfter_.front();
        added.duration = note.Head(0).Duration();
        added.releaseVelocity = note.Head(0).releaseVelocity;
        notesBefore_.clear();
        beforeStaves_.clear();
        notesAfter_.assign(1, added);
    }
    // The note as it was: the song decides what the score shows next.
    if (savedNote_.size() == static_cast<size_t>(currentItem_->length))
        std::memcpy(currentItem_, savedNote_.data(), savedNote_.size());
    savedNote_.clear();
    currentItem_->Invalidate();
}

// -1 means that nothing sounds, because 0 is a pitch. Clearing it makes a second call harmless.
void CDragNote::EndSound()
{
    if (soundingPitch_ >= 0)
        PlayNote(soundingPitch_, 0, 0);
    soundingPitch_ = -1;
}

// ---- CDragAcc and CDragStem -----------------------------------------------------------------------------------

bool CDragAcc::IsMemberOf(std::string_view className) const
{
    return className == "CDragAcc" || CDragTask::IsMemberOf(className);
}

void CDragAcc::DragTrack(DragState& drag)
{
    if (!currentItem_ || !currentItem_->IsAnyNote())
        return;
    CRawNote& note = RawOf(*currentItem_);
    const SInt16 head = gHitPart;
    if (head < 0 || head >= note.HeadCount())
        return;
    NoteHead& h = note.Head(head);
    // The distance grows to the left, so a move right is subtracted: 10 with a delta of -3 becomes
    // 13. The clamp keeps the result within its byte.
    h.accidentalDistance = static_cast<UInt8>(std::clamp<SInt32>(h.accidentalDistance - drag.deltaTime, 0, 255));
    currentItem_->Invalidate();
}

bool CDragStem::IsMemberOf(std::string_view className) const
{
    return className == "CDragStem" || CDragTask::IsMemberOf(className);
}

// Bit 0 of the byte is the direction, set for up, and the upper seven bits hold a signed
// correction to a length of 14 quarter spaces. The distance runs from the head to the pointer,
// down being positive: an up stem at -20 has a correction of 6 and gives 0x0D.
UInt8 DraggedStemByte(UInt8 stemByte, SInt32 quarterSpaces, bool* flipped)
{
    bool up = (stemByte & 0x01) != 0;
    SInt32 correction = (up ? -quarterSpaces : quarterSpaces) - 14;
    *flipped = false;
    if (correction < -14) {
        // Past the head: the stem turns and grows from it the other way.
        up = !up;
        *flipped = true;
        // Turns the overshoot into a length on the other side. An up stem dragged to 10 below the
        // head starts at -24 and becomes a down stem with -4, that is 14 - 4 = 10 quarter spaces
        // long.
        correction = -correction - 28;
    }
    // -14 is a stem of no length and 63 is the most that seven signed bits can hold.
    correction = std::clamp<SInt32>(correction, -14, 63);
    return static_cast<UInt8>((up ? 0x01 : 0x00) | ((correction * 2) & 0xFE));
}

void CDragStem::DragTrack(DragState& drag)
{
    if (!currentItem_ || !currentItem_->IsAnyNote() || !score_)
        return;
    CRawNote& note = RawOf(*currentItem_);
    if (note.HeadCount() == 0)
        return;
    const NoteHead& last = note.Head(static_cast<SInt16>(note.HeadCount() - 1));
    CBar* bar = DragBar();
    CStaff* staff = bar ? bar->GetStaff(note.GetTrack() + last.StaffOffset()) : nullptr;
    if (!staff || staff->staffSpace <= 0)
        return;
    gCurrentStaff = staff;
    // Measures from the last head to the pointer, multiplying before the division to keep
    // precision: 40 above the head with a staff space of 8 gives -20. The whole distance is taken
    // anew at each move, so nothing accumulates.
    const SInt32 d = (static_cast<SInt32>(drag.current.v) - staff->PositionToY(last.Position())) * 4 / staff->staffSpace;
    bool flipped = false;
    note.stemByte = DraggedStemByte(note.stemByte, d, &flipped);
    if (flipped)
        currentItem_->UpdateLayout();
    currentItem_->Invalidate();
}

// ---- CDragGroup ---------------------------------------------------------------------------------------------------

bool CDragGroup::IsMemberOf(std::string_view className) const
{
    return className == "CDragGroup" || CDragTask::IsMemberOf(className);
}

// An entry is a bar and a byte offset into its buffer, resolved against the buffer's present
// address at each use. The offset holds only as long as nothing before the item in that bar is
// inserted, removed or resized.
CBarItem* CDragGroup::ItemOf(const Entry& e) const
{
    if (!score_ || e.bar < 0 || e.bar >= score_->bars.GetCount())
        return nullptr;
    CBar* bar = score_->GetBar(e.bar);
    if (e.offset < 0 || e.offset >= bar->bufferSize)
        return nullptr;
    return reinterpret_cast<CBarItem*>(bar->BufferBytes() + e.offset);
}

namespace {

constexpr size_t kMostGroupEntries = 1024, kMostGroupNotes = 1000;

// Selected items of types not listed here, such as clefs and key signatures, stay where they are.
bool MovesWithGroup(const CBarItem& item)
{
    switch (item.type) {
    case kRawNoteType:
    case kNoteType:
    case kRestType:
    case kChordType:
    case kCrescType:
    case kDynamicType:
    case kSymbolType:
    case kLyricType:
    case kPictType:
    case kSlurType:
    case kTextType:
    case kTupletType:
    case kGraphicType: return true;
    default: return false;
    }
}

}  // namespace

// Gathers what will move into entries_, saving each bar before its items change, and records the
// selected heads. DragTrack and DragEnd work from this list and don't look at the selection's
// range again.
void CDragGroup::DragStart(DragState& drag)
{
    if (const CStaff* staff = DragStaff())
        lastStep_ = staff->PositionAt(drag.start.v);
    startedOnNote_ = currentItem_ && currentItem_->IsAnyNote();
    if (startedOnNote_) {
        CRawNote& note = RawOf(*currentItem_);
        const SInt16 held = gHitPart >= 0 && gHitPart < note.HeadCount() ? gHitPart : SInt16{0};
        // The pressed head is selected because DragTrack moves selected heads only; without this
        // the head under the pointer could stay behind.
        note.Head(held).SetSelected(true);
        note.itemFlags |= kItemSelected;
        for (SInt16 h = 0; h < note.HeadCount(); ++h)
            if (note.Head(h).IsSelected() && soundingPitch_ < 0) {
                PlayNote(note.Head(h).pitch, note.Head(h).velocity, note.GetVoice());
                soundingPitch_ = note.Head(h).pitch;
            }
        drag.horizontal = 0;
        notMovedYet_ = false;
    }
    if (!document_ || !score_)
        return;
    const SelectSummary& range = SelectionOf(*document_).Summary();
    // The range is widened to take in the pressed bar: a selection over bars 4 to 6 with a press
    // in bar 2 walks bars 2 to 6.
    const SInt16 first = std::max<SInt16>(0, std::min(range.firstBar, dragBar_));
    const SInt16 last = static_cast<SInt16>(std::min<SInt32>(std::max(range.lastBar, dragBar_), score_->bars.GetCount() - 1));
    entries_.clear();
    size_t notes = 0;
    for (SInt16 b = first; b <= last && entries_.size() < kMostGroupEntries; ++b) {
        CopyBar(b);
        CBar* bar = score_->GetBar(b);
        MakeBarCurrent(bar);
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd && entries_.size() < kMostGroupEntries;
             item = item->NextInBar()) {
            if (item->IsDeleted() || !item->IsVisible() || !MovesWithGroup(*item))
                continue;
            // The pressed item comes along even when it is not selected itself.
            if (!(item->itemFlags & kItemSelected) && item != currentItem_)
                continue;
            if (item->IsAnyNote()) {
                if (notes >= kMostGroupNotes)
                    continue;
                ++notes;
                // Heads tied from an earlier note get no record. DragEnd applies the same test in
                // the same order, which keeps the lists before and after in step, head by head.
                for (SInt16 h = 0; h < RawOf(*item).HeadCount(); ++h)
                        if (RawOf(*item).Head(h).IsSelected() && !RawOf(*item).Head(h).TiedFrom())
                            AddNoteRecords(*item, true, BarStartTime(b), h);
            }
            item->Invalidate();
            entries_.push_back(Entry{b, static_cast<SInt32>(reinterpret_cast<UInt8*>(item) - bar->BufferBytes())});
        }
    }
    MakeDragContext();
}

void CDragGroup::DragTrack(DragState& drag)
{
    // The step is compared with the one at the last move, so ds is the number of staff steps to go
    // now.
    const SInt16 ds = I16(drag.step - lastStep_);
    lastStep_ = drag.step;
    for (const Entry& e : entries_) {
        CBarItem* item = ItemOf(e);
        if (!item)
            continue;
        MakeBarCurrent(score_->GetBar(e.bar));
        if (item->IsAnyNote()) {
            if (drag.horizontal) {
                item->SetPositionWithLinks(I16(item->position + drag.deltaPos));
            } else if (ds != 0) {
                CRawNote& note = RawOf(*item);
                SInt16 clef = 0, key = 0;
                ClefAndKeyAt(gCurrentBar, note.GetTrack(), note.position, &clef, &key);
                // Each note is spelled with the clef and key at its own place, so a group across a
                // clef change is moved correctly; the copy leaves the shared DragState alone.
                DragState each = drag;
                each.clef = clef;
                each.key = key;
                each.deltaV = ds > 0 ? SInt16{-1} : SInt16{1};
                // AuditionPitch takes one step at a time, so a jump of 3 staff steps calls it
                // three times for each selected head. Only the pressed item is heard.
                for (SInt16 k = 0; k < std::abs(ds); ++k)
                    for (SInt16 h = 0; h < note.HeadCount(); ++h)
                        if (note.Head(h).IsSelected())
                            AuditionPitch(each, *item, h, item == currentItem_);
                if (item == currentItem_ && note.HeadCount() > 0)
                    soundingPitch_ = note.Head(0).pitch;
            }
        } else if (item->IsRest()) {
            item->Offset(drag.horizontal ? drag.deltaPos : SInt16{0}, drag.horizontal ? SInt16{0} : ds);
        } else {
            // Other items follow the pointer on both axes in layout units, whereas notes and rests
            // move along the chosen axis only.
            item->Offset(drag.deltaTime, I16(-drag.deltaStep));
        }
    }
    MakeDragContext();
}

void CDragGroup::DragEnd(DragState& drag)
{
    if (!drag.moved) {
        notesBefore_.clear();
        beforeStaves_.clear();
        return;
    }
    if (!notesBefore_.empty()) {
        if (drag.horizontal && document_ && score_) {
            // The notes move by the time between the press and the release.
            ScoreCursor from = document_->cursor, to = document_->cursor;
            MakeDragContext();
            // If either point misses a staff the shift is 0, the two lists stay equal and Commit
            // replaces no notes.
            const bool located = score_->HitTestStaff(drag.start, from) != 0 && score_->HitTestStaff(drag.current, to) != 0 &&
                                 from.bar && to.bar;
            // Both ends on the notation grid, read from the bars' spacing.
            const SInt32 grid = GridTicks(gScorePrefs ? gScorePrefs->gridCode : SInt16{5});
            // Both ends are snapped and the difference is added to the recorded starts. On a grid
            // of 120, a press at 2160 and a release at 2520 give 360, so a note played at 2165
            // goes to 2525 and keeps its distance from the grid.
            const SInt32 shift = located ? BarStartTime(to.barIndex) + SnappedTime(*to.bar, to.position, grid) -
                                               (BarStartTime(from.barIndex) + SnappedTime(*from.bar, from.position, grid))
                                         : 0;
            notesAfter_ = notesBefore_;
            afterStaves_ = beforeStaves_;
            for (SequencerNoteRecord& r : notesAfter_)
                r.start = std::max<SInt32>(0, r.start + shift);
        } else {
            // After a vertical drag the new pitches are read from the score, where DragTrack has
            // already put them.
            for (const Entry& e : entries_)
                if (CBarItem* item = ItemOf(e); item && item->IsAnyNote())
                    for (SInt16 h = 0; h < RawOf(*item).HeadCount(); ++h)
                        if (RawOf(*item).Head(h).IsSelected() && !RawOf(*item).Head(h).TiedFrom())
                            AddNoteRecords(*item, false, BarStartTime(e.bar), h);
        }
        return;
    }
    // The score's own items: their bars lay them out where they now lie.
    SInt16 lastBar = -1;
    for (const Entry& e : entries_) {
        CBarItem* item = ItemOf(e);
        if (!item)
            continue;
        item->itemFlags &= static_cast<UInt8>(~kItemDeleted);
        item->Invalidate();
        if (e.bar != lastBar) {
            MakeBarCurrent(score_->GetBar(e.bar));
            gCurrentBar->RelayoutMarked(0);
            lastBar = e.bar;
        }
    }
    MakeDragContext();
}

void CDragGroup::EndSound()
{
    if (soundingPitch_ >= 0)
        PlayNote(soundingPitch_, 0, 0);
    soundingPitch_ = -1;
}

// ---- CDragBracket -----------------------------------------------------------------------------------------------

bool CDragBracket::IsMemberOf(std::string_view className) const
{
    return className == "CDragBracket" || CDragTask::IsMemberOf(className);
}

// The lines are saved before the bracket moves. Line, staff and slot are kept as indexes, and the
// hit part is clamped to a slot that exists.
void CDragBracket::DragStart(DragState&)
{
    SnapshotLines();
    const CBar* bar = DragBar();
    const CLine* line = bar ? bar->GetLine() : nullptr;
    line_ = line ? static_cast<SInt16>(line->index) : SInt16{0};
    staff_ = dragStaff_;
    slot_ = static_cast<SInt16>(std::clamp<SInt16>(gHitPart, 0, kBracketSlots - 1));
}

void CDragBracket::DragTrack(DragState& drag)
{
    if (!score_ || line_ >= score_->lines.GetCount())
        return;
    CStaff* staff = score_->GetLine(line_)->GetStaff(staff_);
    if (!staff)
        return;
    BracketSlot& slot = staff->brackets[slot_];
    // The bracket stays left of its staff by at least its own width.
    slot.offset = I16(std::min<SInt32>(slot.offset + drag.deltaTime, -static_cast<SInt32>(slot.width)));
}

void CDragBracket::DragEnd(DragState& drag)
{
    if (!score_ || line_ >= score_->lines.GetCount())
        return;
    if (!drag.moved) {
        SetUndoable(false);
        return;
    }
    CLine* line = score_->GetLine(line_);
    const SInt16 offset = line->GetStaff(staff_)->brackets[slot_].offset;
    SInt32 last = line_;
    if (drag.modifiers & kDragCommandKey)
        last = score_->lines.GetCount() - 1;
    else if (drag.modifiers & kDragOptionKey)
        if (const CPage* page = line->GetPage())
            last = std::min<SInt32>(page->firstLine + page->lineCount - 1, score_->lines.GetCount() - 1);
    for (SInt32 j = line_; j <= last; ++j) {
        CLine* each = score_->GetLine(j);
        if (CStaff* staff = each->GetStaff(staff_))
            staff->brackets[slot_].offset = offset;
        each->ComputeNameMargin();
        each->Layout();
    }
    SetFullRedraw();
}

// ---- The bar's drags -------------------------------------------------------------------------------------------

bool CDragBeatChart::IsMemberOf(std::string_view className) const
{
    return className == "CDragBeatChart" || CDragTask::IsMemberOf(className);
}

// The item handles the drag through the base hook; a press without a move must not leave a step to
// undo.
void CDragBeatChart::DragEnd(DragState& drag)
{
    CDragTask::DragEnd(drag);
    if (!drag.moved)
        SetUndoable(false);
}

bool CDragEnding::IsMemberOf(std::string_view className) const
{
    return className == "CDragEnding" || CDragTask::IsMemberOf(className);
}

void CDragEnding::DragEnd(DragState& drag)
{
    CDragTask::DragEnd(drag);
    if (!drag.moved)
        SetUndoable(false);
}

// ---- The page's drag -------------------------------------------------------------------------------------------

namespace {

// One drag runs at a time. The task is owned here while the document is only pointed to, so the
// document has to outlive the drag.
struct ActiveDrag {
    Owned<CDragTask> task;
    CZelDoc* document = nullptr;
    Point start{}, last{};
};
ActiveDrag gActive;

}  // namespace

// Chooses the task, and the order of the tests matters: tablature heads with Ctrl come before the
// group, the group before the parts of a single note, and an item's own task before the plain one.
Owned<CDragTask> MakeArrowDrag(CZelDoc& document, CBarItem& item, UInt16 keys)
{
    const SelectSummary& summary = SelectionOf(document).Summary();
    bool manyHeads = false;
    if (item.IsAnyNote()) {
        SInt16 selected = 0;
        for (SInt16 h = 0; h < RawOf(item).HeadCount(); ++h)
            selected = static_cast<SInt16>(selected + RawOf(item).Head(h).IsSelected());
        // Two selected heads in one chord make a group drag even though a single item is selected.
        manyHeads = selected > 1;
        // Tablature heads with Ctrl: the fret changes, by the note's own drag.
        if ((keys & kDragCommandKey) && (RawOf(item).flags19 & kNoteTablatureHeads)) {
            Owned<CDragTask> plain = MakeObject<CDragTask>();
            plain->SetRecordsNote();
            return plain;
        }
    }
    if (item.IsBarItem() && item.type != kKeySigType && (summary.selectedCount > 1 || manyHeads))
        return MakeObject<CDragGroup>();
    if (item.IsAnyNote()) {
        // The note's hit test told which part was pressed: an accidental, the stem's handle or
        // a head.
        if (gHitKind == 6)
            return MakeObject<CDragAcc>();
        if (gHitPart == -2)
            return MakeObject<CDragStem>();
        return MakeObject<CDragNote>();
    }
    // NewDragTask returns a bare pointer and the Owned takes it over; null means that the plain
    // task will do.
    if (CDragTask* own = item.NewDragTask(0))
        return Owned<CDragTask>(own);
    return MakeObject<CDragTask>();
}

bool BeginScoreDrag(CZelDoc& document, Owned<CDragTask> task, CBarItem* item, Point onPage, UInt16 keys)
{
    if (!task || !document.score)
        return false;
    // A drag still active is dropped here without being committed.
    gActive = ActiveDrag{};
    task->SetKeys(keys);
    task->Start(document, item);
    // Start has already given the task its usual name, so the other name can only be set
    // afterwards.
    if (item && item->IsAnyNote() && (keys & kDragCommandKey) && (RawOf(*item).flags19 & kNoteTablatureHeads))
        task->CTask::Init(kNoteHeadName);
    task->BeginTracking(onPage);
    // The task is stored last, so ActiveScoreDrag() is null while Start and BeginTracking run.
    gActive.task = std::move(task);
    gActive.document = &document;
    gActive.start = gActive.last = onPage;
    return true;
}

void TrackScoreDrag(Point onPage, UInt16 keys)
{
    if (!gActive.task)
        return;
    gActive.task->SetKeys(keys);
    // The view is refreshed only once the task is marked as found, so a press that hasn't passed
    // the threshold costs no redraw.
    const bool wasFound = gActive.task->Found();
    gActive.task->KeepTracking(onPage, gActive.last, gActive.start);
    gActive.last = onPage;
    if (gActive.task->Found() || wasFound)
        gActive.document->RefreshView();
}

void EndScoreDrag(Point onPage, UInt16 keys)
{
    if (!gActive.task)
        return;
    // The task is moved out and gActive cleared before the end is worked through, so a redraw
    // during Commit finds no active drag and draws no overlay. The document reference is taken
    // first because the reset clears the pointer.
    Owned<CDragTask> task = std::move(gActive.task);
    CZelDoc& document = *gActive.document;
    gActive = ActiveDrag{};
    task->SetKeys(keys);
    task->EndTracking(onPage, onPage, onPage);
    task->Finish();
    // Ownership passes to the document only for a change that the score itself has to undo;
    // otherwise the task is destroyed when this function returns.
    if (task->Commit() && task->ChangedScore())
        document.Notify(std::move(task));
    document.LayoutAllPages();
    document.RefreshView();
}

bool ScoreDragActive() { return gActive.task != nullptr; }

void DrawScoreDragOverlay(SInt16 pageIndex)
{
    if (gActive.task)
        gActive.task->DrawOverlay(pageIndex);
}

// The pointer is borrowed: it is null when nothing is dragged and goes stale once the drag ends or
// another begins.
CDragTask* ActiveScoreDrag() { return gActive.task.get(); }
