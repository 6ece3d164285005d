// The audio file headers: golden headers of the writers, files made by sox, and damaged files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio_file_fixture.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioProbe.h"
#include "platform/toolbox/Endian.h"
#include "platform/win32/WinKernel.h"

namespace fs = std::filesystem;
using namespace velto::test;

namespace {

// Only hex digits count, so the blanks in the golden strings are free grouping. Digits are taken
// in pairs, high one first: "0FA4 00" gives 0F A4 00.
std::vector<UInt8> Hex(const std::string& text)
{
    std::vector<UInt8> out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    // The bound i + 1 drops a lone last digit instead of reading past the end: "0A1" gives the
    // single byte 0A.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<UInt8>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Comparing codes as text makes a failed check print four letters instead of a number. The code
// goes out high byte first, the order it has in CAF and AIFF files. A zero byte ends the text
// early, so code 0 becomes an empty string.
std::string CodeText(OSType code)
{
    char s[5];
    PutBE32(s, code);
    s[4] = 0;
    return s;
}

// What any of the three readers finds in a file.
struct Found {
    OSErr err = noErr;
    AudioFormatInfo format;
    SInt64 frames = 0;
    // Counted in bytes from the start of the file to the first sample, past any chunk header and
    // the fields that precede the samples inside the chunk.
    UInt32 dataOffset = 0;
    float rate = 0;
};

// Picks the reader by the caller's type, not by the bytes, so a file can be handed to the wrong
// reader on purpose. Any type other than CAF and AIFF goes to the WAV reader. A reader's error
// comes back in err, so callers check that before they trust the other fields.
Found ReadHeader(const fs::path& path, OSType type)
{
    OpenAudioFile file(path, false);
    Found f;
    if (type == kFileTypeCaf) {
        f.err = ReadCafHeader(file.get(), &f.format, &f.frames, &f.dataOffset, &f.rate, false);
    } else if (type == kFileTypeAiff) {
        // The null last argument asks for no tags; ReadBytesAs makes the same call with a tag
        // record when a test wants them.
        f.err = ReadAiffHeader(file.get(), &f.format, &f.frames, &f.dataOffset, &f.rate, nullptr);
    } else {
        f.err = ProbeWavFile(file.get(), &f.format, &f.frames, &f.dataOffset, &f.rate);
    }
    return f;
}

// Writes the header with a count of 0, the samples, and the header again at 0, as writers do.
void WriteAudio(const fs::path& path, OSType type, SInt16 channels, float rate, SInt16 bits, OSType code,
                const std::vector<UInt8>& samples)
{
    // The ASSERT macros return from this function only. A failed write marks the test as failed,
    // but the calling test goes on with whatever is in the file.
    OpenAudioFile file(path, true);
    ASSERT_EQ(WriteAudioFileHeader(file.get(), channels, rate, bits, code, 0, type), noErr);
    ASSERT_EQ(WriteAll(file.get(), samples.data(), static_cast<UInt32>(samples.size())), noErr);
    ASSERT_EQ(SeekFile(file.get(), 0), noErr);
    // The count is in bytes, not frames. This second header lands on top of the first, so both
    // must have the same length for a given format; a longer one would overwrite the first
    // samples.
    ASSERT_EQ(WriteAudioFileHeader(file.get(), channels, rate, bits, code, samples.size(), type), noErr);
}

// n must not exceed bytes.size(), as the end iterator is formed without a check. The golden test
// asserts the file's size before it calls this.
std::vector<UInt8> Prefix(const std::vector<UInt8>& bytes, size_t n) { return {bytes.begin(), bytes.begin() + n}; }

// Compares whole headers byte for byte, so a changed field, size or order of chunks shows up even
// where the program's own readers would accept it.
TEST(AudioFileHeaders, WritersGoldenHeaders)
{
    const std::vector<UInt8> samples(4000, 0x11);
    struct Case {
        const char* what;
        OSType type;
        SInt16 channels;
        SInt16 bits;
        OSType code;
        // Hex text of everything that comes before the samples; its decoded length is also the
        // expected offset of the first sample.
        std::string header;
    };
    // The sizes follow from the 4000 sample bytes. CAF's data chunk holds 4 more for the edit
    // count, 4004 or 0FA4. AIFF's SSND holds 8 more for offset and block size, 4008 or 0FA8. WAV's
    // RIFF size is 4000 + 44 - 8 = 4036, stored low byte first as C40F0000. AIFF counts whole
    // frames, so 24-bit stereo has 4000 / 6 = 666, or 029A.
    const Case cases[] = {
        {"CAF little-endian 16-bit is lpcm with the little-endian flag", kFileTypeCaf, 2, 16, kFormatSowt,
         "63616666 0001 0000  64657363 0000000000000020  40E5888000000000 6C70636D 00000002 00000004 00000001"
         "00000002 00000010  64617461 0000000000000FA4 00000000"},
        {"CAF big-endian 24-bit is lpcm", kFileTypeCaf, 1, 24, kFormatIn24,
         "63616666 0001 0000  64657363 0000000000000020  40E5888000000000 6C70636D 00000000 00000003 00000001"
         "00000001 00000018  64617461 0000000000000FA4 00000000"},
        {"CAF little-endian float", kFileTypeCaf, 2, 32, kFormat23lf,
         "63616666 0001 0000  64657363 0000000000000020  40E5888000000000 6C70636D 00000003 00000008 00000001"
         "00000002 00000020  64617461 0000000000000FA4 00000000"},
        {"AIFF big-endian 16-bit", kFileTypeAiff, 2, 16, kFormatNone,
         "464F524D 00000FCE 41494646  434F4D4D 00000012 0002 000003E8 0010 400EAC44000000000000"
         "53534E44 00000FA8 00000000 00000000"},
        {"AIFF 24-bit from in24", kFileTypeAiff, 2, 24, kFormatIn24,
         "464F524D 00000FCE 41494646  434F4D4D 00000012 0002 0000029A 0018 400EAC44000000000000"
         "53534E44 00000FA8 00000000 00000000"},
        {"AIFC little-endian", kFileTypeAiff, 2, 16, kFormatSowt,
         "464F524D 00000FEC 41494643  46564552 00000004 A2805140  434F4D4D 00000024 0002 000003E8 0010"
         "400EAC44000000000000 736F7774 0D 6C6974746C6520656E6469616E  53534E44 00000FA8 00000000 00000000"},
        {"AIFC float", kFileTypeAiff, 2, 32, kFormatFl32,
         "464F524D 00000FF4 41494643  46564552 00000004 A2805140  434F4D4D 0000002C 0002 000001F4 0020"
         "400EAC44000000000000 666C3332 15 33322D62697420466C6F6174696E6720506F696E74"
         "53534E44 00000FA8 00000000 00000000"},
        {"WAV PCM", kFileTypeWave, 2, 16, kFormatSowt,
         "52494646 C40F0000 57415645 666D7420 10000000 0100 0200 44AC0000 10B10200 0400 1000 64617461 A00F0000"},
        {"WAV float", kFileTypeWave, 1, 32, kFormat23lf,
         "52494646 C40F0000 57415645 666D7420 10000000 0300 0100 44AC0000 10B10200 0400 2000 64617461 A00F0000"},
    };
    for (const Case& c : cases) {
        const fs::path path = MediaTempPath("golden");
        WriteAudio(path, c.type, c.channels, 44100.0f, c.bits, c.code, samples);
        const std::vector<UInt8> expected = Hex(c.header);
        const std::vector<UInt8> bytes = ReadBytes(path);
        // The total is checked first and ends the test if it is off, so a header of the wrong
        // length is reported as such and Prefix stays inside the file's bytes.
        ASSERT_EQ(bytes.size(), expected.size() + samples.size()) << c.what;
        EXPECT_EQ(Prefix(bytes, expected.size()), expected) << c.what;
    }

    // The first header of a file: CAF's data size runs to the end, WAV's RIFF size is -8.
    const fs::path path = MediaTempPath("first");
    {
        // The inner scope ends the file object's life before ReadBytes looks at the same path.
        OpenAudioFile file(path, true);
        ASSERT_EQ(WriteAudioFileHeader(file.get(), 2, 44100, 16, kFormatSowt, 0, kFileTypeCaf), noErr);
    }
    // The data size sits at 56: 8 bytes of file header, 12 of 'desc' chunk header, 32 of
    // description and the 4 letters of 'data'. All bits set is -1, CAF's mark for a length not yet
    // known.
    EXPECT_EQ(GetBE64(ReadBytes(path).data() + 56), ~UInt64{0});
    {
        OpenAudioFile file(path, true);
        ASSERT_EQ(WriteAudioFileHeader(file.get(), 2, 44100, 16, kFormatSowt, 0, kFileTypeWave), noErr);
    }
    EXPECT_EQ(GetLE32(ReadBytes(path).data() + 4), 0xFFFFFFF8u);
    {
        OpenAudioFile file(path, true);
        // A file type outside the three known ones is refused with unimpErr.
        EXPECT_EQ(WriteAudioFileHeader(file.get(), 2, 44100, 16, kFormatSowt, 0, FourCharCode("MP3 ")), unimpErr);
    }
}

TEST(AudioFileHeaders, TheFormatsTheWritersWriteReadBack)
{
    struct Case {
        OSType type;
        SInt16 channels;
        float rate;
        SInt16 bits;
        OSType code;
        // What the reader reports, which can differ from what was written. Big-endian 24-bit goes
        // in as kFormatIn24 and comes back as kFormatNone with 24 bits, since the header carries
        // only the plain big-endian format and the width.
        OSType readCode;
        SInt16 readBits;
    };
    const Case cases[] = {
        {kFileTypeCaf, 2, 44100, 16, kFormatSowt, kFormatSowt, 16},
        {kFileTypeCaf, 2, 48000, 24, kFormatIn24, kFormatNone, 24},
        {kFileTypeCaf, 1, 96000, 32, kFormatFl32, kFormatFl32, 32},
        {kFileTypeCaf, 2, 88200, 32, kFormat23lf, kFormat23lf, 32},
        {kFileTypeAiff, 2, 44100, 16, kFormatNone, kFormatNone, 16},
        {kFileTypeAiff, 2, 88200, 16, kFormatSowt, kFormatSowt, 16},
        {kFileTypeAiff, 1, 96000, 32, kFormatFl32, kFormatFl32, 32},
        {kFileTypeAiff, 2, 48000, 24, kFormatIn24, kFormatNone, 24},
        {kFileTypeAiff, 2, 22050, 8, kFormatRaw, kFormatNone, 8},
        {kFileTypeWave, 2, 96000, 24, kFormat42ni, kFormat42ni, 24},
        {kFileTypeWave, 1, 88200, 16, kFormatSowt, kFormatSowt, 16},
        {kFileTypeWave, 2, 44100, 32, kFormat23lf, kFormat23lf, 32},
    };
    for (const Case& c : cases) {
        // Bytes of one frame over all channels: 2 * 24 / 8 = 6, so the 24-bit stereo cases write
        // 6000 bytes to get 1000 frames.
        const SInt16 frameBytes = static_cast<SInt16>(c.channels * c.bits / 8);
        const fs::path path = MediaTempPath("roundtrip");
        WriteAudio(path, c.type, c.channels, c.rate, c.bits, c.code, std::vector<UInt8>(1000 * frameBytes, 1));
        const OSType readType = c.type == kFileTypeWave ? kFileTypeWave : c.type;
        const Found f = ReadHeader(path, readType);
        const std::string what = CodeText(c.type) + " " + CodeText(c.code) + " " + std::to_string(c.rate);
        ASSERT_EQ(f.err, noErr) << what;
        EXPECT_EQ(CodeText(f.format.format), CodeText(c.readCode)) << what;
        EXPECT_EQ(f.format.bits, c.readBits) << what;
        EXPECT_EQ(f.format.channels, c.channels) << what;
        // Exact comparison holds because these rates are whole numbers that a float stores without
        // rounding.
        EXPECT_EQ(f.rate, c.rate) << what;
        EXPECT_EQ(f.format.rate, static_cast<UInt32>(c.rate * 65536.0)) << what;
        EXPECT_EQ(f.frames, 1000) << what;
        // The samples are the last thing in the written file, so their offset is the file's size
        // less their own bytes. This works for each header length without listing it.
        EXPECT_EQ(f.dataOffset, ReadBytes(path).size() - 1000u * frameBytes) << what;

        // And sox reads every file the program writes with the same format.
        std::string out;
        // Each run of soxi prints one value and a line end: channels, rate, bits, then samples per
        // channel. Error output is merged in, so any message from soxi also makes the comparison
        // fail.
        for (const char* field : {"-c", "-r", "-b", "-s"}) {
            const std::string command = std::string("soxi -V1 ") + field + " '" + path.string() + "' 2>&1";
            FILE* soxi = popen(command.c_str(), "r");
            char line[256];
            while (fgets(line, sizeof line, soxi)) out += line;
            pclose(soxi);
        }
        // The order must match the option list above; 16-bit stereo at 44100 gives 2, 44100, 16
        // and 1000 on a line each.
        const std::string expected = std::to_string(c.channels) + "\n" + std::to_string(static_cast<int>(c.rate)) +
                                     "\n" + std::to_string(c.bits) + "\n1000\n";
        EXPECT_EQ(out, expected) << what;
    }
}

// The samples of a file as the streams convert them to float, at full scale 1.0.
std::vector<float> ProgramSamples(const fs::path& path, const Found& f)
{
    // Expects f to come from a successful read of the same path, since its offset and frame count
    // decide which bytes are converted.
    const std::vector<UInt8> bytes = ReadBytes(path);
    SampleStream s;
    s.sourceFormat = f.format.format;
    s.sourceBits = f.format.bits;
    s.channels = f.format.channels;
    s.outputFormat = kFormat23lf;
    s.outputBits = 32;
    // The capacity is in frames while the input length n is in bytes. The output vector therefore
    // holds frames times channels floats.
    s.outputCapacity = static_cast<UInt32>(f.frames);
    std::vector<float> out(static_cast<size_t>(f.frames) * static_cast<size_t>(f.format.channels));
    // SourceFrameBytes works from the stream, so the source format, bits and channels have to be
    // set before this line.
    const UInt32 n = static_cast<UInt32>(f.frames) * SourceFrameBytes(s);
    EXPECT_LE(f.dataOffset + n, bytes.size());
    EXPECT_EQ(ConvertSamples(&s, bytes.data() + f.dataOffset, n, out.data()), noErr);
    EXPECT_EQ(s.outputFrames, f.frames);
    // The converter's floats run on the 16-bit scale, where full scale is 32768. Dividing brings
    // them to the 1.0 scale of the samples they are compared with: 16384 becomes 0.5.
    for (float& v : out) v /= 32768.0f;
    return out;
}

// Files from a foreign writer test the readers apart from the program's own writers, so an error
// that both sides share can't cancel out.
TEST(AudioFileHeaders, FilesMadeBySoxReadWithTheirSamples)
{
    struct Case {
        const char* name;
        const char* args;  // sox's output options
        OSType type;
        OSType code;
        SInt16 bits, channels;
        float rate;
    };
    const Case cases[] = {
        {"a.wav", "-r 44100 -c 2 -b 16", kFileTypeWave, kFormatSowt, 16, 2, 44100},
        {"b.wav", "-r 48000 -c 1 -b 24", kFileTypeWave, kFormat42ni, 24, 1, 48000},
        {"c.wav", "-r 96000 -c 2 -b 24", kFileTypeWave, kFormat42ni, 24, 2, 96000},  // extensible
        {"d.wav", "-r 44100 -c 2 -b 32", kFileTypeWave, kFormat23ni, 32, 2, 44100},
        {"e.wav", "-r 48000 -c 2 -e floating-point -b 32", kFileTypeWave, kFormat23lf, 32, 2, 48000},
        {"f.wav", "-r 44100 -c 1 -b 8", kFileTypeWave, kFormatRaw, 8, 1, 44100},
        {"g.aiff", "-r 44100 -c 2 -b 16", kFileTypeAiff, kFormatNone, 16, 2, 44100},  // a comment chunk first
        {"h.aiff", "-r 96000 -c 1 -b 24", kFileTypeAiff, kFormatNone, 24, 1, 96000},
        {"i.aifc", "-r 48000 -c 2 -e floating-point -b 32", kFileTypeAiff, kFormatFl32, 32, 2, 48000},
        {"j.caf", "-r 48000 -c 2 -b 24", kFileTypeCaf, kFormatNone, 24, 2, 48000},
        {"k.caf", "-r 44100 -c 1 -b 16", kFileTypeCaf, kFormatNone, 16, 1, 44100},
        {"n.caf", "-r 48000 -c 1 -e floating-point -b 32", kFileTypeCaf, kFormatFl32, 32, 1, 48000},
    };
    for (const Case& c : cases) {
        const fs::path path = MediaTempPath(c.name);
        // The -n option gives sox no input file; the synth effect makes 0.05 seconds of tone, and
        // the gain keeps it 3 dB below full scale so that nothing clips.
        RunSox(std::string("-n ") + c.args + " '" + path.string() + "' synth 0.05 sine 440 sine 660 gain -3");
        const Found f = ReadHeader(path, c.type);
        ASSERT_EQ(f.err, noErr) << c.name;
        EXPECT_EQ(CodeText(f.format.format), CodeText(c.code)) << c.name;
        EXPECT_EQ(f.format.bits, c.bits) << c.name;
        EXPECT_EQ(f.format.channels, c.channels) << c.name;
        EXPECT_EQ(f.rate, c.rate) << c.name;
        // Adding 0.5 before the cast rounds to the nearest frame, so a product just under a whole
        // number isn't cut down: 44100 * 0.05 gives 2205.
        EXPECT_EQ(f.frames, static_cast<SInt64>(c.rate * 0.05f + 0.5f)) << c.name;
        const std::vector<float> ours = ProgramSamples(path, f);
        // sox scales the float samples of a CAF by the peak its own 'peak' chunk records.
        if (c.type == kFileTypeCaf && c.code == kFormatFl32) continue;
        const std::vector<float> theirs = SoxSamples(path);
        // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
        // length of the first.
        ASSERT_EQ(ours.size(), theirs.size()) << c.name;
        // sox passes float files through a float scaling of its own.
        const bool floats = c.code == kFormatFl32 || c.code == kFormat23lf;
        // For 8-bit files the allowance is one step of that width, 1/128. For the wider integer
        // formats 1e-6 is far below a 16-bit step of about 3e-5, so a swapped byte order or a
        // shift by one sample can't slip through.
        const float tolerance = c.bits == 8 ? 1.0f / 128 : floats ? 1e-4f : 1e-6f;
        size_t differ = 0;
        // Adds 1 for each sample out of tolerance, so a bad file gives one failure with a count
        // instead of thousands of lines.
        for (size_t i = 0; i < ours.size(); ++i) differ += std::abs(ours[i] - theirs[i]) > tolerance;
        EXPECT_EQ(differ, 0u) << c.name;
    }
}

// ffprobe reads every file the writers write with its format, rate, channels and length, and
// ffmpeg decodes the same samples from it as the program's own reader.
TEST(AudioFileHeaders, FfprobeAndFfmpegReadWhatTheWritersWrite)
{
    // Without the tools the test is reported as skipped, not passed. Both are needed: ffprobe for
    // the header and ffmpeg for the samples.
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg and ffprobe are not installed (scripts/packages)";
    struct Case {
        OSType type;
        SInt16 channels;
        float rate;
        SInt16 bits;
        OSType code;
        // The name includes sign, width and byte order, as in pcm_s24be, so a wrong endian flag in
        // the header fails here even before the samples are compared.
        const char* codec;  // ffprobe's name for the samples
    };
    const Case cases[] = {
        {kFileTypeCaf, 2, 48000, 24, kFormatIn24, "pcm_s24be"},
        {kFileTypeCaf, 2, 44100, 16, kFormatSowt, "pcm_s16le"},
        {kFileTypeCaf, 1, 48000, 32, kFormat23lf, "pcm_f32le"},
        {kFileTypeCaf, 1, 96000, 32, kFormatFl32, "pcm_f32be"},
        {kFileTypeAiff, 2, 44100, 16, kFormatNone, "pcm_s16be"},
        {kFileTypeAiff, 2, 88200, 16, kFormatSowt, "pcm_s16le"},
        {kFileTypeAiff, 1, 96000, 32, kFormatFl32, "pcm_f32be"},
        {kFileTypeAiff, 2, 48000, 24, kFormatIn24, "pcm_s24be"},
        {kFileTypeAiff, 2, 22050, 8, kFormatRaw, "pcm_s8"},
        {kFileTypeWave, 2, 96000, 24, kFormat42ni, "pcm_s24le"},
        {kFileTypeWave, 1, 88200, 16, kFormatSowt, "pcm_s16le"},
        {kFileTypeWave, 2, 44100, 32, kFormat23lf, "pcm_f32le"},
    };
    constexpr UInt32 kFrames = 1000;
    for (const Case& c : cases) {
        const std::string what = CodeText(c.type) + " " + CodeText(c.code) + " " + std::to_string(c.rate);
        // Samples of every value the integer codes can hold; floats within full scale.
        const UInt32 sampleBytes = static_cast<UInt32>(c.bits / 8);
        std::vector<UInt8> data(kFrames * static_cast<UInt32>(c.channels) * sampleBytes);
        const bool floats = c.code == kFormatFl32 || c.code == kFormat23lf;
        // 37 is odd, so 256 bytes in a row run through every byte value once, starting 11, 48, 85.
        // The pattern reaches both signs and the extremes, and neighbouring bytes differ, which
        // exposes a wrong byte order.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UInt8>(i * 37 + 11);
        // The byte pattern taken as floats would include NaNs and huge values, which can't be
        // compared within a tolerance. A sine with a peak of 0.8 replaces it.
        if (floats) {
            for (size_t i = 0; i < data.size() / 4; ++i) {
                const float v = std::sin(static_cast<float>(i) * 0.01f) * 0.8f;
                UInt32 bits;
                std::memcpy(&bits, &v, 4);
                // The bits are stored in the order the format code promises, whatever the byte
                // order of the machine: kFormatFl32 is big-endian, kFormat23lf little-endian.
                c.code == kFormatFl32 ? PutBE32(&data[4 * i], bits) : PutLE32(&data[4 * i], bits);
            }
        }
        const fs::path path = MediaTempPath(std::string("written.") + (c.type == kFileTypeCaf ? "caf" : c.type == kFileTypeAiff ? "aif" : "wav"));
        WriteAudio(path, c.type, c.channels, c.rate, c.bits, c.code, data);
        // The text must match FfprobeStream's output line by line, so fields added there have to
        // be added here in the same order. The duration is counted in sample frames, hence 1000
        // whatever the rate.
        const std::string expected = "codec_name=" + std::string(c.codec) + "\nsample_rate=" +
                                     std::to_string(static_cast<int>(c.rate)) + "\nchannels=" +
                                     std::to_string(c.channels) + "\nduration_ts=" + std::to_string(kFrames) + "\n";
        EXPECT_EQ(FfprobeStream(path), expected) << what;
        const Found f = ReadHeader(path, c.type);
        ASSERT_EQ(f.err, noErr) << what;
        const std::vector<float> ours = ProgramSamples(path, f);
        const std::vector<float> theirs = FfmpegSamples(path);
        ASSERT_EQ(ours.size(), theirs.size()) << what;
        const float tolerance = c.bits == 8 ? 1.0f / 128 : 1e-6f;
        size_t differ = 0;
        for (size_t i = 0; i < ours.size(); ++i) differ += std::abs(ours[i] - theirs[i]) > tolerance;
        EXPECT_EQ(differ, 0u) << what;
    }
}

// Files that ffmpeg writes (its WAV writer puts a LIST chunk before the data, its CAF writer
// keeps little-endian 'lpcm') read with their format and the samples ffmpeg decodes from them.
TEST(AudioFileHeaders, FilesMadeByFfmpegReadWithTheirSamples)
{
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed (scripts/packages)";
    struct Case {
        const char* name;
        // ffmpeg's encoder name, which sets width and byte order. The test doesn't compare the
        // format code the reader reports, so a wrong byte order shows only in the sample
        // comparison.
        const char* codec;
        SInt16 bits, channels;
        float rate;
    };
    const Case cases[] = {
        {"a.wav", "pcm_s16le", 16, 2, 44100}, {"b.wav", "pcm_s24le", 24, 1, 48000}, {"c.wav", "pcm_s24le", 24, 2, 96000},
        {"d.wav", "pcm_s32le", 32, 2, 44100}, {"e.wav", "pcm_f32le", 32, 2, 48000}, {"f.wav", "pcm_f32le", 32, 1, 96000},
        {"g.aiff", "pcm_s16be", 16, 2, 44100}, {"h.aiff", "pcm_s24be", 24, 1, 96000}, {"i.aiff", "pcm_s32be", 32, 2, 48000},
        {"j.aiff", "pcm_f32be", 32, 2, 44100}, {"k.caf", "pcm_s16le", 16, 2, 48000}, {"l.caf", "pcm_s24be", 24, 1, 44100},
        {"m.caf", "pcm_f32le", 32, 2, 96000}, {"n.caf", "pcm_s32le", 32, 1, 48000}, {"o.caf", "pcm_s16be", 16, 1, 96000},
    };
    for (const Case& c : cases) {
        const fs::path path = MediaTempPath(std::string("ff-") + c.name);
        const std::string rate = std::to_string(static_cast<int>(c.rate));
        // aevalsrc takes one expression per channel, split by a bar. Two different tones and
        // levels make swapped channels show up as wrong samples.
        const std::string source = c.channels == 2 ? "0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)" : "0.5*sin(2*PI*440*t)";
        RunFfmpeg("-f lavfi -i 'aevalsrc=" + source + ":s=" + rate + ":d=0.05' -c:a " + c.codec + " '" + path.string() + "'");
        const std::string name = c.name;
        // The reader is chosen by the name's ending, and whatever is neither .caf nor .aiff counts
        // as WAV. A new case with another ending, such as .aifc, would go to the WAV reader unless
        // it is added here.
        const OSType type = name.ends_with(".caf") ? kFileTypeCaf : name.ends_with(".aiff") ? kFileTypeAiff : kFileTypeWave;
        const Found f = ReadHeader(path, type);
        ASSERT_EQ(f.err, noErr) << c.name;
        EXPECT_EQ(f.format.bits, c.bits) << c.name;
        EXPECT_EQ(f.format.channels, c.channels) << c.name;
        EXPECT_EQ(f.rate, c.rate) << c.name;
        EXPECT_EQ(f.frames, static_cast<SInt64>(c.rate * 0.05f + 0.5f)) << c.name;
        const std::vector<float> ours = ProgramSamples(path, f);
        const std::vector<float> theirs = FfmpegSamples(path);
        ASSERT_EQ(ours.size(), theirs.size()) << c.name;
        // 16-bit files may differ by one 16-bit step. The others are held to 1e-6, about eight
        // steps of a 24-bit sample.
        const float tolerance = c.bits == 16 ? 1.0f / 32768 : 1e-6f;
        size_t differ = 0;
        for (size_t i = 0; i < ours.size(); ++i) differ += std::abs(ours[i] - theirs[i]) > tolerance;
        EXPECT_EQ(differ, 0u) << c.name;
    }
}

// Builds four letters of id, a 32-bit size and the body. The size counts the body alone. No pad
// byte is added after an odd body, so callers append it themselves. RIFF wants the size
// little-endian, AIFF big-endian.
std::vector<UInt8> Chunk(const char* id, std::vector<UInt8> body, bool little)
{
    std::vector<UInt8> out(id, id + 4);
    const UInt32 n = static_cast<UInt32>(body.size());
    // Makes room for the size field, which is then filled in place; the body has to be appended
    // after this.
    out.resize(8);
    little ? PutLE32(out.data() + 4, n) : PutBE32(out.data() + 4, n);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Lays out RIFF and WAVE (12 bytes), the chunks in before, "fmt " (24) and "data" (8 plus
// samples). It is fixed at two channels and 44100 Hz. Byte rate and block size stay 0, so the
// expected frame counts hold only if the reader works from channels and bits.
std::vector<UInt8> WavFile(UInt16 tag, UInt16 bits, std::vector<std::vector<UInt8>> before, std::vector<UInt8> data)
{
    std::vector<UInt8> fmt(16);
    PutLE16(fmt.data(), tag);
    PutLE16(fmt.data() + 2, 2);
    PutLE32(fmt.data() + 4, 44100);
    PutLE16(fmt.data() + 14, bits);
    std::vector<UInt8> body{'W', 'A', 'V', 'E'};
    for (auto& c : before) body.insert(body.end(), c.begin(), c.end());
    const auto f = Chunk("fmt ", fmt, true);
    body.insert(body.end(), f.begin(), f.end());
    const auto d = Chunk("data", data, true);
    body.insert(body.end(), d.begin(), d.end());
    return Chunk("RIFF", body, true);
}

// Puts the bytes in a file, as the readers take an open file and not memory. The tags argument
// matters for AIFF only and is ignored for the other types.
Found ReadBytesAs(const std::vector<UInt8>& bytes, OSType type, AudioFileTags* tags = nullptr)
{
    const fs::path path = MediaTempPath("built");
    WriteBytes(path, bytes);
    if (type != kFileTypeAiff || !tags) return ReadHeader(path, type);
    OpenAudioFile file(path, false);
    Found f;
    f.err = ReadAiffHeader(file.get(), &f.format, &f.frames, &f.dataOffset, &f.rate, tags);
    return f;
}

TEST(AudioFileHeaders, WavChunksTagsAndSizes)
{
    // A chunk of odd size before "data" is skipped with its pad byte.
    std::vector<UInt8> list = Chunk("LIST", {'I', 'N', 'F', 'O', 'x'}, true);
    // The LIST body has 5 bytes, so RIFF's even alignment calls for one more that the chunk's size
    // doesn't count. A reader that trusts the size alone would look for the next chunk one byte
    // too early.
    list.push_back(0);
    std::vector<UInt8> smpl = Chunk("smpl", std::vector<UInt8>(60 + 24, 7), true);
    Found f = ReadBytesAs(WavFile(1, 16, {list, smpl}, std::vector<UInt8>(400, 1)), kFileTypeWave);
    ASSERT_EQ(f.err, noErr);
    EXPECT_EQ(f.frames, 100);
    // 12 for RIFF and WAVE, 14 for the padded LIST, 92 for smpl, 24 for "fmt " and 8 for the data
    // chunk's header: 150.
    EXPECT_EQ(f.dataOffset, 12u + list.size() + smpl.size() + 24 + 8);

    struct Case {
        UInt16 tag, bits;
        OSType code;
        SInt16 readBits;
    };
    // An odd width is reported as the bytes it is stored in: 20 bits as 24, 4 bits as 8. A tag the
    // program can't decode, or a float of 24 bits, still reads with noErr but as kFormatUnknown,
    // so callers have to look at the format and not just the error.
    const Case cases[] = {
        {1, 20, kFormat42ni, 24},      {1, 8, kFormatRaw, 8},          {1, 32, kFormat23ni, 32},
        {3, 64, kFormatFl64, 64},      {6, 8, kFormatAlaw, 8},         {7, 8, kFormatUlaw, 8},
        {85, 0, kFormatMp3, 0},        {0, 16, kFormatUnknown, 16},    {2, 4, kFormatUnknown, 8},  // not PCM
        {0x11, 4, kFormatUnknown, 8},  {3, 24, kFormatUnknown, 24},
    };
    for (const Case& c : cases) {
        f = ReadBytesAs(WavFile(c.tag, c.bits, {}, std::vector<UInt8>(64, 0)), kFileTypeWave);
        ASSERT_EQ(f.err, noErr) << c.tag;
        EXPECT_EQ(CodeText(f.format.format), CodeText(c.code)) << c.tag << " " << c.bits;
        EXPECT_EQ(f.format.bits, c.readBits) << c.tag << " " << c.bits;
    }

    // A data size larger than the file (or 0, as streaming writers leave it) gives what is there.
    std::vector<UInt8> streamed = WavFile(1, 16, {}, std::vector<UInt8>(400, 1));
    for (UInt32 size : {0u, 0xFFFFFFFFu, 100000u}) {
        // With no chunk ahead of "fmt ", the data size is at 12 + 24 + 4 = 40. The 400 bytes
        // really there are 100 frames of 4 bytes.
        PutLE32(streamed.data() + 40, size);
        EXPECT_EQ(ReadBytesAs(streamed, kFileTypeWave).frames, 100) << size;
    }

    // Not a WAV, a WAV without "fmt ", and one whose data never comes.
    EXPECT_EQ(ReadBytesAs(Hex("52494646 00000000 41494646"), kFileTypeWave).err, kNotWavFileErr);
    EXPECT_EQ(ReadBytesAs(Chunk("RIFF", {'W', 'A', 'V', 'E'}, true), kFileTypeWave).err, kNotWavFileErr);
    std::vector<UInt8> noData = WavFile(1, 16, {}, {});
    // Cuts off the 8-byte header of the empty data chunk. The format is then known but the walk
    // meets the end of the file, which gives eofErr and not kNotWavFileErr.
    noData.resize(noData.size() - 8);
    EXPECT_EQ(ReadBytesAs(noData, kFileTypeWave).err, eofErr);
}

TEST(AudioFileHeaders, CafChunkWalk)
{
    const fs::path path = MediaTempPath("base.caf");
    WriteAudio(path, kFileTypeCaf, 2, 44100, 16, kFormatSowt, std::vector<UInt8>(4000, 3));
    const std::vector<UInt8> base = ReadBytes(path);
    // Written before the length was settled: the data runs to the end of the file.
    std::vector<UInt8> open = base;
    PutBE64(open.data() + 56, ~UInt64{0});
    EXPECT_EQ(ReadBytesAs(open, kFileTypeCaf).frames, 1000);

    // The first 8 bytes of the base file, its file header, start each rebuilt file here. This one
    // goes on with a 'desc' that claims 40 bytes where the format has 32, followed by 40 zeros.
    std::vector<UInt8> wideDesc(base.begin(), base.begin() + 8);
    const auto desc40 = Hex("64657363 0000000000000028") ;
    wideDesc.insert(wideDesc.end(), desc40.begin(), desc40.end());
    wideDesc.resize(wideDesc.size() + 40);
    EXPECT_EQ(ReadBytesAs(wideDesc, kFileTypeCaf).err, kBadAudioFileErr);

    // A negative size would walk backwards for ever.
    std::vector<UInt8> backwards(base.begin(), base.begin() + 8);
    // A 'free' chunk of size -16. Its header ends at 20, so following the size would lead back to
    // 4, before the chunk itself.
    const auto free = Hex("66726565 FFFFFFFFFFFFFFF0");
    backwards.insert(backwards.end(), free.begin(), free.end());
    backwards.insert(backwards.end(), base.begin() + 8, base.end());
    EXPECT_EQ(ReadBytesAs(backwards, kFileTypeCaf).err, kBadAudioFileErr);

    // A foreign chunk first is skipped; 'data' before 'desc' gives no frames.
    std::vector<UInt8> dataFirst(base.begin(), base.begin() + 8);
    // In the base file bytes 8 to 52 are the 'desc' chunk and everything from 52 on is 'data'; the
    // two are swapped here.
    dataFirst.insert(dataFirst.end(), base.begin() + 52, base.end());
    dataFirst.insert(dataFirst.end(), base.begin() + 8, base.begin() + 52);
    // The size has to be a definite one, 4 bytes of edit count plus 4000 of samples. With -1 the
    // data would run to the end of the file and take in the 'desc' after it.
    PutBE64(dataFirst.data() + 12, 4004);
    const Found f = ReadBytesAs(dataFirst, kFileTypeCaf);
    // Success with 0 frames is a result callers must expect, so noErr alone doesn't mean there is
    // audio to play.
    EXPECT_EQ(f.err, noErr);
    EXPECT_EQ(f.frames, 0);
    EXPECT_EQ(f.dataOffset, 0u);

    EXPECT_EQ(ReadBytesAs(Hex("63616666 0001 0000"), kFileTypeCaf).err, eofErr);
    EXPECT_EQ(ReadBytesAs(Hex("52494646 0001 0000"), kFileTypeCaf).err, kBadAudioFileErr);

    // Files the program wrote before carry the little-endian code itself as the format ID.
    for (const OSType old : {kFormatSowt, kFormat23lf}) {
        std::vector<UInt8> older = base;
        // Offsets in the base file: format ID at 28, flags at 32, bytes per packet at 36, channels
        // at 44 and bits at 48.
        PutBE32(older.data() + 28, old);
        PutBE32(older.data() + 32, old == kFormat23lf ? 1 : 0);
        if (old == kFormat23lf) PutBE32(older.data() + 48, 32);
        EXPECT_EQ(CodeText(ReadBytesAs(older, kFileTypeCaf).format.format), CodeText(old));
    }

    // A 64-bit float file of another program ('lpcm' with the float flag) reads as 'fl64'.
    std::vector<UInt8> f64 = base;
    PutBE32(f64.data() + 28, kFormatLpcm);
    PutBE32(f64.data() + 32, 1);
    // Two channels of 8 bytes make a 16-byte frame, so the 4000 bytes hold 250 frames.
    PutBE32(f64.data() + 36, 16);
    PutBE32(f64.data() + 48, 64);
    const Found g = ReadBytesAs(f64, kFileTypeCaf);
    EXPECT_EQ(CodeText(g.format.format), "fl64");
    EXPECT_EQ(g.frames, 250);

    // Other programs write little-endian samples as 'lpcm' with the little-endian flag: they
    // must not be read as big-endian noise.
    struct Case {
        UInt32 flags, bits;
        OSType code;
    };
    // In the flags, 1 stands for float and 2 for little-endian; 3 is both and 0 is big-endian
    // integer. Each pair of flags and bits must lead to its own code.
    for (Case c : {Case{2, 16, kFormatSowt}, Case{2, 24, kFormat42ni}, Case{2, 32, kFormat23ni}, Case{3, 32, kFormat23lf},
                   Case{0, 16, kFormatNone}, Case{1, 32, kFormatFl32}}) {
        std::vector<UInt8> lpcm = base;
        PutBE32(lpcm.data() + 28, kFormatLpcm);
        PutBE32(lpcm.data() + 32, c.flags);
        // Bytes per frame for two channels, 2 * bits / 8: 24 bits give 6. The same value divides
        // the data below, 4000 / 6 = 666 whole frames.
        PutBE32(lpcm.data() + 36, c.bits / 4);
        PutBE32(lpcm.data() + 48, c.bits);
        const Found h = ReadBytesAs(lpcm, kFileTypeCaf);
        EXPECT_EQ(CodeText(h.format.format), CodeText(c.code)) << c.flags << " " << c.bits;
        EXPECT_EQ(h.frames, 4000 / (c.bits / 4)) << c.flags << " " << c.bits;
    }
}

TEST(AudioFileHeaders, AiffChunksAndTags)
{
    const fs::path path = MediaTempPath("base.aiff");
    WriteAudio(path, kFileTypeAiff, 2, 44100, 16, kFormatNone, std::vector<UInt8>(4000, 3));
    const std::vector<UInt8> base = ReadBytes(path);

    // An SSND offset moves the data.
    std::vector<UInt8> offset = base;
    // The header is 12 bytes of FORM, 26 of 'COMM' and 16 of 'SSND' start, 54 in all. SSND begins
    // at 38, so its offset field is at 46.
    PutBE32(offset.data() + 46, 8);
    Found f = ReadBytesAs(offset, kFileTypeAiff);
    EXPECT_EQ(f.dataOffset, 54u + 8);
    // 4000 - 8 = 3992 bytes remain, and at 4 bytes a frame that is 998, although 'COMM' still says
    // 1000.
    EXPECT_EQ(f.frames, 998);  // no more than the file holds after the offset

    // A 'COMM' with a frame count beyond the file is held to what the file has.
    std::vector<UInt8> many = base;
    // The frame count is at 22, after the 'COMM' id and size at 12 and the channels at 20.
    PutBE32(many.data() + 22, 0x7fffffff);
    EXPECT_EQ(ReadBytesAs(many, kFileTypeAiff).frames, 1000);

    // Tags, an odd-sized chunk before them, and a frame that claims more than its chunk.
    std::vector<UInt8> id3 = Hex("49443320 0200 0000 0000");  // "ID3", version 2.2, no flags, size
    // Each frame is a three-letter id, a 24-bit big-endian size and the text, with or without a
    // leading zero byte for the encoding. The explicit lengths keep that zero in the string. "\0"
    // and "2019" are separate literals because "\02019" would be read as the octal escape \020.
    for (auto [id, text] : {std::pair{"TT2", std::string("\0A Song", 7)}, {"TP1", std::string("Someone")},
                            {"TYE", std::string("\0" "2019", 5)}, {"TAL", std::string(80, 'x')}}) {
        id3.insert(id3.end(), id, id + 3);
        const size_t at = id3.size();
        id3.resize(at + 3);
        PutBE24(id3.data() + at, static_cast<UInt32>(text.size()));
        id3.insert(id3.end(), text.begin(), text.end());
    }
    // A second title that claims 65535 bytes with one behind it. The title checked below must
    // still be the first one, so this frame may neither replace it nor be read past the chunk.
    const std::vector<UInt8> overrun = Hex("545432 00FFFF 41");
    id3.insert(id3.end(), overrun.begin(), overrun.end());
    std::vector<UInt8> tagged(base.begin(), base.begin() + 12);
    auto odd = Chunk("ANNO", {'h', 'i', '!'}, false);
    odd.push_back(0);
    tagged.insert(tagged.end(), odd.begin(), odd.end());
    tagged.insert(tagged.end(), base.begin() + 12, base.end());
    const auto tagChunk = Chunk("ID3 ", id3, false);
    // The FORM size at the front still describes the base file, yet the tags after that end are
    // expected to be found. The walk therefore can't stop where FORM says it ends.
    tagged.insert(tagged.end(), tagChunk.begin(), tagChunk.end());
    AudioFileTags tags;
    f = ReadBytesAs(tagged, kFileTypeAiff, &tags);
    ASSERT_EQ(f.err, noErr);
    EXPECT_EQ(f.frames, 1000);
    // The tags are Pascal strings: byte 0 holds the length and the text starts at byte 1, without
    // the encoding byte of the frame.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tags.title) + 1, tags.title[0]), "A Song");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tags.artist) + 1, tags.artist[0]), "Someone");
    // The 80 characters are cut to 63, and the length byte says so.
    EXPECT_EQ(tags.album[0], 63);
    EXPECT_EQ(tags.year, 2019);

    // 'COMM' of exactly 18 bytes is 'NONE'; without 'SSND' the walk ends at the end of the file.
    EXPECT_EQ(CodeText(ReadBytesAs(base, kFileTypeAiff).format.format), "NONE");
    // 38 bytes are FORM and a complete 'COMM', so the format is read but no samples follow.
    EXPECT_EQ(ReadBytesAs(Prefix(base, 38), kFileTypeAiff).err, eofErr);
    std::vector<UInt8> shortComm = base;
    // Sets the size of 'COMM' to 10, short of the 18 bytes its fixed fields take.
    PutBE32(shortComm.data() + 16, 10);
    EXPECT_EQ(ReadBytesAs(shortComm, kFileTypeAiff).err, kBadAudioFileErr);
}

// Here no type is passed in; the probe has to find the format from the bytes. When no reader
// accepts the file, as with the .au one, the caller gets the WAV error.
TEST(AudioFileHeaders, TheProbeTriesEachReader)
{
    struct Case {
        const char* name;
        OSType code;
        SInt16 bits;
        OSErr err;
    };
    const Case cases[] = {{"p.caf", kFormatNone, 24, noErr}, {"p.aiff", kFormatNone, 16, noErr},
                          {"p.aifc", kFormatFl32, 32, noErr}, {"p.wav", kFormat42ni, 24, noErr},
                          {"p.au", 0, 0, kNotWavFileErr}};
    for (const Case& c : cases) {
        const fs::path path = MediaTempPath(c.name);
        // The .au case has 0 bits in the table because nothing is read from it, but sox still
        // needs a real width to make the file, so it gets 16.
        const std::string bits = c.bits == 32 ? "-e floating-point -b 32" : "-b " + std::to_string(c.bits ? c.bits : 16);
        RunSox("-n -r 44100 -c 2 " + bits + " '" + path.string() + "' synth 0.1 sine 440");
        OpenAudioFile file(path, false);
        Found f;
        f.err = ProbeAudioFile(file.get(), &f.format, &f.frames, &f.dataOffset, &f.rate);
        EXPECT_EQ(f.err, c.err) << c.name;
        if (c.err != noErr) continue;
        EXPECT_EQ(CodeText(f.format.format), CodeText(c.code)) << c.name;
        EXPECT_EQ(f.format.bits, c.bits) << c.name;
        EXPECT_EQ(f.frames, 4410) << c.name;
        EXPECT_EQ(f.rate, 44100.0f) << c.name;
    }
}

// The length goes in as bytes and the new length in bytes comes back, half or double. The first
// flag chooses the direction, false for stereo to mono; the next says the samples are big-endian.
TEST(AudioFileHeaders, MixChannelsInPlace)
{
    // 16-bit little-endian stereo pairs to mono, and back to stereo.
    std::vector<UInt8> b = Hex("0010 0030  FEFF 0000  0080 0080");
    EXPECT_EQ(MixChannelsInPlace(b.data(), 16, false, 12, false, false), 6u);
    // 0x1000 and 0x3000 average to 0x2000, and -2 and 0 to -1. Two samples of -32768 stay -32768,
    // which needs a sum wider than 16 bits.
    EXPECT_EQ(Prefix(b, 6), Hex("0020 FFFF 0080"));
    // Going to stereo doubles the data, so the buffer must have room for it: 4 bytes in use out of
    // 8. The second sample has to be kept or moved before the copies of the first cover its place.
    std::vector<UInt8> mono = Hex("0102 0304 0000 0000");
    EXPECT_EQ(MixChannelsInPlace(mono.data(), 16, true, 4, false, false), 8u);
    EXPECT_EQ(mono, Hex("0102 0102 0304 0304"));
    // 24-bit big-endian, floats and WAV's unsigned bytes.
    std::vector<UInt8> b24 = Hex("7FFFFF 7FFFFF  800000 000000");
    EXPECT_EQ(MixChannelsInPlace(b24.data(), 24, false, 12, true, false), 6u);
    // The two largest values average to themselves without overflow. -8388608 and 0 give -4194304,
    // which is C00000, so the sign must be carried beyond 24 bits.
    EXPECT_EQ(Prefix(b24, 6), Hex("7FFFFF C00000"));
    float pair[2] = {0.5f, -0.25f};
    // A width of 33 selects 32-bit floats, since 32 alone would not tell them from integers. (0.5
    // - 0.25) / 2 = 0.125.
    EXPECT_EQ(MixChannelsInPlace(pair, 33, false, 8, false, false), 4u);
    EXPECT_FLOAT_EQ(pair[0], 0.125f);
    std::vector<UInt8> u8 = Hex("7F 81 FF FF");
    EXPECT_EQ(MixChannelsInPlace(u8.data(), 8, false, 4, false, false), 2u);
    // Unsigned bytes have silence at 80, so 7F and 81, one step below and above, average to 80.
    // Averaged as signed bytes they would give 00.
    EXPECT_EQ(Prefix(u8, 2), Hex("80 FF"));
}

}  // namespace
