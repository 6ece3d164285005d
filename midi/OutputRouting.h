#pragma once
// Track output routing: a track plays to its own port (kind, port and send routine kept in the
// track) or, bound to the mixer, to the mixer channels of its output layers; each channel plays
// on the layers of its mask, each layer with its port kind, port, MIDI channel and send routine.
// This keeps those bindings valid and routes incoming volume and the assigned controller to the
// channels they belong to.

#include "platform/toolbox/MacTypes.h"

struct MidiMessage;
struct MixerChannel;
struct TrackRecord;

// The layers of main channel `index` in `mask` take the send routine of their (normalised) port
// kind; the others lose theirs. The mask is stored; the ports stay as the record holds them.
void BindChannelOutputLayers(UInt32 index, UInt8 mask);
void RebindChannelOutputLayers(UInt32 index);
// Every channel of the table, after the ports changed.
void RebindAllChannelOutputLayers();

// The current track's own send routine refreshed from its (normalised) port, and its layer list
// repaired: a layer naming a channel beyond the main channels names the last one. With the
// program taken from the mixer, the first layer's channel gives the track its program.
void UpdateTrackOutputBinding();
// Readies the current track for playing and editing: its play cursors at the start of its
// events and its output binding.
void PrepareCurrentTrack();

// The main channel of the current track's first layer, or -1 when the track is not bound.
SInt32 GetTrackMixerChannel();
// 64 on an audio driver's port, else 16.
UInt8 GetPortChannelLimit(UInt8 kind);

// The controller map: for each port kind below 25, which mixer channel answers a controller on
// a port and MIDI channel (the channel's volume controller and its assigned controller; the
// lowest-numbered channel wins where several share one). Rebuilt from the channel table after
// every change of it; readers on the timer and input threads see the old map or the new one,
// never a map being built or freed.
void RebuildMixerChannelMap();
// A controller about to be sent on (kind, port) with this status: true when it is to be sent.
// A mapped controller moves its channel: the assigned controller's value, or the channel's MIDI
// volume; controller 7 goes out scaled by the master volume. A controller of a channel that is
// off, or any mapped one while automation playback is off, is swallowed.
bool RouteControllerToMixer(UInt8 kind, UInt8 port, UInt8 status, MidiMessage* message);
// Rebuilds counted (tests).
extern UInt32 gMixerMapRebuilds;

// Every channel's layers bound again and the map rebuilt (after the outputs were restored).
void RebuildOutputRouting();

// Every main channel's strip position: the count of channels before it that are not hidden.
void NumberMixerStrips();
