#pragma once
// The least of the track expand operations that the Standard MIDI File import needs: the MIDI
// channel a track's events use, and the binding of a track to the main mixer channel that
// plays its output. The expand operations proper replace this file.

#include "platform/toolbox/MacTypes.h"

// The one MIDI channel (0..15) of the current track's channel events; 255 when it has none,
// -1 when they use two or more.
SInt16 SingleChannelOfTrack();
// Whether main mixer channel `index` plays port kind, port and MIDI channel (its layer 0).
bool IsMixerChannelOnOutput(UInt32 index, UInt8 portChannel, UInt8 midiChannel, UInt8 portKind);
// Binds the current track to the first main mixer channel on its output (port kind +58, port
// +17, MIDI channel +70). True when one was found.
bool BindToMatchingMixerChannel();
// Binds the current track to main mixer channel `index`.
void BindTrackToMixerChannel(UInt32 index);
