#pragma once
// The tasks that remove things from the score. Notes are the song's: a deleted note goes from
// its track and the score follows from the song. The score's own items (rests, texts, dynamics,
// symbols, beams ...) are deleted in the score. Both happen inside one undoable edit of the song
// over the tracks concerned, which keeps the score's notation with the tracks, so that the song's
// one Undo gives everything back.

#include "notation/tasks/CTask.h"

struct SequencerNoteRecord;

// Delete (command 21, and Backspace), Delete Beams (2141) and Delete Marks (2142) of the
// selection.
class CDeleteTask : public CCruise {
public:
    bool IsMemberOf(std::string_view className) const override;
    void Do() override;
    // Whether the walk deleted a tempo mark (clefs and keys are carried through again).
    bool DeletedTempo() const { return tempoDeleted_; }

protected:
    void DoItem() override;
    void EndItemPass() override;
    // The bar before the selection is saved too: what ties into the selection from it changes.
    SInt16 FirstBarToCopy() const override { return static_cast<SInt16>(range_.firstBar > 0 ? range_.firstBar - 1 : 0); }

private:
    bool tempoDeleted_ = false;
};

// The eraser's task: the one object that the last click hit. A note goes from the sequencer, as
// Delete does; any other item is deleted in the score, within the same kind of song edit.
class CEraseTask : public CScoreTask {
public:
    bool IsMemberOf(std::string_view className) const override;
    void Do() override;
};

// Fill in Rests (5320): the gaps of the cursor's bar, in every voice shown that has notes there,
// are filled with rests. The change is the score's alone: the document keeps the task, and the
// song's history gets a notation step whose Undo and Redo are the task's.
class CFillRestTask : public CCruise {
public:
    bool IsMemberOf(std::string_view className) const override;
    void Do() override;
};

// The delete command on the selected heads of every staff (what Backspace deletes), as one edit
// of the song. False when nothing was selected.
bool DeleteSelectedScoreNotes();
