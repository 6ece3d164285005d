// The jukebox's list played through a JACK server (dummy backend): the songs come out of the
// program's outputs one after another, each at its own pitch and at unity gain, whatever the
// file's rate, depth and channels, and the jukebox stops after the last one.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/FilePlayer.h"
#include "audio/MixerValues.h"
#include "audio/RunControl.h"
#include "media/JukeboxList.h"
#include "media/JukeboxPlayer.h"
#include "media/JukeboxScan.h"
#include "platform/win32/WinBackend.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "tests/audio/jack_probe.h"
#include "tests/media/audio_file_fixture.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

using namespace velto::test::audio;

namespace {

// The mean frequency of a stretch, from its zero crossings.
double Frequency(const std::vector<float>& v, size_t from, size_t to)
{
    size_t crossings = 0;
    for (size_t i = from + 1; i < to; ++i) crossings += (v[i - 1] < 0) != (v[i] < 0);
    return crossings / 2.0 / (static_cast<double>(to - from) / kRate);
}

double RmsOf(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// A JACK server with the dummy backend, the program's device on it, and a probe wired to its
// outputs, for each test.
class JukeboxJack : public testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<velto::test::JackServer>(kRate, kPeriod);
        ASSERT_TRUE(server_->running()) << server_->failure();
        velto::win32::UseHeadlessDisplay();
        ResetEngineForTest();
        ASSERT_FALSE(OpenJackDevice().empty());
        probe_ = std::make_unique<Probe>();
        ASSERT_TRUE(probe_->ok());
        ASSERT_TRUE(WireProbe(*probe_));
    }
    void TearDown() override
    {
        StopJukeboxPlayback();
        StopAudioEngine();
        ShutdownAudioDrivers();
        ReleaseAudioEngine();
        probe_.reset();
        server_.reset();
    }
    std::unique_ptr<velto::test::JackServer> server_;
    std::unique_ptr<Probe> probe_;
};

}  // namespace

TEST_F(JukeboxJack, PlaysTheListInOrderAndStopsAfterTheLastSong)
{

    const std::string a = velto::test::MediaTempPath("juke_a.wav").string();
    const std::string b = velto::test::MediaTempPath("juke_b.aif").string();
    velto::test::RunSox("-n -r 44100 -c 2 -b 16 \"" + a + "\" synth 0.6 sine 440 vol 0.5");
    velto::test::RunSox("-n -r 48000 -c 1 -b 24 \"" + b + "\" synth 0.6 sine 880 vol 0.5");
    JukeboxList list;
    JukeboxScan scan;
    ASSERT_EQ(ScanJukeboxFile(list, scan, a), 1);
    ASSERT_EQ(ScanJukeboxFile(list, scan, b), 1);

    // Two seconds of what the program plays, heard while the list plays. An xrun of the loaded
    // machine's server drops a period of it, which the measures below allow for.
    std::vector<float> left, right;
    const UInt64 xruns = probe_->Xruns();
    std::thread listen([&] { probe_->Next(2 * kRate, &left, &right); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const OSErr played = PlayJukeboxEntry(list, 0);
    const bool running = FilePlayerRunning();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2100);
    while (std::chrono::steady_clock::now() < end) {
        JukeboxSongEnded(list, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    listen.join();
    RecordProperty("xruns", static_cast<int>(probe_->Xruns() - xruns));
    ASSERT_EQ(played, noErr);
    EXPECT_TRUE(running);
    ASSERT_EQ(left.size(), 2u * kRate) << "the program's output did not come";
    EXPECT_EQ(gJukeboxPlayState, kJukeboxStopped);
    EXPECT_EQ(list.current, 1);
    EXPECT_FALSE(FilePlayerRunning());

    // Where each song starts: the first loud sample, then the first after a change of pitch.
    size_t start = 0;
    while (start < left.size() && std::abs(left[start]) < 0.05f) ++start;
    ASSERT_LT(start, left.size() / 2);
    const size_t song = static_cast<size_t>(0.6 * kRate);
    const size_t quarter = song / 4;
    EXPECT_NEAR(Frequency(left, start + quarter, start + 3 * quarter), 440, 8);
    EXPECT_NEAR(RmsOf(left, start + quarter, start + 3 * quarter), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(RmsOf(right, start + quarter, start + 3 * quarter), 0.5 / std::sqrt(2.0), 0.02);
    // The second song follows after a short gap (the engine's run is built anew), on both sides
    // (it is mono).
    size_t silent = start + quarter;
    while (silent < left.size() && std::abs(left[silent]) + std::abs(left[silent + 1]) > 1e-4f) ++silent;
    size_t second = silent;
    while (second < left.size() && std::abs(left[second]) < 0.05f) ++second;
    RecordProperty("gap_ms", static_cast<int>((second - silent) * 1000 / kRate));
    EXPECT_NEAR(static_cast<double>(silent - start), static_cast<double>(song), kRate / 50.0);
    ASSERT_LT(second - silent, kRate / 4) << "the second song does not follow";
    EXPECT_NEAR(Frequency(left, second + quarter, second + 3 * quarter), 880, 12);
    EXPECT_NEAR(RmsOf(right, second + quarter, second + 3 * quarter), 0.5 / std::sqrt(2.0), 0.03);
    // Then nothing.
    const size_t after = second + song + kRate / 20;
    ASSERT_LT(after + kRate / 10, left.size());
    EXPECT_LT(RmsOf(left, after, after + kRate / 10), 1e-4);

    StopJukeboxPlayback();
}

TEST_F(JukeboxJack, PlaysThroughTheChosenStripAtItsVolumeAndPanAndFollowsItsFader)
{

    // Two strips: one of MIDI, one on the JACK driver's first pair.
    AllocateMixerTable();
    ASSERT_EQ(ResizeMixerTable(2), noErr);
    MixerChannel* strip = MixerChannelAt(1);
    strip->layerMask = 1;
    strip->layerPortKind[0] = CurrentAudioDriver()->id;
    strip->layerPort[0] = 0;
    strip->layerChannel[0] = 0;
    strip->switches |= kChannelOn;
    strip->volume = 127;
    strip->pan = 0;  // hard left
    SetJukeboxOutputStrip(0);
    EXPECT_FALSE(gJukeboxOutput.set) << "a strip without an audio driver is not an output";
    SetJukeboxOutputStrip(1);
    ASSERT_TRUE(gJukeboxOutput.set);
    EXPECT_EQ(gJukeboxOutput.strip, 1);

    const std::string a = velto::test::MediaTempPath("juke_strip.wav").string();
    velto::test::RunSox("-n -r 48000 -c 1 -b 16 \"" + a + "\" synth 1.5 sine 440 vol 0.5");
    JukeboxList list;
    JukeboxScan scan;
    ASSERT_EQ(ScanJukeboxFile(list, scan, a), 1);

    std::vector<float> left, right;
    std::thread listen([&] { probe_->Next(kRate * 3 / 2, &left, &right); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(PlayJukeboxEntry(list, 0), noErr);
    // Half way through the fader comes down: the song follows it while it plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    strip->volume = 64;
    PushMixerChannelToEngine(1);
    listen.join();
    StopJukeboxPlayback();
    ASSERT_EQ(left.size(), static_cast<size_t>(kRate * 3 / 2));

    size_t start = 0;
    while (start < left.size() && std::abs(left[start]) < 0.05f) ++start;
    ASSERT_LT(start, left.size() / 3);
    const size_t early = start + kRate / 10, late = left.size() - kRate / 10;
    EXPECT_LT(RmsOf(right, early, early + kRate / 5), 1e-3) << "panned hard left";
    const double before = RmsOf(left, early, early + kRate / 5);
    const double after = RmsOf(left, late - kRate / 5, late);
    EXPECT_GT(before, 0.2);
    EXPECT_LT(after, before * 0.8) << "the fader's move is heard while the song plays";
    EXPECT_GT(after, 0.01);

    gJukeboxOutput = JukeboxOutput{};
    DisposeMixerTable();
}

TEST_F(JukeboxJack, AMovieAfterASongIsMadeReadyWhileTheSongPlaysAndFollowsIt)
{
    if (!velto::test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";

    const std::string a = velto::test::MediaTempPath("juke_first.wav").string();
    const std::string b = velto::test::MediaTempPath("juke_movie.mov").string();
    velto::test::RunSox("-n -r 48000 -c 2 -b 16 \"" + a + "\" synth 0.6 sine 440 vol 0.5");
    velto::test::RunFfmpeg("-f lavfi -i sine=frequency=880:sample_rate=44100:duration=0.6 -af volume=4 -c:a pcm_s16le '" + b + "'");
    JukeboxList list;
    JukeboxScan scan;
    ASSERT_EQ(ScanJukeboxFile(list, scan, a), 1);
    ASSERT_EQ(ScanJukeboxFile(list, scan, b), 1);

    std::vector<float> left, right;
    std::thread listen([&] { probe_->Next(2 * kRate, &left, &right); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(PlayJukeboxEntry(list, 0), noErr);
    bool readyWhileTheFirstPlayed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2100);
    while (std::chrono::steady_clock::now() < end) {
        JukeboxSongEnded(list, false);
        if (list.current == 0 && gJukeboxPreload == 2 && gJukeboxPreparedPath == b) readyWhileTheFirstPlayed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    listen.join();
    EXPECT_TRUE(readyWhileTheFirstPlayed);
    EXPECT_EQ(list.current, 1);
    EXPECT_EQ(gJukeboxPlayState, kJukeboxStopped);
    ASSERT_EQ(left.size(), 2u * kRate);

    size_t start = 0;
    while (start < left.size() && std::abs(left[start]) < 0.05f) ++start;
    ASSERT_LT(start, left.size() / 2);
    const size_t song = static_cast<size_t>(0.6 * kRate), quarter = song / 4;
    EXPECT_NEAR(Frequency(left, start + quarter, start + 3 * quarter), 440, 8);
    size_t silent = start + quarter;
    while (silent < left.size() && std::abs(left[silent]) + std::abs(left[silent + 1]) > 1e-4f) ++silent;
    size_t second = silent;
    while (second < left.size() && std::abs(left[second]) < 0.05f) ++second;
    ASSERT_LT(second - silent, kRate / 4) << "the movie's sound does not follow";
    EXPECT_NEAR(Frequency(left, second + quarter, second + 3 * quarter), 880, 12);
    // The generator makes an eighth of full scale: four times that is the first song's level.
    EXPECT_NEAR(RmsOf(left, second + quarter, second + 3 * quarter), 0.5 / std::sqrt(2.0), 0.03);

    StopJukeboxPlayback();
}
