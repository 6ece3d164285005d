#pragma once
// The least of the audio engine's record track, scrub and mixer look-ups that other subsystems
// call before those parts of the engine exist.

#include "platform/toolbox/MacTypes.h"

// Arms the current section's record track again after the song changed (57: nothing to arm,
// which is not an error). Until the recorder exists it only counts its calls and gives 57.
OSErr RearmRecordTrack();
extern UInt32 gRecordTrackRearms;

// The state of the scrub key (S) that the engine noted last, and the re-cue of an audio
// channel's playback at a sample position in a cue mode.
extern bool gEngineScrubKeyDown;
SInt64 GetEngineSamplePosition();
OSErr RecueEngineChannel(UInt32 channel, SInt16 mode, SInt64 position);
extern UInt32 gEngineRecues;
extern SInt16 gEngineLastRecueMode;

// An audio channel object as the mixer reaches it: the engine's flag byte (clear while the
// mixer owns the channel's routing) and the mixer channel it plays through (-1 none). The
// walker goes over the track slots, the aux busses and the master until fn gives non-zero; the
// engine's channels are made again from the tracks at every run, so there are none between runs.
struct AudioChannelLink {
    UInt8 engineFlags = 0;
    SInt16 mixerIndex = -1;
};
using AudioChannelFn = SInt32 (*)(AudioChannelLink* channel, void* arg);
SInt32 ForEachAudioChannel(AudioChannelFn fn, void* arg);
