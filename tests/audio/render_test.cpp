// Offline rendering: the packing of rendered samples, the silence rule of "Mix Until Silence",
// the fader scaling of Normalize Mixer Faders, and whole renders of a song's audio track
// through the render driver: a mixdown to a file and a new track, a freeze into the track's
// frozen audio and its thaw (also while a run plays the frozen audio); an insert's reported delay
// made up, so that the track sounds in time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "audio/OfflineRender.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "songdb/SongRecords.h"
#include "editors/sequence/AutomationLanes.h"
#include "audio/MixerValues.h"
#include "editors/edit_services.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/JukeboxTags.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "shell/ExportTags.h"
#include "shell/GainTable.h"
#include "songdb/Conductor.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

FSSpec SpecOf(const fs::path& p)
{
    FSSpec s{};
    const std::string t = p.string();
    s.name[0] = static_cast<UInt8>(t.size());
    std::memcpy(s.name + 1, t.data(), t.size());
    return s;
}

fs::path Folder()
{
    const fs::path f = velto::test::TestHome() / "render";
    fs::create_directories(f);
    return f;
}

// A file made by sox from its synth arguments.
fs::path Sox(const std::string& name, const std::vector<std::string>& effects)
{
    const fs::path p = Folder() / name;
    std::vector<std::string> argv{"sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", p.string()};
    argv.insert(argv.end(), effects.begin(), effects.end());
    EXPECT_EQ(velto::test::RunCommand(argv), 0);
    return p;
}

// The interleaved float samples of a file as ffmpeg reads it (sox takes big-endian float CAF
// samples at twice their value).
std::vector<float> Samples(const fs::path& p)
{
    const fs::path raw = Folder() / (p.filename().string() + ".f32");
    EXPECT_EQ(velto::test::RunCommand({"ffmpeg", "-v", "error", "-y", "-i", p.string(), "-f", "f32le", "-c:a", "pcm_f32le", raw.string()}), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> v;
    float f;
    while (in.read(reinterpret_cast<char*>(&f), 4)) v.push_back(f);
    return v;
}

std::string Soxi(const fs::path& p, const char* option)
{
    std::string out;
    EXPECT_EQ(velto::test::RunCommand({"soxi", option, p.string()}, &out), 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

Handle RegionsOf(Handle state) { return state ? GetBlockSlot(state, kAudioStateRegions) : nullptr; }

float Peak(const std::vector<float>& v)
{
    float p = 0;
    for (float s : v) p = std::max(p, std::abs(s));
    return p;
}

// The peak of a mixdown of the selection into a new file of that name.
float MixdownPeak(const char* name)
{
    const fs::path out = Folder() / name;
    const FSSpec spec = SpecOf(out);
    gMixdownFileOverride = &spec;
    EXPECT_EQ(RenderMixdown(0, false, false, false, 0, 2), noErr);
    return Peak(Samples(out));
}

// A new aux bus at full level on the strip's output, fed everything the strip plays, before its
// fader: the bus's index, -1 when none could be made.
SInt32 AddBusOnStripsOutput(SInt32 strip)
{
    if (ResizeMixerAuxBusses(1) != noErr) return -1;
    const SInt32 bus = static_cast<SInt32>(gMainChannelCount);
    MixerChannel* b = MixerChannelAt(static_cast<UInt32>(bus));
    MixerChannel* from = MixerChannelAt(static_cast<UInt32>(strip));
    b->layerMask = 1;
    b->layerPortKind[0] = from->layerPortKind[0];
    b->layerPort[0] = from->layerPort[0];
    b->pan = 64;
    b->switches |= kChannelOn;
    SetChannelVolume(bus, 127);
    from->sends[0].level = 127;
    from->sends[0].pan = 64;
    from->sends[0].switches = kSendOn;
    return bus;
}

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAudioForTest();
        for (const auto& e : fs::directory_iterator(Folder())) fs::remove_all(e.path());
        const fs::path audio = Folder() / "Audio";
        fs::create_directories(audio);
        const std::string path = audio.string() + "/";
        FSSpec folder = SpecOf(path);
        ASSERT_EQ(ProbeFolderWritable(&folder), noErr);
        gRenderSettings = RenderSettings{};
        gRenderSettings.rateIndex = 1;  // 48 kHz, the files' rate
        gRenderSettings.packetFrames = 256;
    }
    void TearDown() override
    {
        gMixdownFileOverride = nullptr;
        ReleaseAudioEngine();
        ClearAudioFileTable();
    }

    TrackRecord* Import(const fs::path& p)
    {
        const FSSpec spec = SpecOf(p);
        EXPECT_EQ(ImportAudioFile(&spec, false, false, true, 0, false), noErr) << p;
        return gCurrentTrack;
    }

    static void SelectOnly(const TrackRecord* t)
    {
        gTrackSelection = TrackSet{};
        TrackSetAdd(gTrackSelection, t->number);
        gTrackSelection.first = gTrackSelection.last = t->number;
    }

    static void SelectTicks(SInt32 from, SInt32 to)
    {
        gSelectionStart.tick = from;
        gSelectionEnd.tick = to;
    }

    static std::vector<fs::path> FilesIn(const fs::path& folder)
    {
        std::vector<fs::path> v;
        for (const auto& e : fs::directory_iterator(folder)) v.push_back(e.path());
        return v;
    }
};

}  // namespace

TEST(RenderSamples, PackedBigEndianAtEachSampleSize)
{
    struct Case {
        SInt32 bits;
        float value;
        std::vector<UInt8> bytes;
    };
    for (const Case& k : {Case{16, 0.5f, {0x40, 0x00}}, Case{16, -1.0f, {0x80, 0x00}}, Case{16, 1.5f, {0x7F, 0xFF}},
                          Case{24, 0.5f, {0x40, 0x00, 0x00}}, Case{24, -2.0f, {0x80, 0x00, 0x00}},
                          Case{24, 1.0f, {0x7F, 0xFF, 0xFF}}, Case{32, 1.0f, {0x3F, 0x80, 0x00, 0x00}},
                          Case{32, -0.5f, {0xBF, 0x00, 0x00, 0x00}}}) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, " << k.value);
        const float frame[2] = {k.value, 0.0f};
        UInt8 out[8] = {};
        ASSERT_EQ(PackRenderSamples(frame, 1, k.bits, out), 2 * k.bytes.size());
        EXPECT_EQ(std::vector<UInt8>(out, out + k.bytes.size()), k.bytes);
        EXPECT_EQ(RenderFormatCode(k.bits), k.bits == 16 ? FourCharCode("NONE") : k.bits == 24 ? FourCharCode("in24") : FourCharCode("fl32"));
    }
}

TEST(RenderSilence, TheTailEndsAfterItsSilentSecondsOrThirtySecondsAtMost)
{
    // A reverb tail 0.5 s long, then silence: the render stops 2 s into the silence.
    SilenceWatch tail(0.0f, 2.0f, 1000.0f);
    EXPECT_EQ(tail.threshold, kLowestSilenceThreshold);
    int packets = 0;
    while (!tail.Stop(packets < 5 ? 0.2f : 0.0f, 100)) ++packets;
    EXPECT_EQ(packets + 1, 5 + 20);

    // A tail that never falls silent stops once it is longer than 30 s.
    SilenceWatch endless(0.01f, 2.0f, 1000.0f);
    int n = 1;
    while (!endless.Stop(0.5f, 1000)) ++n;
    EXPECT_EQ(n, 31);
}

TEST_F(Render, NormalisingScalesEachHeardChannelOnceByThePeak)
{
    ASSERT_GE(gMainChannelCount, 3u);
    SetChannelGain(0, 8192);
    SetChannelGain(1, 20000);
    SetChannelGain(2, 16384);
    ScaleChannelGainsByPeak({0, 1, 0}, 1.0f);
    EXPECT_EQ(GetChannelGain(0), 8192);
    EXPECT_EQ(GetChannelGain(1), 20000);
    ScaleChannelGainsByPeak({0, 1, 0}, 0.5f);
    EXPECT_EQ(GetChannelGain(0), 16384);  // once, though listed twice
    EXPECT_EQ(GetChannelGain(1), 32768);  // held at unity x 1
    EXPECT_EQ(GetChannelGain(2), 16384);  // not heard: unchanged
    ScaleChannelGainsByPeak({2}, 0.0f);
    EXPECT_EQ(GetChannelGain(2), 16384);
}

TEST_F(Render, AMixdownWritesTheSelectionToAFileAndANewTrackThatPlaysIt)
{
    const fs::path tone = Sox("tone.wav", {"synth", "1", "sine", "440", "vol", "0.5"});
    const std::vector<float> source = Samples(tone);
    TrackRecord* t = Import(tone);
    ASSERT_NE(t, nullptr);
    const UInt16 number = t->number;
    SelectOnly(t);
    SelectTicks(1, 0);  // nothing selected in time: the whole section
    gCurrentSection->lengthTicks = std::max<SInt32>(gCurrentSection->lengthTicks, 2);
    struct Case {
        UInt8 bits;
        const char* soxiBits;
    };
    for (const Case& k : {Case{16, "16"}, Case{24, "24"}, Case{32, "32"}}) {
        SCOPED_TRACE(static_cast<int>(k.bits));
        gRenderSettings.bits = k.bits;
        // Each its own file: the one before plays in its new track.
        const fs::path out = Folder() / ("Mixdown " + std::to_string(k.bits) + ".caf");
        const FSSpec spec = SpecOf(out);
        gMixdownFileOverride = &spec;
        const UInt16 tracksBefore = gCurrentSection->trackCount;
        ASSERT_EQ(RenderMixdown(0, true, false, false, 0, 2), noErr);
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(Soxi(out, "-r"), "48000");
        EXPECT_EQ(Soxi(out, "-c"), "2");
        EXPECT_EQ(Soxi(out, "-b"), k.soxiBits);
        const std::vector<float> got = Samples(out);
        const float seconds = static_cast<float>(got.size()) / 2 / 48000.0f;
        const float want = static_cast<float>(RegionFrameOfTick(std::max<SInt32>(2, gCurrentSection->lengthTicks), 48000.0f)) / 48000.0f;
        EXPECT_NEAR(seconds, want, 0.01f);
        // The tone as it plays at its strip's unity level, from its first frame on.
        EXPECT_NEAR(Peak(got), 0.5f, 0.01f);
        ASSERT_GE(got.size(), source.size());
        float worst = 0.0f;
        for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(got[i] - source[i]));
        EXPECT_LT(worst, 1e-3f);
        // The new track plays the file.
        ASSERT_EQ(gCurrentSection->trackCount, tracksBefore + 1);
        TrackRecord* made = gCurrentTrack;
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made->number, number);
        EXPECT_EQ(made->kind, 1);
        Handle list = RegionsOf(made->audio.get());
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(RegionListHasAudio(list));
        // The source track plays as it did.
        TrackRecord* source = GetTrackRecordByNumber(number);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->playFlags & (kTrackMute | kTrackSilenced), 0);
        SelectOnly(source);
    }
}

TEST_F(Render, AMixdownToMp3LeavesATaggedMp3InThePlaceOfTheRenderedFile)
{
    TrackRecord* t = Import(Sox("mp3 tone.wav", {"synth", "1", "sine", "440", "vol", "0.5"}));
    ASSERT_NE(t, nullptr);
    SelectOnly(t);
    SelectTicks(1, 0);
    gRenderSettings.bits = 16;
    struct Case {
        bool tagged;
        const char* artist;
    };
    for (const Case& c : {Case{true, "The Band"}, Case{false, "Nobody"}}) {
        SCOPED_TRACE(c.tagged);
        KeepExportTags(ExportTagTexts{c.tagged ? kFileNameIsTitle : "", c.artist, "The Album", ""});
        const fs::path out = Folder() / "SongMix.caf";
        const fs::path mp3 = Folder() / "SongMix.MP3";
        fs::remove(mp3);
        const FSSpec spec = SpecOf(out);
        gMixdownFileOverride = &spec;
        const UInt16 tracksBefore = gCurrentSection->trackCount;
        ASSERT_EQ(RenderMixdown(0, false, false, false, 0, 4), noErr);
        EXPECT_FALSE(fs::exists(out)) << "the rendered file goes";
        ASSERT_TRUE(fs::exists(mp3));
        EXPECT_EQ(gCurrentSection->trackCount, tracksBefore) << "no track is made";
        // The tone is in the MP3 at its level.
        const std::vector<float> got = Samples(mp3);
        EXPECT_NEAR(Peak(got), 0.5f, 0.05f);
        SongTags tags;
        ASSERT_EQ(ReadId3Tags(mp3.string(), &tags), noErr);
        if (c.tagged) {
            EXPECT_EQ(tags.title, "SongMix");
            EXPECT_EQ(tags.artist, "The Band");
            EXPECT_EQ(tags.album, "The Album");
            EXPECT_EQ(tags.year.size(), 4u) << "the year of the export";
        } else {
            EXPECT_TRUE(tags.title.empty() && tags.artist.empty()) << "no tags without the title's text";
        }
    }
    KeepExportTags(ExportTagTexts{});
}

// The tests' plug-in named `file` (in their folder, made known to a fresh search): its index.
SInt32 UseTestPlugin(const char* file, const char* name)
{
    const fs::path vst = velto::test::TestHome() / "vst";
    fs::create_directories(vst);
    // A new file, not the old one written over: a library still mapped by an earlier test's
    // instance must not change under it.
    fs::remove(vst / file);
    fs::copy_file(velto::test::BinDir() / "test-plugins" / file, vst / file);
    setenv("VST_PATH", vst.c_str(), 1);
    if (SearchPlugins(false) != noErr) return -1;
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (PluginInfoName(PluginInfoAt(i)) == name) return i;
    return -1;
}

SInt32 PluginIndexByName(const char* name)
{
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (PluginInfoName(PluginInfoAt(i)) == name) return i;
    return -1;
}

TEST_F(Render, AnInsertsReportedDelayIsMadeUpSoTheTrackSoundsInTime)
{
    // The tests' delay plug-in plays its input 100 frames late and says so: the track's audio
    // is read that much ahead.
    const SInt32 delay = UseTestPlugin("Veltodelay.so", "Velto Tests-Veltodelay");
    ASSERT_GE(delay, 0);

    const fs::path tone = Sox("tone.wav", {"synth", "0.5", "sine", "440", "vol", "0.5"});
    const std::vector<float> source = Samples(tone);
    TrackRecord* t = Import(tone);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(InsertPluginOnTrack(t, delay, false), noErr);
    ASSERT_NE(TrackChain(t), nullptr);
    SelectOnly(t);
    SelectTicks(1, 0);
    gRenderSettings.bits = 32;
    // Packets longer than the delay, and shorter (two pre-rolled, 28 frames started earlier).
    for (const SInt32 packet : {256, 64}) {
        SCOPED_TRACE(packet);
        gRenderSettings.packetFrames = packet;
        const fs::path out = Folder() / ("Delayed " + std::to_string(packet) + ".caf");
        const FSSpec spec = SpecOf(out);
        gMixdownFileOverride = &spec;
        ASSERT_EQ(RenderMixdown(0, false, false, false, 0, 2), noErr);
        const std::vector<float> got = Samples(out);
        ASSERT_GE(got.size(), source.size());
        float worst = 0.0f;
        for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(got[i] - source[i]));
        EXPECT_LT(worst, 1e-3f) << "the tone from its first frame on, as without the plug-in";
    }
    CloseChain(TrackChain(t));
    SetLiveChain(t->audio.get(), nullptr);
    DisposePluginDatabase();
}

TEST_F(Render, AnInstrumentsReportedDelayIsMadeUpSoItsNotesSoundInTime)
{
    // The tests' synth plays a note; the delay plug-in behind it plays it 100 frames late and
    // says so: the note is heard at the same frame as without it.
    const SInt32 synth = UseTestPlugin("Veltosynth.so", "Velto Tests-Veltosynth");
    const SInt32 delay = UseTestPlugin("Veltodelay.so", "Velto Tests-Veltodelay");
    ASSERT_GE(synth, 0);
    ASSERT_GE(delay, 0);
    ASSERT_TRUE(EnsureTrackRecord());
    TrackRecord* t = gCurrentTrack;
    ASSERT_EQ(InsertPluginOnTrack(t, PluginIndexByName("Velto Tests-Veltosynth"), false), noErr);
    ASSERT_EQ(EnsureTrackEventList(), noErr);
    ASSERT_EQ(InsertNote(961, 0, 60, 100, 480), noErr);
    SelectOnly(t);
    SelectTicks(1, 1921);
    gRenderSettings.bits = 32;
    auto onset = [&](const char* name) {
        const fs::path out = Folder() / name;
        const FSSpec spec = SpecOf(out);
        gMixdownFileOverride = &spec;
        EXPECT_EQ(RenderMixdown(0, false, false, false, 0, 2), noErr);
        const std::vector<float> got = Samples(out);
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs(got[i]) > 1e-3f) return static_cast<long>(i / 2);
        return -1L;
    };
    const long plain = onset("Plain.caf");
    ASSERT_GT(plain, 0) << "the note sounds";
    ASSERT_EQ(InsertPluginOnTrack(t, PluginIndexByName("Velto Tests-Veltodelay"), true), noErr);
    ASSERT_EQ(CountPluginChain(TrackChain(t)), 2);
    EXPECT_NEAR(onset("Delayed.caf"), plain, 1) << "the delay is made up";
    CloseChain(TrackChain(t));
    SetLiveChain(t->audio.get(), nullptr);
    DisposePluginDatabase();
}

TEST_F(Render, APlugInWithoutAudioInputsOnATrackWithAudioTellsSo)
{
    UseTestPlugin("Veltosynth.so", "Velto Tests-Veltosynth");
    UseTestPlugin("Veltogain.so", "Velto Tests-Veltogain");
    TrackRecord* t = Import(Sox("under.wav", {"synth", "0.2", "sine", "440"}));
    ASSERT_NE(t, nullptr);
    // Without a window the alert goes to the error output.
    const char* const kAlert = "This track contains audio but the plug-in just loaded has no audio inputs.";
    testing::internal::CaptureStderr();
    ASSERT_EQ(InsertPluginOnTrack(t, PluginIndexByName("Velto Tests-Veltogain"), false), noErr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find(kAlert), std::string::npos) << "an effect takes the audio in";
    testing::internal::CaptureStderr();
    InsertPluginOnTrack(t, PluginIndexByName("Velto Tests-Veltosynth"), false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(kAlert), std::string::npos);
    EXPECT_NE(TrackChain(t), nullptr) << "the plug-in stays (Undo or Clear takes it out)";
    CloseChain(TrackChain(t));
    SetLiveChain(t->audio.get(), nullptr);
    DisposePluginDatabase();
}

TEST_F(Render, AnAuxBussChainProcessesWhatTheSendsFeedIt)
{
    const SInt32 gain = UseTestPlugin("Veltogain.so", "Velto Tests-Veltogain");
    ASSERT_GE(gain, 0);
    TrackRecord* t = Import(Sox("sent.wav", {"synth", "0.5", "sine", "440", "vol", "0.25"}));
    ASSERT_NE(t, nullptr);
    SInt32 strip = -1, pair = 0;
    ASSERT_NE(TrackAudioDriver(t, &strip, &pair), nullptr);
    ASSERT_GE(strip, 0);
    const SInt32 bus = AddBusOnStripsOutput(strip);
    ASSERT_GE(bus, 0);
    SelectOnly(t);
    SelectTicks(1, 0);
    gRenderSettings.bits = 32;
    // The strip and the bus each play the tone, the bus at its own volume from the first block
    // on; the bus's gain plug-in (at its 0.5) halves its part.
    EXPECT_NEAR(MixdownPeak("Sent.caf"), 0.5f, 0.01f);
    SetChannelVolume(bus, 0);
    EXPECT_NEAR(MixdownPeak("Bus silent.caf"), 0.25f, 0.01f);
    SetChannelVolume(bus, 127);
    ASSERT_EQ(InsertPluginOnChannel(bus, gain, false), noErr);
    ASSERT_NE(ChannelChain(bus), nullptr);
    EXPECT_NEAR(MixdownPeak("Through the bus.caf"), 0.375f, 0.01f);
    // With an insert on the track too (at 1.0), each chain runs on its own: the bus still halves
    // its part.
    ASSERT_EQ(InsertPluginOnTrack(t, gain, false), noErr);
    AEffect* insert = TrackChain(t)->effect;
    insert->setParameter(insert, 0, 1.0f);
    EXPECT_NEAR(MixdownPeak("Both.caf"), 0.375f, 0.01f);
    CloseChain(TrackChain(t));
    SetLiveChain(t->audio.get(), nullptr);
    RemovePluginFromChannel(bus, 0);
    EXPECT_EQ(ChannelChain(bus), nullptr);
    EXPECT_NEAR(MixdownPeak("Sent again.caf"), 0.5f, 0.01f) << "a bus whose chain went plays as before";
    DisposePluginDatabase();
}

namespace {

// Gives a mixer channel's audio state (made when missing) one mix automation point at frame 0.
void AutomateChannelAtStart(SInt32 channel, AutomationRecord point)
{
    MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(channel));
    ASSERT_NE(mc, nullptr);
    if (!mc->audioState.get()) mc->audioState.set(NewChannelAudioState());
    Handle state = mc->audioState.get();
    ASSERT_NE(state, nullptr);
    Handle list = GetBlockSlot(state, kAudioStateAutomation);
    point.time = 0;
    ASSERT_EQ(InsertAutomationRecord(&list, point, false), noErr);
    SetBlockSlot(state, kAudioStateAutomation, list);
}

void ForgetChannelAutomation(SInt32 channel)
{
    Handle state = MixerChannelAt(static_cast<UInt32>(channel))->audioState.get();
    if (Handle list = state ? GetBlockSlot(state, kAudioStateAutomation) : nullptr) {
        DisposeHandle(list);
        SetBlockSlot(state, kAudioStateAutomation, nullptr);
    }
}

}  // namespace

// An aux bus and the master play their own mix automation: the bus's volume points set its
// level over its fader's, and the master's plug-in points set its chain's parameters; with
// automation playback off the faders and the plug-ins' own values rule.
TEST_F(Render, AuxBusAndMasterPlayTheirOwnAutomation)
{
    const SInt32 gain = UseTestPlugin("Veltogain.so", "Velto Tests-Veltogain");
    ASSERT_GE(gain, 0);
    TrackRecord* t = Import(Sox("automated.wav", {"synth", "0.5", "sine", "440", "vol", "0.25"}));
    ASSERT_NE(t, nullptr);
    SInt32 strip = -1, pair = 0;
    ASSERT_NE(TrackAudioDriver(t, &strip, &pair), nullptr);
    const SInt32 bus = AddBusOnStripsOutput(strip);
    ASSERT_GE(bus, 0);
    SelectOnly(t);
    SelectTicks(1, 0);
    gRenderSettings.bits = 32;
    const UInt8 switches = gMixerAutomationSwitches;
    gMixerAutomationSwitches |= 0x01;
    AutomationRecord volume{};
    volume.type = kAutomationVolume;
    struct Case {
        UInt16 level;
        float peak;
    } cases[] = {
        {0, 0.25f},       // the bus silent: the strip alone
        {16384, 0.375f},  // the bus at half its level
        {32768, 0.5f},    // the bus at full level
    };
    for (const Case& c : cases) {
        ForgetChannelAutomation(bus);
        volume.level = c.level;
        AutomateChannelAtStart(bus, volume);
        EXPECT_NEAR(MixdownPeak("Bus automated.caf"), c.peak, 0.01f) << c.level;
    }
    // Automation playback off: the bus's fader (full) rules.
    ForgetChannelAutomation(bus);
    volume.level = 0;
    AutomateChannelAtStart(bus, volume);
    gMixerAutomationSwitches &= static_cast<UInt8>(~0x01);
    EXPECT_NEAR(MixdownPeak("Bus fader.caf"), 0.5f, 0.01f);
    gMixerAutomationSwitches |= 0x01;
    ForgetChannelAutomation(bus);

    // The master's gain plug-in (at its 0.5) halves the mix; its automation puts it at 1.
    const SInt32 master = static_cast<SInt32>(MixerRecordCount()) - 1;
    ASSERT_EQ(InsertPluginOnChannel(master, gain, false), noErr);
    EXPECT_NEAR(MixdownPeak("Master plug-in.caf"), 0.25f, 0.01f);
    AutomationRecord parameter{};
    parameter.type = kAutomationPlugin;
    parameter.index = 0;
    parameter.parameter = 1.0f;
    SetAutomationPluginSlot(&parameter, 0);
    AutomateChannelAtStart(master, parameter);
    EXPECT_NEAR(MixdownPeak("Master automated.caf"), 0.5f, 0.01f);
    ForgetChannelAutomation(master);
    RemovePluginFromChannel(master, 0);
    gMixerAutomationSwitches = switches;
    DisposePluginDatabase();
}

TEST_F(Render, TheMastersChainProcessesTheWholeMix)
{
    const SInt32 gain = UseTestPlugin("Veltogain.so", "Velto Tests-Veltogain");
    ASSERT_GE(gain, 0);
    TrackRecord* t = Import(Sox("mixed.wav", {"synth", "0.5", "sine", "440", "vol", "0.25"}));
    ASSERT_NE(t, nullptr);
    SelectOnly(t);
    SelectTicks(1, 0);
    gRenderSettings.bits = 32;
    const SInt32 master = static_cast<SInt32>(MixerRecordCount()) - 1;
    ASSERT_EQ(InsertPluginOnChannel(master, gain, false), noErr);
    EXPECT_NEAR(MixdownPeak("Mastered.caf"), 0.125f, 0.01f) << "the master's gain plug-in halves the mix";
    RemovePluginFromChannel(master, 0);
    EXPECT_NEAR(MixdownPeak("Unmastered.caf"), 0.25f, 0.01f);
    DisposePluginDatabase();
}

TEST_F(Render, AMainChannelsPluginsProcessItsTracksBeforeItsFader)
{
    const SInt32 gain = UseTestPlugin("Veltogain.so", "Velto Tests-Veltogain");
    ASSERT_GE(gain, 0);
    TrackRecord* t = Import(Sox("stripped.wav", {"synth", "0.5", "sine", "440", "vol", "0.25"}));
    ASSERT_NE(t, nullptr);
    SInt32 strip = -1, pair = 0;
    ASSERT_NE(TrackAudioDriver(t, &strip, &pair), nullptr);
    ASSERT_GE(strip, 0);
    SelectOnly(t);
    SelectTicks(1, 0);
    gRenderSettings.bits = 32;
    MixerChannel* mc = MixerChannelAt(static_cast<UInt32>(strip));
    SetChannelVolume(strip, 127);
    ASSERT_EQ(InsertPluginOnChannel(strip, gain, false), noErr);
    ASSERT_NE(ChannelChain(strip), nullptr);
    EXPECT_NEAR(MixdownPeak("Through the strip.caf"), 0.125f, 0.005f) << "the strip's gain plug-in halves the track";
    // The channel's fader applies once, after the plug-ins (the track comes into the strip at
    // full level); a muted channel is silent.
    SetChannelVolume(strip, 90);
    const float fader = static_cast<float>(GainTable[90]) / 32768.0f;
    EXPECT_NEAR(MixdownPeak("Faded strip.caf"), 0.125f * fader, 0.005f);
    mc->switches &= static_cast<UInt8>(~kChannelOn);
    EXPECT_LT(MixdownPeak("Muted strip.caf"), 1e-4f);
    mc->switches |= kChannelOn;
    // The track's volume automation (half gain) stands for the fader, once, after the plug-ins.
    Handle points = NewHandleClear(2 * sizeof(AutomationRecord));
    reinterpret_cast<AutomationRecord*>(*points)[0] = AutomationRecord{0, 0, 16384, 64, kAutomationVolume, 0, 0};
    reinterpret_cast<AutomationRecord*>(*points)[1].time = kAutomationEnd;
    SetBlockSlot(t->audio.get(), kAudioStateAutomation, points);
    EXPECT_NEAR(MixdownPeak("Automated strip.caf"), 0.125f * 0.5f, 0.005f);
    SetBlockSlot(t->audio.get(), kAudioStateAutomation, nullptr);
    DisposeHandle(points);
    // Bypassed, the plug-in passes the track through.
    SetPluginBypass(ChannelChain(strip), true, 2);
    EXPECT_NEAR(MixdownPeak("Bypassed strip.caf"), 0.25f * fader, 0.005f);
    SetPluginBypass(ChannelChain(strip), false, 2);
    RemovePluginFromChannel(strip, 0);
    EXPECT_EQ(ChannelChain(strip), nullptr);
    SetChannelVolume(strip, 127);
    EXPECT_NEAR(MixdownPeak("Unstripped.caf"), 0.25f, 0.005f) << "without its chain the channel plays as before";
    DisposePluginDatabase();
}

TEST_F(Render, PerTrackFilesWithoutAudibleMaterialAreDeleted)
{
    // The tone starts at 3 s; the selection ends before it.
    TrackRecord* t = Import(Sox("late.wav", {"synth", "1", "sine", "440", "pad", "3"}));
    ASSERT_NE(t, nullptr);
    SelectOnly(t);
    SelectTicks(1, 200);
    const UInt16 tracksBefore = gCurrentSection->trackCount;
    EXPECT_EQ(RenderMixdown(kRenderEachTrack, true, true, false, 0, 1), noErr);
    EXPECT_EQ(gCurrentSection->trackCount, tracksBefore);
    for (const fs::path& p : FilesIn(Folder() / "Audio")) EXPECT_NE(p.extension(), ".caf") << p;
}

TEST_F(Render, AFrozenTrackPlaysItsFileFromItsFirstSoundingPacketAndThawGivesItBack)
{
    TrackRecord* t = Import(Sox("pad.wav", {"synth", "0.5", "sine", "220", "vol", "0.5", "pad", "0.25"}));
    ASSERT_NE(t, nullptr);
    const UInt16 number = t->number;
    SelectOnly(t);
    const UInt16 tracksBefore = gCurrentSection->trackCount;
    ASSERT_EQ(RenderMixdown(kRenderEachTrack, true, true, true, 0, 1), noErr);
    t = GetTrackRecordByNumber(number);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gCurrentSection->trackCount, tracksBefore);
    ASSERT_TRUE(IsTrackFrozen(t));
    EXPECT_EQ(t->kind, 1);
    Handle frozen = RegionsOf(t->frozen.get());
    ASSERT_NE(frozen, nullptr);
    // A silent lead-in up to the packet where the pad begins (0.25 s, in packets of 256).
    const AudioRegion* lead = RegionAt(frozen, 0);
    ASSERT_TRUE(lead->flags & kRegionHidden);
    EXPECT_EQ(lead->length, (12000 / 256) * 256);
    std::vector<fs::path> frz;
    for (const fs::path& p : FilesIn(Folder() / "Audio"))
        if (p.extension() == ".frz") frz.push_back(p);
    ASSERT_EQ(frz.size(), 1u);
    std::string probe;
    EXPECT_EQ(velto::test::RunCommand({"ffprobe", "-v", "error", "-f", "caf", "-show_entries", "stream=sample_rate,channels",
                                       "-of", "csv=p=0", frz[0].string()},
                                      &probe),
              0);
    EXPECT_EQ(probe.substr(0, 7), "48000,2");

    // Its audio stays as it was under the frozen audio.
    ASSERT_NE(RegionsOf(t->audio.get()), nullptr);
    gCurrentTrack = t;
    ThawCurrentTrack();
    EXPECT_FALSE(IsTrackFrozen(t));
    EXPECT_EQ(t->frozen.get(), nullptr);
    EXPECT_TRUE(RegionListHasAudio(RegionsOf(t->audio.get())));
}

namespace {

// A driver that takes a run and plays nothing: the run's channels stay built.
OSErr ArmNothing(EngineChannel*) { return noErr; }
SInt32 Frames256() { return 256; }

}  // namespace

TEST_F(Render, ThawWhileARunPlaysTheFrozenAudioEndsTheRunFirst)
{
    TrackRecord* t = Import(Sox("held.wav", {"synth", "0.5", "sine", "330"}));
    ASSERT_NE(t, nullptr);
    const UInt16 number = t->number;
    SelectOnly(t);
    ASSERT_EQ(RenderMixdown(kRenderEachTrack, true, true, true, 0, 1), noErr);
    t = GetTrackRecordByNumber(number);
    ASSERT_TRUE(IsTrackFrozen(t));

    AudioDriver device;
    device.GetBufferFrames = Frames256;
    device.ArmStream = ArmNothing;
    device.flags = kDriverHasOutputs;
    device.sampleRate = 48000.0f;
    AudioDriver* savedList = gAudioDriverList;
    gAudioDriverList = &device;
    gOfflineDriver = &device;
    TimeRecord start{}, end{};
    start.tick = 1;
    end.tick = 0x7FFFFFFF;
    ASSERT_EQ(StartAudioEngine(&start, &end, false, &device, kRunTransport), noErr);
    ASSERT_NE(device.masterChannel, nullptr);
    Handle state = t->frozen.get();
    bool streamsFrozen = false;
    for (EngineChannel* c = device.masterChannel; c; c = c->next) streamsFrozen = streamsFrozen || c->trackNumber == number;
    EXPECT_TRUE(streamsFrozen);
    ASSERT_NE(state, nullptr);

    gCurrentTrack = t;
    ThawCurrentTrack();
    EXPECT_EQ(gEngineRunning, 0);
    EXPECT_EQ(device.masterChannel, nullptr);
    for (EngineChannel* c : gEngineChannels) EXPECT_TRUE(!c || !c->regionStream);
    StopAudioEngine();
    gOfflineDriver = nullptr;
    gAudioDriverList = savedList;
}

TEST_F(Render, RenderingMixerChannelsWritesOneFilePerStripOfTheSelectedTracks)
{
    TrackRecord* a = Import(Sox("left.wav", {"synth", "0.5", "sine", "300"}));
    ASSERT_NE(a, nullptr);
    const UInt16 first = a->number;
    TrackRecord* b = Import(Sox("right.wav", {"synth", "0.5", "sine", "500"}));
    ASSERT_NE(b, nullptr);
    const UInt16 second = b->number;
    a = GetTrackRecordByNumber(first);
    ASSERT_NE(GetTrackMixerChannelForLayer(a, 0), GetTrackMixerChannelForLayer(b, 0));
    gTrackSelection = TrackSet{};
    TrackSetAdd(gTrackSelection, first);
    TrackSetAdd(gTrackSelection, second);
    gTrackSelection.first = std::min(first, second);
    gTrackSelection.last = std::max(first, second);
    SelectTicks(1, 400);
    const UInt16 tracksBefore = gCurrentSection->trackCount;
    // "To File": the files alone.
    ASSERT_EQ(RenderMixdown(kRenderEachTrack | kRenderEachChannel, true, true, false, 0, 3), noErr);
    EXPECT_EQ(gCurrentSection->trackCount, tracksBefore);
    int files = 0;
    for (const fs::path& p : FilesIn(Folder() / "Audio"))
        if (p.extension() == ".caf") {
            ++files;
            EXPECT_EQ(Soxi(p, "-c"), "2") << p;
            EXPECT_GT(Peak(Samples(p)), 0.5f) << p;
        }
    EXPECT_EQ(files, 2);
}

TEST_F(Render, AGroupFreezeRendersTheTracksIntoOneFileOnItsFirstTrackAndGroupsThem)
{
    TrackRecord* a = Import(Sox("one.wav", {"synth", "0.5", "sine", "300", "vol", "0.3"}));
    ASSERT_NE(a, nullptr);
    const UInt16 first = a->number;
    TrackRecord* b = Import(Sox("two.wav", {"synth", "0.5", "sine", "500", "vol", "0.3"}));
    ASSERT_NE(b, nullptr);
    const UInt16 second = b->number;
    gTrackSelection = TrackSet{};
    TrackSetAdd(gTrackSelection, first);
    TrackSetAdd(gTrackSelection, second);
    gTrackSelection.first = std::min(first, second);
    gTrackSelection.last = std::max(first, second);
    ASSERT_EQ(RenderMixdown(0, true, true, true, 0, 1), noErr);
    a = GetTrackRecordByNumber(first);
    b = GetTrackRecordByNumber(second);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(IsTrackFrozen(a));
    EXPECT_TRUE(IsTrackFrozen(b));
    EXPECT_TRUE(RegionListHasAudio(RegionsOf(a->frozen.get())));
    EXPECT_EQ(b->frozen.get(), nullptr);
    EXPECT_NE(a->group, 0);
    EXPECT_EQ(a->group, b->group);
    int frz = 0;
    for (const fs::path& p : FilesIn(Folder() / "Audio"))
        if (p.extension() == ".frz") {
            ++frz;
            // Both tones, one on the other.
            EXPECT_GT(Peak(Samples(p)), 0.45f);
        }
    EXPECT_EQ(frz, 1);
}
