#pragma once
// The least of the notation edit commands that the notation framework and the score model call:
// the task that a finished edit hands up the supervisor chain, the drag task that an item makes
// when it is pressed, the record that the drag hands to the item's drag operations, and the
// least form of the delete command. The task framework, the drag tasks and the delete task
// proper replace this file.

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacTypes.h"

class CTask : public CObject {
public:
    explicit CTask(SInt16 nameIndex = 0) : nameIndex_(nameIndex) {}
    bool IsMemberOf(std::string_view className) const override;
    SInt16 GetNameIndex() const { return nameIndex_; }
    // The life of a command's task: its options are asked (false ends it unchanged), it makes
    // its change (a failure is raised), then it finishes (lays out and draws what changed).
    virtual bool AskOptions() { return true; }
    virtual void Do() {}
    virtual void Finish() {}
    // Whether the task changed the score (only such a task is kept for undo).
    virtual bool ChangedScore() const { return false; }
    // Takes the task's change back, and makes it again.
    virtual void Undo() {}
    virtual void Redo() {}

private:
    SInt16 nameIndex_;
};

// A drag of an item with the arrow tool; which kind an item makes is its own choice.
class CDragTask : public CTask {
public:
    explicit CDragTask(SInt16 kind = 0) : kind_(kind) {}
    bool IsMemberOf(std::string_view className) const override;
    // 0 the plain drag; the items that make a drag of their own give its kind here.
    SInt16 GetKind() const { return kind_; }

private:
    SInt16 kind_;
};
constexpr SInt16 kPlainDrag = 0, kBeatChartDrag = 1, kEndingDrag = 2;

// The record handed to an item's drag operations.
struct DragState {
    UInt8 horizontal = 0;
    UInt8 moved = 0;
    Point current{};
    Point start{};
    Point previous{};
    SInt16 deltaTime = 0;
    SInt16 deltaStep = 0;
    SInt16 deltaH = 0;
    SInt16 deltaV = 0;
    // The change of the bar position under the pointer since the previous step.
    SInt16 deltaPos = 0;
    SInt16 clef = 0, key = 0;
    SInt16 step = 0;
    SInt16 heldStep = 0;
    // Free for the item's own use during one drag.
    SInt32 hookWord = 0;
    SInt16 startPos = 0;
    SInt16 timeUnits = 0;
    SInt16 stepUnits = 0;
    SInt32 feedbackMode = 2;
    // The modifier keys held when the drag ended.
    UInt16 modifiers = 0;
};
constexpr UInt16 kDragCommandKey = 0x01, kDragOptionKey = 0x02;

// The makers of the task classes that exist, given to the document's command table.
void RegisterEditTasks();

// The delete command (Clear, 21) on notes: the selected heads of every staff are deleted from
// their tracks through the sequencer bridge, as the eraser deletes a note, and the score follows
// from the song; nothing else selected is deleted yet. False when no note was selected.
bool DeleteSelectedScoreNotes();
