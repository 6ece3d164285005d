// Any bytes as the head and tail of an MP3 file: the tag reader stays inside the bytes, and
// every text it gives is at most 63 characters of valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/JukeboxTags.h"

namespace {

bool ValidUtf8OfAtMost63(const std::string& s)
{
    size_t characters = 0;
    for (size_t i = 0; i < s.size(); ++characters) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return characters <= 63;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<UInt8> head(data, data + size);
    const std::vector<UInt8> tail(size >= 128 ? data + size - 128 : data, data + size);
    SongTags tags;
    ParseId3Bytes(head, tail, &tags);
    for (const std::string* s : {&tags.title, &tags.artist, &tags.album, &tags.year})
        if (!ValidUtf8OfAtMost63(*s)) std::abort();
    return 0;
}
