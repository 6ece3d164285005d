#pragma once
// The least of the audio engine that edit notifications and the section follow-up need: the
// render slice in progress and its done signal, the streams of audio tracks, the channel mode
// and the record track. The audio engine proper replaces this file.

#include <atomic>

#include "platform/toolbox/MacTypes.h"

// Counts render slices that may still read track positions; falls below zero at the end of
// every slice, when the done signal is given.
extern std::atomic<SInt32> gPendingRenderSlices;
extern bool gMulticoreRendering;
// Waits at most `milliseconds` for the done signal; false on time-out.
bool WaitForRenderDone(UInt32 milliseconds);
void SignalRenderDone();

// Refreshes the current track's playback stream (the reason and mode of the request).
void RefreshTrackStream(UInt8 reason, UInt8 mode);
extern UInt32 gStreamRefreshes;
// Whether the current track is rendered as audio by the engine.
bool IsTrackAudioRendered();
// The playing region stream's end, in ticks, after a section length change.
void SetPlayingStreamEnd(SInt32 ticks);
extern SInt32 gPlayingStreamEnd;

extern SInt16 gEngineChannelMode;
