// Fuzz target: the plug-in cache file's reader over any bytes. The records read are looked up
// and stored the way a folder scan does; nothing may crash, leak or read outside a record.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Handle cache = ParsePluginCache(data, size);
    if (!cache) return 0;
    static const char* const names[] = {"Synth", "Maker-Synth", "Synth x64", ""};
    static const UInt8 types[] = {kPluginTypeVst, kPluginTypeShellMember, kPluginTypeClap, 0};
    for (size_t i = 0; i < 4; ++i) {
        PluginInfo info{};
        const size_t n = std::strlen(names[i]);
        info.name[0] = static_cast<UInt8>(n);
        std::memcpy(info.name + 1, names[i], n);
        info.prefixLength = i == 1 ? 6 : 0;
        info.type = types[i];
        PluginCacheRecord out;
        if (GetCachedPluginData(cache, &info, &out, nullptr) >= 0) {
            // What the reader hands on stays within its fields.
            if (out.vendor[0] > 31 || out.name[0] > 31 || out.category[0] > 31) __builtin_trap();
        }
        info.inputs = 2;
        StoreCachedPluginData(&info, 'S', nullptr, cache);
    }
    DisposeHandle(cache);
    return 0;
}
