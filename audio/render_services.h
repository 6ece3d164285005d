#pragma once
// The least of the audio engine's track streams that edit notifications and the section
// follow-up need: the streams of audio tracks and the channel mode. Region playback replaces
// this file.

#include "platform/toolbox/MacTypes.h"

// Refreshes the current track's playback stream (the reason and mode of the request).
void RefreshTrackStream(UInt8 reason, UInt8 mode);
extern UInt32 gStreamRefreshes;
// Whether the current track is rendered as audio by the engine.
bool IsTrackAudioRendered();
// The playing region stream's end, in ticks, after a section length change.
void SetPlayingStreamEnd(SInt32 ticks);
extern SInt32 gPlayingStreamEnd;

extern SInt16 gEngineChannelMode;
