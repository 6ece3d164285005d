// Recording audio end to end through a JACK server (dummy backend): a JACK client feeds a sine
// into the program's inputs (the right channel 6 dB below the left) while the transport records
// an armed stereo audio track; the take's file, its region, its playback through the outputs and
// its Undo are checked, and the punch window and the count-off decide which frames are kept.

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/PortAudioDriver.h"
#include "audio/RecordInput.h"
#include "audio/RecordTakes.h"
#include "audio/RunControl.h"
#include "media/AudioFileHeaders.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioProbe.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/MidiClock.h"
#include "midi/MixerChannels.h"
#include "midi/PlayProcedures.h"
#include "midi/Recording.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/win32/WinBackend.h"
#include "shell/FileLayer.h"
#include "shell/GainTable.h"
#include "audio/MixerValues.h"
#include "songdb/Conductor.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/audio/jack_probe.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;
using namespace velto::test::audio;

namespace {

constexpr float kRightGain = 0.5f;

struct TakeFile {
    AudioFormatInfo format{};
    SInt64 frames = 0;
    float rate = 0.0f;
    UInt32 dataOffset = 0;
    std::vector<float> samples;  // interleaved
};

bool ReadTake(const fs::path& path, TakeFile* take)
{
    FSSpec spec{};
    FileHandle file = kInvalidFileHandle;
    UInt32& offset = take->dataOffset;
    if (NativePathNameToFSSpec(path.c_str(), &spec, 0) != noErr || OpenFileSpec(&spec, kFileReadPermission, &file) != noErr)
        return false;
    bool ok = ProbeAudioFile(file, &take->format, &take->frames, &offset, &take->rate) == noErr;
    if (ok && take->format.bits == 32) {
        take->samples.resize(static_cast<size_t>(take->frames * take->format.channels));
        SInt32 count = static_cast<SInt32>(take->samples.size() * 4);
        ok = ReadFileBytesAt(file, offset, &count, take->samples.data()) == noErr;
    }
    CloseFileHandle(file);
    return ok;
}

std::vector<float> Channel(const std::vector<float>& interleaved, size_t channel, size_t from)
{
    std::vector<float> out;
    for (size_t i = 2 * from + channel; i < interleaved.size(); i += 2) out.push_back(interleaved[i]);
    return out;
}

class AudioRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.failure();
        velto::win32::UseHeadlessDisplay();
        ResetEngineForTest();
        ASSERT_EQ(SetUndoLevels(4), noErr);
        gPreferenceSampleBits = 32;
        ASSERT_FALSE(OpenJackDevice().empty());
        ASSERT_TRUE(probe.ok());
        ASSERT_TRUE(WireProbe(probe));
        folder = fs::temp_directory_path() / ("velto-takes-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ASSERT_EQ(NativePathNameToFSSpec(folder.c_str(), &gDocAudioFolder, 0), noErr);

        // One armed stereo audio track (inputs L+R) with a mixer strip on the first output pair.
        TrackRecord* t = AddTrack(1, 0);
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) GetNthTrackRecord(i)->flags &= static_cast<UInt8>(~kTrackArmed);
        t = GetTrackRecordByNumber(1);
        t->kind = 1;
        t->flags = static_cast<UInt8>(t->flags | kTrackArmed | (2 << 6));
        t->playFlags = static_cast<UInt8>(t->playFlags & ~kTrackMute);
        std::memcpy(t->name, "Vocal", 5);
        gCurrentSection->recordTrack = 1;
        gCurrentSection->tempo = 1200;
        gCurrentSection->lengthTicks = 384 * 4 * 1000;
        MixerChannel record;
        InitMixerChannel(&record, 0, kPortAudioDriverId, 0, "Audio", 0);
        ASSERT_EQ(AddMixerChannel(&record), noErr);
        BindTrackToMixerChannel(static_cast<UInt32>(gMainChannelCount) - 1);
        // The input is not played while it records: the outputs carry only the take's playback.
        gInputMonitoring = false;
        ResetPlayProcedureStack();
        gLastClockFlags = 0;
        gTransportRunning = 0;
        gCountOffMode = 0;
        gPunchFlags = 0;
        gRecordOptions = 0;
        UseCurrentSectionForPlayback();
    }
    void TearDown() override
    {
        StopAudioEngine();
        ShutdownAudioDrivers();
        ReleaseAudioEngine();
        ClearAudioFileTable();
        gDocAudioFolder = FSSpec{};
        gCountOffMode = 0;
        gPunchFlags = 0;
        gPreferenceSampleBits = 16;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Records for `span` from the transport's Record, then stops.
    void Record(std::chrono::milliseconds span)
    {
        TransportCommand(2, 0);
        TransportIdle();
        ASSERT_TRUE(IsRecording());
        EXPECT_TRUE(gClockFlags.load() & kClockAudioRecordBit);
        IdleFor(span);
        TransportCommand(1, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (IsRecording() && std::chrono::steady_clock::now() < until) TransportIdle();
        ASSERT_FALSE(IsRecording());
        EXPECT_EQ(gPendingEngineError.load(), 0);
    }

    std::vector<fs::path> Files() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
        return files;
    }

    // The track's regions: (first frame, length, silent) of each.
    struct Placed {
        SInt64 start, length;
        bool silent;
        UInt32 fileOffset;
    };
    std::vector<Placed> Regions() const
    {
        std::vector<Placed> placed;
        TrackRecord* t = GetTrackRecordByNumber(1);
        Handle list = t && t->audio.get() ? GetBlockSlot(t->audio.get(), kAudioStateRegions) : nullptr;
        SInt64 at = 0;
        for (SInt32 i = 0; list && i < CountRegionRecords(list); ++i) {
            const AudioRegion* r = RegionAt(list, i);
            placed.push_back({at, r->length, (r->flags & kRegionHidden) != 0, r->fileOffset});
            at += r->length;
        }
        return placed;
    }

    // The take's region leaves out the frames at the file's start that came in late by the
    // device's latency, and plays the rest of the file.
    static void ExpectLatencyLeftOut(const Placed& region, const TakeFile& take)
    {
        ASSERT_GE(region.fileOffset, take.dataOffset);
        const UInt32 frameBytes = 2u * static_cast<UInt32>(take.format.bits / 8);
        EXPECT_EQ((region.fileOffset - take.dataOffset) % frameBytes, 0u);  // whole frames
        const SInt64 skipped = (region.fileOffset - take.dataOffset) / frameBytes;
        EXPECT_LT(skipped, kRate / 10);
        EXPECT_EQ(region.length, take.frames - skipped);
    }

    velto::test::JackServer server{kRate, kPeriod};
    Probe probe{kRightGain};
    fs::path folder;
};

}  // namespace

TEST_F(AudioRecording, TheTakeBecomesARegionOfTheArmedTrackThatPlaysBackAndUndoTakesItAway)
{
    Record(std::chrono::milliseconds(1500));

    // The take's file: named after the track, in the audio folder, the input's format.
    const std::vector<fs::path> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "Vocal.caf");
    TakeFile take;
    ASSERT_TRUE(ReadTake(files[0], &take));
    EXPECT_EQ(take.format.format, FourCharCode("23lf"));
    EXPECT_EQ(take.format.channels, 2);
    EXPECT_EQ(take.format.bits, 32);
    EXPECT_EQ(take.rate, static_cast<float>(kRate));
    EXPECT_GT(take.frames, kRate);
    EXPECT_LT(take.frames, 3 * kRate);
    // The sine on both channels, each at its own level, without a gap.
    const std::vector<float> left = Channel(take.samples, 0, 0), right = Channel(take.samples, 1, 0);
    EXPECT_NEAR(Decibels(Rms(left) / (kAmplitude / std::sqrt(2.0))), 0.0, 0.1);
    EXPECT_NEAR(Decibels(Rms(right) / Rms(left)), Decibels(kRightGain), 0.1);
    for (size_t p = 0; p + 48 <= left.size(); p += 48)
        ASSERT_GT(*std::max_element(left.begin() + static_cast<std::ptrdiff_t>(p), left.begin() + static_cast<std::ptrdiff_t>(p + 48)),
                  0.9f * kAmplitude)
            << "period at " << p;

    // The region: from the recording's start (bar 1), the file's frames less the device latency.
    const std::vector<Placed> placed = Regions();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].start, 0);
    EXPECT_FALSE(placed[0].silent);
    ExpectLatencyLeftOut(placed[0], take);

    // Played back (the track no longer armed), the outputs carry the take through the strip.
    GetTrackRecordByNumber(1)->flags &= static_cast<UInt8>(~kTrackArmed);
    SetPlayPosition(1);
    StartPlayback();
    IdleFor(std::chrono::milliseconds(400));
    ASSERT_TRUE(AudioEngineRunning());
    std::vector<float> heardLeft, heardRight;
    bool clean = false;
    for (int tries = 0; tries < 20 && !clean; ++tries) clean = probe.Next(kRate / 10, &heardLeft, &heardRight);
    ASSERT_TRUE(clean) << "no 100 ms without an xrun";
    SInt32 gl = 0, gr = 0;
    PanGains(GainTable[127], 64, &gl, &gr);
    EXPECT_NEAR(Decibels(Rms(heardLeft) / (kAmplitude / std::sqrt(2.0))), Decibels(gl / 32768.0), 0.2);
    EXPECT_NEAR(Decibels(Rms(heardRight) / Rms(heardLeft)), Decibels(kRightGain), 0.2);
    StopPlayback(1);
    EndPlayback(0);

    // One Undo takes the take away; its file stays for Redo.
    UndoCommand();
    EXPECT_TRUE(Regions().empty() || std::all_of(Regions().begin(), Regions().end(), [](const Placed& p) { return p.silent; }));
    EXPECT_EQ(Files().size(), 1u);
}

// Which frames a take keeps: those inside the punch window, from where the count-off ends; a
// window the run never reached leaves no take and no file. The takes are 16-bit here, as Audio
// Setup's "Bits" chose.
TEST_F(AudioRecording, ThePunchWindowAndTheCountOffDecideTheFramesKept)
{
    struct Case {
        const char* what;
        SInt32 punchIn, punchOut;  // 0: no punch
        UInt8 countOffBars;
        int recordMs;
        SInt64 frames;  // of the file; 0: no take
        SInt64 tolerance;
        SInt64 start;  // of the region
    };
    // At 120 BPM a beat is 24000 frames and a bar of 4/4 two seconds.
    const SInt64 beat = kRate / 2;
    gPreferenceSampleBits = 16;
    for (const Case& k : {Case{"a punch window inside the run", 385, 769, 0, 1500, beat, 0, beat},
                          Case{"a punch window after the stop", BarToTicks(100), BarToTicks(101), 0, 500, 0, 0, 0},
                          Case{"one bar of count-off", 0, 0, 1, 3500, 3 * kRate / 2, kRate / 2, 0}}) {
        SCOPED_TRACE(k.what);
        for (const fs::path& p : Files()) fs::remove(p);
        if (TrackRecord* t = GetTrackRecordByNumber(1)) {
            DisposeChannelAudioState(t->audio.get());
            t->audio.set(nullptr);
            t->flags |= kTrackArmed;
        }
        ClearAudioFileTable();
        ASSERT_EQ(NativePathNameToFSSpec(folder.c_str(), &gDocAudioFolder, 0), noErr);
        gPunchFlags = 0;
        if (k.punchIn) SetPunchRange(k.punchIn, k.punchOut, 1);
        gLocateTick = 1;
        gCountOffMode = k.countOffBars ? 1 : 0;
        gCountOffBarsBeforeRecording = k.countOffBars;
        Record(std::chrono::milliseconds(k.recordMs));

        const std::vector<fs::path> files = Files();
        if (k.frames == 0) {
            EXPECT_TRUE(files.empty());
            EXPECT_TRUE(Regions().empty());
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        TakeFile take;
        ASSERT_TRUE(ReadTake(files[0], &take));
        EXPECT_EQ(take.format.format, FourCharCode("sowt"));
        EXPECT_EQ(take.format.bits, 16);
        EXPECT_NEAR(static_cast<double>(take.frames), static_cast<double>(k.frames), static_cast<double>(k.tolerance));
        const std::vector<Placed> placed = Regions();
        ASSERT_FALSE(placed.empty());
        // A take that starts later has silence before it.
        const Placed& last = placed.back();
        EXPECT_FALSE(last.silent);
        EXPECT_EQ(last.start, k.start);
        ExpectLatencyLeftOut(last, take);
        for (size_t i = 0; i + 1 < placed.size(); ++i) EXPECT_TRUE(placed[i].silent) << i;
    }
}

// "Output Master Direct": an armed track records the mix its output pair plays, not the device
// inputs (the probe's sine): noise on a second track plays through its strip, and the take holds
// those frames at the strip's gain, from the region's first frame on, with no latency between.
TEST_F(AudioRecording, AMasterDirectInputRecordsWhatTheOutputsPlay)
{
    const fs::path noise = folder / "noise.wav";
    ASSERT_EQ(velto::test::RunCommand({"sox", "-D", "-n", "-r", std::to_string(kRate), "-e", "floating-point", "-b", "32", "-c",
                                       "2", noise.string(), "synth", "4", "whitenoise", "vol", "0.3"}),
              0);
    TakeFile played;
    ASSERT_TRUE(ReadTake(noise, &played));
    ASSERT_EQ(played.format.channels, 2);
    TrackRecord* source = AddTrack(2, 0);
    source->kind = 1;
    source->playFlags = static_cast<UInt8>((source->playFlags | kTrackAudible) & ~kTrackMute);
    MixerChannel record;
    InitMixerChannel(&record, 1, kPortAudioDriverId, 0, "Audio", 0);
    ASSERT_EQ(AddMixerChannel(&record), noErr);
    BindTrackToMixerChannel(static_cast<UInt32>(gMainChannelCount) - 1);
    FSSpec spec{};
    ASSERT_EQ(NativePathNameToFSSpec(noise.c_str(), &spec, 0), noErr);
    ASSERT_EQ(LayAudioFileIntoTrack(&spec, 0, 0, 0, false), noErr);
    TrackRecord* armed = GetTrackRecordByNumber(1);
    armed->inputOptions |= kTrackInputMasterDirect;
    armed->inputDriver = kPortAudioDriverId;
    armed->inputPair = 0;
    UseCurrentSectionForPlayback();

    Record(std::chrono::milliseconds(1500));
    std::vector<fs::path> takes;
    for (const fs::path& p : Files())
        if (p != noise) takes.push_back(p);
    ASSERT_EQ(takes.size(), 1u);
    TakeFile take;
    ASSERT_TRUE(ReadTake(takes[0], &take));
    ASSERT_EQ(take.format.channels, 2);
    ASSERT_GT(take.frames, kRate);
    ASSERT_LT(take.frames, played.frames);

    // The lag at which the take matches the played noise best, and the gain there.
    const std::vector<float> tookLeft = Channel(take.samples, 0, 0), tookRight = Channel(take.samples, 1, 0);
    const std::vector<float> noiseLeft = Channel(played.samples, 0, 0), noiseRight = Channel(played.samples, 1, 0);
    const size_t span = kRate / 2;
    SInt64 lag = 0;
    double best = -1;
    for (SInt64 l = -2048; l <= 2048; ++l) {
        double dot = 0;
        for (size_t i = 4096; i < 4096 + span; ++i) dot += static_cast<double>(tookLeft[i]) * noiseLeft[static_cast<size_t>(SInt64(i) + l)];
        if (dot > best) {
            best = dot;
            lag = l;
        }
    }
    EXPECT_EQ(lag, 0) << "the take's first frame is the region's first frame";
    SInt32 gl = 0, gr = 0;
    PanGains(GainTable[127], 64, &gl, &gr);
    for (const auto& [took, original] : {std::pair{&tookLeft, &noiseLeft}, std::pair{&tookRight, &noiseRight}}) {
        double dot = 0, power = 0;
        for (size_t i = 4096; i < 4096 + span; ++i) {
            const double s = (*original)[static_cast<size_t>(SInt64(i) + lag)];
            dot += (*took)[i] * s;
            power += s * s;
        }
        const double gain = dot / power;
        EXPECT_NEAR(Decibels(gain), Decibels(gl / 32768.0), 0.2);
        double residual = 0, signal = 0;
        for (size_t i = 4096; i < 4096 + span; ++i) {
            const double want = gain * (*original)[static_cast<size_t>(SInt64(i) + lag)];
            residual += ((*took)[i] - want) * ((*took)[i] - want);
            signal += want * want;
        }
        // Nothing but the mix: the probe's sine on the inputs would stand 10 dB below the noise.
        EXPECT_LT(Decibels(std::sqrt(residual / signal)), -40.0);
    }

    // The region of the take from the recording's start, the whole file: nothing left out.
    const std::vector<Placed> placed = Regions();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].start, 0);
    EXPECT_EQ(placed[0].fileOffset, take.dataOffset);
    EXPECT_EQ(placed[0].length, take.frames);
}
