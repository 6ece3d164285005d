// Windows of other processes of the same user.

#include "platform/win32/Raster.h"

namespace velto::win32 {
void IpcWindowCreated(Window*) {}
HWND IpcFindWindow(LPCSTR, LPCSTR) { return nullptr; }
bool IpcIsRemote(HWND) { return false; }
LRESULT IpcSendMessage(HWND, UINT, WPARAM, LPARAM, bool* handled)
{
    *handled = false;
    return 0;
}
bool IpcSetForeground(HWND) { return false; }
}  // namespace velto::win32
