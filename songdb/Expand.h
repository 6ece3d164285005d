#pragma once
// The track expand operations of the Edit menu's Expand submenu: a track's events split into
// one new track per MIDI channel, and a track's section-play events replaced by the material of
// the sub-sections they play, written into ordinary tracks of the section. Both are undoable
// edits named "Expand" and keep section-play and system-exclusive events where they are.

#include "songdb/SongRecords.h"

// The undo kind of both operations.
constexpr SInt32 kUndoKindExpand = 14;
void BeginExpandUndo();

// The record count of the section when the operation began; records from there on are new.
extern SInt32 gFirstNewRecord;

// The MIDI channels (bit n: channel n) of the current track's events that go to a channel's
// track: every event but section-play and system-exclusive ones.
UInt16 ChannelsUsedByTrack();
// The one MIDI channel (0..15) of the current track's channel events; kTrackNoChannel when it has
// none, -1 when they use two or more.
SInt16 SingleChannelOfTrack();

// Whether main mixer channel `index` is in use and plays that port kind, port and MIDI channel
// (its first layer, both outputs normalised).
bool IsMixerChannelOnOutput(UInt32 index, UInt8 portChannel, UInt8 midiChannel, UInt8 portKind);
// Binds the current track to the main mixer channel on its output (port kind +58, port +17,
// MIDI channel +70); the last such channel wins. True when one was found.
bool BindToMatchingMixerChannel();
// Gives the current (new) track that output, bound to the matching mixer channel when one
// exists.
void SetNewTrackOutput(UInt8 portChannel, UInt8 midiChannel, UInt8 portKind);
// The output key of a track: two MIDI tracks with the same key go to the same destination.
UInt32 GetOutputKey(const TrackRecord* track);

// Expands the current track by channel (nothing without an event list); false when stopped for
// want of track numbers or memory. ExpandByChannelForSelected does it for every selected track.
bool ExpandByChannel(void* arg, TrackRecord* track);
void ExpandByChannelForSelected();
// Expands the current track's sub-sections into the section's tracks.
void ExpandSubSections();
// Expands the loops of every selected track, as one undoable edit.
void ExpandLoopsOfSelected();

// The Expand submenu: 1 Subsections, 2 By Channel, 3 Loops.
void DoExpandCommand(SInt16 item);
