#pragma once
// The mixer channel record: one 256-byte record per mixer strip, kept in the mixer table (main
// channels, then the aux busses, then the master) and stored in the song file as it lies in
// memory (big-endian in the file). Both engines and the mixer read these records directly, so
// every field sits at a fixed offset: fields are byte arrays read through memcpy (alignment 1,
// no padding), and the offsets other code relies on are checked below.

#include <cstddef>

#include "songdb/SongRecords.h"

// One of a channel's eight sends to the aux busses.
struct MixerSend {
    FS16 level;                   // 0: 0..127
    UInt8 pan;                    // 2: 64 centre
    UInt8 switches;               // 3: low nibble the aux bus fed; kSend... bits
};
static_assert(sizeof(MixerSend) == 4);

constexpr int kMixerLayers = 8;

struct MixerChannel {
    UInt8 switches;               // 0: kChannel... bits
    UInt8 layerMask;              // 1: bit n: output layer n in use
    UInt8 bendRange;              // 2: pitch-bend range in semitones, 2 by default
    UInt8 faderController;        // 3: controller the fader sends on a MIDI channel, 7 by default
    UInt8 pendingVolume;          // 4: a volume from automation playback, applied at idle
    UInt8 program;                // 5: program last sent, 255 none
    UInt8 options;                // 6: kChannelMute, kChannelSolo, kChannelPendingVolume, ...
    UInt8 name[16];               // 7: length-prefixed, at most 15 characters
    UInt8 meterActive;            // 23
    UInt8 layerChannel[8];        // 24: MIDI channel of each output layer
    UInt8 groupPrev;              // 32: 1-based index of the previous member of its group, 0 none
    UInt8 groupNext;              // 33: 1-based index of the next member, 0 none
    HandleSlot knobSysEx;         // 34: SysEx template the pan knob sends
    HandleSlot faderSysEx;        // 42: SysEx template the fader sends
    HandleSlot markers;           // 50
    FS16 faderCapTop;             // 58: where the fader cap was last drawn
    UInt8 kept60[2];              // 60
    FU16 tickValue;               // 62: a length in ticks, rescaled with the resolution
    UInt8 kept64[2];              // 64
    UInt8 layerPort[8];           // 66: output port number of each layer
    UInt8 layerPortKind[8];       // 74: output port kind of each layer (22 a MIDI device)
    FS16 volume;                  // 82: 0..127
    UInt8 group;                  // 84: fader group 1..31, 0 none
    UInt8 knobController;         // 85: controller the pan knob sends, 10 by default
    UInt8 pan;                    // 86: 0..127, 64 centre
    UInt8 pendingPan;             // 87: bit 7 set: a pan from automation playback in the low bits
    UInt8 controlSwitches;        // 88: kChannelBank... bits and the user markers
    UInt8 pendingProgram;         // 89
    FU16 layerPortId[8];          // 90: identity of each layer's MIDI port, 0 none
    FS16 bank;                    // 106: bank used to look up program names
    UInt8 kept108[8];             // 108
    FS32 clipHoldUntil;           // 116: tick count until which the clip light stays lit
    UInt8 clipLit;                // 120
    UInt8 kept121;                // 121
    FS16 meterAccumLeft;          // 122
    FS16 meterPeakLeft;           // 124
    FS16 meterAccumRight;         // 126
    MixerSend sends[8];           // 128
    UInt8 kept160[4];             // 160
    FS16 bankReceived;            // 164: 14-bit bank written by the MIDI player
    UInt8 kept166[2];             // 166
    FS32 gain;                    // 168: 0..32768, the gain of the clamped volume
    UInt8 kept172[4];             // 172
    FS16 meterPeakRight;          // 176
    UInt8 kept178[2];             // 178
    // 180: four bytes per layer where the send routine of the layer is cached. Four bytes hold
    // no pointer here, so the live routines are kept beside the table; these words stay 0 in
    // memory and in files.
    UInt8 layerSendRoutine[8][4];
    UInt8 kept212[32];            // 212
    HandleSlot audioState;        // 244: the channel's audio state (plug-in chain, automation)
    FU16 stripPosition;           // 252: position among the shown strips
    UInt8 hidden;                 // 254: non-zero: the strip is hidden
    UInt8 kept255;                // 255
};
static_assert(sizeof(MixerChannel) == 256 && alignof(MixerChannel) == 1);
static_assert(offsetof(MixerChannel, name) == 7);
static_assert(offsetof(MixerChannel, layerChannel) == 24);
static_assert(offsetof(MixerChannel, knobSysEx) == 34);
static_assert(offsetof(MixerChannel, faderSysEx) == 42);
static_assert(offsetof(MixerChannel, markers) == 50);
static_assert(offsetof(MixerChannel, tickValue) == 62);
static_assert(offsetof(MixerChannel, layerPort) == 66);
static_assert(offsetof(MixerChannel, layerPortKind) == 74);
static_assert(offsetof(MixerChannel, volume) == 82);
static_assert(offsetof(MixerChannel, pan) == 86);
static_assert(offsetof(MixerChannel, controlSwitches) == 88);
static_assert(offsetof(MixerChannel, layerPortId) == 90);
static_assert(offsetof(MixerChannel, bank) == 106);
static_assert(offsetof(MixerChannel, clipHoldUntil) == 116);
static_assert(offsetof(MixerChannel, meterAccumLeft) == 122);
static_assert(offsetof(MixerChannel, sends) == 128);
static_assert(offsetof(MixerChannel, bankReceived) == 164);
static_assert(offsetof(MixerChannel, gain) == 168);
static_assert(offsetof(MixerChannel, meterPeakRight) == 176);
static_assert(offsetof(MixerChannel, layerSendRoutine) == 180);
static_assert(offsetof(MixerChannel, audioState) == 244);
static_assert(offsetof(MixerChannel, stripPosition) == 252);
static_assert(offsetof(MixerChannel, hidden) == 254);

constexpr Size kMixerChannelSize = sizeof(MixerChannel);

// Bits of MixerChannel::switches (+0).
constexpr UInt8 kChannelOn = 0x01;            // not muted by mute or solo
constexpr UInt8 kChannelAuxBus = 0x04;        // the record is an aux bus
constexpr UInt8 kChannelRemovalMark = 0x10;   // marked for removal by the next routing refresh
constexpr UInt8 kChannelInUse = 0x40;         // the master has been prepared
constexpr UInt8 kChannelChanged = 0x80;       // changed (or selected in the mixer)

// Bits of MixerChannel::options (+6).
constexpr UInt8 kChannelProgramsFromOne = 0x02;
constexpr UInt8 kChannelPendingVolume = 0x04;  // a MIDI volume reached the channel
constexpr UInt8 kChannelMute = 0x40;
constexpr UInt8 kChannelSolo = 0x80;

// Bits of MixerChannel::controlSwitches (+88).
constexpr UInt8 kChannelLevelMarker = 0x01;
constexpr UInt8 kChannelPanMarker = 0x02;
constexpr UInt8 kChannelBankLsbReceived = 0x20;
constexpr UInt8 kChannelBankMsbReceived = 0x40;

// Bits of MixerSend::switches.
constexpr UInt8 kSendBusMask = 0x0F;
constexpr UInt8 kSendOn = 0x10;
constexpr UInt8 kSendSolo = 0x20;
constexpr UInt8 kSendPostFader = 0x40;
constexpr UInt8 kSendMute = 0x80;

// More bits of the switches and options the mixer's operations use.
constexpr UInt8 kChannelGroupInverted = 0x02;  // switches: moves against its group
constexpr UInt8 kChannelSelected = 0x80;       // switches: the strip is selected
constexpr UInt8 kChannelLinkedByOutput = 0x10; // options: shares its output with its group
constexpr UInt8 kMaxGroupNumber = 31;
