// Fuzz target: the known-files record ('BMID' 161) over any bytes. Every kind it fills holds a
// path that fits a spec, and the record encodes back to bytes that read as the same files.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "songdb/KnownFiles.h"

namespace {
constexpr Size kRecordSize = kKnownFileKinds * kKnownFileEntrySize;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ForgetKnownFiles();
    DecodeKnownFiles(data, static_cast<Size>(size));
    std::vector<UInt8> record(static_cast<size_t>(kRecordSize));
    EncodeKnownFiles(record.data());
    std::vector<FSSpec> first;
    for (SInt16 kind = 0; kind < kKnownFileKinds; ++kind) {
        const FSSpec* spec = KnownFile(kind);
        first.push_back(spec ? *spec : FSSpec{});
    }
    ForgetKnownFiles();
    DecodeKnownFiles(record.data(), kRecordSize);
    for (SInt16 kind = 0; kind < kKnownFileKinds; ++kind) {
        const FSSpec* spec = KnownFile(kind);
        const FSSpec& was = first[static_cast<size_t>(kind)];
        if ((spec != nullptr) != (was.name[0] != 0)) std::abort();
        if (spec && std::memcmp(spec->name, was.name, static_cast<size_t>(was.name[0]) + 1) != 0) std::abort();
    }
    ForgetKnownFiles();
    return 0;
}
