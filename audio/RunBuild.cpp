#include "audio/RunBuild.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/FilePlayer.h"
#include "audio/MixerValues.h"
#include "audio/PluginChannels.h"
#include "audio/RecordInput.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "audio/StreamAutomation.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "songdb/Conductor.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

UInt32 gMaxDriverFrames = 0;

namespace {

bool DriverPlays(const AudioDriver* d)
{
    if (!d || !(d->flags & kDriverHasOutputs)) return false;
    for (AudioDriver* l = gAudioDriverList; l; l = l->next)
        if (l == d) return true;
    return false;
}

// The sample size of an output pair of the driver (its default when it gives none).
UInt16 PairBits(const AudioDriver* d, UInt8 pair)
{
    if (d->channelBits) return d->channelBits[2 * pair];
    return d->sampleBits;
}

void SetSizes(EngineChannel* c, AudioDriver* d)
{
    c->driver = d;
    c->frames = static_cast<UInt16>(d->GetBufferFrames ? d->GetBufferFrames() : 256);
    c->sampleRate = d->sampleRate;
    c->outputBits = PairBits(d, c->outputPair);
    c->processBits = static_cast<SInt16>(c->outputBits);
    c->bytesPerOutputFrame = 2 * BytesPerSampleForBits(c->processBits);
    c->inputScale = c->wetScale = 1.0f;
}


EngineChannel* ChannelOfTrack(Handle section, SInt16 number)
{
    for (SInt32 i = 0; i < gEngineChannelCount; ++i)
        if (EngineChannel* c = gEngineChannels[i]; c && c->section == section && c->trackNumber == number) return c;
    return nullptr;
}

}  // namespace

Handle CopyTrackAutomation(const TrackRecord* t, float streamRate) { return CopyAudioStateAutomation(t->audio.get(), streamRate); }

Handle CopyAudioStateAutomation(Handle state, float streamRate)
{
    if (!state || GetHandleSize(state) < kChannelAudioStateSize) return nullptr;
    float ownerRate = 0;
    std::memcpy(&ownerRate, *state + kAudioStateRate, sizeof ownerRate);
    return CopyAutomationForStream(GetBlockSlot(state, kAudioStateAutomation), ownerRate, streamRate);
}

OSErr AttachDriverForRun(AudioDriver* d)
{
    if (d->masterChannel) return noErr;
    gSystemWarnings &= 0x20;
    OSErr e = noErr;
    if (d->ConfigureStream) e = d->ConfigureStream(0);
    d->renderHalf = d->outputHalf = 0;
    if (d->GetBufferFrames) gMaxDriverFrames = std::max<UInt32>(gMaxDriverFrames, static_cast<UInt32>(d->GetBufferFrames()));
    return e;
}

OSErr AllocateChannelBuffers(EngineChannel* c)
{
    c->outputBytes = static_cast<UInt32>(c->frames) * c->bytesPerOutputFrame;
    for (void*& b : c->output) {
        OSErr e = noErr;
        if (!b) b = NewLockedBuffer(c->outputBytes, &e);
        if (!b) return e;
    }
    OSErr e = noErr;
    if (!c->carryOver) c->carryOver = NewLockedBuffer(c->outputBytes, &e);
    return c->carryOver ? noErr : e;
}

void PushOnDriverChain(EngineChannel* c)
{
    c->next = c->driver->masterChannel;
    c->driver->masterChannel = c;
}

void PrepareChannelTiming(EngineChannel* c, const RunBuildContext* run)
{
    c->position = 0;
    // The run's position 0 stands at its start tick; the automation's times count from the
    // section's start (tick 1), so the run's copy is moved to count from the run's start.
    const SInt32 start = run ? std::max<SInt32>(1, run->startTick) : 1;
    c->automationOrigin = start > 1 ? TicksToSamples(start, c->sampleRate) - TicksToSamples(1, c->sampleRate) : 0;
    if (c->automation) ShiftAutomationCopy(c->automation, c->automationOrigin);
    c->previousGainRight = -1;
    SInt32 volume = -1, pan = -1;
    if (c->automation) {
        SInt32 levels[9], pans[9];
        SInt32 v = -1, p = -1;
        const AutomationRecord* at = ChaseMixAutomation(c->automation, &v, 0, &p, levels, pans, c);
        c->automationCursor = c->automationCycleCursor = reinterpret_cast<const UInt8*>(at);
        if (AutomationPlayed()) {
            volume = v;
            pan = p;
        }
    }
    const MixerReading m = ReadMixerValues(c);
    c->volumeGain.store(volume >= 0 ? volume : m.gain);
    c->pan.store(static_cast<SInt16>(pan >= 0 ? pan : m.pan));
    SInt32 l = 0, r = 0;
    PanGains(ApplyMasterLevel(c->volumeGain.load()), c->pan.load(), &l, &r);
    c->gainLeft.store(l);
    c->gainRight.store(r);
    c->previousGainLeft = l;
    c->waitingForStart = gAudioStartHeld.load() ? 1 : 0;
}

AudioDriver* TrackAudioDriver(const TrackRecord* t, SInt32* mixerIndex, SInt32* outputPair)
{
    *mixerIndex = -1;
    *outputPair = 0;
    UInt8 kind = t->portKind;
    if (t->playFlags & kTrackBound) {
        const SInt32 index = GetTrackMixerChannelForLayer(t, 0);
        if (const MixerChannel* mc = index >= 0 ? MixerChannelAt(static_cast<UInt32>(index)) : nullptr) {
            *mixerIndex = index;
            kind = mc->layerPortKind[0];
            *outputPair = mc->layerPort[0];
        }
    } else {
        *outputPair = t->portChannel;
    }
    return FindAudioDriverById(kind);
}

bool AnyAudioForRun()
{
    if (!gCurrentSection) return false;
    if (AnyPluginForRun()) return true;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (t && (t->kind == 1 || t->kind == 3) && ((t->flags & kTrackArmed) || !(t->playFlags & kTrackMute))) return true;
    }
    return false;
}

namespace {

// The master plays as a channel of its own only while it hosts plug-ins: the channels of its
// driver that play to its output pair are summed into it, and its chain processes the sum. Made
// first, so that it ends its driver's chain, after every channel it sums.
OSErr BuildMasterChannel(const RunBuildContext* run)
{
    const UInt32 index = MixerRecordCount() ? MixerRecordCount() - 1 : 0;
    MixerChannel* mc = MixerRecordCount() ? MixerChannelAt(index) : nullptr;
    PluginInstance* chain = mc ? GetLiveChain(mc->audioState.get()) : nullptr;
    EngineChannel*& m = gAuxBusChannels[kMaxAuxBusses];
    if (!chain) {
        if (m) {
            delete m->pluginStage;
            m->pluginStage = nullptr;
        }
        return noErr;
    }
    AudioDriver* own = GetChannelAudioDriver(mc);
    AudioDriver* d = own ? own : CurrentAudioDriver();
    if (!DriverPlays(d)) return noErr;
    if (!m) m = new (std::nothrow) EngineChannel();
    if (!m) return memFullErr;
    if (m->automation) DisposeHandle(m->automation);
    ZeroEngineChannel(m);
    if (const OSErr e = AttachDriverForRun(d); e != noErr) return e;
    m->master = 1;
    m->mixerChannel = static_cast<SInt16>(index);
    m->outputPair = static_cast<UInt8>(own ? mc->layerPort[0] : gAudioChannelPairIndex);
    SetSizes(m, d);
    m->streamChannels = 2;
    m->flags.store(kChannelAudible | ((mc->options & kChannelMute) ? kChannelMasterChainOff : 0));
    if (const OSErr e = AllocateChannelBuffers(m); e != noErr) return e;
    if (const OSErr e = GiveChannelHostedChain(m, chain, nullptr, 0, false); e != noErr) return e;
    // The master's automation plays its chain's parameters.
    m->automation = CopyAudioStateAutomation(mc->audioState.get(), m->sampleRate);
    PrepareChannelTiming(m, run);
    PushOnDriverChain(m);
    return noErr;
}

// A main mixer channel that hosts plug-ins plays through a strip channel of its own: the tracks
// bound to it mix into the strip at full level, and the strip runs the chain over their sum and
// then takes the channel's volume, pan and sends (the plug-ins come before the fader). Made after
// the busses, so that it renders after its tracks and before the busses it sends to.
OSErr BuildStripChannels(const RunBuildContext* run)
{
    for (UInt32 index = 0; index < gMainChannelCount && index < 255; ++index) {
        MixerChannel* mc = MixerChannelAt(index);
        PluginInstance* chain = mc ? GetLiveChain(mc->audioState.get()) : nullptr;
        AudioDriver* d = chain ? GetChannelAudioDriver(mc) : nullptr;
        if (!chain || !DriverPlays(d)) continue;
        EngineChannel* s = AllocEngineChannel();
        if (!s) break;  // beyond 128 channels the channel plays without its plug-ins
        ++gEngineChannelCount;
        if (const OSErr e = AttachDriverForRun(d); e != noErr) return e;
        s->stripOf = static_cast<UInt8>(index + 1);
        s->outputPair = mc->layerPort[0];
        SetSizes(s, d);
        s->streamChannels = 2;
        s->flags.store(kChannelAudible | ((mc->options & kChannelMute) ? kChannelMasterChainOff : 0));
        if (const OSErr e = AllocateChannelBuffers(s); e != noErr) return e;
        if (const OSErr e = GiveChannelHostedChain(s, chain, nullptr, 0, false); e != noErr) return e;
        // Silence where no track played, so that an effect's tail is heard.
        s->pluginStage->inputCount = 2;
        SyncEngineChannelFromMixer(static_cast<SInt32>(index), mc->audioState.get(), -1, s);
        PrepareChannelTiming(s, run);
        PushOnDriverChain(s);
    }
    return noErr;
}

}  // namespace

namespace {

// Marks the records of an automation copy whose type `keep` does not take as ignored.
void KeepAutomationOf(Handle list, bool volumeAndPan)
{
    if (!list) return;
    const size_t n = static_cast<size_t>(GetHandleSize(list)) / sizeof(AutomationRecord);
    auto* a = reinterpret_cast<AutomationRecord*>(*list);
    for (size_t i = 0; i < n && a[i].time < kAutomationEnd; ++i) {
        const bool level = a[i].type == kAutomationVolume || a[i].type == kAutomationPan;
        if (level != volumeAndPan) a[i].flags |= kAutomationIgnored;
    }
}

// The first track bound to a strip gives it its volume and pan automation (the strip's gain
// stage plays them, after the plug-ins); the track keeps the rest (its own plug-ins' points and
// its sends, which it hands on to the strip).
void HandStripTheTrackAutomation(EngineChannel* track, EngineChannel* strip, const RunBuildContext* run)
{
    if (!track->automation || strip->automation) return;
    Handle copy = track->automation;
    if (HandToHand(&copy) != noErr) return;
    strip->automation = copy;
    KeepAutomationOf(strip->automation, true);
    KeepAutomationOf(track->automation, false);
    PrepareChannelTiming(strip, run);
}

}  // namespace

EngineChannel* StripChannelOf(SInt32 mixerIndex)
{
    if (mixerIndex < 0 || mixerIndex >= 255) return nullptr;
    for (SInt32 i = 0; i < gEngineChannelCount && i < kMaxEngineChannels; ++i)
        if (EngineChannel* c = gEngineChannels[i]; c && c->stripOf == mixerIndex + 1) return c;
    return nullptr;
}

OSErr BuildBusChannels(const RunBuildContext* run)
{
    if (const OSErr e = BuildMasterChannel(run); e != noErr) return e;
    for (SInt32 index = static_cast<SInt32>(std::min<UInt32>(gAuxChannelCount, kMaxAuxBusses)) - 1; index >= 0; --index) {
        const UInt32 mixerIndex = gMainChannelCount + static_cast<UInt32>(index);
        MixerChannel* mc = MixerChannelAt(mixerIndex);
        AudioDriver* d = mc ? GetChannelAudioDriver(mc) : nullptr;
        if (!DriverPlays(d)) continue;
        EngineChannel*& b = gAuxBusChannels[index];
        if (!b) b = new (std::nothrow) EngineChannel();
        if (!b) return memFullErr;
        if (b->automation) DisposeHandle(b->automation);
        ZeroEngineChannel(b);
        if (const OSErr e = AttachDriverForRun(d); e != noErr) return e;
        b->auxBus = static_cast<UInt8>(index + 1);
        b->mixerChannel = static_cast<SInt16>(mixerIndex);
        b->outputPair = mc->layerPort[0];
        SetSizes(b, d);
        b->streamChannels = 2;
        b->flags.store(kChannelAudible | ((mc->options & kChannelMute) ? kChannelMasterChainOff : 0));
        // A bus sends to itself: its own gains apply to what it sums (after its plug-ins).
        b->sends[0].bus.store(b->auxBus);
        if (const OSErr e = AllocateChannelBuffers(b); e != noErr) return e;
        // A bus's chain processes what the sends sum into it; it takes silence where nothing
        // came, so that a reverberation's tail is heard after its sources end.
        if (PluginInstance* chain = GetLiveChain(mc->audioState.get())) {
            if (const OSErr e = GiveChannelHostedChain(b, chain, nullptr, 0, false); e != noErr) return e;
            b->pluginStage->inputCount = 2;
        } else {
            // A chain a bus had in an earlier run is gone from it.
            delete b->pluginStage;
            b->pluginStage = nullptr;
        }
        // The bus's own automation: its volume, pan and its chain's parameters.
        b->automation = CopyAudioStateAutomation(mc->audioState.get(), b->sampleRate);
        PrepareChannelTiming(b, run);
        PushOnDriverChain(b);
    }
    return BuildStripChannels(run);
}

bool gRegionsPrepared = false;

void TidyAllTrackRegions()
{
    gRegionsPrepared = false;
    if (!gCurrentSection) return;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (t && (t->kind == 1 || t->kind == 3)) TidyTrackRegions(t->audio.get());
        if (t && t->frozen.get()) TidyTrackRegions(t->frozen.get());
    }
}

OSErr BuildTrackChannels(const RunBuildContext* run)
{
    if (!gCurrentSection) return noErr;
    TrackRecord* saved = gCurrentTrack;
    OSErr err = noErr;
    for (UInt16 i = 0; i < gCurrentSection->trackCount && err == noErr; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || (t->kind != 1 && t->kind != 3)) continue;
        // A frozen track plays its frozen file instead of its instrument.
        const bool frozen = IsTrackFrozen(t);
        // A track that plays into a plug-in instrument sounds through the instrument's channel.
        if (t->portKind == kPortKindPlugin && !(t->playFlags & kTrackBound) && !frozen) continue;
        Handle audio = frozen ? t->frozen.get() : t->audio.get();
        SInt32 mixerIndex = -1, pair = 0;
        AudioDriver* d = TrackAudioDriver(t, &mixerIndex, &pair);
        if (const SInt32 strip = frozen ? FrozenTrackMixerChannel(t) : -1; strip >= 0) {
            // Its output is the instrument's port: the frozen audio plays through the strip made
            // for it on the instrument's output.
            const MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(strip));
            mixerIndex = strip;
            d = FindAudioDriverById(mc->layerPortKind[0]);
            pair = mc->layerPort[0];
        } else if (!d && frozen) {
            // No such strip: the frozen audio goes to the current audio output.
            d = CurrentAudioDriver();
            pair = gAudioChannelPairIndex;
        }
        if (!DriverPlays(d)) {
            err = 121;
            break;
        }
        EngineChannel* c = AllocEngineChannel();
        if (!c) {
            // Beyond 128 channels the track stays silent for this run (the song is not marked).
            continue;
        }
        ++gEngineChannelCount;
        c->section = gCurrentSectionHandle;
        c->trackIndex = static_cast<SInt16>(i);
        c->trackNumber = t->number;
        c->preview = run->preview;
        c->outputPair = static_cast<UInt8>(pair);
        c->mixerChannel = static_cast<SInt16>(mixerIndex);
        c->flags.store(t->playFlags & ~0x08u);
        c->looped = (t->playFlags & kTrackLooped) != 0;
        if ((err = AttachDriverForRun(d)) != noErr) break;
        SetSizes(c, d);
        c->automation = CopyTrackAutomation(t, c->sampleRate);
        if (d->AttachChannel && d->AttachChannel(c) == -4) SetChannelIdle(c, true);
        AssignChannelCore(c, -1);
        // Region playback streams the track's regions into the source halves; a track without
        // them plays nothing but stays in the run for its input and sends.
        c->streamChannels = 2;
        if ((err = AllocateChannelBuffers(c)) != noErr) break;
        if (run->mode == kRunTransport || run->mode == kRunToEnd) {
            // The track's regions are cut and linked where the pass turns: the end of the
            // section, the end of a looped track, the cycle.
            RegionPass pass;
            pass.startTick = run->startTick;
            pass.cycleEndTick = run->endTick;
            pass.cycles = run->cycles;
            pass.looped = c->looped && t->lengthTicks > 1;
            pass.endTick = pass.looped ? t->lengthTicks : run->sectionEndTick;
            if ((err = OpenRegionStreamForPass(c, audio, pass)) != noErr) break;
            gRegionsPrepared = true;
        } else {
            const SInt64 startFrame = TicksToSamples(run->startTick, c->sampleRate) - TicksToSamples(1, c->sampleRate);
            if ((err = OpenRegionStream(c, audio, startFrame)) != noErr) break;
        }
        // Bound to a channel that hosts plug-ins: it plays into that channel's strip, which takes
        // the track's volume and pan automation with the channel's fader.
        c->directOut = StripChannelOf(mixerIndex);
        if (c->directOut) HandStripTheTrackAutomation(c, c->directOut, run);
        SyncEngineChannelFromMixer(mixerIndex, t->audio.get(), pair, c);
        PrepareChannelTiming(c, run);
        PushOnDriverChain(c);
    }
    gCurrentTrack = saved;
    return err;
}

OSErr BuildRecordChannels(const RunBuildContext* run)
{
    for (RecordStream* s = gRecordStreams; s; s = s->next) {
        AudioDriver* d = FindAudioDriverById(s->driverId);
        // A stream of the master's output needs no device inputs.
        if (!d || (!(d->flags & kDriverHasInputs) && !s->masterDirect) || !DriverPlays(d)) continue;
        TrackRecord* t = s->section == gCurrentSectionHandle ? GetTrackRecordByNumber(static_cast<UInt16>(s->trackNumber)) : nullptr;
        if (!t || !(t->flags & kTrackArmed)) continue;
        EngineChannel* c = ChannelOfTrack(s->section, s->trackNumber);
        if (!c) {
            if (gEngineChannelCount >= kMaxEngineChannels) break;
            c = AllocEngineChannel();
            if (!c) return EngineChannelAllocError();
            ++gEngineChannelCount;
            c->section = s->section;
            c->trackNumber = s->trackNumber;
            SInt32 mixerIndex = -1, pair = 0;
            TrackAudioDriver(t, &mixerIndex, &pair);
            c->outputPair = static_cast<UInt8>(pair);
            c->mixerChannel = static_cast<SInt16>(mixerIndex);
            if (const OSErr e = AttachDriverForRun(d); e != noErr) return e;
            SetSizes(c, d);
            if (const OSErr e = AllocateChannelBuffers(c); e != noErr) return e;
            c->directOut = StripChannelOf(mixerIndex);
            SyncEngineChannelFromMixer(mixerIndex, t->audio.get(), pair, c);
            PrepareChannelTiming(c, run);
            PushOnDriverChain(c);
        }
        // The driver packs an armed track's input into the stream's blocks whether or not the
        // input is heard, so they are made before anything below may pass the stream by.
        if (const OSErr e = PrepareRecordStreamBlocks(s, c->frames); e != noErr) return e;
        if (!s->monitoring || !gInputMonitoring) continue;
        // A channel that already streams the track's regions has halves of its own format: an
        // input of another format is not played through it (its halves would be overrun).
        if (c->regionStream && (c->streamChannels != s->channels || IsFloatPath(c) != (s->sampleBits > 16))) continue;
        // The input plays through the track's own path: its channel takes the stream's format.
        c->flags.store((t->playFlags & ~0x18u) | (c->flags.load() & kChannelNoAudioUnderInput));
        c->streamChannels = s->channels;
        c->processBits = static_cast<SInt16>(s->sampleBits);
        c->bytesPerOutputFrame = 2 * BytesPerSampleForBits(c->processBits);
        if (c->bytesPerOutputFrame * c->frames > c->outputBytes) {
            for (void*& b : c->output) {
                FreeLockedBuffer(b);
                b = nullptr;
            }
            if (const OSErr e = AllocateChannelBuffers(c); e != noErr) return e;
        }
        OSErr e = noErr;
        if (!c->inputBuffer) c->inputBuffer = NewLockedBuffer(static_cast<Size>(c->frames) * 2 * 4, &e);
        if (!c->inputBuffer) return e;
        SetChannelIdle(c, false);
        AttachRecordStream(c, s);
    }
    return noErr;
}

UInt32 FilePlayerHalfFrames(const EngineChannel* c)
{
    const UInt32 bytes = static_cast<UInt32>(c->streamChannels) * (IsFloatPath(c) ? 4u : 2u);
    return bytes ? c->sourceBytes / bytes : 0;
}

OSErr StartFilePlayer(AudioDriver* d, RefillRoutine refill, SInt32 channels, EngineChannel** out, SInt32 mixerChannel)
{
    *out = nullptr;
    if (!DriverPlays(d)) return 121;
    if (gEngineRunning || gEngineMode.load() != 0) SetAudioEngineMode(0, false);
    gMidiAudioClocked = 0;
    gClockChannel = nullptr;
    gEngineChannelCount = 0;
    gPendingEngineError.store(0);
    gEngineRunning = 1;
    PrepareEngineRun();
    OSErr err = noErr;
    EngineChannel* c = AllocEngineChannel();
    if (!c) err = EngineChannelAllocError();
    if (err == noErr) {
        ++gEngineChannelCount;
        c->outputPair = 0;
        c->mixerChannel = -1;
        err = AttachDriverForRun(d);
    }
    if (err == noErr) {
        SetSizes(c, d);
        AssignChannelCore(c, -1);
        c->streamChannels = std::clamp<SInt32>(channels, 1, 2);
        err = AllocateChannelBuffers(c);
    }
    if (err == noErr) {
        // Halves of the same length as a region stream's: the worker reads a third of a second
        // ahead of the render.
        const UInt32 frames = c->frames ? c->frames : 256;
        const UInt32 subBlocks = std::max<UInt32>(4, kStreamHalfFrames / frames);
        c->stride = frames * static_cast<UInt32>(c->streamChannels) * (IsFloatPath(c) ? 4u : 2u);
        c->sourceBytes = subBlocks * c->stride;
        for (void*& h : c->sourceHalf)
            if (err == noErr && !(h = NewLockedBuffer(c->sourceBytes, &err))) break;
        if (err == noErr) {
            c->subBlocksPerHalf = static_cast<SInt16>(subBlocks);
            c->subBlocksLeft = static_cast<SInt16>(subBlocks);
            c->halfIndex = 0;
            c->readPointer = static_cast<UInt8*>(c->sourceHalf[0]);
            c->streaming = 1;
            c->refill = refill;
            for (UInt32 half = 0; half < 2 && err == noErr; ++half) err = refill(c, half, c->sourceHalf[half], 0);
        }
    }
    if (err == noErr) {
        PrepareChannelTiming(c, nullptr);
        // The player plays at unity, on no mixer strip (not the current track's).
        c->flags.store(kChannelAudible);
        c->volumeGain.store(kUnityGain);
        c->pan.store(64);
        c->gainLeft.store(kUnityGain);
        c->gainRight.store(kUnityGain);
        c->previousGainLeft = kUnityGain;
        // Through a strip: its output pair, volume and pan, and its fader's moves while playing.
        if (mixerChannel >= 0) {
            SyncEngineChannelFromMixer(mixerChannel, nullptr, -1, c);
            c->previousGainLeft = c->gainLeft.load();
        }
        c->waitingForStart = 0;
        PushOnDriverChain(c);
        gEngineSampleRate = d->sampleRate;
        gClockChannel = d->masterChannel;
        gStartCountdown.store(2);
        gEngineSamplePosition.store(0);
        gEngineMode.store(4);
        if (d->ArmStream) err = d->ArmStream(d->masterChannel);
    }
    if (err == noErr) err = StartAudioDrivers();
    if (err != noErr) {
        gPendingEngineError.store(0);
        SetAudioEngineMode(0, false);
        return err;
    }
    *out = c;
    return noErr;
}

bool FilePlayerRunning() { return gEngineRunning && gEngineMode.load() == 4; }
