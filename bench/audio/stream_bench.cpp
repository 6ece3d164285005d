// Region streaming: 64 audio tracks, each one region of its own 24-bit stereo WAV file at
// 48 kHz (ten seconds, from the page cache), refilled half by half as the engine worker does
// while 256-frame buffers play. Reported per run of all 64 channels' halves: the time the worker
// needs, against the time one half lasts (the read-ahead headroom: how many times over the
// worker could refill every half before the render reaches it), and the worst single refill.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/EngineChannel.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFiles.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "songdb/SongModel.h"

namespace {

constexpr int kTracks = 64;
constexpr UInt32 kRate = 48000;
constexpr UInt32 kSeconds = 10;

std::filesystem::path MakeWav(const std::filesystem::path& folder, int n)
{
    const std::filesystem::path p = folder / ("take" + std::to_string(n) + ".wav");
    HANDLE f = CreateFileA(p.string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const UInt64 bytes = UInt64(kRate) * kSeconds * 6;
    WriteAudioFileHeader(f, 2, static_cast<float>(kRate), 24, kFormat42ni, bytes, kFileTypeWave);
    std::vector<UInt8> block(6 * 4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<UInt8>((i * 131 + static_cast<size_t>(n)) & 0xFF);
    DWORD written = 0;
    for (UInt64 left = bytes; left > 0;) {
        const DWORD k = static_cast<DWORD>(std::min<UInt64>(left, block.size()));
        WriteFile(f, block.data(), k, &written, nullptr);
        left -= k;
    }
    CloseHandle(f);
    return p;
}

void RegionRefills(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velto-stream-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    NewEmptyDocument();
    std::vector<std::unique_ptr<EngineChannel>> channels;
    for (int i = 0; i < kTracks; ++i) {
        const std::string path = MakeWav(folder, i).string();
        FSSpec spec{};
        spec.name[0] = static_cast<UInt8>(path.size());
        std::memcpy(spec.name + 1, path.data(), path.size());
        if (ImportAudioFile(&spec, false, false, true, 0, false) != noErr) {
            state.SkipWithError("import failed");
            return;
        }
        auto c = std::make_unique<EngineChannel>();
        c->frames = 256;
        c->processBits = 32;
        c->sampleRate = static_cast<float>(kRate);
        if (OpenRegionStream(c.get(), gCurrentTrack->audio.get(), 0) != noErr) {
            state.SkipWithError("stream failed");
            return;
        }
        channels.push_back(std::move(c));
    }
    const double halfSeconds = static_cast<double>(channels[0]->regionStream->halfFrames) / kRate;
    UInt32 half = 0;
    UInt64 worst = 0;
    for (auto _ : state) {
        for (auto& c : channels) {
            const auto t0 = std::chrono::steady_clock::now();
            RefillRegionHalf(c.get(), half, c->sourceHalf[half], 0);
            worst = std::max<UInt64>(worst, static_cast<UInt64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                                    std::chrono::steady_clock::now() - t0).count()));
            // At the end of the material the stream starts over, so every pass reads.
            if (c->regionStream->region < 0) SeekRegionStream(c->regionStream, 0);
        }
        half ^= 1;
    }
    state.counters["half_ms"] = halfSeconds * 1000.0;
    state.counters["worst_refill_us"] = static_cast<double>(worst) / 1000.0;
    state.counters["samples_per_s"] = benchmark::Counter(static_cast<double>(channels[0]->regionStream->halfFrames) * 2 * kTracks,
                                                         benchmark::Counter::kIsIterationInvariantRate);
    state.counters["headroom"] = benchmark::Counter(halfSeconds, benchmark::Counter::kIsIterationInvariantRate);
    for (auto& c : channels) {
        ReleaseRegionStream(c.get());
        for (void*& h : c->sourceHalf) FreeLockedBuffer(h);
    }
    ClearAudioFileTable();
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(RegionRefills)->Unit(benchmark::kMillisecond);
