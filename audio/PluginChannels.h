#pragma once
// The engine's plug-in instruments: every live instrument of the plug-in table whose track lies
// in the section being played gets an engine channel of its own, which takes the MIDI the
// track's events sent to the instrument's port (through the instrument's live input ring), runs
// the track's chain over each block (the instrument, then the effects behind it) and plays the
// result through the gain stage to the default audio driver.

#include "platform/toolbox/MacTypes.h"

struct EngineChannel;
struct RunBuildContext;

// Whether the current section has a track that plays into a live plug-in instrument.
bool AnyPluginForRun();
OSErr BuildPluginChannels(const RunBuildContext* run);
// The plug-in stage of a hosted channel: runs its chain over one block of `frames` and writes
// the stereo result into `output` in the channel's sample format; null when the channel has no
// hosted chain (the caller then goes on with its source).
const void* RunHostedStage(EngineChannel* channel, void* output, UInt32 frames);
// Whether the channel's last hosted block made sound that the gain stage should play.
bool HostedStageActive(const EngineChannel* channel);
