/*
 * Removes selected or clicked things from the score and fills bars with rests. Deletions are
 * handed to DeleteFromScoreAsSongEdit as a list of staves with sequencer note records, plus a
 * callback that edits the items which exist only in the notation. Notes therefore leave through
 * the song, while the callback takes care of beams, marks, texts and other signs. Both deleting
 * tasks give up their own undo and rebuild the selection afterwards. Filling in rests instead
 * works on the notation directly, keeps a bar copy and begins a notation undo.
 */
#include "notation/tasks/DeleteTasks.h"

#include "notation/framework/FrameworkFailure.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/ScoreCommands.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Notator.h"
#include "notation/score/Score.h"
#include "songdb/Undo.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Compared with Variant(), which MakeCruiseTask fills from the command's table row. One task class
// thus serves four commands.
constexpr SInt16 kDeleteCommand = 21, kCutCommand = 18, kDeleteBeamsCommand = 2141, kDeleteMarksCommand = 2142;

// The sequencer's records of a note's selected heads (a head that continues a tie belongs to the
// note it holds on, which goes with it).
void AddSelectedHeads(const CScore& score, SInt32 barIndex, const CBarItem& item, std::vector<SequencerNoteRecord>* out)
{
    const auto& note = static_cast<const CRawNote&>(static_cast<const CScoreItem&>(item));
    const std::vector<SequencerNoteRecord> records = NoteRecordsOfItem(score, barIndex, item);
    // Record h is taken as that of head h, so the loop ends at the shorter of the two lists: three
    // heads with two records give at most two entries.
    for (SInt16 h = 0; h < note.HeadCount() && h < static_cast<SInt16>(records.size()); ++h)
        if (note.Head(h).IsSelected() && !note.Head(h).TiedFrom())
            out->push_back(records[static_cast<size_t>(h)]);
}

// Every staff of the bars first to last with something selected, with the notes of its selected
// heads (when notes count), in time order.
std::vector<ScoreStaffNotes> SelectedStaves(const CScore& score, SInt32 firstBar, SInt32 lastBar, bool notesToo)
{
    // Keyed by track, so the staves come out in ascending order whatever order their items were
    // met in.
    std::map<SInt16, ScoreStaffNotes> byStaff;
    firstBar = std::max<SInt32>(firstBar, 0);
    lastBar = std::min<SInt32>(lastBar, score.bars.GetCount() - 1);
    for (SInt32 b = firstBar; b <= lastBar; ++b)
        for (CBarItem* item = score.GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            if (item->IsDeleted() || !(item->itemFlags & kItemSelected) || item->GetTrack() >= score.tracks.GetCount())
                continue;
            // The entry is made before the note test, so a staff with just a clef selected is
            // listed with no notes. CDeleteTask needs such staves for its edit;
            // DeleteSelectedScoreNotes filters them out.
            ScoreStaffNotes& staff = byStaff[item->GetTrack()];
            staff.staff = item->GetTrack();
            if (notesToo && item->IsAnyNote())
                AddSelectedHeads(score, b, *item, &staff.notes);
        }
    std::vector<ScoreStaffNotes> staves;
    for (auto& [number, staff] : byStaff) {
        // Stable, so notes with the same start keep the order of the walk: starts of 480, 0, 480
        // become 0, 480, 480 with the first 480 still ahead of the second.
        std::stable_sort(staff.notes.begin(), staff.notes.end(),
                         [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
        staves.push_back(std::move(staff));
    }
    return staves;
}

// The task's name in the task names: 3 "Delete", 12 "Fill in Rests".
template <class Task, SInt16 kNameIndex>
Owned<CTask> MakeCruiseTask(CZelDoc& doc, const ScoreTaskCommand& row)
{
    Owned<Task> task = MakeObject<Task>();
    task->Setup(doc, kNameIndex, static_cast<SInt16>(row.command));
    return task;
}

// CEraseTask is no selection walk, so it is bound with Init and has no variant. It shares name
// index 3 with the delete task.
Owned<CTask> MakeEraseTask(CZelDoc& doc, const ScoreTaskCommand&)
{
    Owned<CEraseTask> task = MakeObject<CEraseTask>();
    task->Init(doc, 3);
    return task;
}

}  // namespace

// ---- Delete ---------------------------------------------------------------------------------------------

bool CDeleteTask::IsMemberOf(std::string_view className) const
{
    return className == "CDeleteTask" || CCruise::IsMemberOf(className);
}

void CDeleteTask::Do()
{
    if (!score_ || !document_)
        return;
    // The song keeps the change (and its undo); the document keeps nothing.
    SetUndoable(false);
    // This refers to the live summary, whose counts Cruise empties, so the staves are collected
    // before the walk.
    const SelectSummary& range = SelectionOf(*document_).Summary();
    // False for deleting beams or marks: the staves are still listed, but without note records, so
    // no note is handed over for deletion.
    const bool notes = Variant() == kDeleteCommand || Variant() == kCutCommand;
    std::vector<ScoreStaffNotes> staves = SelectedStaves(*score_, range.firstBar, range.lastBar, notes);
    const bool pageTextSelected = [&] {
        for (SInt32 i = 0; i < score_->CountPageTexts(); ++i)
            if (static_cast<const CBarItem*>(score_->GetPageText(i))->itemFlags & kItemSelected)
                return true;
        return false;
    }();
    // With neither items nor page texts selected there is no staff to report, and the walk runs
    // outside a song edit.
    if (staves.empty() && !pageTextSelected) {
        Cruise();
        return;
    }
    // The page texts belong to the score as a whole: the first staff's edit takes them along.
    if (staves.empty())
        staves.push_back(ScoreStaffNotes{0, {}});
    DeleteFromScoreAsSongEdit(staves, [&] {
        tempoDeleted_ = false;
        Cruise();
        if (notes)
            for (SInt32 i = score_->CountPageTexts() - 1; i >= 0; --i) {
                CScoreItem* text = score_->GetPageText(i);
                if (static_cast<const CBarItem*>(text)->itemFlags & kItemSelected) {
                    text->Invalidate();
                    score_->RemovePageText(text);
                }
            }
        // Done once after the walk, however many tempo items went.
        if (tempoDeleted_)
            score_->PropagateClefsAndKeys();
        SetFullRedraw();
    });
    // What the walk left selected (other voices) is the selection now.
    SelectionOf(*document_).Rebuild();
}

// Edits the item in currentItem_ according to the command. Deleted items are only marked here, or
// resized in place; the walk packs the bar later.
void CDeleteTask::DoItem()
{
    CBarItem& item = *currentItem_;
    switch (Variant()) {
    case kDeleteCommand:
    case kCutCommand:
        // A note goes from its track; the score notates the track again from the song.
        if (item.IsAnyNote())
            break;
        // The related items are invalidated while the item is still whole, before the deletion.
        item.InvalidateRelated();
        if (item.type == kTempoType)
            tempoDeleted_ = true;
        item.DeleteSelected();
        item.Invalidate();
        break;
    case kDeleteBeamsCommand:
        if (item.IsAnyNote() && static_cast<const CRawHead&>(static_cast<const CScoreItem&>(item)).IsBeamed()) {
            CBarItem* beams[16] = {};
            const SInt16 found = gCurrentBar ? gCurrentBar->CollectLinkedSpans(&item, beams, kBeamsAt, 16) : SInt16{0};
            // The count is held to the 16 slots of the array: a result of 20 starts at slot 15,
            // and a result of 0 starts at -1, so the loop does not run.
            for (SInt16 i = static_cast<SInt16>(std::min<SInt16>(found, 16) - 1); i >= 0; --i)
                if (beams[i]) {
                    beams[i]->MarkDeleted();
                    beams[i]->Invalidate();
                }
        } else if (item.type == kBeamType) {
            item.MarkDeleted();
            item.Invalidate();
        }
        break;
    case kDeleteMarksCommand:
        if ((item.IsAnyNote() || item.IsRest()) && gCurrentBar) {
            auto& head = static_cast<CRawHead&>(static_cast<CScoreItem&>(item));
            const SInt16 bytes = head.SymbolBytes();
            if (head.SymbolCount() > 0 && bytes > 0) {
                // The item shrinks by the bytes of its symbols. ResizeItem returns the item to use
                // from now on, and currentItem_ must follow it, as the walk continues from there.
                // On null the old item stays current and keeps its flags.
                if (CBarItem* resized = gCurrentBar->ResizeItem(&item, static_cast<SInt16>(-bytes))) {
                    auto& kept = static_cast<CRawHead&>(static_cast<CScoreItem&>(*resized));
                    // Clears bits 1 to 3 and leaves the rest: 0x1F becomes 0x11.
                    kept.flags17 = static_cast<UInt8>(kept.flags17 & ~0x0E);
                    currentItem_ = resized;
                }
            }
            currentItem_->Invalidate();
        }
        break;
    default: break;
    }
    // Reached by every case, including notes left for the song, so any visited item leads to a new
    // layout in EndItemPass.
    changed_ = true;
}

// Lays out the bar once per pass, not once per item. Clearing changed_ keeps the next voice or bar
// from being laid out without cause.
void CDeleteTask::EndItemPass()
{
    if (!changed_ || !gCurrentBar)
        return;
    gCurrentBar->RelayoutMarked(0);
    changed_ = false;
}

// ---- Erase ----------------------------------------------------------------------------------------------

bool CEraseTask::IsMemberOf(std::string_view className) const
{
    return className == "CEraseTask" || CScoreTask::IsMemberOf(className);
}

// Works on the global hit item and bar, not on the selection. It leaves before changing the score
// if there is no usable item, if the item is already deleted, or if it is a staff.
void CEraseTask::Do()
{
    SetUndoable(false);
    auto* item = static_cast<CBarItem*>(gHitItem);
    CBar* bar = gHitBar;
    if (!score_ || !item || !bar || !item->IsBarItem() || item->IsDeleted() || item->type == kStaffType)
        return;
    const SInt16 barIndex = bar->index;
    const SInt16 staff = item->GetTrack();
    std::vector<ScoreStaffNotes> staves{ScoreStaffNotes{staff, {}}};
    // A note goes from the sequencer; the notation follows from the song.
    if (item->IsAnyNote() && gHitKind != 7) {
        const auto& note = static_cast<const CRawNote&>(static_cast<const CScoreItem&>(*item));
        const std::vector<SequencerNoteRecord> records = NoteRecordsOfItem(*score_, barIndex, *item);
        // A hit part that names no head falls back to the first one: part 5 of a three-head chord
        // gives head 0. If there is no record for the head, the notes stay empty and the callback
        // deletes the item itself.
        const SInt16 head = gHitPart >= 0 && gHitPart < note.HeadCount() ? gHitPart : SInt16{0};
        if (head < static_cast<SInt16>(records.size()))
            staves[0].notes.push_back(records[static_cast<size_t>(head)]);
    }
    DeleteFromScoreAsSongEdit(staves, [&] {
        if (!staves[0].notes.empty())
            return;
        SInt16 first = barIndex, last = barIndex;
        // An item may reach over several bars, so its whole range is copied before anything is
        // marked. A failed copy raises the failure while the item is still untouched.
        item->GetBarRange(&first, &last, bar);
        if (!CopyBarRange(first, last))
            throw FrameworkFailure{100};
        MakeBarCurrent(bar);
        item->Invalidate();
        // The type is read before packing takes the item out of the buffer. Despite its name the
        // flag covers tempo items as well.
        const bool clefOrKey = item->type == kClefType || item->type == kKeySigType || item->type == kTempoType;
        item->MarkDeleted();
        if (clefOrKey)
            score_->PropagateClefsAndKeys();
        bar->PackItems();
        SetFullRedraw();
    });
    // The item may be gone from its bar by now, so the global must not go on pointing at it.
    gHitItem = nullptr;
    if (document_)
        SelectionOf(*document_).Rebuild();
}

// ---- Fill in rests ----------------------------------------------------------------------------------------

bool CFillRestTask::IsMemberOf(std::string_view className) const
{
    return className == "CFillRestTask" || CCruise::IsMemberOf(className);
}

// Takes the bar and track that Init read from the cursor; the selection is not walked. Here a
// failed copy ends quietly, whereas a failed fill raises an error.
void CFillRestTask::Do()
{
    if (!score_ || barIndex_ < 0 || barIndex_ >= score_->bars.GetCount())
        return;
    // A bar that cannot be saved is left as it is.
    if (!DoBarRange(barIndex_, barIndex_)) {
        SetUndoable(false);
        return;
    }
    CBar* bar = score_->GetBar(barIndex_);
    MakeBarCurrent(bar);
    SInt16 voices[17] = {};
    bar->VoiceStepAverages(trackIndex_, voices);
    // Voice v is looked up at slot 1 + 2 * v: voice 0 at 1, voice 7 at 15. Hidden voices and those
    // with a zero there are left alone.
    for (SInt16 v = 0; v < 8; ++v)
        if (score_->IsVoiceShown(v) && voices[1 + 2 * v] != 0 && !bar->FillRests(trackIndex_, v, false))
            throw FrameworkFailure{100};
    RefreshBarStaff(*bar, trackIndex_);
    SetFullRedraw();
    // Comes last, so a fill that failed does not begin an undo.
    BeginNotationUndo();
}

// ---- The delete command on notes -----------------------------------------------------------------------

bool DeleteSelectedScoreNotes()
{
    // Answers false when there is no score, when it is stale, or when no selected note is found,
    // and otherwise passes on the result of the song edit.
    if (!gScore || gScoreStale)
        return false;
    std::vector<ScoreStaffNotes> staves = SelectedStaves(*gScore, 0, gScore->bars.GetCount() - 1, true);
    std::erase_if(staves, [](const ScoreStaffNotes& s) { return s.notes.empty(); });
    if (staves.empty())
        return false;
    // No callback is given, so selected signs other than notes are not deleted here.
    return DeleteFromScoreAsSongEdit(staves, nullptr);
}

void RegisterEditTasks()
{
    RegisterScoreTaskMaker("CDeleteTask", MakeCruiseTask<CDeleteTask, 3>);
    RegisterScoreTaskMaker("CEraseTask", MakeEraseTask);
    RegisterScoreTaskMaker("CFillRestTask", MakeCruiseTask<CFillRestTask, 12>);
}
