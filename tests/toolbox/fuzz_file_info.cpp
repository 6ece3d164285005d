// Fuzz target: the table of file information kept for file systems without extended attributes,
// over any text. Every line it takes gives a path and the 16 bytes of a file's information.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/toolbox/FileSpecPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [path, info] : toolbox::ParseFileInfoTable(text)) {
        if (path.empty() || path.find('\n') != std::string::npos) std::abort();
        (void)info;
    }
    return 0;
}
