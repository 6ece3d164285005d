#pragma once
// MIDI messages, output ports and their send routines, and the document's table of MIDI
// output ports. Everything the engine sends goes out as a MidiMessage handed to the send
// routine of a port together with the port number.

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/toolbox/MacTypes.h"
#include "platform/winmm/MMSystem.h"

struct MidiMessage {
    UInt8 marker = 0x80;
    UInt8 length = 9;   // 6 + number of data bytes
    UInt32 time = 0;
    UInt8 data[3] = {0, 0, 0};
};

using PortSendRoutine = void (*)(MidiMessage* message, UInt8 port);

// Port kinds that the engine itself routes.
constexpr UInt8 kPortKindPlugin = 20;
constexpr UInt8 kPortKindReWire = 21;
constexpr UInt8 kPortKindMidiDevice = 22;

// One entry of the MIDI output-port table (64 bytes; multi-byte fields in host order in
// memory, big-endian in the song file).
struct MidiOutPort {
    UInt8 id[2];            // 0: low 16 bits of the device-name hash; 0 ends the used part
    UInt8 origin[2];        // 2: -2 made from a device, -1 reset
    UInt8 deviceNumber;     // 4
    UInt8 kindCode;         // 5
    UInt8 name[32];         // 6: length-prefixed, at most 31 characters
    UInt8 channelMask[2];   // 38
    UInt8 state;            // 40
    UInt8 flags;            // 41: bit 0 new, bit 2 used since opened
    UInt8 hash[4];          // 42
    UInt8 reserved46[4];    // 46
    UInt8 altIdentity[4];   // 50
    UInt8 reserved54[2];    // 54
    UInt8 handle[4];        // 56: 0xFFFFFFFF when not open, else a marker (the live handle is kept aside)
    UInt8 reserved60[4];    // 60
};
static_assert(sizeof(MidiOutPort) == 64);
constexpr int kMidiPortTableEntries = 128;
constexpr UInt32 kMidiPortTableBytes = 64 * kMidiPortTableEntries;
constexpr UInt8 kPortUsedFlag = 0x04;
constexpr UInt8 kPortNewFlag = 0x01;

// Field access of a port entry.
UInt16 PortId(const MidiOutPort& p);
void SetPortId(MidiOutPort& p, UInt16 id);
UInt16 PortChannelMask(const MidiOutPort& p);
void SetPortChannelMask(MidiOutPort& p, UInt16 mask);
UInt32 PortHash(const MidiOutPort& p);
void SetPortHash(MidiOutPort& p, UInt32 hash);
UInt32 PortAltIdentity(const MidiOutPort& p);
bool PortIsOpen(const MidiOutPort& p);

// The table (the document's port-table handle) and its live handles.
MidiOutPort* GetMidiPortTable();
extern UInt32 gValidMidiPorts;                       // entries in use
extern HMIDIOUT gMidiPortHandles[kMidiPortTableEntries];  // open output of entry i, or null

// The critical section around every WinMM output call of the engine.
extern std::mutex gMidiOutLock;

void SendMidiMessage(PortSendRoutine routine, UInt8 port, UInt8 status, UInt8 data1, UInt8 data2);
void SendMidiRealtime(PortSendRoutine routine, UInt8 byte);
void CallSendRoutine(MidiMessage* message, PortSendRoutine routine, UInt8 port);
PortSendRoutine GetPortSendRoutine(UInt8 kind);
void SendNothing(MidiMessage* message, UInt8 port);

void SendToMidiPort(MidiMessage* message, UInt8 port);
void SendToAllMidiOuts(MidiMessage* message, UInt8 port);
void SendToMatchingMidiOuts(MidiMessage* message, bool usedOnly);
void SustainOffAllChannels();
MMRESULT SendShortMidiOut(const MidiMessage* message, HMIDIOUT handle);

// Stored port codes of older set-ups become the kinds in use now.
void NormalizeOutputPort(UInt8* kind, UInt8* port, UInt8 channel);
extern UInt8 gLegacyPortNumbering;     // the document numbers ports the old way
extern UInt8 gDefaultAudioPortKind;    // what kind 19 stands for
extern UInt8 gSecondSerialHasCables;   // the second serial port has cable numbers
extern UInt32 gMidiOutDeviceCount;     // output devices present

// Table accessors.
void GetMidiPortIdAndChannels(UInt32 index, UInt16* id, UInt16* channels);
bool FindMidiPortById(UInt16 id, UInt32* index);
UInt16 MapDeviceToPortId(UInt32 device);
UInt32 CountMidiPorts(bool all);
bool IsMidiPortOpen(UInt32 index);
HMIDIOUT GetMidiPortHandleById(UInt16 id);
