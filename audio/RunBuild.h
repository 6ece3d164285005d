#pragma once
// Building the engine channels of a run: one channel per aux bus with an audio output, one per
// audio track of the current section, and one per monitored record stream; each gets its driver,
// output pair, sample sizes, buffers, core, gains and timing, and is pushed on its driver's
// chain.

#include "platform/toolbox/MacTypes.h"

struct AudioDriver;
struct EngineChannel;
struct TrackRecord;

struct RunBuildContext {
    SInt16 mode = 0;
    bool preview = false;
    SInt32 startTick = 1;
    SInt32 endTick = 0x7FFFFFFF;
    bool cycles = false;          // the run goes back from endTick to startTick (a cue loop)
    SInt32 sectionEndTick = 0;    // where the section's pass ends; 0 when the play is endless
};

// The track channels of the run have prepared their region lists for the pass; the end of the
// run merges the pieces again (TidyAllTrackRegions).
extern bool gRegionsPrepared;
// Merges the playback pieces of the regions of every audio track of the current section.
void TidyAllTrackRegions();

// The largest driver buffer of the run.
extern UInt32 gMaxDriverFrames;

// Only for a driver without a master channel: configures its stream, sets its halves to 0 and
// raises gMaxDriverFrames.
OSErr AttachDriverForRun(AudioDriver* driver);
OSErr BuildBusChannels(const RunBuildContext* run);
// The strip channel of main mixer channel `mixerIndex` in this run (it hosts plug-ins), or null.
EngineChannel* StripChannelOf(SInt32 mixerIndex);
OSErr BuildTrackChannels(const RunBuildContext* run);
OSErr BuildRecordChannels(const RunBuildContext* run);

// The audio driver a track plays through (its main mixer channel's, or its own port kind's),
// and the output pair; null when the track does not play to an audio driver.
AudioDriver* TrackAudioDriver(const TrackRecord* track, SInt32* mixerIndex, SInt32* outputPair);
// The current section has audio to play: an unmuted audio track, or an armed one.
bool AnyAudioForRun();

// Gives a channel its output buffers (and plug-in outputs) for its driver's frames and sample
// size; -108 when memory runs out.
OSErr AllocateChannelBuffers(EngineChannel* c);
// Pushes a channel at the head of its driver's chain.
void PushOnDriverChain(EngineChannel* c);
// A track's mix automation copied for a run (the editors keep the original), its times brought
// to the rate the channel plays at; null when it has none.
Handle CopyTrackAutomation(const TrackRecord* track, float streamRate);
// The same from an audio state of its own (an aux bus's or the master's mixer channel).
Handle CopyAudioStateAutomation(Handle audioState, float streamRate);
// Position, gains and start state of a channel for the run.
void PrepareChannelTiming(EngineChannel* c, const RunBuildContext* run);
