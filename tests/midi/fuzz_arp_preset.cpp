// Fuzz target: arpeggiator preset files over any bytes. A file is read whole or refused; what is
// read lies within every field's range and writes back to a file that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midi/ArpPresets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ArpPresetFile file;
    if (ParseArpPreset(data, size, &file) != noErr) {
        if (!file.records.empty()) std::abort();
        return 0;
    }
    std::vector<const ArpRecord*> records;
    for (const ArpRecord& r : file.records) {
        if (r.patternCount < 1 || r.patternCount > 32 || r.editPattern >= 32 || r.playPattern >= 32) std::abort();
        for (const ArpPattern& p : r.pattern)
            if (p.steps > 32 || p.velocitySteps > 32 || p.method > 6 || p.playMode > 4 || p.next > 32) std::abort();
        records.push_back(&r);
    }
    const std::vector<UInt8> again = BuildArpPreset(records, records.size() > 1 ? file.mask : 0);
    ArpPresetFile second;
    if (ParseArpPreset(again.data(), again.size(), &second) != noErr || second.records.size() != file.records.size())
        std::abort();
    for (size_t i = 0; i < records.size(); ++i)
        if (std::memcmp(&second.records[i], &file.records[i], sizeof(ArpRecord)) != 0) std::abort();
    return 0;
}
