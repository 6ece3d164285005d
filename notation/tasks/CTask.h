#pragma once
// The task framework of the notation edit commands. Every change of the score is a task: a menu
// command, a drag or a tool click makes one, the document runs its life (options, change, finish)
// and keeps a task that changed the score as its one undoable task.
//
// Undo is never an inverse operation. Before a task changes something it saves it, and undo and
// redo exchange the saved and the live state:
//   - whole bars: the item buffer of every bar in the task's range is copied before the edit
//     (CopyBar); undo exchanges the copy and the live buffer;
//   - single items: an item about to change is duplicated in place in its bar's buffer, the old
//     copy hidden (kItemDeleted) and both marked as versions of the task (kItemTouched);
//     undo and redo toggle kItemDeleted on every item that carries kItemTouched;
//   - small values in the task itself: the cursor (but for its view mode and page, which stay as
//     the user left them) and the selection's summary.
//
// CTask > CMouseTask > CScoreTask > CCruise > the menu-command tasks (CDeleteTask ...).

#include "notation/framework/CObject.h"
#include "notation/framework/CZelDoc.h"
#include "notation/tasks/CSelect.h"
#include "platform/toolbox/MacTypes.h"

#include <map>
#include <vector>

struct CBar;
struct CBarItem;
class CScore;

class CTask : public CObject {
public:
    explicit CTask(SInt16 nameIndex = 0) : nameIndex_(nameIndex) {}
    bool IsMemberOf(std::string_view className) const override;
    void Init(SInt16 nameIndex)
    {
        nameIndex_ = nameIndex;
        undone_ = false;
    }
    SInt16 GetNameIndex() const { return nameIndex_; }
    bool IsUndone() const { return undone_; }
    // The life of a command's task: its options are asked (false ends it unchanged), it makes
    // its change (a failure is raised), then it finishes (draws what changed).
    virtual bool AskOptions() { return true; }
    virtual void Do() {}
    virtual void Finish() {}
    // Whether the document keeps the task for its Undo.
    virtual bool ChangedScore() const { return false; }
    // Undo and redo are one exchange of the saved and the live state.
    virtual void Undo() {}
    virtual void Redo() { Undo(); }

protected:
    bool undone_ = false;

private:
    SInt16 nameIndex_;
};

// A task driven by the mouse: the hooks of a tracking loop (a drag or a tool).
class CMouseTask : public CTask {
public:
    using CTask::CTask;
    bool IsMemberOf(std::string_view className) const override;
    virtual void BeginTracking(Point) {}
    virtual void KeepTracking(Point, Point, Point) {}
    virtual void EndTracking(Point, Point, Point) {}
};

class CScoreTask : public CMouseTask {
public:
    CScoreTask() = default;
    ~CScoreTask() override;
    bool IsMemberOf(std::string_view className) const override;

    // Binds the task to the document and takes what it keeps from the start: the cursor and a
    // copy of the selection's summary.
    void Init(CZelDoc& document, SInt16 nameIndex);

    bool ChangedScore() const override { return undoable_ && performed_; }
    void Undo() override;
    void Finish() override;

    // ---- Saving what the task changes (false when memory runs out)
    // Prepares a task over a range of bars: the document's kept task goes, then every bar of the
    // range is copied. Until that succeeded the task's undo does nothing.
    virtual bool DoBarRange(SInt16 firstBar, SInt16 lastBar);
    bool CopyBarRange(SInt16 firstBar, SInt16 lastBar);
    // Copies one bar's items once; a second call on the same bar does nothing.
    bool CopyBar(SInt16 barIndex);
    // Every item of the tracks (data items only with includeData) gets a hidden old version and a
    // new version that the task edits. Each bar is packed first, which drops the versions that
    // an earlier task left hidden.
    bool MarkItemVersions(SInt16 firstTrack, SInt16 lastTrack, bool includeData);
    void SwapVersions();
    // The lines with their staff records and the pages, kept whole: undo exchanges them (a staff
    // dragged to another place, a line's indents). Taken once per task.
    bool SnapshotLines();
    // The widths of the bars first to last (a barline dragged): undo exchanges them.
    bool SnapshotBarWidths(SInt16 firstBar, SInt16 lastBar);
    // The copied bars (and lines) and the live ones exchange their contents, nothing else: a
    // drag puts the score back as it stood before handing its notes to the song.
    void ExchangeSaved();

    // ---- What is drawn again
    void AddRefreshRect(const Rect& r, SInt16 pageIndex);
    void RefreshBarStaff(CBar& bar, SInt16 staff);
    void GrowRefreshRects(SInt16 amount);
    const std::vector<RefreshEntry>& RefreshList() const { return refreshList_; }

    bool IsUndoable() const { return undoable_; }
    void SetUndoable(bool undoable) { undoable_ = undoable; }
    void SetFullRedraw() { fullRedraw_ = true; }
    void SetFound() { found_ = true; }
    bool Found() const { return found_; }
    bool IsPerformed() const { return performed_; }
    bool VersionsMarked() const { return versionsMarked_; }
    // Makes the bar current, invalidates the item and selects it whole.
    void SelectAndRefresh(CBarItem& item, SInt16 barIndex);

    CZelDoc* Document() const { return document_; }
    CScore* Score() const { return score_; }

protected:
    CZelDoc* document_ = nullptr;
    CScore* score_ = nullptr;
    CBarItem* currentItem_ = nullptr;
    SInt16 barIndex_ = 0, trackIndex_ = 0, lineIndex_ = 0, pageIndex_ = 0;

private:
    // The bars copied before the edit, by index: the items as they were (after an undo, as they
    // are after the task).
    struct SavedBar {
        std::vector<UInt8> bytes;
    };
    std::map<SInt16, SavedBar> oldBars_;
    // The lines' and pages' array bytes with their counts, when taken.
    struct SavedArray {
        std::vector<UInt8> bytes;
        SInt32 count = 0;
    };
    std::vector<SavedArray> savedLines_;
    SavedArray savedPages_;
    bool linesSaved_ = false;
    struct SavedWidths {
        SInt16 bar, natural, weight, total;
    };
    std::vector<SavedWidths> savedWidths_;
    SelectSummary oldSelection_{};
    ScoreCursor savedCursor_{};
    SInt16 savedBarCount_ = 0;
    SInt16 savedScale_ = 100;
    std::vector<RefreshEntry> refreshList_;
    bool undoable_ = true;
    bool performed_ = true;
    bool versionsMarked_ = false;
    bool fullRedraw_ = false;
    bool found_ = false;
};

// The walk over the selection that most menu commands make: every selected item of the
// selected bars and tracks (in the cursor's voice, and with the all-voices view the voices above
// it), handed to DoItem.
class CCruise : public CScoreTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void Setup(CZelDoc& document, SInt16 nameIndex, SInt16 variant);
    SInt16 Variant() const { return variant_; }

    void Do() override { Cruise(); }
    void Cruise();

    void SetDeselect(bool deselect) { deselectItems_ = deselect; }
    void ClearRefreshItems() { refreshItems_ = false; }
    void ClearPackChanged() { packChangedBars_ = false; }
    void SetAllStaves() { allStaves_ = true; }
    // Deselects every item of the selection's range and empties its counts.
    void DeselectRange();

protected:
    // The task's work on currentItem_; the base only notes that something was found.
    virtual void DoItem() { SetFound(); }
    virtual void EndItemPass() {}
    // Packs the current bar's buffer (what the walk left deleted goes).
    virtual void BarChanged();
    // The bars the walk prepares: the selection's range; a task may widen it.
    virtual SInt16 FirstBarToCopy() const { return range_.firstBar; }

    SelectSummary range_{};
    bool clefsChanged_ = false;
    // Set by DoItem when it changed the bar's items; EndItemPass uses and clears it.
    bool changed_ = false;

private:
    void CruiseBars();
    void CruiseBar(CBar& bar);

    SInt16 variant_ = 0;
    bool refreshItems_ = true;
    bool deselectItems_ = true;
    bool packChangedBars_ = true;
    bool allStaves_ = false;
};

// The makers of the task classes that exist, given to the document's command table.
void RegisterEditTasks();
