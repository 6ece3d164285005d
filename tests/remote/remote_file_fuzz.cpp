// Remote event files and song blocks as anything may have left them: parsing gives whole records
// or an error, and never reads past the bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shell/remote/RemoteFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<UInt8> bytes(data, data + size);
    std::vector<UInt8> records;
    bool ignored = false;
    const OSErr err = ParseRemoteEventFile(bytes.data(), bytes.size(), &records, &ignored);
    if (err == noErr && records.size() % 128) std::abort();
    if (err != noErr && !records.empty()) std::abort();
    for (SInt32 version : {1391, 1400, 1500, 1700}) {
        const std::vector<UInt8> block = ConvertRemoteBlock(bytes.data(), bytes.size(), version);
        if (block.size() % 128) std::abort();
    }
    return 0;
}
