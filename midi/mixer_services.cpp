/*
 * Builds default channel records, appends them to the mixer table and takes marked main channels
 * out of it. The table is one resizable block holding the main channels first, then the aux
 * busses, then the master, so a removal has to close the gap in front of that tail. Both table
 * changes run with the MIDI input ports paused and end by rebuilding the controller routing.
 */
#include "midi/mixer_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/AudioDriver.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

void InitMixerChannel(MixerChannel* c, UInt8 midiChannel, UInt8 portKind, UInt8 port, const char* name, UInt16 portId)
{
    std::memset(c, 0, sizeof *c);
    c->layerPortId[0] = portId;
    c->layerPort[0] = port;
    c->layerPortKind[0] = portKind;
    c->layerChannel[0] = static_cast<UInt8>(midiChannel & (FindAudioDriverById(portKind) ? 63 : 15));
    c->volume = 127;
    c->knobController = 10;
    c->pan = 64;
    c->switches = kChannelOn;
    c->bendRange = 2;
    c->faderController = 7;
    c->program = 255;
    for (MixerSend& s : c->sends) {
        s.pan = 64;
        s.switches = 0x50;
    }
    char base[16];
    std::snprintf(base, sizeof base, "%.12s", name && *name ? name : portKind == 20 ? "Plug-in" : "MIDI");
    // Trailing blanks and dashes go before the channel is added: "Grand Piano Left" is cut to
    // "Grand Piano ", trimmed, and becomes "Grand Piano-1" on channel 0. At most 12 characters, a
    // dash and two digits make 15, which fits behind the length byte.
    for (size_t n = std::strlen(base); n > 0 && (base[n - 1] == ' ' || base[n - 1] == '-'); --n) base[n - 1] = 0;
    char full[24];
    const int n = std::snprintf(full, sizeof full, "%s-%u", base, static_cast<unsigned>(c->layerChannel[0] + 1));
    c->name[0] = static_cast<UInt8>(std::min(n, 15));
    std::memcpy(c->name + 1, full, c->name[0]);
    c->layerMask = portKind == 11 ? 0 : 1;
}

OSErr AddMixerChannel(const MixerChannel* channel)
{
    if (!gMixerTable && EnsureMasterChannel() != noErr) return memFullErr;
    const UInt8 input = PauseMidiInputPorts();
    const UInt32 main = gMainChannelCount;
    const UInt32 current = gCurrentChannel;
    const OSErr err = ResizeMixerTable(static_cast<SInt16>(main + 1));
    // The record's address is looked up after the resize, as growing may move the block.
    if (err == noErr && gMainChannelCount == main + 1) std::memcpy(MixerChannelAt(main), channel, sizeof *channel);
    gCurrentChannel = current;
    RestoreMidiInputPorts(input);
    RebuildControllerRouting();
    return err;
}

namespace {

// Carries the flag bit to the track callback, since the section and track walks are given no
// context pointer.
UInt8 gRemovalBit = 0;

void RemapTrackReferences(void*)
{
    TrackRecord* t = gCurrentTrack;
    if (!(t->playFlags & kTrackBound)) return;
    const int layers = std::min<int>(t->layerCount, kMixerLayers);
    for (int layer = 0; layer < layers; ++layer) RemapTrackLayerChannel(layer, gRemovalBit, -1);
}

void RemapSectionReferences(void*)
{
    if (IsSectionLinked()) return;
    ForEachTrack(RemapTrackReferences, nullptr);
}

}  // namespace

void RefreshMixerRouting(UInt8 bit)
{
    if (CountMixerChannelsWithFlag(bit) == 0) {
        RebuildControllerRouting();
        return;
    }
    MarkDocumentDirty();
    const UInt8 input = PauseMidiInputPorts();
    gRemovalBit = bit;
    if (PushSongContext() == noErr) {
        // References are remapped while the marked records are still in place; once the table is
        // compacted the old indices would name other channels.
        ForEachSectionDeep(RemapSectionReferences, nullptr);
        PopSongContext();
    }
    // The marked channels go, the records after each moving down; one main channel stays.
    const UInt32 main = gMainChannelCount;
    UInt32 kept = 0;
    for (UInt32 i = 0; i < main; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        // If every main channel is marked, nothing has been kept on reaching the last one, so that
        // one survives.
        const bool last = i + 1 == main && kept == 0;
        if ((c->switches & (1u << bit)) && !last) {
            DisposeChannelData(c);
            continue;
        }
        // With three channels and the middle one marked, record 2 moves to slot 1 and `kept` ends
        // at 2.
        if (kept != i) std::memcpy(MixerChannelAt(kept), c, sizeof *c);
        ++kept;
    }
    // The aux busses and the master follow the kept main channels.
    const UInt32 tail = gAuxChannelCount + 1;
    // Source and target can overlap when few channels go, hence memmove.
    std::memmove(MixerChannelAt(kept), MixerChannelAt(main), tail * kMixerChannelSize);
    LockMixerTable();
    // A locked block shrinks in place, so the engine never sees it move.
    SetHandleSize(gMixerTable, static_cast<Size>(kept + tail) * kMixerChannelSize);
    CountMixerChannels();
    LockMixerTable();
    // Must follow the recount, because it compares with the new number of main channels.
    if (gCurrentChannel >= gMainChannelCount) gCurrentChannel = 0;
    RestoreMidiInputPorts(input);
    RebuildControllerRouting();
}

UInt32 gKeyboardWindowRefreshes = 0;
void RefreshKeyboardWindow() { ++gKeyboardWindowRefreshes; }
