// The program's Win32 images from its resource fork into the Win32 layer.

#include "platform/toolbox/quickdraw/ProgramImages.h"

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"

#include <utility>

int InstallWin32ImageResources()
{
    int installed = 0;
    for (auto [type, kind] : {std::pair<ResType, char>{0x57333249, 'I'}, {0x57333242, 'B'}}) {  // 'W32I', 'W32B'
        int n = CountResources(type);
        // Resource indexes run from 1 to the count, both included.
        for (int i = 1; i <= n; ++i) {
            Handle h = GetIndResource(type, static_cast<SInt16>(i));
            if (!h)
                continue;
            ResID id = 0;
            ResType t = 0;
            Str255 name;
            GetResInfo(h, &id, &t, name);
            // The block stays locked while its bare address *h is in use, and is unlocked before
            // the resource is released.
            HLock(h);
            // Going through UInt16 keeps a negative resource id within 16 bits: -1 becomes 65535
            // and not 0xFFFFFFFF.
            if (velto::win32::InstallImageResource(kind, static_cast<UINT>(static_cast<UInt16>(id)), *h,
                                                   static_cast<size_t>(GetHandleSize(h))))
                ++installed;
            HUnlock(h);
            ReleaseResource(h);
        }
    }
    return installed;
}
