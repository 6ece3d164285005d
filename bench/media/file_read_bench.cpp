// Reading audio files into the engine's float buffers: a 24-bit stereo WAV ('42ni') and CAF
// ('NONE', big-endian) of ten seconds at 48 kHz, from the page cache, in the 64 KB blocks the
// disk streams read, converted at equal rates into 32-bit floats. "items" are samples (two
// per frame). A resampled run (44.1 kHz material into a 48 kHz engine) is given beside them.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/AudioFileHeaders.h"
#include "platform/win32/WinKernel.h"

namespace {

constexpr UInt32 kRate = 48000;
constexpr UInt32 kFrames = kRate * 10;
// 65536 % 6 is 4, so a block is 65,532 bytes: 10,922 whole stereo frames of 6 bytes. No read but
// the last can then end inside a frame.
constexpr UInt32 kBlock = 65536 - 65536 % 6;

// Writes the test file into a new directory of its own and returns its path; the caller must
// delete both. Any failure in making the directory or writing aborts the run.
std::string MakeFile(OSType type)
{
    char dir[] = "/tmp/velto-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const std::string path = std::string(dir) + (type == kFileTypeCaf ? "/take.caf" : "/take.wav");
    const OSType code = type == kFileTypeCaf ? kFormatIn24 : kFormat42ni;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<UInt8> samples(size_t{kFrames} * 6);
    // Counts samples, not frames, so left and right take successive points of one sine. The peak
    // of 8,000,000 stays below the 24-bit limit of 8,388,607.
    for (UInt32 i = 0; i < kFrames * 2; ++i) {
        const auto v = static_cast<SInt32>(8000000 * std::sin(i * 0.001));
        UInt8* p = samples.data() + 3 * i;
        // CAF gets the high byte first, WAV the low byte: 0x123456 is stored as 12 34 56 or as 56
        // 34 12.
        if (type == kFileTypeCaf) {
            p[0] = static_cast<UInt8>(v >> 16), p[1] = static_cast<UInt8>(v >> 8), p[2] = static_cast<UInt8>(v);
        } else {
            p[2] = static_cast<UInt8>(v >> 16), p[1] = static_cast<UInt8>(v >> 8), p[0] = static_cast<UInt8>(v);
        }
    }
    if (WriteAudioFileHeader(file, 2, kRate, 24, code, samples.size(), type) != noErr ||
        WriteAll(file, samples.data(), static_cast<UInt32>(samples.size())) != noErr)
        std::abort();
    CloseHandle(file);
    return path;
}

// The file is made once, outside the timed loop; each pass times the open, the header parse and
// the conversion of every block.
void ReadIntoFloats(benchmark::State& state, OSType type, float ratio)
{
    const std::string path = MakeFile(type);
    std::vector<UInt8> block(kBlock);
    // 21,844 samples a block, doubled plus 64, give 43,752 floats or 21,876 frames. The resampled
    // run needs only about 10,922 / 0.91875 = 11,888.
    std::vector<float> out(size_t{kBlock} / 3 * 2 + 64);
    SInt64 samples = 0;
    for (auto _ : state) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        AudioFormatInfo format;
        SInt64 frames = 0;
        UInt32 offset = 0;
        float rate = 0;
        UInt64 bytes = 0;
        const OSErr err = type == kFileTypeCaf ? ReadCafHeader(file, &format, &frames, &offset, &rate, false)
                                               : ReadWavHeader(file, &format, &bytes, &offset, &rate, nullptr);
        if (err != noErr) std::abort();
        // A new stream for each pass, kept across its blocks, so no conversion state carries over
        // from the pass before.
        SampleStream s;
        s.sourceFormat = format.format;
        s.sourceBits = format.bits;
        s.channels = format.channels;
        s.outputFormat = kFormat23lf;
        s.outputBits = 32;
        s.ratio = ratio;
        s.outputCapacity = static_cast<UInt32>(out.size() / 2);
        SeekFile(file, offset);
        DWORD got = 0;
        while (ReadFile(file, block.data(), kBlock, &got, nullptr) && got > 0) {
            if (ConvertSamples(&s, block.data(), got, out.data()) != noErr) std::abort();
            // Counts frames put out, so the resampled run reports more items than the file has
            // samples.
            samples += s.outputFrames * 2;
            benchmark::DoNotOptimize(out.data());
        }
        CloseHandle(file);
    }
    state.SetItemsProcessed(samples);
    unlink(path.c_str());
    // The directory must be empty before rmdir can remove it, hence the unlink first.
    rmdir(path.substr(0, path.rfind('/')).c_str());
}

void WavStereo24(benchmark::State& state) { ReadIntoFloats(state, kFileTypeWave, 1.0f); }
void CafStereo24(benchmark::State& state) { ReadIntoFloats(state, kFileTypeCaf, 1.0f); }
// The file is still written as 48 kHz; the ratio alone makes this run resample.
void CafStereo24Resampled(benchmark::State& state) { ReadIntoFloats(state, kFileTypeCaf, 44100.0f / 48000.0f); }

}  // namespace

BENCHMARK(WavStereo24)->Unit(benchmark::kMillisecond);
BENCHMARK(CafStereo24)->Unit(benchmark::kMillisecond);
BENCHMARK(CafStereo24Resampled)->Unit(benchmark::kMillisecond);
