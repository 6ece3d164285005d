// WAV headers: the 44-byte header the program writes, and the chunk walk of any RIFF WAVE.

#include <cstring>

#include "media/AudioFileHeaders.h"
#include "platform/toolbox/Endian.h"
#include "platform/win32/WinKernel.h"

namespace {

// The codec tags compared against the first two bytes of a "fmt " chunk. kTagExtensible is no
// codec of its own: the reader swaps it for the tag held in the sub-format before it calls
// CodeForTag, so it has no case there.
constexpr UInt16 kTagPcm = 1;
constexpr UInt16 kTagFloat = 3;
constexpr UInt16 kTagAlaw = 6;
constexpr UInt16 kTagUlaw = 7;
constexpr UInt16 kTagMp3 = 85;
constexpr UInt16 kTagExtensible = 0xFFFE;

// The format code of a "fmt " chunk's tag and bits (already rounded up to whole bytes). Only
// tag 1 is integer PCM: tags 0 (unknown) and 2 (ADPCM) are compressed data, not samples.
OSType CodeForTag(UInt16 tag, SInt16 bits)
{
    switch (tag) {
    case kTagPcm:
        if (bits == 8) return kFormatRaw;
        if (bits == 16) return kFormatSowt;
        if (bits == 24) return kFormat42ni;
        if (bits == 32) return kFormat23ni;
        return kFormatUnknown;
    case kTagFloat:
        if (bits == 32) return kFormat23lf;
        if (bits == 64) return kFormatFl64;
        return kFormatUnknown;
    case kTagAlaw: return kFormatAlaw;
    case kTagUlaw: return kFormatUlaw;
    case kTagMp3: return kFormatMp3;
    default: return kFormatUnknown;
    }
}

}  // namespace

// The RIFF size comes from the file's present length and the data size from sampleBytes, so a
// header written before the samples must be written again once they are in place. A finished file
// of 1044 bytes with sampleBytes 1000 gets 1036 and 1000 in those fields. The function itself does
// not seek.
OSErr WriteAudioFileHeader(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt64 sampleBytes,
                           OSType fileType)
{
    if (fileType != kFileTypeWave) return CreateAudioFile(file, channels, rate, bits, code, sampleBytes, fileType);
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length)) return ioErr;
    const UInt64 fileLength = static_cast<UInt64>(length.QuadPart);
    // Bits round up to whole bytes: 24-bit stereo gives (31 / 8) * 2 = 6 bytes a frame.
    const UInt32 blockAlign = static_cast<UInt32>(((bits + 7) / 8) * channels);
    // Converting a float outside the integer's range is undefined, so a rate that is negative, NaN
    // or too large becomes 0. A fraction is dropped.
    const UInt32 hz = rate > 0 && rate < 4.0e9f ? static_cast<UInt32>(rate) : 0;
    // Not initialised, so the writes below must between them cover all 44 bytes.
    UInt8 h[44];
    std::memcpy(h, "RIFF", 4);
    // The length at the time of writing: -8 for the first header of an empty file.
    PutLE32(h + 4, static_cast<UInt32>(fileLength > 0xffffffffu ? 0xffffffffu : fileLength) - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, code == kFormatFl32 || code == kFormat23lf ? kTagFloat : kTagPcm);
    PutLE16(h + 22, static_cast<UInt16>(channels));
    PutLE32(h + 24, hz);
    PutLE32(h + 28, blockAlign * hz);
    PutLE16(h + 32, static_cast<UInt16>(blockAlign));
    PutLE16(h + 34, static_cast<UInt16>(bits));
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, static_cast<UInt32>(sampleBytes > 0xffffffffu ? 0xffffffffu : sampleBytes));
    return WriteAll(file, h, sizeof h);
}

// Walks the chunks twice over one moving position: first to "fmt ", then from there on to "data",
// so a "data" chunk that comes before "fmt " is not found. The outputs are cleared first, but a
// failure in the second walk leaves format and rate already filled in. formatBlock may be null;
// otherwise it needs room for 18 bytes.
OSErr ReadWavHeaderFrom(AudioByteSource& source, AudioFormatInfo* format, UInt64* sampleBytes, UInt32* dataOffset,
                        float* rate, UInt8* formatBlock)
{
    *format = AudioFormatInfo{};
    *sampleBytes = 0;
    *dataOffset = 0;
    *rate = 0;
    const UInt64 length = source.Length();
    UInt64 pos = source.Start();
    UInt8 riff[12];
    if (source.ReadAt(pos, riff, sizeof riff) != noErr || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return kNotWavFileErr;
    pos += 12;

    // Chunks up to "fmt "; every chunk is skipped with its pad byte.
    UInt8 fmt[40] = {};
    UInt32 fmtSize = 0;
    for (;;) {
        UInt8 chunk[8];
        if (source.ReadAt(pos, chunk, sizeof chunk) != noErr) return kNotWavFileErr;
        const UInt32 size = GetLE32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            fmtSize = size;
            // At least the 16 basic bytes are required and at most 40 are kept. The rest of a
            // shorter chunk stays zero from the initialiser, so the 18 bytes copied to formatBlock
            // are defined even for a 16-byte chunk.
            if (size < 16 || source.ReadAt(pos + 8, fmt, size < 40 ? size : 40) != noErr) return kNotWavFileErr;
            // Chunks start on even offsets: a size of 17 advances by 8 + 17 + 1 = 26. The sum is
            // 64-bit, so a huge size cannot wrap the position backwards and loop.
            pos += 8 + UInt64{size} + (size & 1);
            break;
        }
        pos += 8 + UInt64{size} + (size & 1);
    }

    UInt16 tag = GetLE16(fmt);
    format->channels = static_cast<SInt16>(GetLE16(fmt + 2));
    const UInt32 hz = GetLE32(fmt + 4);
    const UInt16 bitsRead = GetLE16(fmt + 14);
    // The extensible format names its samples in the first two bytes of its sub-format.
    if (tag == kTagExtensible) tag = fmtSize >= 40 ? GetLE16(fmt + 24) : 0;
    // Rounds up to whole bytes, so 12 bits become 16 and 20 become 24. Above 32760 the rounded
    // value would be 32768, too large for SInt16, so it becomes 0.
    format->bits = static_cast<SInt16>(bitsRead > 32760 ? 0 : (bitsRead + 7) / 8 * 8);
    format->format = CodeForTag(tag, format->bits);
    *rate = static_cast<float>(hz);
    format->rate = RateToFixed(hz);
    if (formatBlock) std::memcpy(formatBlock, fmt, 18);

    for (;;) {
        UInt8 chunk[8];
        // Running out of chunks here returns the source's own error, not kNotWavFileErr as in the
        // search for "fmt ".
        if (OSErr err = source.ReadAt(pos, chunk, sizeof chunk)) return err;
        const UInt32 size = GetLE32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            const UInt64 at = pos + 8;
            // The data offset is returned in 32 bits, so samples starting beyond that range are
            // refused rather than truncated.
            if (at > 0xffffffffu) return kNotWavFileErr;
            // Writers that stream leave the size at 0 or all ones; either way no more than the
            // file holds.
            const UInt64 held = length > at ? length - at : 0;
            *sampleBytes = size == 0 || size > held ? held : size;
            *dataOffset = static_cast<UInt32>(at);
            // A file source is left positioned at the first sample, and a failed seek fails the
            // whole read. Other sources are not moved.
            if (auto* file = dynamic_cast<FileByteSource*>(&source)) return file->SeekTo(at);
            return noErr;
        }
        pos += 8 + UInt64{size} + (size & 1);
    }
}

OSErr ReadWavHeader(HANDLE file, AudioFormatInfo* format, UInt64* sampleBytes, UInt32* dataOffset, float* rate,
                    UInt8* formatBlock)
{
    FileByteSource source(file);
    return ReadWavHeaderFrom(source, format, sampleBytes, dataOffset, rate, formatBlock);
}

OSErr ProbeWavFile(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate)
{
    UInt64 bytes = 0;
    *frames = 0;
    if (OSErr err = ReadWavHeader(file, format, &bytes, dataOffset, rate, nullptr)) return err;
    // Zero channels or zero bits make this 0, which gives 0 frames instead of a division by zero.
    // A partial last frame is dropped: 1003 bytes of 16-bit stereo are 250 frames.
    const UInt64 frameBytes = static_cast<UInt64>(format->channels) * static_cast<UInt64>(format->bits / 8);
    *frames = frameBytes ? static_cast<SInt64>(bytes / frameBytes) : 0;
    return noErr;
}

bool IsWavFileType(OSType type) { return type == kFileTypeWav || type == kFileTypeWave; }

namespace {

SInt32 GetSample(const UInt8* p, int bytes, bool big)
{
    switch (bytes) {
    case 1: return static_cast<SInt8>(p[0]);
    case 2: return static_cast<SInt16>(big ? GetBE16(p) : GetLE16(p));
    case 3: {
        const UInt32 v = big ? GetBE24(p) : (p[0] | (UInt32{p[1]} << 8) | (UInt32{p[2]} << 16));
        // Moves the 24-bit sign into bit 31 and shifts back down to spread it: 0xFFFFFE becomes
        // -2.
        return static_cast<SInt32>(v << 8) >> 8;
    }
    default: return static_cast<SInt32>(big ? GetBE32(p) : GetLE32(p));
    }
}

void PutSample(UInt8* p, int bytes, bool big, SInt32 v)
{
    const auto u = static_cast<UInt32>(v);
    switch (bytes) {
    case 1: p[0] = static_cast<UInt8>(u); break;
    case 2: big ? PutBE16(p, static_cast<UInt16>(u)) : PutLE16(p, static_cast<UInt16>(u)); break;
    case 3: big ? PutBE24(p, u & 0xffffff) : PutLE(p, 3, u & 0xffffff); break;
    default: big ? PutBE32(p, u) : PutLE32(p, u); break;
    }
}

}  // namespace

// Widening doubles the data, so the buffer must have room for twice byteCount. Narrowing averages
// each pair, and an odd last sample is left out. Both return the new byte count.
UInt32 MixChannelsInPlace(void* buffer, SInt16 sampleKind, bool widen, UInt32 byteCount, bool bigEndian,
                          bool isFloat)
{
    auto* b = static_cast<UInt8*>(buffer);
    const bool floats = isFloat || sampleKind == 33;
    const int bytes = floats ? 4 : sampleKind <= 8 ? 1 : sampleKind <= 16 ? 2 : sampleKind <= 24 ? 3 : 4;
    const UInt32 samples = byteCount / static_cast<UInt32>(bytes);
    if (widen) {
        // From the end, so that no sample is overwritten before it is copied.
        for (UInt32 i = samples; i-- > 0;) {
            // The copy is needed for sample 0, whose first destination is its own place.
            UInt8 s[4];
            std::memcpy(s, b + i * bytes, static_cast<size_t>(bytes));
            std::memcpy(b + 2 * i * bytes, s, static_cast<size_t>(bytes));
            std::memcpy(b + (2 * i + 1) * bytes, s, static_cast<size_t>(bytes));
        }
        return samples * 2 * static_cast<UInt32>(bytes);
    }
    const UInt32 frames = samples / 2;
    // Going forwards is right here: result i lands at or before pair i, so no unread pair is
    // overwritten.
    for (UInt32 i = 0; i < frames; ++i) {
        const UInt8* pair = b + 2 * i * bytes;
        if (floats) {
            UInt32 l = bigEndian ? GetBE32(pair) : GetLE32(pair), r = bigEndian ? GetBE32(pair + 4) : GetLE32(pair + 4);
            float fl, fr;
            std::memcpy(&fl, &l, 4);
            std::memcpy(&fr, &r, 4);
            const float m = (fl + fr) * 0.5f;
            UInt32 out;
            std::memcpy(&out, &m, 4);
            bigEndian ? PutBE32(b + i * 4, out) : PutLE32(b + i * 4, out);
        } else if (bytes == 1 && !bigEndian) {
            b[i] = static_cast<UInt8>((pair[0] + pair[1]) / 2);  // WAV's unsigned bytes
        } else {
            // Two 32-bit samples can exceed 32 bits, hence the 64-bit sum. Halving rounds towards
            // zero, so -3 gives -1.
            const SInt64 sum = SInt64{GetSample(pair, bytes, bigEndian)} + GetSample(pair + bytes, bytes, bigEndian);
            PutSample(b + i * bytes, bytes, bigEndian, static_cast<SInt32>(sum / 2));
        }
    }
    return frames * static_cast<UInt32>(bytes);
}
