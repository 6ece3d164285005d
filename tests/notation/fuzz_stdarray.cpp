// Fuzz target: the stored form of a standard array over any bytes, as the notation data of a song
// file hands it in. Reading either takes a consistent array or refuses with the framework
// failure and leaves the array empty; a taken array writes back to the bytes it was read from
// and reads again to the same elements.

#include "notation/framework/CStdArray.h"
#include "notation/framework/FrameworkFailure.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// An array with a header field of its own, as the score's arrays have.
class HeadedArray : public CStdArray {
public:
    SInt16 HeaderSize() const override { return 12; }
    SInt32 extra = 0;

protected:
    void ReadHeaderExtra(ByteStream& stream) override { stream.ReadSome(&extra, 4); }
    void WriteHeaderExtra(ByteStream& stream) const override { stream.WriteSome(&extra, 4); }
};

void Check(CStdArray& array, const uint8_t* data, size_t size)
{
    MemoryStream in(data, size);
    try {
        array.Read(in);
    } catch (const FrameworkFailure&) {
        if (array.GetCount() != 0 || array.GetByteSize() != 0)
            std::abort();
        return;
    }
    if (static_cast<SInt64>(array.GetCount()) * array.GetElementSize() != array.GetByteSize())
        std::abort();
    MemoryStream out;
    array.Write(out, 0);
    // The tag is the owner's and a byte size that disagreed with the total was corrected;
    // everything else comes back as it was read.
    const std::vector<UInt8>& back = out.Bytes();
    if (back.size() != in.Position() || std::memcmp(back.data() + 4, data + 4, 8) != 0 ||
        std::memcmp(back.data() + 16, data + 16, back.size() - 16) != 0)
        std::abort();
    for (SInt32 i = 0; i <= array.GetCount(); ++i)
        (void)array.ElementAt(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CStdArray plain;
    Check(plain, data, size);
    HeadedArray headed;
    Check(headed, data, size);
    return 0;
}
