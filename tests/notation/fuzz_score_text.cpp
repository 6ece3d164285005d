// Fuzz target: the texts a user types into the notation editor's number and pitch fields. Reading
// them never reads past the text, and formatting any length gives a short text.

#include "notation/framework/NotationNumbers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    for (SInt16 mode : {0, 1, 2})
        (void)ParseNoteName(text.c_str(), mode);
    for (SInt16 decimals : {0, 1, 2, 5})
        (void)ParseFixed(text.c_str(), decimals);
    SInt32 value = 0;
    std::memcpy(&value, data, size < 4 ? size : 4);
    char out[16];
    FormatHundredths(value, out);
    if (std::strlen(out) >= sizeof out)
        std::abort();
    return 0;
}
