#pragma once
// The least of a track's loop list that the MIDI engine's players need: the layout of the list
// and the positioning of its records for a start inside the loops. The track-loop editing of
// the song model replaces this file.
//
// A loop record repeats the stretch start..end of the track's own time; its repeats occupy the
// track's time from end to the resume tick (start + span x limit), so that after the last
// repeat the track goes on with its own events at the resume tick.

#include "songdb/SongRecords.h"

struct TrackLoopHeader {
    FU32 current;                 // 0: index of the record the engine is in (rebuilt at play start)
    FU32 kept4;                   // 4
    FU32 count;                   // 8: records in use
    FS32 totalLength;             // 12: the track's length while it plays with its loops
};
static_assert(sizeof(TrackLoopHeader) == 16);

struct TrackLoopRecord {
    FS32 position;                // 0: tick at which the current repetition began
    FS32 start;                   // 4: loop start (0 ends the list)
    FS32 end;                     // 8: loop end, exclusive
    FU32 kept12;                  // 12
    FS32 limit;                   // 16: repeat limit, every play counted; 0 = endless
    FS32 repeats;                 // 20: plays done of the stretch
    FS32 resume;                  // 24: start + span x limit, 0x7FFFFFFF for endless
    FU32 kept28;                  // 28
    HandleSlot loopCursor;        // 32: first event at or after the start
    HandleSlot restartCursor;     // 40: first event at or after the resume tick
};
static_assert(sizeof(TrackLoopRecord) == 48);

constexpr SInt32 kEndlessLoopResume = 0x7FFFFFFF;

// The list of a track, or null when it has none. `records` gets the number of records that are
// both counted and inside the block, up to the first one that ends the list or spans nothing.
TrackLoopHeader* TrackLoops(TrackRecord* track, UInt32* records);
TrackLoopRecord* TrackLoopAt(TrackLoopHeader* header, UInt32 index);

// Positions the loop records of a looped track for a start at `tick` (the track's time with
// its repeats): resets every record, makes the one holding the tick current with its plays
// done, sets the track's playing length to where the next loop-back falls and returns the tick
// of the track's own events that plays there.
SInt32 PositionLoopsAt(TrackRecord* track, SInt32 tick);
