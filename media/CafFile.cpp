// The CAF header: the program writes one fixed 68-byte layout and reads the chunks of any CAF.

#include <cstring>

#include "media/AudioFileHeaders.h"
#include "platform/toolbox/Endian.h"

namespace {

// Bits of the format flags in the 'desc' chunk; both apply to 'lpcm' data.
constexpr UInt32 kCafFloatFlag = 1;
constexpr UInt32 kCafLittleEndianFlag = 2;

// kFormatNone counts as big-endian; for 8-bit samples the order makes no difference.
bool IsBigEndianPcm(OSType code)
{
    return code == kFormatNone || code == kFormatTwos || code == kFormatIn24 || code == kFormatIn32 ||
           code == kFormatFl32;
}

bool IsLittleEndianPcm(OSType code)
{
    return code == kFormatSowt || code == kFormat42ni || code == kFormat23ni || code == kFormat23lf;
}

// The little-endian code of an 'lpcm' stream that says so in its flags.
OSType LittleEndianCode(bool isFloat, SInt16 bits)
{
    // Little-endian float is known at 32 bits only; other widths come out as unknown.
    if (isFloat) return bits == 32 ? kFormat23lf : kFormatUnknown;
    switch (bits) {
    // One byte has no order, so 8-bit data shares the code of the big-endian side.
    case 8: return kFormatNone;
    case 16: return kFormatSowt;
    case 24: return kFormat42ni;
    case 32: return kFormat23ni;
    default: return kFormatUnknown;
    }
}

}  // namespace

// The parts are written in sequence from the current file position: 8 bytes of file header, 12 +
// 32 for 'desc' and 16 for the start of 'data', 68 in all. The samples are expected to follow
// directly.
OSErr WriteCafHeader(HANDLE file, SInt16 channels, double rate, SInt16 bits, OSType code, UInt64 sampleBytes)
{
    UInt8 header[8];
    std::memcpy(header, "caff", 4);
    // File version 1, then file flags 0.
    PutBE16(header + 4, 1);
    PutBE16(header + 6, 0);
    if (OSErr err = WriteAll(file, header, sizeof header)) return err;

    UInt8 descHeader[12];
    std::memcpy(descHeader, "desc", 4);
    PutBE64(descHeader + 4, 32);
    if (OSErr err = WriteAll(file, descHeader, sizeof descHeader)) return err;

    // Samples wider than a byte are 'lpcm', their byte order in the format flags as other
    // programs read it; the program's reader still takes files that carry the little-endian
    // code itself as their format ID.
    const bool little = bits > 8 && IsLittleEndianPcm(code);
    // Eight-bit data and codes in neither list keep their own code as the ID. For 16-bit
    // kFormatSowt the ID becomes 'lpcm' with the little-endian flag set.
    const OSType id = bits > 8 && (IsBigEndianPcm(code) || little) ? kFormatLpcm : code;
    UInt32 flags = code == kFormatFl32 || code == kFormat23lf ? kCafFloatFlag : 0;
    if (little) flags |= kCafLittleEndianFlag;
    UInt8 desc[32];
    UInt64 rateBits;
    std::memcpy(&rateBits, &rate, sizeof rateBits);
    PutBE64(desc, rateBits);
    PutBE32(desc + 8, id);
    PutBE32(desc + 12, flags);
    // Bytes per packet; with one frame per packet below, this is also the size of a frame, 6 for
    // 24-bit stereo.
    PutBE32(desc + 16, static_cast<UInt32>((bits / 8) * channels));
    PutBE32(desc + 20, 1);
    PutBE32(desc + 24, static_cast<UInt32>(channels));
    PutBE32(desc + 28, static_cast<UInt32>(bits));
    if (OSErr err = WriteAll(file, desc, sizeof desc)) return err;

    UInt8 data[16];
    std::memcpy(data, "data", 4);
    // The chunk size includes the 4-byte edit count that follows: 1000 sample bytes give 1004. An
    // unknown length is written as all ones, which the reader below sees as -1, meaning up to the
    // end.
    PutBE64(data + 4, sampleBytes == 0 ? ~UInt64{0} : sampleBytes + 4);
    PutBE32(data + 12, 0);
    return WriteAll(file, data, sizeof data);
}

OSErr ReadCafHeaderFrom(AudioByteSource& source, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset,
                        float* rate, bool waitForInfo)
{
    *format = AudioFormatInfo{};
    *frames = 0;
    *dataOffset = 0;
    *rate = 0;
    const UInt64 start = source.Start();
    const UInt64 length = source.Length();
    UInt8 head[8];
    if (OSErr err = source.ReadAt(start, head, sizeof head)) return err;
    if (std::memcmp(head, "caff", 4) != 0) return kBadAudioFileErr;

    // Unless the caller waits for 'info', the walk ends once 'desc' and 'data' have been seen. A
    // caller that waits still succeeds when the file has no 'info', as the result depends on the
    // other two.
    bool haveDesc = false, haveData = false, haveInfo = !waitForInfo;
    bool isFloat = false, littleEndian = false;
    UInt32 bytesPerPacket = 0;
    OSErr result = noErr;
    UInt64 pos = start + 8;
    while (!(haveDesc && haveData && haveInfo)) {
        UInt8 chunk[12];
        if ((result = source.ReadAt(pos, chunk, sizeof chunk)) != noErr) break;
        // Sizes are signed 64-bit big-endian values, so that -1 can stand for a length not known.
        SInt64 size = static_cast<SInt64>(GetBE64(chunk + 4));
        if (std::memcmp(chunk, "desc", 4) == 0) {
            if (size != 32) {
                result = kBadAudioFileErr;
                break;
            }
            UInt8 desc[32];
            if ((result = source.ReadAt(pos + 12, desc, sizeof desc)) != noErr) break;
            double sampleRate;
            const UInt64 rateBits = GetBE64(desc);
            std::memcpy(&sampleRate, &rateBits, sizeof sampleRate);
            const OSType id = GetBE32(desc + 8);
            const UInt32 flags = GetBE32(desc + 12);
            // 'lpcm' becomes kFormatNone for now; the float and byte order variants are settled
            // after the loop.
            format->format = id == kFormatLpcm ? kFormatNone : id;
            format->channels = static_cast<SInt16>(GetBE32(desc + 24) & 0xffff);
            format->bits = static_cast<SInt16>(GetBE32(desc + 28) & 0xffff);
            *rate = sampleRate > 0 && sampleRate < 1e9 ? static_cast<float>(sampleRate) : 0.0f;
            format->rate = RateToFixed(*rate);
            bytesPerPacket = GetBE32(desc + 16);
            isFloat = (flags & kCafFloatFlag) != 0;
            // Byte order travels in the format flags of 'lpcm' (older files of the program carry
            // the little-endian code itself as the ID instead).
            littleEndian = id == kFormatLpcm && (flags & kCafLittleEndianFlag) != 0;
            haveDesc = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const UInt64 afterHeader = pos + 12;
            if (size == -1) size = static_cast<SInt64>(length - afterHeader);
            if (size < 0) {
                result = kBadAudioFileErr;
                break;
            }
            // bytesPerPacket is still 0 when no 'desc' came before, and then frames and dataOffset
            // stay 0. The upper bound is there because dataOffset is 32-bit.
            if (bytesPerPacket != 0 && size >= 4 && afterHeader + 4 <= 0xffffffffu) {
                // No more frames than the file holds.
                UInt64 bytes = static_cast<UInt64>(size) - 4;
                // In a cut-off file that claims 1000 bytes but holds 600, 4-byte frames give 150
                // instead of 250.
                const UInt64 held = length > afterHeader + 4 ? length - afterHeader - 4 : 0;
                if (bytes > held) bytes = held;
                *frames = static_cast<SInt64>(bytes / bytesPerPacket);
                *dataOffset = static_cast<UInt32>(afterHeader + 4);
            }
            haveData = true;
            // Nothing can follow a data chunk that reaches the end, so the walk jumps there.
            if (size == static_cast<SInt64>(length - afterHeader)) {
                pos = length;
                continue;
            }
        } else if (std::memcmp(chunk, "info", 4) == 0) {
            haveInfo = true;
        }
        // A negative size would walk backwards, for ever on a crafted file.
        if (size < 0 || static_cast<UInt64>(size) > length) {
            result = size < 0 ? kBadAudioFileErr : eofErr;
            break;
        }
        // The size leaves out the 12-byte chunk header: 'desc' at 8 puts the next chunk at 8 + 12
        // + 32 = 52.
        pos += 12 + static_cast<UInt64>(size);
    }

    if (format->format == kFormatNone && isFloat)
        format->format = format->bits == 32 ? kFormatFl32 : format->bits == 64 ? kFormatFl64 : format->format;
    if (littleEndian) format->format = LittleEndianCode(isFloat, format->bits);
    // An error met after both chunks were found, such as running off the end while waiting for
    // 'info', does not count.
    if (haveDesc && haveData) return noErr;
    return result != noErr ? result : eofErr;
}

OSErr ReadCafHeader(HANDLE file, AudioFormatInfo* format, SInt64* frames, UInt32* dataOffset, float* rate,
                    bool waitForInfo)
{
    FileByteSource source(file);
    return ReadCafHeaderFrom(source, format, frames, dataOffset, rate, waitForInfo);
}

OSErr CreateAudioFile(HANDLE file, SInt16 channels, float rate, SInt16 bits, OSType code, UInt64 sampleBytes,
                      OSType fileType)
{
    if (fileType == kFileTypeAiff) {
        // AIFF sizes are 32-bit, so a larger count is capped; CAF takes the full 64 bits.
        const UInt32 bytes = sampleBytes > 0xffffffffu ? 0xffffffffu : static_cast<UInt32>(sampleBytes);
        return CreateAiffFile(file, channels, rate, bits, code, bytes);
    }
    if (fileType == kFileTypeCaf) return WriteCafHeader(file, channels, rate, bits, code, sampleBytes);
    return unimpErr;
}
