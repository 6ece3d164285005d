// Fuzz target: the device names file over any bytes. A file is taken whole or not at all, and
// what was taken encodes back to a file that reads as the same names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midi/MidiDevices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<DeviceNamePair> inputs, outputs;
    if (!ParseDeviceNames(data, size, &inputs, &outputs)) {
        if (!inputs.empty() || !outputs.empty()) std::abort();
        return 0;
    }
    const std::vector<UInt8> again = EncodeDeviceNames(inputs, outputs);
    std::vector<DeviceNamePair> inputs2, outputs2;
    if (!ParseDeviceNames(again.data(), again.size(), &inputs2, &outputs2) || inputs2.size() != inputs.size() ||
        outputs2.size() != outputs.size())
        std::abort();
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].device != inputs2[i].device || inputs[i].user != inputs2[i].user) std::abort();
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].device != outputs2[i].device || outputs[i].user != outputs2[i].user) std::abort();
    for (const auto& p : inputs) (void)DisplayDeviceName(inputs, p.device);
    return 0;
}
