/*
 * Creates, removes, pastes and regenerates mixer channel records, and keeps whatever names a
 * channel by index in step with them. The table holds the main channels, then the aux busses, then
 * the master, so a change in the main part also moves the records behind it. Functions that resize
 * the table pause the MIDI inputs first and restore or revalidate them once the records are in
 * place. Removal works by marks: a caller sets a bit in the channels' switches and
 * RefreshMixerRouting takes out the records that carry it. The section and track callbacks get
 * their parameters from file-level variables, which must be set before a walk starts.
 */
#include "midi/MixerChannels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "media/media_services.h"
#include "plugins/PluginChains.h"
#include "songdb/SectionCopy.h"
#include "midi/MidiMessages.h"
#include "midi/OutputRouting.h"
#include "midi/ThruRouting.h"
#include "midi/PortMenu.h"
#include "audio/RunControl.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/Outputs.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"

// Builds the name from at most 12 characters, trimmed of trailing blanks and then dashes, plus a
// dash and the channel counted from 1. "Grand Piano Left" on channel 0 becomes "Grand Piano-1".
// With a channel of two digits the result is at most 15 characters, the most that is stored after
// the length byte. Without a given name it reads the first layer's port, so the layer fields must
// be set before the call.
void SetMixerChannelName(MixerChannel* c, const char* name)
{
    std::string base = name && *name ? std::string(name) : GetPortShortName(c->layerPortKind[0], c->layerPort[0]);
    if (base.size() > 12) base.resize(12);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!base.empty() && base.back() == '-') base.pop_back();
    const std::string full = base + "-" + std::to_string(c->layerChannel[0] + 1);
    c->name[0] = static_cast<UInt8>(std::min<size_t>(full.size(), 15));
    std::memcpy(c->name + 1, full.data(), c->name[0]);
}

void InitMixerChannel(MixerChannel* c, UInt8 midiChannel, UInt8 portKind, UInt8 port, const char* name, UInt16 portId)
{
    // Clears the record without releasing anything it owns; a record that still holds data has to
    // go through DisposeChannelData first.
    std::memset(c, 0, sizeof *c);
    c->layerPortId[0] = portId;
    c->layerPort[0] = port;
    c->layerPortKind[0] = portKind;
    // Ports of a listed audio driver take channels 0 to 63, others 0 to 15: channel 20 on a MIDI
    // device port wraps to 4.
    c->layerChannel[0] = static_cast<UInt8>(midiChannel & (FindAudioDriverById(portKind) ? 63 : 15));
    c->volume = 127;
    c->gain = 32768;
    // Controllers 10 and 7 are MIDI pan and channel volume; a pan of 64 is the centre.
    c->knobController = 10;
    c->pan = 64;
    c->switches = kChannelOn;
    c->bendRange = 2;
    c->faderController = 7;
    // 255 lies outside the MIDI program range 0 to 127, so it cannot be mistaken for a real
    // program.
    c->program = 255;
    // Program numbers are shown as the names in use count them.
    if (gCurrentSetOptions & kSetNumbersFrom1) c->options |= kChannelProgramsFromOne;
    for (MixerSend& s : c->sends) {
        s.pan = 64;
        s.switches = 0x50;
    }
    // A plug-in's long name keeps its first and last six characters.
    std::string given = name ? name : "";
    // Six and six make the 12 characters that SetMixerChannelName keeps: "Synthesizer Bass"
    // becomes "Synther Bass". Cutting only the end would lose what often tells two long names
    // apart.
    if (portKind == kPortKindPlugin && given.size() > 12) given = given.substr(0, 6) + given.substr(given.size() - 6);
    SetMixerChannelName(c, given.empty() ? nullptr : given.c_str());
    // A channel whose port is off starts with no layer in use.
    c->layerMask = portKind == kPortKindOff ? 0 : 1;
}

// Appends the record after the last main channel, creating the mixer table first if there is none.
// The bytes are copied as they are, handles included, so the table's record refers to the same
// blocks as the caller's, and the caller must not dispose of them as well.
OSErr AddMixerChannel(const MixerChannel* channel)
{
    if (!gMixerTable && EnsureMasterChannel() != noErr) return memFullErr;
    const UInt8 input = PauseMidiInputPorts();
    const UInt32 main = gMainChannelCount;
    const UInt32 current = gCurrentChannel;
    const OSErr err = ResizeMixerTable(static_cast<SInt16>(main + 1));
    if (err == noErr && gMainChannelCount == main + 1) std::memcpy(MixerChannelAt(main), channel, sizeof *channel);
    gCurrentChannel = current;
    RestoreMidiInputPorts(input);
    RebuildMixerChannelMap();
    RouteThruToArmedTracks();
    return err;
}

// Index of the first channel taken out by the last removal; PasteMixerChannels inserts there.
UInt32 gLastChannelRemovalStart = 0;

namespace {

// Parameters for RemapTrackReferences: the switch bit that marks channels to be removed, and the
// value passed on for references to such a channel.
UInt8 gRemovalBit = 0;
SInt32 gRemovalMode = -1;

void RemapTrackReferences(void*)
{
    TrackRecord* t = gCurrentTrack;
    // A frozen track's last entry names the strip its frozen audio plays through (bound or not):
    // it moves down with the rest, or names none when that strip goes.
    const int layers = std::min<int>(t->layerCount, kMixerLayers);
    if ((t->kindFlags & kTrackFrozen) && layers < kMixerLayers) RemapTrackLayerChannel(kFrozenOutputLayer, gRemovalBit, 0);
    // Other tracks play on their own port, so their layer entries are left as they are.
    if (!(t->playFlags & kTrackBound) && !(t->outputOptions & kTrackMultichannel)) return;
    // Read before the loop, because remapping the layers can clear the bound flag.
    const bool wasBound = (t->playFlags & kTrackBound) != 0;
    for (int layer = 0; layer < layers; ++layer) RemapTrackLayerChannel(layer, gRemovalBit, gRemovalMode);
    // A track that lost its binding plays on its own port, on one channel again.
    if (wasBound && !(t->playFlags & kTrackBound)) t->outputOptions = static_cast<UInt16>(t->outputOptions & ~kTrackMultichannel);
}

void RemapSectionReferences(void*)
{
    if (IsSectionLinked()) return;
    ForEachTrack(RemapTrackReferences, nullptr);
}

}  // namespace

// Takes out the main channels whose switches carry the given bit. References are remapped first,
// while the marked records still stand at their old indices; then the table is compacted and
// shrunk. With no channel marked, only the channel map is rebuilt and the document is not marked
// as changed.
void RefreshMixerRouting(UInt8 bit, bool keepBindings)
{
    if (CountMixerChannelsWithFlag(bit) == 0) {
        RebuildMixerChannelMap();
        return;
    }
    MarkDocumentDirty();
    const UInt8 input = PauseMidiInputPorts();
    gRemovalBit = bit;
    gRemovalMode = keepBindings ? 0 : -1;
    if (PushSongContext() == noErr) {
        ForEachSectionDeep(RemapSectionReferences, nullptr);
        PopSongContext();
    }
    // The engine's channels and the open MIDI inputs name mixer channels by index: they follow
    // the channels that stay (an engine channel of a removed one plays into no mixer channel).
    for (SInt32 i = 0; i < gEngineChannelCount && i < kMaxEngineChannels; ++i)
        if (EngineChannel* c = gEngineChannels[i]) RemapPluginChannelIndex(&c->mixerChannel, bit, 0);
    for (MidiInputPortBinding& port : gMidiInputPorts)
        if (port.open)
            port.mixerChannel = static_cast<UInt16>(RemapChannelIndexAfterRemoval(port.mixerChannel, bit, -1));
    // The marked channels go, the records after each moving down; one main channel stays.
    const UInt32 main = gMainChannelCount;
    // Next free place for a record that stays. With channels 0 to 3 and only 1 marked, record 2
    // moves to 1, record 3 to 2, and kept ends at 3.
    UInt32 kept = 0;
    bool first = true;
    for (UInt32 i = 0; i < main; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        // If all main channels are marked, the final one survives: by then nothing has been kept,
        // so its mark is overruled.
        const bool last = i + 1 == main && kept == 0;
        if ((c->switches & (1u << bit)) && !last) {
            if (first) gLastChannelRemovalStart = i;
            first = false;
            DisposeChannelData(c);
            continue;
        }
        // The record moves together with its handles. The old place is later overwritten or cut
        // off and must not be disposed of, since its blocks now belong to the moved record.
        if (kept != i) std::memcpy(MixerChannelAt(kept), c, sizeof *c);
        ++kept;
    }
    // The aux busses and the master follow the kept main channels.
    const UInt32 tail = gAuxChannelCount + 1;
    // The ranges can overlap, hence memmove: with 5 main channels, 4 kept and 2 busses, records 5
    // to 7 move to 4 to 6.
    std::memmove(MixerChannelAt(kept), MixerChannelAt(main), tail * kMixerChannelSize);
    LockMixerTable();
    // A locked block shrinks in place, so the engine never sees it move.
    SetHandleSize(gMixerTable, static_cast<Size>(kept + tail) * kMixerChannelSize);
    CountMixerChannels();
    LockMixerTable();
    if (gCurrentChannel >= gMainChannelCount) gCurrentChannel = 0;
    RevalidateInputPortChannels(input);
    RebuildMixerChannelMap();
    RouteThruToArmedTracks();
}

namespace {

UInt32 gInsertPosition = 0;
SInt32 gInsertShift = 0;
UInt16 gInsertNone = 0xFFFF;

// An entry holds the channel index in its high byte, and 0xFFFF stands for none. Inserting two
// channels at index 3 gives position 768 and shift 512: entry 0x0401 becomes 0x0601, while 0x0200
// lies before the insert and stays. The low byte survives because the shift is a multiple of 256.
template <class Entry>
void ShiftLayerForInsert(Entry* entry)
{
    const UInt16 value = *entry;
    if (value == 0xFFFF)
        *entry = gInsertNone;
    else if (value >= gInsertPosition)
        *entry = static_cast<UInt16>(value + gInsertShift);
}

void ShiftTrackReferences(void*)
{
    TrackRecord* t = gCurrentTrack;
    // With all layers in use the loop below covers the last entry as well, so the frozen case is
    // limited to fewer layers; otherwise that entry would be shifted twice.
    const int layers = std::min<int>(t->layerCount, kMixerLayers);
    // A frozen track's strip for its frozen audio moves with the channels after the insert.
    if ((t->kindFlags & kTrackFrozen) && layers < kMixerLayers && t->outputLayers[kFrozenOutputLayer] != kNoFrozenOutput)
        ShiftLayerForInsert(&t->outputLayers[kFrozenOutputLayer]);
    if (!(t->playFlags & kTrackBound) && !(t->outputOptions & kTrackMultichannel)) return;
    for (int layer = 0; layer < layers; ++layer) ShiftLayerForInsert(&t->outputLayers[layer]);
}

// Each run over a track adds the shift again, so a track must be visited only once for an insert.
void ShiftSectionReferences(void*)
{
    if (IsSectionLinked()) return;
    ForEachTrack(ShiftTrackReferences, nullptr);
}

// A copy of a clipboard channel for the table: its SysEx templates and audio state its own,
// its plug-in chain made anew from the clipboard's stored chain.
void CopyClipboardChannel(const MixerChannel* from, MixerChannel* to, SInt32 index, UInt8* failed)
{
    // After this copy the handles are still the clipboard's. Each is replaced by a clone below, so
    // that disposing of the pasted channel does not free the clipboard's blocks.
    std::memcpy(to, from, sizeof *to);
    for (HandleSlot* field : {&to->knobSysEx, &to->faderSysEx}) {
        Handle h = field->get();
        TryCloneHandle(&h, failed);
        field->set(h);
    }
    Handle audio = to->audioState.get();
    if (!audio) return;
    // Taken from the clipboard's audio state before audio is pointed at the clone; the chain
    // itself is cloned further down.
    Handle stored = GetBlockSlot(audio, kAudioStatePluginChain);
    TryCloneHandle(&audio, failed);
    to->audioState.set(audio);
    if (!audio) return;
    // The cloned bytes still name the source's stream, so the slot is emptied before the copy is
    // worked on.
    SetBlockSlot(audio, kAudioStateStream, nullptr);
    CopyAudioState(0, audio, kChainNone, 1, failed, index);
    Handle chain = stored;
    TryCloneHandle(&chain, failed);
    // Without memory for the chain, the channel is still pasted, only without its plug-ins.
    if (!chain) return;
    SetBlockSlot(audio, kAudioStatePluginChain, chain);
    (*audio)[kAudioStateFlags] = static_cast<char>((*audio)[kAudioStateFlags] | kAudioChainStashed);
    GiveCopyItsOwnChain(audio);
}

}  // namespace

// Position and shift are in 256ths of a channel, the form of the track entries. The parameters go
// into the file-level variables first, then the sections are walked, and engine channels and input
// ports follow with plain indices.
void RemapReferencesForInsert(UInt32 position, SInt32 shift, UInt16 none)
{
    if (shift == 0) return;
    gInsertPosition = position;
    gInsertShift = shift;
    gInsertNone = none;
    if (PushSongContext() == noErr) {
        ForEachSectionDeep(ShiftSectionReferences, nullptr);
        PopSongContext();
    }
    // Back to whole channels: position 768 and shift 512 give an insert at 3 by 2.
    const SInt32 at = static_cast<SInt32>(position >> 8), by = shift / 256;
    const SInt16 noChannel = none == 0xFFFF ? SInt16(-1) : static_cast<SInt16>(none >> 8);
    for (SInt32 i = 0; i < gEngineChannelCount && i < kMaxEngineChannels; ++i)
        if (EngineChannel* c = gEngineChannels[i]) ShiftPluginChannelIndex(&c->mixerChannel, at, by, noChannel);
    // Only open ports at or after the insert move; the ones before it keep their channel.
    for (MidiInputPortBinding& port : gMidiInputPorts)
        if (port.open && port.mixerChannel >= at) port.mixerChannel = static_cast<UInt16>(port.mixerChannel + by);
}

OSErr PasteMixerChannels(Handle clipboard, UInt32 clipboardMain)
{
    if (!clipboard) return noErr;
    const UInt32 records = static_cast<UInt32>(GetHandleSize(clipboard) / kMixerChannelSize);
    // Guards against a count larger than the records the clipboard block really holds.
    clipboardMain = std::min(clipboardMain, records);
    // The selected records are copied aside before the table is touched. Their handles still
    // belong to the clipboard until CopyClipboardChannel clones them.
    std::vector<MixerChannel> chosen;
    for (UInt32 i = 0; i < clipboardMain; ++i) {
        const auto* c = reinterpret_cast<const MixerChannel*>(*clipboard + static_cast<Size>(i) * kMixerChannelSize);
        if (c->switches & kChannelSelected) chosen.push_back(*c);
    }
    if (chosen.empty()) return noErr;
    if (!gMixerTable && EnsureMasterChannel() != noErr) return memFullErr;
    // The selected channels make way; the pasted ones go where they were.
    RefreshMixerRouting(7);
    const UInt32 main = gMainChannelCount;
    // Clamped so that the insert never lies beyond the end of the main channels.
    const UInt32 at = std::min(gLastChannelRemovalStart, main);
    // Only as many channels as fit below kMaxMainChannels are pasted; the rest, from the end of
    // the selection, are dropped without an error.
    const UInt32 count = std::min<UInt32>(static_cast<UInt32>(chosen.size()), main < kMaxMainChannels ? kMaxMainChannels - main : 0);
    if (count == 0) return noErr;
    MarkDocumentDirty();
    const UInt8 input = PauseMidiInputPorts();
    OSErr err = ResizeMixerTable(static_cast<SInt16>(main + count));
    if (err == noErr && gMainChannelCount == main + count) {
        // Opens the gap: with 6 channels, an insert at 2 and 3 pasted, records 2 to 5 move to 5 to
        // 8. The old bytes left in the gap are then overwritten without being disposed of, because
        // the moved records own their blocks.
        std::memmove(MixerChannelAt(at + count), MixerChannelAt(at), static_cast<Size>(main - at) * kMixerChannelSize);
        UInt8 failed = 0;
        for (UInt32 k = 0; k < count; ++k)
            CopyClipboardChannel(&chosen[k], MixerChannelAt(at + k), static_cast<SInt32>(at + k), &failed);
        // A failed clone is reported, but the channels already inserted stay, so the references
        // still have to be shifted.
        if (failed) err = memFullErr;
        RemapReferencesForInsert(at * 256, static_cast<SInt32>(count * 256), 0xFFFF);
        if (gCurrentChannel >= at && gCurrentChannel < main) gCurrentChannel += count;
    }
    // Runs after a failed resize too, because the removal above may already have changed the
    // table.
    RevalidateInputPortChannels(input);
    RebuildPluginTable();
    RebindAllChannelOutputLayers();
    RebuildMixerChannelMap();
    RouteThruToArmedTracks();
    FitMixerWindowHeight();
    InvalidateMixerWindow();
    return err;
}

// Collects the channels taken by layers in use as bits of a 64-bit set and returns the lowest
// clear one: with 0, 1 and 3 taken it gives 2. The result 64 means none is free and is not a valid
// channel.
UInt8 FirstFreeChannelOnPort(UInt8 kind, UInt8 port)
{
    UInt64 used = 0;
    const UInt32 main = std::min(gMainChannelCount, MixerRecordCount());
    for (UInt32 i = 0; i < main; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        for (int n = 0; n < kMixerLayers; ++n)
            if ((c->layerMask & (1u << n)) && c->layerPortKind[n] == kind && c->layerPort[n] == port)
                used |= UInt64(1) << (c->layerChannel[n] & 63);
    }
    for (UInt8 ch = 0; ch < 64; ++ch)
        if (!(used & (UInt64(1) << ch))) return ch;
    return 64;
}

// Makes one channel for each bit in the channel masks of the ports, either after the existing main
// channels or in place of them. Nothing is changed when no port offers a channel.
OSErr MakeMixerChannelsForMidiPorts(bool append)
{
    MidiOutPort* table = GetMidiPortTable();
    UInt32 count = 0;
    // Masks 0xFFFF and 0x0003 count as 16 + 2 = 18 channels.
    for (int i = 0; table && i < kMidiPortTableEntries && PortId(table[i]); ++i)
        if (table[i].state != 0xFF) count += static_cast<UInt32>(__builtin_popcount(PortChannelMask(table[i])));
    if (count == 0) return kNoMidiPortChannels;
    if (!gMixerTable && EnsureMasterChannel() != noErr) return memFullErr;
    const UInt8 input = PauseMidiInputPorts();
    UInt32 start = 0;
    if (append) {
        start = gMainChannelCount;
    } else {
        // The old records are overwritten below by InitMixerChannel, which releases nothing, so
        // their data goes here.
        for (UInt32 i = 0; i < gMainChannelCount; ++i) DisposeChannelData(MixerChannelAt(i));
    }
    // Caps the whole at 254 main channels; ports late in the table may then get only some of their
    // channels or none.
    const UInt32 total = std::min<UInt32>(start + count, 254);
    OSErr err = ResizeMixerTable(static_cast<SInt16>(total));
    if (err == noErr) {
        UInt32 at = start;
        // Has to skip the same entries as the counting loop above, or the records filled would not
        // match the number made.
        for (int i = 0; table && i < kMidiPortTableEntries && PortId(table[i]) && at < total; ++i) {
            if (table[i].state == 0xFF) continue;
            const std::string name = GetPortShortName(kPortKindMidiDevice, static_cast<UInt8>(i));
            const UInt16 mask = PortChannelMask(table[i]);
            for (UInt8 ch = 0; ch < 16 && at < total; ++ch)
                if (mask & (1u << ch))
                    InitMixerChannel(MixerChannelAt(at++), ch, kPortKindMidiDevice, static_cast<UInt8>(i), name.c_str(),
                                     PortId(table[i]));
        }
    }
    RestoreMidiInputPorts(input);
    RebindAllChannelOutputLayers();
    RebuildMixerChannelMap();
    RouteThruToArmedTracks();
    return err;
}

// The index counts from the first bus. The master's record follows the last bus, so the index
// equal to the bus count is the master.
std::string GetAuxBusName(UInt32 index)
{
    if (index == gAuxChannelCount) return "Master";
    return "Aux " + std::to_string(index + 1);
}

UInt32 gKeyboardWindowRefreshes = 0;
// Only counts the requests; nothing is drawn here.
void RefreshKeyboardWindow() { ++gKeyboardWindowRefreshes; }

// ---------------------------------------------------------------------------------------------
// Plug-in channels and the aux busses.

void RemovePluginChannels(SInt32 id)
{
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        const bool plays = c->layerPortKind[0] == kPortKindPlugin && (id == 0 || c->layerPort[0] == id);
        if (plays) c->switches |= kChannelRemovalMark;
        else c->switches &= static_cast<UInt8>(~kChannelRemovalMark);
    }
    RefreshMixerRouting(kChannelRemovalBit);
}

// Corrects the pair in place. A kind with no listed driver becomes the current audio output kind,
// and a port beyond the driver's pairs becomes the current pair if the driver has it, else 0: with
// 4 pairs and current pair 1, port 6 becomes 1.
void ValidateAuxOutputPort(UInt8* kind, UInt8* port)
{
    const AudioDriver* listed = nullptr;
    for (const AudioDriver* d = gAudioDriverList; d; d = d->next)
        if (d->id == *kind) listed = d;
    if (!listed) {
        *kind = static_cast<UInt8>(gAudioOutputKind);
        for (const AudioDriver* d = gAudioDriverList; d; d = d->next)
            if (d->id == *kind) listed = d;
    }
    const SInt32 pairs = listed && listed->CountOutputPairs ? listed->CountOutputPairs() : 0;
    if (*port >= pairs) *port = static_cast<UInt8>(pairs > 0 && gAudioChannelPairIndex < pairs ? gAudioChannelPairIndex : 0);
}

// Grows or shrinks the aux busses, which lie between the main channels and the master. A kind
// other than 0 sets the output of every remaining bus, old ones included; kind 0 leaves the
// outputs alone.
void SetAuxBusCount(UInt32 count, UInt8 kind, UInt8 port, bool updatePluginRouting, SInt16 volume)
{
    if (!gMixerTable) return;
    count = std::min(count, kMaxAuxBusCount);
    const UInt32 old = gAuxChannelCount;
    const UInt8 input = PauseMidiInputPorts();
    if (count < old) {
        // The engine plays the busses: it stops before their records go.
        SetAudioEngineMode(0, false);
        // The dropped busses release their data while their records can still be reached, before
        // the resize.
        for (UInt32 i = count; i < old; ++i) DisposeChannelData(MixerChannelAt(gMainChannelCount + i));
    }
    if (count != old && ResizeMixerAuxBusses(static_cast<SInt16>(count)) != noErr) {
        RestoreMidiInputPorts(input);
        return;
    }
    for (UInt32 i = 0; i < count; ++i) {
        const UInt32 index = gMainChannelCount + i;
        MixerChannel* c = MixerChannelAt(index);
        // Only busses beyond the old count get a name, volume and pan; existing ones keep their
        // settings.
        if (i >= old) {
            std::memset(c, 0, sizeof *c);
            const std::string name = GetAuxBusName(i);
            c->name[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 15));
            std::memcpy(c->name + 1, name.data(), c->name[0]);
            SetChannelVolume(static_cast<SInt32>(index), volume);
            c->pan = 64;
            c->layerMask = 1;
        }
        c->switches |= kChannelOn | kChannelAuxBus;
        if (kind != 0) {
            c->layerPortKind[0] = kind;
            c->layerPort[0] = port;
            c->layerPortId[0] = 0;
        }
    }
    RestoreMidiInputPorts(input);
    RebuildPluginTable();
    RebindAllChannelOutputLayers();
    if (updatePluginRouting) UpdatePluginOutputRouting();
    else RebuildMixerChannelMap();
    LockMixerTable();
    FitMixerWindowHeight();
}

void UngroupSelectedChannels()
{
    // UnlinkChannelFromGroup takes no argument and works on the current channel, so each selected
    // channel becomes current in turn and the user's own is put back afterwards.
    const UInt32 saved = gCurrentChannel;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        if (!IsChannelSelected(i)) continue;
        gCurrentChannel = i;
        UnlinkChannelFromGroup();
    }
    gCurrentChannel = saved;
    MarkDocumentDirty();
}

// Sets or clears the flag instead of toggling it, so selected channels with mixed settings all end
// up the same.
void SetSelectedFaderPolarity(bool negative)
{
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        if (!IsChannelSelected(i)) continue;
        MixerChannel* c = MixerChannelAt(i);
        c->switches = static_cast<UInt8>(negative ? c->switches | kChannelGroupInverted : c->switches & ~kChannelGroupInverted);
    }
    MarkDocumentDirty();
}
