#pragma once
// The MP3 encoder: its stored settings and the stream interface the export drives. The encoder
// is Debian's LAME library, linked into the program; the library path of the settings is kept
// as the record stores it but never loaded from, so a preferences file can never make the
// program run code from a path it names.

#include <cstddef>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

// The encoder's configuration record (kind 256, the LAME layout): 331 bytes, little-endian.
#pragma pack(push, 1)
struct Mp3EncoderConfig {
    UInt32 config;            // 256
    UInt32 structVersion;     // 1
    UInt32 structSize;        // 331
    UInt32 sampleRate;        // of the samples given to the encoder
    UInt32 resampleRate;      // of the MP3 written (0: the encoder's choice)
    SInt32 mode;              // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    UInt32 bitrate;           // kbps
    UInt32 maxBitrate;        // kbps of variable bitrate (0: 320)
    SInt32 preset;            // -1 none
    UInt32 mpegVersion;       // 1 MPEG-1
    UInt32 psychoModel;
    UInt32 emphasis;
    UInt32 privateBit;
    UInt32 crc;
    UInt32 copyright;
    UInt32 original;
    UInt32 writeVbrHeader;
    UInt32 enableVbr;
    SInt32 vbrQuality;        // 0 best .. 9
    UInt32 abrBitrate;
    SInt32 vbrMethod;
    UInt32 noBitReservoir;
    UInt32 strictIso;
    UInt16 quality;
    UInt8 reserved[237];
};
struct Mp3ExportSettings {
    char libraryPath[260];    // a native path, NUL-terminated
    Mp3EncoderConfig encoder;
};
#pragma pack(pop)
static_assert(sizeof(Mp3EncoderConfig) == 331);
static_assert(sizeof(Mp3ExportSettings) == 591);
static_assert(offsetof(Mp3EncoderConfig, mode) == 20 && offsetof(Mp3EncoderConfig, bitrate) == 24 &&
              offsetof(Mp3EncoderConfig, quality) == 92);

constexpr ResID kMp3ExportSettingsId = 145;  // 'BMID' in the preferences file

// The settings of a record of any size: a 591-byte record as it stands, anything else the
// defaults (joint stereo at 128 kbps, no VBR, no bit reservoir, the original bit set).
Mp3ExportSettings Mp3SettingsFromRecord(const void* record, size_t size);
// Loads 'BMID' 145 once; the same record afterwards.
Mp3ExportSettings& GetMp3ExportSettings();
void SaveMp3ExportSettings();
// For tests: the next GetMp3ExportSettings loads again.
void ForgetMp3ExportSettings();

// The encoder's stream interface.
using Mp3Stream = void*;
struct Mp3Library {
    // Opens a stream: the samples it takes per chunk (of all channels) and the output bytes a
    // chunk can make. 0 or the encoder's error.
    UInt32 (*beInitStream)(const Mp3EncoderConfig* config, UInt32* samplesPerChunk, UInt32* outputBytes, Mp3Stream* stream);
    UInt32 (*beEncodeChunk)(Mp3Stream stream, UInt32 samples, const SInt16* interleaved, UInt8* output, UInt32* written);
    UInt32 (*beDeinitStream)(Mp3Stream stream, UInt8* output, UInt32* written);
    UInt32 (*beCloseStream)(Mp3Stream stream);
    void (*beVersion)(UInt32* major, UInt32* minor);
    // Writes the Xing/LAME header of the last stream closed into the file at the path.
    UInt32 (*beWriteVBRHeader)(const char* path);
    UInt32 (*beWriteInfoTag)(Mp3Stream stream, const char* path);
};

// The encoder library's entry points; null when it cannot be had.
const Mp3Library* LoadLameLibrary(bool keep);
