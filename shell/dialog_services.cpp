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

void PositionWindowOver(HWND window, HWND over)
{
    if (!over)
        over = gMainWindow;
    RECT w, o;
    if (!window || !GetWindowRect(window, &w))
        return;
    if (!over || !GetWindowRect(over, &o))
        o = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    int x = o.left + ((o.right - o.left) - (w.right - w.left)) / 2;
    int y = o.top + ((o.bottom - o.top) - (w.bottom - w.top)) / 3;
    SetWindowPos(window, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HideSplashForDialog() {}

void OpenShellAddress(const char* address) { gLastAddress = address ? address : ""; }
std::string LastShellAddress() { return gLastAddress; }
