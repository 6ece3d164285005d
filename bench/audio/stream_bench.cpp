// Region streaming: 64 audio tracks, each one region of its own 24-bit stereo WAV file at
// 48 kHz (ten seconds, from the page cache), refilled half by half as the engine worker does
// while 256-frame buffers play. Reported per run of all 64 channels' halves: the time the worker
// needs, against the time one half lasts (the read-ahead headroom: how many times over the
// worker could refill every half before the render reaches it), and the worst single refill.
//
// StreamRun (only when VELTO_AUDIO_JACK_SECONDS is set): the same 64 tracks played by the
// transport through the PortAudio driver on a JACK server of the dummy backend at 48 kHz and
// 256-frame periods, for that many seconds (at most the files' ten). Reported are the refills,
// the refills that came too late for the render (underruns), the read stalls and engine
// errors, the worst refill and callback times, and the server's xruns with and without the
// program.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/PortAudioDriver.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "bench/audio/bench_jack.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFiles.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "midi/Engine.h"
#include "midi/Transport.h"
#include "platform/win32/WinBackend.h"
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

// A new track holding take n as its one region.
bool ImportTake(const std::filesystem::path& folder, int n)
{
    const std::string path = MakeWav(folder, n).string();
    FSSpec spec{};
    spec.name[0] = static_cast<UInt8>(path.size());
    std::memcpy(spec.name + 1, path.data(), path.size());
    return ImportAudioFile(&spec, false, false, true, 0, false) == noErr;
}

void RegionRefills(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velto-stream-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    NewEmptyDocument();
    std::vector<std::unique_ptr<EngineChannel>> channels;
    for (int i = 0; i < kTracks; ++i) {
        if (!ImportTake(folder, i)) {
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

void IdleFor(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        TransportIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void StreamRun(benchmark::State& state)
{
    const char* seconds = std::getenv("VELTO_AUDIO_JACK_SECONDS");
    if (!seconds) {
        state.SkipWithError("set VELTO_AUDIO_JACK_SECONDS to run");
        return;
    }
    const double span = std::min(std::atof(seconds), static_cast<double>(kSeconds) - 1.0);
    BenchAudioJack server(256);
    if (!server.running()) {
        state.SkipWithError("no JACK server");
        return;
    }
    // The server's own xruns on this machine, without the program, over the same time.
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const UInt32 baseline = server.TakeXruns();

    velto::win32::UseHeadlessDisplay();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velto-stream-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    NewEmptyDocument();
    if (!server.OpenDriver(256)) {
        state.SkipWithError("the JACK device did not open");
        return;
    }
    gAudioDriverId = kPortAudioDriverId;
    for (int i = 0; i < kTracks; ++i)
        if (!ImportTake(folder, i)) {
            state.SkipWithError("import failed");
            return;
        }
    ResetRegionStreamFigures();
    ResetPortAudioCallbackStatistics();
    server.TakeXruns();
    bool ran = true;
    UInt32 channels = 0;
    for (auto _ : state) {
        StartPlayback();
        IdleFor(0.3);
        ran = ran && AudioEngineRunning();
        for (EngineChannel* c = gPortAudioDriver.masterChannel; c; c = c->next) channels += c->regionStream ? 1 : 0;
        IdleFor(span - 0.3);
        StopPlayback(1);
        EndPlayback(0);
        IdleFor(0.2);
    }
    const RegionStreamTotals figures = RegionStreamFigures();
    if (!ran) state.SkipWithError("the engine did not run");
    state.counters["streams"] = channels;
    state.counters["refills"] = figures.refills;
    state.counters["late_refills"] = figures.lateRefills;
    state.counters["engine_error"] = gPendingEngineError.load();
    state.counters["worst_refill_us"] = static_cast<double>(figures.worstRefillNanoseconds) / 1000.0;
    state.counters["worst_callback_us"] = static_cast<double>(PortAudioWorstCallbackNanoseconds()) / 1000.0;
    state.counters["period_us"] = 256.0 / kRate * 1e6;
    state.counters["xruns"] = server.TakeXruns();
    state.counters["xruns_without_program"] = baseline;
    StopAudioEngine();
    ShutdownAudioDrivers();
    ReleaseAudioEngine();
    ClearAudioFileTable();
    std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(RegionRefills)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRun)->Unit(benchmark::kSecond)->Iterations(1);
