#pragma once
// Sample formats: a four-character code and a bit depth describe the samples of every audio
// file and disk stream. A little-endian format is the big-endian code written backwards
// ('sowt', '42ni', '23ni', '23lf').
//
// The block converters turn file samples of any supported depth and byte order into the
// engine's working samples: 16-bit integers, or 32-bit floats in the scale of 16-bit integers
// (full scale is +-32768, not +-1.0), with linear-interpolation rate change. They allocate
// nothing and keep all their state in the stream record, so the disk and render threads can
// call them.

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacTypes.h"

constexpr OSType kFormatNone = FourCharCode("NONE");
constexpr OSType kFormatTwos = FourCharCode("twos");
constexpr OSType kFormatSowt = FourCharCode("sowt");
constexpr OSType kFormatIn24 = FourCharCode("in24");
constexpr OSType kFormat42ni = FourCharCode("42ni");
constexpr OSType kFormatIn32 = FourCharCode("in32");
constexpr OSType kFormat23ni = FourCharCode("23ni");
constexpr OSType kFormatFl32 = FourCharCode("fl32");
constexpr OSType kFormatFL32 = FourCharCode("FL32");
constexpr OSType kFormat23lf = FourCharCode("23lf");
constexpr OSType kFormatFl64 = FourCharCode("fl64");
constexpr OSType kFormatRaw = FourCharCode("raw ");
constexpr OSType kFormatLpcm = FourCharCode("lpcm");
constexpr OSType kFormatFlac = FourCharCode("FLAC");
constexpr OSType kFormatUlaw = FourCharCode("ulaw");
constexpr OSType kFormatAlaw = FourCharCode("alaw");
constexpr OSType kFormatMp3 = FourCharCode(".mp3");
constexpr OSType kFormatUnknown = FourCharCode("unkn");

// The sound format description that every audio file reader fills (28 bytes).
struct AudioFormatInfo {
    UInt32 reserved = 0;
    OSType format = 0;
    SInt16 channels = 0;
    SInt16 bits = 0;
    UInt32 rate = 0;  // 16.16 fixed point, truncated
    UInt8 rest[12] = {};
};
static_assert(sizeof(AudioFormatInfo) == 28);

// A rate in Hz as 16.16 fixed point (truncated; rates above 65535 Hz keep their low bits).
UInt32 RateToFixed(double rate);

bool IsLittleEndianFormat(OSType code);

// 0 unsupported, 1 unsigned 8-bit, 2 big-endian integer, 3 big-endian float, 4 little-endian
// integer, 5 little-endian float.
enum SampleClass : SInt16 {
    kSampleUnsupported = 0,
    kSampleUnsigned8 = 1,
    kSampleBigInteger = 2,
    kSampleBigFloat = 3,
    kSampleLittleInteger = 4,
    kSampleLittleFloat = 5,
};
SampleClass SampleFormatClass(OSType code, SInt16 bits);

// The format code a decoder writes into AIFF for a bit depth: up to 8 'raw ', 9 to 16 'NONE',
// 17 to 24 'in24', above 'in32'.
void SetCompressionCodeForBits(AudioFormatInfo* format);

// The converter state of one disk stream.
struct SampleStream {
    OSType sourceFormat = kFormatNone;
    SInt16 sourceBits = 16;
    SInt16 channels = 2;           // 1 or 2
    OSType outputFormat = kFormatSowt;
    SInt16 outputBits = 16;        // 16, or 32 with a float output code
    float ratio = 1.0f;            // source frames per output frame
    double position = 0;           // next output position minus the next source frame
    float lastLeft = 0, lastRight = 0;
    float carry[20] = {};          // output samples still due from the last call
    SInt16 carryCount = 0;
    UInt8 leftover[16] = {};       // the bytes of a source frame cut by the last block
    SInt16 leftoverCount = 0;
    SInt64 sourceFrame = 0;        // frames consumed
    SInt64 loadedEnd = -1;         // frames loaded so far; -1 when not held
    UInt32 outputCapacity = 0;     // frames the output buffer holds
    UInt32 outputFrames = 0;       // frames the last call wrote
    float scale = 32768.0f;        // for float sources
};

// The bytes of one frame of the stream's source.
UInt32 SourceFrameBytes(const SampleStream& s);

// Converts one block of source bytes into output (16-bit or float samples, interleaved, room
// for outputCapacity frames). The block ends where the output is full or the source is used
// up; the frames written are in s->outputFrames and the frames consumed advance
// s->sourceFrame. Returns 0, unimpErr for an unsupported pair of depths, or -1024 when the
// source position was held at the end of the loaded data.
OSErr ConvertSamples(SampleStream* s, const void* source, UInt32 sourceBytes, void* output);
