// Waveform overviews: the 8-bit reduction of every sample class, the peak and gap pairs a
// computation writes, the column edits, the stored form, the worker's queue, and a track's
// overview following its region edits, saved beside the audio and read back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/Overviews.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "songdb/MixerTable.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/media/audio_file_fixture.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

using Pairs = std::vector<UInt8>;

Pairs PairsOf(Handle block)
{
    const OverviewHeader* h = OverviewHeaderOf(block);
    if (!h) return {};
    return Pairs(OverviewPairs(block), OverviewPairs(block) + 2 * h->pairCount);
}

// A block holding the given pairs.
Handle Block(const Pairs& pairs, SInt16 channels = 1)
{
    Handle b = NewHandleClear(static_cast<Size>(kOverviewHeaderSize + pairs.size()));
    OverviewHeaderOf(b)->channels = channels;
    OverviewHeaderOf(b)->pairCount = static_cast<SInt32>(pairs.size() / 2);
    if (!pairs.empty()) std::memcpy(OverviewPairs(b), pairs.data(), pairs.size());
    return b;
}

// The source of one region over a raw file of samples: at 9600 Hz, 120 BPM and 480 ticks a
// beat, a tick is 10 frames.
OverviewSource RawSource(FileHandle file, OSType format, SInt16 bits, SInt16 channels, SInt64 frames)
{
    OverviewSource s;
    s.format = format;
    s.bits = bits;
    s.channels = channels;
    s.rate = 9600;
    s.tempo.ppq = 480;
    s.tempo.firstTempo = 1200;
    AudioRegion r{};
    r.bytesPerFrame = static_cast<UInt8>(channels * ((bits + 7) / 8));
    r.length = frames;
    s.regions.push_back(r);
    s.files.push_back(file);
    return s;
}

std::vector<UInt8> BigEndian16(const std::vector<SInt16>& samples)
{
    std::vector<UInt8> out;
    for (SInt16 v : samples) {
        out.push_back(static_cast<UInt8>(UInt16(v) >> 8));
        out.push_back(static_cast<UInt8>(v));
    }
    return out;
}

}  // namespace

TEST(Overviews, EverySampleClassReducesToEightBitsAroundOneHundredTwentyEight)
{
    struct Case {
        SampleClass cls;
        SInt16 bits;
        SInt32 value;
        float fvalue;
        UInt8 want;
    };
    for (const Case& c : {
             Case{kSampleBigFloat, 32, 0, 1.0f, 255}, Case{kSampleLittleFloat, 32, 0, -1.0f, 0},
             Case{kSampleBigFloat, 32, 0, 0.5f, 192}, Case{kSampleLittleFloat, 32, 0, 3.0f, 255},
             Case{kSampleBigFloat, 32, 0, NAN, 128}, Case{kSampleBigInteger, 16, 32767, 0, 255},
             Case{kSampleLittleInteger, 16, -32768, 0, 0}, Case{kSampleBigInteger, 16, 16384, 0, 192},
             Case{kSampleBigInteger, 16, -1, 0, 127}, Case{kSampleLittleInteger, 24, -8388608, 0, 0},
             Case{kSampleLittleInteger, 24, 4194304, 0, 192}, Case{kSampleBigInteger, 8, -128, 0, 0},
             Case{kSampleBigInteger, 32, 0x7fffffff, 0, 255}, Case{kSampleBigInteger, 32, -0x40000000, 0, 64},
             // Rounded toward zero: just below a step stays on the zero side.
             Case{kSampleBigInteger, 32, -0xFFFFFF, 0, 128}, Case{kSampleUnsigned8, 8, 128, 0, 128},
             Case{kSampleUnsigned8, 8, 255, 0, 255}, Case{kSampleUnsigned8, 8, 0, 0, 0}}) {
        EXPECT_EQ(ReduceSample(c.cls, c.bits, c.value, c.fvalue), c.want) << int(c.cls) << " " << c.bits << " " << c.value
                                                                          << " " << c.fvalue;
    }
}

TEST(Overviews, OneSampleIsReadAtFrameTimesChannelsPlusChannel)
{
    const UInt8 be24[] = {0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFE, 0x80, 0x00, 0x00};
    EXPECT_EQ(ReadSampleBE(be24, 0, 3), 1);
    EXPECT_EQ(ReadSampleBE(be24, 1, 3), -2);
    EXPECT_EQ(ReadSampleBE(be24, 2, 3), -8388608);
    const UInt8 le24[] = {0xFE, 0xFF, 0xFF, 0x00, 0x00, 0x80};
    EXPECT_EQ(ReadSampleLE(le24, 0, 3), -2);
    EXPECT_EQ(ReadSampleLE(le24, 1, 3), -8388608);
    const UInt8 words[] = {0x80, 0x00, 0x7F, 0xFF};
    EXPECT_EQ(ReadSampleWord(words, 0, false), -32768);
    EXPECT_EQ(ReadSampleWord(words, 1, false), 32767);
    EXPECT_EQ(ReadSampleWord(words, 3, true), 0xFF);
    EXPECT_EQ(ReadSampleLE(words, 1, 2), -129);  // 0x7F 0xFF read little-endian is 0xFF7F
    const UInt8 floats[] = {0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xBF};
    EXPECT_EQ(ReadSampleFloat(floats, 0, true), 0.5f);
    EXPECT_EQ(ReadSampleFloat(floats, 1, false), -0.5f);
    EXPECT_TRUE(IsSupportedSampleFormat(kFormatTwos, 16));
    EXPECT_FALSE(IsSupportedSampleFormat(FourCharCode("MAC3"), 8));
    EXPECT_TRUE(IsNativeOrderFormat(kFormatFlac));
    EXPECT_FALSE(IsNativeOrderFormat(kFormatTwos));
}

// Each tick's lowest and highest sample is one peak pair; silence costs gap pairs, and a peak
// after silence covers the columns since the last peak.
TEST(Overviews, PeaksAndGapsCoverEveryTickOfTheRange)
{
    struct Case {
        const char* what;
        std::vector<SInt16> ticks;  // one value per tick: its first frame +v, its second -v
        Pairs want;
    };
    const std::vector<Case> cases = {
        {"silence only", std::vector<SInt16>(600, 0), {0xFF, 255, 0xFF, 255, 0xFF, 90}},
        {"a peak, then a silent tick", {16384, 0}, {64, 128, 0xFF, 1}},
        {"a peak two columns after the last", {16384, 0, 16384, 0, 0}, {64, 128, 64, 128, 64, 128, 0xFF, 2}},
        {"a peak three columns after the last", {16384, 0, 0, 32767}, {64, 128, 0xFF, 2, 0, 255}},
        {"after 300 silent ticks", [] {
             std::vector<SInt16> v(301, 0);
             v[300] = 256;
             return v;
         }(),
         {0xFF, 255, 0xFF, 45, 127, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SInt16> samples;
        for (SInt16 v : c.ticks)
            for (int f = 0; f < 10; ++f) samples.push_back(f == 0 ? v : f == 1 ? static_cast<SInt16>(-v) : 0);
        const fs::path path = velto::test::MediaTempPath("ticks.raw");
        velto::test::WriteBytes(path, BigEndian16(samples));
        velto::test::OpenAudioFile file(path, false);
        const SInt32 ticks = static_cast<SInt32>(c.ticks.size());
        const OverviewSource s = RawSource(file.get(), kFormatTwos, 16, 1, static_cast<SInt64>(samples.size()));
        SInt8 state = 9;
        Handle chain = ComputeOverview(s, 1, 1 + ticks, nullptr, &state);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(state, kOverviewIdle);
        EXPECT_EQ(CountOverviewBlocks(chain), 1);
        EXPECT_EQ(PairsOf(chain), c.want);
        EXPECT_EQ(CountOverviewColumns(chain), ticks);
        // Cut to the pairs it holds.
        EXPECT_EQ(GetHandleSize(chain), kOverviewHeaderSize + static_cast<Size>(c.want.size()));
        DisposeOverviewChain(&chain);
    }
}

TEST(Overviews, EachChannelHasItsBlockAndACancelLeavesTheRestSilent)
{
    // Stereo little-endian: the left channel loud, the right silent.
    std::vector<UInt8> bytes;
    for (int f = 0; f < 40; ++f) {
        const SInt16 l = 32767, r = 0;
        for (SInt16 v : {l, r}) {
            bytes.push_back(static_cast<UInt8>(v));
            bytes.push_back(static_cast<UInt8>(UInt16(v) >> 8));
        }
    }
    const fs::path path = velto::test::MediaTempPath("stereo.raw");
    velto::test::WriteBytes(path, bytes);
    velto::test::OpenAudioFile file(path, false);
    const OverviewSource s = RawSource(file.get(), kFormatSowt, 16, 2, 40);
    SInt8 state = 0;
    Handle chain = ComputeOverview(s, 1, 5, nullptr, &state);
    ASSERT_EQ(CountOverviewBlocks(chain), 2);
    EXPECT_EQ(OverviewHeaderOf(chain)->channels, 2);
    EXPECT_EQ(PairsOf(chain), (Pairs{255, 0, 255, 0, 255, 0, 255, 0}));
    EXPECT_EQ(PairsOf(NextOverviewBlock(chain)), (Pairs{0xFF, 4}));
    DisposeOverviewChain(&chain);

    // A cancel between ticks closes every channel: the columns are all there, without peaks.
    std::atomic<UInt8> cancel{1};
    chain = ComputeOverview(s, 1, 5, &cancel, &state);
    ASSERT_EQ(CountOverviewBlocks(chain), 2);
    EXPECT_EQ(PairsOf(chain), (Pairs{0xFF, 4}));
    EXPECT_EQ(PairsOf(NextOverviewBlock(chain)), (Pairs{0xFF, 4}));
    DisposeOverviewChain(&chain);

    // A format without a sample class gets no overview.
    EXPECT_EQ(ComputeOverview(RawSource(file.get(), FourCharCode("MAC3"), 8, 1, 40), 1, 5, nullptr, &state), nullptr);
    EXPECT_EQ(state, kOverviewUnsupported);
    // A read that fails gives no overview and the failed state.
    EXPECT_EQ(ComputeOverview(RawSource(reinterpret_cast<FileHandle>(-2), kFormatTwos, 16, 1, 40), 1, 5, nullptr, &state),
              nullptr);
    EXPECT_EQ(state, kOverviewFailed);
}

TEST(Overviews, ColumnEditsMoveWhatFollowsAndKeepGapsWhole)
{
    const Pairs peaks = {10, 5, 0xFF, 100, 20, 5};  // columns 1, 2-101, 102
    struct Case {
        const char* what;
        char edit;  // 'i' insert, 'd' delete
        SInt32 column, count;
        Pairs want;
    };
    for (const Case& c : {
             Case{"600 columns before the first", 'i', 1, 600, {0xFF, 255, 0xFF, 255, 0xFF, 90, 10, 5, 0xFF, 100, 20, 5}},
             Case{"inside a gap, before it", 'i', 50, 3, {10, 5, 0xFF, 3, 0xFF, 100, 20, 5}},
             Case{"past the end, with the missing columns", 'i', 105, 2, {10, 5, 0xFF, 100, 20, 5, 0xFF, 4}},
             Case{"from the middle of a gap", 'd', 51, 10, {10, 5, 0xFF, 90, 20, 5}},
             Case{"from a gap's middle over the peak after it", 'd', 51, 60, {10, 5, 0xFF, 49}},
             Case{"a peak and the start of a gap", 'd', 1, 11, {0xFF, 90, 20, 5}},
             Case{"past the end", 'd', 200, 5, peaks},
         }) {
        SCOPED_TRACE(c.what);
        Handle b = Block(peaks);
        if (c.edit == 'i') {
            ASSERT_EQ(InsertOverviewColumns(b, c.column, c.count), noErr);
        } else {
            DeleteOverviewColumns(b, c.column, c.count);
        }
        EXPECT_EQ(PairsOf(b), c.want);
        EXPECT_EQ(GetHandleSize(b), kOverviewHeaderSize + static_cast<Size>(c.want.size()));
        DisposeHandle(b);
    }

    // New columns laid into a gap split it: its columns before, the new ones, its rest after.
    Handle b = Block(peaks);
    Handle fresh = Block({30, 2, 0xFF, 1, 40, 2});
    ASSERT_EQ(MergeOverviewColumns(b, fresh, 11), noErr);
    EXPECT_EQ(PairsOf(b), (Pairs{10, 5, 0xFF, 9, 30, 2, 0xFF, 1, 40, 2, 0xFF, 91, 20, 5}));
    EXPECT_EQ(CountOverviewColumns(b), 105);
    // Past the end, silence first reaches the place.
    ASSERT_EQ(MergeOverviewColumns(b, fresh, 110), noErr);
    EXPECT_EQ(CountOverviewColumns(b), 112);
    const Pairs merged = PairsOf(b);
    EXPECT_EQ(Pairs(merged.end() - 8, merged.end()), (Pairs{0xFF, 4, 30, 2, 0xFF, 1, 40, 2}));
    DisposeHandle(b);
    DisposeHandle(fresh);
}

TEST(Overviews, AStoredChainReadsBackByteForByteAndDamageIsRefused)
{
    Handle left = Block({10, 5, 0xFF, 3}, 2), right = Block({0xFF, 4}, 2);
    SetNextOverviewBlock(left, right);
    OverviewHeaderOf(left)->drawColumn = 3;  // a cache, not stored
    const std::vector<UInt8> stored = SerializeOverviewChain(left);
    // Per block a big-endian count, the header's fields big-endian and whether a block follows.
    const std::vector<UInt8> head = {0, 0, 0, 84, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    ASSERT_EQ(stored.size(), 4u + 84 + 4 + 82);
    EXPECT_EQ(std::vector<UInt8>(stored.begin(), stored.begin() + 16), head);
    EXPECT_EQ(stored[4 + 20 + 3], 0);   // the drawing cache
    EXPECT_EQ(stored[4 + 72 + 3], 1);   // another block follows
    EXPECT_EQ(stored[4 + 84 + 4 + 72 + 3], 0);
    Handle back = ParseOverviewChain(stored.data(), stored.size(), 2, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(SerializeOverviewChain(back), stored);
    EXPECT_EQ(PairsOf(NextOverviewBlock(back)), (Pairs{0xFF, 4}));
    DisposeOverviewChain(&back);

    struct Damage {
        const char* what;
        size_t at;
        int value;  // -1: the file ends at `at`
        SInt32 channels, columns;
    };
    for (const Damage& d : {Damage{"ends after the first of two blocks", 88, -1, 0, 0},
                            Damage{"ends inside a block", 60, -1, 0, 0}, Damage{"no channels", 5, 0, 0, 0},
                            Damage{"a count past the file", 3, 200, 0, 0}, Damage{"an odd count", 3, 83, 0, 0},
                            Damage{"a pair count that differs", 15, 3, 0, 0},
                            Damage{"a pair that is neither peak nor gap", 86, 0xFE, 0, 0},
                            Damage{"channels that differ between blocks", 4 + 84 + 5, 1, 0, 0},
                            Damage{"a third block where two were said", 4 + 84 + 4 + 75, 1, 0, 0},
                            Damage{"made for mono audio", 0, -2, 1, 0}, Damage{"made for a longer track", 0, -2, 2, 5}}) {
        SCOPED_TRACE(d.what);
        std::vector<UInt8> bad = stored;
        if (d.value == -1) bad.resize(d.at);
        else if (d.value >= 0) bad[d.at] = static_cast<UInt8>(d.value);
        EXPECT_EQ(ParseOverviewChain(bad.data(), bad.size(), d.channels, d.columns), nullptr);
    }
    std::vector<UInt8> longer = stored;
    longer.push_back(0);
    EXPECT_EQ(ParseOverviewChain(longer.data(), longer.size(), 0, 0), nullptr);
    DisposeOverviewChain(&left);
}

namespace {

std::atomic<UInt32> gJobThreads[2];
std::atomic<int> gJobsRun{0};

void RecordingJob(OverviewJob* job)
{
    gJobThreads[job->record].store(GetCurrentThreadId());
    std::this_thread::sleep_for(std::chrono::milliseconds(job->record == 0 ? 100 : 1));
    gJobsRun.fetch_add(1);
}

void WaitForWorker()
{
    for (int i = 0; i < 2000 && gOverviewThreadCount.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(gOverviewThreadCount.load(), 0);
}

}  // namespace

TEST(Overviews, AJobQueuedWhileTheWorkerRunsIsRunByTheSameWorker)
{
    EXPECT_EQ(QueueOverviewJob(RecordingJob, OverviewJob{}, false), -4);
    OverviewJob first, second;
    first.record = 0;
    second.record = 1;
    ASSERT_EQ(QueueOverviewJob(RecordingJob, first, true), noErr);
    EXPECT_EQ(gOverviewThreadCount.load(), 1);
    ASSERT_EQ(QueueOverviewJob(RecordingJob, second, true), noErr);
    EXPECT_EQ(gOverviewThreadCount.load(), 1);
    WaitForWorker();
    EXPECT_EQ(gJobsRun.load(), 2);
    EXPECT_NE(gJobThreads[0].load(), 0u);
    EXPECT_EQ(gJobThreads[0].load(), gJobThreads[1].load());
    EXPECT_EQ(gOverviewJobTail, nullptr);
    // Results for no audio block waiting are let go.
    EXPECT_FALSE(DeliverOverviewResults());
    // A job after the worker ended starts a new one.
    ASSERT_EQ(QueueOverviewJob(RecordingJob, second, true), noErr);
    WaitForWorker();
    EXPECT_EQ(gJobsRun.load(), 3);
    DeliverOverviewResults();
}

// ---- A track's overview -----------------------------------------------------------------------

namespace {

// At 120 BPM and 384 ticks a beat, a tick is 125 frames: an edit on tick bounds moves whole
// columns.
constexpr float kRate = 96000.0f;

class TrackOverview : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAudioForTest();
    }
    void TearDown() override
    {
        WaitWhileOverviewBusy();
        ClearAudioFileTable();
    }

    fs::path Folder()
    {
        const fs::path f = velto::test::TestHome() / "overviews";
        fs::create_directories(f);
        return f;
    }
    // A stereo file of two seconds: a burst of noise every quarter second on the left, a sine on the right.
    TrackRecord* Import()
    {
        const fs::path p = Folder() / "Wave.wav";
        EXPECT_EQ(velto::test::RunCommand({"sox", "-n", "-r", "96000", "-b", "16", "-c", "2", p.string(), "synth", "2",
                                           "whitenoise", "sine", "300", "tremolo", "4", "100"}),
                  0);
        FSSpec spec{};
        NativePathNameToFSSpec(p.c_str(), &spec, 0);
        EXPECT_EQ(ImportAudioFile(&spec, false, false, true, 0, false), noErr);
        gCurrentSection->tempo = 1200;
        return gCurrentTrack;
    }
    Handle Audio() { return gCurrentTrack->audio.get(); }
    Handle Chain() { return GetBlockSlot(Audio(), kAudioStateOverview); }
    // The overview the lane asks for, once the worker made it.
    Handle DrawnOverview()
    {
        Handle chain = OverviewForDrawing(gCurrentTrack, Audio());
        if (chain) return chain;
        EXPECT_EQ(GetOverviewState(Audio()), kOverviewComputing);
        WaitForWorker();
        EXPECT_TRUE(DeliverOverviewResults());
        EXPECT_EQ(GetOverviewState(Audio()), kOverviewIdle);
        return OverviewForDrawing(gCurrentTrack, Audio());
    }
};

// The peaks of a chain, block by block: (column, lo, hi) of each peak pair.
std::vector<std::vector<SInt32>> PeaksOf(Handle chain)
{
    std::vector<std::vector<SInt32>> out;
    for (Handle b = chain; b; b = NextOverviewBlock(b)) {
        std::vector<SInt32> v;
        const Pairs p = PairsOf(b);
        SInt32 column = 1;
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            if (p[i] + p[i + 1] > 255) {
                column += p[i + 1];
                continue;
            }
            v.insert(v.end(), {column, p[i], p[i] + p[i + 1]});
            ++column;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace

// The lane's first drawing has the worker make the overview while it draws from the audio; every
// region edit after that keeps it equal to an overview made afresh of the edited audio.
TEST_F(TrackOverview, RegionEditsKeepTheOverviewEqualToOneMadeAfresh)
{
    ASSERT_NE(Import(), nullptr);
    Handle first = DrawnOverview();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CountOverviewBlocks(first), 2);
    const SInt32 end = RegionTickOfFrame(static_cast<SInt64>(2 * kRate), kRate) + 1;
    EXPECT_EQ(CountOverviewColumns(first), end - 1);
    ASSERT_EQ(RegionFrameOfTick(2, kRate), 125);
    struct Case {
        const char* what;
        std::function<OSErr()> edit;
        bool inPlace = true;  // the overview follows the edit without being made again
    };
    auto at = [&](SInt32 tick) { return RegionFrameOfTick(tick, kRate); };
    auto moveOnly = [&](SInt64 destination, SInt64 keep) {
        Handle list = AudioBlockRegions(Audio());
        const AudioRegion r = *RegionAt(list, 0);
        return MoveRegionTo(list, 0, r.fileOffset, 0, r.length, kRate, 1, RegionTickOfFrame(r.length, kRate), destination,
                            keep, nullptr);
    };
    const std::vector<Case> cases = {
        {"a gap opened", [&] { return InsertTrackGap(Audio(), 200, 300, at(200), at(300)); }},
        {"a range closed up",
         [&] {
             SInt32 closeUp = 1;
             return RemoveTrackRange(Audio(), 150, 260, at(150), at(260), &closeUp, false);
         }},
        {"a range silenced",
         [&] {
             SInt32 closeUp = 0;
             return RemoveTrackRange(Audio(), 400, 420, at(400), at(420), &closeUp, false);
         }},
        {"the region moved later", [&] {
             Handle list = AudioBlockRegions(Audio());
             const AudioRegion r = *RegionAt(list, 0);
             return MoveRegionTo(list, 0, r.fileOffset, 0, r.length, kRate, 1, RegionTickOfFrame(r.length, kRate),
                                 at(1000), r.length, nullptr);
         }},
        // The only region is taken away for a moment: its list goes, and the overview is made again.
        {"the only region moved a bar on and shortened",
         [&] {
             ClearAudioFileTable();
             Import();
             DrawnOverview();
             return moveOnly(at(1 + 4 * 384), at(600));
         },
         false},
        {"its left edge trimmed", [&] {
             Handle list = AudioBlockRegions(Audio());
             SInt64 start = 0, stop = 0;
             const SInt32 i = FindRegionAtTime(list, at(1000), &start, &stop);
             const AudioRegion r = *RegionAt(list, i);
             return MoveRegionTo(list, i, r.fileOffset + 4 * static_cast<UInt32>(at(60)), start, stop, kRate,
                                 RegionTickOfFrame(start, kRate), RegionTickOfFrame(stop, kRate), start + at(60),
                                 r.length - at(60), nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.edit(), noErr);
        Handle kept = Chain();
        if (!c.inPlace) {
            EXPECT_EQ(kept, nullptr);
            kept = DrawnOverview();
        }
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(GetOverviewState(Audio()), kOverviewIdle);
        SInt8 state = 0;
        const OverviewSource source = CopyOverviewSource(Audio());
        SInt64 total = 0;
        for (const AudioRegion& r : source.regions) total += r.length;
        Handle fresh = ComputeOverview(source, 1, RegionTickOfFrame(total, kRate) + 1, nullptr, &state);
        ASSERT_NE(fresh, nullptr);
        const auto a = PeaksOf(kept), b = PeaksOf(fresh);
        for (size_t ch = 0; ch < a.size() && ch < b.size(); ++ch)
            for (size_t i = 0; i < a[ch].size() && i < b[ch].size(); i += 3)
                if (a[ch][i] != b[ch][i] || a[ch][i + 1] != b[ch][i + 1] || a[ch][i + 2] != b[ch][i + 2]) {
                    ADD_FAILURE() << "channel " << ch << " column " << a[ch][i] << "/" << b[ch][i] << ": " << a[ch][i + 1]
                                  << "-" << a[ch][i + 2] << " for " << b[ch][i + 1] << "-" << b[ch][i + 2];
                    break;
                }
        EXPECT_EQ(a, b);
        // The blocks stay cut to their pairs.
        for (Handle b = kept; b; b = NextOverviewBlock(b))
            EXPECT_EQ(GetHandleSize(b), kOverviewHeaderSize + 2 * OverviewHeaderOf(b)->pairCount);
        DisposeOverviewChain(&fresh);
    }
}

// An undo copy of the track's audio has a chain of its own; a tempo change makes the overviews
// again; a computation under way when the regions change is dropped and made again.
TEST_F(TrackOverview, CopiesTempoChangesAndEditsDuringAComputationLeaveNoStaleOverview)
{
    ASSERT_NE(Import(), nullptr);
    Handle chain = DrawnOverview();
    ASSERT_NE(chain, nullptr);
    Handle copy = NewHandle(GetHandleSize(Audio()));
    std::memcpy(*copy, *Audio(), static_cast<size_t>(GetHandleSize(Audio())));
    CloneOverviewForUndo(copy, Audio());
    Handle copied = GetBlockSlot(copy, kAudioStateOverview);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, chain);
    EXPECT_NE(NextOverviewBlock(copied), NextOverviewBlock(chain));
    EXPECT_EQ(SerializeOverviewChain(copied), SerializeOverviewChain(chain));
    SetBlockSlot(copy, kAudioStateRegions, nullptr);
    SetBlockSlot(copy, kAudioStateOverviewAlias, nullptr);
    SetBlockSlot(copy, kAudioStatePluginChain, nullptr);
    SetBlockSlot(copy, kAudioStateAutomation, nullptr);
    DisposeChannelAudioState(copy);

    SyncAudioRegionsToTempo();
    EXPECT_EQ(Chain(), nullptr);
    EXPECT_EQ(GetOverviewState(Audio()), kOverviewIdle);

    // Queued, then the regions change before the result is stored.
    EXPECT_EQ(OverviewForDrawing(gCurrentTrack, Audio()), nullptr);
    EXPECT_EQ(GetOverviewState(Audio()), kOverviewComputing);
    ASSERT_EQ(InsertTrackGap(Audio(), 10, 20, RegionFrameOfTick(10, kRate), RegionFrameOfTick(20, kRate)), noErr);
    EXPECT_EQ(Chain(), nullptr);
    EXPECT_EQ(GetOverviewState(Audio()), kOverviewIdle);
    WaitForWorker();
    DeliverOverviewResults();
    EXPECT_EQ(Chain(), nullptr);
    // The next drawing makes it of the audio as it is now.
    ASSERT_NE(DrawnOverview(), nullptr);
    EXPECT_EQ(CountOverviewColumns(Chain()), RegionTickOfFrame(static_cast<SInt64>(2 * kRate) + RegionFrameOfTick(20, kRate) -
                                                                   RegionFrameOfTick(10, kRate),
                                                               kRate));
}

// Saving writes the overview beside the audio and the song keeps its alias; the song opened again
// draws from it at once. A damaged or stale file is never taken: the overview is made again.
TEST_F(TrackOverview, ASavedSongKeepsItsOverviewFileAndAReopenedOneDrawsFromIt)
{
    ASSERT_NE(Import(), nullptr);
    const UInt32 number = gCurrentTrack->number;
    const std::vector<UInt8> made = SerializeOverviewChain(DrawnOverview());
    const fs::path song = Folder() / "Song.bysq";
    FSSpec spec{};
    NativePathNameToFSSpec(song.c_str(), &spec, 0);
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(velto::test::TestHome()))
        if (e.path().extension() == ".OVV") files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(velto::test::ReadBytes(files[0]), made);
    // Saving again replaces it: still one file.
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    size_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(velto::test::TestHome())) count += e.path().extension() == ".OVV";
    EXPECT_EQ(count, 1u);

    struct Case {
        const char* what;
        std::function<void()> harm;
        bool kept, alias;  // the overview taken; its alias kept (the next save replaces the file)
    };
    for (const Case& c : {Case{"as written", [] {}, true, true},
                          Case{"damaged", [&] {
                                   std::vector<UInt8> bytes = velto::test::ReadBytes(files[0]);
                                   bytes[4 + 81] = 0xFE;
                                   bytes[4 + 80] = 0xF0;
                                   velto::test::WriteBytes(files[0], bytes);
                               }, false, true},
                          Case{"cut short", [&] {
                                   std::vector<UInt8> bytes = velto::test::ReadBytes(files[0]);
                                   bytes.resize(bytes.size() / 2);
                                   velto::test::WriteBytes(files[0], bytes);
                               }, false, true},
                          Case{"gone", [&] { fs::remove(files[0]); }, false, false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(WriteSongFile(&spec), noErr);
        files.clear();
        for (const auto& e : fs::recursive_directory_iterator(velto::test::TestHome()))
            if (e.path().extension() == ".OVV") files.push_back(e.path());
        ASSERT_EQ(files.size(), 1u);
        c.harm();
        ClearAudioFileTable();
        ASSERT_EQ(ReadSongFile(&spec), noErr);
        TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(number));
        ASSERT_NE(t, nullptr);
        Handle audio = t->audio.get();
        Handle chain = GetBlockSlot(audio, kAudioStateOverview);
        EXPECT_EQ(chain != nullptr, c.kept);
        EXPECT_EQ(GetBlockSlot(audio, kAudioStateOverviewAlias) != nullptr, c.alias);
        EXPECT_EQ(GetOverviewState(audio), kOverviewIdle);
        if (chain) {
            EXPECT_EQ(SerializeOverviewChain(chain), made);
        }
        SelectTrackNumber(number);
        EXPECT_EQ(SerializeOverviewChain(DrawnOverview()), made);
    }
}
