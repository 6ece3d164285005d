// The program's Win32 resources, read from its resource fork into the window layer.

#include "shell/Win32Resources.h"

#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

}  // namespace

// ---- Win32 resources ---------------------------------------------------------------------------

namespace {

// Hands each resource of the type, by its Win32 id and with its bytes, to `install`; gives how
// many there were.
template <class Install>
int InstallEach(ResType type, Install install)
{
    // `install` gets a pointer into the loaded resource, so it has to copy what it keeps before it
    // returns: the handle is released right after. A resource that cannot be loaded is skipped and
    // left out of the returned count.
    int n = CountResources(type);
    int installed = 0;
    SetResLoad(true);
    for (int i = 1; i <= n; ++i) {
        Handle h = GetIndResource(type, static_cast<SInt16>(i));
        if (!h) continue;
        ResID id = 0;
        ResType t = 0;
        Str255 name;
        GetResInfo(h, &id, &t, name);
        const UInt8* p = reinterpret_cast<const UInt8*>(*h);
        Size size = GetHandleSize(h);
        // The step through UInt16 keeps a negative id from sign-extending: -1 arrives as 65535,
        // not as 4294967295.
        install(static_cast<UINT>(static_cast<UInt16>(id)), p, size);
        ReleaseResource(h);
        ++installed;
    }
    return installed;
}

}  // namespace

int InstallWin32MenuTemplates()
{
    return InstallEach(FourCharCode("W32M"), [](UINT id, const UInt8* p, Size size) {
        velto::win32::SetMenuResource(id, std::vector<BYTE>(p, p + size));
    });
}

int InstallWin32AcceleratorTables()
{
    return InstallEach(FourCharCode("W32A"), [](UINT id, const UInt8* p, Size size) {
        std::vector<ACCEL> entries;
        if (size >= 2) {
            UInt16 count = GetBE16(p);
            // A big-endian count comes first, then six bytes an entry: the flags byte, a skipped
            // byte, the key and the command. Three entries need 2 + 18 = 20 bytes. A count that
            // the resource is too short for reads no entry, and the id is still installed with an
            // empty table.
            if (static_cast<Size>(2 + 6 * static_cast<Size>(count)) <= size)
                for (UInt16 k = 0; k < count; ++k) {
                    const UInt8* e = p + 2 + 6 * k;
                    entries.push_back(ACCEL{e[0], GetBE16(e + 2), GetBE16(e + 4)});
                }
        }
        velto::win32::SetAcceleratorResource(id, entries);
    });
}

int InstallWin32StringTable()
{
    return InstallEach(FourCharCode("W32S"), [](UINT id, const UInt8* p, Size size) {
        std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(size));
        // The text ends at its first zero byte, or at the end of the resource when it has none.
        if (auto z = text.find('\0'); z != std::string::npos) text.resize(z);
        velto::win32::SetStringResource(id, text);
    });
}
