#include "audio/PluginChannels.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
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

OSErr BuildPluginChannels(const RunBuildContext* run)
{
    // Channel records keep their stage from earlier runs: only this run's hosted channels run one.
    for (EngineChannel* c : gEngineChannels)
        if (c && c->pluginStage) {
            c->pluginStage->host = nullptr;
            c->pluginStage->chain = nullptr;
        }
    if (!gCurrentSection) return noErr;
    AudioDriver* d = CurrentAudioDriver();
    if (!d || !(d->flags & kDriverHasOutputs)) return noErr;
    std::vector<SInt32> built;
    size_t used = 0;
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
        for (void*& b : c->pluginOutput) {
            OSErr e = noErr;
            if (!b) b = NewLockedBuffer(static_cast<Size>(c->frames) * 2 * 4, &e);
            if (!b) return e;
        }
        if (used == gHostStages.size()) gHostStages.push_back(std::make_unique<HostStage>());
        HostStage* hs = gHostStages[used++].get();
        BuildStage(hs, chain, FindPluginRingById(id), c->frames);
        PrepareChain(chain, d->sampleRate, c->frames);
        if (!c->pluginStage) c->pluginStage = new (std::nothrow) PluginStage;
        if (!c->pluginStage) return memFullErr;
        *c->pluginStage = PluginStage{};
        c->pluginStage->chain = chain;
        c->pluginStage->host = hs;
        c->pluginStage->isInstrument = 1;
        c->pluginStage->outputs = 2;
        c->pluginStage->port = static_cast<UInt16>(id);
        // The song's pass plays the owning track's automation: the chain's parameters move with
        // it (and an instrument rendered to audio takes its volume and pan).
        if (TrackRecord* owner = OwnerOfChain(chain); owner && run && (run->mode == kRunTransport || run->mode == kRunToEnd)) {
            c->trackNumber = owner->number;
            c->automation = CopyTrackAutomation(owner, c->sampleRate);
        }
        PrepareChannelTiming(c, run);
        PushOnDriverChain(c);
    }
    return noErr;
}

const void* RunHostedStage(EngineChannel* c, void* output, UInt32 frames)
{
    HostStage* hs = StageOf(c);
    if (!hs || !hs->chain || !output) return nullptr;
    frames = std::min(frames, hs->frames);
    VstEvents* list = EventList(hs->eventList);
    // The events at the frames of their ticks (the block clock runs one block behind the
    // transport, which plays the tracks' events as it reaches them).
    const UInt16 tempo = GetScaledTempo();
    const double framesPerTick = c->sampleRate * SecondsPerTick(tempo ? tempo : 1200);
    list->numEvents = BuildPluginBlockEvents(hs->ring, &hs->clock, hs->events, kRingEvents, frames, framesPerTick,
                                             gTransportRunning != 0, static_cast<double>(gCurrentTick.load()));
    for (VstInt32 i = 0; i < list->numEvents; ++i) list->events[i] = reinterpret_cast<VstEvent*>(&hs->events[i]);
    if (list->numEvents > 0) DeliverChainEvents(EventList(hs->filteredList), list, hs->chain);
    std::memset(hs->input[0], 0, sizeof(float) * frames);
    std::memset(hs->input[1], 0, sizeof(float) * frames);
    float* pair[2] = {hs->input[0], hs->input[1]};
    bool produced = false;
    ProcessPluginChain(hs->chain, pair, hs->scratch.data(), static_cast<SInt32>(hs->scratch.size()),
                       static_cast<VstInt32>(frames), 2, &produced);
    hs->active = produced;
    if (IsFloatPath(c)) {
        auto* out = static_cast<float*>(output);
        for (UInt32 f = 0; f < frames; ++f) {
            out[2 * f] = pair[0][f];
            out[2 * f + 1] = pair[1][f];
        }
    } else {
        auto* out = static_cast<SInt16*>(output);
        for (UInt32 f = 0; f < frames; ++f)
            for (int k = 0; k < 2; ++k)
                out[2 * f + k] = static_cast<SInt16>(std::clamp(pair[k][f] * 32767.0f, -32768.0f, 32767.0f));
    }
    return output;
}

bool HostedStageActive(const EngineChannel* c)
{
    const HostStage* hs = StageOf(c);
    return hs && hs->chain && hs->active;
}
