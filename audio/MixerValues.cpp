/*
 * Turns mixer settings and automation points into the left and right gains that engine channels
 * play with. Volume and pan are kept in the channel first and the gain pair is derived from them,
 * so a change to one can reuse the other. Building a run sets up the whole binding, including
 * output pair and send list, while a push during play refreshes values only. Automation lists are
 * searched or chased to find a starting record, then applied point by point through the same gain
 * derivation. The lock functions keep the clearing of a cursor apart from a pass that is walking
 * it.
 */
#include "audio/MixerValues.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/EngineChannel.h"
#include "audio/RunControl.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginInstance.h"
#include "shell/GainTable.h"
#include "shell/IntegerMath.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

// The product is formed in 64 bits and truncated: a gain of 32768 at master level 2048 gives
// 16384.
SInt32 ApplyMasterLevel(SInt32 gain)
{
    if (gMasterLevel <= 0) return 0;
    if (gMasterLevel >= 4096) return gain;
    return static_cast<SInt32>(static_cast<SInt64>(gain) * gMasterLevel / 4096);
}

// The favoured side stays at full gain and only the other is reduced. For a gain of 32768, pan 32
// gives 32768 left and 16384 right, while pan 127 gives 0 left. The divisors differ because there
// are 64 steps below the centre and 63 above it, so both sides meet at full gain at 64.
void PanGains(SInt32 gain, SInt32 pan, SInt32* left, SInt32* right)
{
    gain = std::max<SInt32>(gain, 0);
    pan = std::max<SInt32>(pan, 0);
    if (pan <= 64) {
        *left = gain;
        *right = static_cast<SInt32>((static_cast<SInt64>(pan) * gain + 32) / 64);
    } else {
        *right = gain;
        *left = MulDivRound(gain, 127 - std::min<SInt32>(pan, 127), 63);
    }
}

namespace {

// The master level enters here and is not written back to volumeGain, so repeated calls do not
// compound it.
void StoreGains(EngineChannel* c)
{
    SInt32 l = 0, r = 0;
    PanGains(ApplyMasterLevel(c->volumeGain.load(std::memory_order_relaxed)), c->pan.load(std::memory_order_relaxed), &l, &r);
    c->gainLeft.store(l, std::memory_order_relaxed);
    c->gainRight.store(r, std::memory_order_relaxed);
}

// The mixer channel a channel reads: its own, else the current track's main one; -1 none.
SInt32 MixerIndexOf(const EngineChannel* c)
{
    if (c->mixerChannel >= 0) return c->mixerChannel;
    if (!gCurrentTrack || !(gCurrentTrack->playFlags & kTrackBound)) return -1;
    return GetTrackMixerChannelForLayer(gCurrentTrack, 0);
}

bool IsEnd(const AutomationRecord* a) { return a->time >= kAutomationEnd; }

const AutomationRecord* ListStart(Handle list) { return reinterpret_cast<const AutomationRecord*>(*list); }

// The count includes the terminator, so a list without points counts 1.
size_t ListCount(Handle list) { return static_cast<size_t>(GetHandleSize(list)) / sizeof(AutomationRecord); }

// Unlike the channel's own gains, send gains are derived without the master level.
void StoreSendGains(SendEntry& e)
{
    SInt32 l = 0, r = 0;
    PanGains(static_cast<SInt32>(e.level.load(std::memory_order_relaxed)), e.pan.load(std::memory_order_relaxed), &l, &r);
    e.gainLeft.store(l, std::memory_order_relaxed);
    e.gainRight.store(r, std::memory_order_relaxed);
}

// Record indexes count from 0 and busses from 1, so index 2 addresses bus 3. Only an existing send
// is changed; a point for a bus the channel does not feed has no effect. The changed marks are
// indexed by bus number, leaving slot 0 for the channel itself.
void ApplySend(EngineChannel* c, const AutomationRecord* a)
{
    for (int i = 0; i < kMaxSends && c->sends[i].bus; ++i) {
        SendEntry& e = c->sends[i];
        const UInt8 bus = e.bus.load(std::memory_order_relaxed);
        if (bus != a->index + 1) continue;
        if (a->type == kAutomationSendLevel) {
            e.level.store(a->level, std::memory_order_relaxed);
            c->changedVolume[bus] = 1;
        } else {
            e.pan.store(a->pan, std::memory_order_relaxed);
            c->changedPan[bus] = 1;
        }
        StoreSendGains(e);
        return;
    }
}

}  // namespace

MixerReading ReadMixerValues(const EngineChannel* channel)
{
    MixerReading m;
    // A track that plays into its channel's strip comes at full level: the strip takes the
    // channel's volume and pan (and its sends), after its plug-ins.
    if (channel->directOut) return m;
    // Without a mixer channel the reading keeps its defaults, unity gain and centre pan, and is
    // not muted.
    const SInt32 index = MixerIndexOf(channel);
    const MixerChannel* mc = index >= 0 ? MixerChannelAt(static_cast<UInt32>(index)) : nullptr;
    if (!mc) return m;
    if (mc->switches & kChannelOn) {
        m.gain = GainTable[std::clamp<SInt32>(mc->volume, 0, 127)];
    } else {
        m.gain = 0;
        m.muted = true;
    }
    m.pan = mc->pan;
    return m;
}

void ReadMixerSends(EngineChannel* channel, SInt32 mixerIndex, bool live)
{
    // These channels return with their send list and needsLoop exactly as they were.
    if (channel->auxBus || channel->directOut) return;
    const MixerChannel* mc = mixerIndex >= 0 ? MixerChannelAt(static_cast<UInt32>(mixerIndex)) : nullptr;
    int n = 0;
    bool anyLevel = false;
    for (int j = 0; j < kMaxAuxBusses && mc; ++j) {
        EngineChannel* bus = gAuxBusChannels[j];
        if (!bus || !bus->output[0]) continue;
        const MixerSend& s = mc->sends[j];
        // Entries are packed: if only busses 1 and 3 have output buffers, they take entries 0 and
        // 1. The entry is consumed before the live check so that later busses still line up with
        // the places they got when the list was built.
        SendEntry& e = channel->sends[n++];
        // While the channel plays only the levels follow; the list itself is the run's.
        if (live && e.bus.load(std::memory_order_relaxed) != j + 1) continue;
        if (!live) {
            e.bus.store(static_cast<UInt8>(j + 1), std::memory_order_relaxed);
            e.postFader = (s.switches & 0x40) != 0;
        }
        e.pan.store(s.pan, std::memory_order_relaxed);
        // A send that is switched off keeps its entry at level 0, so switching it on during play
        // needs no change to the list.
        e.level.store((s.switches & kSendOn) ? GainTable[std::clamp<SInt32>(s.level, 0, 127)] : 0, std::memory_order_relaxed);
        StoreSendGains(e);
        anyLevel |= e.level.load(std::memory_order_relaxed) != 0;
    }
    if (live) return;
    // Clearing the remainder sets the bus of 0 that ends the list. With all eight sends in use
    // there is no such entry, so a walk must also stop at kMaxSends.
    for (int i = n; i < kMaxSends; ++i) channel->sends[i] = SendEntry{};
    channel->needsLoop = anyLevel || (mc && GetChannelPlugin(mc) != nullptr);
}

void SyncEngineChannelFromMixer(SInt32 mixerIndex, Handle audioState, SInt32 outputPair, EngineChannel* channel)
{
    (void)audioState;  // the audio state's link to its playing channel arrives with region playback
    if (!channel) return;
    // Must come before the reading, which finds the mixer channel through this field. With an
    // index of -1 the reading falls back to the current track, but the output pair defaults to 0
    // and the list built below is empty.
    channel->mixerChannel = static_cast<SInt16>(mixerIndex);
    const MixerReading m = ReadMixerValues(channel);
    channel->volumeGain.store(m.gain, std::memory_order_relaxed);
    channel->pan.store(static_cast<SInt16>(m.pan), std::memory_order_relaxed);
    StoreGains(channel);
    const MixerChannel* mc = mixerIndex >= 0 ? MixerChannelAt(static_cast<UInt32>(mixerIndex)) : nullptr;
    if (outputPair < 0) outputPair = mc ? mc->layerPort[0] : 0;
    channel->outputPair = static_cast<UInt8>(outputPair);
    ReadMixerSends(channel, mixerIndex, false);
}

namespace {

// The mixer's values that a playing channel takes at once: volume, pan and the send levels. Its
// output pair and the shape of its sends stay the run's.
void PushLiveValues(EngineChannel* channel, SInt32 mixerIndex)
{
    const MixerReading m = ReadMixerValues(channel);
    channel->volumeGain.store(m.gain, std::memory_order_relaxed);
    channel->pan.store(static_cast<SInt16>(m.pan), std::memory_order_relaxed);
    StoreGains(channel);
    ReadMixerSends(channel, mixerIndex, true);
}

}  // namespace

void PushMixerChannelToEngine(SInt32 mixerIndex)
{
    for (SInt32 i = 0; i < gEngineChannelCount; ++i)
        if (EngineChannel* c = gEngineChannels[i]; c && c->mixerChannel == mixerIndex) PushLiveValues(c, mixerIndex);
    // This table also holds the master in its last slot. Its channels take volume and pan only;
    // their sends are not read.
    for (EngineChannel* c : gAuxBusChannels)
        if (c && c->mixerChannel == mixerIndex) {
            const MixerReading m = ReadMixerValues(c);
            c->volumeGain.store(m.gain, std::memory_order_relaxed);
            c->pan.store(static_cast<SInt16>(m.pan), std::memory_order_relaxed);
            StoreGains(c);
        }
}

// Binary search that returns the first of several records sharing a time. With times 0, 100, 100
// and the terminator, searching for 100 narrows to index 1, and searching for 101 gives the
// terminator.
const AutomationRecord* FindAutomationRecord(Handle list, SInt64 time)
{
    const AutomationRecord* first = ListStart(list);
    const size_t n = ListCount(list);
    if (n == 0) return first;
    if (time < 0) return first;
    if (time > 0xFFFFFFFFLL) return first + (n - 1);
    size_t lo = 0, hi = n - 1;  // the last record is the terminator
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        // Testing for the end first keeps a terminator from counting as earlier than a time above
        // kAutomationEnd.
        if (!IsEnd(first + mid) && first[mid].time < static_cast<UInt64>(time)) lo = mid + 1;
        else hi = mid;
    }
    return first + lo;
}

// Walks forward so that later points overwrite earlier ones. Points exactly at the requested time
// are consumed, so the returned record lies after it, whereas FindAutomationRecord returns a
// record at that time. Volume and pan keep the caller's values when no point sets them.
const AutomationRecord* ChaseMixAutomation(Handle list, SInt32* volume, SInt64 time, SInt32* pan, SInt32 sendLevels[9],
                                           SInt32 sendPans[9], EngineChannel* channel)
{
    if (time > 0xFFFFFFFFLL) time = 0xFFFFFFFFLL;
    for (int i = 0; i < 9; ++i) sendLevels[i] = sendPans[i] = -1;
    const AutomationRecord* a = ListStart(list);
    const AutomationRecord* end = a + ListCount(list);
    for (; a < end && !IsEnd(a) && static_cast<SInt64>(a->time) <= time; ++a) {
        if (a->flags & kAutomationIgnored) continue;
        switch (a->type) {
        case kAutomationVolume: *volume = a->level; break;
        case kAutomationPan: *pan = a->pan; break;
        case kAutomationSendLevel:
            if (a->index >= 0 && a->index < 9) sendLevels[a->index] = a->level;
            break;
        case kAutomationSendPan:
            if (a->index >= 0 && a->index < 9) sendPans[a->index] = a->pan;
            break;
        default: break;
        }
    }
    // The plug-ins take the values their parameters have here: walking back, each parameter's
    // last point (one per plug-in and parameter).
    PluginInstance* chain = channel && channel->pluginStage ? channel->pluginStage->chain : nullptr;
    if (chain && AutomationPlayed()) {
        std::vector<std::pair<UInt32, SInt16>> seen;
        // The comparison sees b before the decrement, so the body starts at the last consumed
        // record and ends with the first in the list. For one parameter with points at 10 and 20,
        // a chase to 25 applies only the one at 20.
        for (const AutomationRecord* b = a; b-- > ListStart(list);) {
            if (b->type != kAutomationPlugin || (b->flags & kAutomationIgnored)) continue;
            const std::pair<UInt32, SInt16> key{AutomationPluginSlot(*b), b->index};
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            ApplyPluginAutomation(GetPluginChainItem(chain, static_cast<SInt32>(key.first)), b->index, b->parameter);
        }
    }
    return a < end ? a : end - 1;
}

bool AutomationPlayed() { return (gMixerAutomationSwitches & 0x01) != 0; }

void ApplyAutomationRecord(EngineChannel* c, const AutomationRecord* a, UInt32 framesLeft)
{
    (void)framesLeft;
    if (!AutomationPlayed() || (a->flags & kAutomationIgnored)) return;
    switch (a->type) {
    case kAutomationVolume:
        if (c->flags.load(std::memory_order_relaxed) & kChannelIgnoresVolumeAutomation) return;
        c->volumeGain.store(a->level, std::memory_order_relaxed);
        c->changedVolume[0] = 1;
        // PanGains never yields a negative gain, so -1 matches no real right gain; a new channel
        // starts with the same value.
        c->previousGainRight = -1;
        StoreGains(c);
        break;
    case kAutomationPan:
        c->pan.store(a->pan, std::memory_order_relaxed);
        c->changedPan[0] = 1;
        StoreGains(c);
        break;
    case kAutomationSendLevel:
    case kAutomationSendPan:
        // A channel that plays into a strip gets no sends from the mixer itself, so the point is
        // offered to the strip's list as well.
        if (c->directOut) ApplySend(c->directOut, a);
        ApplySend(c, a);
        break;
    case kAutomationPlugin:
        if (c->pluginStage && c->pluginStage->chain)
            ApplyPluginAutomation(GetPluginChainItem(c->pluginStage->chain, static_cast<SInt32>(AutomationPluginSlot(*a))),
                                  a->index, a->parameter);
        break;
    default: break;
    }
}

// Positions are byte offsets, not record numbers. In a list of 48 bytes, a negative position opens
// the slot at 32, moves the terminator to 48 and returns 48, so passing that back inserts before
// the terminator again. The returned pointer aims into the handle's block and holds only until
// that block moves or is resized. If growing fails, the position and output pointer are unchanged.
OSErr InsertAutomationSlot(Handle* list, AutomationRecord** out, SInt32* position)
{
    if (!*list) {
        Handle h = NewHandleClear(sizeof(AutomationRecord));
        if (!h) return MemError() ? MemError() : memFullErr;
        reinterpret_cast<AutomationRecord*>(*h)->time = kAutomationEnd;
        *list = h;
    }
    if (!out) return noErr;
    SInt32 q = *position;
    if (q < 0) q = static_cast<SInt32>(GetHandleSize(*list)) - static_cast<SInt32>(sizeof(AutomationRecord));
    const Size old = GetHandleSize(*list);
    SetHandleSize(*list, old + static_cast<Size>(sizeof(AutomationRecord)));
    if (const OSErr e = MemError(); e != noErr) return e;
    // Read after the resize, which may have moved the block.
    UInt8* base = reinterpret_cast<UInt8*>(**list);
    std::memmove(base + q + sizeof(AutomationRecord), base + q, static_cast<size_t>(old - q));
    std::memset(base + q, 0, sizeof(AutomationRecord));
    *out = reinterpret_cast<AutomationRecord*>(base + q);
    *position = q + static_cast<SInt32>(sizeof(AutomationRecord));
    return noErr;
}

// Nothing is sorted here: the caller must supply positions and times that keep the list in time
// order, which the search and the playback walks rely on. Flags, index and parameter stay zero
// from the cleared slot.
OSErr AppendAutomationRecord(Handle* list, SInt32* position, UInt32 time, UInt16 value, SInt16 pan, UInt8 type)
{
    AutomationRecord* a = nullptr;
    if (const OSErr e = InsertAutomationSlot(list, &a, position); e != noErr) return e;
    a->time = time;
    a->level = value;
    a->pan = pan;
    a->type = type;
    return noErr;
}

bool TryLockAutomation(EngineChannel* c)
{
    SInt32 expected = 0;
    return c->automationLock.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void UnlockAutomation(EngineChannel* c) { c->automationLock.store(0, std::memory_order_release); }

// Waits for the lock, so the cursors are not cleared halfway through a pass that holds it.
void StopChannelAutomation(EngineChannel* c)
{
    while (!TryLockAutomation(c)) std::this_thread::yield();
    c->automationCursor = nullptr;
    c->automationCycleCursor = nullptr;
    UnlockAutomation(c);
}

void AdvanceAutomationWithoutAudio(EngineChannel* c, UInt32 frames)
{
    if (!c->automation || !c->automationCursor || !TryLockAutomation(c)) return;
    // The end is exclusive: from position 1000 with 512 frames, a point at 1511 applies now and
    // one at 1512 is left for the next buffer.
    const SInt64 end = c->position + frames;
    auto* a = reinterpret_cast<const AutomationRecord*>(c->automationCursor);
    while (!IsEnd(a) && static_cast<SInt64>(a->time) < end) {
        ApplyAutomationRecord(c, a, static_cast<UInt32>(end - a->time));
        ++a;
    }
    c->automationCursor = reinterpret_cast<const UInt8*>(a);
    c->position = end;
    UnlockAutomation(c);
}
