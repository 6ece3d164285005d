#pragma once
// The least of the mixer and the plug-in host that the song model and the MIDI engine need: a
// channel's volume and the master volume with its gain, a channel's plug-in and audio driver,
// moving a channel, the plug-in outputs and audio channel objects the output commands walk,
// the metronome's channel and the Effects window's sizing. The mixer and the plug-in host
// proper replace this file.

#include "platform/toolbox/MacTypes.h"

// A channel's volume 0..127; -1 means the master (the last channel); 127 without a mixer.
SInt16 GetChannelVolume(SInt32 channel);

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

struct MixerChannel;

// The first plug-in of a channel's chain: here the chain block of its audio state (stored data
// or live), null when it has none.
const void* GetChannelPlugin(const MixerChannel* channel);
// The audio driver a channel's first output layer plays through: the driver whose id is the
// layer's port kind; null for MIDI outputs.
struct AudioDriver;
AudioDriver* GetChannelAudioDriver(const MixerChannel* channel);
// Moves the record at `from` to `to`, the records between them shifting by one, with the send
// routines bound beside the table; the channel links are renumbered afterwards with
// RenumberChannelLinks.
void MoveMixerChannel(UInt32 from, UInt32 to);
void RenumberChannelLinks();
extern UInt32 gChannelLinkRenumberings;

// The outputs of a plug-in instrument (the current track's when `instance` is null), each
// given as a port kind, port and MIDI channel. No plug-in plays yet, so there are none.
using PluginOutputFn = void (*)(void* arg, UInt8 kind, UInt8 port, UInt8 channel);
void ForEachPluginOutput(const void* instance, PluginOutputFn fn, void* arg);

// An audio channel object as the mixer reaches it: the engine's flag byte (clear while the
// mixer owns the channel's routing) and the mixer channel it plays through (-1 none). The
// walker goes over the track slots, the aux busses and the master until fn gives non-zero; the
// audio engine has none yet.
struct AudioChannelLink {
    UInt8 engineFlags = 0;
    SInt16 mixerIndex = -1;
};
using AudioChannelFn = SInt32 (*)(AudioChannelLink* channel, void* arg);
SInt32 ForEachAudioChannel(AudioChannelFn fn, void* arg);

// The channel the metronome plays through (-1 when none) and its plug-in (null).
const void* GetMetronomeChannel(SInt32* index);

// Sizes the Effects window to its plug-in rows, noting it in the document's flags.
void SizeEffectsWindowToRows();
extern UInt32 gEffectsWindowSizings;
