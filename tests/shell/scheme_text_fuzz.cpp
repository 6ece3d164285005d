// Scheme text files, as a user or another program may have written them: whatever the text holds,
// parsing gives a complete record and colour table, or a line and a message, and never reads past
// the text.

#include "shell/ColorSchemes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly the input's length, so that a read past it is caught.
    std::vector<char> text(data, data + size);
    ParsedColorScheme scheme;
    SchemeParseError error;
    if (ParseColorSchemeText(text.data(), text.size(), &scheme, &error)) {
        if (scheme.record.size() != 1808 || scheme.table.size() != 470 || scheme.name.empty()) std::abort();
        for (const auto& picture : scheme.pictures)
            if (picture.second + 2 > scheme.record.size()) std::abort();
    } else if (error.message < 0 || error.message > 6 || error.line < 1) {
        std::abort();
    }
    return 0;
}
