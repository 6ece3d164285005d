#pragma once
// Reading the metronome's click samples: 16-bit mono AIFF files, converted once to float at the
// host's sample rate. Everything here runs at load time, never on the audio thread.

#include "platform/toolbox/MacTypes.h"

#include <cstdio>
#include <cstddef>

namespace metronome {

// Result codes of the file calls, in the Mac style the rest of the system uses.
constexpr OSErr kIoErr = -36;
constexpr OSErr kBadNameErr = -37;  // the path does not fit its buffer
constexpr OSErr kEofErr = -39;
constexpr OSErr kFileNotFoundErr = -43;
constexpr OSErr kMemFullErr = -108;
constexpr OSErr kBadFormatErr = -206;  // a click file this plug-in does not play

// The longest click accepted, in seconds of audio: enough for any click, small enough that a
// damaged header cannot make the loader allocate without bound.
constexpr double kMaxClickSeconds = 10.0;
// Far above any audio rate; a header rate beyond it is damage.
constexpr double kMaxFileRate = 1e9;
// The most frames a converted click may have (the longest click at the highest usual rate).
constexpr double kMaxConvertedFrames = kMaxClickSeconds * 768000.0;

// A click file opened read-only: positioned reads over a stdio stream (a file on disk, or bytes
// in memory for tests).
class ClickFile {
public:
    ClickFile() = default;
    ~ClickFile() { Close(); }
    ClickFile(const ClickFile&) = delete;
    ClickFile& operator=(const ClickFile&) = delete;

    OSErr Open(const char* path);
    OSErr OpenMemory(const void* data, std::size_t size);
    void Close();

    UInt64 Size() const { return size_; }
    OSErr GetPos(UInt64* pos) const;
    OSErr SetPos(UInt64 pos);
    // Reads exactly `count` bytes; fewer (end of file) is kEofErr, with *read set to what came.
    OSErr Read(void* buffer, std::size_t count, std::size_t* read = nullptr);

private:
    OSErr Attach(std::FILE* stream);
    std::FILE* stream_ = nullptr;
    UInt64 size_ = 0;
};

// What the chunk walk finds in a click file.
struct ClickFormat {
    SInt16 channels = 0;
    UInt32 frames = 0;
    SInt16 sampleSize = 0;  // bits per sample
    double sampleRate = 0;  // from the 80-bit extended value
    OSType compression = FourCharCode("NONE");
    UInt64 dataOffset = 0;  // file offset of the first sample frame
    UInt64 soundDataEnd = 0;  // end of the "SSND" chunk as its size gives it
};

// The 80-bit big-endian extended float of an AIFF header, as a double (0 for a zero exponent
// and mantissa; infinity or NaN for the reserved exponent).
double x80tod(const unsigned char bytes[10]);

// Walks the chunks of a click file from its current position and fills `format` from "COMM"
// and "SSND". Succeeds when both were found intact. The walk always ends: every step moves
// forward, and it stops at the end of the file.
OSErr ReadClickChunks(ClickFile& file, ClickFormat& format);

// kBadFormatErr unless the file holds what the plug-in can play: one channel of 16-bit
// uncompressed samples at a sane rate, all of them inside the "SSND" chunk and the file.
OSErr CheckClickFormat(const ClickFormat& format, UInt64 fileSize);

// Converts `frames` 16-bit big-endian samples to floats at `hostRate` (linear interpolation when
// the rates differ). Answers a block from new[] (the caller owns it) and its frame count, or
// null when the rates are unusable or memory runs out.
float* ConvertClick(const unsigned char* raw, UInt32 frames, float fileRate, float hostRate,
                    UInt32* convertedFrames);

}  // namespace metronome
