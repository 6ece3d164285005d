// The host's own cost of running a plug-in over 64-frame stereo blocks, as an engine channel
// runs it:
// - BM_PluginAlone: one Debian effect (the 3-band equaliser of dpf-plugins-vst, a filter)
//   called directly through its processReplacing;
// - BM_PluginHosted: the same effect as an audio track's insert, through the channel's hosted
//   stage (the channel's samples into the chain's buffers, the chain, and back);
// - BM_HostWork: the host's work alone, measured apart: a plug-in that does nothing, as an
//   instrument, through the whole stage of an instrument channel (the block's events built from
//   its ring, their delivery, the chain, the result written in the channel's format).
// On a shared, loaded machine the two runs of the effect differ by more than the host's work,
// so that work is measured apart and compared with the effect's own time.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <vector>

#include "audio/ChannelProcessing.h"
#include "audio/EngineChannel.h"
#include "audio/PluginChannels.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"

namespace {

constexpr VstInt32 kFrames = 64;
constexpr const char* kPlugin = "/usr/lib/vst/3BandEQ-vst.so";

EngineChannel* NewChannel()
{
    auto* c = new EngineChannel;
    c->frames = kFrames;
    c->sampleRate = 48000.0f;
    c->processBits = 32;
    c->streamChannels = 2;
    return c;
}

struct Fixture {
    PluginInstance* chain = nullptr;
    std::vector<float> inL = std::vector<float>(kFrames), inR = std::vector<float>(kFrames), out = std::vector<float>(kFrames);
    std::vector<float> interleaved = std::vector<float>(2 * kFrames);
    EngineChannel* insert = NewChannel();
    Fixture()
    {
        for (int f = 0; f < kFrames; ++f) {
            inL[f] = inR[f] = static_cast<float>(std::sin(f * 0.1));
            interleaved[2 * f] = interleaved[2 * f + 1] = inL[f];
        }
        void* module = dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
        auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "VSTPluginMain"));
        if (!entry) entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "main"));
        OSErr error = 0;
        if (entry) InstantiatePlugin(0, entry, 48000.0, &chain, -1, nullptr, kLoadSilent, nullptr, &error);
        if (chain && GiveChannelHostedChain(insert, chain, nullptr, 0, false) != noErr) chain = nullptr;
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

void BM_PluginAlone(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.chain) return state.SkipWithError("dpf-plugins-vst is not installed");
    AEffect* e = f.chain->effect;
    float* in[2] = {f.inL.data(), f.inR.data()};
    float* out[2] = {f.out.data(), f.out.data()};
    for (auto _ : state) {
        e->processReplacing(e, in, out, kFrames);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PluginAlone);

void BM_PluginHosted(benchmark::State& state)
{
    Fixture& f = Shared();
    if (!f.chain) return state.SkipWithError("dpf-plugins-vst is not installed");
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProcessEngineChannel(f.insert, f.interleaved.data(), f.insert->pluginOutput[0], kFrames,
                                                      kUnityGain, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PluginHosted);

// A plug-in that does nothing: all that a block through the host then costs is the host's.
VstIntPtr NullDispatcher(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    return opcode == effCanDo && ptr ? 1 : 0;  // it takes MIDI
}
void NullProcess(AEffect*, float**, float**, VstInt32) {}

// A channel whose hosted stage runs that plug-in: an instrument (no inputs, the block's events
// from an empty ring) or an audio track's insert (two inputs).
struct NullStage {
    AEffect effect{};
    PluginInstance* chain = nullptr;
    LiveEventRing ring;
    EngineChannel* channel = NewChannel();
    bool ok = false;
    explicit NullStage(bool instrument)
    {
        effect.magic = kEffectMagic;
        effect.dispatcher = NullDispatcher;
        effect.processReplacing = NullProcess;
        effect.numInputs = instrument ? 0 : 2;
        effect.numOutputs = 2;
        effect.flags = effFlagsCanReplacing | (instrument ? effFlagsIsSynth : 0);
        AppendToChain(NewPluginInstance(&effect, -1, kFrames, 48000.0), &chain);
        chain->wantsMidi = instrument ? 1 : 0;
        ok = GiveChannelHostedChain(channel, chain, instrument ? &ring : nullptr, 1, instrument) == noErr;
    }
};

void RunNullStage(benchmark::State& state, bool instrument)
{
    static NullStage insert(false), synth(true);
    NullStage& s = instrument ? synth : insert;
    if (!s.ok) return state.SkipWithError("no stage");
    static std::vector<float> source(2 * kFrames, 0.25f);
    const void* in = instrument ? nullptr : source.data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProcessEngineChannel(s.channel, in, s.channel->pluginOutput[0], kFrames, kUnityGain, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The host's work for an insert, and for an instrument.
void BM_HostWorkInsert(benchmark::State& state) { RunNullStage(state, false); }
BENCHMARK(BM_HostWorkInsert);
void BM_HostWork(benchmark::State& state) { RunNullStage(state, true); }
BENCHMARK(BM_HostWork);

}  // namespace
