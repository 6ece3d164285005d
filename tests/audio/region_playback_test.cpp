// Audio files in the song and their regions played from disk: a file imported into a new
// track becomes one region of an audio track with its table entry; the track's engine channel
// reads the region's samples into its source halves (at the start, behind a lead-in, behind a
// gap, to the end of the material); the song file keeps the region and finds the file again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/ChannelProcessing.h"
#include "audio/RecordInput.h"
#include "audio/PortAudioDriver.h"
#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/RegionStream.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "editors/sequence/AudioRegionLane.h"
#include "editors/sequence/RangeEngines.h"
#include "media/AudioFiles.h"
#include "media/AudioExport.h"
#include "media/AudioRegions.h"
#include "media/CompressedAudio.h"
#include "media/TrackRegions.h"
#include "editors/conductor/ConductorDialogs.h"
#include "audio/MixerValues.h"
#include "media/RegionEditDialog.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "shell/AppGlobals.h"
#include "shell/Win32Resources.h"
#include "songdb/TrackLength.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/MixerChannels.h"
#include "shell/ErrorReporter.h"
#include "shell/RecentFiles.h"
#include "shell/FileAliases.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/PreferencesDialog.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/Undo.h"
#include "songdb/OpenSave.h"
#include "songdb/Conductor.h"
#include "songdb/MissingFile.h"
#include "songdb/EditNotify.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongFile.h"
#include "songdb/Bundles.h"
#include "songdb/LinksDialog.h"
#include "platform/toolbox/MacAliases.h"
#include "songdb/SongModel.h"
#include "tests/media/audio_file_fixture.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

using velto::test::SpecOf;

namespace {

fs::path Folder()
{
    const fs::path f = velto::test::TestHome() / "regions";
    fs::create_directories(f);
    return f;
}

// Makes a file with sox; its samples as sox reads them back, as floats at full scale 1.0
// (interleaved).
fs::path Sox(const std::string& name, const std::vector<std::string>& format, const std::string& synth,
             std::vector<float>* samples)
{
    const fs::path p = Folder() / name;
    std::vector<std::string> argv{"sox", "-n"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.push_back(p.string());
    for (size_t at = 0, next; at < synth.size(); at = next + 1) {
        next = synth.find(' ', at);
        if (next == std::string::npos) next = synth.size();
        argv.push_back(synth.substr(at, next - at));
    }
    EXPECT_EQ(velto::test::RunCommand(argv), 0);
    if (samples) {
        const fs::path raw = Folder() / (name + ".f32");
        EXPECT_EQ(velto::test::RunCommand({"sox", p.string(), "-t", "f32", "-e", "floating-point", raw.string()}), 0);
        std::ifstream in(raw, std::ios::binary);
        samples->clear();
        float f;
        while (in.read(reinterpret_cast<char*>(&f), 4)) samples->push_back(f);
    }
    return p;
}

// The program's own resources (its dialog templates and texts) for a dialog run headless, and
// an answer given to the dialog when it opens.
class WithProgramResources {
public:
    using Answer = std::function<void(HWND)>;
    WithProgramResources()
    {
        velto::win32::UseHeadlessDisplay();
        const fs::path app = velto::test::TestHome() / "velto";
        if (std::FILE* f = std::fopen(app.c_str(), "wb")) std::fclose(f);
        fs::copy_file(velto::test::BinDir() / "velto.#res", app.string() + ".#res", fs::copy_options::overwrite_existing);
        FSSpec spec{};
        NativePathNameToFSSpec(app.c_str(), &spec, 0);
        fork_ = FSpOpenResFile(&spec, fsRdPerm);
        gAppResFile = fork_;
        InstallWin32StringTable();
        velto::win32::SetModalDialogHook([](HWND d, UINT, void* self) { static_cast<WithProgramResources*>(self)->answer(d); },
                                         this);
    }
    ~WithProgramResources()
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    bool open() const { return fork_ != kResFileNotOpened; }
    Answer answer = [](HWND d) { EndDialog(d, IDCANCEL); };

private:
    ResFileRefNum fork_ = kResFileNotOpened;
};

std::string ItemText(HWND d, int item)
{
    char text[512] = "";
    GetDlgItemTextA(d, item, text, sizeof text);
    return text;
}

void Type(HWND d, int item, const std::string& text)
{
    SetDlgItemTextA(d, item, text.c_str());
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(item, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(d, item)));
}

Handle RegionsOf(const TrackRecord* t)
{
    Handle a = t ? t->audio.get() : nullptr;
    return a ? GetBlockSlot(a, kAudioStateRegions) : nullptr;
}

// A track channel of a float (or 16-bit) engine with 256-frame buffers, not on any driver.
struct StreamChannel {
    EngineChannel c;
    explicit StreamChannel(SInt16 bits = 32, float rate = 48000.0f)
    {
        c.frames = 256;
        c.processBits = bits;
        c.sampleRate = rate;
    }
    ~StreamChannel()
    {
        ReleaseRegionStream(&c);
        for (void*& h : c.sourceHalf) {
            FreeLockedBuffer(h);
            h = nullptr;
        }
    }
    // The samples of one half, as floats at full scale 1.0.
    std::vector<float> Half(UInt32 half) const
    {
        const size_t n = static_cast<size_t>(c.regionStream->halfFrames) * static_cast<size_t>(c.streamChannels);
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = IsFloatPath(&c) ? static_cast<const float*>(c.sourceHalf[half])[i]
                                   : static_cast<const SInt16*>(c.sourceHalf[half])[i] / 32768.0f;
        return v;
    }
};

class RegionPlayback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAudioForTest();
    }
    void TearDown() override { ClearAudioFileTable(); }

    TrackRecord* Import(const fs::path& p, SInt32* index = nullptr)
    {
        const FSSpec spec = SpecOf(p);
        SInt32 i = -1;
        const OSErr e = ImportAudioFile(&spec, false, false, true, 0, false);
        EXPECT_EQ(e, noErr) << p;
        if (index) *index = FindAudioFileEntry(&spec, 0);
        (void)i;
        return e == noErr ? gCurrentTrack : nullptr;
    }
};

// Up to `n` samples of `got` from `from` on against `want` from `wantFrom` on, within `tolerance`.
::testing::AssertionResult SameSamples(const std::vector<float>& got, size_t from, const std::vector<float>& want,
                                       size_t wantFrom, size_t n, float tolerance)
{
    for (size_t i = 0; i < n; ++i) {
        if (from + i >= got.size() || wantFrom + i >= want.size()) return ::testing::AssertionFailure() << "short at " << i;
        if (std::abs(got[from + i] - want[wantFrom + i]) > tolerance)
            return ::testing::AssertionFailure() << "sample " << i << ": " << got[from + i] << " for " << want[wantFrom + i];
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(RegionPlayback, AnImportedFileBecomesOneRegionOfANewAudioTrackSharingItsEntry)
{
    struct Case {
        const char* name;
        std::vector<std::string> format;
        UInt8 bits, channels;
        float rate;
    };
    for (const Case& k : {Case{"Take 1.wav", {"-r", "48000", "-b", "24", "-c", "2"}, 24, 2, 48000.0f},
                          Case{"Pad.aiff", {"-r", "44100", "-b", "16", "-c", "1"}, 16, 1, 44100.0f},
                          Case{"Air.caf", {"-r", "96000", "-b", "32", "-c", "2", "-e", "floating-point"}, 32, 2, 96000.0f}}) {
        SCOPED_TRACE(k.name);
        const fs::path p = Sox(k.name, k.format, "synth 0.5 sine 440", nullptr);
        const UInt16 tracksBefore = gCurrentSection->trackCount;
        SInt32 index = -1;
        TrackRecord* t = Import(p, &index);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, 1);
        EXPECT_EQ(t->portKind, 24);
        EXPECT_GE(gCurrentSection->trackCount, tracksBefore);
        const std::string stem = fs::path(k.name).stem().string();
        EXPECT_EQ(std::string(t->name, stem.size()), stem);
        Handle list = RegionsOf(t);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(CountRegionRecords(list), 1);
        const AudioRegion* r = RegionAt(list, 0);
        const UInt32 frames = static_cast<UInt32>(k.rate / 2);
        EXPECT_EQ(r->length, frames);
        EXPECT_EQ(r->fullLength, frames);
        EXPECT_EQ(r->bits, k.bits);
        EXPECT_EQ(r->channels, k.channels);
        EXPECT_EQ(r->bytesPerFrame, k.channels * ((k.bits + 7) / 8));
        EXPECT_EQ(r->byteLength, frames * r->bytesPerFrame);
        EXPECT_EQ(r->rate, k.rate);
        EXPECT_EQ(r->fileIndex, index);
        EXPECT_TRUE(r->flags & kRegionLast);
        EXPECT_EQ((r->flags & kRegionFromTable) != 0, std::string(k.name).ends_with(".wav"));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->name + 1), r->name[0]), k.name);
        const AudioFileEntry* e = AudioFileEntryAt(static_cast<UInt32>(index));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->useCount, 1);
        EXPECT_EQ(e->frames, frames);
        EXPECT_EQ(e->dataOffset, r->fileOffset);
        EXPECT_NE(e->openFile, nullptr);
        EXPECT_NE(e->alias, nullptr);

        // The same file again: a second track, the same entry, opened once.
        void* open = e->openFile;
        SInt32 again = -1;
        TrackRecord* second = Import(p, &again);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(again, index);
        EXPECT_EQ(AudioFileEntryAt(static_cast<UInt32>(index))->useCount, 2);
        EXPECT_EQ(AudioFileEntryAt(static_cast<UInt32>(index))->openFile, open);
    }
}

// Each imported file goes first in the recent audio files (File > Import Audio); choosing one
// there imports it again into the song that is open, sharing its entry.
TEST_F(RegionPlayback, AnImportedFileIsOfferedAgainUnderImportAudio)
{
    for (SInt32 i = gRecentAudio.capacity - 1; i >= 0; --i) RemoveRecentEntry(&gRecentAudio, i);
    const fs::path a = Sox("Again A.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 220", nullptr);
    const fs::path b = Sox("Again B.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 330", nullptr);
    ASSERT_NE(Import(a), nullptr);
    ASSERT_NE(Import(b), nullptr);
    ASSERT_EQ(RecentEntryCount(&gRecentAudio), 2);
    auto recent = [](SInt32 i) {
        FSSpec spec{};
        GetRecentEntryName(RecentEntryAt(&gRecentAudio, i), nullptr, &spec, nullptr, false);
        return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
    };
    EXPECT_EQ(recent(0), b.string());
    EXPECT_EQ(recent(1), a.string());
    RecentMenuCommand(&gRecentAudio, kFirstRecentItem + 1, 0, false);
    EXPECT_EQ(gAudioFileCount, 2u);
    ASSERT_NE(AudioFileEntryAt(0), nullptr);
    EXPECT_EQ(AudioFileEntryAt(0)->useCount, 2);
    EXPECT_EQ(recent(0), a.string());
}

TEST_F(RegionPlayback, FilesTheReadersCannotPlayAreRefusedAndLeaveNoTrackBehind)
{
    const fs::path alaw = Sox("phone.wav", {"-r", "8000", "-c", "1", "-e", "a-law"}, "synth 0.2 sine 300", nullptr);
    const fs::path ogg = Folder() / "song.ogg";
    std::ofstream(ogg) << "OggS";
    const fs::path movie = Folder() / "song.mov";
    std::ofstream(movie) << "moov";
    gAudioFolder = SpecOf(Folder());
    const UInt16 before = gCurrentSection->trackCount;
    for (auto [path, code] : {std::pair{alaw, kUnsupportedCompressedErr}, std::pair{ogg, kCodecNotStreamErr},
                              std::pair{movie, kConversionComponentErr}}) {
        const FSSpec spec = SpecOf(path);
        EXPECT_EQ(ImportAudioFile(&spec, false, false, true, 0, false), code) << path;
        EXPECT_EQ(RegionsOf(gCurrentTrack), nullptr);
    }
    EXPECT_LE(gCurrentSection->trackCount, before + 1);
    const FSSpec alawSpec = SpecOf(alaw);
    EXPECT_EQ(FindAudioFileEntry(&alawSpec, 0), -1);
}

TEST_F(RegionPlayback, AFileOfAFormatWithoutAReaderIsImportedThroughTheMovieLayer)
{
    const fs::path m4a = Folder() / "Lecture.m4a";
    ASSERT_EQ(velto::test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=1:sample_rate=44100", "-ac", "2", "-c:a", "aac",
                                       m4a.string()}),
              0);
    const fs::path audio = Folder() / "audio";
    fs::create_directories(audio);
    gAudioFolder = SpecOf(audio);
    SInt32 index = -1;
    TrackRecord* t = Import(m4a, &index);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(gAudioFileCount, 1u);
    const AudioFileEntry* e = AudioFileEntryAt(0);
    EXPECT_TRUE(e->flags & kAudioFileTemporary);
    EXPECT_NEAR(static_cast<double>(e->frames), 44100.0, 2048.0);  // the encoder's padding aside
    EXPECT_NE(RegionsOf(t), nullptr);
}

TEST_F(RegionPlayback, AFlacFileIsDecodedIntoATemporaryAiffThatTheTrackPlays)
{
    std::vector<float> want;
    const fs::path wav = Sox("Lossless.wav", {"-r", "48000", "-b", "24", "-c", "2"}, "synth 1 whitenoise vol 0.5", &want);
    const fs::path flac = Folder() / "Lossless.flac";
    ASSERT_EQ(velto::test::RunCommand({"flac", "-s", "-f", "-o", flac.string(), wav.string()}), 0);
    const fs::path audio = Folder() / "audio";
    fs::create_directories(audio);
    gAudioFolder = SpecOf(audio);
    SInt32 index = -1;
    TrackRecord* t = Import(flac, &index);
    ASSERT_NE(t, nullptr);
    // The track plays the working file made in the audio folder, which goes with its entry.
    ASSERT_EQ(gAudioFileCount, 1u);
    const AudioFileEntry* e = AudioFileEntryAt(0);
    EXPECT_TRUE(e->flags & kAudioFileTemporary);
    EXPECT_EQ(e->frames, 48000u);
    EXPECT_EQ(e->bits, 24);
    EXPECT_TRUE(fs::exists(audio / "Lossless.AIF"));
    StreamChannel s;
    ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
    ASSERT_NE(s.c.regionStream, nullptr);
    EXPECT_TRUE(SameSamples(s.Half(0), 0, want, 0, s.c.regionStream->halfFrames * 2, 1.0f / 32768));
}

TEST_F(RegionPlayback, ExportTrackEncodesTheTracksFirstRegion)
{
    const fs::path wav = Sox("Export Me.wav", {"-r", "48000", "-b", "16", "-c", "2"}, "synth 2 sine 440 vol 0.5", nullptr);
    TrackRecord* t = Import(wav);
    ASSERT_NE(t, nullptr);
    // The region plays the file's second half only.
    AudioRegion* r = RegionAt(RegionsOf(t), 0);
    r->fileOffset += 48000 * r->bytesPerFrame;
    r->length = 48000;
    struct Case {
        const char* name;
        SInt16 filter;
        const char* saved;  // the file the choice writes
        const char* probe;
    } const cases[] = {
        {"Out", 1, "Out.flac", "codec_name=flac\nsample_rate=48000\nchannels=2\nduration_ts=48000\n"},
        // The dialog adds the first filter's extension; the filter chosen decides.
        {"Out.flac", 2, "Out.ogg", "codec_name=vorbis\nsample_rate=48000\nchannels=2\nduration_ts=48000\n"},
        {"Out.mp3", 1, "Out.mp3", "codec_name=mp3\nsample_rate=44100\nchannels=2\n"},
    };
    for (const Case& c : cases) {
        FSSpec spec = SpecOf(Folder() / c.name);
        const CompressedKind kind = ExportKindOfChoice(&spec, c.filter);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]), (Folder() / c.saved).string());
        ASSERT_EQ(ExportTrackAudio(&spec, kind), noErr) << c.saved;
        const std::string probe = velto::test::FfprobeStream(Folder() / c.saved);
        EXPECT_NE(probe.find(c.probe), std::string::npos) << c.saved << "\n" << probe;
    }
    // The FLAC holds the region's samples exactly.
    EXPECT_EQ(velto::test::RunCommand({"sox", wav.string(), (Folder() / "half.f32").string(), "trim", "1"}), 0);
    EXPECT_EQ(velto::test::RunCommand({"sox", (Folder() / "Out.flac").string(), (Folder() / "out.f32").string()}), 0);
    EXPECT_EQ(velto::test::ReadBytes(Folder() / "half.f32"), velto::test::ReadBytes(Folder() / "out.f32"));
    // A track without audio has nothing to export.
    Handle audio = gCurrentTrack->audio.get();
    gCurrentTrack->audio.set(nullptr);
    FSSpec spec = SpecOf(Folder() / "none.flac");
    EXPECT_EQ(ExportTrackAudio(&spec, CompressedKind::Flac), 58);
    EXPECT_FALSE(fs::exists(Folder() / "none.flac"));
    gCurrentTrack->audio.set(audio);
}

TEST_F(RegionPlayback, ACompressedWavIsConvertedWhenTheUserAsksForIt)
{
    WithProgramResources resources;
    ASSERT_TRUE(resources.open());
    const fs::path audio = Folder() / "converted";
    fs::create_directories(audio);
    gAudioFolder = SpecOf(audio);
    const fs::path mp3wav = Folder() / "Layer3.wav";
    velto::test::RunFfmpeg("-f lavfi -i sine=frequency=440:duration=1:sample_rate=44100 -ac 2 -c:a libmp3lame -f wav '" +
                           mp3wav.string() + "'");
    struct Case {
        fs::path file;
        bool convert;  // the answer to the warning
        OSErr result;
        bool exact;    // the converted samples are those sox reads from the file
    } const cases[] = {
        {Sox("Phone A.wav", {"-r", "8000", "-c", "1", "-e", "a-law"}, "synth 0.5 sine 300 vol 0.8", nullptr), true, noErr, true},
        {Sox("Phone U.wav", {"-r", "8000", "-c", "2", "-e", "mu-law"}, "synth 0.5 sine 300 vol 0.8", nullptr), true, noErr, true},
        {mp3wav, true, noErr, false},
        {Sox("Adpcm.wav", {"-r", "8000", "-c", "1", "-e", "ima-adpcm"}, "synth 0.5 sine 300", nullptr), true,
         kConversionComponentErr, false},
        {Sox("Phone C.wav", {"-r", "8000", "-c", "1", "-e", "a-law"}, "synth 0.5 sine 300", nullptr), false,
         kUnsupportedCompressedErr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        std::string warning;
        resources.answer = [&](HWND d) {
            if (velto::win32::DialogTemplateId(d) == 561) warning = ItemText(d, 4);
            SendDlgItemMessageA(d, c.convert ? IDOK : IDCANCEL, BM_CLICK, 0, 0);
        };
        ClearAudioFileTable();
        const FSSpec spec = SpecOf(c.file);
        EXPECT_EQ(ImportAudioFile(&spec, false, false, true, 0, false), c.result);
        EXPECT_NE(warning.find("Audio File  \u2018" + c.file.filename().string() + "\u2019 is compressed"), std::string::npos)
            << warning;
        if (c.result != noErr) {
            EXPECT_EQ(RegionsOf(gCurrentTrack), nullptr);
            continue;
        }
        ASSERT_EQ(gAudioFileCount, 1u);
        EXPECT_TRUE(AudioFileEntryAt(0)->flags & kAudioFileTemporary);
        const fs::path made = audio / (c.file.stem().string() + ".AIF");
        ASSERT_TRUE(fs::exists(made));
        if (c.exact) {
            EXPECT_EQ(velto::test::SoxSamples(made), velto::test::SoxSamples(c.file));
        } else {
            // A WAV holds no gapless information: the encoder's delay and padding stay.
            EXPECT_NEAR(static_cast<double>(velto::test::SoxSamples(made).size()), 88200.0, 2 * 2304.0);
        }
    }
}

TEST_F(RegionPlayback, TheStreamReadsTheRegionsSamplesBehindLeadInsAndGaps)
{
    std::vector<float> want;
    const fs::path p = Sox("noise.wav", {"-r", "48000", "-b", "24", "-c", "2"}, "synth 1 whitenoise vol 0.5", &want);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(want.size(), 96000u);
    const float tolerance = 1.0f / 32768;  // the 24-bit samples, kept to 16 bits' precision

    {
        SCOPED_TRACE("from the start");
        StreamChannel s;
        ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
        ASSERT_NE(s.c.regionStream, nullptr);
        EXPECT_EQ(s.c.streamChannels, 2);
        EXPECT_EQ(s.c.regionStream->halfFrames % 256, 0u);
        const size_t half = s.c.regionStream->halfFrames * 2;
        EXPECT_TRUE(SameSamples(s.Half(0), 0, want, 0, half, tolerance));
        EXPECT_TRUE(SameSamples(s.Half(1), 0, want, half, half, tolerance));
        // The worker refills the half the render left with what follows the other.
        ASSERT_EQ(RefillRegionHalf(&s.c, 0, s.c.sourceHalf[0], 0), noErr);
        const size_t rest = want.size() - 2 * half;
        EXPECT_TRUE(SameSamples(s.Half(0), 0, want, 2 * half, rest, tolerance));
        // The half that ends inside the last region is padded with silence.
        EXPECT_TRUE(SameSamples(s.Half(0), rest, std::vector<float>(half - rest, 0.0f), 0, half - rest, 0.0f));
    }
    {
        SCOPED_TRACE("500 frames before the start, then from frame 1000 into the file");
        StreamChannel s;
        ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), -500), noErr);
        const std::vector<float> h = s.Half(0);
        EXPECT_TRUE(SameSamples(h, 0, std::vector<float>(1000, 0.0f), 0, 1000, 0.0f));
        EXPECT_TRUE(SameSamples(h, 1000, want, 0, 2000, tolerance));
        StreamChannel m;
        ASSERT_EQ(OpenRegionStream(&m.c, t->audio.get(), 1000), noErr);
        EXPECT_TRUE(SameSamples(m.Half(0), 0, want, 2000, 2000, tolerance));
    }
    {
        SCOPED_TRACE("a 16-bit engine");
        StreamChannel s(16);
        ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
        EXPECT_TRUE(SameSamples(s.Half(0), 0, want, 0, 4000, 2.0f / 32768));
    }
    {
        SCOPED_TRACE("a region moved a bar later (a gap before it), read to its end");
        Handle list = RegionsOf(t);
        const SInt64 gap = 40000;
        ASSERT_EQ(InsertRegionGap(list, 0, gap), noErr);
        ASSERT_EQ(CountRegionRecords(list), 3);  // an empty head piece, the gap, the region
        StreamChannel s;
        ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
        std::vector<float> heard;
        for (int i = 0; i < 8; ++i) {
            const std::vector<float> h = s.Half(i & 1);
            heard.insert(heard.end(), h.begin(), h.end());
            RefillRegionHalf(&s.c, i & 1, s.c.sourceHalf[i & 1], 0);
        }
        ASSERT_GT(heard.size(), static_cast<size_t>(2 * (gap + 48000) + 1000));
        EXPECT_TRUE(SameSamples(heard, 0, std::vector<float>(2 * gap, 0.0f), 0, 2 * gap, 0.0f));
        EXPECT_TRUE(SameSamples(heard, 2 * gap, want, 0, want.size(), tolerance));
        // Past the end of the material the stream gives silence.
        EXPECT_TRUE(SameSamples(heard, 2 * (gap + 48000), std::vector<float>(1000, 0.0f), 0, 1000, 0.0f));
    }
}

TEST_F(RegionPlayback, AFileAtAnotherRateIsResampledToTheEngines)
{
    std::vector<float> want;
    const fs::path p = Sox("slow.aiff", {"-r", "24000", "-b", "16", "-c", "1"}, "synth 0.5 sine 100", &want);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    StreamChannel s(32, 48000.0f);
    ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
    EXPECT_EQ(s.c.streamChannels, 1);
    const std::vector<float> h = s.Half(0);
    // Every second output frame is a source frame; those between lie between their neighbours.
    for (size_t i = 1; i + 1 < 4000; ++i) {
        ASSERT_NEAR(h[2 * i], want[i], 1.0f / 16384) << i;
        ASSERT_NEAR(h[2 * i + 1], (want[i] + want[i + 1]) / 2, 1.0f / 16384) << i;
    }
}

TEST_F(RegionPlayback, ASavedSongKeepsItsRegionAndFindsItsFileAgain)
{
    const fs::path p = Sox("Keep.wav", {"-r", "48000", "-b", "16", "-c", "2"}, "synth 0.5 sine 220", nullptr);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    const UInt32 number = t->number;
    const AudioRegion before = *RegionAt(RegionsOf(t), 0);
    const fs::path song = Folder() / "keep.bysq";
    const FSSpec spec = SpecOf(song);
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    // The same song saves to the same bytes: no run-time value reaches the file.
    std::ifstream a(song, std::ios::binary);
    const std::string first((std::istreambuf_iterator<char>(a)), {});
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    std::ifstream b(song, std::ios::binary);
    EXPECT_EQ(first, std::string((std::istreambuf_iterator<char>(b)), {}));

    ClearAudioFileTable();
    ASSERT_EQ(ReadSongFile(&spec), noErr);
    TrackRecord* back = GetTrackRecordByNumber(static_cast<UInt16>(number));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind, 1);
    Handle list = RegionsOf(back);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(CountRegionRecords(list), 1);
    const AudioRegion* r = RegionAt(list, 0);
    EXPECT_EQ(r->length, before.length);
    EXPECT_EQ(r->fileOffset, before.fileOffset);
    EXPECT_EQ(r->byteLength, before.byteLength);
    EXPECT_EQ(r->loopTempo, before.loopTempo);
    EXPECT_EQ(std::memcmp(r->name, before.name, 32), 0);
    const AudioFileEntry* e = AudioFileEntryAt(r->fileIndex);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->openFile, nullptr);
    EXPECT_EQ(e->flags & kAudioFileSkip, 0);
    EXPECT_EQ(e->frames, 24000u);

    // Moved away with the song: found beside the song. Gone: the song opens with the entry
    // flagged and its region kept.
    const fs::path moved = Folder() / "moved";
    fs::create_directories(moved);
    fs::rename(song, moved / "keep.bysq");
    fs::rename(p, moved / "Keep.wav");
    const FSSpec movedSpec = SpecOf(moved / "keep.bysq");
    ASSERT_EQ(ReadSongFile(&movedSpec), noErr);
    back = GetTrackRecordByNumber(static_cast<UInt16>(number));
    ASSERT_NE(back, nullptr);
    EXPECT_NE(AudioFileEntryAt(RegionAt(RegionsOf(back), 0)->fileIndex)->openFile, nullptr);
    fs::remove(moved / "Keep.wav");
    ASSERT_EQ(ReadSongFile(&movedSpec), noErr);
    back = GetTrackRecordByNumber(static_cast<UInt16>(number));
    ASSERT_NE(RegionsOf(back), nullptr);
    const AudioFileEntry* gone = AudioFileEntryAt(RegionAt(RegionsOf(back), 0)->fileIndex);
    EXPECT_EQ(gone->openFile, nullptr);
    EXPECT_TRUE(gone->flags & kAudioFileSkip);
}

// A song whose audio files are gone asks for each in the missing-file dialog: Ignore keeps
// the link, Unlink forgets the file, Keep Searching finds one put beside the song meanwhile (and
// warns about one it does not find); the "All" answers hold for the rest of the load.
TEST_F(RegionPlayback, AMissingFileIsAskedForWhenTheSongOpens)
{
    WithProgramResources resources;
    ASSERT_TRUE(resources.open());
    const fs::path lost = Folder() / "lost", away = Folder() / "away", songs = Folder() / "songs2";
    for (const fs::path& f : {lost, away, songs}) fs::create_directories(f);
    const fs::path a = Sox("lost/Gone A.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 220", nullptr);
    const fs::path b = Sox("lost/Gone B.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.2 sine 330", nullptr);
    ASSERT_NE(Import(a), nullptr);
    ASSERT_NE(Import(b), nullptr);
    const FSSpec song = SpecOf(songs / "lost.bysq");
    ASSERT_EQ(WriteSongFile(&song), noErr);
    // Copies stay elsewhere (a file moved is still found through its alias): the files are gone.
    for (const fs::path& f : {a, b}) {
        fs::copy_file(f, away / f.filename());
        fs::remove(f);
    }

    struct Case {
        const char* what;
        int button;          // of the missing-file dialog
        bool bringA, bringB;  // put beside the song while the dialog shows
        int asked;           // times the dialog shows
        bool openA, openB, linked;
        int warned;          // times the failed search warns
    };
    for (const Case& c : {Case{"Ignore", 1, false, false, 2, false, false, true, 0},
                          Case{"Ignore All", 4, false, false, 1, false, false, true, 0},
                          Case{"Unlink", 12, false, false, 2, false, false, false, 0},
                          Case{"Unlnk All", 5, false, false, 1, false, false, false, 0},
                          Case{"Keep Searching", 3, true, false, 2, true, false, true, 1},
                          Case{"Search All", 6, true, true, 1, true, true, true, 0}}) {
        SCOPED_TRACE(c.what);
        for (const fs::path& f : {songs / a.filename(), songs / b.filename()}) fs::remove(f);
        int asked = 0, warned = 0;
        std::string message;
        resources.answer = [&](HWND d) {
            if (velto::win32::DialogTemplateId(d) == kMissingFileAlertId) {
                ++warned;
                SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0);
                return;
            }
            ++asked;
            message = ItemText(d, 7);
            for (const auto& [bring, f] : {std::pair{c.bringA, a.filename()}, std::pair{c.bringB, b.filename()}})
                if (bring) fs::copy_file(away / f, songs / f, fs::copy_options::skip_existing);
            SendDlgItemMessageA(d, c.button, BM_CLICK, 0, 0);
        };
        ClearAudioFileTable();
        ASSERT_EQ(ReadSongFile(&song), noErr);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(warned, c.warned);
        EXPECT_EQ(message.rfind("Cannot open Audio file '", 0), 0u) << message;
        EXPECT_NE(message.find("' because it cannot be found."), std::string::npos) << message;
        EXPECT_NE(message.find(".wav' because"), std::string::npos) << "the path ends with the file's name: " << message;
        ASSERT_EQ(gAudioFileCount, 2u);
        for (UInt32 i = 0; i < 2; ++i) {
            const AudioFileEntry* e = AudioFileEntryAt(i);
            const bool open = i == 0 ? c.openA : c.openB;
            EXPECT_EQ(e->openFile != nullptr, open) << i;
            EXPECT_EQ((e->flags & kAudioFileSkip) != 0, !open) << i;
            EXPECT_EQ(e->alias != nullptr, c.linked) << i;
            EXPECT_EQ((e->flags & kAudioFileNoAlias) != 0, !c.linked) << i;
        }
    }
    ClearAudioFileTable();
}

// A song file whose table marks a file as one a conversion made (to be deleted with its entry)
// is read without that mark: only files the program itself made are ever deleted.
TEST_F(RegionPlayback, ASongFileCannotMarkAnAudioFileForDeletion)
{
    const fs::path a = Sox("Keep.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.2 sine 220", nullptr);
    ASSERT_NE(Import(a), nullptr);
    const AudioFileEntry written = *AudioFileEntryAt(0);
    const fs::path song = Folder() / "marked.bysq";
    const FSSpec spec = SpecOf(song);
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    // The entry in the file: its data offset, frames and rate (big-endian) where the record has them.
    std::vector<UInt8> bytes;
    {
        std::ifstream in(song, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto be32 = [](const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; };
    UInt32 rateBits = 0;
    std::memcpy(&rateBits, &written.rate, 4);
    size_t at = 0;
    for (size_t o = 0; o + 64 <= bytes.size() && !at; ++o)
        if (be32(&bytes[o + 12]) == written.dataOffset && be32(&bytes[o + 24]) == written.frames && be32(&bytes[o + 28]) == rateBits)
            at = o;
    ASSERT_NE(at, 0u) << "the table entry was not found in the file";
    bytes[at + 3] |= kAudioFileTemporary;
    {
        std::ofstream out(song, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ClearAudioFileTable();
    ASSERT_EQ(ReadSongFile(&spec), noErr);
    ASSERT_NE(AudioFileEntryAt(0), nullptr);
    EXPECT_FALSE(AudioFileEntryAt(0)->flags & kAudioFileTemporary);
    EXPECT_NE(AudioFileEntryAt(0)->openFile, nullptr);
    ClearAudioFileTable();
    EXPECT_TRUE(fs::exists(a));
}

TEST_F(RegionPlayback, AFileNoRegionPlaysIsSavedWithoutItsAliasAndKeepsItsPlace)
{
    const fs::path a = Sox("First.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.2 sine 220", nullptr);
    const fs::path b = Sox("Second.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.2 sine 330", nullptr);
    SInt32 ia = -1, ib = -1;
    TrackRecord* ta = Import(a, &ia);
    ASSERT_NE(ta, nullptr);
    const UInt32 numberA = ta->number;
    TrackRecord* tb = Import(b, &ib);
    ASSERT_NE(tb, nullptr);
    ASSERT_EQ(ia, 0);
    ASSERT_EQ(ib, 1);
    // The second track's region becomes a gap: no region plays the second file any more.
    RegionAt(RegionsOf(tb), 0)->flags |= kRegionHidden;
    const FSSpec spec = SpecOf(Folder() / "two.bysq");
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    ClearAudioFileTable();
    ASSERT_EQ(ReadSongFile(&spec), noErr);
    EXPECT_EQ(gAudioFileCount, 2u);
    ASSERT_NE(AudioFileEntryAt(0), nullptr);
    EXPECT_NE(AudioFileEntryAt(0)->alias, nullptr);
    EXPECT_NE(AudioFileEntryAt(0)->openFile, nullptr);
    EXPECT_EQ(AudioFileEntryAt(1)->alias, nullptr);
    EXPECT_EQ(AudioFileEntryAt(1)->openFile, nullptr);
    EXPECT_EQ(AudioFileEntryAt(1)->flags, 0);
    const TrackRecord* back = GetTrackRecordByNumber(static_cast<UInt16>(numberA));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(RegionAt(RegionsOf(back), 0)->fileIndex, 0);
}

namespace {

// What a channel plays over `halves` halves: each half as the render meets it, refilled by the
// worker once the render has left it.
std::vector<float> Play(StreamChannel& s, int halves)
{
    std::vector<float> heard;
    for (int i = 0; i < halves; ++i) {
        const std::vector<float> h = s.Half(i & 1);
        heard.insert(heard.end(), h.begin(), h.end());
        RefillRegionHalf(&s.c, static_cast<UInt32>(i & 1), s.c.sourceHalf[i & 1], 0);
    }
    return heard;
}

}  // namespace

TEST_F(RegionPlayback, LoopsAndCyclesPlayTheRegionAgainAtEachTurnAndTheListMergesAfterwards)
{
    // Two seconds of noise: a bar at 120 BPM is 96000 frames of 48 kHz, so at 62.5 frames a
    // tick every even tick lies on a frame.
    std::vector<float> want;
    const fs::path p = Sox("loop.wav", {"-r", "48000", "-b", "24", "-c", "2"}, "synth 2 whitenoise vol 0.5", &want);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    const float tolerance = 1.0f / 32768;
    const AudioRegion original = *RegionAt(RegionsOf(t), 0);
    gCurrentSection->tempo = 1200;
    auto frame = [](SInt32 tick) { return RegionFrameOfTick(tick, 48000.0f); };
    ASSERT_EQ(frame(1 + 384), 24000);
    // The frame of the track that plays at frame f of the timeline; -1 for silence.
    using Model = std::function<SInt64(SInt64)>;
    struct Case {
        const char* what;
        RegionPass pass;
        SInt64 startFrame;  // the timeline frame of the pass's start
        Model model;        // the track frame heard at each timeline frame from the start on
    };
    const SInt64 trackLoop = frame(1 + 3 * 384);  // a looped track of three beats: 1.5 s
    const SInt64 cueFrom = frame(1 + 384), cueTo = frame(1 + 384 + 2 * 384 + 192);
    auto cycle = [](SInt64 from, SInt64 to) {
        return [from, to](SInt64 f) { return from + (f - from) % (to - from); };
    };
    const Case cases[] = {
        {"a looped track goes back to its start at its length",
         RegionPass{1, 0, 1 + 3 * 384, true, false}, 0,
         [&](SInt64 f) { return f % trackLoop; }},
        {"a cue loop over beats 2 to 4.5 goes back to beat 2 at its end",
         RegionPass{1 + 384, 1 + 384 + 2 * 384 + 192, 1 + 16 * 384, false, true}, cueFrom,
         cycle(cueFrom, cueTo)},
        {"a cue loop that reaches past the material plays silence up to its end, then the material again",
         RegionPass{1 + 6 * 384, 1 + 10 * 384, 1 + 16 * 384, false, true}, frame(1 + 6 * 384),
         [&](SInt64 f) {
             const SInt64 at = cycle(frame(1 + 6 * 384), frame(1 + 10 * 384))(f);
             return at < 96000 ? at : -1;
         }},
        {"a cue of eight beats over a looped track of three: the track turns twice, then the cue",
         RegionPass{1 + 384, 1 + 9 * 384, 1 + 3 * 384, true, true}, cueFrom,
         [&](SInt64 f) { return cycle(cueFrom, frame(1 + 9 * 384))(f) % trackLoop; }},
        {"a play without a cue ends at the end of the section",
         RegionPass{1, 0, 1 + 2 * 384, false, false}, 0,
         [&](SInt64 f) { return f < frame(1 + 2 * 384) ? f : -1; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            StreamChannel s;
            ASSERT_EQ(OpenRegionStreamForPass(&s.c, t->audio.get(), k.pass), noErr);
            const std::vector<float> heard = Play(s, 24);  // 393216 frames: a few turns of each
            const size_t frames = heard.size() / 2;
            // Compared in runs of one source stretch, so that a fault names where the play went wrong.
            for (size_t f = 0; f < frames;) {
                const SInt64 at = k.model(k.startFrame + static_cast<SInt64>(f));
                size_t n = 1;
                while (f + n < frames && k.model(k.startFrame + static_cast<SInt64>(f + n)) == (at < 0 ? -1 : at + SInt64(n)))
                    ++n;
                if (at < 0) {
                    ASSERT_TRUE(SameSamples(heard, 2 * f, std::vector<float>(2 * n, 0.0f), 0, 2 * n, 0.0f)) << "at " << f;
                } else {
                    ASSERT_TRUE(SameSamples(heard, 2 * f, want, 2 * static_cast<size_t>(at), 2 * n, tolerance))
                        << "at " << f << ", track frame " << at;
                }
                f += n;
            }
        }
        // The run is over: the pieces merge into the one region again, with its full length.
        TidyTrackRegions(t->audio.get());
        Handle list = RegionsOf(t);
        ASSERT_EQ(CountRegionRecords(list), 1);
        const AudioRegion* r = RegionAt(list, 0);
        EXPECT_EQ(r->length, original.length);
        EXPECT_EQ(r->fullLength, original.fullLength);
        EXPECT_EQ(r->byteLength, original.byteLength);
        EXPECT_EQ(r->fileOffset, original.fileOffset);
        EXPECT_EQ(r->nextLink, 1);
        EXPECT_EQ(r->flags & (kRegionStopsPass | kRegionHidden), 0);
    }
}

TEST_F(RegionPlayback, AStopFadesTheRegionChannelsOutOverOneBufferAndWaitsNoLongerThanItsBound)
{
    const fs::path p = Sox("fade.wav", {"-r", "48000", "-b", "16", "-c", "2"}, "synth 1 sine 300", nullptr);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    StreamChannel s;
    ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
    gEngineChannels[0] = &s.c;
    gEngineChannelCount = 1;
    {
        SCOPED_TRACE("a device that keeps calling: one buffer of fade, then silence");
        std::atomic<bool> rendering{true};
        std::vector<float> faded;
        std::thread device([&] {
            // The render's fade step on a buffer of full-scale samples, once a millisecond.
            while (rendering.load()) {
                std::vector<float> block(2 * 256, 1.0f);
                const UInt8 before = std::atomic_ref<UInt8>(s.c.fadeState).load();
                RunFadeStep(&s.c, block.data(), 256);
                if (before == kFadeOut) faded = block;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto began = std::chrono::steady_clock::now();
        FadeOutAllChannels(500);
        const auto took = std::chrono::steady_clock::now() - began;
        rendering.store(false);
        device.join();
        EXPECT_EQ(s.c.fadeState, kFadeWaitRestart);
        EXPECT_LT(took, std::chrono::milliseconds(400));
        ASSERT_EQ(faded.size(), 512u);
        // From just under full scale down to silence, falling all the way.
        EXPECT_NEAR(faded[0], 255.0f / 256, 1e-6f);
        EXPECT_EQ(faded[510], 0.0f);
        for (size_t i = 2; i < faded.size(); i += 2) EXPECT_LT(faded[i], faded[i - 2]) << i;
    }
    {
        SCOPED_TRACE("a device that stopped calling: the wait ends at its bound");
        s.c.fadeState = kFadeNone;
        s.c.streaming = 1;
        const auto began = std::chrono::steady_clock::now();
        FadeOutAllChannels(100);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_GE(took, std::chrono::milliseconds(100));
        EXPECT_LT(took, std::chrono::milliseconds(1000));
    }
    gEngineChannels[0] = nullptr;
    gEngineChannelCount = 0;
}

namespace {

// A device that renders one track channel buffer by buffer on its own thread, a little faster
// than real time, and keeps what the channel's output held at each frame of the timeline.
struct Device {
    StreamChannel& s;
    std::vector<float> heard;  // interleaved stereo, by the engine clock's frames
    std::atomic<bool> running{true};
    std::thread thread;
    explicit Device(StreamChannel& channel, size_t frames) : s(channel)
    {
        heard.reserve(2 * frames);
        s.c.output[0] = NewLockedBuffer(256 * 2 * sizeof(float), nullptr);
        s.c.flags.store(kChannelAudible);
        s.c.waitingForStart = 1;  // released at the first buffer, as when a run starts
        thread = std::thread([this, frames] {
            while (running.load() && heard.size() < 2 * frames) {
                RenderChannelChain(&s.c, nullptr, nullptr, nullptr, 0);
                const auto* out = static_cast<const float*>(s.c.output[0]);
                const bool valid = s.c.outputValid[0].load();
                for (size_t i = 0; i < 512; ++i) heard.push_back(valid ? out[i] : 0.0f);
                AdvanceEngineClock(256);
                // A buffer's worth of time, as a real device takes: the refills the tests wait
                // for are bounded in buffers heard, which only mean time when they play at its pace.
                std::this_thread::sleep_for(std::chrono::microseconds(256 * 1000000 / 48000));
            }
        });
    }
    void Stop()
    {
        running.store(false);
        if (thread.joinable()) thread.join();
    }
    ~Device()
    {
        Stop();
        FreeLockedBuffer(s.c.output[0]);
        s.c.output[0] = nullptr;
    }
    SInt64 Clock() const { return gEngineSamplePosition.load(); }
    void WaitFor(SInt64 frame) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Clock() < frame && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
};

}  // namespace

TEST_F(RegionPlayback, AnEditOfAPlayingTrackIsHeardAtItsNewPlaceWithinAFewBuffersAndThePlayGoesOn)
{
    // Two seconds of noise at 120 BPM; the edit takes half a second out of the track from 0.5 s
    // on (Delete Time), so that what played from 1 s now plays from 0.5 s. It is made at
    // 0.17 s: the halves already hold the old material past 0.5 s, which must not be heard.
    std::vector<float> want;
    const fs::path p = Sox("edit.wav", {"-r", "48000", "-b", "24", "-c", "2"}, "synth 2 whitenoise vol 0.5", &want);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    gCurrentSection->tempo = 1200;
    const SInt64 cutFrom = 24000, cutTo = 48000;
    // The sample the track holds at its frame x, before and after the edit (0 past its end).
    auto before = [&](SInt64 x, size_t k) { return 2 * x + SInt64(k) < SInt64(want.size()) ? want[2 * x + k] : 0.0f; };
    auto cut = [&](SInt64 x, size_t k) { return before(x < cutFrom ? x : x + (cutTo - cutFrom), k); };
    const SInt64 loop = RegionFrameOfTick(1 + 3 * 384, 48000.0f);  // a looped track of 1.5 s
    // The time edit; and the region moved to start at 1 s (its old place silent).
    auto deleteTime = [&](TrackRecord* track) {
        SInt32 closeUp = 1;
        return RemoveRegionRange(RegionsOf(track), &closeUp, cutFrom, cutTo, true);
    };
    auto moveRegion = [&](TrackRecord* track) {
        const AudioRegion r = *RegionAt(RegionsOf(track), 0);
        return MoveRegionTo(RegionsOf(track), 0, r.fileOffset, 0, r.length, 48000.0f, 1, RegionTickOfFrame(r.length, 48000.0f),
                            48000, r.length, nullptr);
    };
    auto moved = [&](SInt64 x, size_t k) { return x < 48000 ? 0.0f : before(x - 48000, k); };
    struct Case {
        const char* what;
        RegionPass pass;
        SInt64 editAt;                     // the clock frame the edit is made at
        std::function<SInt64(SInt64)> at;  // the track frame played at a timeline frame
        std::function<OSErr(TrackRecord*)> edit;
        std::function<float(SInt64, size_t)> after;
    };
    const Case cases[] = {
        {"a plain play to the end of the section", RegionPass{1, 0, 1 + 16 * 384, false, false}, 8000,
         [](SInt64 f) { return f; }, deleteTime, cut},
        {"a looped track, edited in its second turn: it still turns at its length", RegionPass{1, 0, 1 + 3 * 384, true, false},
         loop + 8000, [&](SInt64 f) { return f % loop; }, deleteTime, cut},
        {"the region moved a second on while it plays", RegionPass{1, 0, 1 + 16 * 384, false, false}, 8000,
         [](SInt64 f) { return f; }, moveRegion, moved},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearAudioFileTable();
        t = Import(p);
        ASSERT_NE(t, nullptr);
        StreamChannel s;
        ASSERT_EQ(OpenRegionStreamForPass(&s.c, t->audio.get(), k.pass), noErr);
        s.c.section = gCurrentSectionHandle;
        s.c.trackNumber = t->number;
        gEngineChannels[0] = &s.c;
        gEngineChannelCount = 1;
        gEngineSamplePosition.store(0);
        gTransportRunning = 1;
        const size_t frames = static_cast<size_t>(k.editAt + 3 * 48000);
        {
            Device device(s, frames);
            device.WaitFor(k.editAt);
            // The edit as the commands make it: the track is told before and after.
            NotifyAudioTrackChanged();
            ASSERT_EQ(k.edit(t), noErr);
            NotifyTrackEventsEditedAudio(9);
            device.WaitFor(static_cast<SInt64>(frames));
            device.Stop();
            const std::vector<float>& heard = device.heard;
            ASSERT_GE(heard.size(), 2 * frames);
            // Buffer by buffer: the old list up to the edit, a short fade and silence, then the
            // edited list, each sample where it belongs, to the end.
            auto matches = [&](size_t b, const std::function<float(SInt64, size_t)>& model) {
                for (size_t i = 0; i < 256; ++i)
                    for (size_t ch = 0; ch < 2; ++ch)
                        if (std::abs(heard[2 * (256 * b + i) + ch] - model(k.at(SInt64(256 * b + i)), ch)) > 1.0f / 32768)
                            return false;
                return true;
            };
            size_t b = 0;
            while (b < frames / 256 && matches(b, before)) ++b;
            EXPECT_GE(SInt64(256 * b), k.editAt) << "the old list stopped early";
            const size_t changed = b;
            EXPECT_LT(SInt64(256 * changed) % (k.pass.looped ? loop : SInt64(1) << 40), cutFrom)
                << "the part the edit took out was still heard";
            const auto& after = k.after;
            while (b < frames / 256 && !matches(b, after)) ++b;
            // Two buffers of fade, and the time the refill of both halves takes (well under a
            // buffer on an idle machine; the bound leaves room for sanitizers and a loaded one).
            EXPECT_LE(b - changed, 48u) << "the edit took " << b - changed << " buffers to be heard";
            const size_t heardFrom = b;
            while (b < frames / 256 && matches(b, after)) ++b;
            EXPECT_EQ(b, frames / 256) << "the edited list played from buffer " << heardFrom << " only to buffer " << b;
        }
        EXPECT_EQ(s.c.regionStream->restarts.load(), 1u);
        gTransportRunning = 0;
        gEngineChannels[0] = nullptr;
        gEngineChannelCount = 0;
    }
}

// A locate while the run plays (Return, a typed position) moves the stream in place: the
// device goes on calling, what played before is heard up to the locate, and after a short fade
// the file is heard from the new place, sample for sample, as the engine clock goes on.
TEST_F(RegionPlayback, ALocateWhilePlayingMovesTheStreamInPlaceAndTheDeviceGoesOn)
{
    std::vector<float> want;
    const fs::path p = Sox("locate.wav", {"-r", "48000", "-b", "24", "-c", "2"}, "synth 3 whitenoise vol 0.5", &want);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    gCurrentSection->tempo = 1200;
    auto sample = [&](SInt64 x, size_t k) { return x >= 0 && 2 * x + SInt64(k) < SInt64(want.size()) ? want[2 * x + k] : 0.0f; };
    struct Case {
        const char* what;
        SInt32 locateTick;  // where the play goes
        SInt64 trackFrame;  // the file's frame that plays there
    };
    const Case cases[] = {
        {"forwards, a second into the file", 1 + 2 * 384, 48000},
        {"back to the start", 1, 0},
        {"back a little", 1 + 192, 12000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearAudioFileTable();
        t = Import(p);
        ASSERT_NE(t, nullptr);
        StreamChannel s;
        // The run starts half a second in, so that both locates move the stream.
        ASSERT_EQ(OpenRegionStreamForPass(&s.c, t->audio.get(), RegionPass{1 + 384, 0, 1 + 24 * 384, false, false}), noErr);
        const SInt64 startFrame = 24000;
        gEngineChannels[0] = &s.c;
        gEngineChannelCount = 1;
        gEngineSamplePosition.store(0);
        gTransportRunning = 1;
        const SInt64 locateAt = 8000;
        const size_t frames = static_cast<size_t>(locateAt + 48000);
        SInt64 resumed = -1;
        {
            Device device(s, frames);
            device.WaitFor(locateAt);
            ASSERT_TRUE(CanRelocateRegionStreams());
            EXPECT_EQ(RelocateRegionStreams(k.locateTick), 1u);
            resumed = s.c.regionStream->resumeClock.load();
            device.WaitFor(static_cast<SInt64>(frames));
            device.Stop();
            const std::vector<float>& heard = device.heard;
            ASSERT_GE(heard.size(), 2 * frames);
            auto matches = [&](size_t b, const std::function<float(SInt64, size_t)>& model) {
                for (size_t i = 0; i < 256; ++i)
                    for (size_t ch = 0; ch < 2; ++ch)
                        if (!(std::abs(heard[2 * (256 * b + i) + ch] - model(SInt64(256 * b + i), ch)) <= 1.0f / 32768))
                            return false;
                return true;
            };
            auto before = [&](SInt64 f, size_t ch) { return sample(startFrame + f, ch); };
            // Before the resume the fade and the hold are heard, which no frame of the file matches.
            auto after = [&](SInt64 f, size_t ch) {
                return f < resumed ? std::numeric_limits<float>::quiet_NaN() : sample(k.trackFrame + (f - resumed), ch);
            };
            size_t b = 0;
            while (b < frames / 256 && matches(b, before)) ++b;
            EXPECT_GE(SInt64(256 * b), locateAt) << "the play before the locate stopped early";
            const size_t changed = b;
            while (b < frames / 256 && !matches(b, after)) ++b;
            EXPECT_LE(b - changed, 48u) << "the new place took " << b - changed << " buffers to be heard";
            const size_t heardFrom = b;
            while (b < frames / 256 && matches(b, after)) ++b;
            EXPECT_EQ(b, frames / 256) << "the new place played from buffer " << heardFrom << " only to buffer " << b;
        }
        EXPECT_GE(resumed, locateAt);
        EXPECT_EQ(s.c.regionStream->restarts.load(), 1u);
        gTransportRunning = 0;
        gEngineChannels[0] = nullptr;
        gEngineChannelCount = 0;
    }
}

TEST_F(RegionPlayback, ASectionThatPlaysWithANewLengthEndsItsStreamsThereUnlessTheClockCycles)
{
    std::vector<float> want;
    const fs::path p = Sox("end.wav", {"-r", "48000", "-b", "16", "-c", "2"}, "synth 2 whitenoise vol 0.5", &want);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    gCurrentSection->tempo = 1200;
    StreamChannel s;
    ASSERT_EQ(OpenRegionStreamForPass(&s.c, t->audio.get(), RegionPass{1, 0, 1 + 16 * 384, false, false}), noErr);
    s.c.section = gCurrentSectionHandle;
    s.c.trackNumber = t->number;
    gEngineChannels[0] = &s.c;
    gEngineChannelCount = 1;
    gTransportRunning = 1;
    gEnginePlaySectionHandle = gCurrentSectionHandle;
    gClockFlags = 0x10;  // cycling: the stream keeps its end
    SetSectionLength(1 + 3 * 384);
    EXPECT_EQ(s.c.regionStream->pass.endTick, 1 + 16 * 384);
    gClockFlags = 0;
    SetSectionLength(1 + 3 * 384);
    EXPECT_EQ(s.c.regionStream->pass.endTick, 1 + 3 * 384);
    // The file now ends for the stream with the section, 1.5 s (72000 frames) into it.
    const std::vector<float> heard = Play(s, 8);
    EXPECT_TRUE(SameSamples(heard, 0, want, 0, 2 * 72000, 1.0f / 32768));
    EXPECT_TRUE(SameSamples(heard, 2 * 72000, std::vector<float>(2 * 4000, 0.0f), 0, 2 * 4000, 0.0f));
    gTransportRunning = 0;
    gEnginePlaySectionHandle = nullptr;
    gEngineChannels[0] = nullptr;
    gEngineChannelCount = 0;
}

TEST_F(RegionPlayback, TheTimeEditsMoveCutAndSilenceAnAudioTracksRegions)
{
    // Two seconds of noise at 120 BPM; the time selection is the second beat, frames 24000 to
    // 48000.
    std::vector<float> want;
    const fs::path p = Sox("time.wav", {"-r", "48000", "-b", "24", "-c", "2"}, "synth 2 whitenoise vol 0.5", &want);
    const SInt64 a = 24000, b = 48000, n = static_cast<SInt64>(want.size() / 2);
    // The file frame heard at frame f after the edit; -1 for silence.
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<SInt64(SInt64)> heard;
    };
    const Case cases[] = {
        {"Insert Time: a silent beat, the rest a beat later", [] { InsertTimeInTrack(384); },
         [&](SInt64 f) { return f < a ? f : f < b ? -1 : f - (b - a) < n ? f - (b - a) : -1; }},
        {"Delete Time: the beat goes, the rest a beat earlier", [] { DeleteTimeInTrack(); },
         [&](SInt64 f) { return f < a ? f : f + (b - a) < n ? f + (b - a) : -1; }},
        {"Clear: the beat is silent, the rest stays", [] { ClearTrackRange(0, true, true); },
         [&](SInt64 f) { return f >= a && f < b ? -1 : f < n ? f : -1; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearAudioFileTable();
        TrackRecord* t = Import(p);
        ASSERT_NE(t, nullptr);
        gCurrentSection->tempo = 1200;
        ASSERT_EQ(RegionFrameOfTick(1 + 384, 48000.0f), a);
        SetTimeSelection(1 + 384, 1 + 2 * 384);
        k.edit();
        StreamChannel s;
        ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
        const std::vector<float> heard = Play(s, 8);
        for (SInt64 f = 0; f + 1 < static_cast<SInt64>(heard.size() / 2); f += 97) {
            const SInt64 at = k.heard(f);
            const float l = at < 0 ? 0.0f : want[2 * at], r = at < 0 ? 0.0f : want[2 * at + 1];
            ASSERT_NEAR(heard[2 * f], l, 1.0f / 32768) << "frame " << f;
            ASSERT_NEAR(heard[2 * f + 1], r, 1.0f / 32768) << "frame " << f;
        }
    }
}

// A region re-placed (moved, or trimmed at either edge) plays from its new place: silence where
// it lay, its file's frames where it now lies; Undo puts it back. A take placed from a tick lies
// from that tick's frame to the end tick.
TEST_F(RegionPlayback, AMovedOrTrimmedRegionPlaysFromItsNewPlaceAndUndoPutsItBack)
{
    ASSERT_EQ(SetUndoLevels(4), noErr);
    std::vector<float> want;
    const fs::path p = Sox("move.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 1 whitenoise vol 0.5", &want);
    const SInt64 n = static_cast<SInt64>(want.size());
    ASSERT_EQ(n, 48000);
    struct Case {
        const char* what;
        SInt64 skip, length, destination;  // frames of the file left out at its start, kept, new start
    };
    // At 120 BPM a bar is 96000 frames.
    for (const Case& k : {Case{"two bars on", 0, n, 2 * 96000}, Case{"half a second on, over its old place", 0, n, 24000},
                          Case{"its left edge trimmed", 1000, n - 1000, 1000}, Case{"its right edge trimmed", 0, 30000, 0},
                          Case{"a piece of it at the start of bar 2", 12000, 6000, 96000}}) {
        SCOPED_TRACE(k.what);
        ClearAudioFileTable();
        TrackRecord* t = Import(p);
        ASSERT_NE(t, nullptr);
        gCurrentSection->tempo = 1200;
        ASSERT_EQ(RegionFrameOfTick(BarToTicks(1), 48000.0f), 96000);  // bar 2 (bars count from 0)
        Handle list = RegionsOf(t);
        const AudioRegion before = *RegionAt(list, 0);
        ASSERT_EQ(MoveRegionTo(list, 0, before.fileOffset + static_cast<UInt32>(k.skip) * 2, 0, n, 48000.0f, 1,
                               RegionTickOfFrame(n, 48000.0f), k.destination, k.length, BeginDragUndo),
                  noErr);
        StreamChannel s;
        ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
        const std::vector<float> heard = Play(s, 16);
        ASSERT_GE(static_cast<SInt64>(heard.size()), k.destination + k.length + 100);
        for (SInt64 f = 0; f < k.destination + k.length + 100; f += 61) {
            const bool inside = f >= k.destination && f < k.destination + k.length;
            const float w = inside ? want[static_cast<size_t>(f - k.destination + k.skip)] : 0.0f;
            ASSERT_NEAR(heard[static_cast<size_t>(f)], w, 1.0f / 32768) << "frame " << f;
        }
        // One step takes the move back.
        UndoCommand();
        t = gCurrentTrack;
        list = RegionsOf(t);
        ASSERT_EQ(CountRegionRecords(list), 1);
        EXPECT_EQ(RegionAt(list, 0)->length, n);
        EXPECT_EQ(RegionAt(list, 0)->fileOffset, before.fileOffset);
    }

    // A take placed from bar 2 to the end of bar 2 (its frame from the tick: the record has no rate).
    ClearAudioFileTable();
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    gCurrentSection->tempo = 1200;
    Handle take = NewHandleClear(sizeof(AudioRegion));
    *RegionAt(take, 0) = *RegionAt(RegionsOf(t), 0);
    TimeRecord start{};
    start.tick = BarToTicks(1);
    EXPECT_EQ(PlaceTakeInTrack(take, start, 1, false, 48000.0f), paramErr);  // it would end before it starts
    ASSERT_EQ(PlaceTakeInTrack(take, start, BarToTicks(1) + 192, false, 48000.0f), noErr);  // half a beat
    DisposeHandle(take);
    Handle list = RegionsOf(t);
    ASSERT_EQ(CountRegionRecords(list), 3);
    EXPECT_EQ(RegionAt(list, 0)->length, n);
    EXPECT_TRUE(RegionAt(list, 1)->flags & kRegionHidden);
    EXPECT_EQ(RegionAt(list, 1)->length, 96000 - n);
    EXPECT_EQ(RegionAt(list, 2)->length, 12000);
    EXPECT_EQ(RegionAt(list, 2)->fileOffset, RegionAt(list, 0)->fileOffset);
}

// Dragging a region's edges and the region itself: each step is held where the file's audio
// ends (and at the section's start), the file offset follows the left edge, the result plays
// at its new place, an edge that stays takes no step, and Undo takes the steps back one by one.
TEST_F(RegionPlayback, TrimmingAndMovingARegionStaysWithinItsFileAndUndoesStepByStep)
{
    ASSERT_EQ(SetUndoLevels(16), noErr);
    std::vector<float> want;
    const fs::path p = Sox("trim.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 1 whitenoise vol 0.5", &want);
    const SInt64 n = static_cast<SInt64>(want.size());
    ASSERT_EQ(n, 48000);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    const UInt32 data = RegionAt(RegionsOf(t), 0)->fileOffset;  // the file's first frame
    // The one region that plays: its index, start, end and first frame in the file.
    struct Placed {
        SInt32 index = -1;
        SInt64 start = 0, end = 0, first = 0;
    };
    auto played = [&] {
        Placed r;
        Handle list = RegionsOf(gCurrentTrack);
        SInt64 at = 0;
        for (SInt32 i = 0; list && i < CountRegionRecords(list); ++i) {
            const AudioRegion* g = RegionAt(list, i);
            if (!(g->flags & kRegionHidden) && g->length > 0) {
                EXPECT_EQ(r.index, -1) << "more than one region plays";
                r = {i, at, at + g->length, (SInt64(g->fileOffset) - data) / 2};
            }
            at += g->length;
        }
        return r;
    };
    enum Op { kMove, kLeft, kRight };
    struct Step {
        const char* what;
        Op op;
        SInt64 frame;
        SInt64 start, end, first;  // the region afterwards
    };
    const SInt64 far = SInt64(1) << 40;
    const Step steps[] = {
        {"moved two seconds on", kMove, 96000, 96000, 144000, 0},
        {"left edge half a second in", kLeft, 120000, 120000, 144000, 24000},
        {"left edge back past the file's start", kLeft, 10, 96000, 144000, 0},
        {"right edge well in", kRight, 100000, 96000, 100000, 0},
        {"right edge past the file's end", kRight, far, 96000, 144000, 0},
        {"left edge past the right edge", kLeft, far, 143999, 144000, 47999},
        {"left edge back", kLeft, 120000, 120000, 144000, 24000},
        {"moved so the file would begin before the song", kMove, 10000, 10000, 34000, 24000},
        {"left edge past the song's start", kLeft, -500, 0, 34000, 14000},
        {"right edge before the left", kRight, -500, 0, 1, 14000},
        {"moved before the song's start", kMove, -100, 0, 1, 14000},  // stays: no step
        {"right edge past the file's end again", kRight, far, 0, 34000, 14000},
        {"moved a second on", kMove, 48000, 48000, 82000, 14000},
    };
    std::vector<std::vector<UInt8>> before;
    for (const Step& k : steps) {
        SCOPED_TRACE(k.what);
        const Placed was = played();
        ASSERT_GE(was.index, 0);
        Handle list = RegionsOf(gCurrentTrack);
        const std::vector<UInt8> bytes(reinterpret_cast<UInt8*>(*list), reinterpret_cast<UInt8*>(*list) + GetHandleSize(list));
        const OSErr err = k.op == kMove ? MoveRegionAlongTrack(was.index, k.frame) : TrimRegionEdge(was.index, k.op == kRight, k.frame);
        ASSERT_EQ(err, noErr);
        const Placed now = played();
        EXPECT_EQ(now.start, k.start);
        EXPECT_EQ(now.end, k.end);
        EXPECT_EQ(now.first, k.first);
        if (now.start != was.start || now.end != was.end) {
            before.push_back(bytes);
            // The time selection becomes the region's new range.
            EXPECT_EQ(SInt64(gSelectionEnd.samples) - SInt64(gSelectionStart.samples), k.end - k.start);
        }
    }
    // A gap is neither trimmed nor moved.
    EXPECT_EQ(TrimRegionEdge(0, 0, 100), paramErr);
    EXPECT_EQ(MoveRegionAlongTrack(0, 100), paramErr);

    // The last place plays: the file's frames from 14000 on, from one second on.
    StreamChannel s;
    ASSERT_EQ(OpenRegionStream(&s.c, gCurrentTrack->audio.get(), 0), noErr);
    const std::vector<float> heard = Play(s, 16);
    ASSERT_GE(static_cast<SInt64>(heard.size()), 82100);
    for (SInt64 f = 0; f < 82100; f += 61) {
        const bool inside = f >= 48000 && f < 82000;
        ASSERT_NEAR(heard[static_cast<size_t>(f)], inside ? want[static_cast<size_t>(f - 48000 + 14000)] : 0.0f, 1.0f / 32768)
            << "frame " << f;
    }
    ReleaseRegionStream(&s.c);

    // Undo takes each step back, the list as it was byte for byte.
    for (size_t i = before.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        UndoCommand();
        Handle list = RegionsOf(gCurrentTrack);
        ASSERT_NE(list, nullptr);
        const std::vector<UInt8> bytes(reinterpret_cast<UInt8*>(*list), reinterpret_cast<UInt8*>(*list) + GetHandleSize(list));
        EXPECT_EQ(bytes, before[i]);
    }
}

// The part of a region box under a pixel column: 8 pixels inside each end are its handles,
// the nearer one in a box narrower than both.
TEST(RegionHandles, ThePartOfARegionUnderAColumn)
{
    struct Case {
        int left, right, x, part;
    };
    for (const Case& k : {Case{100, 200, 99, kRegionPartNone}, Case{100, 200, 100, kRegionPartLeftEdge},
                          Case{100, 200, 107, kRegionPartLeftEdge}, Case{100, 200, 108, kRegionPartBody},
                          Case{100, 200, 191, kRegionPartBody}, Case{100, 200, 192, kRegionPartRightEdge},
                          Case{100, 200, 199, kRegionPartRightEdge}, Case{100, 200, 200, kRegionPartNone},
                          Case{100, 110, 104, kRegionPartLeftEdge}, Case{100, 110, 105, kRegionPartRightEdge},
                          Case{100, 102, 101, kRegionPartRightEdge}}) {
        EXPECT_EQ(RegionPartAt(k.left, k.right, k.x), k.part) << k.left << ".." << k.right << " at " << k.x;
    }
}

// The Region Edit dialog shows a region's format, file and place; a bar typed as its start
// moves it there (one undoable step) and the time selection becomes its new range; a gap shows
// that it is silent; a duration longer than the file holds is cut to it.
TEST_F(RegionPlayback, TheRegionEditDialogShowsTheRegionAndMovesItToTheBarTyped)
{
    WithProgramResources resources;
    ASSERT_TRUE(resources.open());
    ASSERT_EQ(SetUndoLevels(4), noErr);
    const fs::path p = Sox("Edited.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 1 whitenoise vol 0.5", nullptr);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    gCurrentSection->tempo = 1200;  // a bar is 96000 frames, a beat 24000
    std::string description, path, first, inFile, startBar, endBeat, startFrame;
    bool canShow = false;
    resources.answer = [&](HWND d) {
        description = ItemText(d, 9);
        path = ItemText(d, 21);
        first = ItemText(d, 19);
        inFile = ItemText(d, 20);
        endBeat = ItemText(d, 27);
        canShow = IsWindowEnabled(GetDlgItem(d, 23));
        Type(d, 25, "Moved");
        Type(d, 10, "3");  // bar 3
        startFrame = ItemText(d, 3);
        startBar = ItemText(d, 26);
        SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0);
    };
    ASSERT_TRUE(OpenRegionEditDialog(100));
    EXPECT_EQ(description, "Region 1: 16 bits Little, 48000Hz, References file:");
    EXPECT_EQ(path, p.string());
    EXPECT_TRUE(canShow);
    EXPECT_EQ(first, "0");
    EXPECT_EQ(inFile, "48000");
    EXPECT_EQ(endBeat, "3");          // a second is two beats: the region ends on beat 3
    EXPECT_EQ(startFrame, "192000");  // bar 3 as a frame
    EXPECT_EQ(startBar, "3");         // and the end follows it
    Handle list = RegionsOf(t);
    ASSERT_EQ(CountRegionRecords(list), 2);
    EXPECT_TRUE(RegionAt(list, 0)->flags & kRegionHidden);
    EXPECT_EQ(RegionAt(list, 0)->length, 192000);
    EXPECT_EQ(RegionAt(list, 1)->length, 48000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(RegionAt(list, 1)->name + 1), RegionAt(list, 1)->name[0]), "Moved");
    EXPECT_EQ(GetUndoKind(), 25);  // "Drag"
    EXPECT_EQ(SInt64(gSelectionEnd.samples) - SInt64(gSelectionStart.samples), 48000);

    // The gap before it is silent; a duration longer than the file is cut to what it holds.
    resources.answer = [&](HWND d) {
        path = ItemText(d, 21);
        first = ItemText(d, 19);
        EndDialog(d, IDCANCEL);
    };
    ASSERT_TRUE(OpenRegionEditDialog(1000));
    EXPECT_EQ(path, "None. Region is silent");
    EXPECT_EQ(first, "");
    std::string cut;
    resources.answer = [&](HWND d) {
        Type(d, 4, "100000");
        cut = ItemText(d, 4);
        EndDialog(d, IDCANCEL);
    };
    ASSERT_TRUE(OpenRegionEditDialog(192000));
    EXPECT_EQ(cut, "48000");
    EXPECT_EQ(CountRegionRecords(RegionsOf(t)), 2);  // Cancel changes nothing
    EXPECT_FALSE(OpenRegionEditDialog(192000 + 48000));  // no region past the end

    // A new name alone moves nothing and is no step of its own: Undo then takes back the move.
    resources.answer = [&](HWND d) {
        Type(d, 25, "Renamed");
        SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0);
    };
    ASSERT_TRUE(OpenRegionEditDialog(192000));
    list = RegionsOf(t);
    ASSERT_EQ(CountRegionRecords(list), 2);
    EXPECT_EQ(RegionAt(list, 0)->length, 192000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(RegionAt(list, 1)->name + 1), RegionAt(list, 1)->name[0]), "Renamed");

    // Undo puts the region back where it was.
    UndoCommand();
    list = RegionsOf(gCurrentTrack);
    ASSERT_EQ(CountRegionRecords(list), 1);
    EXPECT_EQ(RegionAt(list, 0)->length, 48000);
}

// With "Regions Tie To Tempo" on, a region that starts on beat 2 still starts on beat 2 when the
// tempo changes: halved, a gap opens before it; doubled, what lay before it closes up. Off, it
// keeps its frame. A track a plug-in renders keeps its automation on its beats either way.
TEST_F(RegionPlayback, RegionsTiedToTheTempoKeepTheirBeatWhenTheTempoChanges)
{
    const fs::path p = Sox("Tied.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 1 whitenoise vol 0.5", nullptr);
    const bool was = RegionsTieToTempo();
    auto setTempo = [](UInt16 tenths) {
        BeginConductorChange();
        SetTempoAt(tenths, 1);
        EndConductorChange();
    };
    struct Case {
        bool tie;
        UInt16 tempo;
        SInt64 gap;  // frames before the region afterwards
    };
    for (const Case& c : {Case{true, 600, 48000}, Case{true, 2400, 12000}, Case{false, 600, 24000}}) {
        SCOPED_TRACE(testing::Message() << (c.tie ? "tied, " : "not tied, ") << c.tempo / 10 << " BPM");
        ClearAudioFileTable();
        TrackRecord* t = Import(p);
        ASSERT_NE(t, nullptr);
        if (RegionsTieToTempo()) ToggleRegionsTieToTempo();
        setTempo(1200);
        ASSERT_EQ(RegionFrameOfTick(1 + 384, 48000.0f), 24000);  // beat 2
        const AudioRegion before = *RegionAt(RegionsOf(t), 0);
        ASSERT_EQ(MoveRegionTo(RegionsOf(t), 0, before.fileOffset, 0, 48000, 48000.0f, 1, 1 + 768, 24000, 48000, nullptr), noErr);
        if (RegionsTieToTempo() != c.tie) ToggleRegionsTieToTempo();
        setTempo(c.tempo);
        Handle list = RegionsOf(t);
        ASSERT_EQ(CountRegionRecords(list), 2);
        EXPECT_TRUE(RegionAt(list, 0)->flags & kRegionHidden);
        EXPECT_EQ(RegionAt(list, 0)->length, c.gap);
        EXPECT_EQ(RegionAt(list, 1)->length, 48000);
        EXPECT_EQ(RegionAt(list, 1)->fileOffset, before.fileOffset);
        EXPECT_EQ(RegionAt(list, 1)->anchorTick, 0) << "anchors last until the conform";
    }

    // A rendered track (no regions of its own) with a volume point on beat 2.
    ClearAudioFileTable();
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    setTempo(1200);
    Handle audio = t->audio.get();
    DisposeHandle(GetBlockSlot(audio, kAudioStateRegions));
    SetBlockSlot(audio, kAudioStateRegions, nullptr);
    t->kind = 3;
    Handle points = NewHandleClear(2 * sizeof(AutomationRecord));
    reinterpret_cast<AutomationRecord*>(*points)[0] = AutomationRecord{24000, 0, 16384, 64, kAutomationVolume, 0, 0};
    reinterpret_cast<AutomationRecord*>(*points)[1].time = 0x7fffffff;
    SetBlockSlot(audio, kAudioStateAutomation, points);
    setTempo(600);
    EXPECT_EQ(reinterpret_cast<AutomationRecord*>(*GetBlockSlot(audio, kAudioStateAutomation))[0].time, 48000u);
    EXPECT_FALSE((*audio)[kAudioStateFlags] & kAudioStateTransient);
    if (RegionsTieToTempo() != was) ToggleRegionsTieToTempo();
}

// The whole of a track's range removed takes its audio away, unless the song plays: then the
// engine's stream may be walking the list, which stays (empty) for it.
TEST_F(RegionPlayback, RemovingTheWholeTrackTakesItsAudioAwayUnlessItPlays)
{
    const fs::path p = Sox("whole.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 1 sine 440", nullptr);
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        ClearAudioFileTable();
        TrackRecord* t = Import(p);
        ASSERT_NE(t, nullptr);
        Handle audio = t->audio.get();
        Handle list = RegionsOf(t);
        gTransportRunning = playing ? 1 : 0;
        SInt32 closeUp = 0;
        ASSERT_EQ(RemoveTrackRange(audio, 1, GetTrackLength(), 0, 48000, &closeUp, true), noErr);
        gTransportRunning = 0;
        if (playing) {
            ASSERT_EQ(t->audio.get(), audio);
            EXPECT_EQ(RegionsOf(t), list);
            EXPECT_FALSE(RegionListHasAudio(list));
        } else {
            EXPECT_EQ(t->audio.get(), nullptr);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The document's audio files: outputs of new audio tracks, the background size check, the
// search for a file when a song opens, the save's marks and the import's undo step.

TEST_F(RegionPlayback, EachNewAudioTrackGetsAStripOfItsOwnOnTheSameOutputUntilAllSixtyFourAreTaken)
{
    const fs::path a = Sox("One.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 220", nullptr);
    const fs::path b = Sox("Two.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 330", nullptr);
    TrackRecord* ta = Import(a);
    ASSERT_NE(ta, nullptr);
    const SInt32 stripA = GetTrackMixerChannelForLayer(ta, 0);
    TrackRecord* tb = Import(b);
    ASSERT_NE(tb, nullptr);
    const SInt32 stripB = GetTrackMixerChannelForLayer(tb, 0);
    ASSERT_GE(stripA, 0);
    ASSERT_GE(stripB, 0);
    // Two strips, numbers 0 and 1, both on the driver's first output pair: the second track no
    // longer shares the first one's fader.
    EXPECT_NE(stripA, stripB);
    const MixerChannel* ma = MixerChannelAt(static_cast<UInt32>(stripA));
    const MixerChannel* mb = MixerChannelAt(static_cast<UInt32>(stripB));
    EXPECT_EQ(ma->layerChannel[0], 0);
    EXPECT_EQ(mb->layerChannel[0], 1);
    EXPECT_EQ(ma->layerPort[0], 0);
    EXPECT_EQ(mb->layerPort[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mb->name + 1), mb->name[0]), "Audio-2");
    SInt32 mixer = -1, pair = -1;
    TrackAudioDriver(tb, &mixer, &pair);
    EXPECT_EQ(mixer, stripB);
    EXPECT_EQ(pair, 0);

    // With every number of the output in use a track gets none (64) and an aux bus -1.
    for (UInt8 n = 2; n < 64; ++n) {
        MixerChannel record{};
        InitMixerChannel(&record, n, 24, 0, "Audio", 0);
        ASSERT_EQ(AddMixerChannel(&record), noErr);
    }
    EXPECT_EQ(FindFreeOutputChannel(24, 0, true), -1);
    EXPECT_EQ(FindFreeOutputChannel(24, 0, false), 64);
    // Another port of the same driver is free from 0.
    EXPECT_EQ(FindFreeOutputChannel(24, 1, true), 0);
}

namespace {

// The texts the Error dialog was given.
std::vector<std::string> gErrorTexts;
void TakeErrorText(ConstStr255Param message) { gErrorTexts.emplace_back(reinterpret_cast<const char*>(message + 1), message[0]); }

}  // namespace

TEST_F(RegionPlayback, AFileThatChangedSizeWhileTheProgramWasInTheBackgroundIsReportedAtEachReturn)
{
    const fs::path p = Sox("Grow.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 220", nullptr);
    ASSERT_NE(Import(p), nullptr);
    const FSSpec song = SpecOf(Folder() / "grow.bysq");
    ASSERT_EQ(WriteSongFile(&song), noErr);
    ASSERT_EQ(ReadSongFile(&song), noErr);
    std::vector<std::string>& reports = gErrorTexts;
    reports.clear();
    SetErrorDialogProc(TakeErrorText);

    // A file the alias finds where it was is not measured again, whatever its size.
    SnapshotAudioFileSizes();
    ASSERT_NE(gAudioFileSizeSnapshot, nullptr);
    std::ofstream(p, std::ios::app) << std::string(100, 'x');
    CheckAudioFileSizes();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(gAudioFileSizeSnapshot, nullptr);

    // Renamed (the alias finds it by its identity, so it reports a change) and grown: error 113,
    // and again at the next return, against the same sizes.
    SnapshotAudioFileSizes();
    fs::rename(p, Folder() / "Grown.wav");
    std::ofstream(Folder() / "Grown.wav", std::ios::app) << std::string(100, 'y');
    CheckAudioFileSizes();
    CheckAudioFileSizes();
    SetErrorDialogProc(nullptr);
    ASSERT_EQ(reports.size(), 2u);
    Str255 text{};
    GetErrorText(kAudioFileChangedErr, text, 0);
    for (const std::string& r : reports) EXPECT_EQ(r, std::string(reinterpret_cast<const char*>(text + 1), text[0]));
    EXPECT_NE(gAudioFileSizeSnapshot, nullptr);

    // The table goes with its kept sizes; an empty table keeps none.
    ClearAudioFileTable();
    EXPECT_EQ(gAudioFileSizeSnapshot, nullptr);
    SnapshotAudioFileSizes();
    EXPECT_EQ(gAudioFileSizeSnapshot, nullptr);
}

TEST_F(RegionPlayback, AnOpeningSongLooksForItsFilesByNameBesideItAndInTheAlternateFolder)
{
    const fs::path source = Folder() / "src";
    const fs::path alternate = Folder() / "alt";
    const fs::path songs = Folder() / "songs";
    for (const fs::path& f : {source, alternate, songs}) fs::create_directories(f);
    const fs::path p = Sox("src/Found.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.25 sine 220", nullptr);
    ASSERT_NE(Import(p), nullptr);
    const FSSpec song = SpecOf(songs / "found.bysq");
    ASSERT_EQ(WriteSongFile(&song), noErr);
    auto entry = [] { return AudioFileEntryAt(0); };
    // Where the alias leads now, and whether it had to search for it.
    auto path = [](const AudioFileEntry* e) {
        FSSpec found{};
        Boolean changed = true;
        if (ResolveAlias(nullptr, e->alias, &found, &changed) != noErr) return std::string("unresolved");
        return std::string(reinterpret_cast<const char*>(found.name + 1), found.name[0]) + (changed ? " (searched)" : "");
    };

    // A file of the same name beside the song but of another length is not this entry's: the
    // alias's own file opens.
    Sox("songs/Found.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.5 sine 330", nullptr);
    ASSERT_EQ(ReadSongFile(&song), noErr);
    ASSERT_NE(entry()->openFile, nullptr);
    EXPECT_EQ(entry()->frames, 12000u);
    EXPECT_EQ(entry()->flags & kAudioFileSkip, 0);
    fs::remove(songs / "Found.wav");

    // Moved into the alternate search folder: found there by name, and the alias follows it.
    fs::rename(p, alternate / "Found.wav");
    const std::string folder = alternate.string();
    gAlternateAudioPath = NewHandleClear(static_cast<Size>(folder.size()));
    std::memcpy(*gAlternateAudioPath, folder.data(), folder.size());
    ASSERT_EQ(ReadSongFile(&song), noErr);
    ASSERT_NE(entry()->openFile, nullptr);
    EXPECT_EQ(entry()->frames, 12000u);
    EXPECT_EQ(path(entry()), (alternate / "Found.wav").string());

    // Gone from everywhere: flagged, the song opens all the same.
    fs::remove(alternate / "Found.wav");
    ASSERT_EQ(ReadSongFile(&song), noErr);
    EXPECT_EQ(entry()->openFile, nullptr);
    EXPECT_TRUE(entry()->flags & kAudioFileSkip);
    DisposeHandle(gAlternateAudioPath);
    gAlternateAudioPath = nullptr;

    // A file kept in a folder below the song's is looked for by its name alone beside the song
    // (the folders the song names are not followed).
    ClearAudioFileTable();
    fs::create_directories(songs / "takes");
    const fs::path below = Sox("songs/takes/Below.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.25 sine 330", nullptr);
    ASSERT_NE(Import(below), nullptr);
    ASSERT_EQ(WriteSongFile(&song), noErr);
    fs::copy_file(below, songs / "Below.wav");
    fs::remove(below);
    ClearAudioFileTable();
    ASSERT_EQ(ReadSongFile(&song), noErr);
    const SInt32 index = static_cast<SInt32>(gAudioFileCount) - 1;
    ASSERT_GE(index, 0);
    EXPECT_NE(AudioFileEntryAt(static_cast<UInt32>(index))->openFile, nullptr);
    EXPECT_EQ(path(AudioFileEntryAt(static_cast<UInt32>(index))), (songs / "Below.wav").string());
}

TEST_F(RegionPlayback, SavingKeepsAConvertedFileForGoodAndClearsItsRegionsMark)
{
    const fs::path p = Sox("Converted.aiff", {"-r", "44100", "-b", "16", "-c", "1"}, "synth 0.1 sine 220", nullptr);
    const FSSpec spec = SpecOf(p);
    ASSERT_EQ(ImportAudioFile(&spec, false, true, true, 0, false), noErr);
    AudioRegion* r = RegionAt(RegionsOf(gCurrentTrack), 0);
    const SInt32 index = r->fileIndex;
    EXPECT_TRUE(AudioFileEntryAt(static_cast<UInt32>(index))->flags & kAudioFileTemporary);
    r->flags |= kRegionTemporaryFile;
    const FSSpec song = SpecOf(Folder() / "converted.bysq");
    ASSERT_EQ(WriteSongFile(&song), noErr);
    EXPECT_EQ(AudioFileEntryAt(static_cast<UInt32>(index))->flags & kAudioFileTemporary, 0);
    EXPECT_EQ(RegionAt(RegionsOf(gCurrentTrack), 0)->flags & kRegionTemporaryFile, 0);
}

TEST_F(RegionPlayback, UndoTakesAnImportedTrackAwayAndRedoBringsItBack)
{
    ASSERT_EQ(SetUndoLevels(4), noErr);
    const fs::path p = Sox("Undone.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 220", nullptr);
    const FSSpec spec = SpecOf(p);
    ASSERT_EQ(ImportAudioFile(&spec, false, false, true, 0, true), noErr);
    const UInt16 number = gCurrentTrack->number;
    ASSERT_NE(RegionsOf(GetTrackRecordByNumber(number)), nullptr);
    EXPECT_EQ(GetUndoKind(), 59);  // "Import"
    UndoCommand();
    const TrackRecord* gone = GetTrackRecordByNumber(number);
    EXPECT_TRUE(!gone || !RegionsOf(gone)) << "the import is undone";
    RedoCommand();
    const TrackRecord* back = GetTrackRecordByNumber(number);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(RegionsOf(back), nullptr);
    EXPECT_EQ(back->kind, 1);
}

// A refused import leaves no step of its own on the Edit menu and the song as it was: Undo then
// takes back the import before it. An undone import keeps its file's entry, which its redo needs.
TEST_F(RegionPlayback, ARefusedImportLeavesNoUndoStepAndTheTrackAsItWas)
{
    ASSERT_EQ(SetUndoLevels(4), noErr);
    ResetUndoTask();
    const fs::path good = Sox("Kept.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.1 sine 220", nullptr);
    const fs::path alaw = Sox("Refused.wav", {"-r", "8000", "-c", "1", "-e", "a-law"}, "synth 0.2 sine 300", nullptr);
    const FSSpec goodSpec = SpecOf(good), alawSpec = SpecOf(alaw);

    // Into an empty song: the refused file takes no step and leaves the empty track's output.
    const UInt16 tracks = gCurrentSection->trackCount;
    const UInt8 kind = gCurrentTrack->portKind;
    EXPECT_EQ(ImportAudioFile(&alawSpec, false, false, true, 0, true), kUnsupportedCompressedErr);
    EXPECT_FALSE(CanUndo());
    SelectTrackRecord(0);
    EXPECT_EQ(gCurrentSection->trackCount, tracks);
    EXPECT_EQ(gCurrentTrack->portKind, kind);

    // After an import: Undo still names and takes back that import.
    ASSERT_EQ(ImportAudioFile(&goodSpec, false, false, true, 0, true), noErr);
    const UInt16 number = gCurrentTrack->number;
    EXPECT_EQ(ImportAudioFile(&alawSpec, false, false, true, 0, true), kUnsupportedCompressedErr);
    ASSERT_TRUE(CanUndo());
    EXPECT_EQ(GetUndoKind(), 59);
    UndoCommand();
    const TrackRecord* gone = GetTrackRecordByNumber(number);
    EXPECT_TRUE(!gone || !RegionsOf(gone));
    EXPECT_GE(FindAudioFileEntry(&goodSpec, 0), 0) << "the redo plays from the entry";
    RedoCommand();
    ASSERT_NE(GetTrackRecordByNumber(number), nullptr);
    EXPECT_NE(RegionsOf(GetTrackRecordByNumber(number)), nullptr);
}

TEST_F(RegionPlayback, AFilePastedAtTheCursorReplacesWhatTheAudioTrackHeldThere)
{
    const fs::path a = Sox("Bed.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 2 sine 220", nullptr);
    const fs::path b = Sox("Hit.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 0.25 sine 880", nullptr);
    const fs::path wide = Sox("Wide.wav", {"-r", "48000", "-b", "16", "-c", "2"}, "synth 0.25 sine 440", nullptr);
    TrackRecord* t = Import(a);
    ASSERT_NE(t, nullptr);
    const UInt16 number = t->number;
    const UInt16 tracks = gCurrentSection->trackCount;
    SetTimeSelectionToPoint(1 + 2 * gPPQ);  // two beats in
    const SInt64 at = RegionFrameOfTick(1 + 2 * gPPQ, 48000.0f);
    ASSERT_GT(at, 0);
    ASSERT_LT(at, 96000 - 12000);

    const FSSpec hit = SpecOf(b);
    ASSERT_EQ(ImportAudioFile(&hit, true, false, true, 0, false), noErr);
    EXPECT_EQ(gCurrentSection->trackCount, tracks);
    Handle list = RegionsOf(GetTrackRecordByNumber(number));
    ASSERT_EQ(CountRegionRecords(list), 3);
    EXPECT_EQ(RegionAt(list, 0)->length, at);
    EXPECT_EQ(RegionAt(list, 1)->length, 12000);
    EXPECT_EQ(RegionAt(list, 1)->fileIndex, FindAudioFileEntry(&hit, 0));
    EXPECT_EQ(RegionAt(list, 2)->length, 96000 - at - 12000);
    // What follows plays on from where it was in the file.
    EXPECT_EQ(RegionAt(list, 2)->fileOffset, RegionAt(list, 0)->fileOffset + static_cast<UInt32>(at + 12000) * 2);
    EXPECT_EQ(std::string(GetTrackRecordByNumber(number)->name, 3), "Bed");

    // A file of another channel count does not go into the track.
    const FSSpec wideSpec = SpecOf(wide);
    EXPECT_EQ(ImportAudioFile(&wideSpec, true, false, true, 0, false), kDifferingFormatsErr);
    EXPECT_EQ(CountRegionRecords(RegionsOf(GetTrackRecordByNumber(number))), 3);

    // A file opened (or dropped) while the audio track is current is pasted the same way; the
    // song stays the one open.
    SetTimeSelectionToPoint(1);
    RequestOpenDocument(&hit, 0, false);
    list = RegionsOf(GetTrackRecordByNumber(number));
    ASSERT_EQ(CountRegionRecords(list), 4);
    EXPECT_EQ(RegionAt(list, 0)->length, 12000);
    EXPECT_EQ(gCurrentSection->trackCount, tracks);
}

TEST_F(RegionPlayback, ASongOfOneTrackTakesTheTempoOfAFileOfEightBeats)
{
    struct Case {
        const char* seconds;
        UInt16 tempo;  // tenths of BPM; 0: the song keeps its own
    };
    // Eight beats in 3 s are 160 BPM; in 2.5 s 192; in 1.6 s 300, halved to 150; 1.5 s would be
    // 320, no tempo of a loop.
    for (const Case& c : {Case{"3", 1600}, Case{"2.5", 1920}, Case{"1.6", 1500}, Case{"1.5", 0}}) {
        SCOPED_TRACE(c.seconds);
        ResetEngineForTest();
        ClearAudioFileTable();
        ASSERT_EQ(gCurrentSection->trackCount, 1);
        const UInt16 before = gCurrentSection->tempo;
        const fs::path p = Sox(std::string("Beat") + c.seconds + ".wav", {"-r", "48000", "-b", "16", "-c", "1"},
                               std::string("synth ") + c.seconds + " sine 220", nullptr);
        ASSERT_NE(Import(p), nullptr);
        EXPECT_EQ(gCurrentSection->tempo, c.tempo ? c.tempo : before);
    }
    // With a second track the song keeps its tempo.
    const UInt16 kept = gCurrentSection->tempo;
    ASSERT_NE(Import(Sox("Beat3b.wav", {"-r", "48000", "-b", "16", "-c", "1"}, "synth 3 sine 220", nullptr)), nullptr);
    EXPECT_EQ(gCurrentSection->tempo, kept);
}

// A record-armed track that plays its regions keeps the format its halves were made for when its
// monitored input has another: a float input on a 16-bit stream would overrun the halves.
TEST_F(RegionPlayback, AnArmedTrackThatPlaysRegionsKeepsItsStreamFormatUnderAMonitoredInput)
{
    const fs::path p = Sox("armed.wav", {"-r", "48000", "-b", "16", "-c", "2"}, "synth 1 sine 300", nullptr);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    t->flags |= kTrackArmed;
    StreamChannel s(16);
    ASSERT_EQ(OpenRegionStream(&s.c, t->audio.get(), 0), noErr);
    s.c.section = gCurrentSectionHandle;
    s.c.trackNumber = t->number;
    gEngineChannels[0] = &s.c;
    gEngineChannelCount = 1;
    AudioDriver* savedList = gAudioDriverList;
    AudioDriver* savedNext = gPortAudioDriver.next;
    const UInt32 savedFlags = gPortAudioDriver.flags;
    const bool savedMonitoring = gInputMonitoring;
    gPortAudioDriver.flags |= kDriverHasInputs | kDriverHasOutputs;
    gPortAudioDriver.next = nullptr;
    gAudioDriverList = &gPortAudioDriver;
    gInputMonitoring = true;
    RecordStream input;
    input.driverId = gPortAudioDriver.id;
    input.section = gCurrentSectionHandle;
    input.trackNumber = t->number;
    input.monitoring = 1;
    input.channels = 2;
    input.sampleBits = 32;
    gRecordStreams = &input;
    RunBuildContext run;
    EXPECT_EQ(BuildRecordChannels(&run), noErr);
    EXPECT_EQ(s.c.processBits, 16);
    EXPECT_EQ(s.c.streamChannels, 2);
    // The worker's next refill writes what the halves hold.
    ASSERT_EQ(RefillRegionHalf(&s.c, 0, s.c.sourceHalf[0], 0), noErr);
    // The input still goes somewhere: the driver packs it without an error (an error here stops
    // the play with a dialog).
    std::vector<float> device(2 * 64, 0.25f);
    EXPECT_EQ(CaptureInterleavedInput(&input, device.data(), true, 2, 64), noErr);
    FreeRecordStreamBlocks(&input);
    gRecordStreams = nullptr;
    gAudioDriverList = savedList;
    gPortAudioDriver.next = savedNext;
    gPortAudioDriver.flags = savedFlags;
    gInputMonitoring = savedMonitoring;
    gEngineChannels[0] = nullptr;
    gEngineChannelCount = 0;
}

// The Sequence window's Audio lane reads the waveform straight from the files: the low and high
// sample of each channel per column, whatever the file's byte order, depth or sample type; a
// stereo file keeps its channels apart, and columns past the audio hold nothing.
TEST_F(RegionPlayback, TheAudioLaneReadsEachColumnsLowAndHighSampleFromTheFiles)
{
    struct Case {
        const char* name;
        std::vector<std::string> format;
    } cases[] = {
        {"Wave16.wav", {"-r", "44100", "-b", "16", "-c", "2"}},
        {"Wave24.wav", {"-r", "44100", "-b", "24", "-c", "2"}},
        {"Float.wav", {"-r", "44100", "-e", "floating-point", "-b", "32", "-c", "2"}},
        {"Aiff16.aiff", {"-r", "44100", "-b", "16", "-c", "2"}},
        {"Wave8.wav", {"-r", "44100", "-b", "8", "-e", "unsigned-integer", "-c", "2"}},
    };
    for (const Case& c : cases) {
        // Left: a sine at half scale; right: silence.
        const fs::path p = Sox(c.name, c.format, "synth 0.1 sine 441 vol 0.5 remix 1 0", nullptr);
        TrackRecord* t = Import(p);
        ASSERT_NE(t, nullptr) << c.name;
        const SInt64 frames = 4410;
        std::vector<WaveColumn> columns;
        ASSERT_TRUE(ReadWaveColumns(t->audio.get(), {0, frames / 2, frames, frames + 1000}, &columns)) << c.name;
        ASSERT_EQ(columns.size(), 3u);
        for (int i = 0; i < 2; ++i) {
            const WaveColumn& w = columns[static_cast<size_t>(i)];
            ASSERT_TRUE(w.any) << c.name << " column " << i;
            EXPECT_NEAR(w.high[0], 16384, 400) << c.name << " column " << i;
            EXPECT_NEAR(w.low[0], -16384, 400) << c.name << " column " << i;
            EXPECT_NEAR(w.high[1], 0, 300) << c.name << " column " << i << ": the right channel is silent";
            EXPECT_NEAR(w.low[1], 0, 300) << c.name << " column " << i;
        }
        EXPECT_FALSE(columns[2].any) << c.name << ": past the audio";
    }
}

namespace {

std::vector<float> SoxSamples(const fs::path& p)
{
    const fs::path raw = Folder() / (p.filename().string() + ".read.f32");
    EXPECT_EQ(velto::test::RunCommand({"sox", p.string(), "-t", "f32", "-e", "floating-point", raw.string()}), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> v;
    float f;
    while (in.read(reinterpret_cast<char*>(&f), 4)) v.push_back(f);
    return v;
}

std::string EntryPath(const AudioFileEntry* e)
{
    FSSpec spec{};
    Boolean changed = false;
    if (!e || !e->alias || ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(e->alias), &spec, &changed) != noErr) return {};
    return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
}

}  // namespace

// A bundle carries the song's audio files: opened where the files are not, it unpacks each one
// beside itself (WAV and AIFF sources alike, as files the readers take, with the same samples),
// its regions play them, and the song is untitled so that its next save asks for a name. A
// bundle cut short opens its song with the files it could not unpack left missing.
TEST_F(RegionPlayback, ABundleCarriesTheSongsAudioFilesAndUnpacksThemBesideItself)
{
    std::vector<float> wavSamples, aiffSamples;
    const fs::path wav = Sox("Strings.wav", {"-r", "48000", "-b", "16", "-c", "2"}, "synth 0.3 sine 220", &wavSamples);
    const fs::path aiff = Sox("Bass.aiff", {"-r", "48000", "-b", "24", "-c", "1"}, "synth 0.2 sine 110", &aiffSamples);
    ASSERT_NE(Import(wav), nullptr);
    ASSERT_NE(Import(aiff), nullptr);
    ASSERT_EQ(gAudioFileCount, 2u);
    const fs::path made = Folder() / "made";
    fs::create_directories(made);
    const fs::path bundle = made / "Trip.bndl";
    const FSSpec spec = SpecOf(bundle);
    ASSERT_EQ(WriteBundle(&spec), noErr);
    ClearAudioFileTable();

    // Elsewhere, without the files.
    const fs::path away = Folder() / "away";
    fs::remove_all(away);
    fs::create_directories(away);
    fs::rename(bundle, away / "Trip.bndl");
    fs::rename(wav, made / "Strings.wav");
    fs::rename(aiff, made / "Bass.aiff");
    const FSSpec moved = SpecOf(away / "Trip.bndl");
    ASSERT_EQ(ReadSongFile(&moved), noErr);
    EXPECT_EQ(gBundleTitle, "Trip");
    ASSERT_EQ(gAudioFileCount, 2u);
    const std::vector<float>* want[] = {&wavSamples, &aiffSamples};
    for (UInt32 i = 0; i < 2; ++i) {
        const AudioFileEntry* e = AudioFileEntryAt(i);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->openFile, nullptr) << i;
        EXPECT_FALSE(e->flags & kAudioFileSkip) << i;
        const std::string path = EntryPath(e);
        EXPECT_EQ(fs::path(path).parent_path(), away) << path;
        const std::vector<float> got = SoxSamples(path);
        ASSERT_EQ(got.size(), want[i]->size()) << path;
        EXPECT_TRUE(SameSamples(got, 0, *want[i], 0, got.size(), 1e-6f)) << path;
    }
    ClearAudioFileTable();

    // Cut off inside the second file: the song opens, the first file is unpacked, the second
    // entry is left without a file, and nothing half-written stays behind.
    std::vector<UInt8> bytes;
    {
        std::ifstream in(away / "Trip.bndl", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path cut = Folder() / "cut";
    fs::remove_all(cut);
    fs::create_directories(cut);
    {
        std::ofstream out(cut / "Cut.bndl", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() - 2000));
    }
    const UInt32 reports = gSongErrorReports;
    const FSSpec cutSpec = SpecOf(cut / "Cut.bndl");
    ASSERT_EQ(ReadSongFile(&cutSpec), noErr);
    EXPECT_EQ(gSongErrorReports, reports + 1);
    EXPECT_NE(AudioFileEntryAt(0)->openFile, nullptr);
    EXPECT_EQ(AudioFileEntryAt(1)->openFile, nullptr);
    size_t files = 0;
    for (const auto& f : fs::directory_iterator(cut)) files += f.path().extension() != ".bndl";
    EXPECT_EQ(files, 1u);
}

// The Links dialog's list and texts: imported files are listed in table order (a song without
// any offers no dialog), sizes read as the dialog shows them, and a file of another format is
// refused with both formats named.
TEST_F(RegionPlayback, TheLinksListNamesTheSongsFilesAndTheirSizesAndRefusals)
{
    EXPECT_EQ(CountLinkedAudioFiles(), 0);
    const fs::path a = Sox("One.wav", {"-r", "44100", "-b", "16", "-c", "2"}, "synth 0.1 sine 220", nullptr);
    const fs::path b = Sox("Two.aiff", {"-r", "48000", "-b", "24", "-c", "1"}, "synth 0.1 sine 110", nullptr);
    ASSERT_NE(Import(a), nullptr);
    ASSERT_NE(Import(b), nullptr);
    EXPECT_EQ(LinkedAudioFileEntries(), (std::vector<UInt32>{0, 1}));

    struct Case {
        UInt64 bytes;
        const char* text;
    };
    for (const Case& c : {Case{1572864, "1.5MB"}, Case{1048576, "1024KB"}, Case{1000, "1000"}, Case{1025, "1KB"},
                          Case{3 * 1048576, "3MB"}, Case{0, "0"}})
        EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(ReplacementWarning(44100, 16, 2, 48000, 16, 2),
              "New file is not a suitable replacement because:\n\nOriginal rate = 44100.000000, original bit size = 16, "
              "original channels = 2\n     New rate = 48000.000000,      new bit size = 16,      new channels = 2");
}
