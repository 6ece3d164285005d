#pragma once
// The least of the mixer that the song model and the song file need: the mixer table of
// 256-byte channel records (main channels, aux busses, the master last). The mixer proper
// replaces this file.

#include "platform/toolbox/MacTypes.h"

constexpr Size kMixerChannelSize = 256;
constexpr int kMixerSysEx1 = 34;
constexpr int kMixerSysEx2 = 42;
constexpr int kMixerVolume = 82;
constexpr int kMixerAudioState = 244;

extern Handle gMixerTable;

// Fields of a channel record that the MIDI engine reads and writes.
constexpr int kMixerSwitches = 0;        // bit 0 on
constexpr int kMixerLayerMask = 1;       // bit n: output layer n in use
constexpr int kMixerProgram = 5;         // program last sent (255 none)
constexpr int kMixerOptions = 6;         // bit 2: a MIDI volume reached the channel
constexpr int kMixerLayerChannel = 24;   // 8 bytes: MIDI channel of each layer
constexpr int kMixerLayerPort = 66;      // 8 bytes: port number of each layer
constexpr int kMixerLayerKind = 74;      // 8 bytes: port kind of each layer
constexpr int kMixerPan = 86;            // 0..127, 64 centre
constexpr int kMixerControlSwitches = 88;  // bits 5 and 6: bank LSB and MSB received
constexpr int kMixerBankReceived = 164;  // s16: 14-bit bank written by the player
constexpr int kMixerLayers = 8;

// The record of a channel, or null beyond the table.
unsigned char* MixerChannelRecord(UInt32 index);

// The send routine bound to a channel's output layer. The record's own routine slots are four
// bytes wide, too narrow for a pointer here, so the live routines are kept beside the table;
// null means the layer uses the routine of its port kind.
struct MidiMessage;
using PortSendRoutine = void (*)(MidiMessage* message, UInt8 port);
constexpr UInt32 kMaxMixerChannels = 256;
PortSendRoutine GetMixerLayerRoutine(UInt32 channel, int layer);
void SetMixerLayerRoutine(UInt32 channel, int layer, PortSendRoutine routine);
void ClearMixerLayerRoutines();

UInt32 CountMixerChannels();
// A channel's volume 0..127; -1 means the master (the last channel); 127 without a mixer.
SInt16 GetChannelVolume(SInt32 channel);
// Disposes every channel's SysEx records and audio state, and the table.
void DisposeMixerChannelData();
// Rescales the channels' tick value (+62) after a resolution change.
void RescaleMixerTimeValues();

// The mixer switch byte: bit 0 automation playback, bit 1 automation recording, bit 2 the
// master channel's hold flag.
extern UInt8 gMixerAutomationSwitches;
// The master channel's volume (0..127), the gain derived from it (volume x 4096 / 127,
// rounded; 4096 is unity) and the level the engine channel gains use (4096 is unity).
extern SInt16 gMasterVolume;
extern SInt32 gMasterGain;
extern SInt32 gMasterLevel;
// Sets the master channel's volume and derives its gain and level; true when it changed.
bool SetMasterVolume(SInt16 volume);
