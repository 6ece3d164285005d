// Any bytes as an audio file of one kind (chosen at build time): the header read from memory,
// then, when it names samples the streams can play, the data converted as a stream would, at
// equal rates and at a changed rate, in blocks that cut frames. A read past the data, a walk
// that does not end or an allocation without bound shows as a failure.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/AudioFileHeaders.h"

namespace {

void Convert(const std::uint8_t* data, std::size_t size, const AudioFormatInfo& format, UInt64 offset, SInt64 frames)
{
    if (SampleFormatClass(format.format, format.bits) == kSampleUnsupported || offset > size) return;
    for (float ratio : {1.0f, 0.7f, 1.9f}) {
        SampleStream s;
        s.sourceFormat = format.format;
        s.sourceBits = format.bits;
        s.channels = format.channels;
        s.outputFormat = ratio == 1.0f ? kFormatSowt : kFormat23lf;
        s.outputBits = ratio == 1.0f ? 16 : 32;
        s.ratio = ratio;
        s.outputCapacity = 64;
        std::vector<float> out(128);
        UInt64 bytes = size - offset;
        const UInt32 frameBytes = SourceFrameBytes(s);
        if (frameBytes && static_cast<UInt64>(frames) * frameBytes < bytes) bytes = static_cast<UInt64>(frames) * frameBytes;
        if (bytes > 1 << 16) bytes = 1 << 16;
        UInt64 at = 0;
        for (int calls = 0; at < bytes && calls < 4096; ++calls) {
            const UInt32 n = static_cast<UInt32>(bytes - at < 37 ? bytes - at : 37);
            if (ConvertSamples(&s, data + offset + at, n, out.data()) == unimpErr) return;
            at = static_cast<UInt64>(s.sourceFrame) * frameBytes + static_cast<UInt64>(s.leftoverCount);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryByteSource source(data, size);
    AudioFormatInfo format;
    UInt32 offset = 0;
    float rate = 0;
#if defined(VELTO_FUZZ_WAV)
    UInt64 bytes = 0;
    UInt8 block[18];
    if (ReadWavHeaderFrom(source, &format, &bytes, &offset, &rate, block) != noErr) return 0;
    const UInt64 frameBytes = static_cast<UInt64>(format.channels) * static_cast<UInt64>(format.bits / 8);
    Convert(data, size, format, offset, frameBytes ? static_cast<SInt64>(bytes / frameBytes) : 0);
#elif defined(VELTO_FUZZ_AIFF)
    SInt64 frames = 0;
    AudioFileTags tags;
    if (ReadAiffHeaderFrom(source, &format, &frames, &offset, &rate, &tags) != noErr) return 0;
    Convert(data, size, format, offset, frames);
#else
    SInt64 frames = 0;
    if (ReadCafHeaderFrom(source, &format, &frames, &offset, &rate, true) != noErr) return 0;
    Convert(data, size, format, offset, frames);
#endif
    return 0;
}
