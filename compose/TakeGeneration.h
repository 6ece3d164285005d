#pragma once
// Rhythm take generation: up to eight alternative versions ("takes") of the time selection of a
// track, each built in one or more passes that apply an algorithm drawn at random from the
// allowed slots of the rhythm action table. The random states behind every take and pass are
// kept so that the same takes can be rebuilt (Regenerate), the previous eight brought back
// (Previous 8) and a single take reproduced from its seed.

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "platform/toolbox/MacTypes.h"

// What the driver gives each algorithm: the log entry of the take and pass being built and the
// pass number (0..5); the beat unit of the meter (three beats in compound meters) and a third.
extern GeneratorLogEntry* gCurrentLogEntry;
extern SInt32 gCurrentPass;
extern SInt32 gPulseTicks;
extern SInt32 gSubPulseTicks;
// Set while takes are generated (the program's generating option bit).
extern bool gGenerating;
// Cleared to stop an Alt-Generate run.
extern bool gKeepGenerating;

// The mode of a generation, the id of the button that starts it.
constexpr char kModeGenerate = '2';    // fresh random states
constexpr char kModeRegenerate = '$';  // the kept states of the last Generate
constexpr char kModePrevious = '+';    // one step back in the seed history

// Builds `count` takes (1..8) of the record's source list into its take slots; true when the
// generation was stopped or failed.
bool GenerateTakesDriver(TrackGeneratorRecord* record, bool applyFirst, char mode, int count);
// The Generate command on the current track: eight takes.
void GenerateTakes(char mode, bool applyFirst);
// One take of a track from its own settings copy, made the track's kept list.
void RegenerateTrackTake(TrackGeneratorRecord* source, TrackGeneratorRecord* record, GeneratorSettings* copy, char mode);
// The Generate, Regenerate and Previous 8 buttons.
void GenerateCommand(char mode);
void PrepareTrackForGeneration(GeneratorSettings* settings, bool setPlayRange);
// Splices segments of n lists (cyclically, segment lengths from a random pattern) into dest.
void AmalgamateTakes(Handle dest, Handle* lists, int n);
// Gives the notes of the selection random pass numbers (the random sequence is left as it was).
void AssignPassMarks(bool every);

// The seed history of a record: up to 64 earlier Generates.
constexpr int kSeedHistoryLimit = 64;
OSErr PushSeedHistory(TrackGeneratorRecord* record, bool replaceLast);
void RestoreSeedsFromHistory(TrackGeneratorRecord* record, bool stepBack);
UInt32 SeedHistoryCount(const TrackGeneratorRecord* record);

// One take for every track whose settings copy is marked for regeneration (Auto).
void RegenerateMarkedTracks(TrackGeneratorRecord* source, bool keepCurrent);
