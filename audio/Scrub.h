#pragma once
// Audio scrubbing: with Switches > Scrubbing on, dragging the arrow over an audio track's lane
// plays the audio under the pointer, forwards or backwards at a speed that follows the mouse.
// Mouse motion becomes a signed speed between -8 and 8 (1 is normal speed); the drivers'
// playback speed is ramped towards it, and the track's channel is restarted the other way round
// when the direction changes.

#include "platform/toolbox/MacTypes.h"

// The scrub's state, kept by the mouse-tracking loop from the press to the release.
struct ScrubState {
    float speed = 0;            // current signed speed
    SInt64 lastPosition = 0;    // frame under the mouse at the last update
    SInt64 lastDistance = 0;    // frames moved at the last speed update
    UInt32 lastUpdate = 0;      // tick count of the last speed update
    SInt32 lastClock = 0;       // the clock's tick at the start
    UInt32 moved = 0;           // the mouse moved since the start
    float rate = 0;             // the engine's rate at the start
    Handle preview = nullptr;
    // Run time: the scrub started the engine itself, and plays the channel backwards.
    bool ownRun = false;
    bool audio = false;
    bool reversed = false;
};

// 0 normal speed in the drag's direction, 1 speed follows the mouse, 2 jog (Alt held at the
// start). Kept from one scrub to the next.
extern SInt16 gScrubMode;

// Switches > Scrubbing (kept in the preferences).
bool ScrubbingOn();
void ToggleScrubbing();
// A start that failed blocks scrubbing until the transport clears it.
extern bool gScrubStartFailed;

// The current track has audio to scrub, the option is on and no start failed.
bool CanScrubAudio();
// At the press, at the first frame under the pointer: starts the engine when the transport is
// stopped (normal speed on every driver).
void BeginScrub(ScrubState* s, SInt64 frame, bool jog);
// Each pass of the tracking loop with the frame under the pointer, the tick count now, and the
// S key's state. Gives the speed in force after the pass.
float ScrubStep(ScrubState* s, SInt64 frame, UInt32 now, bool sKey);
// At the release: normal speed again, the scrub's engine run ended; the frame the scrub ended at.
SInt64 EndScrub(ScrubState* s);
// The speed computation of a pass without its effects on the engine (the new speed; `turn` is
// set when the play must change direction).
float NextScrubSpeed(ScrubState* s, SInt64 frame, UInt32 now, SInt64 bufferFrames, SInt16 mode, bool sKey);
// Moves the drivers' speed from one speed to another in steps of 1.25 (or 0.75), never jumping.
void RampPlaybackSpeed(float from, float to);
