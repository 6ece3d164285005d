#include "notation/tasks/task_services.h"

#include "notation/framework/NotationBridge.h"
#include "notation/framework/ScoreCommands.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Score.h"

#include <algorithm>
#include <vector>

bool CTask::IsMemberOf(std::string_view className) const
{
    return className == "CTask" || CObject::IsMemberOf(className);
}

bool CDragTask::IsMemberOf(std::string_view className) const
{
    return className == "CDragTask" || CTask::IsMemberOf(className);
}

bool DeleteSelectedScoreNotes()
{
    if (!gScore || gScoreStale)
        return false;
    // The selected heads of each staff, one record each (a head that continues a tie belongs to
    // the note it holds on).
    std::vector<std::vector<SequencerNoteRecord>> byStaff(static_cast<size_t>(gScore->tracks.GetCount()));
    for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b)
        for (CBarItem* item = gScore->GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            if (item->IsDeleted() || !item->IsAnyNote() || !(item->itemFlags & kItemSelected) ||
                item->GetTrack() >= gScore->tracks.GetCount())
                continue;
            const auto& note = static_cast<const CRawNote&>(static_cast<const CScoreItem&>(*item));
            const std::vector<SequencerNoteRecord> records = NoteRecordsOfItem(*gScore, b, *item);
            for (SInt16 h = 0; h < note.HeadCount() && h < static_cast<SInt16>(records.size()); ++h)
                if (note.Head(h).IsSelected() && !note.Head(h).TiedFrom())
                    byStaff[static_cast<size_t>(item->GetTrack())].push_back(records[static_cast<size_t>(h)]);
        }
    bool any = false;
    for (size_t staff = 0; staff < byStaff.size(); ++staff)
        if (!byStaff[staff].empty()) {
            std::vector<SequencerNoteRecord>& records = byStaff[staff];
            std::stable_sort(records.begin(), records.end(),
                             [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
            any = EditTrackNotesFromScore(static_cast<SInt16>(staff), records.data(), nullptr,
                                          static_cast<SInt32>(records.size()), false) ||
                  any;
        }
    return any;
}

namespace {

// The least form of the delete task: the selected notes go from their tracks as one undoable
// edit of the song (whose undo the song keeps), so the document keeps no task of its own.
class CDeleteTask : public CTask {
public:
    bool IsMemberOf(std::string_view className) const override
    {
        return className == "CDeleteTask" || CTask::IsMemberOf(className);
    }
    void Do() override { DeleteSelectedScoreNotes(); }
};

Owned<CTask> MakeDeleteTask(CZelDoc&, const ScoreTaskCommand&) { return MakeObject<CDeleteTask>(); }

}  // namespace

void RegisterEditTasks() { RegisterScoreTaskMaker("CDeleteTask", MakeDeleteTask); }
