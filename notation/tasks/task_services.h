#pragma once
// The least of the drag tasks that the score model calls: the drag task that an item makes when
// it is pressed and the record that the drag hands to the item's drag operations. The drag tasks
// proper replace this file.

#include "notation/tasks/CTask.h"
#include "platform/toolbox/MacTypes.h"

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
