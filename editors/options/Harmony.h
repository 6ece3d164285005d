#pragma once
// Harmony: up to four voices added to the selected notes of the current track. Each voice is a
// note heard against a root note; the interval from the root to it is applied to every source
// note, by semitones or by steps of a scale. The voices go onto one destination track, or onto
// consecutive tracks, one per voice. The Options menu's "Harmony..." runs dialog 517.

#include "editors/options/Transpose.h"
#include "songdb/SongRecords.h"

constexpr UInt8 kHarmonyVoiceBits = 0x0F;         // bit v: voice v + 1 is on
constexpr UInt8 kHarmonyIndependentTracks = 0x20;  // one destination track per voice
constexpr int kHarmonyVoices = 4;
// The highest track number a voice goes to; the tracks are 0..98.
constexpr unsigned kHarmonyLastTrack = 98;

struct HarmonySettings {
    UInt8 flags = 0x06;  // voices 2 and 3: a triad over the root
    UInt8 voices[kHarmonyVoices] = {60, 64, 67, 72};
    // The destination track's number, or -1 for the current track.
    SInt16 startTrack = -1;
    ScaleChoice scale{kMajorScaleId, 0};
};
extern HarmonySettings gHarmonySettings;

constexpr SInt32 kUndoKindHarmony = 18;

int CountHarmonyVoices(const HarmonySettings& settings);
// The key voice j (0..3) gives a source key: chromatically the key moved by the voice note's
// distance from the root; in the key, moved by as many scale steps as the voice note lies from
// the root. Folded into 0..127. The root is the from-note Transpose and Reverse share, the
// choice between the two gPitchOptions' kPitchChromatic.
int HarmonyKey(const HarmonySettings& settings, int key, int voice);

// The tracks the harmony writes to: the start track (the current one when unset), then one more
// per further voice on when the voices go to independent tracks.
TrackSet SelectHarmonyTracks(const HarmonySettings& settings);

// The copies of the current track's selected notes, one per voice on, inserted into their
// destinations (a missing track is created). The notes copied are those of the source as it
// was: copies landing on the source are not harmonised again. memFullErr when a track or its
// list could not be made; what was written stays.
OSErr GenerateHarmonyNotes(const HarmonySettings& settings);

// The harmony as one undoable edit ("Harmony") over its destination tracks. False when no voice
// is on or the undo step could not be made: nothing changes.
bool HarmonizeSelection(const HarmonySettings& settings);

// Options > Harmony...
void HarmonyCommand();
bool RunHarmonyDialog(HarmonySettings* settings);
