// The clipboard, within this process: one set of formats, each a GlobalAlloc block that the
// clipboard owns once given. Only the opener may change it; OpenClipboard fails while another
// window has it open.

#include "platform/win32/Windows.h"

#include <map>
#include <mutex>

namespace {

std::mutex gLock;
// Never destroyed: the blocks stay reachable (and valid) until the process ends.
std::map<UINT, HANDLE>& gFormats = *new std::map<UINT, HANDLE>;
bool gOpen = false;
HWND gOpener = nullptr;
HWND gOwner = nullptr;
DWORD gOpenThread = 0;

void FreeFormats()
{
    for (auto& f : gFormats)
        if (f.second)
            GlobalFree(f.second);
    gFormats.clear();
}

}  // namespace

BOOL OpenClipboard(HWND owner)
{
    std::lock_guard<std::mutex> g(gLock);
    if (gOpen && gOpenThread != GetCurrentThreadId())
        return FALSE;
    gOpen = true;
    gOpener = owner;
    gOpenThread = GetCurrentThreadId();
    return TRUE;
}

BOOL CloseClipboard()
{
    std::lock_guard<std::mutex> g(gLock);
    if (!gOpen)
        return FALSE;
    gOpen = false;
    gOpenThread = 0;
    return TRUE;
}

BOOL EmptyClipboard()
{
    std::lock_guard<std::mutex> g(gLock);
    if (!gOpen || gOpenThread != GetCurrentThreadId())
        return FALSE;
    FreeFormats();
    gOwner = gOpener;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    std::lock_guard<std::mutex> g(gLock);
    if (!gOpen || gOpenThread != GetCurrentThreadId() || !data)
        return nullptr;
    auto it = gFormats.find(format);
    if (it != gFormats.end() && it->second && it->second != data)
        GlobalFree(it->second);
    gFormats[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    std::lock_guard<std::mutex> g(gLock);
    if (!gOpen || gOpenThread != GetCurrentThreadId())
        return nullptr;
    auto it = gFormats.find(format);
    return it == gFormats.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    std::lock_guard<std::mutex> g(gLock);
    return gFormats.count(format) != 0;
}

HWND GetClipboardOwner()
{
    std::lock_guard<std::mutex> g(gLock);
    return gOwner;
}
