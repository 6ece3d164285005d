// Fuzz target: the Plug-Ins window's settings record from the preferences over any bytes.
// Whatever the bytes, the columns and widths read are ones the list can use.

#include <cstddef>
#include <cstdint>

#include "plugins/PluginsWindow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PluginsListSettings s = ParsePluginsListSettings(data, size);
    if (s.sortColumn < -1 || s.sortColumn >= kPluginsColumnCount) __builtin_trap();
    if (s.secondColumn < -1 || s.secondColumn >= kPluginsColumnCount) __builtin_trap();
    for (int w : s.widths)
        if (w < 16 || w > 2000) __builtin_trap();
    return 0;
}
