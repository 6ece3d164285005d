/*
 * Carries MIDI messages to output ports and answers lookups in the document's port table. A caller
 * gets a send routine for a port kind from GetPortSendRoutine, and SendMidiMessage or
 * SendMidiRealtime builds the message and hands it to that routine. For MIDI device ports the path
 * goes on through SendToMidiPort, which settles on an open entry, to SendShortMidiOut, which holds
 * gMidiOutLock around the WinMM call. Entry i of the table and gMidiPortHandles[i] belong
 * together: the table says whether the port counts as open, the array holds the handle to send on.
 */
#include "midi/MidiMessages.h"

#include "audio/AudioDriver.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"

#include <cstring>

#include "platform/toolbox/MacMemory.h"

#include "midi/MidiDevices.h"
#include "songdb/SongModel.h"

UInt32 gValidMidiPorts = 0;
HMIDIOUT gMidiPortHandles[kMidiPortTableEntries] = {};
std::mutex gMidiOutLock;

namespace {

// Port entries keep multi-byte fields as byte arrays, so values are copied out with memcpy, which
// needs no alignment.
template <typename T>
T Load(const UInt8* b)
{
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

template <typename T>
void Store(UInt8* b, T v)
{
    std::memcpy(b, &v, sizeof v);
}

}  // namespace

UInt16 PortId(const MidiOutPort& p) { return Load<UInt16>(p.id); }
void SetPortId(MidiOutPort& p, UInt16 id) { Store(p.id, id); }
UInt16 PortChannelMask(const MidiOutPort& p) { return Load<UInt16>(p.channelMask); }
void SetPortChannelMask(MidiOutPort& p, UInt16 mask) { Store(p.channelMask, mask); }
UInt32 PortHash(const MidiOutPort& p) { return Load<UInt32>(p.hash); }
void SetPortHash(MidiOutPort& p, UInt32 hash) { Store(p.hash, hash); }
UInt32 PortAltIdentity(const MidiOutPort& p) { return Load<UInt32>(p.altIdentity); }
// Tests the marker in the entry, not a usable handle; a sender also has to check gMidiPortHandles
// for null.
bool PortIsOpen(const MidiOutPort& p) { return Load<UInt32>(p.handle) != 0xFFFFFFFFu; }

// Gives null unless the block holds all 128 entries (8192 bytes), so callers may index any entry
// below kMidiPortTableEntries without a size check of their own.
MidiOutPort* GetMidiPortTable()
{
    Handle h = gSongHeader.portTable.get();
    if (!h || !*h || GetHandleSize(h) < static_cast<Size>(kMidiPortTableBytes)) return nullptr;
    return reinterpret_cast<MidiOutPort*>(*h);
}

void CallSendRoutine(MidiMessage* message, PortSendRoutine routine, UInt8 port)
{
    if (routine) routine(message, port);
}

void SendMidiMessage(PortSendRoutine routine, UInt8 port, UInt8 status, UInt8 data1, UInt8 data2)
{
    MidiMessage m;
    m.length = 9;
    m.data[0] = status;
    m.data[1] = data1;
    m.data[2] = data2;
    CallSendRoutine(&m, routine, port);
}

void SendMidiRealtime(PortSendRoutine routine, UInt8 byte)
{
    MidiMessage m;
    m.length = 7;
    m.data[0] = byte;
    CallSendRoutine(&m, routine, 0);
}

// Stands in for a missing routine, so that GetPortSendRoutine never returns null.
void SendNothing(MidiMessage*, UInt8) {}

// Plug-in and ReWire ports belong to the plug-in host; until it routes them they take nothing.
PortSendRoutine GetPortSendRoutine(UInt8 kind)
{
    if (kind == kPortKindMidiDevice) return SendToMidiPort;
    if (kind == kPortKindPlugin) return SendToPluginPort;
    if (kind == kPortKindReWire) return SendToReWirePort;
    // Any other kind is the MIDI port of the audio driver whose id it is, when one is listed.
    if (AudioDriver* d = FindAudioDriverById(kind); d && d->SendMidi) return d->SendMidi;
    return SendNothing;
}

MMRESULT SendShortMidiOut(const MidiMessage* message, HMIDIOUT handle)
{
    // The status goes in the low byte and the data bytes above it: 0x90, 60, 100 becomes
    // 0x00643C90. A message of length 7 sends its status byte alone.
    DWORD word = message->data[0];
    if (message->length >= 8) word |= static_cast<DWORD>(message->data[1]) << 8;
    if (message->length >= 9) word |= static_cast<DWORD>(message->data[2]) << 16;
    std::lock_guard<std::mutex> hold(gMidiOutLock);
    return midiOutShortMsg(handle, word);
}

void SendToMidiPort(MidiMessage* message, UInt8 port)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table || port >= gValidMidiPorts) return;
    // A port the song names that is not here plays on the first open one.
    if (!PortIsOpen(table[port]) || !gMidiPortHandles[port]) {
        UInt32 open = 0;
        while (open < gValidMidiPorts && (!PortIsOpen(table[open]) || !gMidiPortHandles[open])) ++open;
        if (open == gValidMidiPorts) return;
        port = static_cast<UInt8>(open);
    }
    MidiOutPort& entry = table[port];
    HMIDIOUT h = gMidiPortHandles[port];
    // The flag goes on the port that really gets the message, after any substitution, so
    // SustainOffAllChannels later reaches the device that played.
    entry.flags |= kPortUsedFlag;
    SendShortMidiOut(message, h);
}

// Ignores the port number, which lets it serve as a PortSendRoutine that feeds the sync output
// slots.
void SendToAllMidiOuts(MidiMessage* message, UInt8)
{
    for (int i = 0; i < kSyncOutputSlots; ++i) {
        HMIDIOUT h = GetSyncOutputHandle(i);
        if (h) SendShortMidiOut(message, h);
    }
}

void SendToMatchingMidiOuts(MidiMessage* message, bool usedOnly)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table) return;
    // The low four bits of the status pick the mask bit: 0xB3 is channel index 3 and tests 0x0008.
    const UInt16 bit = static_cast<UInt16>(1u << (message->data[0] & 0x0F));
    for (UInt32 i = 0; i < gValidMidiPorts && i < kMidiPortTableEntries; ++i) {
        MidiOutPort& e = table[i];
        if (!PortIsOpen(e) || !gMidiPortHandles[i]) continue;
        if (!(PortChannelMask(e) & bit)) continue;
        if (usedOnly && !(e.flags & kPortUsedFlag)) continue;
        SendShortMidiOut(message, gMidiPortHandles[i]);
    }
}

// Sends controller 64 (sustain) with value 0 on each channel, limited to ports that have been
// played on since they were opened.
void SustainOffAllChannels()
{
    for (UInt8 ch = 0; ch < 16; ++ch) {
        MidiMessage m;
        m.data[0] = static_cast<UInt8>(0xB0 | ch);
        m.data[1] = 64;
        m.data[2] = 0;
        SendToMatchingMidiOuts(&m, true);
    }
}

void GetMidiPortIdAndChannels(UInt32 index, UInt16* id, UInt16* channels)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table || index >= kMidiPortTableEntries) {
        *id = 0;
        *channels = 0;
        return;
    }
    *id = PortId(table[index]);
    *channels = PortChannelMask(table[index]);
}

// The search ends at the first entry with id 0. When nothing is found, index is left unwritten, so
// the result must be tested before it is used.
bool FindMidiPortById(UInt16 id, UInt32* index)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table) return false;
    for (UInt32 i = 0; i < kMidiPortTableEntries && PortId(table[i]); ++i) {
        if (PortId(table[i]) == id) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Closed entries are passed over even if their device number matches; 0 means no open port has
// this device.
UInt16 MapDeviceToPortId(UInt32 device)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table) return 0;
    for (UInt32 i = 0; i < gValidMidiPorts; ++i)
        if (PortIsOpen(table[i]) && table[i].deviceNumber == device) return PortId(table[i]);
    return 0;
}

UInt32 CountMidiPorts(bool all)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table) return 0;
    UInt32 n = 0;
    for (UInt32 i = 0; i < kMidiPortTableEntries && PortId(table[i]); ++i)
        if (all || PortIsOpen(table[i])) ++n;
    return n;
}

// An index beyond the table counts as open, while an unused entry, a closed one or a missing table
// does not.
bool IsMidiPortOpen(UInt32 index)
{
    if (index >= kMidiPortTableEntries) return true;
    MidiOutPort* table = GetMidiPortTable();
    return table && PortId(table[index]) && PortIsOpen(table[index]);
}

// Can give null for a known id too, when that entry has no live output.
HMIDIOUT GetMidiPortHandleById(UInt16 id)
{
    UInt32 index;
    if (!FindMidiPortById(id, &index)) return nullptr;
    return gMidiPortHandles[index];
}
