#pragma once
// The jukebox's file player: a run of the engine (mode 4) with one channel whose source halves
// a routine of the player fills, on the engine worker as the render uses them up. It plays
// through the driver's first output pair at unity gain.

#include "audio/EngineChannel.h"

struct AudioDriver;

// The frames of one source half of the player's channel.
UInt32 FilePlayerHalfFrames(const EngineChannel* channel);
// Builds the channel (`channels` 1 or 2), fills both halves with `refill`, arms `driver` and
// starts it. Any run before it stops first. The channel is given back in `channel`.
OSErr StartFilePlayer(AudioDriver* driver, RefillRoutine refill, SInt32 channels, EngineChannel** channel);
// The player's run is the one the engine plays.
bool FilePlayerRunning();
