/*
 * Small converters between C++ values and the toolbox's file specs, handles and Pascal strings,
 * with whole-file reading and writing beside them. None of them reports an error, so a test sees a
 * failure only in the value it gets back or in a later check.
 */
#pragma once
// Helpers for tests that make resource forks.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline FSSpec SpecOf(const std::filesystem::path& p)
{
    FSSpec spec{};
    NativePathNameToFSSpec(p.c_str(), &spec, 0);
    return spec;
}

inline Handle HandleOf(const std::vector<UInt8>& bytes)
{
    // The new handle belongs to the caller until AddResource takes it over.
    Handle h = nullptr;
    PtrToHand(bytes.data(), &h, static_cast<long>(bytes.size()));
    return h;
}

inline Handle HandleOf(const std::string& bytes)
{
    Handle h = nullptr;
    PtrToHand(bytes.data(), &h, static_cast<long>(bytes.size()));
    return h;
}

inline std::vector<UInt8> BytesOf(Handle h)
{
    // A handle can be valid and have no block, as with resource loading turned off, so both levels
    // are tested before the bytes are copied.
    if (!h || !*h)
        return {};
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

inline std::vector<UInt8> ReadFileBytesAll(const std::filesystem::path& p)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(p, std::ios::binary);
    return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytesAll(const std::filesystem::path& p, const std::vector<UInt8>& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void PName(const std::string& s, unsigned char* out)
{
    // The length must fit one byte, so s may have at most 255 characters; out needs one byte more
    // than s, and no terminator is written.
    out[0] = static_cast<unsigned char>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
}
