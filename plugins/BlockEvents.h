#pragma once
// An instrument's MIDI events for one audio block. The tracks that play into an instrument send
// their events when the transport reaches their ticks, which is after the audio engine rendered
// the block those ticks fall in: each event keeps its tick, and the instrument's block clock runs
// two blocks behind the transport, so that every event lands at the frame of its tick inside the
// block (a constant delay of two blocks, in place of a delay that varies with where the block
// boundary fell and with how late the timer ran). Live events (played in while the transport is stopped) come at the block's
// start.

#include "platform/toolbox/MacTypes.h"
#include "platform/vst/VstApi.h"

struct LiveEventRing;

// The instrument channel's running tick position: the tick at the start of the next block.
struct InstrumentBlockClock {
    double tick = 0.0;
    double rate = 1.0;  // the transport's pace against the audio device's, as followed
    bool valid = false;
};

// Fills `out` (room for `max`) with the block's events from the ring, sorted by frame offset
// (deltaFrames, 0..frames-1), a note ended and begun again at one frame ended first. `running`:
// the transport runs and `tickNow` is its tick; `framesPerTick` at the current tempo. The clock
// moves on by one block. An event stamped too far ahead of the block (the play jumped back, at
// a cycle's end or a locate) or behind it comes at the block's start. The number of events.
SInt32 BuildPluginBlockEvents(LiveEventRing* ring, InstrumentBlockClock* clock, VstMidiEvent* out, SInt32 max,
                              UInt32 frames, double framesPerTick, bool running, double tickNow);
