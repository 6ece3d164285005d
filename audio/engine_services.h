#pragma once
// The least of the audio engine that the song model reads: the engine's mode word.

#include "platform/toolbox/MacTypes.h"

extern SInt16 gEngineMode;  // 0 = off

// Arms the current section's record track again after the song changed (57: nothing to arm,
// which is not an error). Until the recorder exists it only counts its calls and gives 57.
OSErr RearmRecordTrack();
extern UInt32 gRecordTrackRearms;
#include <atomic>

// The audio engine's sample position (frames since the run started) and its sample rate, read
// by the MIDI engine when it follows the audio side; the output offset in milliseconds.
extern std::atomic<SInt64> gEngineSamplePosition;
extern double gEngineSampleRate;
extern SInt32 gAudioOutputOffsetMs;
