#pragma once
// The least of the plug-in host that the song model and the MIDI engine need: the plug-in
// outputs and audio channel objects the output commands walk, the metronome's channel and the
// Effects window's sizing. The plug-in host proper replaces this file.

#include "platform/toolbox/MacTypes.h"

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
