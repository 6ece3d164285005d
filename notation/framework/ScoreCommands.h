#pragma once
// The document's command table of edit tasks: which task class each command number builds, with
// the name of its undo step and its variant, and whether it needs a selection. The task classes
// are the notation edit commands'; each registers the maker of its class, and a command whose
// class has no maker yet is not the document's to answer (it goes on up the chain).

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacTypes.h"

#include <string_view>

class CTask;
class CZelDoc;

struct ScoreTaskCommand {
    SInt32 command;
    const char* taskClass;
    // The name of the undo step ("Delete"), or none.
    const char* undoName;
    SInt16 variant;
    // The task runs only while something is selected (otherwise the command does nothing).
    bool needsSelection;
};

// The row of a command, or none when it builds no task.
const ScoreTaskCommand* FindScoreTaskCommand(SInt32 command);

// Makes the task of a row for the document; none when it cannot be made.
using ScoreTaskMaker = Owned<CTask> (*)(CZelDoc& doc, const ScoreTaskCommand& row);
void RegisterScoreTaskMaker(std::string_view taskClass, ScoreTaskMaker maker);
void UnregisterScoreTaskMakers();
bool HasScoreTaskMaker(std::string_view taskClass);
// The row's task, or none when its class has no maker.
Owned<CTask> MakeScoreTask(CZelDoc& doc, const ScoreTaskCommand& row);
