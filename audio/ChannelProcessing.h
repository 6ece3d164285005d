#pragma once
// What happens inside one engine channel per render call: the plug-in stage, which runs the
// channel's plug-in chain and mixes its wet output with the dry input by the stage's layout; the
// gain stage, which applies volume and pan with mix automation, cycles the position, fades
// around relocations, writes the stereo output, feeds the sends and the direct-out target and
// keeps the meters; the rendering of aux busses and mixer strips; and the pass-through of a
// monitored input.
//
// Sample paths by the channel's processBits: up to 8 bits unsigned 8-bit samples (offset 128)
// in and signed 8-bit stereo out; up to 16 bits signed 16-bit samples with 1/32768 gains and
// saturation; above 16 bits 32-bit floats, full scale 1.0 once multiplied by inputScale.

#include "audio/EngineChannel.h"

const void* ProcessEngineChannel(EngineChannel* c, const void* source, void* output, UInt32 frames, SInt32 gain,
                                 UInt32 sourceHalf);
void RunGainStage(EngineChannel* c, const void* samples, SInt32 half, bool active, SInt32 channels);
void RenderBusChannel(EngineChannel* bus, SInt32 half);
void ProcessRecordInput(EngineChannel* c, RecordStream* stream, SInt32 half);
UInt8 StopChannelStreaming(EngineChannel* c);

// The gain stages of the three sample paths.
void GainStage8(EngineChannel* c, const void* samples, SInt32 half, bool active, SInt32 channels);
void GainStage16(EngineChannel* c, const void* samples, SInt32 half, bool active, SInt32 channels);
void GainStageFloat(EngineChannel* c, const void* samples, SInt32 half, bool active, SInt32 channels);

// Relocation fade states.
enum : UInt8 {
    kFadeNone = 0,
    kFadeRecordPending = 1,
    kFadeOut = 2,
    kFadeOutThenWait = 4,
    kFadeSilent1 = 5,
    kFadeSilent2 = 6,
    kFadeStopStreaming = 7,
    kFadeWaitRestart = 8,
    kFadeIn1 = 9,
    kFadeIn2 = 10,
    kFadeStreamAdvances = 11,
    kFadeGainRamp = 13,
};
// Runs one buffer's fade step on a 16-bit or float stereo output and moves the state on.
void RunFadeStep(EngineChannel* c, void* output, UInt32 frames);

// Mix layouts of the plug-in stage. The layout code of a stage: base 2 x source channels - 3 +
// min(chain outputs, 2), then the adjustments for wide samples and run modes.
SInt32 ComputeLayoutCode(SInt32 sourceChannels, SInt32 chainOutputs, SInt32 sampleBits, bool diskChannel,
                         bool floatFile, bool bus, SInt16 runMode, bool multiOutput);
// The dry and wet levels of one block's mix.
struct StageLevels {
    SInt32 dryLevel = 256;     // 0..256
    float wetGain = 32768.0f;  // 32768 unity for 16-bit output, 1.0 unity for float
    float dryFactor = 1.0f;    // the float paths' inputScale x dryLevel / 256
};
// Writes the plug-in output of one block by the layout: `dry` is the channel's source in its
// own format, `wet` the chain's float outputs (one buffer per output). Gives false for a code
// that no layout covers (nothing is written); sets *clipped when a 16- or 24-bit sum saturated.
bool MixStageOutput(SInt32 layout, const void* dry, const float* const* wet, SInt32 wetOutputs, void* output,
                    UInt32 frames, const StageLevels& levels, UInt8* clipped);
