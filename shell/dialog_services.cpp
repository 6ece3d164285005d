// Least forms for the dialog helpers (see dialog_services.h).

#include "shell/dialog_services.h"

#include "shell/AppGlobals.h"

SInt32 gPendingDragWord = 0;

namespace {
std::string gLastAddress;
}  // namespace


void OpenShellAddress(const char* address) { gLastAddress = address ? address : ""; }
std::string LastShellAddress() { return gLastAddress; }
