#pragma once
// The least of the editors that the song model calls: the track selection, the creation of a
// track's event list, the scaling of event times, the lane-row table, the Note Pad's text and
// a few section helpers. The editors proper replace this file.

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// Scales the tick of every event of every track of the current section by factor about tick 1
// (t' = trunc(1 + (t - 1) x factor), at least 1), and note and section-play lengths by factor
// (at least 1 tick).
void ScaleAllEventTimes(double factor);

// The current track's event list holds no more than its end marker and the track has no loops,
// drum map, audio, frozen audio, notation or composition data.
bool IsTrackDataless();

void ArmTrackForRecording(bool keepOthers, bool routeThru);
void StoreSelectionInSection();
void SetSectionMinLength(SInt32 tick);

// The sequence window's lane-row table (16 rows of 44 bytes).
constexpr Size kLaneRowTableSize = 704;
extern UInt8 gLaneRows[kLaneRowTableSize];

// Whether a track number has a row in the sequence window's lane rows (byte +6 of a row).
bool IsTrackInLaneRows(UInt8 number);

// The Note Pad's text as RTF, and its style block (both null when empty).
extern Handle gNotePadText;
extern Handle gNotePadStyle;
Handle NotePadStreamOut();  // a new handle with the RTF text of the Note Pad
void DisposeNotePad();

// The Tracks window's length column of the current track.
void RefreshTrackLengthDisplay();
