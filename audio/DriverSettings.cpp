/*
 * Copies a driver's record into a handle to store it as a resource, and copies it back out of the
 * resource handle into the caller's buffer, without interpreting the bytes.
 */
#include "audio/DriverSettings.h"

#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"

void SaveDriverSettings(const void* record, Size size, UInt8 driverId)
{
    Handle h = NewHandle(size);
    if (!h) return;
    std::memcpy(*h, record, static_cast<size_t>(size));
    WriteBmidResource(h, static_cast<ResID>(kDriverSettingsBaseId + driverId), reinterpret_cast<ConstStr255Param>("\0"), true);
    DisposeHandle(h);
}

bool LoadDriverSettings(void* record, Size maximumSize, UInt8 driverId)
{
    if (!UsePrefsResFile()) return false;
    bool copied = false;
    if (Handle h = Get1ResourceNoted(FourCharCode("BMID"), static_cast<ResID>(kDriverSettingsBaseId + driverId))) {
        const Size size = GetHandleSize(h);
        if (size <= maximumSize) {
            std::memcpy(record, *h, static_cast<size_t>(size));
            copied = true;
        }
        ReleaseResource(h);
    }
    // Runs whether or not a record was found or fitted, so a lookup that switched resource files
    // always switches back.
    UseAppResFile();
    return copied;
}
