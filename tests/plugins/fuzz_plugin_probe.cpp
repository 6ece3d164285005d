// Fuzz target: the reader of the plug-in probe's answer, whose texts come from the plug-in
// loaded. Whatever it reads must stay within the limits the database keeps.

#include <cstddef>
#include <cstdint>

#include "plugins/PluginProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PluginProbeResult r;
    ParseProbeOutput(reinterpret_cast<const char*>(data), size, &r);
    if (r.vendor.size() > 63 || r.name.size() > 63 || r.members.size() > 256) __builtin_trap();
    for (const auto& m : r.members)
        if (m.first == 0 || m.second.size() > 63) __builtin_trap();
    return 0;
}
