// Least form (see dialog_services.h).

#include "media/dialog_services.h"

namespace {
int gCalls = 0;
}

void ShowFloatingWindows(int) { ++gCalls; }
int ShowFloatingWindowsCalls() { return gCalls; }
