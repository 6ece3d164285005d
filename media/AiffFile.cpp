// AIFF and AIFC headers: plain AIFF for big-endian integer samples, AIFC for float and
// little-endian ones; the reader takes both, with the tags of an 'ID3 ' chunk.

#include <cstring>
#include <vector>

#include "media/AudioFileHeaders.h"
#include "platform/toolbox/Endian.h"

namespace {

constexpr UInt32 kAifcVersion1 = 0xA2805140;
constexpr char kLittleEndianName[] = "little endian";
constexpr char kFloatName[] = "32-bit Floating Point";
// The most of an 'ID3 ' chunk that is loaded: the text frames come before any large picture.
constexpr UInt64 kMostTagBytes = 16 << 20;

// Counts whole frames, with each sample rounded up to full bytes: 600 bytes of 24-bit stereo are
// 600 / 6 = 100 frames. A remainder is dropped, and a frame size of zero gives 0 instead of a
// division by zero.
UInt32 FramesFor(UInt32 sampleBytes, SInt16 bits, SInt16 channels)
{
    const UInt32 frameBytes = static_cast<UInt32>(((bits + 7) / 8) * channels);
    return frameBytes ? sampleBytes / frameBytes : 0;
}

// A text frame's bytes as a length-prefixed string of at most 63 characters, zero bytes dropped.
void CopyTagText(const UInt8* text, UInt32 size, unsigned char* out)
{
    // The output needs room for 64 bytes, the length byte and 63 characters. The length is stored
    // last because dropped zero bytes make it smaller than the input size.
    UInt8 n = 0;
    for (UInt32 i = 0; i < size && n < 63; ++i)
        if (text[i] != 0) out[1 + n++] = text[i];
    out[0] = n;
}

void ReadId3Frames(const std::vector<UInt8>& chunk, AudioFileTags* tags)
{
    const UInt32 size = static_cast<UInt32>(chunk.size());
    // The frames follow the ten-byte tag header. Each has a three-character name and a three-byte
    // big-endian size, then its text.
    UInt32 pos = 10;
    // The test for three bytes comes first so that size - 3 cannot wrap around; the second test
    // keeps the six header bytes inside the chunk, which also makes the subtraction in the size
    // check below valid.
    while (size >= 3 && pos + 6 <= size && pos < size - 3) {
        const UInt8* frame = chunk.data() + pos;
        const UInt32 frameSize = GetBE24(frame + 3);
        // A zero size is what the padding after the last frame looks like.
        if (frameSize == 0) break;
        // A frame that claims more than the chunk holds ends the walk.
        if (frameSize > size - pos - 6) break;
        const UInt8* text = frame + 6;
        if (std::memcmp(frame, "TT2", 3) == 0) {
            CopyTagText(text, frameSize, tags->title);
        } else if (std::memcmp(frame, "TP1", 3) == 0) {
            CopyTagText(text, frameSize, tags->artist);
        } else if (std::memcmp(frame, "TAL", 3) == 0) {
            CopyTagText(text, frameSize, tags->album);
        } else if (std::memcmp(frame, "TYE", 3) == 0) {
            SInt32 year = 0;
            for (UInt32 i = 0; i < frameSize; ++i) {
                if (text[i] == 0 && year == 0) continue;  // the encoding byte
                // The limit is tested before a digit is added, so the year stops at six digits and
                // cannot overflow. A zero byte and then "1999" gives 1999; a byte that is no digit
                // ends the number.
                if (text[i] < '0' || text[i] > '9' || year > 99999) break;
                year = year * 10 + (text[i] - '0');
            }
            tags->year = year;
        }
        pos += 6 + frameSize;
    }
}

}  // namespace

// Writes at the current file position and leaves it where the samples start. The header's length
// depends on code and bits but not on sampleBytes, so it can be written again over itself once the
// sample count is known.
OSErr WriteAiffHeader(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt32 sampleBytes)
{
    // A name is set just for the formats that need AIFC; from here on, a null name means plain
    // AIFF.
    const SampleClass kind = SampleFormatClass(code, bits);
    const char* name = nullptr;
    if (kind == kSampleLittleInteger || kind == kSampleLittleFloat) name = kLittleEndianName;
    else if (code == kFormatFl32 || code == kFormatFL32) name = kFloatName;
    const UInt32 n = name ? static_cast<UInt32>(std::strlen(name)) : 0;
    const UInt32 frames = FramesFor(sampleBytes, bits, channels);

    UInt8 form[12];
    std::memcpy(form, "FORM", 4);
    // The form size leaves out its own eight bytes. For AIFF, 46 is 4 for the type, 26 for COMM
    // and 16 for the SSND header. AIFC adds 12 for FVER, 4 for the code and 1 + n for the counted
    // name, which makes 63 + n.
    PutBE32(form + 4, (name ? 63 + n : 46) + sampleBytes);
    std::memcpy(form + 8, name ? "AIFC" : "AIFF", 4);
    if (OSErr err = WriteAll(file, form, sizeof form)) return err;

    if (name) {
        UInt8 fver[12];
        std::memcpy(fver, "FVER", 4);
        PutBE32(fver + 4, 4);
        PutBE32(fver + 8, kAifcVersion1);
        if (OSErr err = WriteAll(file, fver, sizeof fver)) return err;
    }

    UInt8 comm[30];
    std::memcpy(comm, "COMM", 4);
    // 18 covers channels (2), frames (4), bits (2) and the extended rate (10). AIFC adds the code
    // (4) and the counted name (1 + n).
    PutBE32(comm + 4, name ? 23 + n : 18);
    PutBE16(comm + 8, static_cast<UInt16>(channels));
    PutBE32(comm + 10, frames);
    PutBE16(comm + 14, static_cast<UInt16>(bits));
    DoubleToExtended80(rate, comm + 16);
    PutBE32(comm + 26, code);
    // Plain AIFF stops after the rate at 26 bytes, so the code placed at 26 is not written.
    if (OSErr err = WriteAll(file, comm, name ? 30 : 26)) return err;

    if (name) {
        // Both names have an odd length, so the counted name needs no pad byte.
        UInt8 counted[32];
        counted[0] = static_cast<UInt8>(n);
        std::memcpy(counted + 1, name, n);
        if (OSErr err = WriteAll(file, counted, n + 1)) return err;
    }

    UInt8 ssnd[16];
    std::memcpy(ssnd, "SSND", 4);
    // The extra 8 are the offset and block size fields, both zero, so the samples follow at once.
    PutBE32(ssnd + 4, sampleBytes + 8);
    PutBE32(ssnd + 8, 0);
    PutBE32(ssnd + 12, 0);
    return WriteAll(file, ssnd, sizeof ssnd);
}

OSErr CreateAiffFile(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt32 sampleBytes)
{
    // Plain AIFF expresses big-endian 24-bit integers by the depth alone, so the code is replaced
    // and no AIFC parts are written.
    if (code == kFormatIn24) {
        code = kFormatNone;
        bits = 24;
    }
    return WriteAiffHeader(file, channels, rate, bits, code, sampleBytes);
}

OSErr ReadAiffHeaderFrom(AudioByteSource& source, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset,
                         float* rate, AudioFileTags* tags)
{
    *format = AudioFormatInfo{};
    *frames = 0;
    *dataOffset = 0;
    *rate = 0;
    const UInt64 length = source.Length();
    // Without a tags record the walk ends as soon as COMM and SSND are found. With one it goes on
    // looking for the ID3 chunk, possibly up to the end of the file.
    bool haveComm = false, haveSsnd = false, haveTags = tags == nullptr;
    UInt64 dataAt = 0;
    OSErr result = noErr;
    UInt64 pos = source.Start();
    while (!(haveComm && haveSsnd && haveTags)) {
        UInt8 chunk[8];
        if ((result = source.ReadAt(pos, chunk, sizeof chunk)) != noErr) break;
        UInt32 size = GetBE32(chunk + 4);
        if (std::memcmp(chunk, "FORM", 4) == 0) {
            UInt8 type[4];
            if ((result = source.ReadAt(pos + 8, type, sizeof type)) != noErr) break;
            size = 4;  // the walk goes on inside the form
        } else if (std::memcmp(chunk, "COMM", 4) == 0) {
            if (size < 18) {
                result = kBadAudioFileErr;
                break;
            }
            // The zeroed buffer takes at most the 24 bytes used here. An AIFF chunk of 18 bytes
            // has no code at offset 18, hence the test for 22 below.
            UInt8 comm[24] = {};
            const UInt32 n = size < 24 ? size : 24;
            if ((result = source.ReadAt(pos + 8, comm, n)) != noErr) break;
            format->channels = static_cast<SInt16>(GetBE16(comm));
            *frames = GetBE32(comm + 2);
            format->bits = static_cast<SInt16>(GetBE16(comm + 6));
            const double sampleRate = Extended80ToDouble(comm + 8);
            *rate = sampleRate > 0 && sampleRate < 1e9 ? static_cast<float>(sampleRate) : 0.0f;
            format->rate = RateToFixed(*rate);
            format->format = n >= 22 ? GetBE32(comm + 18) : kFormatNone;
            haveComm = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            UInt8 ssnd[8];
            if ((result = source.ReadAt(pos + 8, ssnd, sizeof ssnd)) != noErr) break;
            // The 16 are the chunk header and the offset and block size fields. An SSND chunk at
            // 38 with offset 0 has its samples at 54.
            dataAt = pos + 16 + GetBE32(ssnd);
            haveSsnd = true;
        } else if (std::memcmp(chunk, "ID3 ", 4) == 0) {
            if (tags) {
                // The body is loaded as far as the file holds it.
                UInt64 held = length > pos + 8 ? length - pos - 8 : 0;
                if (held > kMostTagBytes) held = kMostTagBytes;
                std::vector<UInt8> body(size < held ? size : held);
                if ((result = source.ReadAt(pos + 8, body.data(), static_cast<UInt32>(body.size()))) != noErr) break;
                ReadId3Frames(body, tags);
            }
            haveTags = true;
        }
        // Chunks start at even positions, so an odd size is followed by a pad byte: size 5 moves
        // on by 8 + 5 + 1 = 14. The sum is 64-bit, so a huge size cannot wrap it backwards.
        pos += 8 + UInt64{size} + (size & 1);
    }
    // A read error that ended the walk counts only if COMM or SSND is still missing; running out
    // of file while looking for tags is normal.
    if (!(haveComm && haveSsnd)) return result != noErr ? result : eofErr;
    if (dataAt > 0xffffffffu) return kBadAudioFileErr;
    *dataOffset = static_cast<UInt32>(dataAt);

    // Both spellings of the float code become one, and in24 becomes the plain code at 24 bits, so
    // callers meet a single form of each.
    if (format->format == kFormatFL32) format->format = kFormatFl32;
    if (format->format == kFormatFl32) format->bits = 32;
    if (format->format == kFormatIn24) {
        format->format = kFormatNone;
        format->bits = 24;
    }
    // No more frames than the file holds after the data offset.
    const UInt64 frameBytes = static_cast<UInt64>((format->bits + 7) / 8) * static_cast<UInt64>(format->channels);
    const UInt64 held = length > dataAt ? length - dataAt : 0;
    // The tests for zero and negative values must come before the division. A header claiming 1000
    // frames of 4 bytes with 2000 bytes held is cut to 500.
    if (frameBytes == 0 || format->bits <= 0 || format->channels <= 0) *frames = 0;
    else if (static_cast<UInt64>(*frames) > held / frameBytes) *frames = static_cast<SInt64>(held / frameBytes);
    return noErr;
}

OSErr ReadAiffHeader(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate,
                     AudioFileTags* tags)
{
    FileByteSource source(file);
    return ReadAiffHeaderFrom(source, format, frames, dataOffset, rate, tags);
}
