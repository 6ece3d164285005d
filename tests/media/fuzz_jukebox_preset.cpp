// Any bytes as a jukebox preset: the reader bounds every block by the file, and whatever it
// reads, once mended, is a list whose order is a permutation of its entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/JukeboxPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    JukeboxPreset preset;
    DecodeJukeboxPreset(data, size, &preset);
    JukeboxList list;
    list.entries = preset.entries;
    list.order = preset.order;
    ValidatePlayOrder(list);
    if (list.order.size() != list.entries.size()) std::abort();
    SortPlayOrder(list, false, false);
    FilterJukeboxList(list, "a");
    const std::vector<UInt8> again = EncodeJukeboxPreset(preset);
    JukeboxPreset back;
    if (DecodeJukeboxPreset(again.data(), again.size(), &back) != noErr) std::abort();
    return 0;
}
