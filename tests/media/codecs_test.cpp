// FLAC, Ogg Vorbis and MP3: files made by flac, oggenc and lame decode into AIFF working files
// with the stream's shape and samples; damaged or refused streams leave nothing behind; working
// files encode into files that flac, ogginfo, vorbiscomment and ffprobe read back right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "media/AudioConversion.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/CompressedAudio.h"
#include "media/Mp3Encoder.h"
#include "platform/toolbox/FileSpecPaths.h"
#include "shell/Preferences.h"
#include "tests/media/audio_file_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
using namespace velto::test;

namespace {

// A spec's name is a Pascal string: byte 0 is the length and the text starts at byte 1. The length
// is passed on because nothing here relies on a terminating zero.
std::string PathOf(const FSSpec& s) { return std::string(reinterpret_cast<const char*>(s.name + 1), s.name[0]); }

// Runs the command in a shell and returns what it printed, with stderr folded in, so a tool's
// warnings land in the compared text too. The exit status is dropped, and a failed popen gives an
// empty string, so callers must judge the text itself.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, p)) out += line;
        pclose(p);
    }
    return out;
}

// Gives each test a directory named after it, with an audio folder inside. Sources and outputs
// with a chosen name go into dir, so whatever turns up in audio was put there by the code under
// test.
class Codecs : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = MediaTempPath(std::string("codecs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        audio = dir / "audio";
        fs::create_directories(audio);
        // The code under test reads this global to place files it names itself, so it has to be
        // set before a decode or conversion runs.
        gAudioFolder = SpecOf(audio);
    }
    // The files the audio folder holds.
    size_t AudioFolderFiles() const
    {
        size_t n = 0;
        // The bool adds 0 or 1. Files ending in ".#res" are left out, so a companion of that kind
        // does not count as a second audio file.
        for (const auto& e : fs::directory_iterator(audio)) n += e.is_regular_file() && e.path().extension() != ".#res";
        return n;
    }
    fs::path dir, audio;
};

struct AiffShape {
    SInt16 channels = 0, bits = 0;
    float rate = 0;
    SInt64 frames = 0;
};

// Reads the shape back through the program's own AIFF reader. A failed read is reported with
// EXPECT, since ASSERT cannot be used in a function that returns a value; the test then goes on
// with the shape as far as it was filled.
AiffShape ShapeOf(const fs::path& p)
{
    OpenAudioFile f(p, false);
    AiffShape s;
    AudioFormatInfo format{};
    UInt32 offset = 0;
    EXPECT_EQ(ReadAiffHeader(f.get(), &format, &s.frames, &offset, &s.rate, nullptr), noErr) << p;
    s.channels = format.channels;
    s.bits = format.bits;
    return s;
}

// Takes interleaved samples as one series, which for the same tone in both channels gives the same
// figure as one channel. The sum is kept in double for precision over long files, and an empty
// vector gives 0 instead of dividing by zero, so an empty decode fails the loudness check plainly.
double Rms(const std::vector<float>& v)
{
    double sum = 0;
    for (float x : v) sum += static_cast<double>(x) * x;
    return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size()));
}

TEST_F(Codecs, FilesOfTheOutsideEncodersDecodeIntoAiffWithTheirShapeAndSamples)
{
    struct Case {
        const char* name;
        const char* soxFormat;
        const char* encode;  // the outside encoder, from source.wav to the file
        CompressedKind kind;
        SInt16 channels, bits;
        float rate;
        // Picks the check: exact equality with the source, or only length and loudness.
        bool lossless;
    };
    const Case cases[] = {
        {"s16.flac", "-r 44100 -c 2 -b 16", "flac -s -f -o OUT SRC", CompressedKind::Flac, 2, 16, 44100, true},
        {"m24.flac", "-r 48000 -c 1 -b 24", "flac -s -f -o OUT SRC", CompressedKind::Flac, 1, 24, 48000, true},
        {"s.ogg", "-r 44100 -c 2 -b 16", "oggenc -Q -o OUT SRC", CompressedKind::Ogg, 2, 16, 44100, false},
        {"m.ogg", "-r 22050 -c 1 -b 16", "oggenc -Q -o OUT SRC", CompressedKind::Ogg, 1, 16, 22050, false},
        {"s.mp3", "-r 44100 -c 2 -b 16", "lame --quiet SRC OUT", CompressedKind::Mp3, 2, 16, 44100, false},
        // A mono MP3 at another rate keeps its shape (the header says what was decoded).
        {"m.mp3", "-r 32000 -c 1 -b 16", "lame --quiet SRC OUT", CompressedKind::Mp3, 1, 16, 32000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source keeps the encoded file's whole name, as in s.ogg.wav, so s.ogg and s.mp3 do
        // not share one source.
        const fs::path src = dir / (std::string(c.name) + ".wav");
        const fs::path file = dir / c.name;
        RunSox("-n " + std::string(c.soxFormat) + " '" + src.string() + "' synth 1.5 sine 440 vol 0.5");
        std::string cmd = c.encode;
        // The placeholders are matched by case and the first hit is replaced. Where OUT comes
        // before SRC, the inserted path is searched as well, so a case name must not contain SRC
        // in capitals.
        cmd.replace(cmd.find("OUT"), 3, "'" + file.string() + "'");
        cmd.replace(cmd.find("SRC"), 3, "'" + src.string() + "'");
        // A missing or failing encoder ends the whole test here, not just this case, as there
        // would be no file to decode.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

        const FSSpec spec = SpecOf(file);
        // The spec is left empty, so the decoder has to choose the name and folder itself; the
        // parent path below shows that it took the audio folder.
        AudioFileSpecRecord out;
        ASSERT_EQ(DecodeCompressedToAiff(c.kind, &spec, &out), noErr);
        const fs::path made = PathOf(out.spec);
        EXPECT_EQ(made.parent_path(), audio);
        EXPECT_EQ(made.extension(), ".AIF");
        const AiffShape s = ShapeOf(made);
        EXPECT_EQ(s.channels, c.channels);
        EXPECT_EQ(s.bits, c.bits);
        EXPECT_EQ(s.rate, c.rate);

        const std::vector<float> ours = SoxSamples(made);
        if (c.lossless) {
            EXPECT_EQ(ours, SoxSamples(src));
        } else {
            // Lossy streams: the length ffmpeg decodes, and the tone's loudness.
            const std::vector<float> theirs = FfmpegSamples(file);
            // The counts cover interleaved samples, so the allowance of one 1152-sample MP3 frame
            // is scaled by the channels: 2304 values for stereo.
            EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 1152.0 * c.channels);
            // A sine with a peak of 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so anything from
            // about 0.334 to 0.374 passes.
            EXPECT_NEAR(Rms(ours), 0.5 / std::sqrt(2.0), 0.02);
        }
    }
}

TEST_F(Codecs, ConversionsToATypeGiveTheTargetsShapeAndKeepTheSamplesTheyCan)
{
    const struct {
        const char* source;
        const char* sox;
        OSType sourceType;
        // A zero leaves that property to the source: with rate 0 the 48000 Hz source is expected
        // to stay at 48000, and with no channel count stereo stays stereo. The mono.wav case sets
        // 2 channels and the rate.wav case sets 22050 Hz.
        ConversionTarget target;
        const char* probed;  // what ffprobe finds in the result
        // False where samples cannot be compared one to one, such as after a change of rate, a
        // doubled channel or a cut to 8 bits.
        bool sameSamples;
    } cases[] = {
        // No target: a 16-bit AIFF of the same rate and channels.
        {"wav16.wav", "-r 44100 -c 2 -b 16", kFileTypeWave, {}, "codec_name=pcm_s16be\nsample_rate=44100\nchannels=2", true},
        {"aif24.aif", "-r 48000 -c 1 -b 24", kFileTypeAiff, {0, kFileTypeWave, 0, 0, 24, 0, 0, 0},
         "codec_name=pcm_s24le\nsample_rate=48000\nchannels=1", true},
        {"mono.wav", "-r 44100 -c 1 -b 16", kFileTypeWave, {0, kFileTypeWave, 0, 0, 16, 2, 0, 0},
         "codec_name=pcm_s16le\nsample_rate=44100\nchannels=2", false},
        {"rate.wav", "-r 44100 -c 2 -b 16", kFileTypeWave, {22050, kFileTypeCaf, 0, 0, 16, 0, 0, 0},
         "sample_rate=22050\nchannels=2", false},
        {"float.wav", "-r 44100 -c 2 -e floating-point -b 32", kFileTypeWave, {}, "codec_name=pcm_f32be", true},
        {"to8.wav", "-r 22050 -c 1 -b 16", kFileTypeWave, {0, kFileTypeWave, 0, 0, 8, 0, 0, 0}, "codec_name=pcm_u8", false},
        {"enc.wav", "-r 44100 -c 2 -b 16", kFileTypeWave, {0, kFileTypeFlac, 0, 0, 0, 0, 0, 0}, "codec_name=flac", false},
        {"song.flac", "-r 44100 -c 2 -b 16", kFileTypeFlac, {0, kFileTypeWave, 0, 0, 0, 0, 0, 0}, "codec_name=pcm_s16le", true},
    };
    // Each case is copied because the table is const while the conversion takes a pointer to a
    // target it can write to.
    for (auto c : cases) {
        const fs::path source = dir / c.source;
        RunSox(std::string("-n ") + c.sox + " \"" + source.string() + "\" synth 0.4 sine 440 vol 0.5");
        FSSpec spec = SpecOf(source);
        AudioFileSpecRecord out;
        // A case without a file type stands for no target and passes null. The source's depth then
        // decides the result: 16-bit stays 16-bit and the float source is expected as big-endian
        // 32-bit float.
        ConversionTarget* target = c.target.fileType ? &c.target : nullptr;
        ASSERT_EQ(ConvertAudioToType(&spec, &out, c.sourceType, target), noErr) << c.source;
        const fs::path made = toolbox::SpecPath(&out.spec);
        const std::string probed = velto::test::FfprobeStream(made);
        const std::string wanted = c.probed;
        size_t from = 0;
        // Looks for the wanted lines one at a time, so ffprobe may print them in another order or
        // with other lines between. The last line has no newline; find then gives npos and from
        // jumps to the end, which stops the loop. "codec_name=pcm_u8" takes a single round.
        while (from < wanted.size()) {
            const size_t to = wanted.find('\n', from);
            const std::string want = wanted.substr(from, to == std::string::npos ? std::string::npos : to - from);
            EXPECT_NE(probed.find(want), std::string::npos) << c.source << ": " << want << " in " << probed;
            from = to == std::string::npos ? wanted.size() : to + 1;
        }
        const std::vector<float> before = velto::test::FfmpegSamples(source), after = velto::test::FfmpegSamples(made);
        if (c.sameSamples) {
            EXPECT_EQ(after, before) << c.source;
        }
        if (target && target->channels == 2) {
            // Mono to stereo: each sample twice.
            ASSERT_EQ(after.size(), 2 * before.size());
            // A stride of 97 samples the file instead of reporting thousands of failures: 0.4 s at
            // 44100 Hz is 17640 mono samples, which makes 182 checks.
            for (size_t i = 0; i < before.size(); i += 97) EXPECT_EQ(after[2 * i], after[2 * i + 1]);
        }
        if (target && target->rate == 22050) {
            // From 44100 to 22050 Hz the 35280 interleaved values become about 17640; the slack of
            // 4 values is two stereo frames.
            EXPECT_NEAR(static_cast<double>(after.size()), before.size() / 2.0, 4.0);
        }
        if (target) {
            // In the enc.wav case the target goes in with nothing set but its file type, so a
            // positive value here has to come from the conversion.
            EXPECT_GT(target->sourceBits, 0);
        }
    }
    // A file no reader takes: no file is left in the audio folder.
    const size_t files = AudioFolderFiles();
    // A RIFF header that announces WAVE and then ends: it has neither a format nor a data chunk.
    velto::test::WriteBytes(dir / "junk.wav", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
    FSSpec junk = SpecOf(dir / "junk.wav");
    AudioFileSpecRecord out;
    EXPECT_NE(ConvertAudioToType(&junk, &out, kFileTypeWave, nullptr), noErr);
    EXPECT_EQ(AudioFolderFiles(), files);
}

TEST_F(Codecs, RefusedAndDamagedStreamsGiveTheirErrorAndLeaveNoFile)
{
    // Three channels and, below, 8 bits make sound FLAC streams that the flac tool writes without
    // trouble. The decoder turns them down for their shape, hence kCodecFormatErr for both.
    const fs::path src = dir / "three.wav";
    RunSox("-n -r 44100 -c 3 -b 16 '" + src.string() + "' synth 0.2 sine 440");
    ASSERT_EQ(std::system(("flac -s -f --channel-map=none -o '" + (dir / "three.flac").string() + "' '" + src.string() + "'").c_str()), 0);
    const fs::path eight = dir / "eight.wav";
    RunSox("-n -r 44100 -c 1 -b 8 '" + eight.string() + "' synth 0.2 sine 440");
    ASSERT_EQ(std::system(("flac -s -f -o '" + (dir / "eight.flac").string() + "' '" + eight.string() + "'").c_str()), 0);
    // Starts with the Ogg page marker but stops after 11 bytes, short of the 27 a page header
    // needs.
    WriteBytes(dir / "junk.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 1, 2, 3});
    // Without a single 0xFF byte there is no MP3 frame sync to find.
    WriteBytes(dir / "junk.mp3", std::vector<UInt8>(3000, 0x11));
    std::vector<UInt8> flac = ReadBytes(dir / "eight.flac");
    // The marker takes 4 bytes, the block header 4 and the stream information 34, 42 in all.
    // Thirty bytes keep only 22 of those 34, so the decoder fails before the 8-bit depth can be
    // refused.
    flac.resize(30);  // cut inside the stream information
    WriteBytes(dir / "cut.flac", flac);
    struct Case {
        const char* name;
        CompressedKind kind;
        OSErr error;
    } const cases[] = {
        {"three.flac", CompressedKind::Flac, kCodecFormatErr},
        {"eight.flac", CompressedKind::Flac, kCodecFormatErr},
        {"cut.flac", CompressedKind::Flac, kCodecDecoderErr},
        {"junk.ogg", CompressedKind::Ogg, kCodecNotStreamErr},
        {"junk.mp3", CompressedKind::Mp3, kConversionComponentErr},
    };
    for (const Case& c : cases) {
        const FSSpec spec = SpecOf(dir / c.name);
        AudioFileSpecRecord out;
        EXPECT_EQ(DecodeCompressedToAiff(c.kind, &spec, &out), c.error) << c.name;
    }
    // A zeroed spec has a name of length 0, which is refused with an error of its own.
    FSSpec unnamed{};
    AudioFileSpecRecord out;
    EXPECT_EQ(DecodeCompressedToAiff(CompressedKind::Ogg, &unnamed, &out), kCodecNameErr);
    // Checked once at the end, so it covers the refusals above together.
    EXPECT_EQ(AudioFolderFiles(), 0u);
}

// Reads a stream from start to end once, then seeks to several frames and compares what is read
// there with the same stretch of the full read. The decoder is thus measured against itself, not
// against the source.
TEST_F(Codecs, TheDecodersSeekToAFrame)
{
    const fs::path src = dir / "sweep.wav";
    // The pitch moves through the file, so samples read from a wrong position do not match by
    // chance as they could with a steady tone.
    RunSox("-n -r 48000 -c 2 -b 16 '" + src.string() + "' synth 2 sine 100-4000 vol 0.5");
    struct Case {
        const char* name;
        const char* encode;
        CompressedKind kind;
        // The 64 steps allowed for MP3 are about 0.2 percent of the 32768-step peak.
        int tolerance;  // in 16-bit steps
    } const cases[] = {
        {"sweep.flac", "flac -s -f -o OUT IN", CompressedKind::Flac, 0},
        {"sweep.ogg", "oggenc -Q -o OUT IN", CompressedKind::Ogg, 0},
        {"sweep.mp3", "lame --quiet IN OUT", CompressedKind::Mp3, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd = c.encode;
        cmd.replace(cmd.find("OUT"), 3, "'" + (dir / c.name).string() + "'");
        cmd.replace(cmd.find("IN"), 2, "'" + src.string() + "'");
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const FSSpec spec = SpecOf(dir / c.name);
        std::unique_ptr<CompressedDecoder> d;
        ASSERT_EQ(OpenCompressedFile(c.kind, &spec, &d), noErr);
        const UInt64 frames = d->Frames();
        // Two seconds at 48000 Hz are 96000 frames. FLAC must report exactly that; the lossy
        // streams may be off by up to 1152.
        EXPECT_NEAR(static_cast<double>(frames), 96000.0, c.kind == CompressedKind::Flac ? 0.0 : 1152.0);
        // Read and SeekFrame count frames, while these buffers hold two samples per frame, hence
        // the factor 2 in sizes and offsets.
        std::vector<SInt16> whole(frames * 2), part(1000 * 2);
        UInt32 got = 0, total = 0;
        // A read may return fewer frames than asked for, so the loop goes on from total and asks
        // only for the remainder. An error or a read of zero frames ends it, and the check below
        // then catches the shortfall.
        while (total < frames && d->Read(reinterpret_cast<UInt8*>(whole.data() + total * 2), static_cast<UInt32>(frames) - total, &got) == noErr && got)
            total += got;
        EXPECT_EQ(total, frames);
        // The first seek goes back from the end of the stream to its start. The read at 4095 runs
        // across the 4096 mark, and frames - 1000 is the last place where 1000 frames still fit.
        for (UInt64 at : {UInt64{0}, UInt64{4095}, UInt64{50001}, frames - 1000}) {
            ASSERT_EQ(d->SeekFrame(at), noErr);
            ASSERT_EQ(d->Read(reinterpret_cast<UInt8*>(part.data()), 1000, &got), noErr);
            // A shorter read would leave old samples in part and make the comparison meaningless.
            ASSERT_EQ(got, 1000u) << at;
            int worst = 0;
            // The 2000 values are 1000 stereo frames; for frame 4095 the comparison starts at
            // whole[8190].
            for (size_t i = 0; i < 2000; ++i) worst = std::max(worst, std::abs(part[i] - whole[at * 2 + i]));
            EXPECT_LE(worst, c.tolerance) << at;
        }
        // At the end there is nothing more to read.
        ASSERT_EQ(d->SeekFrame(frames), noErr);
        ASSERT_EQ(d->Read(reinterpret_cast<UInt8*>(part.data()), 1000, &got), noErr);
        EXPECT_EQ(got, 0u);
    }
}

TEST_F(Codecs, WorkingFilesEncodeIntoFilesTheOutsideToolsRead)
{
    struct Case {
        const char* source;
        const char* soxFormat;
        const char* out;
        // The three encoders share this signature, so one loop can drive them. A null span means
        // the whole source.
        OSErr (*encode)(const FSSpec*, AudioFileSpecRecord*, const PcmSpan*);
        // Searched for as one string, so these lines must follow one another in ffprobe's output.
        // The 48000 Hz source am.wav is expected to come out as a 44100 Hz MP3.
        const char* probe;  // what ffprobe finds
    } const cases[] = {
        {"a16.wav", "-r 48000 -c 2 -b 16", "a16.flac", EncodeFlacFile, "codec_name=flac\nsample_rate=48000\nchannels=2\n"},
        {"a24.aif", "-r 44100 -c 1 -b 24", "a24.flac", EncodeFlacFile, "codec_name=flac\nsample_rate=44100\nchannels=1\n"},
        {"afl.caf", "-r 48000 -c 2 -b 32 -e floating-point", "afl.ogg", ExportOggVorbis,
         "codec_name=vorbis\nsample_rate=48000\nchannels=2\n"},
        {"am.wav", "-r 48000 -c 1 -b 16", "am.mp3", EncodeMp3WithLame, "codec_name=mp3\nsample_rate=44100\nchannels=1\n"},
        {"as.aif", "-r 44100 -c 2 -b 16", "as.mp3", EncodeMp3WithLame, "codec_name=mp3\nsample_rate=44100\nchannels=2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const fs::path src = dir / c.source;
        RunSox("-n " + std::string(c.soxFormat) + " '" + src.string() + "' synth 2 sine 440 vol 0.5");
        const FSSpec spec = SpecOf(src);
        AudioFileSpecRecord out;
        // A filled-in spec makes the encoder write to this very file, outside the audio folder.
        out.spec = SpecOf(dir / c.out);
        ASSERT_EQ(c.encode(&spec, &out, nullptr), noErr);
        const fs::path made = dir / c.out;
        const std::string probe = FfprobeStream(made);
        EXPECT_NE(probe.find(c.probe), std::string::npos) << probe;
        const std::vector<float> theirs = FfmpegSamples(made);
        // "channels=" is 9 characters long, so the index lands on the digit, and '2' - '0' gives
        // 2. This works for one-digit counts only.
        const SInt16 channels = c.probe[std::string(c.probe).find("channels=") + 9] - '0';
        const double rate = std::string(c.probe).find("44100") != std::string::npos ? 44100 : 48000;
        // Samples divided by channels and rate give seconds. The 0.06 s allowed are 2646 frames at
        // 44100 Hz, a little over two MP3 frames, which leaves room for the padding MP3 adds.
        EXPECT_NEAR(static_cast<double>(theirs.size()) / channels / rate, 2.0, 0.06);
        EXPECT_NEAR(Rms(theirs), 0.5 / std::sqrt(2.0), 0.02);
    }
    // FLAC: verified, lossless, with its comment and 1234 bytes of padding.
    EXPECT_EQ(std::system(("flac -s -t '" + (dir / "a16.flac").string() + "'").c_str()), 0);
    EXPECT_EQ(SoxSamples(dir / "a24.flac"), SoxSamples(dir / "a24.aif"));
    const std::string blocks = Output("metaflac --list '" + (dir / "a16.flac").string() + "'");
    EXPECT_NE(blocks.find("type: 1 (PADDING)\n  is last: true\n  length: 1234"), std::string::npos) << blocks;
    // Only the field names are looked for; their values are left open.
    EXPECT_NE(blocks.find("ARTIST="), std::string::npos);
    EXPECT_NE(blocks.find("YEAR="), std::string::npos);
    // Ogg: the fixed comment and the source's name as its title, nothing for a year of 0.
    EXPECT_EQ(Output("vorbiscomment -l '" + (dir / "afl.ogg").string() + "'"), "Track encoded by Velto\nTitle=afl\n");
    const std::string info = Output("ogginfo '" + (dir / "afl.ogg").string() + "'");
    for (const char* line : {"Channels: 2\n", "Rate: 48000\n", "Playback length: 0m:02.000s"})
        EXPECT_NE(info.find(line), std::string::npos) << info;
}

TEST_F(Codecs, AnEncodingWithoutAnOutputSpecMakesOneInTheAudioFolder)
{
    const fs::path src = dir / "Take 1.wav";
    RunSox("-n -r 48000 -c 2 -b 16 '" + src.string() + "' synth 0.5 sine 440");
    const FSSpec spec = SpecOf(src);
    using Encoder = OSErr (*)(const FSSpec*, AudioFileSpecRecord*, const PcmSpan*);
    for (auto [encode, name] : {std::pair<Encoder, const char*>{EncodeFlacFile, "Take 1.flac"},
                                std::pair<Encoder, const char*>{ExportOggVorbis, "Take 1.ogg"},
                                std::pair<Encoder, const char*>{EncodeMp3WithLame, "Take 1.MP3"}}) {
        // A fresh record for each encoder keeps the spec empty; a name left from the previous
        // round would be taken as the output to write.
        AudioFileSpecRecord out;
        ASSERT_EQ(encode(&spec, &out, nullptr), noErr) << name;
        // The base name keeps its space, and the MP3 extension is expected in capitals.
        EXPECT_EQ(PathOf(out.spec), (audio / name).string());
    }
    // A span of the source: its frames only.
    AudioFileSpecRecord out;
    out.spec = SpecOf(dir / "span.flac");
    // The source has 24000 frames (0.5 s at 48000 Hz); the span starts halfway and takes 6000 of
    // them, the total metaflac must report.
    const PcmSpan span{12000, 6000};
    ASSERT_EQ(EncodeFlacFile(&spec, &out, &span), noErr);
    EXPECT_EQ(Output("metaflac --show-total-samples '" + (dir / "span.flac").string() + "'"), "6000\n");
    // A source that is not a working file is refused and leaves nothing.
    WriteBytes(dir / "junk.wav", std::vector<UInt8>(100, 7));
    const FSSpec junk = SpecOf(dir / "junk.wav");
    // With an empty spec any leftover of the refused encoding would land in the audio folder and
    // show in the count below.
    AudioFileSpecRecord none;
    EXPECT_NE(EncodeMp3WithLame(&junk, &none, nullptr), noErr);
    // One file from each of the three encoders; span.flac was written to dir and is not counted.
    EXPECT_EQ(AudioFolderFiles(), 3u);
}

TEST(Mp3Settings, TheRecordOrItsDefaults)
{
    const Mp3ExportSettings d = Mp3SettingsFromRecord(nullptr, 0);
    EXPECT_EQ(d.encoder.config, 256u);
    EXPECT_EQ(d.encoder.structSize, 331u);
    EXPECT_EQ(d.encoder.mode, 1);
    EXPECT_EQ(d.encoder.bitrate, 128u);
    EXPECT_EQ(d.encoder.preset, -1);
    EXPECT_EQ(d.encoder.original, 1u);
    EXPECT_EQ(d.encoder.noBitReservoir, 1u);
    EXPECT_EQ(d.encoder.enableVbr, 0u);
    // A record of 591 bytes is taken as it stands (little-endian); any other size is not.
    std::vector<UInt8> record(591, 0);
    // Copies the 23 characters without a terminator; the zero-filled record supplies it.
    std::memcpy(record.data(), "/opt/lame/libmp3lame.so", 23);
    const UInt8 bitrate[4] = {160, 0, 0, 0};
    // The bitrate sits 24 bytes into the encoder settings, which start at 260. Its lowest byte
    // comes first, so {160, 0, 0, 0} reads as 160.
    std::memcpy(record.data() + 260 + 24, bitrate, 4);
    const Mp3ExportSettings s = Mp3SettingsFromRecord(record.data(), record.size());
    EXPECT_STREQ(s.libraryPath, "/opt/lame/libmp3lame.so");
    EXPECT_EQ(s.encoder.bitrate, 160u);
    // The same bytes declared one short are ignored as a whole: the default 128 comes back, not
    // the 160 they contain.
    EXPECT_EQ(Mp3SettingsFromRecord(record.data(), 590).encoder.bitrate, 128u);
    // The Ogg export's quality follows the MP3 bitrate.
    EXPECT_FLOAT_EQ(OggQualityForBitrate(160), 0.5f);
    EXPECT_FLOAT_EQ(OggQualityForBitrate(128), 0.4f);
}

TEST(Mp3Settings, AreLoadedOnceFromThePreferencesFile)
{
    ASSERT_TRUE(UsePrefsResFile());
    UseAppResFile();
    // Drops a copy that an earlier call may have loaded, so the next Get has to go to the
    // preferences. The 128 expected there also needs a preferences file with no other bitrate
    // saved in it.
    ForgetMp3ExportSettings();
    EXPECT_EQ(GetMp3ExportSettings().encoder.bitrate, 128u);
    // Get returns a reference to the held settings, so this assignment changes them in place;
    // nothing reaches the file until the save.
    GetMp3ExportSettings().encoder.bitrate = 192;
    std::strcpy(GetMp3ExportSettings().libraryPath, "/somewhere/lame_enc.dll");
    SaveMp3ExportSettings();
    // Changed after the save on purpose: 64 lives in memory only, so getting 192 after the next
    // Forget proves that the value was read from the file.
    GetMp3ExportSettings().encoder.bitrate = 64;
    EXPECT_EQ(GetMp3ExportSettings().encoder.bitrate, 64u);  // held in memory once loaded
    ForgetMp3ExportSettings();
    EXPECT_EQ(GetMp3ExportSettings().encoder.bitrate, 192u);
    EXPECT_STREQ(GetMp3ExportSettings().libraryPath, "/somewhere/lame_enc.dll");
    ClosePrefsFiles();
}

// The name must fill the whole part before the first equals sign: "Titles=x" fails although it
// begins with Title, "Title" fails for want of the sign, and "tItLe=a=b" keeps its second sign in
// the value.
TEST(VorbisComments, NamesMatchWithoutCaseBeforeTheEqualsSign)
{
    std::string v;
    struct Case {
        const char* comment;
        bool matches;
        const char* value;
    } const cases[] = {{"TITLE=Song", true, "Song"}, {"title=", true, ""}, {"Titles=x", false, ""},
                       {"Title", false, ""},         {"tItLe=a=b", true, "a=b"}};
    for (const Case& c : cases) {
        // The string is shared by the cases, so without this a value from an earlier match would
        // show up in a case that must yield none.
        v.clear();
        EXPECT_EQ(MatchVorbisComment(c.comment, std::strlen(c.comment), "Title", &v), c.matches) << c.comment;
        EXPECT_EQ(v, c.value) << c.comment;
    }
}

}  // namespace
