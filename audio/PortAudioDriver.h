#pragma once
// The PortAudio driver (id 24): plays and records through the devices of PortAudio's JACK and
// ALSA host APIs. A device is chosen by host API and name; the sample rate and format are
// negotiated with fallbacks; PortAudio may call back with any number of frames, so the engine
// renders fixed-size buffers that the output routine consumes across callbacks; and the end of
// a run leaves the stream open and silent.
//
// The settings record keeps PortAudio's host API type ids: 12 JACK and 8 ALSA take the places
// that WASAPI (13), DirectSound (1) and MME (2) have on Windows.

#include <string>
#include <vector>

#include "audio/AudioDriver.h"

extern AudioDriver gPortAudioDriver;

// The saved settings record ('BMID' 3024, 284 bytes, in the machine's byte order).
#pragma pack(push, 1)
struct PortAudioSettings {
    SInt32 renderPriority = 5;      // 0 becomes 5
    SInt16 inputDeviceIndex = 0;    // position in the setup dialog's input device list
    SInt16 reserved = 0;
    SInt32 threadPriority = 0;      // run time
    UInt8 coreWorkers = 1;          // run time
    UInt8 hostApiType = 0;          // PortAudio's type id of the chosen device's host API
    UInt8 noInputDevice = 0;
    UInt8 exclusiveMode = 0;        // no Linux host API offers it; kept for the record's sake
    SInt32 savedBufferFrames = 0;
    UInt8 floatOutput = 1;          // "Use 32 bit output path"
    UInt8 multicore = 0;            // "Multi-core processing"
    SInt16 sampleBits = 16;
    SInt32 bufferFrames = 256;
    char outputDevice[128] = {};
    char inputDevice[128] = {};
};
#pragma pack(pop)
static_assert(sizeof(PortAudioSettings) == 284);

extern PortAudioSettings gPortAudioSettings;

// The host APIs this driver uses.
constexpr UInt8 kHostApiAlsa = 8;
constexpr UInt8 kHostApiJack = 12;

// A buffer size the driver takes: a multiple of 8 frames up to 8192.
constexpr bool IsUsableBufferSize(SInt32 frames) { return frames >= 8 && frames <= 8192 && frames % 8 == 0; }

// The engine states of this driver.
enum : SInt32 {
    kPaClosed = 0,
    kPaIdle = 1,
    kPaMonitoring = 2,
    kPaStarted = 3,
    kPaWaitingForEngine = 4,
    kPaSyncStart = 5,
    kPaRunning = 6,
    kPaRunningOnWorkers = 7,
};
SInt32 PortAudioState();

// The output-capable devices as the Audio Setup dialog lists them: "host API - device".
struct PortAudioDeviceChoice {
    std::string label;
    std::string name;
    UInt8 hostApiType = 0;
    SInt32 inputs = 0;
    SInt32 outputs = 0;
};
std::vector<PortAudioDeviceChoice> ListPortAudioOutputDevices();
std::vector<PortAudioDeviceChoice> ListPortAudioInputDevices(UInt8 hostApiType);
// Opens a device by name (an empty output name closes); 0 or PortAudio's error.
OSErr OpenPortAudioDevice(const std::string& output, const std::string& input, UInt8 hostApiType);
// The open output device's name, empty when none is open; and its host API's name.
std::string OpenPortAudioDeviceName();
std::string OpenPortAudioHostApiName();
// Closes the streams and PortAudio, then initialises it again (the device list is read anew).
void RescanPortAudioDevices();
// The JACK client name PortAudio's JACK host API registers for the program.
extern const char* const kPortAudioJackClientName;

// The preference rate and recording sample size that Audio Setup keeps.
extern float gPreferenceSampleRate;
extern SInt16 gPreferenceSampleBits;
// The record channels chosen in the setup dialog (device input indexes).
extern SInt32 gRecordLeftChannel;
extern SInt32 gRecordRightChannel;

// The callback's work for one device buffer (the test drives it with its own buffers): the
// inputs of the monitored streams are captured, then the engine step renders into `output`.
void PortAudioProcess(const void* input, void* output, UInt32 frames);
// Tests without a device: the driver behaves as if a device of that many float (or 16-bit)
// output and float input channels were open, in state idle.
void SetPortAudioFormatForTest(SInt32 outputs, SInt32 inputs, bool floatOutput, SInt32 bufferFrames);
// The "Windows Audio Setup" dialog (800): true when something changed.
Boolean RunPortAudioSetupDialog(void* context);
// The worst callback time since the last reset, in nanoseconds, and the callbacks counted.
UInt64 PortAudioWorstCallbackNanoseconds();
UInt64 PortAudioCallbackCount();
void ResetPortAudioCallbackStatistics();
