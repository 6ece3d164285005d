// The mixer table: counting, locking, resizing and walking the channel records, the track
// bindings into them, renumbering, and the messages sent through the channels.

#include "songdb/MixerTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/AudioDriver.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "plugins/MixerOperations.h"
#include "midi/InputPorts.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/WindowKinds.h"
#include "songdb/EditNotify.h"
#include "songdb/SongModel.h"

// Keeps the mixer table as one relocatable block and derives everything else from it: the counts
// say where the main channels end and the aux busses begin, and the master is the last record.
// Changes of size go through ChangeTableBlock, which holds the engine off and renews the cached
// record pointer afterwards. Tracks refer to channels by index, so the remapping functions have to
// run before flagged records leave the table. Walkers and message senders share gCurrentChannel as
// an unspoken argument.
Handle gMixerTable = nullptr;
// Goes stale as soon as the block moves; LockMixerTable must run after a change of size before
// this is used again.
MixerChannel* gMixerChannels = nullptr;
UInt32 gMainChannelCount = 0;
UInt32 gAuxChannelCount = 0;
// Selects the send routine in GetCurrentChannelSendRoutine, so it must agree with the record a
// message is sent for.
UInt32 gCurrentChannel = 0;
UInt32 gMixerAuxSelectorBits = 0;

UInt32 MixerRecordCount()
{
    // The division drops a partial record at the end: a block of 700 bytes counts as 2 records,
    // and one under 256 bytes as none.
    return gMixerTable && *gMixerTable ? static_cast<UInt32>(GetHandleSize(gMixerTable) / kMixerChannelSize) : 0;
}

MixerChannel* MixerChannelAt(UInt32 index)
{
    // The block's address is read anew here, so the result holds until the table is moved, resized
    // or disposed.
    if (index >= MixerRecordCount()) return nullptr;
    return reinterpret_cast<MixerChannel*>(*gMixerTable) + index;
}

UInt32 MasterChannelIndex()
{
    const UInt32 n = MixerRecordCount();
    // An empty table also gives 0, so callers still have to check the record MixerChannelAt
    // returns.
    return n ? n - 1 : 0;
}

// Works from the top down. With 19 records and the aux bit set on 16 and 17, the scan below master
// 18 finds 2 busses, which leaves 16 main channels. An aux bit on a record below the first gap
// does not count as a bus.
void CountMixerChannels()
{
    const UInt32 n = MixerRecordCount();
    if (n == 0) {
        gMainChannelCount = gAuxChannelCount = 0;
        return;
    }
    MixerChannel* r = MixerChannelAt(0);
    const UInt32 master = n - 1;
    // A master carrying the aux bit would be mistaken for a bus if records were later placed after
    // it.
    r[master].switches &= static_cast<UInt8>(~kChannelAuxBus);
    UInt32 aux = 0;
    while (aux < master && (r[master - 1 - aux].switches & kChannelAuxBus)) ++aux;
    gAuxChannelCount = aux;
    gMainChannelCount = master - aux;
    if (gCurrentChannel >= n) gCurrentChannel = 0;
}

void LayoutMixerWindowControls()
{
    if (!gMixerWindow || !gMixerWindow->window) return;
    // The aux-bus selector shows one bit per aux bus 1..gAuxChannelCount; the strips themselves
    // are drawn by the mixer.
    const UInt32 aux = std::min<UInt32>(gAuxChannelCount, 31);
    // Bit 0 stays clear because busses are numbered from 1: 3 busses give ((1 << 3) - 1) << 1 =
    // 14, which is bits 1 to 3. The limit of 31 keeps the shift inside the 32-bit word.
    gMixerAuxSelectorBits = aux ? ((1u << aux) - 1) << 1 : 0;
    InvalidateRect(gMixerWindow->window, nullptr, FALSE);
}

void LockMixerTable()
{
    // HLockHi may move the block while locking it, so the pointer on the next line has to be taken
    // afterwards. Without a table that pointer becomes null.
    if (gMixerTable) HLockHi(gMixerTable);
    gMixerChannels = MixerChannelAt(0);
    LayoutMixerWindowControls();
}

void PrepareMasterChannel(bool force)
{
    LockMixerTable();
    MixerChannel* master = MixerChannelAt(MasterChannelIndex());
    if (!master) return;
    // Done before the early return, so the master volume is refreshed even when the master was
    // prepared earlier.
    SetMasterVolume(GetChannelVolume(-1));
    if ((master->switches & kChannelInUse) && !force) return;
    master->switches |= kChannelInUse;
    master->layerPortKind[0] = static_cast<UInt8>(gAudioDriverId);
    master->layerPort[0] = 0;
}

namespace {

// Runs a change of the table's block with the engine kept off it while the transport plays.
template <typename Change>
OSErr ChangeTableBlock(Change change)
{
    // Stays -1 when the transport is not running; no lock was taken then, and the release at the
    // end is skipped.
    SInt32 token = -1;
    if (gTransportRunning) {
        token = LockEngine(&gEngineLock, 2, 100000);
        if (token < 0) {
            StopTransport();
            token = LockEngineBounded(&gEngineLock, 2, kEngineWaitMilliseconds);
            if (token < 0) return kEngineBusyErr;
        }
    }
    if (gMixerTable) HUnlock(gMixerTable);
    const OSErr err = change();
    LockMixerTable();
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    return err;
}

}  // namespace

// Moves the aux busses and the master as one tail. Going from 16 main channels to 8 with 2 busses
// moves 3 records from index 16 to index 8 and leaves 11 records, 2816 bytes. Handles held by the
// dropped channels are not disposed here.
OSErr ResizeMixerTable(SInt16 main)
{
    if (main < 0) main = 0;
    // Main indices then end at 253, so a layer word naming a main channel cannot equal 0xFFFF, the
    // mark for no channel.
    if (main > 254) main = 254;
    const UInt32 oldMain = gMainChannelCount, tail = gAuxChannelCount + 1;
    if (!gMixerTable) return nilHandleErr;
    const Size oldSize = GetHandleSize(gMixerTable);
    const Size newSize = static_cast<Size>(main + tail) * kMixerChannelSize;
    const OSErr err = ChangeTableBlock([&]() -> OSErr {
        if (static_cast<UInt32>(main) < oldMain) {
            // The aux busses and the master move down before the block shrinks.
            std::memmove(*gMixerTable + main * kMixerChannelSize, *gMixerTable + oldMain * kMixerChannelSize,
                         tail * kMixerChannelSize);
            SetHandleSize(gMixerTable, newSize);
            return noErr;
        }
        SetHandleSize(gMixerTable, newSize);
        if (MemError() != noErr) return MemError();
        // Growing may have moved the block, so its address is taken again. The tail is moved
        // before the gap is cleared, because the gap starts where the tail lay. Source and
        // destination can overlap, as when 16 channels become 17, hence memmove.
        char* p = *gMixerTable;
        std::memmove(p + main * kMixerChannelSize, p + oldMain * kMixerChannelSize, tail * kMixerChannelSize);
        std::memset(p + oldMain * kMixerChannelSize, 0, (main - oldMain) * kMixerChannelSize);
        return noErr;
    });
    if (err != noErr) {
        SongAlert(" Insufficient Memory");
        return err;
    }
    (void)oldSize;
    gMainChannelCount = static_cast<UInt32>(main);
    return noErr;
}

// Main channels stay in place and the master alone changes its position. With 16 main channels,
// going from 2 busses to 4 moves the master from index 18 to 20 and clears 18 and 19. Clearing
// before the move would wipe the master.
OSErr ResizeMixerAuxBusses(SInt16 aux)
{
    if (aux < 0) aux = 0;
    if (!gMixerTable) return nilHandleErr;
    const UInt32 main = gMainChannelCount, oldAux = gAuxChannelCount, newAux = static_cast<UInt32>(aux);
    const UInt32 kept = std::min(oldAux, newAux);
    const Size newSize = static_cast<Size>(main + newAux + 1) * kMixerChannelSize;
    const OSErr err = ChangeTableBlock([&]() -> OSErr {
        char* p = *gMixerTable;
        // The master moves to its new place first when the table shrinks, last when it grows.
        if (newAux < oldAux) {
            std::memmove(p + (main + newAux) * kMixerChannelSize, p + (main + oldAux) * kMixerChannelSize,
                         kMixerChannelSize);
            SetHandleSize(gMixerTable, newSize);
            return noErr;
        }
        SetHandleSize(gMixerTable, newSize);
        if (MemError() != noErr) return MemError();
        p = *gMixerTable;
        std::memmove(p + (main + newAux) * kMixerChannelSize, p + (main + oldAux) * kMixerChannelSize,
                     kMixerChannelSize);
        std::memset(p + (main + kept) * kMixerChannelSize, 0, (newAux - kept) * kMixerChannelSize);
        return noErr;
    });
    if (err != noErr) {
        SongAlert(" Insufficient Memory");
        return err;
    }
    gAuxChannelCount = newAux;
    MixerChannel* r = MixerChannelAt(0);
    // The new records are all zero, and CountMixerChannels recognises a bus by this bit alone, so
    // it has to be set before the next count.
    for (UInt32 i = 0; i < newAux; ++i) r[main + i].switches |= kChannelAuxBus;
    r[main + newAux].switches &= static_cast<UInt8>(~kChannelAuxBus);
    // The table may have shrunk below the current index; channel 0 is the fallback.
    if (gCurrentChannel >= MixerRecordCount()) gCurrentChannel = 0;
    return noErr;
}

SInt32 CountMixerChannelsWithFlag(SInt16 bit)
{
    // The flag byte has bits 0 to 7; a number outside that range counts nothing.
    if (bit < 0 || bit > 7) return 0;
    SInt32 n = 0;
    for (UInt32 i = 0; i < gMainChannelCount; ++i)
        if (MixerChannel* c = MixerChannelAt(i); c && (c->switches & (1u << bit))) ++n;
    return n;
}

void MarkAllChannelsChanged()
{
    if (gMixerWindow && gMixerWindow->window) InvalidateRect(gMixerWindow->window, nullptr, FALSE);
    for (UInt32 i = 0; i < gMainChannelCount; ++i)
        if (MixerChannel* c = MixerChannelAt(i)) c->switches |= kChannelChanged;
}

// ---------------------------------------------------------------------------------------------
// The table's life.

namespace {

void InitMaster(MixerChannel* c)
{
    // Overwrites the handle slots without disposing them, so the record must be new or already
    // emptied.
    std::memset(c, 0, sizeof *c);
    c->switches = kChannelOn;
    c->volume = 127;
    c->gain = 32768;  // the fader law's gain of 127
    c->pan = 64;
    static const char kMaster[] = "Master";
    // The name is length-prefixed: the terminator is left out, giving a length of 6.
    c->name[0] = sizeof kMaster - 1;
    std::memcpy(c->name + 1, kMaster, sizeof kMaster - 1);
}

constexpr UInt32 kDefaultMainChannels = 16;

}  // namespace

void AllocateMixerTable()
{
    DisposeMixerTable();
    // 16 main channels and the master take 17 * 256 = 4352 bytes.
    gMixerTable = NewHandleClear(static_cast<Size>(kDefaultMainChannels + 1) * kMixerChannelSize);
    if (!gMixerTable) FatalError(MemError() != noErr ? MemError() : memFullErr);
    MixerChannel* r = MixerChannelAt(0);
    for (UInt32 i = 0; i < kDefaultMainChannels; ++i)
        InitMixerChannel(&r[i], static_cast<UInt8>(i), kPortKindMidiDevice, 0, "MIDI", 0);
    InitMaster(&r[kDefaultMainChannels]);
    CountMixerChannels();
    PrepareMasterChannel(true);
}

// A table that already holds a record is left alone, even if that record has not been set up as a
// master. Bytes gained by growing an empty block are undefined until InitMaster clears them.
OSErr EnsureMasterChannel()
{
    if (MixerRecordCount() > 0) return noErr;
    if (!gMixerTable) {
        gMixerTable = NewHandleClear(kMixerChannelSize);
        if (!gMixerTable) return memFullErr;
    } else {
        SetHandleSize(gMixerTable, kMixerChannelSize);
        if (MemError() != noErr) return MemError();
    }
    InitMaster(MixerChannelAt(0));
    CountMixerChannels();
    return noErr;
}

// Each slot is cleared right after its disposal, so the record keeps no stale handle and a later
// pass does not dispose the same one again.
void DisposeChannelData(MixerChannel* c)
{
    if (!c) return;
    DisposeHandle(c->knobSysEx.get());
    c->knobSysEx.clear();
    DisposeHandle(c->faderSysEx.get());
    c->faderSysEx.clear();
    DisposeChannelAudioState(c->audioState.get());
    c->audioState.clear();
}

void DisposeMixerAudioData()
{
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) {
        MixerChannel* c = MixerChannelAt(i);
        DisposeChannelAudioState(c->audioState.get());
        c->audioState.clear();
    }
}

void DisposeMixerChannelData()
{
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) DisposeChannelData(MixerChannelAt(i));
}

void DisposeDetachedMixerTable(Handle table)
{
    if (!table) return;
    // The block is not locked here, so its address is read again for each record, as disposing
    // handles may move memory. A partial record at the end is skipped.
    for (Size at = 0; at + kMixerChannelSize <= GetHandleSize(table); at += kMixerChannelSize)
        DisposeChannelData(reinterpret_cast<MixerChannel*>(*table + at));
    DisposeHandle(table);
}

void DisposeMixerTable()
{
    // Must come before the block goes, because the records hold the handles to be disposed.
    DisposeMixerChannelData();
    DisposeHandle(gMixerTable);
    gMixerTable = nullptr;
    gMixerChannels = nullptr;
    gMainChannelCount = gAuxChannelCount = 0;
    gCurrentChannel = 0;
    ClearMixerLayerRoutines();
}

// ---------------------------------------------------------------------------------------------
// Track bindings.

SInt32 GetTrackMixerChannelForLayer(const TrackRecord* track, int layer)
{
    if (!track || layer < 0 || layer >= kMixerLayers) return 0;
    // The high byte is the channel: 0x0500 gives 5. An index past the last main channel is pulled
    // back to it, so with 16 channels even 0xFFFF (255) yields 15. A null track or a bad layer
    // gives 0, which is also a valid channel.
    SInt32 index = UInt16(track->outputLayers[layer]) >> 8;
    if (gMainChannelCount > 0 && index > static_cast<SInt32>(gMainChannelCount) - 1)
        index = static_cast<SInt32>(gMainChannelCount) - 1;
    return index;
}

MixerChannel* SelectTrackMixerChannel(int layer)
{
    // The selection stays changed after the call, unlike in the walkers.
    gCurrentChannel = static_cast<UInt32>(GetTrackMixerChannelForLayer(gCurrentTrack, layer));
    return MixerChannelAt(gCurrentChannel);
}

MixerChannel* SelectTrackMainMixerChannel()
{
    return SelectTrackMixerChannel(0);
}

static_assert(kFrozenOutputLayer == kMixerLayers - 1);

SInt32 FrozenTrackMixerChannel(const TrackRecord* track)
{
    // With more than 7 layers the last entry is an ordinary output, so it cannot name the strip of
    // the frozen audio.
    if (!track || !(track->kindFlags & kTrackFrozen) || track->layerCount > kFrozenOutputLayer) return -1;
    UInt8 kind = track->portKind;
    // For a bound track the port kind of its main channel counts, in place of the kind kept in the
    // track.
    if ((track->playFlags & kTrackBound) && track->layerCount > 0) {
        const SInt32 main = GetTrackMixerChannelForLayer(track, 0);
        if (const MixerChannel* mc = main >= 0 ? MixerChannelAt(static_cast<UInt32>(main)) : nullptr) kind = mc->layerPortKind[0];
    }
    if (kind != kPortKindPlugin && kind != kPortKindReWire) return -1;
    const UInt16 word = track->outputLayers[kFrozenOutputLayer];
    if (word == kNoFrozenOutput) return -1;
    const UInt32 index = word >> 8;
    // An index out of range gives -1 here; it is not pulled back to the last channel as in
    // GetTrackMixerChannelForLayer.
    return index < gMainChannelCount ? static_cast<SInt32>(index) : -1;
}

void BindTrackToMixerChannel(UInt32 index)
{
    // The index has to fit in the high byte. The other layer words keep their old values but fall
    // out of use with a layer count of 1.
    gCurrentTrack->outputLayers[0] = static_cast<UInt16>(index << 8);
    gCurrentTrack->layerCount = 1;
    gCurrentTrack->playFlags |= kTrackBound;
}

UInt8 LayerEventStatus(const TrackRecord* track, UInt8 status, UInt8 layerChannel)
{
    UInt8 channel = layerChannel & 0x0F;
    // Adding the whole status byte is harmless, since its high nibble is a multiple of 16 and the
    // mask removes it. Status 0x93 on a layer starting at 14 gives (14 + 3) & 15 = 1, so it goes
    // out as 0x91.
    if (track && (track->outputOptions & kTrackMultichannel)) channel = static_cast<UInt8>((channel + status) & 0x0F);
    return static_cast<UInt8>((status & 0xF0) | channel);
}

PortSendRoutine GetCurrentChannelSendRoutine()
{
    // Aux busses and the master get null, which SendPortControlMessage takes as nothing to send.
    if (gCurrentChannel >= gMainChannelCount) return nullptr;
    const MixerChannel* c = MixerChannelAt(gCurrentChannel);
    if (!c || !(c->layerMask & 1)) return nullptr;
    return MixerLayerRoutine(gCurrentChannel, 0);
}

// For a bound track this also makes its main channel current and leaves it so. For another track
// the routine found is stored back into the track.
PortSendRoutine GetTrackSendRoutine()
{
    TrackRecord* t = gCurrentTrack;
    if ((t->playFlags & kTrackBound) && gMainChannelCount > 0) {
        SelectTrackMainMixerChannel();
        return GetCurrentChannelSendRoutine();
    }
    PortSendRoutine r = TrackSendRoutine(t);
    SetTrackSendRoutine(t, r);
    return r;
}

namespace {
// Indexed by position in the table, so an entry belongs to a place and does not follow a record
// that moves.
PortSendRoutine gLayerRoutines[kMaxMixerChannels][kMixerLayers] = {};
}

PortSendRoutine GetMixerLayerRoutine(UInt32 channel, int layer)
{
    if (channel >= kMaxMixerChannels || layer < 0 || layer >= kMixerLayers) return nullptr;
    // Gives back just what SetMixerLayerRoutine stored, or null; neither the layer mask nor the
    // port kind is looked at here.
    return gLayerRoutines[channel][layer];
}

void SetMixerLayerRoutine(UInt32 channel, int layer, PortSendRoutine routine)
{
    if (channel >= kMaxMixerChannels || layer < 0 || layer >= kMixerLayers) return;
    gLayerRoutines[channel][layer] = routine;
}

void ClearMixerLayerRoutines()
{
    for (auto& channel : gLayerRoutines)
        for (auto& r : channel) r = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Walkers.

namespace {

// The count is fixed at the start, but the table's size is tested again at each step, so a visit
// that shrinks the table ends the walk early. A non-zero result stops the walk and is returned.
// The current channel is put back even if a visit changed it.
template <typename Visit>
SInt32 WalkChannels(UInt32 count, Visit visit)
{
    if (!gMixerTable) return 0;
    const UInt32 saved = gCurrentChannel;
    SInt32 result = 0;
    for (UInt32 i = 0; i < count && i < MixerRecordCount(); ++i) {
        gCurrentChannel = i;
        result = visit(MixerChannelAt(i));
        if (result) break;
    }
    gCurrentChannel = saved;
    return result;
}

void StoreChannel(void* arg, MixerChannel* c)
{
    // Copies the pointer itself, not the record, so the argument must begin with room for one
    // pointer.
    std::memcpy(arg, &c, sizeof c);
}

}  // namespace

void ForEachMixerChannel(MixerWalkFn fn, void* arg)
{
    WalkChannels(gMainChannelCount, [&](MixerChannel* c) {
        StoreChannel(arg, c);
        fn(arg);
        return 0;
    });
}

SInt32 ForEachMixerChannelUntil(MixerUntilFn fn, void* arg)
{
    return WalkChannels(gMainChannelCount, [&](MixerChannel* c) { return fn(arg, c); });
}

void ForEachMixerChannelAndBus(MixerWalkFn fn, void* arg)
{
    WalkChannels(gMainChannelCount + gAuxChannelCount, [&](MixerChannel* c) {
        StoreChannel(arg, c);
        fn(arg);
        return 0;
    });
}

SInt32 ForEachChannelAndBusUntil(MixerUntilFn fn, void* arg)
{
    return WalkChannels(gMainChannelCount + gAuxChannelCount + 1, [&](MixerChannel* c) { return fn(arg, c); });
}

SInt32 ForEachRecord256(Handle h, SInt32 (*fn)(void* arg, void* record), void* arg)
{
    if (!h || !*h) return 0;
    // Restoring the saved state, instead of simply unlocking, keeps a handle locked that was
    // locked before the call.
    const SignedByte state = HGetState(h);
    HLock(h);
    SInt32 result = 0;
    // Taken once, so fn must not change the size of the block.
    const Size n = GetHandleSize(h) / 256;
    for (Size i = 0; i < n && !result; ++i) result = fn(arg, *h + i * 256);
    HSetState(h, state);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Renumbering.

namespace {

bool IsFlagged(UInt32 index, UInt8 bit)
{
    const MixerChannel* c = MixerChannelAt(index);
    return c && (c->switches & (1u << bit));
}

}  // namespace

// Lowers the index by one for each flagged channel before it, so the flagged records must still be
// in the table. With 1 and 3 flagged, index 5 becomes 3. If 5 is flagged too, it gives -1 when
// keepRemoved is 0 or more, else 3, the place the next surviving channel takes.
SInt32 RemapChannelIndexAfterRemoval(SInt32 index, UInt8 bit, SInt32 keepRemoved)
{
    if (index < 0) return index;
    SInt32 result = index;
    for (SInt32 i = 0; i < index && static_cast<UInt32>(i) < gMainChannelCount; ++i)
        if (IsFlagged(static_cast<UInt32>(i), bit) && result > 0) --result;
    if (keepRemoved >= 0 && static_cast<UInt32>(index) < gMainChannelCount && IsFlagged(static_cast<UInt32>(index), bit))
        return -1;
    return result;
}

void RemapTrackLayerChannel(int layer, UInt8 bit, SInt32 keepRemoved)
{
    TrackRecord* t = gCurrentTrack;
    if (layer < 0 || layer >= kMixerLayers) return;
    const UInt16 word = t->outputLayers[layer];
    if (word == 0xFFFF) return;
    const UInt32 index = word >> 8;
    SInt32 v = word;
    // The channel sits in the high byte, so one step down is 256 and the low byte survives: with 1
    // and 3 flagged, 0x0540 becomes 0x0340.
    for (UInt32 i = 0; i < index && i < gMainChannelCount; ++i)
        if (IsFlagged(i, bit) && v >= 256) v -= 256;
    if (index < gMainChannelCount && IsFlagged(index, bit)) {
        if (keepRemoved >= 0) {
            t->outputLayers[layer] = 0xFFFF;
            return;
        }
        // This unbinds the whole track, whichever layer was on the removed channel; the shifted
        // word is still stored below.
        t->playFlags &= static_cast<UInt8>(~kTrackBound);
        t->kindFlags &= static_cast<UInt8>(~kTrackModulated);
    }
    t->outputLayers[layer] = static_cast<UInt16>(v);
}

void RemapPluginChannelIndex(SInt16* index, UInt8 bit, SInt32 keepRemoved)
{
    if (*index < 0) return;
    *index = static_cast<SInt16>(RemapChannelIndexAfterRemoval(*index, bit, keepRemoved));
}

void ShiftPluginChannelIndex(SInt16* index, SInt32 p, SInt32 k, SInt16 newIndex)
{
    // With 2 channels inserted at position 4, index 4 becomes 6 and index 3 stays. The test for -1
    // comes first, so newIndex is stored as given and not shifted.
    if (*index == -1)
        *index = newIndex;
    else if (*index >= p)
        *index = static_cast<SInt16>(*index + k);
}

// ---------------------------------------------------------------------------------------------
// Messages.

void SendPortControlMessage(MidiMessage* m, UInt8 dataBytes, PortSendRoutine routine, UInt8 port)
{
    if (!routine) return;
    m->marker = 0x80;
    // dataBytes includes the status byte: a controller message passes 3 and gets length 9, the
    // length set directly by the senders to all outputs.
    m->length = static_cast<UInt8>(6 + dataBytes);
    m->time = 0;
    CallSendRoutine(m, routine, port);
}

void SendChannelMessage(MidiMessage* m, MixerChannel* c, UInt8 dataBytes)
{
    if (!c) return;
    // The channel is merged in with OR, so the status must arrive with a clear low nibble: 0xB0 on
    // channel 5 becomes 0xB5. The routine comes from gCurrentChannel but the port from c, so c has
    // to be the current channel.
    m->data[0] = static_cast<UInt8>(m->data[0] | (c->layerChannel[0] & 0x0F));
    SendPortControlMessage(m, dataBytes, GetCurrentChannelSendRoutine(), c->layerPort[0]);
}

void SendChannelController(MixerChannel* c, UInt8 value, UInt8 controller)
{
    if (!c) return;
    SInt16 v = value;
    // Controller 7 is the channel volume, so the master volume is worked in here; other
    // controllers pass unchanged. The clamp keeps the result a valid MIDI data byte.
    if (controller == 7) v = std::clamp<SInt16>(ScaleByMasterVolume(v, c->layerPortKind[0]), 0, 127);
    MidiMessage m;
    m.data[0] = 0xB0;
    m.data[1] = controller;
    m.data[2] = static_cast<UInt8>(v);
    SendChannelMessage(&m, c, 3);
}

void SendToAllOutputs(MidiMessage* m)
{
    SendToMatchingMidiOuts(m, false);
    if (PortSendRoutine plugins = GetPortSendRoutine(kPortKindPlugin)) CallSendRoutine(m, plugins, 0);
}

void SendControllerToAllChannels(UInt8 controller, UInt8 value)
{
    // Statuses 0xB0 to 0xBF go out directly, past the mixer table, so a volume sent this way is
    // not scaled by the master volume.
    for (UInt8 ch = 0; ch < 16; ++ch) {
        MidiMessage m;
        m.length = 9;
        m.data[0] = static_cast<UInt8>(0xB0 | ch);
        m.data[1] = controller;
        m.data[2] = value;
        SendToAllOutputs(&m);
    }
}

namespace {
constexpr Size kPrefWindowOptions = 143;
constexpr UInt8 kSlowAllNotesOff = 0x02;
}  // namespace

void MidiPanic()
{
    // Preview and held input notes are released first, whichever method follows.
    StopPreviewNotes();
    ReleaseInputHeldNotes();
    if (PrefU8(kPrefWindowOptions) & kSlowAllNotesOff) {
        SetCursorById(kShellWaitCursor);
        // The slow way sends 16 * 128 = 2048 note-offs and rests one tick after each odd key. That
        // makes 1024 ticks, about 17 seconds at 60 ticks a second, hence the wait cursor.
        for (UInt8 ch = 0; ch < 16; ++ch)
            for (int key = 0; key < 128; ++key) {
                MidiMessage m;
                m.length = 9;
                m.data[0] = static_cast<UInt8>(0x80 | ch);
                m.data[1] = static_cast<UInt8>(key);
                m.data[2] = 0;
                SendToAllOutputs(&m);
                // Slow devices take a rest between the keys.
                if (key & 1) Delay(1, nullptr);
            }
    } else {
        SendControllerToAllChannels(123, 0);
    }
    SetCursorById(kShellArrowCursor);
}
