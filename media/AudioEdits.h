#pragma once
// Destructive audio edits: the Edit > Audio commands. None of them writes into an audio file the
// song already uses. Each reads the selection's samples through the track's regions, block by
// block, and writes the result into a new file in the audio folder; the selection's regions are
// then replaced by regions that point into the new file. The track is snapshotted for Undo
// before the command runs, so Undo brings back the regions of the untouched source; the new
// file is a temporary entry of the audio file table and goes once nothing uses it.

#include <functional>
#include <vector>

#include "media/SampleFormats.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "shell/FileLayer.h"

// Results that end a run without a message.
constexpr OSErr kEmptyRangeErr = -9874;      // an empty or reversed range
constexpr OSErr kNothingToDoErr = -2019;     // already normalized, or Stop pressed
constexpr OSErr kNoAudioTrackSelectedErr = 58;  // "No Audio Tracks Selected"

// One run of the block engine over one track's selection.
struct EditContext {
    double fullScale = 1.0;   // 1.0 for floats, 2^(bits - 1) for integers
    double zeroLevel = 0.0;   // 128 for unsigned 8-bit samples
    double value = 0.0;       // the sample being processed
    double channelValues[8] = {};
    SInt32 bits = 16;
    SInt32 channels = 1;
    SInt32 channel = 0;
    OSType format = 0;
    SInt64 start = 0;         // first frame of the range
    SInt64 position = 0;      // first frame of the block being processed
    SInt64 end = 0;           // frame after the range
    SInt32 firstRegion = -1, lastRegion = -1;
    SInt64 frameInBlock = 0;
    SInt64 framesPerBlock = 0;
    SInt64 blockFrames = 0, blockBytes = 0;
    UInt32 dataOffset = 0;    // header bytes of the new file
    float rate = 44100.0f;
    Handle audio = nullptr;
    Handle regions = nullptr;
    std::vector<UInt8> block;
    OSErr error = noErr;
    bool isFloat = false;
    SInt16 bytesPerFrame = 0;
    SampleClass sampleClass = kSampleUnsupported;
    // The region the block comes from, and whether it is a gap.
    SInt32 blockRegion = -1;
    bool blockSilent = false;
    // The new file.
    FSSpec spec{};
    FileHandle file = kInvalidFileHandle;
    SInt64 fileEnd = 0;       // where the next block goes (Reverse writes backwards)
};

using SampleRoutine = std::function<void(EditContext&)>;
using BlockRoutine = std::function<void(EditContext&)>;

// The selection of the current track as frames of its audio (from the section's start).
void GetSelectionInAudioFrames(SInt64* start, SInt64* end, float rate);

// Fills the context from the current track's audio for [start, end) (the selection when start is
// negative; its end limited to the regions' total length); with cut, the regions are split at
// both ends. 0, -50 without audio, unimpErr for a format the engine cannot take.
OSErr InitEditForSelection(EditContext* c, bool cut, SInt64 start = -1, SInt64 end = -1);
// Reads the range block by block: gaps (and missing files) are skipped when skipHidden is set,
// else read as silence; each sample goes through perSample (value in, value out), channel by
// channel or, with frameMajor, frame by frame; then the block routine runs. The first error
// stops the run and stays in the context.
void ProcessSelectionBlocks(EditContext* c, const SampleRoutine& perSample, const BlockRoutine& block, bool skipHidden,
                            bool frameMajor);
// A whole edit of the current track: the new file, the run, and the regions over the new file
// (keepRegions: the selection's regions each pointing at their part of the file, gaps kept;
// else one region over all of it). On any error the new file is deleted and the track is left
// as it was. progressKind is an item of the "Progress" list.
OSErr RunDestructiveEdit(EditContext* c, const BlockRoutine& prepare, const SampleRoutine& perSample,
                         const BlockRoutine& block, const BlockRoutine& finish, bool skipHidden, SInt16 progressKind,
                         bool cut, bool frameMajor, bool keepRegions);
// The default block routine: the block appended to the new file.
void WriteBlockToTemp(EditContext& c);

// Samples as values: integers in their own units (unsigned 8-bit 0..255), floats as they are.
double ReadEditSample(const UInt8* p, SampleClass cls, SInt32 bytes);
void WriteEditSample(UInt8* p, SampleClass cls, SInt32 bytes, SInt32 bits, double value);
// zero + (value - zero) clamped to the format's range, integers rounded half away from zero.
double ClampEditSample(const EditContext& c, double centred);

// The settings the dialogs keep while the program runs.
struct AudioEditSettings {
    UInt8 normalizePercent = 100;
    bool normalizeIndependent = false;
    SInt32 scalePercent = 100;
    SInt16 fadeType = 0;      // 0 "Exponential 1", 1 "Exponential 2", 2 "Linear"
    SInt16 fadeHow = 1;       // 0 "Fade In", 1 "Fade Out", 2 "Specify:"
    float fadeFrom = 100, fadeTo = 0;
    double crossOutExponent = 1.0, crossInExponent = 1.0;
    bool crossOutReverse = false, crossInReverse = false;
    float silenceThreshold = 0.0008f;  // a fraction of full scale
    float silenceSpacing = 0.15f;      // seconds
    float gapTime = 0.125f;            // seconds, at most 1.0
    UInt8 thruSilenceRatio = 75;
    UInt8 fadeEdges = 15;
    bool preserveRatio = true;
};
extern AudioEditSettings gAudioEditSettings;

// The per-track work of the commands, on the current track's selection (the dialogs' values as
// arguments).
OSErr MeasureSelectionPeaks(double peaks[2], double* fullScale, SInt32* channels);
OSErr NormalizeTrack(UInt8 percent, bool independent);
OSErr NormalizeTrackTo(const double divisors[2]);
OSErr ScaleTrack(SInt32 percent);
OSErr FadeTrack(SInt16 type, float from, float to);
OSErr ReverseTrack();
OSErr PhaseInvertTrack();
OSErr CombineTrackRegions();
OSErr SplitStereoTrack();
OSErr CrossFadeTrack(double outExponent, bool outReverse, double inExponent, bool inReverse);
OSErr RemoveSilenceTrack(float threshold, float spacingSeconds);
OSErr CreateGapsTrack(float gapSeconds, UInt8 ratio, UInt8 fadePercent, bool preserve);
OSErr ResampleSelection(double ratio);
// Extract Timing of the current track's selection into a MIDI track: notes at the onsets.
OSErr ExtractTimingTrack(UInt32 destination, float threshold);

// The fade gain at t (0..1 through the range) for a fade type and its from and to percents.
double FadeGain(SInt16 type, double from, double to, double t);
// Create Gaps' period: P frames of which F fade in, S sound, F fade out, R are silent.
struct GapPeriod {
    SInt64 period = 0, fade = 0, sound = 0, silent = 0;
};
GapPeriod ComputeGapPeriod(float gapSeconds, float rate, UInt8 ratio, UInt8 fadePercent);
// The silence threshold as dB text ("-oo" for 0), and dB back to a magnitude (at most 1.0).
void FormatDb(double magnitude, char* text, size_t size);
double DbToMagnitude(double db);

// The Edit > Audio menu by item (1 Normalize ... 15 Create Gaps).
void AudioMenuCommand(SInt16 item);
constexpr SInt16 kAudioFadeItem = 6;
