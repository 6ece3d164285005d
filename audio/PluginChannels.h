#pragma once
// The engine's plug-ins: every live instrument of the plug-in table whose track lies in the
// section being played gets an engine channel of its own, which takes the MIDI the track's
// events sent to the instrument's port (through the instrument's live input ring), runs the
// track's chain over each block (the instrument, then the effects behind it) and plays the
// result through the gain stage to the default audio driver. An audio track's own chain
// processes the audio of the track's channel before its gain stage.

#include "platform/toolbox/MacTypes.h"

struct EngineChannel;
struct LiveEventRing;
struct PluginInstance;
struct RunBuildContext;

// An audio track's chain delays what it plays by the delay its plug-ins report: the channel is
// given that delay, so that the engine's warm-up reads its audio that much ahead (pre-rolling it
// by whole buffers, its stream started earlier by what the whole buffers overshoot)
// and it sounds in time with the channels without delay.
void GiveChannelChainLatency(EngineChannel* c, PluginInstance* chain);

// Whether the current section has a track that plays into a live plug-in instrument.
bool AnyPluginForRun();
// A run's build starts here: the hosted stages of earlier runs are let go (the aux busses'
// chains and the tracks' then take theirs for this run).
void BeginHostedStages();
OSErr BuildPluginChannels(const RunBuildContext* run);
// Gives a channel (its frames, rate, format and channel count set) a hosted stage over `chain`:
// an instrument's takes the block's events from `ring` (port: its id), an insert's processes the
// channel's own audio. Made before the run starts.
OSErr GiveChannelHostedChain(EngineChannel* channel, PluginInstance* chain, LiveEventRing* ring, UInt16 port,
                             bool instrument);
// The plug-in stage of a hosted channel: runs its chain over one block of `frames` (an audio
// track's inserts over `source`, the channel's interleaved samples or null for silence) and
// writes the result into `output` in the channel's sample format and channel count (an
// instrument's always stereo); null when the channel has no hosted chain (the caller then goes
// on with its source).
const void* RunHostedStage(EngineChannel* channel, const void* source, void* output, UInt32 frames);
// Whether the channel's last hosted block made sound that the gain stage should play (an
// insert chain's always, so that its tail is heard).
bool HostedStageActive(const EngineChannel* channel);
