#pragma once
// Drum polyrhythms: every drum row of a track on the "Drum Polyrhythms" lane carries a small
// rhythm (a pulse scaled by a tuplet ratio, up to four accent levels in a cycle, velocities with
// random, crescendo and lead-in variants, a shift, an exclusion group and a lock), and the
// track's notes are written from them over a length where every row's cycle meets a bar line.

#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// A row's settings: 16 bytes in the drum map, by 0-based row.
constexpr int kPolyNumerator = 0;
constexpr int kPolyDenominator = 1;
constexpr int kPolyPulse = 2;          // note-value code 0..17
constexpr int kPolyAccentVelocity = 3; // bit 7 Random
constexpr int kPolyPlainVelocity = 4;  // 128 Lead In; bit 7 with a velocity Crescendo
constexpr int kPolyEvery1 = 5;
constexpr int kPolyShiftLow = 6;
constexpr int kPolyCounts12 = 7;       // level 1 in bits 0..3, level 2 in bits 4..7
constexpr int kPolyEvery2 = 8;
constexpr int kPolyExclusion = 9;      // 0 none, 1..14 a group, 255 all
constexpr int kPolyCounts34 = 10;
constexpr int kPolyEvery3 = 11;
constexpr int kPolyAlternate = 12;     // bit 7 Lock
constexpr int kPolyGradual = 13;       // two bits per level
constexpr int kPolyEvery4 = 14;
constexpr int kPolyShiftHigh = 15;
constexpr int kPolyRecordSize = 16;

constexpr UInt8 kPolyRandomBit = 0x80;
constexpr UInt8 kPolyLockBit = 0x80;
constexpr UInt8 kPolyLeadIn = 0x80;
constexpr UInt8 kPolyExcludeAll = 255;

// Set while the last pulse chosen from a row's pulse field is a triplet length.
extern bool gPolyTripletFeel;

UInt8* PolyrhythmOf(Handle map, int row);
bool PolyrhythmsInitialised(Handle map);
SInt16 PolyShift(const UInt8* settings);
void SetPolyShift(UInt8* settings, SInt16 ticks);
// The step length in ticks (0 for a row switched off) and the cycle, truncated to whole ticks.
double PolyStepLength(const UInt8* settings);
SInt32 PolyCycle(const UInt8* settings);
bool CurrentLaneIsPolyrhythm();

// Gives row `row` its defaults by its drum's name in `set` (no set: as any other drum).
void DefaultPolyrhythm(Handle set, Handle map, int row);
void InitAllPolyrhythms(Handle map);
void SetShiftSteps(Handle map, int row, SInt32 value, bool inSteps);

// The length that generation covers: a multiple of the longest cycle that is whole bars and a
// multiple of every unlocked row's cycle, or the first such multiple at or past 36 bars.
SInt32 PolyrhythmLength(Handle map, UInt32 ticksPerBar);

struct GeneratedNote {
    SInt32 tick;
    UInt8 key;
    UInt8 velocity;
    UInt32 duration;
    int row;
};
// The notes the unlocked rows make from tick `start` (the generation start S, so that the first
// step falls on S + 1) over `length` ticks. `existing` is the track's list before generation
// (locked rows exclude by its notes); `swing` (50 straight) lengthens every other step of an
// eighth-note pulse. Pure but for the program's random generator.
std::vector<GeneratedNote> GeneratePolyrhythmNotes(Handle map, Handle existing, SInt32 start, SInt32 length,
                                                   int swing);

// Regenerates the current track's notes of every unlocked row, as the lane does after a change,
// from the track's generation start (the first step falls on it + 1) up to its generation end
// (0: no end), swung by the selected arpeggiator pattern's swing. The track and section lengths
// follow the new notes and the song's views are repainted.
OSErr GeneratePolyrhythms(Handle map);
OSErr RegenerateIfUnlocked(Handle map, int row);
