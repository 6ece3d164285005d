#pragma once
// The least of the audio engine that the song model reads: the engine's mode word.

#include "platform/toolbox/MacTypes.h"

extern SInt16 gEngineMode;  // 0 = off

#include <atomic>

// The audio engine's sample position (frames since the run started) and its sample rate, read
// by the MIDI engine when it follows the audio side; the output offset in milliseconds.
extern std::atomic<SInt64> gEngineSamplePosition;
extern double gEngineSampleRate;
extern SInt32 gAudioOutputOffsetMs;
