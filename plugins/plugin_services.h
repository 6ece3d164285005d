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

UInt32 CountMixerChannels();
// A channel's volume 0..127; -1 means the master (the last channel); 127 without a mixer.
SInt16 GetChannelVolume(SInt32 channel);
// Disposes every channel's SysEx records and audio state, and the table.
void DisposeMixerChannelData();
// Rescales the channels' tick value (+62) after a resolution change.
void RescaleMixerTimeValues();
