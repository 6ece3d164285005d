#pragma once
// The region edits of a track's audio: what the editors, the Region Edit dialog and the takes
// of a recording do to the regions of the current track. They build on the list primitives of
// media/AudioRegions.h and keep a track's audio block, its length and the windows in step.
//
// Positions are 64-bit frames from the section's start (tick 1) at the audio's rate; ticks are
// those of the current section.

#include "media/AudioRegions.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

// The current track's audio with a region list: its frozen audio while it is frozen, else its
// own; null without one.
Handle GetActiveTrackAudioData();
// The current track's own audio plays some region.
bool CurrentTrackHasAudio();
// The region list of an audio block (null without one).
Handle AudioBlockRegions(Handle audio);
// The rate of an audio block (44100 when it has none).
float AudioBlockRate(Handle audio);
// The tick of a frame of the track.
SInt32 RegionTickOfFrame(SInt64 frame, float rate);

// Rebuilds the list of the current track's active audio and stores the result back.
Handle RebuildActiveTrackRegions(bool disposeIfEmpty);
void TidyActiveTrackRegions();

// Opens a silent gap of to - from frames at from in the block's list, and rebuilds it.
OSErr InsertTrackGap(Handle audio, SInt32 fromTick, SInt32 toTick, SInt64 from, SInt64 to);
// Removes [from, to) of the block's regions (ticks fromTick..toTick): *closeUp 0 leaves silence
// there, else what follows moves back. A range over the whole track takes the track's audio
// away when mayDispose is set (never while the song plays or the block has plug-ins). Errors
// are reported as well as returned.
OSErr RemoveTrackRange(Handle audio, SInt32 fromTick, SInt32 toTick, SInt64 from, SInt64 to, SInt32* closeUp,
                       bool mayDispose);

// Inserts at `index` of the block's list a silent gap of gapEnd - gapStart frames followed by
// copies of the source regions [from, to) (of another list); a copied region that names a file from another
// document has the file entered in the table first (kept by the use sweep when registerFiles).
OSErr CopyRegionsIntoList(Handle audio, Handle source, Handle list, SInt32 index, SInt32 from, SInt32 to, SInt64 gapEnd,
                          SInt64 gapStart, bool registerFiles);
// Lays the source regions [from, to) over [rangeFrom, rangeTo) of the block's regions: what lay
// there goes, a place past the end is reached by silence. Mixing a take into what it covers
// (crossfade) needs the destructive edits' take mixer and is refused with -4.
OSErr OverlayRegionsOnTrack(Handle audio, Handle source, SInt32 from, SInt32 to, bool crossfade, SInt64 rangeFrom,
                            SInt64 rangeTo, bool registerFiles);
// Places [rangeFrom, rangeTo) of a source list (timeline frames once leadIn frames of silence
// stand before it) over the current track's own audio, and recomputes the track's length.
OSErr PlaceRegionsInTrack(Handle source, SInt32 startTick, bool crossfade, SInt64 leadIn, SInt64 rangeFrom,
                          SInt64 rangeTo, float rate);
// A recorded take: the source from `start` (its frame when it has a rate, else its tick) to the
// end tick.
OSErr PlaceTakeInTrack(Handle source, TimeRecord start, SInt32 endTick, bool crossfade, float rate);

// The current track's audio of the frames [from, to) (ticks fromTick..toTick) moved by `frames`:
// it lies over what was at its new place, and silence is left where it was. A move before the
// section's start is held to it.
OSErr ShiftTrackAudioRange(SInt32 fromTick, SInt32 toTick, SInt64 from, SInt64 to, SInt64 frames);

using RegionUndoFn = void (*)();
// Re-places a copy of region `index` of a list (the current track's): its old place [from, to)
// becomes silence, and the copy, starting `fileOffset` bytes into its file and `length` frames
// long, lies from `destination` on. With an undo routine the edit is one undoable step of the
// current track.
OSErr MoveRegionTo(Handle sourceList, SInt32 index, UInt32 fileOffset, SInt64 from, SInt64 to, float rate,
                   SInt32 fromTick, SInt32 toTick, SInt64 destination, SInt64 length, RegionUndoFn undo);

// Where a region lies on the timeline and the byte of its file its first frame plays.
struct RegionPlacement {
    SInt64 start = 0, end = 0;
    UInt32 fileOffset = 0;
};
// Region `index` of a list (of audio at `rate`... in frames) with its left (0) or right (1)
// edge dragged to `frame`: the left edge stays between the file's first frame and the right
// edge less one frame, the file offset following it; the right edge between the left edge
// plus one frame and the file's last frame. False for a gap, a region whose file is not in
// the table, or an index past the list.
bool TrimmedRegionPlacement(Handle list, SInt32 index, int edge, SInt64 frame, RegionPlacement* out);
// Trims region `index` of the current track's active audio as TrimmedRegionPlacement says, as
// one undoable step (nothing when the edge stays); the time selection and play range become
// its new range. paramErr when it cannot be trimmed.
OSErr TrimRegionEdge(SInt32 index, int edge, SInt64 frame);
// Moves region `index` of the current track's active audio to start at `destination` (held at
// the section's start), one undoable step: silence stays where it was and it lies over what
// was at its new place. The time selection and play range become its new range.
OSErr MoveRegionAlongTrack(SInt32 index, SInt64 destination);

// "Regions Tie To Tempo" (Switches menu; kept in the preferences): regions keep their musical
// place when the tempo map changes.
bool RegionsTieToTempo();
void ToggleRegionsTieToTempo();
// Before the tempo map changes: each track's visible regions are anchored to the tick they
// start on (while the option is on), and the automation of a track a plug-in renders is kept
// in ticks.
void SyncAudioRegionsToTempo();
// After it changed: with `conform`, each anchored region is put back on its tick, a gap
// opened or the material before it closed up (the automation moving with it); a rendered
// track's automation goes back to frames. A playing track's regions are not changed under the
// engine: the transport stops first when some region is to move.
void ConformAudioToTempo(bool conform);
