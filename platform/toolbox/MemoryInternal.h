#pragma once
// Inside the Toolbox layer only: the Resource Manager hears of resource handles that are
// disposed directly, so that it never keeps a dangling handle.

#include "platform/toolbox/MacTypes.h"

namespace toolbox {

using HandleDisposeHook = void (*)(Handle h);
void SetResourceDisposeHook(HandleDisposeHook hook);

}  // namespace toolbox
