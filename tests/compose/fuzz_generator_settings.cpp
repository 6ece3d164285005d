// Fuzz target: the generator settings file reader (preferences and pattern presets) over any
// bytes. A read either fails with the settings left as they were, or gives settings whose file
// image reads back; nothing may crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compose/GeneratorSettings.h"
#include "platform/toolbox/MacMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        std::atexit(ResetGeneratorSettings);
        ready = true;
    }
    ResetGeneratorSettings();
    GeneratorSettings before;
    std::memcpy(&before, &gProgramGeneratorSettings, sizeof before);
    UInt16 version = 0;
    if (ReadGeneratorSettingsImage(data, static_cast<Size>(size), &version) != noErr) {
        if (std::memcmp(&before, &gProgramGeneratorSettings, sizeof before) != 0) std::abort();
        return 0;
    }
    Handle image = nullptr;
    if (WriteGeneratorSettingsImage(&image) != noErr || !image) std::abort();
    HLock(image);
    const OSErr again = ReadGeneratorSettingsImage(reinterpret_cast<const UInt8*>(*image), GetHandleSize(image), &version);
    DisposeHandle(image);
    if (again != noErr) std::abort();
    return 0;
}
