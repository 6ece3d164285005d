// Fuzz target: the stored plug-in chain of a song file, read back into plug-ins. With no plug-in
// database nothing can be made, so what is exercised is the reading of the record itself: it
// must never read past its end nor make anything from a damaged record.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Handle h = NewHandle(static_cast<Size>(size));
    if (!h) return 0;
    if (size) std::memcpy(*h, data, size);
    UInt32 count = 0;
    PluginInstance* head = InstantiateStoredChain(h, 48000.0, 64, &count);
    if (head) __builtin_trap();
    DisposeHandle(h);
    return 0;
}
