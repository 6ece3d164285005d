#include "audio/PluginChannels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RegionStream.h"
#include "audio/MixerValues.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/transport/MetronomeSettings.h"
#include "plugins/BlockEvents.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginTable.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

constexpr SInt32 kRingEvents = 256;

// What a hosted channel's stage needs on the render thread, made before the run starts.
struct HostStage {
    PluginInstance* chain = nullptr;
    LiveEventRing* ring = nullptr;
    UInt32 frames = 0;
    std::vector<float> store;
    float* input[2] = {nullptr, nullptr};
    std::vector<float*> scratch;
    VstMidiEvent events[kRingEvents]{};
    std::vector<UInt8> eventList;     // VstEvents with room for every event of the ring
    std::vector<UInt8> filteredList;
    InstrumentBlockClock clock;
    bool active = false;
    bool insert = false;  // the chain processes the channel's own audio (an audio track's inserts)
    double lead = 0.0;    // an instrument chain's reported delay, made up by taking its events earlier
};

// The stages outlive the runs (a channel record keeps its stage pointer); they are rebuilt by
// the next run's build, while no render thread runs.
std::vector<std::unique_ptr<HostStage>> gHostStages;

VstEvents* EventList(std::vector<UInt8>& block) { return reinterpret_cast<VstEvents*>(block.data()); }

bool BuildStage(HostStage* hs, PluginInstance* chain, LiveEventRing* ring, UInt32 frames)
{
    hs->chain = chain;
    hs->ring = ring;
    hs->frames = frames;
    SInt32 widest = 2;
    for (PluginInstance* p = chain; p; p = p->next) widest = std::max<SInt32>(widest, std::min<SInt32>(p->numOutputs, 128));
    widest = (widest + 1) & ~1;
    const SInt32 buffers = 2 + 2 * widest;
    hs->store.assign(static_cast<size_t>(buffers) * frames, 0.0f);
    hs->input[0] = hs->store.data();
    hs->input[1] = hs->store.data() + frames;
    hs->scratch.clear();
    for (SInt32 i = 2; i < buffers; ++i) hs->scratch.push_back(hs->store.data() + static_cast<size_t>(i) * frames);
    const size_t listBytes = offsetof(VstEvents, events) + sizeof(VstEvent*) * kRingEvents;
    hs->eventList.assign(listBytes, 0);
    hs->filteredList.assign(listBytes, 0);
    hs->clock = InstrumentBlockClock{};
    hs->active = false;
    hs->insert = false;
    return true;
}

HostStage* StageOf(const EngineChannel* c)
{
    return c->pluginStage ? static_cast<HostStage*>(c->pluginStage->host) : nullptr;
}

// The track of the section whose own chain this is (other tracks may play into it too).
TrackRecord* OwnerOfChain(const PluginInstance* chain)
{
    for (UInt16 i = 0; gCurrentSection && i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && GetLiveChain(t->audio.get()) == chain) return t;
    return nullptr;
}

// The live instrument a track plays into, or null.
PluginInstance* InstrumentOfTrack(const TrackRecord* t, SInt32* id)
{
    if (!t || t->portKind != kPluginPortKind || t->portChannel == 0) return nullptr;
    if (t->playFlags & kTrackMute) return nullptr;
    *id = t->portChannel;
    return FindPluginInstanceById(*id);
}

}  // namespace

namespace {

// The metronome plug-in, while the clicks go through it: it runs with the metronome off too,
// so that the click switched on while the song plays (or a count-off) is heard at once.
PluginInstance* MetronomeToRun()
{
    return IsMetronomePluginClick() ? FindPluginInstanceById(kMetronomePluginId) : nullptr;
}

}  // namespace

bool AnyPluginForRun()
{
    if (!gCurrentSection) return false;
    if (MetronomeToRun()) return true;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        SInt32 id = 0;
        if (InstrumentOfTrack(GetNthTrackRecord(i), &id)) return true;
    }
    return false;
}

namespace {

size_t gStagesUsed = 0;

HostStage* NextStage()
{
    if (gStagesUsed == gHostStages.size()) gHostStages.push_back(std::make_unique<HostStage>());
    return gHostStages[gStagesUsed++].get();
}

}  // namespace

void GiveChannelChainLatency(EngineChannel* c, PluginInstance* chain)
{
    const SInt32 latency = std::max<SInt32>(0, SumChainLatency(chain, true, false));
    const SInt32 frames = static_cast<SInt32>(c->frames);
    c->latency = latency;
    c->latencyDone = 0;
    c->latencyAlign = latency > 0 && frames > 0 && latency % frames ? frames - latency % frames : 0;
    StartRegionStreamEarlier(c, static_cast<UInt32>(c->latencyAlign));
}

OSErr GiveChannelHostedChain(EngineChannel* c, PluginInstance* chain, LiveEventRing* ring, UInt16 port, bool instrument)
{
    for (void*& b : c->pluginOutput) {
        OSErr e = noErr;
        if (!b) b = NewLockedBuffer(static_cast<Size>(c->frames) * 2 * 4, &e);
        if (!b) return e;
    }
    HostStage* hs = NextStage();
    BuildStage(hs, chain, ring, c->frames);
    hs->insert = !instrument;
    PrepareChain(chain, c->sampleRate, c->frames);
    hs->lead = instrument ? std::max<SInt32>(0, SumChainLatency(chain, false, false)) : 0.0;
    if (!c->pluginStage) c->pluginStage = new (std::nothrow) PluginStage;
    if (!c->pluginStage) return memFullErr;
    *c->pluginStage = PluginStage{};
    c->pluginStage->chain = chain;
    c->pluginStage->host = hs;
    c->pluginStage->isInstrument = instrument ? 1 : 0;
    c->pluginStage->outputs = 2;
    c->pluginStage->port = port;
    return noErr;
}

namespace {

// The plug-ins on an audio track's own chain process the audio its regions play (and its
// monitored input), before the channel's gain stage.
OSErr GiveTrackChannelsTheirInserts(SInt32 trackChannels)
{
    for (SInt32 i = 0; i < trackChannels; ++i) {
        EngineChannel* c = gEngineChannels[i];
        if (!c || c->section != gCurrentSectionHandle || c->trackIndex < 0 || c->auxBus || c->stripOf) continue;
        if (c->trackIndex >= gCurrentSection->trackCount) continue;
        const TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(c->trackIndex));
        // A frozen track's file holds what its chain made: the chain is not run over it again.
        PluginInstance* chain = t && t->kind == 1 && !IsTrackFrozen(t) ? GetLiveChain(t->audio.get()) : nullptr;
        if (!chain) continue;
        if (const OSErr e = GiveChannelHostedChain(c, chain, nullptr, 0, false); e != noErr) return e;
        GiveChannelChainLatency(c, chain);
    }
    return noErr;
}

}  // namespace

void BeginHostedStages()
{
    // Channel records keep their stage from earlier runs: only this run's hosted channels run one.
    for (EngineChannel* c : gEngineChannels) {
        if (c && c->pluginStage) {
            c->pluginStage->host = nullptr;
            c->pluginStage->chain = nullptr;
        }
        if (c) c->latency = c->latencyAlign = c->latencyDone = 0;
    }
    gStagesUsed = 0;
}

OSErr BuildPluginChannels(const RunBuildContext* run)
{
    if (!gCurrentSection) return noErr;
    const SInt32 trackChannels = gEngineChannelCount;
    if (const OSErr e = GiveTrackChannelsTheirInserts(trackChannels); e != noErr) return e;
    AudioDriver* d = CurrentAudioDriver();
    if (!d || !(d->flags & kDriverHasOutputs)) return noErr;
    std::vector<SInt32> built;
    // The section's instruments, then the metronome's (id 254), which plays on a track of its own.
    for (UInt16 i = 0; i <= gCurrentSection->trackCount; ++i) {
        SInt32 id = kMetronomePluginId;
        PluginInstance* chain = i < gCurrentSection->trackCount ? InstrumentOfTrack(GetNthTrackRecord(i), &id)
                                                                : MetronomeToRun();
        if (!chain || std::find(built.begin(), built.end(), id) != built.end()) continue;
        built.push_back(id);
        EngineChannel* c = AllocEngineChannel();
        if (!c) break;  // beyond 128 channels the instrument stays silent for this run
        ++gEngineChannelCount;
        if (const OSErr e = AttachDriverForRun(d); e != noErr) return e;
        c->driver = d;
        c->section = gCurrentSectionHandle;
        c->frames = static_cast<UInt16>(d->GetBufferFrames ? d->GetBufferFrames() : 256);
        c->sampleRate = d->sampleRate;
        c->outputPair = 0;
        c->outputBits = d->channelBits ? d->channelBits[0] : d->sampleBits;
        c->processBits = static_cast<SInt16>(c->outputBits);
        c->bytesPerOutputFrame = 2 * BytesPerSampleForBits(c->processBits);
        c->inputScale = c->wetScale = 1.0f;
        c->streamChannels = 2;
        c->mixerChannel = -1;
        c->flags.store(kChannelAudible);
        if (d->AttachChannel && d->AttachChannel(c) == -4) SetChannelIdle(c, true);
        AssignChannelCore(c, -1);
        if (const OSErr e = AllocateChannelBuffers(c); e != noErr) return e;
        if (const OSErr e = GiveChannelHostedChain(c, chain, FindPluginRingById(id), static_cast<UInt16>(id), true); e != noErr)
            return e;
        // The song's pass plays the owning track's automation: the chain's parameters move with
        // it (and an instrument rendered to audio takes its volume and pan).
        if (TrackRecord* owner = OwnerOfChain(chain); owner && run && (run->mode == kRunTransport || run->mode == kRunToEnd)) {
            c->trackNumber = owner->number;
            c->automation = CopyTrackAutomation(owner, c->sampleRate);
        }
        PrepareChannelTiming(c, run);
        // No mixer channel of its own: full level (under the master), not the level of
        // whichever track happens to be current when the song starts.
        SInt32 left = 0, right = 0;
        PanGains(ApplyMasterLevel(kUnityGain), 64, &left, &right);
        c->volumeGain.store(kUnityGain);
        c->pan.store(64);
        c->gainLeft.store(left);
        c->gainRight.store(right);
        c->previousGainLeft = left;
        PushOnDriverChain(c);
    }
    return noErr;
}

namespace {

// The channel's source (interleaved, in its format and channel count; null for silence) into
// the stage's input pair. Each form has a loop of its own with a fixed stride, which the
// compiler turns into vector code: a block runs this twice per channel.
template <class T>
void Deinterleave(const T* __restrict in, float* __restrict left, float* __restrict right, UInt32 frames, float scale)
{
    UInt32 f = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>) {
        // Four frames at a time: the even lanes are the left, the odd ones the right.
        for (; f + 4 <= frames; f += 4) {
            const __m128 a = _mm_loadu_ps(in + 2 * f), b = _mm_loadu_ps(in + 2 * f + 4);
            _mm_storeu_ps(left + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
#endif
    for (; f < frames; ++f) {
        left[f] = static_cast<float>(in[2 * f]) * scale;
        right[f] = static_cast<float>(in[2 * f + 1]) * scale;
    }
}

void Interleave(const float* __restrict left, const float* __restrict right, float* __restrict out, UInt32 frames)
{
    UInt32 f = 0;
#if defined(__SSE2__)
    for (; f + 4 <= frames; f += 4) {
        const __m128 l = _mm_loadu_ps(left + f), r = _mm_loadu_ps(right + f);
        _mm_storeu_ps(out + 2 * f, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * f + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; f < frames; ++f) {
        out[2 * f] = left[f];
        out[2 * f + 1] = right[f];
    }
}

template <class T>
void CopyMono(const T* __restrict in, float* __restrict left, float* __restrict right, UInt32 frames, float scale)
{
    for (UInt32 f = 0; f < frames; ++f) left[f] = right[f] = static_cast<float>(in[f]) * scale;
}

void TakeStageInput(const EngineChannel* c, const HostStage* hs, const void* source, UInt32 frames)
{
    float* left = hs->input[0];
    float* right = hs->input[1];
    if (!source) {
        std::memset(left, 0, sizeof(float) * frames);
        std::memset(right, 0, sizeof(float) * frames);
        return;
    }
    const bool stereo = c->streamChannels >= 2;
    if (IsFloatPath(c)) {
        const auto* in = static_cast<const float*>(source);
        stereo ? Deinterleave(in, left, right, frames, 1.0f) : CopyMono(in, left, right, frames, 1.0f);
    } else {
        const auto* in = static_cast<const SInt16*>(source);
        stereo ? Deinterleave(in, left, right, frames, 1.0f / 32768.0f) : CopyMono(in, left, right, frames, 1.0f / 32768.0f);
    }
}

// The chain's pair back into the channel's format: interleaved stereo, or the left alone.
void GiveStageOutput(const EngineChannel* c, const float* __restrict left, const float* __restrict right, void* output,
                     UInt32 frames, SInt32 channels)
{
    if (IsFloatPath(c)) {
        auto* out = static_cast<float*>(output);
        if (channels == 2) Interleave(left, right, out, frames);
        else std::memcpy(out, left, sizeof(float) * frames);
        return;
    }
    auto* __restrict out = static_cast<SInt16*>(output);
    auto sample = [](float v) { return static_cast<SInt16>(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)); };
    if (channels == 2) {
        for (UInt32 f = 0; f < frames; ++f) {
            out[2 * f] = sample(left[f]);
            out[2 * f + 1] = sample(right[f]);
        }
    } else {
        for (UInt32 f = 0; f < frames; ++f) out[f] = sample(left[f]);
    }
}

}  // namespace

const void* RunHostedStage(EngineChannel* c, const void* source, void* output, UInt32 frames)
{
    HostStage* hs = StageOf(c);
    if (!hs || !hs->chain || !output) return nullptr;
    // An insert chain gives way where its output could not stand in for the source: 8-bit
    // samples, and a channel that feeds its members from one source.
    if (hs->insert && (c->processBits <= 8 || c->members[0])) return nullptr;
    frames = std::min(frames, hs->frames);
    VstEvents* list = EventList(hs->eventList);
    list->numEvents = 0;
    if (hs->ring) {
        // The events at the frames of their ticks (the block clock runs two blocks behind the
        // transport, which plays the tracks' events as it reaches them), live ones at the frames
        // of when they came.
        BlockTiming timing;
        timing.frames = frames;
        timing.running = gTransportRunning != 0;
        if (timing.running) {
            const UInt16 tempo = GetScaledTempo();
            timing.framesPerTick = c->sampleRate * SecondsPerTick(tempo ? tempo : 1200);
            timing.tickNow = static_cast<double>(gCurrentTick.load());
        }
        timing.sampleRate = c->sampleRate;
        timing.leadFrames = hs->lead;
        list->numEvents = BuildPluginBlockEvents(hs->ring, &hs->clock, hs->events, kRingEvents, timing);
        for (VstInt32 i = 0; i < list->numEvents; ++i) list->events[i] = reinterpret_cast<VstEvent*>(&hs->events[i]);
        if (list->numEvents > 0) DeliverChainEvents(EventList(hs->filteredList), list, hs->chain);
    }
    // An instrument at the chain's head reads no input: the pair it would read stays as it is.
    if (hs->insert || hs->chain->numInputs > 0) TakeStageInput(c, hs, hs->insert ? source : nullptr, frames);
    float* pair[2] = {hs->input[0], hs->input[1]};
    bool produced = false;
    const SInt32 channels = hs->insert ? std::clamp<SInt32>(c->streamChannels, 1, 2) : 2;
    ProcessPluginChain(hs->chain, pair, hs->scratch.data(), static_cast<SInt32>(hs->scratch.size()),
                       static_cast<VstInt32>(frames), channels, &produced);
    // An insert chain's output stands for the channel's audio (its tail goes on after the
    // regions end); an instrument's only while it sounds.
    hs->active = produced || hs->insert;
    // Written back in the channel's format and channel count (a mono channel takes the left).
    GiveStageOutput(c, pair[0], pair[1], output, frames, channels);
    return output;
}

bool HostedStageActive(const EngineChannel* c)
{
    const HostStage* hs = StageOf(c);
    return hs && hs->chain && hs->active;
}
