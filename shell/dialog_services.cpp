// Least forms for the dialog helpers (see dialog_services.h).

#include "shell/dialog_services.h"

#include "shell/AppGlobals.h"

SInt32 gPendingDragWord = 0;

namespace {
UInt32 gLastHelpPage = 0;
std::string gLastAddress;
}  // namespace

void OpenDialogHelpPage(UInt32 templateId) { gLastHelpPage = templateId; }
UInt32 LastDialogHelpPage() { return gLastHelpPage; }

void OpenShellAddress(const char* address) { gLastAddress = address ? address : ""; }
std::string LastShellAddress() { return gLastAddress; }
