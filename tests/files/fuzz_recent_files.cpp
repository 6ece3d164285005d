// Fuzz target: a recent file's record in the preferences fork over any bytes. A record adds at
// most one entry, that entry names a file, and its menu item fits the menu.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/RecentFiles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velto::win32::UseHeadlessDisplay();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ForgetRecentFiles();
    const bool added = AddRecentFromStoredAlias(&gRecentDocuments, data, static_cast<Size>(size));
    if (RecentEntryCount(&gRecentDocuments) != (added ? 1 : 0)) std::abort();
    HMENU menu = CreatePopupMenu();
    BuildRecentMenu(&gRecentDocuments, menu, 0, true);
    if (GetMenuItemCount(menu) > 1) std::abort();
    if (GetMenuItemCount(menu) == 1) {
        char text[600];
        const int n = GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
        if (n <= 0 || n > 2 * 255 || GetMenuItemID(menu, 0) != 6004u) std::abort();
    }
    DestroyMenu(menu);
    ForgetRecentFiles();
    return 0;
}
