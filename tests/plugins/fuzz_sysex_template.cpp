// Fuzz target: a mixer channel's SysEx template as a song file holds it, filled for a value
// before it is sent. Whatever the bytes claim, the filled event is the record's own size and
// nothing is read or written past the message the record holds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/MixerOperations.h"
#include "songdb/SongRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const SInt16 value = static_cast<SInt16>(data[0]) - 64;  // values outside 0..127 are held to it
    std::vector<UInt8> event;
    if (FillSysExTemplateRecord(data + 1, size - 1, value, data[0] & 0x0F, &event)) {
        if (event.size() != size - 1) __builtin_trap();
        SysExEventHeader h;
        __builtin_memcpy(&h, event.data(), sizeof h);
        if (static_cast<uint64_t>(h.dataLength) + sizeof h > event.size()) __builtin_trap();
    }
    return 0;
}
