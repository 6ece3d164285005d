// The render path of the audio engine.
//
// RenderChain: 32 stereo float channels, each with volume, pan and one send into an aux bus,
// rendered in 256-frame buffers at 48 kHz on 1, 2, 4 and 8 core workers (and on the calling
// thread, 0). The "realtime" counter is the audio time one render covers over the time it took.
//
// JackRun (only when VELTO_AUDIO_JACK_SECONDS is set): 64 such channels play through the
// PortAudio driver on a JACK server of the dummy backend with 128-frame periods for that many
// seconds; reported are the worst callback time, the callbacks and the server's xruns, and the
// xruns the server has on its own over the same time before the program connects.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "audio/PortAudioDriver.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "audio/Workers.h"
#include "bench/audio/bench_jack.h"

namespace {

constexpr UInt16 kFrames = 256;
constexpr double kRate = 48000.0;

// A chain of `count` source channels sending into one aux bus, with its own buffers.
class Chain {
public:
    Chain(int count, UInt16 frames)
    {
        bus_ = std::make_unique<EngineChannel>();
        Setup(bus_.get(), frames);
        bus_->auxBus = 1;
        bus_->sends[0].bus.store(1);  // a bus without plug-ins applies its own gains
        gAuxBusChannels[0] = bus_.get();
        EngineChannel* next = bus_.get();
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<EngineChannel>();
            Setup(c.get(), frames);
            for (void*& half : c->sourceHalf) {
                half = NewLockedBuffer(frames * 8, nullptr);
                auto* s = static_cast<float*>(half);
                for (UInt32 k = 0; k < 2u * frames; ++k) s[k] = 0.001f * static_cast<float>((k * 37 + static_cast<UInt32>(i)) % 200) - 0.1f;
            }
            c->halfValid[0].store(1);
            c->halfValid[1].store(1);
            c->subBlocksPerHalf = 1;
            c->subBlocksLeft = 1;
            c->stride = frames * 8u;
            c->volumeGain.store(GainTable(100));
            c->pan.store(static_cast<SInt16>(i * 4 % 128));
            SInt32 l, r;
            PanGains(c->volumeGain.load(), c->pan.load(), &l, &r);
            c->gainLeft.store(l);
            c->gainRight.store(r);
            c->previousGainLeft = l;
            c->previousGainRight = r;
            c->sends[0] = SendEntry{1, 0, 64, 16384, 16384, 16384};
            c->next = next;
            next = c.get();
            channels_.push_back(std::move(c));
        }
        head_ = next;
    }
    ~Chain()
    {
        gAuxBusChannels[0] = nullptr;
        for (auto& c : channels_) Free(c.get());
        Free(bus_.get());
    }
    EngineChannel* head() const { return head_; }
    void AssignCores(int cores)
    {
        gCoreCount = static_cast<UInt8>(cores);
        ResetCoreRoundRobin();
        for (auto& c : channels_) {
            c->coreIndex = 0;
            AssignChannelCore(c.get(), -1);
        }
    }

private:
    static SInt32 GainTable(int v) { return static_cast<SInt32>(32768.0 * (v / 127.0) * (v / 127.0)); }
    static void Setup(EngineChannel* c, UInt16 frames)
    {
        c->frames = frames;
        c->processBits = 32;
        c->outputBits = 32;
        c->bytesPerOutputFrame = 8;
        c->sampleRate = static_cast<float>(kRate);
        c->driver = &gPortAudioDriver;
        c->flags.store(kChannelAudible);
        AllocateChannelBuffers(c);
    }
    static void Free(EngineChannel* c)
    {
        for (void* b : {c->output[0], c->output[1], c->carryOver, c->sourceHalf[0], c->sourceHalf[1]}) FreeLockedBuffer(b);
    }
    std::unique_ptr<EngineChannel> bus_;
    std::vector<std::unique_ptr<EngineChannel>> channels_;
    EngineChannel* head_ = nullptr;
};

void RenderChain(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    Chain chain(32, kFrames);
    std::vector<WorkerNode> nodes(static_cast<size_t>(std::max(workers, 1)));
    chain.AssignCores(workers);
    if (workers > 0) StartCoreWorkers(nodes.data(), workers, kFrames, kThreadPriorityTimeCritical);
    for (auto _ : state) {
        if (workers == 0) {
            RenderChannelChain(chain.head(), nullptr, nullptr, nullptr, 0);
        } else {
            ResetRenderDone();
            gPendingSlices.store(workers, std::memory_order_release);
            for (int i = 0; i < workers; ++i) PostWorkerJob(chain.head(), kJobRender, &nodes[static_cast<size_t>(i)]);
            WaitRenderDone(1000);
        }
    }
    if (workers > 0) StopCoreWorkers(nodes.data(), workers);
    gCoreCount = 0;
    const double audioSeconds = kFrames / kRate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(RenderChain)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- Through JACK ---------------------------------------------------------------------------

void JackRun(benchmark::State& state)
{
    const char* seconds = std::getenv("VELTO_AUDIO_JACK_SECONDS");
    if (!seconds) {
        state.SkipWithError("set VELTO_AUDIO_JACK_SECONDS to run");
        return;
    }
    BenchAudioJack server(128);
    if (!server.running()) {
        state.SkipWithError("no JACK server");
        return;
    }
    // The server's own xruns on this machine, without the program, over the same time.
    const double span = std::atof(seconds);
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const UInt32 baseline = server.TakeXruns();

    if (!server.OpenDriver(128)) {
        state.SkipWithError("the JACK device did not open");
    } else {
        Chain chain(64, 128);
        gPortAudioDriver.masterChannel = chain.head();
        gClockChannel = chain.head();
        gStartCountdown.store(0);
        gPortAudioDriver.ArmStream(chain.head());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ResetPortAudioCallbackStatistics();
        server.TakeXruns();
        for (auto _ : state) {
            gPortAudioDriver.StartStream();
            std::this_thread::sleep_for(std::chrono::duration<double>(span));
            gPortAudioDriver.StopStream(0);
        }
        state.counters["worst_callback_us"] = static_cast<double>(PortAudioWorstCallbackNanoseconds()) / 1000.0;
        state.counters["period_us"] = 128.0 / 48000.0 * 1e6;
        state.counters["callbacks"] = static_cast<double>(PortAudioCallbackCount());
        state.counters["xruns"] = server.TakeXruns();
        state.counters["xruns_without_program"] = baseline;
        gPortAudioDriver.masterChannel = nullptr;
        gClockChannel = nullptr;
    }
    ShutdownAudioDrivers();
}
BENCHMARK(JackRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
