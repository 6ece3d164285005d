#pragma once
// The least of the editors that the Standard MIDI File import calls: a marker added to the
// current section's marker list, and an event list merged into the current track. The
// markers window and the edit operations proper replace this file.

#include "platform/toolbox/MacTypes.h"

// Adds a marker (kind 1 text, 2 lyric, 3 copyright) at a tick, after the markers of that tick.
// The section's marker list is a u32 count, then the records, each at an even offset (tick,
// kind, flags, the time in microseconds, the name as a length-prefixed string from +36), then
// an end record whose tick is 0x7FFFFFFF.
OSErr AddMarker(ConstStr255Param name, SInt32 tick, UInt8 kind, bool locked, UInt32 microseconds);
// The markers of the current section, and the n-th one's tick, kind and name (false past the
// last).
UInt32 GetMarkerCount();
// Whether a marker list's bytes hold every record its count names (the count read in either
// byte order).
bool MarkerListIsWhole(const UInt8* bytes, Size size);
bool GetMarkerInfo(UInt32 n, SInt32* tick, UInt8* kind, Str255 name);
// The n-th marker's flag byte (bit 7 selected) and its lead generator track (byte 21); both 0
// for a plain marker, whose short record has neither. False past the last.
bool GetMarkerFlags(UInt32 n, UInt8* flags, UInt8* leadTrack);

// Merges an event list (closed by its end marker) into the current track, whose list is made
// when it has none. Every event is placed at its tick + offset, after the events already at
// that tick.
OSErr MergeEventsIntoTrack(Handle events, SInt32 offset);
