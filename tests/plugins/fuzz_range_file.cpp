// Fuzz target: the range file reader over any bytes, for the count the bytes claim and for
// another. Nothing may crash or read outside the bytes; a file read holds three tables of the
// count asked for, which the bytes can carry.

#include <cstddef>
#include <cstdint>

#include "plugins/PluginParameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const UInt32 claimed = size >= 12 ? UInt32{data[8]} | UInt32{data[9]} << 8 | UInt32{data[10]} << 16 | UInt32{data[11]} << 24 : 0;
    for (UInt32 count : {claimed, claimed + 1, 3u}) {
        RangeFileContents out;
        if (ParseRangeFile(data, size, count, &out) != noErr) continue;
        if (out.kind.size() != count || out.minimum.size() != count || out.maximum.size() != count) __builtin_trap();
        if (kRangeFileHeader + 12 * static_cast<size_t>(count) > size) __builtin_trap();
    }
    return 0;
}
