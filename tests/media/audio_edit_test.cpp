// The Edit > Audio commands on an imported file: what the track plays afterwards (through the
// engine's region stream), against sox where sox does the same; Undo bringing back the source,
// which no edit ever writes to; a full disk leaving the track as it was.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/EngineChannel.h"
#include "audio/RegionStream.h"
#include "audio/RunControl.h"
#include "editors/sequence/EditTargets.h"
#include "media/AudioEdits.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/AudioStretch.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "media/AudioFileSweep.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/FileAliases.h"
#include "shell/FileLayer.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/media/audio_file_fixture.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
using velto::test::SpecOf;

namespace {

fs::path Folder(const char* name)
{
    const fs::path f = velto::test::TestHome() / name;
    fs::create_directories(f);
    return f;
}

// Runs sox; fails the test when it fails.
void Sox(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"sox"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(velto::test::RunCommand(argv), 0);
}

// A file's samples as sox reads them (full scale 1.0, interleaved).
std::vector<float> Samples(const fs::path& p)
{
    const fs::path raw = p.string() + ".f32";
    EXPECT_EQ(velto::test::RunCommand({"sox", p.string(), "-t", "f32", "-e", "floating-point", raw.string()}), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> v;
    float f;
    while (in.read(reinterpret_cast<char*>(&f), 4)) v.push_back(f);
    return v;
}

// A 16-bit WAV of the given samples.
fs::path WavOf(const std::string& name, const std::vector<SInt16>& samples, int channels)
{
    const fs::path raw = Folder("edits") / (name + ".raw");
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    const fs::path wav = Folder("edits") / name;
    Sox({"-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c", std::to_string(channels), raw.string(), wav.string()});
    return wav;
}

Handle RegionsOf(const TrackRecord* t)
{
    Handle a = t ? t->audio.get() : nullptr;
    return a ? GetBlockSlot(a, kAudioStateRegions) : nullptr;
}

// What the track plays from its start, `frames` frames of it (the engine's 16-bit path: exact
// for 16-bit files), interleaved at full scale 1.0.
std::vector<float> Played(const TrackRecord* t, SInt64 frames)
{
    EngineChannel c;
    c.frames = 256;
    c.processBits = 16;
    c.sampleRate = 48000.0f;
    std::vector<float> heard;
    if (OpenRegionStream(&c, t->audio.get(), 0) != noErr) {
        ADD_FAILURE() << "no stream";
        return heard;
    }
    const SInt32 channels = c.streamChannels;
    for (UInt32 half = 0; static_cast<SInt64>(heard.size()) < frames * channels; half ^= 1) {
        const auto* s = static_cast<const SInt16*>(c.sourceHalf[half]);
        for (UInt32 i = 0; i < c.regionStream->halfFrames * static_cast<UInt32>(channels); ++i) heard.push_back(s[i] / 32768.0f);
        RefillRegionHalf(&c, half, c.sourceHalf[half], 0);
    }
    heard.resize(static_cast<size_t>(frames * channels));
    ReleaseRegionStream(&c);
    for (void*& h : c.sourceHalf) {
        FreeLockedBuffer(h);
        h = nullptr;
    }
    return heard;
}

::testing::AssertionResult Near(const std::vector<float>& got, const std::vector<float>& want, float tolerance)
{
    if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " samples for " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure() << "sample " << i << ": " << got[i] << " for " << want[i];
    return ::testing::AssertionSuccess();
}

std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class AudioEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAudioForTest();
        ASSERT_EQ(SetUndoLevels(4), noErr);
        folder_ = Folder("edited");
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ASSERT_EQ(NativePathNameToFSSpec(folder_.c_str(), &gDocAudioFolder, 0), noErr);
        gAudioFolder = FSSpec{};
    }
    void TearDown() override
    {
        SetFileFailureHook(nullptr);
        ResetUndoTask();
        ClearAudioFileTable();
        gDocAudioFolder = FSSpec{};
        gAudioFolder = FSSpec{};
    }
    TrackRecord* Import(const fs::path& p)
    {
        // A cleared table forgets the folder new files go to.
        EXPECT_EQ(NativePathNameToFSSpec(folder_.c_str(), &gDocAudioFolder, 0), noErr);
        const FSSpec spec = SpecOf(p);
        EXPECT_EQ(ImportAudioFile(&spec, false, false, true, 0, false), noErr) << p;
        TrackSet set{};
        TrackSetAdd(set, gCurrentTrack->number);
        set.first = set.last = static_cast<UInt8>(gCurrentTrack->number);
        gTrackSelection = set;
        return gCurrentTrack;
    }
    // The time selection over frames [a, b) of the 48 kHz track.
    static void Select(SInt64 a, SInt64 b)
    {
        const SInt64 base = TicksToSamples(1, 48000.0f);
        SetTimeSelectionFromSamples(base + a, base + b, 48000.0f);
    }
    fs::path folder_;
};

}  // namespace

// Each command over the whole of a file of noise plays what sox makes of the same file.
TEST_F(AudioEdits, ReverseNormalizeFadeAndScalePlayWhatSoxMakes)
{
    const fs::path noise = Folder("edits") / "noise.wav";
    Sox({"-n", "-r", "48000", "-b", "16", "-c", "2", noise.string(), "synth", "0.5", "whitenoise", "vol", "0.4"});
    const std::vector<float> source = Samples(noise);
    const SInt64 n = static_cast<SInt64>(source.size() / 2);
    struct Case {
        const char* what;
        std::function<OSErr()> edit;
        std::vector<std::string> soxEffect;
        float tolerance;
    };
    const Case cases[] = {
        {"Reverse", ReverseTrack, {"reverse"}, 0.0f},
        {"Normalize to 100 %", [] { return NormalizeTrack(100, false); }, {"norm"}, 2.0f / 32768},
        {"Scale Amplitude by 50 %", [] { return ScaleTrack(50); }, {"vol", "0.5"}, 1.0f / 32768},
        {"a linear Fade Out", [] { return FadeTrack(2, 100, 0); }, {"fade", "t", "0", std::to_string(n) + "s", std::to_string(n) + "s"},
         2.0f / 32768},
        {"Phase Invert", PhaseInvertTrack, {"vol", "-1"}, 1.0f / 32768},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearAudioFileTable();
        const std::vector<UInt8> before = velto::test::ReadBytes(noise);
        TrackRecord* t = Import(noise);
        ASSERT_NE(t, nullptr);
        Select(0, n);
        ASSERT_TRUE(DoUndoableTrackEdit([] { BeginUndoTask(34); }));
        ASSERT_EQ(k.edit(), noErr);
        const fs::path want = Folder("edits") / "want.wav";
        std::vector<std::string> args{noise.string(), want.string()};
        args.insert(args.end(), k.soxEffect.begin(), k.soxEffect.end());
        Sox(args);
        EXPECT_TRUE(Near(Played(gCurrentTrack, n), Samples(want), k.tolerance));
        // The new audio is a file of its own; the source is as it was.
        EXPECT_EQ(velto::test::ReadBytes(noise), before);
        ASSERT_EQ(FilesIn(folder_).size(), 1u);
        const AudioRegion* r = RegionAt(RegionsOf(gCurrentTrack), 0);
        EXPECT_TRUE(r->flags & kRegionTemporaryFile);
        EXPECT_TRUE(AudioFileEntryAt(r->fileIndex)->flags & kAudioFileTemporary);

        // Undo plays the source again; once nothing can bring the edit back, its file goes.
        UndoCommand();
        EXPECT_TRUE(Near(Played(gCurrentTrack, n), source, 0.0f));
        ResetUndoTask();
        SweepAudioFiles();
        EXPECT_TRUE(FilesIn(folder_).empty());
    }
}

// Normalizing a 16-bit selection whose peak is 16384: the peak reaches 32767 on both sides and
// the rest scales with it, rounded half away from zero; the parts outside the selection and a
// gap inside it stay as they were. Already at the target, nothing is written.
TEST_F(AudioEdits, NormalizeScalesThePeakToFullScaleAndKeepsGapsAndWhatLiesOutside)
{
    std::vector<SInt16> s(4000, 100);
    s[1000] = 16384;
    s[1001] = -16384;
    s[1002] = 8192;
    s[1003] = -3;
    const fs::path p = WavOf("peak.wav", s, 1);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    // A gap over [2000, 2500).
    Handle list = RegionsOf(t);
    SInt32 closeUp = 0;
    ASSERT_EQ(RemoveRegionRange(list, &closeUp, 2000, 2500, true), noErr);
    SetBlockSlot(t->audio.get(), kAudioStateRegions, RebuildRegionList(list, false));
    Select(500, 3000);
    ASSERT_EQ(NormalizeTrack(100, false), noErr);
    const std::vector<float> heard = Played(gCurrentTrack, 4000);
    auto at = [&](size_t i) { return static_cast<int>(std::lround(heard[i] * 32768)); };
    EXPECT_EQ(at(1000), 32767);
    EXPECT_EQ(at(1001), -32767);
    EXPECT_EQ(at(1002), 16384);  // 16383.5
    EXPECT_EQ(at(1003), -6);     // -5.99...
    EXPECT_EQ(at(499), 100);
    EXPECT_EQ(at(500), 200);
    EXPECT_EQ(at(2200), 0);
    EXPECT_EQ(at(3000), 100);
    SInt64 start = 0, end = 0;
    const SInt32 gap = FindRegionAtTime(RegionsOf(gCurrentTrack), 2200, &start, &end);
    ASSERT_GE(gap, 0);
    EXPECT_TRUE(RegionAt(RegionsOf(gCurrentTrack), gap)->flags & kRegionHidden);
    EXPECT_EQ(start, 2000);
    EXPECT_EQ(end, 2500);
    // Once more: at the target already.
    EXPECT_EQ(NormalizeTrack(100, false), kNothingToDoErr);
    EXPECT_EQ(ScaleTrack(100), kNothingToDoErr);
    // Combine writes the gap as silence into one region.
    ASSERT_EQ(CombineTrackRegions(), noErr);
    ASSERT_EQ(FindRegionAtTime(RegionsOf(gCurrentTrack), 2200, &start, &end), FindRegionAtTime(RegionsOf(gCurrentTrack), 600, &start, &end));
    EXPECT_EQ(start, 500);
    EXPECT_EQ(end, 3000);
    EXPECT_EQ(Played(gCurrentTrack, 4000), heard);
}

// A disk that fills while the new file is written: the error comes back, the new file goes and
// the track plays what it played before.
TEST_F(AudioEdits, AFullDiskLeavesTheTrackAndNoNewFile)
{
    const fs::path noise = Folder("edits") / "full.wav";
    Sox({"-n", "-r", "48000", "-b", "16", "-c", "1", noise.string(), "synth", "1", "whitenoise", "vol", "0.4"});
    TrackRecord* t = Import(noise);
    ASSERT_NE(t, nullptr);
    const std::vector<float> before = Played(t, 48000);
    Select(1000, 40000);
    SInt32 writes = 0;
    // The second block of samples written to the new file finds the disk full (the layer asks
    // about reads as well: only the new file's count).
    const std::string into = folder_.string() + "/";
    SetFileFailureHook([&](FileOperation op, const std::string& path, SInt32 count) -> UInt32 {
        const bool block = op == FileOperation::Write && count >= 4096 && path.starts_with(into);
        return block && ++writes > 1 ? UInt32(kPlatformDiskFull) : 0u;
    });
    for (const auto& edit : std::vector<std::function<OSErr()>>{ReverseTrack, [] { return ScaleTrack(50); }}) {
        writes = 0;
        EXPECT_NE(edit(), noErr);
        EXPECT_TRUE(FilesIn(folder_).empty());
        EXPECT_EQ(Played(gCurrentTrack, 48000), before);
        EXPECT_EQ(CountRegionRecords(RegionsOf(gCurrentTrack)), 1);
    }
}

// Create Gaps, Resample and Remove Silence change the length or the sounding parts as asked.
TEST_F(AudioEdits, GapsResamplingAndSilence)
{
    // 48000 frames of a constant level.
    const fs::path p = WavOf("flat.wav", std::vector<SInt16>(48000, 1000), 1);
    // A 0.1 s period, 20 % fades, half of the rest sounding: 4800 = 960 + 960 + 1440 + 1440.
    const GapPeriod g = ComputeGapPeriod(0.1f, 48000, 50, 20);
    EXPECT_EQ(g.period, 4800);
    EXPECT_EQ(g.fade, 960);
    EXPECT_EQ(g.sound, 1440);
    EXPECT_EQ(g.silent, 1440);
    struct Case {
        const char* what;
        std::function<OSErr()> edit;
        SInt64 length;                     // of the track afterwards
        std::vector<std::pair<SInt64, int>> heard;  // frame, 16-bit value
    };
    const Case cases[] = {
        {"gaps keeping the length", [] { return CreateGapsTrack(0.1f, 50, 20, true); }, 48000,
         {{0, 0}, {480, 500}, {960, 1000}, {2399, 1000}, {3840, 0}, {4800 + 1500, 1000}}},
        {"gaps that lengthen the selection", [] { return CreateGapsTrack(0.1f, 50, 20, false); }, 48000,
         {{960, 1000}, {3359, 1}, {3400, 0}, {4799, 0}, {4800 + 1500, 1000}}},
        {"resampled to twice the length", [] { return ResampleSelection(0.5); }, 48000, {{0, 1000}, {30000, 1000}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearAudioFileTable();
        TrackRecord* t = Import(p);
        ASSERT_NE(t, nullptr);
        Select(0, 24000);
        ASSERT_EQ(k.edit(), noErr);
        const std::vector<float> heard = Played(gCurrentTrack, 48000);
        for (auto [frame, value] : k.heard)
            EXPECT_EQ(std::lround(heard[static_cast<size_t>(frame)] * 32768), value) << "frame " << frame;
    }

    // A quiet stretch longer than the spacing is hidden; a shorter one stays.
    std::vector<SInt16> s(48000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<SInt16>(i % 2 ? 8000 : -8000);
    for (size_t i = 10000; i < 30000; ++i) s[i] = static_cast<SInt16>(i % 2 ? 1 : -1);  // 0.42 s
    for (size_t i = 35000; i < 36000; ++i) s[i] = 0;                                   // 0.02 s
    ClearAudioFileTable();
    TrackRecord* t = Import(WavOf("quiet.wav", s, 1));
    ASSERT_NE(t, nullptr);
    Select(0, 48000);
    ASSERT_EQ(RemoveSilenceTrack(0.001f, 0.15f), noErr);
    const std::vector<float> heard = Played(gCurrentTrack, 48000);
    SInt64 start = 0, end = 0;
    Handle list = RegionsOf(gCurrentTrack);
    const SInt32 i = FindRegionAtTime(list, 20000, &start, &end);
    ASSERT_GE(i, 0);
    EXPECT_TRUE(RegionAt(list, i)->flags & kRegionHidden);
    EXPECT_NEAR(static_cast<double>(start), 10000, 2);
    EXPECT_NEAR(static_cast<double>(end), 30000, 2);
    EXPECT_EQ(heard[20001], 0.0f);
    EXPECT_FALSE(RegionAt(list, FindRegionAtTime(list, 35500, &start, &end))->flags & kRegionHidden);
}

// Split Stereo: each channel plays on a mono track of its own, with the source's gap where it
// lay; the source keeps no audio; Undo takes the new tracks away and gives the source back.
TEST_F(AudioEdits, SplitStereoMakesAMonoTrackOfEachChannel)
{
    std::vector<SInt16> s;
    for (int i = 0; i < 6000; ++i) {
        s.push_back(static_cast<SInt16>(i));
        s.push_back(static_cast<SInt16>(-i));
    }
    TrackRecord* t = Import(WavOf("split.wav", s, 2));
    ASSERT_NE(t, nullptr);
    const UInt32 source = t->number;
    Handle list = RegionsOf(t);
    SInt32 closeUp = 0;
    ASSERT_EQ(RemoveRegionRange(list, &closeUp, 1000, 2000, true), noErr);
    SetBlockSlot(t->audio.get(), kAudioStateRegions, RebuildRegionList(list, false));
    const UInt16 tracks = gCurrentSection->trackCount;
    ASSERT_EQ(DoUndoableEditAllTracks([] { BeginUndoTask(42); }), noErr);
    ASSERT_EQ(SplitStereoTrack(), noErr);
    ASSERT_EQ(gCurrentSection->trackCount, tracks + 2);
    EXPECT_EQ(RegionsOf(GetTrackRecordByNumber(source)), nullptr);
    int sign = 1;
    for (const char* name : {"split L", "split R"}) {
        SCOPED_TRACE(name);
        const TrackRecord* mono = nullptr;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (const TrackRecord* r = GetNthTrackRecord(i); r && std::string(r->name, std::strlen(name)) == name) mono = r;
        ASSERT_NE(mono, nullptr);
        const std::vector<float> heard = Played(mono, 6000);
        for (int f : {0, 999, 1000, 1999, 2000, 5999}) {
            const int want = f >= 1000 && f < 2000 ? 0 : sign * f;
            EXPECT_EQ(std::lround(heard[static_cast<size_t>(f)] * 32768), want) << "frame " << f;
        }
        sign = -1;
    }
    UndoCommand();
    EXPECT_EQ(gCurrentSection->trackCount, tracks);
    ASSERT_NE(RegionsOf(GetTrackRecordByNumber(source)), nullptr);
    EXPECT_EQ(Played(GetTrackRecordByNumber(source), 10).size(), 20u);
}

// Cross Fade over the junction of two takes: the first goes on through its file fading out,
// the second starts as early from its own file fading in. One take alone changes nothing.
TEST_F(AudioEdits, CrossFadeMixesTheTakesOnBothSidesOfTheJunction)
{
    TrackRecord* t = Import(WavOf("first.wav", std::vector<SInt16>(6000, 1000), 1));
    ASSERT_NE(t, nullptr);
    Select(2000, 4000);
    ASSERT_EQ(CrossFadeTrack(1.0, false, 1.0, false), noErr);
    EXPECT_EQ(CountRegionRecords(RegionsOf(gCurrentTrack)), 1);
    // The second take from frame 3000 on, 3000 frames into its file.
    const FSSpec second = SpecOf(WavOf("second.wav", std::vector<SInt16>(6000, -2000), 1));
    ASSERT_EQ(LayAudioFileIntoTrack(&second, 0, 3000, 3000, false), noErr);
    ASSERT_EQ(CountRegionRecords(RegionsOf(gCurrentTrack)), 2);
    Select(2000, 4000);
    struct Case {
        double outExponent;
        bool outReverse;
        std::vector<std::pair<SInt64, int>> heard;
    };
    for (const Case& k : {Case{1.0, false, {{1999, 1000}, {2000, 1000}, {3000, -500}, {3500, -1250}, {4000, -2000}}},
                          Case{2.0, false, {{2000, 1000}, {3000, -750}}}, Case{2.0, true, {{3000, -250}}}}) {
        SCOPED_TRACE(k.outExponent);
        Select(2000, 4000);
        ASSERT_TRUE(DoUndoableTrackEdit([] { BeginUndoTask(43); }));
        ASSERT_EQ(CrossFadeTrack(k.outExponent, k.outReverse, 1.0, false), noErr);
        const std::vector<float> heard = Played(gCurrentTrack, 6000);
        for (auto [frame, value] : k.heard)
            EXPECT_EQ(std::lround(heard[static_cast<size_t>(frame)] * 32768), value) << "frame " << frame;
        UndoCommand();
    }
}

// A scrub that turns round plays the track backwards from where the pointer is: the frames
// before it, last first, then silence once the start is passed.
TEST_F(AudioEdits, ARegionStreamPlayedBackwardsGivesTheFramesInReverse)
{
    std::vector<SInt16> ramp(6000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<SInt16>(i);
    TrackRecord* t = Import(WavOf("ramp.wav", ramp, 1));
    ASSERT_NE(t, nullptr);
    EngineChannel c;
    c.frames = 256;
    c.processBits = 16;
    c.sampleRate = 48000.0f;
    ASSERT_EQ(OpenRegionStream(&c, t->audio.get(), 0), noErr);
    ASSERT_EQ(RestartRegionStreamAt(&c, 3000, true), noErr);
    std::vector<int> heard;
    for (UInt32 half = 0; half < 2; ++half) {
        RefillRegionHalf(&c, half, c.sourceHalf[half], 0);
        const auto* s = static_cast<const SInt16*>(c.sourceHalf[half]);
        for (UInt32 i = 0; i < c.regionStream->halfFrames; ++i) heard.push_back(s[i]);
    }
    ASSERT_GT(heard.size(), 3100u);
    for (int i : {0, 1, 1000, 2999}) EXPECT_EQ(heard[static_cast<size_t>(i)], 2999 - i) << i;
    EXPECT_EQ(heard[3000], 0);
    EXPECT_EQ(heard[3100], 0);
    // Forwards again from there.
    ASSERT_EQ(RestartRegionStreamAt(&c, 3000, false), noErr);
    RefillRegionHalf(&c, 0, c.sourceHalf[0], 0);
    EXPECT_EQ(static_cast<const SInt16*>(c.sourceHalf[0])[0], 3000);
    EXPECT_EQ(static_cast<const SInt16*>(c.sourceHalf[0])[10], 3010);
    ReleaseRegionStream(&c);
    for (void*& h : c.sourceHalf) {
        FreeLockedBuffer(h);
        h = nullptr;
    }
}

// Extract Timing: a note at each hit that stands out of the audio around it, none in audio that
// stays at or below the silence threshold.
TEST_F(AudioEdits, ExtractTimingPutsANoteAtEachHit)
{
    gCurrentSection->tempo = 1200;
    std::vector<SInt16> s(96000);
    UInt32 noise = 1;
    for (auto& v : s) {
        noise = noise * 1103515245u + 12345u;
        v = static_cast<SInt16>(static_cast<SInt32>((noise >> 16) % 2001) - 1000);
    }
    const std::vector<SInt64> hits = {12000, 36000, 60000, 84000};
    for (SInt64 h : hits)
        for (SInt64 i = 0; i < 200; ++i) s[static_cast<size_t>(h + i)] = static_cast<SInt16>(i % 2 ? 24000 : -24000);
    TrackRecord* t = Import(WavOf("hits.wav", s, 1));
    ASSERT_NE(t, nullptr);
    const UInt32 audio = t->number;
    Select(0, 96000);
    const UInt32 destination = gCurrentSection->trackCount;
    ASSERT_EQ(ExtractTimingTrack(destination, 0.0008f), noErr);
    auto notes = [&] {
        std::vector<std::pair<SInt32, int>> found;
        const TrackRecord* d = GetTrackRecordByNumber(static_cast<UInt16>(destination));
        Handle h = d ? d->events.get() : nullptr;
        for (auto* e = h ? reinterpret_cast<SeqEvent*>(*h) : nullptr; e && UInt32(e->tick) != 0; e = NextEventPtr(e))
            if ((e->status & 0xF0) == 0x90) found.emplace_back(SInt32(UInt32(e->tick)), e->data[0]);
        return found;
    };
    const auto found = notes();
    ASSERT_EQ(found.size(), hits.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_NEAR(found[i].first, RegionTickOfFrame(hits[i], 48000.0f), 4) << i;
        EXPECT_EQ(found[i].second, 60);
    }
    // Below the threshold nothing counts.
    SelectTrackNumber(audio);
    ASSERT_EQ(ExtractTimingTrack(destination + 1, 1.0f), noErr);
    EXPECT_EQ(GetTrackRecordByNumber(static_cast<UInt16>(destination + 1)), nullptr);
}

namespace {

// The frequency of a steady tone over samples [from, to): rising zero crossings per second.
double ToneFrequency(const std::vector<float>& s, size_t from, size_t to)
{
    size_t first = 0, last = 0, rises = 0;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (rises == 0) first = i;
            last = i;
            ++rises;
        }
    return rises > 1 ? 48000.0 * static_cast<double>(rises - 1) / static_cast<double>(last - first) : 0.0;
}

double Level(const std::vector<float>& s, size_t from, size_t to)
{
    float peak = 0;
    for (size_t i = from; i < to && i < s.size(); ++i) peak = std::max(peak, std::abs(s[i]));
    return peak;
}

}  // namespace

// A stretch of half a second of a 440 Hz tone: the new audio is as long as asked with the pitch
// kept (or, for a pitch shift, as long as before at the new pitch); the selection follows; the
// source file is never written; Undo plays the source again, byte for byte.
TEST_F(AudioEdits, StretchingKeepsThePitchAndShiftingKeepsTheLength)
{
    const fs::path tone = Folder("edits") / "tone.wav";
    Sox({"-n", "-r", "48000", "-b", "16", "-c", "1", tone.string(), "synth", "0.5", "sine", "440", "vol", "0.5"});
    const std::vector<UInt8> before = velto::test::ReadBytes(tone);
    struct Case {
        const char* what;
        double factor;
        SInt32 override;
        SInt64 length;      // frames of new audio from the selection's start
        double frequency;
    };
    const Case cases[] = {
        {"twice as long", 2.0, 0, 48000, 440.0},
        {"half as long", 0.5, 0, 12000, 440.0},
        {"a third longer", 4.0 / 3, 0, 32000, 440.0},
        {"three semitones up", 1.0, 3, 24000, 440.0 * std::pow(2.0, 3.0 / 12)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ClearAudioFileTable();
        TrackRecord* t = Import(tone);
        ASSERT_NE(t, nullptr);
        const std::vector<float> source = Played(t, 24000);
        std::vector<UInt8> regions(static_cast<size_t>(GetHandleSize(RegionsOf(t))));
        std::memcpy(regions.data(), *RegionsOf(t), regions.size());
        Select(0, 24000);
        ASSERT_TRUE(DoUndoableEditCurrentTrack(BeginDragUndo));
        double factor = k.factor, semitones = 0;
        ASSERT_EQ(StretchSelectedAudio(&factor, &semitones, StretchRequest{k.factor, 0, k.override}, 31), noErr);
        if (k.override) {
            EXPECT_EQ(factor, 1.0);
            EXPECT_EQ(semitones, 3.0);
        }
        SInt64 a = 0, b = 0;
        GetSelectionInAudioFrames(&a, &b, 48000.0f);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, k.length);
        const std::vector<float> heard = Played(gCurrentTrack, std::max<SInt64>(k.length, 24000) + 2000);
        const size_t n = static_cast<size_t>(k.length);
        EXPECT_NEAR(ToneFrequency(heard, n / 4, n * 3 / 4), k.frequency, k.frequency * 0.01);
        EXPECT_GT(Level(heard, n / 4, n * 3 / 4), 0.3);
        // The tone lasts to the new end.
        for (size_t from = n * 9 / 10; from + 200 <= n; from += 200) EXPECT_GT(Level(heard, from, from + 200), 0.3) << from;
        // What the tone left behind is silence.
        EXPECT_EQ(Level(heard, n, heard.size()), 0.0);
        EXPECT_EQ(velto::test::ReadBytes(tone), before);
        ASSERT_EQ(FilesIn(folder_).size(), 1u);

        UndoCommand();
        ASSERT_EQ(static_cast<size_t>(GetHandleSize(RegionsOf(gCurrentTrack))), regions.size());
        EXPECT_EQ(std::memcmp(*RegionsOf(gCurrentTrack), regions.data(), regions.size()), 0);
        EXPECT_TRUE(Near(Played(gCurrentTrack, 24000), source, 0.0f));
        ResetUndoTask();
        SweepAudioFiles();
    }
}

// Dragging a region's right edge with Option: the region ends where the edge was let go, past
// the file's end if need be, in one Undo step, and the selection is its new range. A gap cannot
// be stretched.
TEST_F(AudioEdits, AStretchedRegionEndsWhereItsEdgeWasLetGo)
{
    const fs::path tone = Folder("edits") / "edge.wav";
    Sox({"-n", "-r", "48000", "-b", "16", "-c", "2", tone.string(), "synth", "0.25", "sine", "300", "vol", "0.5"});
    TrackRecord* t = Import(tone);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(StretchRegionEdge(0, 30000), noErr);
    Handle list = RegionsOf(gCurrentTrack);
    SInt64 start = 0, end = 0;
    ASSERT_GE(FindRegionAtTime(list, 100, &start, &end), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 30000);
    SInt64 a = 0, b = 0;
    GetSelectionInAudioFrames(&a, &b, 48000.0f);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 30000);
    const std::vector<float> heard = Played(gCurrentTrack, 30000);
    EXPECT_NEAR(ToneFrequency(std::vector<float>([&] {
                                  std::vector<float> left;
                                  for (size_t i = 0; i < heard.size(); i += 2) left.push_back(heard[i]);
                                  return left;
                              }()),
                              5000, 25000),
                300.0, 3.0);
    EXPECT_EQ(StretchRegionEdge(5, 40000), paramErr);
    UndoCommand();
    list = RegionsOf(gCurrentTrack);
    ASSERT_GE(FindRegionAtTime(list, 100, &start, &end), 0);
    EXPECT_EQ(end, 12000);
}

// One sample of one channel takes a new value: nothing else changes, the source file is not
// written, and Undo gives the old sample back. A sample in a gap, or one that already holds the
// value, is left alone without a step.
TEST_F(AudioEdits, ASampleEditChangesThatSampleOnly)
{
    std::vector<SInt16> s(2 * 4000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<SInt16>((i % 2 ? -1 : 1) * static_cast<int>(i % 500));
    const fs::path p = WavOf("samples.wav", s, 2);
    const std::vector<UInt8> before = velto::test::ReadBytes(p);
    TrackRecord* t = Import(p);
    ASSERT_NE(t, nullptr);
    Handle list = RegionsOf(t);
    SInt32 closeUp = 0;
    ASSERT_EQ(RemoveRegionRange(list, &closeUp, 3000, 3500, true), noErr);
    SetBlockSlot(t->audio.get(), kAudioStateRegions, RebuildRegionList(list, false));
    const std::vector<float> was = Played(gCurrentTrack, 4000);
    double value = 0, fullScale = 0;
    ASSERT_TRUE(ReadSampleValue(1200, 1, &value, &fullScale));
    EXPECT_EQ(value, -401.0);  // sample 2401 of the interleaved list
    EXPECT_EQ(fullScale, 32768.0);
    Select(10, 20);
    ASSERT_EQ(EditSampleValue(1200, 1, 16384), noErr);
    std::vector<float> want = was;
    want[2 * 1200 + 1] = 0.5f;
    EXPECT_TRUE(Near(Played(gCurrentTrack, 4000), want, 0.0f));
    EXPECT_EQ(velto::test::ReadBytes(p), before);
    // The selection is as it was.
    SInt64 a = 0, b = 0;
    GetSelectionInAudioFrames(&a, &b, 48000.0f);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 20);
    // Past full scale the sample stops at the format's top.
    ASSERT_EQ(EditSampleValue(1201, 0, 40000), noErr);
    want[2 * 1201] = 32767 / 32768.0f;
    EXPECT_TRUE(Near(Played(gCurrentTrack, 4000), want, 0.0f));
    EXPECT_EQ(EditSampleValue(1201, 0, 32767), kEmptyRangeErr);
    EXPECT_EQ(EditSampleValue(3200, 0, 1000), kEmptyRangeErr);
    EXPECT_EQ(EditSampleValue(9000, 0, 1000), kEmptyRangeErr);
    UndoCommand();
    want[2 * 1201] = was[2 * 1201];
    EXPECT_TRUE(Near(Played(gCurrentTrack, 4000), want, 0.0f));
    UndoCommand();
    EXPECT_TRUE(Near(Played(gCurrentTrack, 4000), was, 0.0f));
}

TEST(AudioEditLevels, DecibelsAndFadeCurves)
{
    char text[32];
    FormatDb(0, text, sizeof text);
    EXPECT_STREQ(text, "-oo");
    FormatDb(0.1, text, sizeof text);
    EXPECT_STREQ(text, "-20.000000");
    EXPECT_DOUBLE_EQ(DbToMagnitude(-20), 0.1);
    EXPECT_DOUBLE_EQ(DbToMagnitude(6), 1.0);
    struct Case {
        SInt16 type;
        double from, to, t, gain;
    };
    for (const Case& c : {Case{2, 100, 0, 0, 1.0}, Case{2, 100, 0, 0.5, 0.5}, Case{2, 0, 100, 1, 1.0}, Case{0, 100, 0, 0.5, 0.25},
                          Case{0, 0, 100, 1, 1.0}, Case{1, 0, 100, 0, 0.0}, Case{1, 100, 0, 1, 0.0}}) {
        EXPECT_NEAR(FadeGain(c.type, c.from, c.to, c.t), c.gain, 1e-9) << c.type << " at " << c.t;
    }
}
