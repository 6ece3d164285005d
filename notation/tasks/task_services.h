#pragma once
// The least of the notation edit commands that the notation framework calls: the task that a
// finished edit hands up the supervisor chain. The task framework proper replaces this file.

#include "notation/framework/CObject.h"
#include "platform/toolbox/MacTypes.h"

class CTask : public CObject {
public:
    explicit CTask(SInt16 nameIndex = 0) : nameIndex_(nameIndex) {}
    bool IsMemberOf(std::string_view className) const override;
    SInt16 GetNameIndex() const { return nameIndex_; }

private:
    SInt16 nameIndex_;
};
