// Fuzz target: the preset file reader over any bytes, as a program and as a bank file, banks
// expanded and not. Nothing may crash, leak or read outside the bytes; what is read holds no
// more values than the bytes could carry.

#include <cstddef>
#include <cstdint>

#include "plugins/PresetFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The plug-in the file must belong to: the id the bytes carry, so that the layouts are read.
    const UInt32 id = size >= 20 ? (UInt32{data[16]} << 24) | (UInt32{data[17]} << 16) | (UInt32{data[18]} << 8) | data[19] : 0;
    for (bool expand : {false, true}) {
        PresetReadRequest request;
        request.uniqueId = id;
        request.expandBanks = expand;
        ProgramBank out;
        ReadPresetBytes(data, size, "fuzz.fxb", "/nowhere/fuzz.fxb", request, &out);
        size_t carried = 0;
        for (const PluginProgram& p : out.programs) {
            carried += p.values.size() * 4 + p.state.size();
            if (p.name.size() > kProgramNameLength) __builtin_trap();
        }
        if (carried > size) __builtin_trap();
    }
    return 0;
}
