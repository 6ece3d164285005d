#pragma once
// A track's length: computed from its events, audio, movie and loops and rounded up to a bar
// line; and the section's length in bars, which follows its longest track.

#include "songdb/SongRecords.h"

// The current track's length: its loop list's saved length while it plays with its loops,
// else its own. SetTrackLength writes the same place, and nothing while the length is held.
SInt32 GetTrackLength();
void SetTrackLength(SInt32 length);
void ClearTrackLengthFlag();
// The length becomes the bar line after `tick`; the section's length follows, and the song's
// views are refreshed when asked.
void SetTrackLengthRounded(SInt32 tick, bool redraw);
// Recomputes the current track's length from what it holds (nothing under the length lock).
void RecalcTrackLength(bool quiet);
// Lengthens the track to cover `tick` (the hold released first).
void ExtendTrackLength(SInt32 tick);
// Recomputes the length when `tick` reaches it.
void RecalcLengthIfPast(SInt32 tick);
// The section's length in bars: its longest track, its minimum length and its markers' end.
void RecalcSectionLength();
// The end of an audio state's regions (and, with automation, of its last automation point) in
// ticks; the samples are given in *samplesOut when asked.
SInt32 AudioDataEndTicks(Handle* audio, SInt64* samplesOut, bool withAutomation);

// The length-lock option: lengths are set by hand only.
extern bool gTrackLengthLocked;
