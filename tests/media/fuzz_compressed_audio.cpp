// Any bytes as a compressed stream of one kind (chosen at build time): the decoder opened over
// them in memory, every frame decoded, then a seek into the middle and a read from there. A read
// past the bytes, a decode that does not end or an allocation without bound shows as a failure.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/CompressedAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
#if defined(VELTO_FUZZ_FLAC)
    const CompressedKind kind = CompressedKind::Flac;
#elif defined(VELTO_FUZZ_OGG)
    const CompressedKind kind = CompressedKind::Ogg;
#else
    const CompressedKind kind = CompressedKind::Mp3;
#endif
    std::unique_ptr<CompressedDecoder> decoder;
    if (OpenCompressedDecoder(kind, std::make_unique<MemoryByteSource>(data, size), &decoder) != noErr) return 0;
    std::vector<UInt8> block(static_cast<size_t>(4096) * decoder->FrameBytes());
    UInt64 decoded = 0;
    for (int calls = 0; calls < 100000; ++calls) {
        UInt32 got = 0;
        if (decoder->Read(block.data(), 4096, &got) != noErr || got == 0) break;
        decoded += got;
    }
    if (decoder->SeekFrame(decoded / 2) == noErr) {
        UInt32 got = 0;
        decoder->Read(block.data(), 4096, &got);
    }
    return 0;
}
