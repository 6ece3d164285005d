/*
 * Tests write files below the test home, turn paths into FSSpec records for the program's calls,
 * and turn those back into paths or list a folder to check the result.
 */
#pragma once
// Small helpers of the file tests: files made and read by path, specs of paths.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "tests/support/services.h"

namespace files_test {

namespace fs = std::filesystem;

inline fs::path Home() { return velto::test::TestHome(); }

inline void WriteText(const fs::path& path, const std::string& text)
{
    // An output stream makes no folders, so they come first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<char> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline FSSpec SpecOf(const fs::path& path)
{
    FSSpec spec{};
    NativePathNameToFSSpec(path.c_str(), &spec, 0);
    return spec;
}

inline std::string PathOf(const FSSpec& spec)
{
    // The first byte of name holds the length and the text follows it.
    return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
}

// The names in a folder, sorted.
inline std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace files_test
