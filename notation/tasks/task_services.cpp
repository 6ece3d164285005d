/*
 * Matches the drag task's own class name, then asks CTask.
 */
#include "notation/tasks/task_services.h"

bool CDragTask::IsMemberOf(std::string_view className) const
{
    return className == "CDragTask" || CTask::IsMemberOf(className);
}
