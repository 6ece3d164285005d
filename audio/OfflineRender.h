#pragma once
// Offline rendering: the engine's ordinary run driven by a third audio driver, the render
// driver, whose "device" is a loop on the user-interface thread that renders packet after
// packet as fast as the plug-ins allow and writes them to files. On it stand the mixdown of the
// selected tracks (to a file and/or a new audio track), the render of every track into a file
// of its own, the freezing of tracks into files that play instead of their plug-ins, and the
// silent analysis run that scales the mixer's faders to the mix's peak.

#include <vector>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/WinTypes.h"

struct AudioDriver;
struct EngineChannel;

// The render settings, remembered while the program runs.
struct RenderSettings {
    SInt32 packetFrames = 0;      // 0: the current driver's buffer size when it is listed
    UInt8 rateIndex = 0xFF;       // into kRenderRates; 0xFF not chosen yet
    UInt8 bits = 32;              // 16, 24 or 32
    UInt8 quality = 0;            // 0 "Best" .. 2 "Fastest"
    UInt8 workers = 0;            // multicore workers asked for (the render runs on this thread)
    bool untilSilence = false;    // "Mix Until Silence"
    float silenceThreshold = 1.0f / 32768.0f;
    float silenceSeconds = 2.0f;
    UInt8 destination = 3;        // 1 "To Track", 2 "To Track and File", 3 "To File", 4 "To MP3 File"
};
extern RenderSettings gRenderSettings;

constexpr SInt32 kRenderPacketSizes[] = {64, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048};
constexpr float kRenderRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f};
constexpr float kLowestSilenceThreshold = 1.0f / 32768.0f;
// How far past the range's end "Mix Until Silence" goes at most.
constexpr float kLongestSilenceTailSeconds = 30.0f;

// The packet size the render uses: the settings', else the current driver's buffer size when
// it is one of the sizes, else 512.
SInt32 RenderPacketFrames();

// The rate the render uses: the settings', else the current driver's when it is one of the
// rates (a file at another rate would play at the wrong speed there), else 44.1 kHz.
UInt8 RenderRateIndex();

// Render job kinds.
enum : UInt8 {
    kRenderPerTrack = 1,
    kRenderMixdown = 2,
    kRenderFreezeTracks = 3,
    kRenderFreezeGroup = 4,
    kRenderAnalysis = 5,
    kRenderPerChannel = 6,
};

// RenderMixdown flags.
constexpr UInt16 kRenderAsAiff = 0x01;
constexpr UInt16 kRenderUndoable = 0x02;
constexpr UInt16 kRenderEachTrack = 0x04;
constexpr UInt16 kRenderAnalysisOnly = 0x08;
constexpr UInt16 kRenderEachChannel = 0x10;

// The offline render driver (id 0); it is in no driver table.
extern AudioDriver gRenderDriver;

// The file one render writes: its place, the open file, the sample format code, and the frames
// of the timeline it covers (start -1 until the first frame is written).
struct RenderFile {
    FSSpec spec{};
    OSType type = 0;
    OSType code = 0;
    HANDLE file = nullptr;
    UInt32 headerBytes = 0;
    SInt64 startFrame = -1;
    SInt64 frames = 0;
};

// The sample format code of a render file: 'NONE' up to 16 bits, 'in24' for 24, 'fl32' above.
OSType RenderFormatCode(SInt32 bits);
// Big-endian samples of interleaved float frames: 16-bit saturated, 24-bit packed (clipped at
// +-1), or 32-bit floats. The bytes written.
UInt32 PackRenderSamples(const float* frames, UInt32 frameCount, SInt32 bits, UInt8* out);
// The largest absolute sample of interleaved stereo frames.
float RenderPeak(const float* frames, UInt32 frameCount);

// The "Mix Until Silence" rule, applied to each packet written past the range's end: a packet
// above the threshold resets the silent count; the render stops once the silence lasted
// `seconds`, or when the tail grew longer than 30 seconds.
struct SilenceWatch {
    float threshold = kLowestSilenceThreshold;
    SInt64 neededFrames = 0;
    SInt64 longestTail = 0;
    SInt64 silentFrames = 0;
    SInt64 tailFrames = 0;
    SilenceWatch(float threshold, float seconds, float rate);
    // True when the render should stop after this packet.
    bool Stop(float peak, UInt32 frames);
};

// Creates the file (creator 'VLTx'; an existing file of that name is used again) and writes
// its header with length 0.
OSErr CreateRenderFile(RenderFile* f, float rate, SInt32 bits);
OSErr AppendRenderFrames(RenderFile* f, const float* frames, UInt32 frameCount, SInt32 bits, SInt64 atFrame);
// Rewrites the header with the length and closes the file; a file that received nothing is
// deleted and the result is 1.
OSErr FinishRenderFile(RenderFile* f, float rate, SInt32 bits);

// The entry of every offline operation (flags above). `toTrack` also places the result as a
// new track; `trackOnly` places it without keeping a file of the user's; `freeze` freezes.
OSErr RenderMixdown(UInt16 flags, bool toTrack, bool trackOnly, bool freeze, UInt8 quality, UInt8 destination);
// The peak the last analysis render measured.
extern float gLastRenderPeak;
// Where the user's mixdown file goes; null asks with the Save dialog (the tests set one).
extern const FSSpec* gMixdownFileOverride;
// A freeze renders the group into one file.
extern bool gFreezeAsGroup;
// The mixer channels that the last analysis render heard, once each (its aux busses included).
extern std::vector<SInt32> gRenderHeardChannels;

// The menu commands.
void RunMixOrRenderDialog();
void FreezeSelectedTracks();
void ThawCurrentTrack();
void NormalizeMixerFaders();
// The fader step of Normalize Mixer Faders: each channel once, gain / peak (kept in 0..32768 by
// SetChannelGain); nothing for a peak of 0.
void ScaleChannelGainsByPeak(const std::vector<SInt32>& channels, float peak);
