// Any bytes as a click file: read and converted as the plug-in does on load. A read past the
// data, a walk that does not end or an allocation without bound shows as a failure.

#include "metronome/ClickFile.h"

#include <cstdint>
#include <cstddef>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    metronome::ClickFile file;
    if (file.OpenMemory(data, size) != noErr)
        return 0;
    metronome::ClickFormat format;
    if (metronome::ReadClickChunks(file, format) != noErr ||
        metronome::CheckClickFormat(format, file.Size()) != noErr)
        return 0;
    const std::size_t bytes = std::size_t{format.frames} * 2;
    std::unique_ptr<unsigned char[]> raw(new unsigned char[bytes]());
    if (file.SetPos(format.dataOffset) != noErr || file.Read(raw.get(), bytes) != noErr)
        return 0;
    for (float hostRate : {44100.0f, 48000.0f}) {
        UInt32 frames = 0;
        std::unique_ptr<float[]> out(metronome::ConvertClick(
            raw.get(), format.frames, static_cast<float>(format.sampleRate), hostRate, &frames));
    }
    return 0;
}
