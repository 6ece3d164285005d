// The audio engine without a device: mixer values and automation, the gain table, channel
// processing, the render chain and its warm-up, the worker rings, engine errors, profiling,
// the driver settings records and the PortAudio driver's slicing of odd callback sizes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/ChannelProcessing.h"
#include "audio/DriverSettings.h"
#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "audio/PortAudioDriver.h"
#include "audio/Profiling.h"
#include "audio/RecordInput.h"
#include "audio/RecordTakes.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "audio/Workers.h"
#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/MidiClock.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/MixerOperations.h"
#include "plugins/PluginInstance.h"
#include "shell/GainTable.h"
#include "shell/Preferences.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"

namespace {

Handle AutomationList(std::initializer_list<AutomationRecord> records)
{
    Handle h = NewHandle(static_cast<Size>((records.size() + 1) * sizeof(AutomationRecord)));
    auto* p = reinterpret_cast<AutomationRecord*>(*h);
    for (const AutomationRecord& r : records) *p++ = r;
    *p = AutomationRecord{kAutomationEnd, 0.0f, 0, 0, 0, 0, 0};
    return h;
}

AutomationRecord AutoPoint(UInt32 time, UInt8 type, UInt16 level, SInt16 pan = 64, SInt16 index = 0)
{
    return AutomationRecord{time, 0.0f, level, pan, type, 0, index};
}

// A channel of the render chain with its two output halves, on the PortAudio driver.
struct TestChannel {
    EngineChannel c;
    explicit TestChannel(SInt16 bits = 16, UInt16 frames = 256)
    {
        c.frames = frames;
        c.processBits = bits;
        c.outputBits = static_cast<UInt16>(bits);
        c.bytesPerOutputFrame = 2 * BytesPerSampleForBits(bits);
        c.driver = &gPortAudioDriver;
        c.sampleRate = 48000.0f;
        c.flags.store(kChannelAudible);
        EXPECT_EQ(AllocateChannelBuffers(&c), noErr);
    }
    ~TestChannel()
    {
        for (void* b : {c.output[0], c.output[1], c.carryOver, c.inputBuffer}) FreeLockedBuffer(b);
    }
    SInt16* Out16(int half) { return static_cast<SInt16*>(c.output[half]); }
    float* OutFloat(int half) { return static_cast<float*>(c.output[half]); }
};

class AudioEngine : public testing::Test {
protected:
    void SetUp() override
    {
        gMasterLevel = 4096;
        gCoreCount = 0;
        gEngineDrainFlags.store(0);
        gPendingEngineError.store(0);
        gProfilePlugins.store(0);
        gEngineMode.store(0);
        gClockFlags.store(0);
    }
    void TearDown() override
    {
        gPendingEngineError.store(0);
        gEngineDrainFlags.store(0);
        gProfilePlugins.store(0);
        gEngineMode.store(0);
        gClockChannel = nullptr;
        gRecordStreams = nullptr;
        DisposeEngineChannelTables();
    }
};

}  // namespace

// ---- Mixer values and automation ----------------------------------------------------------

TEST_F(AudioEngine, PanLawAndMasterLevel)
{
    struct Case {
        SInt32 gain, pan, left, right;
    };
    for (const Case& k : {Case{32768, 64, 32768, 32768}, Case{32768, 0, 32768, 0}, Case{32768, 127, 0, 32768},
                          Case{32768, 96, 16124, 32768}, Case{32768, 32, 32768, 16384}}) {
        SInt32 l = -1, r = -1;
        PanGains(k.gain, k.pan, &l, &r);
        EXPECT_EQ(l, k.left) << k.pan;
        EXPECT_EQ(r, k.right) << k.pan;
    }
    struct Level {
        SInt32 master, gain, want;
    };
    for (const Level& k : {Level{2048, 32768, 16384}, Level{0, 32768, 0}, Level{4096, 32768, 32768},
                           Level{8000, 1000, 1000}}) {
        gMasterLevel = k.master;
        EXPECT_EQ(ApplyMasterLevel(k.gain), k.want) << k.master;
    }
    gMasterLevel = 4096;
}

TEST_F(AudioEngine, AutomationLookUpAndChase)
{
    Handle list = AutomationList({AutoPoint(0, kAutomationVolume, 10000), AutoPoint(100, kAutomationVolume, 20000),
                                  AutoPoint(120, kAutomationSendLevel, 5000, 64, 9), AutoPoint(200, kAutomationPan, 0, 30)});
    const auto* first = reinterpret_cast<const AutomationRecord*>(*list);
    struct Case {
        SInt64 time;
        UInt32 want;
    };
    for (const Case& k : {Case{100, 100}, Case{101, 120}, Case{0, 0}, Case{-5, 0}, Case{201, kAutomationEnd},
                          Case{SInt64(1) << 40, kAutomationEnd}})
        EXPECT_EQ(FindAutomationRecord(list, k.time)->time, k.want) << k.time;
    EXPECT_EQ(FindAutomationRecord(list, 100), first + 1);

    SInt32 volume = -1, pan = -1, levels[9], pans[9];
    for (SInt32& v : levels) v = -1;
    for (SInt32& v : pans) v = -1;
    ChaseMixAutomation(list, &volume, 150, &pan, levels, pans, nullptr);
    EXPECT_EQ(volume, 20000);
    EXPECT_EQ(pan, -1);  // the pan point lies ahead
    for (SInt32 v : levels) EXPECT_EQ(v, -1);  // a send of index 9 is none of the eight
    ChaseMixAutomation(list, &volume, 250, &pan, levels, pans, nullptr);
    EXPECT_EQ(pan, 30);
    DisposeHandle(list);
}

namespace {

// An effect whose two parameters keep what the host sets.
struct ParameterEffect {
    AEffect effect{};
    float values[2] = {0.5f, 0.5f};
    ParameterEffect()
    {
        effect.magic = kEffectMagic;
        effect.numParams = 2;
        effect.object = this;
        effect.setParameter = [](AEffect* e, VstInt32 i, float v) { static_cast<ParameterEffect*>(e->object)->values[i] = v; };
    }
};

AutomationRecord EffectPoint(UInt32 time, UInt32 slot, SInt16 parameter, float value)
{
    AutomationRecord r = AutoPoint(time, kAutomationPlugin, 0, 0, parameter);
    SetAutomationPluginSlot(&r, slot);
    r.parameter = value;
    return r;
}

}  // namespace

TEST_F(AudioEngine, PluginPointsMoveTheirChainsParametersAsTheChannelPlays)
{
    ParameterEffect first, second;
    PluginInstance a, b;
    a.effect = &first.effect;
    b.effect = &second.effect;
    a.next = &b;
    PluginStage stage;
    stage.chain = &a;
    TestChannel t(16, 256);
    t.c.pluginStage = &stage;
    // The second plug-in's parameter 0 from 0.2 to 0.7 at frame 100, the first's at 50; Wet and
    // a place past the chain change nothing; Bypass goes on at frame 200.
    Handle list = AutomationList({EffectPoint(0, 1, 0, 0.2f), EffectPoint(50, 0, 0, 0.9f), EffectPoint(60, 1, -2, 0.1f),
                                  EffectPoint(70, 2, 0, 0.3f), EffectPoint(100, 1, 0, 0.7f), EffectPoint(200, 1, -1, 1.0f),
                                  EffectPoint(300, 1, 0, 0.0f)});
    const UInt8 switches = gMixerAutomationSwitches;

    // Not played: the values stay.
    gMixerAutomationSwitches = 0;
    SInt32 volume = -1, pan = -1, levels[9], pans[9];
    ChaseMixAutomation(list, &volume, 80, &pan, levels, pans, &t.c);
    EXPECT_EQ(first.values[0], 0.5f);
    EXPECT_EQ(second.values[0], 0.5f);

    // A run starting at frame 80 finds each parameter's last value before it.
    gMixerAutomationSwitches = 0x01;
    const AutomationRecord* at = ChaseMixAutomation(list, &volume, 80, &pan, levels, pans, &t.c);
    EXPECT_EQ(first.values[0], 0.9f);
    EXPECT_EQ(second.values[0], 0.2f);
    EXPECT_EQ(at->time, 100u);

    // The block from frame 80 passes the points up to 335.
    t.c.automation = list;
    t.c.position = 80;
    t.c.automationCursor = reinterpret_cast<const UInt8*>(at);
    std::vector<SInt16> in(512, 1000);
    RunGainStage(&t.c, in.data(), 0, true, 2);
    EXPECT_EQ(second.values[0], 0.0f);
    EXPECT_EQ(b.bypass, 1);
    EXPECT_EQ(first.values[1], 0.5f);
    EXPECT_EQ(second.values[1], 0.5f);
    EXPECT_EQ(a.bypass, 0);
    t.c.automation = nullptr;
    t.c.pluginStage = nullptr;
    gMixerAutomationSwitches = switches;
    DisposeHandle(list);
}

TEST(GainTable, FaderLaw)
{
    struct Case {
        int value;
        UInt16 gain;
    };
    for (const Case& k : {Case{0, 0}, Case{1, 2}, Case{64, 8322}, Case{100, 20316}, Case{127, 32768}}) {
        const auto want = static_cast<UInt16>(32768.0f * (static_cast<float>(k.value) / 127.0f) * (static_cast<float>(k.value) / 127.0f));
        EXPECT_EQ(GainTable[k.value], want) << k.value;
        EXPECT_NEAR(GainTable[k.value], k.gain, 1) << k.value;
    }
    const UInt16 before = GainTable[77];
    BuildVelocityGainTable();
    EXPECT_EQ(GainTable[77], before);
    EXPECT_EQ(GainToVelocity(0), 0);
    EXPECT_EQ(GainToVelocity(32768), 127);
    EXPECT_EQ(GainToVelocity(GainTable[64]), 64);
    EXPECT_EQ(GainToVelocity(GainTable[64] + 1), 65);
    EXPECT_EQ(GainToVelocity(40000), 128);
}

// ---- Channel processing -------------------------------------------------------------------

TEST_F(AudioEngine, UnityGainCopiesSixteenBitsExactly)
{
    TestChannel t(16, 64);
    std::vector<SInt16> in(128);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<SInt16>(i * 517 - 30000);
    RunGainStage(&t.c, in.data(), 0, true, 2);
    EXPECT_EQ(std::memcmp(t.Out16(0), in.data(), in.size() * 2), 0);
    EXPECT_TRUE(t.c.outputValid[0].load());
    // Pan 0 and pan 127 at full volume.
    for (SInt16 pan : {SInt16(0), SInt16(127)}) {
        SInt32 l, r;
        PanGains(32768, pan, &l, &r);
        t.c.gainLeft.store(l);
        t.c.gainRight.store(r);
        t.c.previousGainLeft = l;
        t.c.previousGainRight = r;
        RunGainStage(&t.c, in.data(), 1, true, 2);
        EXPECT_EQ(t.Out16(1)[2], pan == 0 ? in[2] : 0) << pan;
        EXPECT_EQ(t.Out16(1)[3], pan == 0 ? 0 : in[3]) << pan;
    }
}

TEST_F(AudioEngine, SixteenBitSumsSaturate)
{
    TestChannel target(16, 4);
    struct Case {
        SInt16 a, b, want;
    };
    for (const Case& k : {Case{30000, 10000, 32767}, Case{-30000, -10000, -32768}, Case{1000, -3000, -2000}}) {
        target.c.outputValid[0].store(0);
        const std::array<SInt16, 8> a{k.a, k.a, k.a, k.a, k.a, k.a, k.a, k.a};
        const std::array<SInt16, 8> b{k.b, k.b, k.b, k.b, k.b, k.b, k.b, k.b};
        MixIntoTarget(a.data(), &target.c, kUnityGain, kUnityGain, 2, 0, 4);
        MixIntoTarget(b.data(), &target.c, kUnityGain, kUnityGain, 2, 0, 4);
        EXPECT_EQ(target.Out16(0)[5], k.want) << k.a << " + " << k.b;
    }
    // With core workers a target on a core receives nothing.
    gCoreCount = 2;
    target.c.coreIndex = 1;
    target.c.outputValid[0].store(0);
    target.Out16(0)[0] = 7;
    const std::array<SInt16, 8> a{100, 100, 100, 100, 100, 100, 100, 100};
    MixIntoTarget(a.data(), &target.c, kUnityGain, kUnityGain, 2, 0, 4);
    EXPECT_EQ(target.Out16(0)[0], 7);
    gCoreCount = 0;
}

TEST_F(AudioEngine, FadeOutAndLayoutTwo)
{
    TestChannel t(16, 4);
    std::array<SInt16, 8> block{};
    block.fill(1000);
    t.c.fadeState = kFadeOut;
    RunFadeStep(&t.c, block.data(), 4);
    EXPECT_EQ((std::array<SInt16, 4>{block[0], block[2], block[4], block[6]}), (std::array<SInt16, 4>{750, 500, 250, 0}));
    EXPECT_EQ(t.c.fadeState, kFadeSilent1);

    const std::array<SInt16, 2> dry{1000, 3000};
    SInt16 out = 0;
    UInt8 clipped = 0;
    StageLevels levels;
    levels.dryLevel = 256;
    const float* wet[1] = {nullptr};
    EXPECT_TRUE(MixStageOutput(2, dry.data(), wet, 0, &out, 1, levels, &clipped));
    EXPECT_EQ(out, 2000);
    EXPECT_FALSE(MixStageOutput(99, dry.data(), wet, 0, &out, 1, levels, &clipped));  // no such layout
}

// ---- The render chain -----------------------------------------------------------------------

namespace {
int gRoutineCalls = 0;
void CountRoutine(EngineChannel*, SInt32, void*) { ++gRoutineCalls; }
}  // namespace

TEST_F(AudioEngine, IdleChainsTheDrainAndTheChannelLimit)
{
    TestChannel a, b;
    a.c.next = &b.c;
    SetChannelIdle(&a.c, true);
    SetChannelIdle(&b.c, true);
    gPortAudioDriver.renderHalf = gPortAudioDriver.outputHalf = 0;
    gRoutineCalls = 0;
    RenderChannelChain(&a.c, CountRoutine, nullptr, nullptr, 0);
    EXPECT_EQ(gRoutineCalls, 0);
    EXPECT_EQ(gPortAudioDriver.renderHalf, 1);
    EXPECT_EQ(gPortAudioDriver.outputHalf, 1);

    // Playing channels are left idle, with meters 0, while the engine drains.
    SetChannelIdle(&a.c, false);
    SetChannelIdle(&b.c, false);
    a.c.peakLeft.store(1000);
    b.c.peakRight.store(2000);
    gEngineDrainFlags.store(kEngineDrain);
    RenderChannelChain(&a.c, CountRoutine, nullptr, nullptr, 0);
    for (EngineChannel* c : {&a.c, &b.c}) {
        EXPECT_TRUE(c->idle.load());
        EXPECT_EQ(c->peakLeft.load() + c->peakRight.load(), 0);
    }
    gEngineDrainFlags.store(0);

    // 128 channels, then none.
    gEngineChannelCount = 0;
    for (int i = 0; i < kMaxEngineChannels; ++i) {
        ASSERT_NE(AllocEngineChannel(), nullptr) << i;
        ++gEngineChannelCount;
    }
    EXPECT_EQ(AllocEngineChannel(), nullptr);
    EXPECT_EQ(EngineChannelAllocError(), 116);
}

TEST_F(AudioEngine, WarmUpPreRollsTheDelayedChannelAlone)
{
    TestChannel delayed, plain;
    delayed.c.next = &plain.c;
    Handle section = NewHandle(4);  // both belong to a section of the run
    delayed.c.section = plain.c.section = section;
    delayed.c.latency = 1000;
    gStartCountdown.store(2);
    std::vector<bool> ready;
    for (int i = 0; i < 7; ++i) ready.push_back(EngineWarmUpStep(&delayed.c, 256));
    // Two priming calls, then 4 pre-roll buffers of 256 frames for 1000 frames of delay.
    EXPECT_EQ(ready, (std::vector<bool>{false, false, false, false, false, true, true}));
    EXPECT_EQ(delayed.c.latencyDone, 1024);
    EXPECT_EQ(plain.c.latencyDone, 0);
    DisposeHandle(section);
}

// ---- Workers and errors ---------------------------------------------------------------------

TEST_F(AudioEngine, WorkerRingsQueueWithoutBlocking)
{
    WorkerNode node;
    StopWorkerThread(&node);  // no thread: returns at once
    // A ring of 16 holds 15 jobs, posted before the thread runs; the 16th is refused.
    node.ring = new WorkerRing;  // the ring alone, as a node has it before its thread starts
    node.ring->capacity = 16;
    node.ring->slots = new WorkerSlot[16];
    node.flags.fetch_or(kWorkerQuietWhenFull);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(PostWorkerJob(nullptr, kJobNothing, &node), noErr) << i;
    EXPECT_EQ(PostWorkerJob(nullptr, kJobNothing, &node), 100);
    EXPECT_EQ(CountWorkerJobs(&node), 15u);
    EXPECT_EQ(gPendingEngineError.load(), 0);  // a quiet node posts no engine error
    // Once the thread runs it takes every queued job.
    ASSERT_EQ(StartWorkerThread(16, &node, EngineWorkerThreadProc, 1), noErr);
    for (int i = 0; i < 2000 && CountWorkerJobs(&node) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(CountWorkerJobs(&node), 0u);
    StopWorkerThread(&node);
    EXPECT_EQ(node.threadId.load(), 0u);
}

TEST_F(AudioEngine, TheFirstEngineErrorStays)
{
    PostEngineError(47);
    PostEngineError(100);
    EXPECT_EQ(gPendingEngineError.load(), 47);
    EXPECT_TRUE(gClockFlags.load() & kClockStopBit);
    // From many threads at once, exactly one code is kept and it is one of those posted.
    gPendingEngineError.store(0);
    std::vector<std::thread> threads;
    for (SInt16 code = 1; code <= 8; ++code) threads.emplace_back([code] { PostEngineError(code); });
    for (std::thread& t : threads) t.join();
    EXPECT_GE(gPendingEngineError.load(), 1);
    EXPECT_LE(gPendingEngineError.load(), 8);
}

// ---- Profiling --------------------------------------------------------------------------------

namespace {
UInt64 gFakeNow = 0;
UInt64 FakeClock() { return gFakeNow; }
}  // namespace

TEST_F(AudioEngine, ProfilingStopsARunThatTakesTwoBuffers)
{
    EXPECT_NEAR(static_cast<double>(ProfileLimitNanoseconds(512, 44100.0f)) / 1e6, 23.22, 0.005);
    TestChannel t(16, 512);
    t.c.sampleRate = 44100.0f;
    UInt64 (*saved)() = gProfileClock;
    gProfileClock = FakeClock;
    gProfilePlugins.store(1);
    gEngineMode.store(2);
    struct Case {
        double ms;
        bool recording;
        SInt16 want;
    };
    RecordStream stream;
    for (const Case& k : {Case{23.2, false, 0}, Case{23.3, false, 52}, Case{30.0, true, 0}}) {
        gPendingEngineError.store(0);
        stream.active.store(k.recording ? 1 : 0);
        gRecordStreams = &stream;
        ProfilePass pass;
        gFakeNow = 1000;
        ProfileChannelTime(&t.c, &pass, kProfileStart);
        gFakeNow += static_cast<UInt64>(k.ms * 1e6);
        ProfileChannelTime(&t.c, &pass, kProfileStop);
        EXPECT_EQ(gPendingEngineError.load(), k.want) << k.ms;
    }
    EXPECT_EQ(t.c.timedCalls, 3u);
    // With the option off the chain takes no times.
    gProfilePlugins.store(0);
    gRecordStreams = nullptr;
    t.c.timedCalls = 0;
    RenderChannelChain(&t.c, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(t.c.timedCalls, 0u);
    gProfileClock = saved;
}

// ---- Driver settings ------------------------------------------------------------------------

TEST(DriverSettings, ShorterRecordsFillTheirStartAndLongerOnesAreIgnored)
{
    ASSERT_TRUE(UsePrefsResFile());
    UseAppResFile();
    std::array<UInt8, 140> shorter{};
    shorter.fill(0xAB);
    SaveDriverSettings(shorter.data(), shorter.size(), 24);
    std::array<UInt8, 284> record{};
    record.fill(0x11);
    EXPECT_TRUE(LoadDriverSettings(record.data(), record.size(), 24));
    EXPECT_EQ(record[0], 0xAB);
    EXPECT_EQ(record[139], 0xAB);
    EXPECT_EQ(record[140], 0x11);
    EXPECT_EQ(record[283], 0x11);
    std::array<UInt8, 300> longer{};
    SaveDriverSettings(longer.data(), longer.size(), 24);
    record.fill(0x22);
    EXPECT_FALSE(LoadDriverSettings(record.data(), record.size(), 24));
    EXPECT_EQ(record[0], 0x22);
    ClosePrefsFiles();
}

// A damaged preferences file must not size the engine's buffers or pick a priority the dialog
// does not offer: the driver starts with its defaults instead.
TEST(DriverSettings, TheDriverTakesOnlyBufferSizesAndPrioritiesItOffers)
{
    struct Case {
        SInt32 frames, priority, wantFrames, wantPriority;
    };
    for (const Case& k : {Case{512, 3, 512, 3}, Case{8192, 6, 8192, 6}, Case{0, 0, 256, 5}, Case{-256, -1, 256, 5},
                          Case{100, 7, 256, 5}, Case{1 << 30, 1, 256, 1}, Case{8200, 2, 256, 2}}) {
        PortAudioSettings stored;
        stored.bufferFrames = k.frames;
        stored.renderPriority = k.priority;
        SaveDriverSettings(&stored, sizeof stored, kPortAudioDriverId);
        gPortAudioDriver.Initialize(nullptr);
        EXPECT_EQ(gPortAudioSettings.bufferFrames, k.wantFrames) << k.frames;
        EXPECT_EQ(gPortAudioSettings.renderPriority, k.wantPriority) << k.priority;
    }
    gPortAudioDriver.Shutdown();
    ClosePrefsFiles();
}

// ---- The driver list --------------------------------------------------------------------------

TEST(AudioDrivers, PlaybackSpeedPasses)
{
    struct Case {
        SInt32 speed, passes;
    };
    for (const Case& k : {Case{0, 1}, Case{65536, 1}, Case{131071, 1}, Case{131072, 2}, Case{4 * 65536 + 5, 4}})
        EXPECT_EQ(RenderPassesForSpeed(k.speed), k.passes) << k.speed;
}

// ---- PortAudio callbacks of another size than the engine's buffers ----------------------------

TEST_F(AudioEngine, CallbacksOf441FramesOverBuffersOf256)
{
    constexpr UInt32 kFrames = 441;
    SetPortAudioFormatForTest(2, 2, true, 256);
    // A monitored stereo input plays through one float channel at unity gain.
    RecordStream stream;
    stream.driverId = kPortAudioDriverId;
    stream.channels = 2;
    stream.sampleBits = 32;
    AssignStreamChannels(&stream, 0, true, 0, 0, 0);
    ASSERT_EQ(PrepareRecordStreamBlocks(&stream, 256), noErr);
    stream.monitoring = 1;
    stream.active.store(1);
    gRecordStreams = &stream;
    TestChannel t(32, 256);
    t.c.inputBuffer = NewLockedBuffer(256 * 8, nullptr);
    AttachRecordStream(&t.c, &stream);
    gPortAudioDriver.masterChannel = &t.c;
    ASSERT_EQ(gPortAudioDriver.ArmStream(&t.c), noErr);
    gClockChannel = &t.c;
    gEngineSamplePosition.store(0);
    gStartCountdown.store(0);
    ASSERT_EQ(gPortAudioDriver.StartStream(), noErr);

    std::vector<float> in(2 * kFrames), out(2 * kFrames), heard;
    float next = 0.0f;
    SInt64 base = -1;
    SInt64 owed = 0;
    for (int i = 0; i < 40; ++i) {
        for (UInt32 f = 0; f < kFrames; ++f) {
            next += 1.0f / 65536.0f;
            in[2 * f] = next;
            in[2 * f + 1] = -next;
        }
        PortAudioProcess(in.data(), out.data(), kFrames);
        if (PortAudioState() != kPaRunning) continue;
        // The engine renders whole buffers of 256 frames as the callbacks consume them; what a
        // callback does not take waits for the next one.
        if (base < 0) {
            base = gEngineSamplePosition.load();
        } else {
            owed += kFrames;
            EXPECT_LT(std::abs(gEngineSamplePosition.load() - base - owed), 256) << i;
        }
        for (UInt32 f = 0; f < kFrames; ++f) heard.push_back(out[2 * f]);
        for (UInt32 f = 0; f < kFrames; ++f) EXPECT_FLOAT_EQ(out[2 * f + 1], -out[2 * f]) << i << ":" << f;
    }
    ASSERT_GT(heard.size(), 4000u);
    // After the first buffers the input comes out as one unbroken ramp.
    size_t from = 0;
    while (from < heard.size() && heard[from] == 0.0f) ++from;
    ASSERT_LT(from + 3000, heard.size());
    for (size_t k = from + 1; k < heard.size(); ++k)
        ASSERT_NEAR(heard[k] - heard[k - 1], 1.0f / 65536.0f, 1e-7f) << "at " << k;
    gPortAudioDriver.StopStream(0);
    EXPECT_EQ(PortAudioState(), kPaIdle);
    AttachRecordStream(&t.c, nullptr);
    FreeRecordStreamBlocks(&stream);
    gPortAudioDriver.masterChannel = nullptr;
}

// ---- Building a run --------------------------------------------------------------------------

// With 100 of the 128 channels taken, 40 audio tracks build 28 channels; the last 12 tracks stay
// silent for this run, and nothing in the song is changed for it. (A section holds 99 tracks, so
// the other channels stand for those a run makes beside its tracks.)
TEST_F(AudioEngine, ChannelsBeyondTheLimitStaySilentForTheRun)
{
    ResetEngineForTest();
    SetPortAudioFormatForTest(2, 0, true, 256);
    gAudioDriverList = &gPortAudioDriver;
    gPortAudioDriver.next = nullptr;
    gAudioDriverId = kPortAudioDriverId;
    MixerChannel record;
    InitMixerChannel(&record, 0, kPortAudioDriverId, 0, "Audio", 0);
    ASSERT_EQ(AddMixerChannel(&record), noErr);
    for (UInt32 n = 0; n < 40; ++n) {
        TrackRecord* t = AddTrack(n, 0);
        t->kind = 1;
        BindTrackToMixerChannel(gMainChannelCount - 1);
    }
    std::vector<std::array<UInt8, 3>> before;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        before.push_back({t->flags, t->playFlags, t->kindFlags});
    }
    ASSERT_EQ(gCurrentSection->trackCount, 41);  // the new document's MIDI track and 40 audio tracks
    for (int i = 0; i < 100; ++i) {
        ASSERT_NE(AllocEngineChannel(), nullptr);
        ++gEngineChannelCount;
    }
    RunBuildContext run;
    EXPECT_EQ(BuildTrackChannels(&run), noErr);
    EXPECT_EQ(gEngineChannelCount, kMaxEngineChannels);
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        EXPECT_EQ((std::array<UInt8, 3>{t->flags, t->playFlags, t->kindFlags}), before[i]) << i;
    }
    SetAudioEngineMode(0, false);
    EXPECT_EQ(gEngineChannelCount, 0);
    gAudioDriverList = nullptr;
    gAudioDriverId = 0;
}

// ---- Recording into block buffers ---------------------------------------------------------------

namespace {

// A stereo 16-bit stream that packs blocks of 64 frames and writes them through `count` block
// buffers of `packedPerBlock` packed blocks each, into the engine worker's ring (which no thread
// empties here, so that the test decides when a write is done).
struct RecordingStream {
    RecordStream s;
    WorkerRing* savedRing = gEngineWorker.ring;
    WorkerRing ring;
    RecordingStream(UInt32 count, UInt32 packedPerBlock)
    {
        ring.capacity = 16;
        ring.slots = new WorkerSlot[16];
        gEngineWorker.ring = &ring;
        s.channels = 2;
        s.sampleBits = 16;
        EXPECT_EQ(PrepareRecordStreamBlocks(&s, 64), noErr);
        s.recording = 1;
        s.origin = 0;
        s.blockCount = count;
        s.blockSize = s.blockBytes * packedPerBlock;
        for (UInt32 i = 0; i < count; ++i) s.blocks[i] = NewLockedBuffer(static_cast<Size>(s.blockSize), nullptr);
    }
    ~RecordingStream()
    {
        for (void*& b : s.blocks) FreeLockedBuffer(b);
        FreeRecordStreamBlocks(&s);
        gEngineWorker.ring = savedRing;
        delete[] ring.slots;
    }
    // Frames whose left sample is their index (a ramp), the right its negation.
    void Capture(UInt32 frames)
    {
        std::vector<SInt16> device(2 * frames);
        for (UInt32 i = 0; i < frames; ++i) {
            device[2 * i] = static_cast<SInt16>(captured + i);
            device[2 * i + 1] = static_cast<SInt16>(-static_cast<SInt32>(captured + i));
        }
        captured += frames;
        EXPECT_EQ(CaptureInterleavedInput(&s, device.data(), false, 2, frames), noErr);
    }
    UInt32 captured = 0;
};

}  // namespace

// Each full block buffer is posted to the engine worker as a write at the file position after
// the header and what went before; moving on to a buffer whose write is still pending means the
// disk fell behind (-224), to one whose write failed reports the failure; either ends the take.
TEST_F(AudioEngine, FullBlockBuffersGoToTheWorkerAndABufferStillBusyEndsTheTake)
{
    struct Case {
        const char* what;
        SInt32 secondWrite;  // the state of buffer 1's request before its turn comes again
        SInt16 error;
    };
    for (const Case& k : {Case{"the worker wrote both", 0, 0}, Case{"the first write still pending", 1, kRecordOverrunErr},
                          Case{"the first write failed", ioErr, ioErr}}) {
        SCOPED_TRACE(k.what);
        gPendingEngineError.store(0);
        gClockFlags.store(0);
        RecordingStream r(2, 2);
        r.s.headerBytes = 68;
        r.Capture(128);  // buffer 0 full: its write is posted
        ASSERT_EQ(CountWorkerJobs(&gEngineWorker), 1u);
        DiskRequest& first = r.s.requests[0];
        EXPECT_EQ(first.state.load(), 1);
        EXPECT_EQ(first.position, 68);
        EXPECT_EQ(first.count, static_cast<SInt32>(r.s.blockSize));
        EXPECT_EQ(first.buffer, r.s.blocks[0]);
        EXPECT_EQ(static_cast<const SInt16*>(first.buffer)[2 * 127], 127);  // the last frame packed into it
        first.state.store(0);  // written
        r.Capture(128);  // buffer 1 full: posted after buffer 0's bytes, and buffer 0 is next
        EXPECT_EQ(r.s.requests[1].position, 68 + static_cast<SInt64>(r.s.blockSize));
        EXPECT_EQ(gPendingEngineError.load(), 0);
        r.s.requests[1].state.store(k.secondWrite);
        r.Capture(128);  // buffer 0 full again: the next is buffer 1
        EXPECT_EQ(gPendingEngineError.load(), k.error);
        EXPECT_EQ(r.s.takeEnded != 0, k.error != 0);
        EXPECT_EQ(r.s.bytesWritten, 3 * static_cast<SInt64>(r.s.blockSize));
        // An ended take takes nothing more; one that goes on fills buffer 1 next.
        r.s.requests[0].state.store(0);
        r.Capture(128);
        EXPECT_EQ(r.s.bytesWritten, (k.error ? 3 : 4) * static_cast<SInt64>(r.s.blockSize));
        EXPECT_EQ(gPendingEngineError.load(), k.error);
    }
    gPendingEngineError.store(0);
}

// The punch window cuts the packed blocks to the frame, counted from the origin; while a
// count-off runs the origin waits, and the first block after it is where the run's start lies.
TEST_F(AudioEngine, ThePunchWindowCutsThePackedBlocksToTheFrame)
{
    struct Case {
        const char* what;
        UInt32 countOffFrames;  // captured while the count-off runs
        SInt64 punchIn, punchOut;
        UInt32 firstFrame, frames;  // of the ramp that is kept
    };
    for (const Case& k : {Case{"open window", 0, 0, -1, 0, 512}, Case{"in and out inside blocks", 0, 100, 300, 100, 200},
                          Case{"after a count-off", 128, 30, 94, 158, 64}, Case{"a window never reached", 0, 600, 700, 0, 0}}) {
        SCOPED_TRACE(k.what);
        RecordingStream r(4, 64);  // large buffers: nothing is posted
        r.s.punchIn = k.punchIn;
        r.s.punchOut = k.punchOut;
        if (k.countOffFrames) {
            r.s.origin = -1;
            gCountOffRunning.store(1);
            r.Capture(k.countOffFrames);
            gCountOffRunning.store(0);
        }
        r.Capture(512 - k.countOffFrames);
        ASSERT_EQ(r.s.writePointer, k.frames * 4);
        const auto* kept = static_cast<const SInt16*>(r.s.blocks[0]);
        for (UInt32 i = 0; i < k.frames; ++i) {
            ASSERT_EQ(kept[2 * i], static_cast<SInt16>(k.firstFrame + i)) << i;
            ASSERT_EQ(kept[2 * i + 1], -static_cast<SInt16>(k.firstFrame + i)) << i;
        }
        EXPECT_EQ(r.s.takeEnded != 0, k.punchOut >= 0 && k.punchOut + (k.countOffFrames ? 128 : 0) <= 512);
    }
}

// Before the recording run starts its drivers, an armed track's stream gets a file of its own in
// the audio folder: named after the track, never over an existing file (an earlier take), with
// the header of no samples. An archived track, or one whose audio has another format than the
// input, refuses and leaves no file.
TEST_F(AudioEngine, ATakesFileIsMadeNewAndTracksThatCannotTakeItRefuse)
{
    ResetEngineForTest();
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("velto-take-files-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(NativePathNameToFSSpec(folder.c_str(), &gDocAudioFolder, 0), noErr);
    { std::ofstream(folder / "Vocal.caf") << "an earlier take"; }
    TrackRecord* t = AddTrack(1, 0);
    t->kind = 1;
    t->flags |= kTrackArmed;
    std::memcpy(t->name, "Vocal", 5);
    gPortAudioDriver.sampleRate = 48000.0f;
    RecordStream s;
    s.driverId = kPortAudioDriverId;
    s.section = gCurrentSectionHandle;
    s.trackNumber = 1;
    s.channels = 2;
    s.sampleBits = 32;
    ASSERT_EQ(PrepareRecordStreamBlocks(&s, 256), noErr);
    gRecordStreams = &s;
    SetAudioRecordRange(1, 1, 0x7FFFFFFF, false);
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    enum Kind { kPlain, kArchived, kOtherAudio };
    struct Case {
        const char* what;
        Kind kind;
        OSErr result;
    };
    for (const Case& k : {Case{"an empty track", kPlain, noErr}, Case{"an archived track", kArchived, 56},
                          Case{"a track of 16-bit mono audio", kOtherAudio, kDifferingFormatsErr}}) {
        SCOPED_TRACE(k.what);
        t = GetTrackRecordByNumber(1);
        t->playFlags = static_cast<UInt8>(k.kind == kArchived ? (t->playFlags | kTrackSilenced) : (t->playFlags & ~kTrackSilenced));
        if (k.kind == kOtherAudio) {
            ASSERT_EQ(NewAudioStateHandle(&t->audio), noErr);
            Handle block = t->audio.get();
            AudioFormatInfo format{};
            format.format = FourCharCode("sowt");
            format.channels = 1;
            format.bits = 16;
            const float rate = 48000.0f;
            std::memcpy(*block + kAudioStateFormat, &format, sizeof format);
            std::memcpy(*block + kAudioStateRate, &rate, sizeof rate);
            Handle list = NewHandleClear(sizeof(AudioRegion));
            RegionAt(list, 0)->length = 1000;
            SetBlockSlot(block, kAudioStateRegions, list);
        }
        EXPECT_EQ(PrepareAudioRecording(), k.result);
        if (k.result == noErr) {
            EXPECT_EQ(files(), (std::vector<std::string>{"Vocal.caf", "Vocal1.caf"}));
            EXPECT_EQ(fs::file_size(folder / "Vocal1.caf"), s.headerBytes);
            EXPECT_EQ(s.formatCode, FourCharCode("23lf"));
            EXPECT_EQ(s.blockSize % s.blockBytes, 0u);
            EXPECT_LE(s.blockSize, gRecordBlockBytes);
            EXPECT_EQ(s.blockCount, gRecordBufferCount);
            // Nothing captured: the file goes, the earlier take stays.
            EXPECT_EQ(FinishRecording(), noErr);
        }
        EXPECT_EQ(files(), (std::vector<std::string>{"Vocal.caf"}));
        EXPECT_EQ(fs::file_size(folder / "Vocal.caf"), 15u);
        ReleaseRecordFile(&s, true);
    }
    t = GetTrackRecordByNumber(1);
    DisposeChannelAudioState(t->audio.get());
    t->audio.set(nullptr);
    FreeRecordStreamBlocks(&s);
    gRecordStreams = nullptr;
    gDocAudioFolder = FSSpec{};
    fs::remove_all(folder);
}
