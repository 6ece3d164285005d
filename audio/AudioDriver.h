#pragma once
// The audio driver record: every device the engine plays through is reached through one
// AudioDriver, a record of routines (a null routine means "not supported") and the run-time
// fields that the render chain and the driver's callback share. The driver table lists the
// device drivers the program knows (the ASIO slot first, then PortAudio); start-up initialises
// each and links those that answer into gAudioDriverList.

#include "platform/toolbox/MacTypes.h"

struct EngineChannel;
struct MidiMessage;
struct RecordStream;

// A list of sample rates a driver accepts: the driver allocates `rates` (a handle of `count`
// floats) and the caller disposes it; `fallback` is the rate to offer when none is accepted.
struct SampleRateList {
    SInt16 count = 0;
    Handle rates = nullptr;
    float fallback = 0.0f;
};

// A list of recording sample sizes: up to 8 sizes in bits, of which `count` are valid; the
// handle holds 8 SInt16 values and is disposed by the caller (null when count is 0).
struct BitDepthList {
    SInt16 count = 0;
    Handle sizes = nullptr;
};

struct AudioDriver {
    // 0: opens the saved device; 0, or kAudioDriverUsableOnly when the driver is usable but its
    // saved device did not open (a device name may be written into `errorText`, 256 bytes).
    OSErr (*Initialize)(char* errorText) = nullptr;
    SInt32 (*CountDevices)() = nullptr;                  // 1
    SInt32 (*CountOutputPairs)() = nullptr;              // 2
    void (*ReadInputPeaks)(RecordStream* stream, SInt16* left, SInt16* right) = nullptr;  // 3
    SInt32 (*GetBufferFrames)() = nullptr;               // 4
    OSErr (*ConfigureStream)(SInt32 reserved) = nullptr;  // 5
    OSErr (*ArmStream)(EngineChannel* master) = nullptr;  // 6
    OSErr (*AttachChannel)(EngineChannel* channel) = nullptr;  // 7: -4 cannot play it
    OSErr (*StartStream)() = nullptr;                    // 8
    void (*StopStream)(SInt32 keepRunning) = nullptr;    // 9: returns once no callback is inside
    void (*GetSampleRates)(SampleRateList* list) = nullptr;  // 10
    void (*GetBitDepths)(BitDepthList* list) = nullptr;  // 11
    SInt32 (*GetLatency)() = nullptr;                    // 12: frames
    Boolean (*RunSetupDialog)(void* context) = nullptr;  // 13: true when something changed
    void (*SendMidi)(MidiMessage* message, UInt8 port) = nullptr;  // 14: audio drivers ignore MIDI
    void (*SetInputMonitoring)(RecordStream* stream) = nullptr;    // 15
    OSErr (*AssignInputChannel)(RecordStream* stream, SInt32 channel, Boolean stereo) = nullptr;  // 16
    void (*SetPlaybackSpeed)(SInt32 speed1616) = nullptr;  // 17
    void (*Shutdown)() = nullptr;                        // 18
    OSErr (*GetSyncPosition)(SInt32 action, SInt64* position) = nullptr;  // 19 (optional)
    void (*reserved20)() = nullptr;                      // 20
    void (*GetOutputName)(SInt32 pair, Str255 name) = nullptr;  // 21
    EngineChannel* masterChannel = nullptr;  // 22: head of the chain this driver plays; null when not in the run
    UInt8 flags = 0;                         // 23: kDriverHasOutputs, kDriverHasInputs
    UInt8 id = 0;                            // 24: 17 ASIO, 24 PortAudio, 0 offline render
    UInt8 sampleBits = 16;                   // 25: recording sample size
    UInt8 defaultPair = 0;                   // 26
    float sampleRate = 44100.0f;             // 27
    SInt32 renderHalf = 0;                   // 28: half the channels render into next
    const UInt8* channelBits = nullptr;      // 29: sample size of each output channel
    AudioDriver* next = nullptr;             // 30: link of gAudioDriverList
    void (*GetInputName)(SInt32 channel, SInt32 mode, Str255 name) = nullptr;  // 31
    SInt32 (*CountInputChannels)() = nullptr;  // 32
    SInt32 outputHalf = 0;                   // 33: half the output routine writes next
    void (*StartIdle)() = nullptr;           // 34
    void (*OverrideBufferFrames)(SInt32 frames) = nullptr;  // 35
};

constexpr UInt8 kDriverHasOutputs = 0x01;
constexpr UInt8 kDriverHasInputs = 0x02;

constexpr UInt8 kAsioDriverId = 17;
constexpr UInt8 kPortAudioDriverId = 24;
constexpr UInt8 kRenderDriverId = 0;

// Initialize's answer for a driver that is usable but could not open its saved device.
constexpr OSErr kAudioDriverUsableOnly = -23456;

// The drivers that initialised (PortAudio before ASIO when both did).
extern AudioDriver* gAudioDriverList;
// The offline render driver while a render runs (it then stands for every device driver);
// null otherwise.
extern AudioDriver* gOfflineDriver;
// The driver chosen in Audio Setup (17 or 24); 0 when none.
extern UInt32 gAudioDriverId;
// The current audio output kind and the saved output pair, checked against the driver at
// start-up.
extern SInt16 gAudioOutputKind;
extern SInt32 gAudioChannelPairIndex;

// The driver table: ASIO first, PortAudio second. The ASIO slot stays empty until an ASIO
// driver is built; the walks skip empty slots.
constexpr int kAudioDriverTableSize = 2;
extern AudioDriver* gAudioDriverTable[kAudioDriverTableSize];

// The record whose id equals the port kind `id`, from the driver table (not the list).
AudioDriver* FindAudioDriverById(UInt32 id);
// The current driver (the one with gAudioDriverId), when it is listed.
AudioDriver* CurrentAudioDriver();

// Start-up: initialises every driver of the table in order and lists those that answer 0 or
// kAudioDriverUsableOnly; then brings the saved output pair within the current driver's pairs.
// True when some driver answered 0.
bool ProbeAudioDrivers();
// Some listed driver has a device to offer.
bool AnyAudioDevices();
// The device name a driver's Initialize wrote when its saved device did not open.
extern char gAudioDriverErrorText[256];

// StartStream of every listed driver with a master channel and outputs (the result is 0).
OSErr StartAudioDrivers();
// StopStream (flag) of every listed driver with a master channel.
void StopAudioDrivers(SInt32 keepRunning);
// SetPlaybackSpeed of every listed driver with a master channel; 65536 is normal speed.
void SetAllDriversPlaybackSpeed(SInt32 speed1616);
// Shutdown of every listed driver (at quit).
void ShutdownAudioDrivers();

// The render passes per device buffer for a 16.16 speed: its integer part, at least 1.
SInt32 RenderPassesForSpeed(SInt32 speed1616);
