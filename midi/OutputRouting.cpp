// Channel layers bound to their send routines, the tracks' layer lists kept inside the channel
// table, and the controller map through which incoming volume moves the mixer.

#include "midi/OutputRouting.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "audio/AudioDriver.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "midi/PitchLfo.h"
#include "midi/Scheduler.h"
#include "plugins/MixerOperations.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

UInt32 gMixerMapRebuilds = 0;

namespace {

constexpr int kMapKinds = 25;
constexpr UInt16 kNoChannel = 0xFFFF;

// One kind's part of the controller map. `slotOf` takes a controller to its slot (0 none);
// `blockOf[slot - 1][port]` to the block of that slot and port (0 none, else index + 1); each
// block holds a mixer channel index per MIDI channel.
struct KindMap {
    std::array<UInt8, 128> slotOf{};
    std::vector<std::array<UInt16, 256>> blockOf;
    std::vector<std::array<UInt16, 16>> blocks;
};

struct ControllerMap {
    std::array<std::unique_ptr<KindMap>, kMapKinds> kinds;
};

// Readers load the pointer once per lookup; the rebuild publishes a finished map and frees the
// old one only once neither the timer thread (under the engine lock) nor the input path (paused)
// can still be inside it.
std::atomic<ControllerMap*> gControllerMap{nullptr};

void AddToMap(ControllerMap& map, UInt8 kind, UInt8 port, UInt8 channel, UInt8 controller, UInt16 index)
{
    std::unique_ptr<KindMap>& k = map.kinds[kind];
    if (!k) k = std::make_unique<KindMap>();
    controller &= 0x7F;
    UInt8 slot = k->slotOf[controller];
    if (slot == 0) {
        k->blockOf.push_back({});
        slot = static_cast<UInt8>(k->blockOf.size());
        k->slotOf[controller] = slot;
    }
    UInt16& block = k->blockOf[slot - 1u][port];
    if (block == 0) {
        std::array<UInt16, 16> fresh;
        fresh.fill(kNoChannel);
        k->blocks.push_back(fresh);
        block = static_cast<UInt16>(k->blocks.size());
    }
    k->blocks[block - 1u][channel & 0x0F] = index;
}

bool IsAudioDriverChannel(const MixerChannel& c) { return FindAudioDriverById(c.layerPortKind[0]) != nullptr; }

}  // namespace

void BindChannelOutputLayers(UInt32 index, UInt8 mask)
{
    MixerChannel* c = MixerChannelAt(index);
    if (!c) return;
    for (int n = 0; n < kMixerLayers; ++n) {
        if (!(mask & (1u << n))) {
            SetMixerLayerRoutine(index, n, nullptr);
            continue;
        }
        // The record keeps the port as stored (songs and undo give it back byte for byte); the
        // routine is that of the port's kind as it is used now.
        UInt8 kind = c->layerPortKind[n];
        UInt8 port = c->layerPort[n];
        NormalizeOutputPort(&kind, &port, c->layerChannel[n]);
        SetMixerLayerRoutine(index, n, GetPortSendRoutine(kind));
    }
    c->layerMask = mask;
}

void RebindChannelOutputLayers(UInt32 index)
{
    if (MixerChannel* c = MixerChannelAt(index)) BindChannelOutputLayers(index, c->layerMask);
}

void RebindAllChannelOutputLayers()
{
    const UInt32 n = std::min<UInt32>(MixerRecordCount(), kMaxMixerChannels);
    for (UInt32 i = 0; i < n; ++i) RebindChannelOutputLayers(i);
}

void UpdateTrackOutputBinding()
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return;
    UInt8 kind = t->portKind;
    UInt8 port = t->portChannel;
    NormalizeOutputPort(&kind, &port, t->midiChannel);
    t->portKind = kind;
    t->portChannel = port;
    SetTrackSendRoutine(t, GetPortSendRoutine(kind));
    if (!(t->playFlags & kTrackBound) || gMainChannelCount == 0) return;
    const int layers = std::min<int>(t->layerCount, kMixerLayers);
    for (int n = 0; n < layers; ++n) {
        const UInt16 entry = t->outputLayers[n];
        if (entry == kNoChannel) continue;
        UInt32 index = entry >> 8;
        if (index >= gMainChannelCount) {
            index = gMainChannelCount - 1;
            t->outputLayers[n] = static_cast<UInt16>(index << 8);
        }
        gCurrentChannel = index;
    }
}

void PrepareCurrentTrack()
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return;
    UpdateTrackOutputBinding();
}

SInt32 GetTrackMixerChannel()
{
    const TrackRecord* t = gCurrentTrack;
    if (!t || !(t->playFlags & kTrackBound) || gMainChannelCount == 0) return -1;
    return GetTrackMixerChannelForLayer(t, 0);
}

UInt8 GetPortChannelLimit(UInt8 kind) { return FindAudioDriverById(kind) ? 64 : 16; }

void RebuildMixerChannelMap()
{
    ++gMixerMapRebuilds;
    auto map = std::make_unique<ControllerMap>();
    const UInt32 main = std::min<UInt32>(gMainChannelCount, MixerRecordCount());
    // From the last channel down, so that the lowest-numbered one is written last and wins.
    for (UInt32 i = main; i-- > 0;) {
        const MixerChannel* c = MixerChannelAt(i);
        if (!c || IsAudioDriverChannel(*c)) continue;
        const UInt8 kind = c->layerPortKind[0];
        if (kind >= kMapKinds || !(c->layerMask & 1)) continue;
        AddToMap(*map, kind, c->layerPort[0], c->layerChannel[0], c->faderController, static_cast<UInt16>(i));
        AddToMap(*map, kind, c->layerPort[0], c->layerChannel[0], c->knobController, static_cast<UInt16>(i));
    }
    ControllerMap* old = gControllerMap.exchange(map.release(), std::memory_order_acq_rel);
    if (old) {
        // Wait out a lookup that loaded the old map: the players run under the engine lock, the
        // thru path while input is not paused.
        const UInt8 input = PauseMidiInputPorts();
        const SInt32 token = LockEngineBounded(&gEngineLock, 1, kEngineWaitMilliseconds);
        if (token >= 0) {
            UnlockEngine(&gEngineLock, token);
            delete old;
        }
        // Without the lock the old map is kept: a leak is better than a reader in freed memory.
        RestoreMidiInputPorts(input);
    }
    NumberMixerStrips();
    SetUpChannelVibratos();
}

bool RouteControllerToMixer(UInt8 kind, UInt8 port, UInt8 status, MidiMessage* message)
{
    if (kind >= kMapKinds || !message) return true;
    const ControllerMap* map = gControllerMap.load(std::memory_order_acquire);
    if (!map || !map->kinds[kind]) return true;
    const KindMap& k = *map->kinds[kind];
    const UInt8 controller = message->data[1] & 0x7F;
    const UInt8 slot = k.slotOf[controller];
    if (slot == 0 || slot > k.blockOf.size()) return true;
    const UInt16 block = k.blockOf[slot - 1u][port];
    if (block == 0 || block > k.blocks.size()) return true;
    const UInt16 index = k.blocks[block - 1u][status & 0x0F];
    if (index == kNoChannel) return true;
    MixerChannel* c = MixerChannelAt(index);
    if (!c) return true;
    if (!(c->switches & kChannelOn) || !(gMixerAutomationSwitches & 1)) return false;
    const UInt8 value = message->data[2] & 0x7F;
    if (controller == c->knobController) {
        c->pendingPan = static_cast<UInt8>(value + 128);
    } else {
        c->pendingVolume = value;
        c->options |= kChannelPendingVolume;
    }
    if (controller == 7) message->data[2] = static_cast<UInt8>(std::clamp<SInt16>(ScaleByMasterVolume(value, kind), 0, 127));
    return true;
}

void NumberMixerStrips()
{
    const UInt32 main = std::min<UInt32>(gMainChannelCount, MixerRecordCount());
    UInt16 shown = 0;
    for (UInt32 i = 0; i < main; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        c->stripPosition = shown;
        if (!c->hidden) ++shown;
    }
}

void RebuildOutputRouting()
{
    RebindAllChannelOutputLayers();
    RebuildMixerChannelMap();
}
