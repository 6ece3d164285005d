#pragma once
// The least of the mixer's values that the song model and the MIDI engine need: a channel's
// volume and the master volume with its gain. The mixer proper replaces this file.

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
