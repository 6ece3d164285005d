#pragma once
// The least of the audio engine that the song model reads: the engine's mode word.

#include "platform/toolbox/MacTypes.h"

extern SInt16 gEngineMode;  // 0 = off

// Switches the audio engine off before the song goes or the program quits. The engine never
// runs yet, so there is nothing to stop.
void StopAudioEngine();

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

// The audio engine's channels as the master volume reaches them: the channel volume (a gain,
// 32768 unity), its pan (0..127, 64 centre) and the left and right gains the MIDI engine
// derives from them and the master level. Engine channels first, then the aux busses.
struct EngineChannel {
    bool on = false;
    SInt32 volume = 32768;
    UInt8 pan = 64;
    SInt32 left = 0;
    SInt32 right = 0;
};
constexpr UInt32 kMaxEngineChannels = 256;
extern EngineChannel gEngineChannels[kMaxEngineChannels];
extern UInt32 gEngineChannelCount;

// The state of the scrub key (S) that the engine noted last, and the re-cue of an audio
// channel's playback at a sample position in a cue mode.
extern bool gEngineScrubKeyDown;
SInt64 GetEngineSamplePosition();
OSErr RecueEngineChannel(UInt32 channel, SInt16 mode, SInt64 position);
extern UInt32 gEngineRecues;
extern SInt16 gEngineLastRecueMode;

// The mixer channel that best matches an output (port kind, port, MIDI channel): here the first
// main channel whose first layer is on exactly that output; -1 when none.
SInt32 FindMixerChannelForOutput(UInt8 kind, UInt8 port, UInt8 channel, SInt32 mode);
