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
