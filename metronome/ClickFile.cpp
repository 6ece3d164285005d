/*
 * Turns an AIFF click into float samples in stages: a stdio stream is opened and measured, its
 * chunks are walked into a ClickFormat, that format is checked, and the raw big-endian samples are
 * converted to the host's rate. The walk reports what it finds, playable or not, so
 * CheckClickFormat has to pass before a caller sizes a buffer from the frame count or reads at the
 * data offset. ConvertClick has no length to check and relies on two bytes being present for each
 * frame. Failures come back as result codes or a null block.
 */
#include "metronome/ClickFile.h"

#include <cmath>
#include <cstring>
#include <new>

namespace metronome {

namespace {

UInt32 BigEndian32(const unsigned char* p)
{
    // Each byte is widened to unsigned before the shift; a top byte of 0x80 or more would
    // otherwise reach the sign bit of an int.
    return (UInt32{p[0]} << 24) | (UInt32{p[1]} << 16) | (UInt32{p[2]} << 8) | UInt32{p[3]};
}

SInt16 BigEndian16(const unsigned char* p)
{
    // The bits are joined unsigned and only then read as signed: FF FE becomes 0xFFFE, which is
    // -2.
    return static_cast<SInt16>(static_cast<UInt16>((p[0] << 8) | p[1]));
}

constexpr OSType kForm = FourCharCode("FORM");
constexpr OSType kComm = FourCharCode("COMM");
constexpr OSType kSsnd = FourCharCode("SSND");
constexpr OSType kNone = FourCharCode("NONE");

// Marks of the chunk walk. The form itself is not required, so its mark is set from the start.
constexpr unsigned kFoundForm = 1;
constexpr unsigned kFoundComm = 2;
constexpr unsigned kFoundSsnd = 4;
constexpr unsigned kFoundAll = kFoundForm | kFoundComm | kFoundSsnd;

}  // namespace

// ---- ClickFile ----

OSErr ClickFile::Attach(std::FILE* stream)
{
    Close();
    // A failed fopen or fmemopen arrives here as null, so both ways of opening report the same
    // code.
    if (!stream)
        return kFileNotFoundErr;
    stream_ = stream;
    if (fseeko(stream_, 0, SEEK_END) != 0) {
        Close();
        return kIoErr;
    }
    // The size is the position at the end. The stream must then go back to the start, because the
    // chunk walk begins wherever the stream stands.
    off_t end = ftello(stream_);
    if (end < 0 || fseeko(stream_, 0, SEEK_SET) != 0) {
        Close();
        return kIoErr;
    }
    size_ = static_cast<UInt64>(end);
    return noErr;
}

OSErr ClickFile::Open(const char* path)
{
    return Attach(std::fopen(path, "rb"));
}

OSErr ClickFile::OpenMemory(const void* data, std::size_t size)
{
    // fmemopen may fail on a zero size, and Attach would then report a missing file instead of an
    // empty one.
    if (size == 0)
        return kEofErr;
    // The cast only satisfies the signature, as "rb" never writes. The stream reads the caller's
    // bytes in place, so they must outlive it.
    return Attach(fmemopen(const_cast<void*>(data), size, "rb"));
}

void ClickFile::Close()
{
    if (stream_)
        std::fclose(stream_);
    stream_ = nullptr;
    size_ = 0;
}

OSErr ClickFile::GetPos(UInt64* pos) const
{
    if (!stream_)
        return kIoErr;
    off_t p = ftello(stream_);
    if (p < 0)
        return kIoErr;
    *pos = static_cast<UInt64>(p);
    return noErr;
}

OSErr ClickFile::SetPos(UInt64 pos)
{
    if (!stream_)
        return kIoErr;
    // A position past the end is an end-of-file error, not a seek into nowhere.
    if (pos > size_)
        return kEofErr;
    return fseeko(stream_, static_cast<off_t>(pos), SEEK_SET) == 0 ? noErr : kIoErr;
}

OSErr ClickFile::Read(void* buffer, std::size_t count, std::size_t* read)
{
    std::size_t got = stream_ ? std::fread(buffer, 1, count, stream_) : 0;
    if (read)
        *read = got;
    if (!stream_)
        return kIoErr;
    if (got == count)
        return noErr;
    // A short read has two causes, and only the stream's error flag tells a failing device from
    // the end of the file.
    return std::ferror(stream_) ? kIoErr : kEofErr;
}

// ---- Format ----

double x80tod(const unsigned char bytes[10])
{
    const bool negative = (bytes[0] & 0x80) != 0;
    // The exponent is biased by 16383, and the mantissa carries its integer bit at 2^63, hence the
    // extra 63 below. For 44100 the bytes are 40 0E AC 44 and zeros: 0x400E - 16383 - 63 is -48,
    // and 0xAC44 shifted up 48 bits comes back down to 44100.
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    UInt64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    double value;
    if (exponent == 0 && mantissa == 0)
        value = 0.0;
    else if (exponent == 0x7FFF)
        value = mantissa << 1 ? std::nan("") : HUGE_VAL;  // the integer bit does not count
    else
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

OSErr ReadClickChunks(ClickFile& file, ClickFormat& format)
{
    unsigned found = kFoundForm;
    const UInt64 fileSize = file.Size();
    UInt64 chunkPos = 0;
    OSErr err = file.GetPos(&chunkPos);
    // Positions and sizes are 64-bit, so a chunk size near 2^32 cannot wrap the walk back onto
    // a chunk it has already read; every step moves forward and the walk ends at the file's end.
    while (err == noErr) {
        unsigned char head[8];
        err = file.SetPos(chunkPos);
        if (err == noErr)
            err = file.Read(head, sizeof head);
        if (err != noErr)
            break;
        const OSType id = BigEndian32(head);
        UInt64 chunkSize = BigEndian32(head + 4);

        if (id == kComm) {
            // An AIFF "COMM" holds 18 bytes; an AIFF-C one adds the compression type (and its
            // name, which is not needed). A chunk too short for the fields it claims is refused.
            unsigned char data[24] = {};
            const std::size_t want = chunkSize < sizeof data ? chunkSize : sizeof data;
            if (chunkSize < 18 || (chunkSize > 18 && chunkSize < 22)) {
                err = kBadFormatErr;
                break;
            }
            err = file.Read(data, want);
            if (err != noErr)
                break;
            format.channels = BigEndian16(data);
            format.frames = BigEndian32(data + 2);
            format.sampleSize = BigEndian16(data + 6);
            format.sampleRate = x80tod(data + 8);
            // Exactly 18 bytes means plain AIFF, which has no compression field and counts as
            // uncompressed.
            format.compression = chunkSize > 18 ? BigEndian32(data + 18) : kNone;
            found |= kFoundComm;
        } else if (id == kForm) {
            // The form type; the walk then goes on inside the form.
            unsigned char type[4];
            err = file.Read(type, sizeof type);
            if (err != noErr)
                break;
            // The form's own size spans the chunks inside it. Taking it as 4 moves the walk just
            // past the form type: from a form at 0 to the first inner chunk at 12.
            chunkSize = 4;
        } else if (id == kSsnd) {
            unsigned char data[8];
            err = file.Read(data, sizeof data);
            if (err != noErr)
                break;
            // Eight bytes of header and eight of offset and block size come before the samples. A
            // chunk at 38 with offset 0 and size 208 has samples from 54 and ends at 254, which
            // leaves room for 200 bytes.
            format.dataOffset = chunkPos + 16 + BigEndian32(data);
            format.soundDataEnd = chunkPos + 8 + chunkSize;
            found |= kFoundSsnd;
        }
        if (found == kFoundAll)
            break;
        // Chunks are padded to an even length that their size leaves out: a size of 5 advances 8 +
        // 5 + 1 = 14 bytes.
        const UInt64 next = chunkPos + 8 + chunkSize + (chunkSize & 1);
        if (next <= chunkPos || next >= fileSize) {
            err = kEofErr;
            break;
        }
        chunkPos = next;
    }

    // Both spellings of the float type become one. Neither float nor 24-bit files pass
    // CheckClickFormat later: the first fails on compression and size, the second on size alone.
    if (format.compression == FourCharCode("FL32"))
        format.compression = FourCharCode("fl32");
    if (format.compression == FourCharCode("fl32"))
        format.sampleSize = 32;
    else if (format.compression == FourCharCode("in24")) {
        format.sampleSize = 24;
        format.compression = kNone;
    }
    if ((found & (kFoundComm | kFoundSsnd)) == (kFoundComm | kFoundSsnd))
        return noErr;
    return err != noErr ? err : kEofErr;
}

OSErr CheckClickFormat(const ClickFormat& format, UInt64 fileSize)
{
    if (format.channels != 1 || format.sampleSize != 16 || format.compression != kNone)
        return kBadFormatErr;
    // The comparisons are negated so that NaN, which x80tod can return, fails them too.
    if (format.frames == 0 || !(format.sampleRate > 0) || !(format.sampleRate <= kMaxFileRate))
        return kBadFormatErr;
    // At 44100 this allows 441000 frames, which also bounds the buffer the loader allocates.
    if (format.frames > kMaxClickSeconds * format.sampleRate)
        return kBadFormatErr;
    // The sum is 64-bit, so a huge frame count or offset cannot wrap round to a small end that
    // passes.
    const UInt64 dataEnd = format.dataOffset + UInt64{format.frames} * 2;
    if (dataEnd > fileSize || dataEnd > format.soundDataEnd)
        return kBadFormatErr;
    return noErr;
}

float* ConvertClick(const unsigned char* raw, UInt32 frames, float fileRate, float hostRate,
                    UInt32* convertedFrames)
{
    *convertedFrames = 0;
    // Full scale is 32768, so -32768 maps to -1.0 and 32767 to just under 1.0.
    constexpr float kScale = 1.0f / 32768.0f;
    if (fileRate == hostRate) {
        float* out = new (std::nothrow) float[frames];
        if (!out)
            return nullptr;
        for (UInt32 i = 0; i < frames; ++i)
            out[i] = BigEndian16(raw + 2 * std::size_t{i}) * kScale;
        *convertedFrames = frames;
        return out;
    }

    // Source frames per output frame: 22050 to 44100 gives 0.5. A host rate of zero gives infinity
    // or NaN, which the next test refuses.
    const float ratio = fileRate / hostRate;
    if (!(ratio > 0) || !std::isfinite(ratio))
        return nullptr;
    const double length = frames / static_cast<double>(ratio);
    if (!(length <= kMaxConvertedFrames))
        return nullptr;
    // One frame more than the length, and some room, as the walk below can land one step past it.
    const std::size_t capacity = static_cast<std::size_t>(length + 1) + 100;
    // The block is zeroed because the walk stops at the last source frame: two frames at ratio 0.5
    // have length 4 but only three are written, and the fourth must be silence.
    float* out = new (std::nothrow) float[capacity]();
    if (!out)
        return nullptr;
    std::size_t written = 0;
    double position = 0;  // source position of the next output frame
    float previous = 0;
    for (UInt32 i = 0; i < frames; ++i) {
        const float value = BigEndian16(raw + 2 * std::size_t{i}) * kScale;
        // Writes the output frames that fall between the previous source frame and this one; gap
        // is the distance back from this one. At ratio 0.5, frame 1 first gives gap 0.5, the
        // midpoint of the two values, then gap 0, its own value, and then the position passes it.
        for (double gap = i - position; gap >= 0; gap = i - position) {
            if (gap <= 1 && written < capacity)
                out[written++] = (previous - value) * static_cast<float>(gap) + value;
            position += ratio;
        }
        previous = value;
    }
    *convertedFrames = static_cast<UInt32>(length);
    return out;
}

}  // namespace metronome
