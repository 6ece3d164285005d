#include "notation/tasks/task_services.h"

bool CTask::IsMemberOf(std::string_view className) const
{
    return className == "CTask" || CObject::IsMemberOf(className);
}

bool CDragTask::IsMemberOf(std::string_view className) const
{
    return className == "CDragTask" || CTask::IsMemberOf(className);
}
