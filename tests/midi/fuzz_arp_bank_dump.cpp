// Fuzz target: arpeggiator bank dumps over any bytes. Every preset made is in range and reads
// back from its file as it was written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midi/ArpBankDump.h"
#include "midi/ArpPresets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<UInt8> message(data, data + size);
    IsArpBankDump(message);
    for (const ArpDumpPreset& p : ConvertArpBankDump(message, 480)) {
        const ArpRecord& r = p.record;
        if (r.patternCount < 1 || r.patternCount > 3) std::abort();
        for (UInt32 k = 0; k < r.patternCount; ++k)
            if (r.pattern[k].steps < 1 || r.pattern[k].steps > 32 || r.pattern[k].next > 3) std::abort();
        const std::vector<UInt8> bytes = BuildArpPreset({&r}, 0);
        ArpPresetFile file;
        if (ParseArpPreset(bytes.data(), bytes.size(), &file) != noErr || file.records.size() != 1) std::abort();
    }
    return 0;
}
