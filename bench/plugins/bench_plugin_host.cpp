// The host's own cost of running a plug-in: one Debian effect (the 3-band equaliser of
// dpf-plugins-vst, a filter) over 64-frame stereo blocks, called directly through its
// processReplacing and then through the host's chain processing with an empty event delivery,
// as an engine channel runs it. The difference of the two is the host's work per block.

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <vector>

#include "plugins/PluginInstance.h"

namespace {

constexpr VstInt32 kFrames = 64;
constexpr const char* kPlugin = "/usr/lib/vst/3BandEQ-vst.so";

struct Fixture {
    PluginInstance* chain = nullptr;
    std::vector<std::vector<float>> buffers = std::vector<std::vector<float>>(8, std::vector<float>(kFrames));
    std::vector<float*> pointers;
    std::vector<float> inL = std::vector<float>(kFrames), inR = std::vector<float>(kFrames);
    Fixture()
    {
        for (auto& b : buffers) pointers.push_back(b.data());
        for (int f = 0; f < kFrames; ++f) inL[f] = inR[f] = static_cast<float>(std::sin(f * 0.1));
        void* module = dlopen(kPlugin, RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
        auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "VSTPluginMain"));
        if (!entry) entry = reinterpret_cast<VstPluginMainProc>(dlsym(module, "main"));
        OSErr error = 0;
        if (entry) InstantiatePlugin(0, entry, 48000.0, &chain, -1, nullptr, kLoadSilent, nullptr, &error);
        if (chain) PrepareChain(chain, 48000.0, kFrames);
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
    float* out[2] = {f.pointers[0], f.pointers[1]};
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
    struct {
        VstInt32 numEvents = 0;
        VstIntPtr reserved = 0;
        VstEvent* events[2] = {};
    } none, filtered;
    for (auto _ : state) {
        float* pair[2] = {f.inL.data(), f.inR.data()};
        bool produced = false;
        DeliverChainEvents(reinterpret_cast<VstEvents*>(&filtered), reinterpret_cast<VstEvents*>(&none), f.chain);
        ProcessPluginChain(f.chain, pair, f.pointers.data(), static_cast<SInt32>(f.pointers.size()), kFrames, 2,
                           &produced);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PluginHosted);

}  // namespace
