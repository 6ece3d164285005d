#pragma once
// An instrument's MIDI events for one audio block. The tracks that play into an instrument send
// their events when the transport reaches their ticks, which is after the audio engine rendered
// the block those ticks fall in: each event keeps its tick, and the instrument's block clock runs
// two blocks behind the transport, so that every event lands at the frame of its tick inside the
// block (a constant delay of two blocks, in place of a delay that varies with where the block
// boundary fell and with how late the timer ran). Live events (played in while the transport is
// stopped, or sent without a tick) keep when they came and land one block later at the frame of
// that moment: the block rendered now takes what came since the block before it, spread over
// the block as it came, so a phrase played in keeps its timing instead of falling onto block
// starts.

#include "platform/toolbox/MacTypes.h"
#include "platform/vst/VstApi.h"

struct LiveEventRing;

// The instrument channel's running tick position: the tick at the start of the next block.
struct InstrumentBlockClock {
    double tick = 0.0;
    double rate = 1.0;  // the transport's pace against the audio device's, as followed
    bool valid = false;
    UInt64 liveFrom = 0;  // when the block before was rendered (steady clock, ns); 0 none yet
};

// One block as the instrument channel renders it.
struct BlockTiming {
    UInt32 frames = 0;
    double framesPerTick = 0.0;  // at the current tempo
    bool running = false;        // the transport runs and `tickNow` is its tick
    double tickNow = 0.0;
    double sampleRate = 44100.0;
    UInt64 nowNs = 0;            // when the block is rendered (LiveEventClockNs; 0: read when needed)
    // The delay the instrument's chain reports: the block clock runs that much nearer the
    // transport, so that the notes leave the chain at their frames (made up to one block).
    double leadFrames = 0.0;
};

// Fills `out` (room for `max`) with the block's events from the ring, sorted by frame offset
// (deltaFrames, 0..frames-1), a note ended and begun again at one frame ended first. The clock
// moves on by one block. An event stamped too far ahead of the block (the play jumped back, at
// a cycle's end or a locate) or behind it comes at the block's start; a live event that came
// before the block before was rendered (the first block after a pause) too. The number of
// events.
SInt32 BuildPluginBlockEvents(LiveEventRing* ring, InstrumentBlockClock* clock, VstMidiEvent* out, SInt32 max,
                              const BlockTiming& block);
