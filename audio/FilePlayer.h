#pragma once
// The jukebox's file player: a run of the engine (mode 4) with one channel whose source halves
// a routine of the player fills, on the engine worker as the render uses them up. It plays
// through the driver's first output pair at unity gain, or through a mixer strip.

#include "audio/EngineChannel.h"

struct AudioDriver;

// The frames of one source half of the player's channel.
UInt32 FilePlayerHalfFrames(const EngineChannel* channel);
// Builds the channel (`channels` 1 or 2), fills both halves with `refill`, arms `driver` and
// starts it. Any run before it stops first. The channel is given back in `channel`. With a
// mixer channel (a main strip's index) the player plays on its output pair and follows its
// volume and pan; without one (-1) it plays on the first pair at unity.
OSErr StartFilePlayer(AudioDriver* driver, RefillRoutine refill, SInt32 channels, EngineChannel** channel,
                      SInt32 mixerChannel = -1);
// The player's run is the one the engine plays.
bool FilePlayerRunning();
