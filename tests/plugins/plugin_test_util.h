#pragma once
// Helpers of the plug-in tests: cache files made byte by byte, plug-in files in a test's
// folders, and length-prefixed texts.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "tests/support/services.h"

namespace plugin_test {

namespace fs = std::filesystem;

inline fs::path Home() { return velto::test::TestHome(); }

inline void SetPascal(UInt8* field, const std::string& text)
{
    field[0] = static_cast<UInt8>(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

inline std::string PascalOf(const UInt8* field) { return std::string(reinterpret_cast<const char*>(field + 1), field[0]); }

inline void PutBig32(std::vector<UInt8>* out, UInt32 v)
{
    for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<UInt8>(v >> s));
}

// A cache file of `records` records of `recordSize` bytes whose header claims `claimedBytes`:
// record i has unique id 0x1000 + i, file time 77.5 (when the record has room for it) and a
// category text that claims 200 characters.
inline std::vector<UInt8> CacheFileBytes(UInt32 version, size_t claimedBytes, size_t records, size_t recordSize)
{
    std::vector<UInt8> out;
    PutBig32(&out, version);
    PutBig32(&out, static_cast<UInt32>(claimedBytes));
    for (size_t i = 0; i < records; ++i) {
        std::vector<UInt8> r(recordSize, 0);
        r[32] = 5;
        std::memcpy(&r[33], "Synth", 5);
        r[64] = 200;
        const UInt32 id = 0x1000u + static_cast<UInt32>(i);
        std::memcpy(&r[100], &id, 4);
        if (recordSize >= 136) {
            const double t = 77.5;
            std::memcpy(&r[128], &t, 8);
        }
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

inline void WriteBytes(const fs::path& path, const std::vector<UInt8>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<UInt8> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A plug-in file as the folder walk sees it (the walk does not load it).
inline void TouchPlugin(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path).put('x');
}

}  // namespace plugin_test
