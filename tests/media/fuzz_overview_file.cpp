// Any bytes as an overview file: the reader checks every size and pair against the bytes there
// are, and what it takes stores back to the same bytes and walks to the columns it counted.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "media/Overviews.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Handle chain = ParseOverviewChain(data, size, 0, 0);
    if (!chain) return 0;
    const std::vector<UInt8> again = SerializeOverviewChain(chain);
    Handle back = ParseOverviewChain(again.data(), again.size(), 0, 0);
    if (!back || SerializeOverviewChain(back) != again) std::abort();
    const SInt32 columns = CountOverviewColumns(chain);
    std::vector<OverviewPeak> peaks;
    ReadOverviewPeaks(chain, {1, columns / 2 + 1, columns + 1}, &peaks);
    DeleteOverviewColumns(back, columns / 3 + 1, columns / 2);
    const SInt32 left = CountOverviewColumns(back);
    if (left != columns - columns / 2) std::abort();
    if (InsertOverviewColumns(back, 2, 300) == noErr && CountOverviewColumns(back) != std::max<SInt32>(left, 1) + 300)
        std::abort();
    DisposeOverviewChain(&chain);
    DisposeOverviewChain(&back);
    return 0;
}
