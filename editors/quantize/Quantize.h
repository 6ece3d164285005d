#pragma once
// Quantize: the selected notes' starts and ends move toward a rhythmic reference — a grid of one
// note value (with swing, triplet recognition and strength), the notes of a groove, or the notes
// of another track (which may also pull velocities and durations). The Options menu's
// "Quantize..." runs dialog 500 over the time selection of the selected tracks.

#include <functional>
#include <vector>

#include "platform/toolbox/MacTypes.h"

struct QuantizeSettings {
    SInt32 noteValueIndex = 9;  // 0..17 into the note-value table (an eighth note)
    SInt32 grid = 0;            // ticks, normally the table value of the index (0: that value)
    SInt16 swing = 50;          // percent
    UInt8 track = 0;            // reference track 0..98
    SInt16 velocity = 0;        // percent pull toward the reference velocity
    SInt16 strength = 100;      // percent of the move
    SInt16 duration = 0;        // percent pull toward the reference duration
    UInt16 grooveId = 1;        // 'GRVE' id: 1..26 built in, the user's from 128
    UInt8 mode = 0;             // 0 grid, 1 groove, 2 track
    UInt8 flags = 0x01;         // kQuantizeAttacks ...
    UInt8 flags2 = 0;           // kQuantizeTriplets
    UInt8 apply = 0;            // groove and track modes: move the notes
};
constexpr UInt8 kQuantizeAttacks = 0x01;
constexpr UInt8 kQuantizeReleases = 0x02;
constexpr UInt8 kQuantizeGrooveAtBar = 0x08;  // a groove starts at the bar of the selection start
constexpr UInt8 kQuantizeChords = 0x10;
constexpr UInt8 kQuantizeTriplets = 0x01;     // in flags2

enum : UInt8 { kQuantizeGridMode = 0, kQuantizeGrooveMode = 1, kQuantizeTrackMode = 2 };

// The settings of the dialog, kept between uses.
extern QuantizeSettings gQuantizeSettings;
// Notes whose starts lie within this many ticks of a group's first note form a chord.
extern UInt8 gChordWindow;

constexpr int kNoteValueCount = 18;
// A note value's length at the song's resolution (the table is given at 240 ticks a quarter).
SInt32 NoteValueTicks(int index, SInt32 ppq);
// The index of the note value that lasts `ticks` at that resolution, or -1.
int NoteValueIndexOf(SInt32 ticks, SInt32 ppq);

// round(grid x swing x 2 / 100) - grid: 0 at 50 %, the whole grid at 100 %.
SInt32 SwingOffset(SInt32 grid, SInt32 swing);
// Where the grid puts tick t of the current section (its bars follow the meter changes).
SInt32 GridTarget(const QuantizeSettings& settings, SInt32 tick, SInt32 swingOffset);
// round(x) half away from zero of n / d (d > 0).
SInt32 RoundDiv(SInt64 n, SInt64 d);

// A note of a groove or of a reference track: its time (from 1), velocity and duration.
struct QuantizeGrooveNote {
    SInt32 tick;
    UInt8 velocity;
    SInt32 duration;
};
struct Groove {
    std::vector<QuantizeGrooveNote> notes;  // in time order
    SInt32 length = 0;              // ticks; a looped groove repeats every length - 1
    SInt32 ppq = 240;
};

// On the current track's notes of the time selection. Each re-sorts the events and lengthens
// the track to the latest note end.
void GridQuantizeTrack(const QuantizeSettings& settings, SInt32 swingOffset);
// False (nothing moved) when the groove holds no note to quantize to or is shorter than 2 ticks
// while looped. A capture window W > 0 leaves a note farther than W/2 from its target in place,
// silenced and flagged.
bool GrooveQuantizeTrack(const QuantizeSettings& settings, bool looped, const Groove& groove, SInt32 captureWindow);
// The current track by the settings' mode. An error number of the error list (34 or 35), or 0.
SInt16 QuantizeTrack(const QuantizeSettings& settings);

// Every selected track with events; 35 "No note types selected for quantize!" when neither
// Attacks nor Releases is set, 34 when a groove or reference has nothing to quantize to.
SInt16 QuantizeSelectedTracks(const QuantizeSettings& settings);

// Options > Quantize...: the dialog over the time selection, as one undoable edit.
void QuantizeCommand();
// Dialog 500. With apply false, Preview is disabled and OK only stores the settings. True on OK.
bool RunQuantizeDialog(QuantizeSettings* settings, bool apply);

// Runs `routine` with [start, end) over every key as the time selection and an event filter that
// takes any event (`record`: the transport's own work on a take) or the editable ones; the
// selection, its keys and the filter are given back afterwards.
void WithTemporarySelection(const std::function<void()>& routine, bool record, SInt32 start, SInt32 end);
