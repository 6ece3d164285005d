#pragma once
// Human Feel: the selection made less exact at random — start times of events, durations and
// velocities of notes — and, when asked, a random walk of tempo changes over the time selection.
// It draws from the program's shared random generator. The Options menu's "Human Feel..." runs
// dialog 519.

#include "platform/toolbox/MacTypes.h"

struct HumanFeelSettings {
    UInt8 options = 0x07;       // kHumanStartTimes ...
    UInt16 timeRange = 10;      // clocks, at most 9999
    UInt16 timePercent = 5;     // percent of a note's duration, at most 200
    UInt16 rush = 50;           // percent tendency to rush the beat, at most 100
    UInt16 durationRange = 5;   // percent, at most 200
    UInt16 velocityRange = 10;  // velocity steps, at most 127
    UInt16 tempoRange = 0;      // tenths of a beat per minute
};
constexpr UInt8 kHumanStartTimes = 0x01, kHumanDurations = 0x02, kHumanVelocities = 0x04, kHumanTempo = 0x08,
                kHumanByPercent = 0x10;
constexpr UInt16 kHumanTimeRangeMax = 9999, kHumanPercentMax = 200, kHumanRushMax = 100, kHumanVelocityMax = 127,
                 kHumanTempoMax = 9999;

extern HumanFeelSettings gHumanFeelSettings;

// The current track's events of the time selection, by the settings.
void HumanizeTrack(const HumanFeelSettings& settings);
// Every selected track (and the sections they play) and the tempo walk, as one undoable edit.
void ApplyHumanFeel(const HumanFeelSettings& settings);

// Options > Human Feel...
void HumanFeelCommand();
bool RunHumanFeelDialog(HumanFeelSettings* settings);
