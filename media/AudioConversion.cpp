/*
 * Converts a sound file to another type, depth, rate or channel count by streaming its samples
 * through doubles at full scale 1.0. ConvertAudioToType creates the output file, decodes a
 * compressed source into a temporary AIFF first and runs the encoder last where one is needed.
 * ConvertAudioFile does the sample work between two open files: it probes the source, settles the
 * output format, then reads, resamples and writes block by block. The header is written twice,
 * first to take up its space and at the end with the real byte count, so the output must be
 * seekable.
 */
#include "media/AudioConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/AudioFileHeaders.h"
#include "media/AudioFiles.h"
#include "media/AudioProbe.h"
#include "media/CompressedAudio.h"
#include "media/SampleFormats.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "shell/PStrings.h"

namespace {

// How one sample is stored. ReadSample and WriteSample work from this alone and expect a kind
// other than kSampleUnsupported.
struct PcmLayout {
    SampleClass kind = kSampleUnsupported;
    size_t bytes = 0;  // per sample
    bool little = false;
    bool isFloat = false;
};

PcmLayout LayoutOf(OSType code, SInt16 bits)
{
    PcmLayout l;
    // These two pairs are settled here; all others are left to SampleFormatClass.
    if ((code == kFormatIn32 && bits == 32) || (code == kFormatFl64 && bits == 64)) {
        l.kind = code == kFormatIn32 ? kSampleBigInteger : kSampleBigFloat;
    } else {
        l.kind = SampleFormatClass(code, bits);
    }
    // Depths round up to whole bytes, so 20 bits take 3.
    l.bytes = static_cast<size_t>((bits + 7) / 8);
    // Counting unsigned 8-bit as little-endian has no effect on the value, since a single byte has
    // no order.
    l.little = l.kind == kSampleLittleInteger || l.kind == kSampleLittleFloat || l.kind == kSampleUnsigned8;
    l.isFloat = l.kind == kSampleBigFloat || l.kind == kSampleLittleFloat;
    return l;
}

// A sample at full scale 1.0.
double ReadSample(const UInt8* p, const PcmLayout& l)
{
    if (l.bytes == 1) {
        // Unsigned 8-bit ('raw ') centred on 128; other 8-bit codes are signed.
        return l.kind == kSampleUnsigned8 ? (static_cast<int>(p[0]) - 128) / 128.0 : static_cast<SInt8>(p[0]) / 128.0;
    }
    UInt64 v = 0;
    // Gathers the bytes with the most significant first, whichever end of the sample they are
    // stored at.
    for (size_t i = 0; i < l.bytes; ++i) v = (v << 8) | (l.little ? p[l.bytes - 1 - i] : p[i]);
    if (l.isFloat) {
        if (l.bytes == 4) {
            const UInt32 u = static_cast<UInt32>(v);
            float f;
            std::memcpy(&f, &u, 4);
            // NaN and infinities become silence here, because interpolation would spread them into
            // neighbouring output frames.
            return std::isfinite(f) ? f : 0.0;
        }
        double d;
        std::memcpy(&d, &v, 8);
        return std::isfinite(d) ? d : 0.0;
    }
    const int bits = static_cast<int>(l.bytes * 8);
    // Moves the sample's sign bit up to bit 63 and shifts back arithmetically to extend it. The
    // 24-bit value 0x800000 becomes -8388608, which the division below turns into -1.0.
    const SInt64 signedValue = static_cast<SInt64>(v << (64 - bits)) >> (64 - bits);
    return static_cast<double>(signedValue) / static_cast<double>(SInt64{1} << (bits - 1));
}

void WriteSample(UInt8* p, const PcmLayout& l, double x)
{
    // Floats are stored unclamped, so values beyond full scale survive; the integer path below
    // limits them.
    if (l.isFloat) {
        UInt64 v;
        if (l.bytes == 4) {
            const float f = static_cast<float>(x);
            UInt32 u;
            std::memcpy(&u, &f, 4);
            v = u;
        } else {
            std::memcpy(&v, &x, 8);
        }
        for (size_t i = 0; i < l.bytes; ++i) p[l.little ? i : l.bytes - 1 - i] = static_cast<UInt8>(v >> (8 * i));
        return;
    }
    const int bits = static_cast<int>(l.bytes * 8);
    const double top = static_cast<double>(SInt64{1} << (bits - 1));
    // The positive end is one step short of full scale: at 16 bits, 1.0 gives 32768 and is held at
    // 32767, while -1.0 gives -32768 exactly.
    const SInt64 q = static_cast<SInt64>(std::llround(std::clamp(x * top, -top, top - 1)));
    if (l.bytes == 1) {
        // Adding 128 moves -128..127 to 0..255, the reverse of what ReadSample does.
        p[0] = l.kind == kSampleUnsigned8 ? static_cast<UInt8>(q + 128) : static_cast<UInt8>(static_cast<SInt8>(q));
        return;
    }
    const UInt64 v = static_cast<UInt64>(q);
    for (size_t i = 0; i < l.bytes; ++i) p[l.little ? i : l.bytes - 1 - i] = static_cast<UInt8>(v >> (8 * i));
}

// The sample code of an output of a depth, float or not, in a file type.
OSType OutputCode(OSType fileType, SInt16 bits, bool isFloat)
{
    // WAV gets little-endian codes and unsigned 8-bit; other file types get the big-endian and
    // signed ones. A depth between two steps takes the next larger code, so 20 bits are given a
    // 24-bit one.
    const bool wav = fileType == kFileTypeWave;
    if (isFloat) return bits > 32 ? (wav ? FourCharCode("46lf") : kFormatFl64) : (wav ? kFormat23lf : kFormatFl32);
    if (bits <= 8) return wav ? kFormatRaw : kFormatNone;
    if (bits <= 16) return wav ? kFormatSowt : kFormatNone;
    if (bits <= 24) return wav ? kFormat42ni : kFormatIn24;
    return wav ? kFormat23ni : kFormatIn32;
}

OSErr WriteHeader(FileHandle out, OSType type, SInt16 channels, float rate, SInt16 bits, OSType code, UInt64 bytes)
{
    // Going back to the start lets the same call serve before and after the samples. Afterwards
    // the position is just behind the header, where the first sample belongs.
    if (OSErr err = SetFilePos64(out, kFromStart, 0); err != noErr) return err;
    if (type == kFileTypeWave) return WriteAudioFileHeader(out, channels, rate, bits, code, bytes, kFileTypeWave);
    if (type == kFileTypeCaf) return WriteCafHeader(out, channels, rate, bits, code, bytes);
    return CreateAiffFile(out, channels, rate, bits, code, static_cast<UInt32>(std::min<UInt64>(bytes, 0xFFFFFFFFu)));
}

bool ConvertedByDecoder(OSType type, CompressedKind* kind) { return CompressedKindOfType(type, kind); }

// The part after the last slash: "a/b/c.wav" gives "c.wav", and a path without a slash is returned
// whole.
std::string Leaf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The caller owns output and closes it; the source is opened and closed here on every path. A null
// target means default settings. Otherwise zero fields in it mean "as the source", and its
// sourceBits and sourceChannels are filled in once the source has been accepted.
OSErr ConvertAudioFile(const FSSpec* source, FileHandle output, OSType outputType, ConversionTarget* target)
{
    FileHandle in = kInvalidFileHandle;
    if (OSErr err = OpenFileSpec(source, kFileReadPermission, &in); err != noErr) return err;
    AudioFormatInfo format{};
    SInt64 frames = 0;
    UInt32 dataOffset = 0;
    float rate = 0;
    OSErr err = ProbeAudioFile(in, &format, &frames, &dataOffset, &rate);
    const PcmLayout from = err == noErr ? LayoutOf(format.format, format.bits) : PcmLayout{};
    // Channels and rate are used as divisors or factors further down, so a source without them is
    // refused before anything is written.
    if (err == noErr && (from.kind == kSampleUnsupported || format.channels < 1 || rate <= 0)) err = kConversionComponentErr;
    if (err != noErr) {
        CloseFileHandle(in);
        return err;
    }
    const SInt16 inChannels = format.channels;
    // What the output is: 16 bits without a target (a 64-bit float source as 32-bit float);
    // the target's rate, depth, channels and code otherwise.
    SInt16 outBits = target ? (target->bits ? target->bits : format.bits) : std::max<SInt16>(16, format.bits > 32 ? 32 : 16);
    if (!target && from.isFloat) outBits = 32;
    // With a target, a float source stays float only while no depth is named; asking for 16 bits
    // yields integers unless a usable code says otherwise.
    bool outFloat = !target ? from.isFloat : from.isFloat && !target->bits;
    OSType code = target && target->formatCode ? target->formatCode : 0;
    // A requested code wins over the choice above if it fits the depth. If not, it is dropped and
    // OutputCode picks one.
    if (code) {
        const PcmLayout asked = LayoutOf(code, outBits);
        if (asked.kind == kSampleUnsupported) code = 0;
        else outFloat = asked.isFloat;
    }
    // Integers go up to 32 bits and floats up to 64. An integer source with a requested depth of
    // 64 and no code therefore falls back to 16.
    if (outBits <= 0 || outBits > 64 || (!outFloat && outBits > 32)) outBits = 16;
    if (!code) code = OutputCode(outputType, outBits, outFloat);
    const PcmLayout to = LayoutOf(code, outBits);
    const SInt16 outChannels = target && target->channels ? std::clamp<SInt16>(target->channels, 1, 2) : inChannels;
    const double outRate = target && target->rate > 0 ? target->rate : rate;
    if (target) {
        target->sourceBits = format.bits;
        target->sourceChannels = static_cast<UInt8>(std::min<SInt16>(inChannels, 255));
    }
    // Channel counts are changed between mono and stereo alone, so a wider source that would need
    // mixing down is refused.
    if (to.kind == kSampleUnsupported || (outChannels != inChannels && inChannels > 2)) {
        CloseFileHandle(in);
        return kConversionComponentErr;
    }

    // The byte count is not known yet, so this header says 0 and holds the place. The one written
    // at the end must have the same length, or it would overlap the samples.
    err = WriteHeader(output, outputType, outChannels, static_cast<float>(outRate), outBits, code, 0);
    if (err == noErr) err = SetFilePos64(in, kFromStart, dataOffset);
    const size_t inFrame = from.bytes * static_cast<size_t>(inChannels);
    const size_t outFrame = to.bytes * static_cast<size_t>(outChannels);
    const UInt64 totalFrames = static_cast<UInt64>(std::max<SInt64>(0, frames));
    // The block holds whole frames, so a full read does not split one: at 6 bytes a frame it is
    // 10922 * 6 = 65532 bytes.
    std::vector<UInt8> block((65536 / inFrame) * inFrame);
    std::vector<UInt8> out;
    // Going from 44100 to 22050 gives a step of 2, which takes every second frame; from 22050 to
    // 44100 it is 0.5, which puts one interpolated frame between neighbours.
    const double step = rate / outRate;  // source frames per output frame
    double position = 0;                 // of the next output frame, in source frames
    UInt64 loaded = 0;                   // source frames read so far
    UInt64 written = 0;
    // The frames around the interpolation point: the last one of the previous block and this
    // block's.
    std::vector<double> previous(static_cast<size_t>(inChannels), 0.0);
    bool havePrevious = false;
    while (err == noErr && loaded < totalFrames) {
        SInt32 count = static_cast<SInt32>(std::min<UInt64>((totalFrames - loaded) * inFrame, block.size()));
        err = ReadFileBytes(in, &count, block.data());
        if (err == eofErr && count > 0) err = noErr;
        const size_t got = count > 0 ? static_cast<size_t>(count) / inFrame : 0;
        if (err != noErr || got == 0) break;
        // Takes frame numbers counted from the start of the source, not from the block, and relies
        // on loaded still being the number of the block's first frame.
        auto sample = [&](SInt64 frame, int channel) {
            // Frames before this block are only ever the one kept from the last.
            if (frame < static_cast<SInt64>(loaded)) return previous[static_cast<size_t>(channel)];
            const size_t at = static_cast<size_t>(frame - static_cast<SInt64>(loaded));
            return ReadSample(block.data() + at * inFrame + static_cast<size_t>(channel) * from.bytes, from);
        };
        out.clear();
        const SInt64 available = static_cast<SInt64>(loaded + got);
        const bool lastBlock = loaded + got >= totalFrames;
        for (;;) {
            // The whole part of the position selects a source frame and the fraction says how far
            // to move towards the next one.
            const SInt64 base = static_cast<SInt64>(std::floor(position));
            const double frac = position - static_cast<double>(base);
            if (base >= available) break;
            const bool haveNext = base + 1 < available;
            // Say a block ends with frame 3 and the position is 3.5. The loop stops here, the next
            // block starts at frame 4, and frame 3 then comes from previous. In the last block no
            // frame follows, so frame 3 is used unblended.
            if (!haveNext && !lastBlock && frac > 0) break;  // the next frame comes with the next block
            // Just one earlier frame is kept, so a position that lies further back cannot be
            // computed and is stepped over.
            if (base < static_cast<SInt64>(loaded) && (!havePrevious || base + 1 < static_cast<SInt64>(loaded))) {
                position += step;
                continue;
            }
            double values[2] = {0, 0};
            for (int c = 0; c < inChannels && c < 2; ++c) {
                const double a = sample(base, c);
                // At a whole position the next frame is not needed. With equal rates the fraction
                // stays 0, so samples pass through without blending.
                const double b = haveNext && frac > 0 ? sample(base + 1, c) : a;
                // Linear interpolation: between 0.2 and 0.6 at a fraction of 0.25 the result is
                // 0.3.
                values[c] = a + (b - a) * frac;
            }
            const size_t at = out.size();
            out.resize(at + outFrame);
            for (int c = 0; c < outChannels; ++c) {
                double x;
                if (outChannels == inChannels) x = values[c];
                else if (outChannels == 1) x = (values[0] + values[1]) / 2;  // stereo to mono
                else x = values[0];                                           // mono to stereo
                if (!outFloat) x = std::clamp(x, -1.0, 1.0);
                WriteSample(out.data() + at + static_cast<size_t>(c) * to.bytes, to, x);
            }
            // The position runs on across blocks and is not reset, which keeps the spacing even
            // where two blocks meet.
            position += step;
        }
        // This has to come before loaded moves on, because sample would otherwise look for the
        // frame in the wrong place.
        for (int c = 0; c < inChannels; ++c) previous[static_cast<size_t>(c)] = sample(static_cast<SInt64>(loaded + got - 1), c);
        havePrevious = true;
        loaded += got;
        if (!out.empty()) {
            SInt32 n = static_cast<SInt32>(out.size());
            err = WriteFileBytes(output, &n, out.data());
            // A short write that reports no error is made into one, which stops the loop and keeps
            // the final header from being written.
            if (err == noErr && n != static_cast<SInt32>(out.size())) err = -34;
            written += out.size();
        }
    }
    CloseFileHandle(in);
    // After a failure the header keeps its count of 0, and the caller gets the error.
    if (err == noErr) err = WriteHeader(output, outputType, outChannels, static_cast<float>(outRate), outBits, code, written);
    return err;
}

// The output record stays blank unless the whole conversion succeeds.
OSErr ConvertAudioToType(const FSSpec* source, AudioFileSpecRecord* output, OSType sourceType, ConversionTarget* target)
{
    *output = AudioFileSpecRecord{};
    const OSType wanted = target && target->fileType ? target->fileType : kFileTypeAiff;
    const bool encoded = wanted == kFileTypeFlac || wanted == kFileTypeOgg;
    // FLAC and Ogg Vorbis are encoded from an intermediate CAF of the samples.
    const OSType written = encoded ? kFileTypeCaf : wanted;
    // The leading \4 is the length byte of a Pascal string, counting the dot and three letters.
    const unsigned char* extension = written == kFileTypeWave  ? reinterpret_cast<const unsigned char*>("\4.wav")
                                     : written == kFileTypeCaf ? reinterpret_cast<const unsigned char*>("\4.caf")
                                                               : reinterpret_cast<const unsigned char*>("\4.AIF");
    Str255 name{};
    CToPString(Leaf(toolbox::SpecPath(source)).c_str(), name);
    AudioFileSpecRecord made;
    if (!MakeFileSpecInAudioFolder(&made, extension, name, true)) return -128;
    if (OSErr err = FSpCreate(&made.spec, FourCharCode("VLTx"), written, -1); err != noErr) return err;
    FileHandle out = kInvalidFileHandle;
    OSErr err = OpenFileSpec(&made.spec, kFileReadWritePermission, &out);
    CompressedKind codec{};
    if (err == noErr) {
        if (ConvertedByDecoder(sourceType, &codec)) {
            // A compressed source is decoded into an AIFF, which is then converted as a PCM file.
            std::unique_ptr<CompressedDecoder> decoder;
            err = OpenCompressedFile(codec, source, &decoder);
            AudioFileSpecRecord decoded;
            if (err == noErr && !MakeFileSpecInAudioFolder(&decoded, reinterpret_cast<const unsigned char*>("\4.AIF"), name, true))
                err = -128;
            if (err == noErr) err = FSpCreate(&decoded.spec, FourCharCode("VLTx"), kFileTypeAiff, -1);
            if (err == noErr) {
                FileHandle aiff = kInvalidFileHandle;
                err = OpenFileSpec(&decoded.spec, kFileReadWritePermission, &aiff);
                if (err == noErr) {
                    err = DecodeToAiff(*decoder, aiff, false);
                    // The AIFF has to be closed before ConvertAudioFile opens it again through its
                    // spec. An error on closing counts too, but does not replace an earlier one.
                    const OSErr closed = CloseFileHandle(aiff);
                    if (err == noErr) err = closed;
                }
                // The source depth and channels reported in target are those of the decoded AIFF,
                // not of the compressed file.
                if (err == noErr) err = ConvertAudioFile(&decoded.spec, out, written, target);
                // The temporary AIFF goes whether or not the conversion worked.
                FSpDelete(&decoded.spec);
            }
        } else {
            err = ConvertAudioFile(source, out, written, target);
        }
        // Closing comes before the encoding step, which takes the finished file by its spec.
        const OSErr closed = CloseFileHandle(out);
        if (err == noErr) err = closed;
    }
    if (err == noErr && encoded) {
        AudioFileSpecRecord final;
        err = wanted == kFileTypeFlac ? EncodeFlacFile(&made.spec, &final) : ExportOggVorbis(&made.spec, &final);
        // The intermediate CAF is deleted after success and failure alike; on success the encoded
        // file takes its place as the result.
        FSpDelete(&made.spec);
        if (err == noErr) made = final;
    }
    if (err != noErr) {
        if (!encoded) FSpDelete(&made.spec);
        return err;
    }
    *output = made;
    return noErr;
}
