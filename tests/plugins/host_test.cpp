// Plug-in instances, the host callback and processing, with the tests' own plug-ins (and one of
// Debian's instruments when it is installed).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/toolbox/MacResources.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "tests/plugins/plugin_test_util.h"
#include "tests/shell/shell_test_util.h"

namespace fs = std::filesystem;
using namespace plugin_test;

namespace {

// Buffers, PrepareChain and each Run share this block length, so an event's frame offset must lie
// in 0..255.
constexpr VstInt32 kFrames = 256;

// A block's worth of events made from (frame, status, key, velocity) rows.
struct BlockEvents {
    // The event list holds pointers into this vector, so it must not grow after construction. A
    // copied BlockEvents would still have its list and filtered pointers aimed at the source's
    // vectors.
    std::vector<VstMidiEvent> items;
    std::vector<char> storage;
    VstEvents* list = nullptr;
    std::vector<char> filteredStorage;
    VstEvents* filtered = nullptr;
    explicit BlockEvents(std::initializer_list<std::array<int, 4>> rows)
    {
        for (const auto& r : rows) {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = r[0];
            e.midiData[0] = static_cast<char>(r[1]);
            e.midiData[1] = static_cast<char>(r[2]);
            e.midiData[2] = static_cast<char>(r[3]);
            items.push_back(e);
        }
        // VstEvents ends in an array of variable length, so both lists are laid out by hand in
        // zeroed bytes: the struct plus one pointer for each event and two to spare. The filtered
        // list gets the same room, enough even if no event is dropped.
        const size_t size = sizeof(VstEvents) + sizeof(VstEvent*) * (items.size() + 2);
        storage.assign(size, 0);
        filteredStorage.assign(size, 0);
        list = reinterpret_cast<VstEvents*>(storage.data());
        filtered = reinterpret_cast<VstEvents*>(filteredStorage.data());
        list->numEvents = static_cast<VstInt32>(items.size());
        // The addresses are taken only now that all rows are in, since a push_back may move the
        // earlier items.
        for (size_t i = 0; i < items.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&items[i]);
    }
};

// The scratch buffers and the chain's input of one channel.
struct Buffers {
    std::vector<std::vector<float>> scratch = std::vector<std::vector<float>>(8, std::vector<float>(kFrames, 0.0f));
    std::vector<float*> pointers;
    std::vector<float> inL = std::vector<float>(kFrames, 0.0f), inR = std::vector<float>(kFrames, 0.0f);
    // Holds the input pointers before a run and is read as the output after it. Reset aims it at
    // inL and inR again, so a run never starts from the entries the previous one left.
    float* pair[2];
    Buffers()
    {
        for (auto& b : scratch) pointers.push_back(b.data());
        Reset();
    }
    void Reset()
    {
        pair[0] = inL.data();
        pair[1] = inR.data();
    }
    // Returns the chain's own report that it produced output, which says nothing about loudness;
    // tests combine it with FirstSound or Peak. Reset restores only the pointers, not the samples
    // in inL and inR.
    bool Run(PluginInstance* head)
    {
        Reset();
        bool produced = false;
        ProcessPluginChain(head, pair, pointers.data(), static_cast<SInt32>(pointers.size()), kFrames, 2, &produced);
        return produced;
    }
    // The first frame of the left output whose level is above silence, -1 none.
    int FirstSound() const
    {
        for (int f = 0; f < kFrames; ++f)
            if (std::fabs(pair[0][f]) > 1e-4f) return f;
        return -1;
    }
    // Covers the left channel over from <= f < to, so Peak(50) looks at frames 50 to 255.
    float Peak(int from = 0, int to = kFrames) const
    {
        float peak = 0;
        for (int f = from; f < to; ++f) peak = std::max(peak, std::fabs(pair[0][f]));
        return peak;
    }
};

// Gives each test a plug-in folder with fresh copies of the gain and the synth, and a database
// searched from it. Tests load into chain_, which may get a new head when items move or go, and
// TearDown releases whatever is left there. The program's resource fork is opened before the
// search and closed after the database is disposed.
class PluginHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        const fs::path vst = Home() / "plugins" / "vst";
        fs::create_directories(vst);
        for (const char* kind : {"gain", "synth"})
            fs::copy_file(velto::test::BinDir() / "test-plugins" / (std::string("Velto") + kind + ".so"),
                          vst / (std::string("Velto") + kind + ".so"));
        // Must be set before the search, which is to find these two copies. The last argument
        // replaces any value the user's environment already has.
        setenv("VST_PATH", vst.c_str(), 1);
        ASSERT_EQ(SearchPlugins(false), 0);
        gain_ = IndexNamed("Velto Tests-Veltogain");
        synth_ = IndexNamed("Velto Tests-Veltosynth");
        ASSERT_GE(gain_, 0);
        ASSERT_GE(synth_, 0);
    }
    void TearDown() override
    {
        while (chain_) chain_ = RemoveChainItem(chain_, 0, nullptr, false);
        // Comes after the chain is emptied, because loaded instances lead back to the database's
        // records through GetPluginInfo.
        DisposePluginDatabase();
        CloseResFile(fork_);
    }
    // Needs the full name, maker and plug-in joined by a hyphen. It gives -1 when nothing matches,
    // which SetUp turns into a failure.
    static SInt32 IndexNamed(const std::string& name)
    {
        for (SInt32 i = 0; i < PluginCount(); ++i)
            if (PluginInfoName(PluginInfoAt(i)) == name) return i;
        return -1;
    }
    // The chain's length before the load is the new item's index: with the gain loaded it is 1,
    // and the synth is then item 1. An expected code other than 0 may be a mere warning, so the
    // instance is looked up whatever the code, and the result is null if nothing was added. The
    // whole chain is prepared again after each addition.
    PluginInstance* Load(SInt32 index, OSErr expected = 0)
    {
        const SInt32 before = CountPluginChain(chain_);
        EXPECT_EQ(LoadPlugin(&chain_, index, 0, 48000.0, kLoadSilent), expected);
        PluginInstance* p = GetPluginChainItem(chain_, before);
        if (p) PrepareChain(chain_, 48000.0, kFrames);
        return p;
    }
    ResFileRefNum fork_ = kResFileNotOpened;
    SInt32 gain_ = -1, synth_ = -1;
    PluginInstance* chain_ = nullptr;
};

// A plug-in of the tests' making that is no library: only its counts matter.
struct FakeEffect {
    AEffect effect{};
    explicit FakeEffect(VstInt32 outputs)
    {
        effect.magic = kEffectMagic;
        // Answers 0 to every opcode, so the host can send its opening calls to an effect that has
        // no library behind it.
        effect.dispatcher = [](AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) -> VstIntPtr { return 0; };
        effect.numOutputs = outputs;
        effect.numInputs = 2;
        effect.uniqueID = 42;
    }
};

}  // namespace

TEST_F(PluginHostTest, LoadingCountsUsesAndReleasingFreesOnTheLastReference)
{
    PluginInstance* gain = Load(gain_);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->refCount, 1);
    EXPECT_EQ(gain->numInputs, 2);
    EXPECT_EQ(gain->lastSampleRate, 48000.0f);
    EXPECT_EQ(GetPluginInfo(gain), PluginInfoAt(gain_));
    EXPECT_EQ(PluginInfoAt(gain_)->useCount, 1u);
    // The use is stored in the cache at once.
    OSErr err;
    // Loaded anew, so that the count checked is the stored one and not the one in the database's
    // record. The handle belongs to the test, which disposes it.
    Handle cache = LoadPluginCache(&err, false);
    PluginCacheRecord record;
    ASSERT_GE(GetCachedPluginData(cache, PluginInfoAt(gain_), &record, nullptr), 0);
    EXPECT_EQ(record.useCount, 1u);
    DisposeHandle(cache);

    // An instrument after an effect warns and stays.
    PluginInstance* synth = Load(synth_, kPluginNoInputsInChain);
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(CountPluginChain(chain_), 2);
    EXPECT_EQ(ChainIndexOfEffect(chain_, synth->effect), 1);
    EXPECT_EQ(StampChain(chain_, 7, this), 2);
    EXPECT_EQ(synth->chainPosition, 1);
    EXPECT_EQ(MoveChainItems(&chain_, 1, 0), 0) << "the instrument first: every later one has inputs";
    EXPECT_EQ(chain_, synth);
    // The code is a warning and the move is still made: the order is gain, synth again, which is
    // why the removal of item 0 below takes the gain out.
    EXPECT_EQ(MoveChainItems(&chain_, 0, 1), kPluginNoInputsInChain);

    // An undo snapshot's reference keeps the instance alive through the chain's release.
    ++gain->refCount;
    ++gain->undoRefs;
    SInt32 freed = -1;
    chain_ = RemoveChainItem(chain_, 0, &freed, false);
    // The references go from 1 to 2 with the snapshot's, and back to 1 when the chain lets go, so
    // nothing is freed yet. The release below drops the last one and answers 1.
    EXPECT_EQ(freed, 0);
    EXPECT_EQ(CountPluginChain(chain_), 1);
    EXPECT_EQ(ReleasePluginInstance(gain), 1);

    UInt8 driver = 0;
    EXPECT_EQ(GetPluginOutputRouting(synth, 32, &driver, false), -50);
    EXPECT_EQ(GetPluginOutputRouting(synth, 31, &driver, true), 0);
    EXPECT_EQ(driver, 11);
}

TEST_F(PluginHostTest, ALoadThatFailsMarksTheRecordInvalidAndOutputCountsAreLimited)
{
    // The file went away since the search.
    fs::remove(Home() / "plugins" / "vst" / "Veltogain.so");
    EXPECT_EQ(LoadPlugin(&chain_, gain_, 0, 48000.0, kLoadSilent), kPluginLoadFailed);
    EXPECT_EQ(PluginInfoAt(gain_)->type, kPluginTypeInvalid);
    EXPECT_EQ(LoadPlugin(&chain_, gain_, 0, 48000.0, kLoadSilent), kPluginLoadFailed) << "skipped from then on";
    EXPECT_EQ(chain_, nullptr);

    // The two counts lie on either side of the limit: 129 outputs give an error, id 0 and an empty
    // chain, while 128 give one instance with the fake's own id, 42.
    for (VstInt32 outputs : {129, 128}) {
        FakeEffect fake(outputs);
        OSErr error = 0;
        PluginInstance* head = nullptr;
        const UInt32 id = InstantiatePlugin(0, nullptr, 0, &head, -1, nullptr, kLoadSilent, &fake.effect, &error);
        EXPECT_EQ(error, outputs > 128 ? kPluginTooManyOutputs : 0) << outputs;
        EXPECT_EQ(id, outputs > 128 ? 0u : 42u) << outputs;
        EXPECT_EQ(CountPluginChain(head), outputs > 128 ? 0 : 1);
        // The fake lives only for this pass of the loop, so the instance pointing at it has to be
        // released before the pass ends.
        if (head) {
            EXPECT_EQ(head->lastSampleRate, 44100.0f) << "a rate of 0 becomes 44100";
            head->effect = nullptr;  // nothing to close
            ReleasePluginInstance(head);
        }
    }
}

TEST_F(PluginHostTest, TheCallbackAnswersAboutTheHostAndRecordsRequests)
{
    PluginInstance* gain = Load(gain_);
    ASSERT_NE(gain, nullptr);
    AEffect* e = gain->effect;
    auto call = [&](VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return PluginHostCallback(e, opcode, index, value, ptr, 0.0f);
    };
    // During an entry call there is no instance to find.
    SetCurrentThreadPlugin(kEntryRunning);
    EXPECT_EQ(call(audioMasterVersion), 2400);
    EXPECT_EQ(call(audioMasterWantMidi), 1);
    // The request was answered with 1 but recorded nowhere, because the marker set above stands in
    // place of an instance.
    EXPECT_EQ(gain->wantsMidi, 0);
    gInstantiatePhase = 1;
    call(audioMasterNeedIdle);
    EXPECT_EQ(gInstantiatePhase, 2);
    // This is a global, so it is put back for the tests that follow. The idle request had moved it
    // from 1 to 2.
    gInstantiatePhase = 0;
    SetCurrentThreadPlugin(nullptr);
    // From any other thread the effect leads back to its instance.
    EXPECT_EQ(call(audioMasterWantMidi), 1);
    EXPECT_EQ(gain->wantsMidi, 1);

    struct CanDo {
        const char* text;
        VstIntPtr answer;
    };
    for (const CanDo& c : {CanDo{"shellCategory", 1}, CanDo{"receiveVstMidiEvent", 1}, CanDo{"sizeWindow", 1},
                           CanDo{"offline", 0}, CanDo{"shellcategory", 0}, CanDo{"", 0}}) {
        // The callback takes a plain void pointer, so the text is copied into a writable buffer.
        // The differently capitalised shellcategory shows that the comparison is case-sensitive.
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        EXPECT_EQ(call(audioMasterCanDo, 0, 0, text), c.answer) << c.text;
    }
    // One stereo bus, routed nowhere: every bus counts as routed.
    EXPECT_EQ(call(audioMasterPinConnected, 0), 0);
    EXPECT_EQ(call(audioMasterPinConnected, 1), 0);
    // Here 0 means connected. Pins 0 and 1 are the two sides of the stereo bus, and pin 2 lies
    // past it.
    EXPECT_EQ(call(audioMasterPinConnected, 2), 1);
    EXPECT_EQ(call(audioMasterSizeWindow, 400, 300), -1) << "no editor is open";
    char vendor[64] = {}, product[64] = {};
    call(audioMasterGetVendorString, 0, 0, vendor);
    call(audioMasterGetProductString, 0, 0, product);
    EXPECT_STREQ(vendor, "OrselTechnology");
    EXPECT_STREQ(product, "Velto\xE2\x84\xA2");
    EXPECT_EQ(call(audioMasterGetVendorVersion), 1792);
    EXPECT_EQ(call(audioMasterGetNumAutomatableParameters), 65536);
    const auto* folder = reinterpret_cast<const char*>(call(audioMasterGetDirectory));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), (Home() / "plugins" / "vst").string() + "/");
    EXPECT_EQ(call(audioMasterGetCurrentProcessLevel), kVstProcessLevelUser);
    SetThreadRendersAudio(true);
    EXPECT_EQ(call(audioMasterGetCurrentProcessLevel), kVstProcessLevelRealtime);
    // The flag belongs to the thread that runs the tests, so it is cleared again before anything
    // else asks for the process level.
    SetThreadRendersAudio(false);
    // Bit 0x400 asks for the tempo and 0x100 for the nanoseconds. The answer is the address of the
    // instance's own timeInfo, not of a copy.
    auto* time = reinterpret_cast<VstTimeInfo*>(call(audioMasterGetTime, 0, 0x400 | 0x100));
    ASSERT_EQ(time, &gain->timeInfo);
    EXPECT_EQ(time->sampleRate, 48000.0);
    EXPECT_GT(time->tempo, 0.0);
    EXPECT_FALSE(time->flags & 0x100) << "no nanoseconds";
    EXPECT_EQ(call(1000), 0) << "unknown requests answer 0";
}

TEST_F(PluginHostTest, AnInstrumentSoundsFromItsEventsFrameOffsets)
{
    PluginInstance* synth = Load(synth_);
    ASSERT_NE(synth, nullptr);
    PluginHostCallback(synth->effect, audioMasterWantMidi, 0, 0, nullptr, 0);
    Buffers b;
    EXPECT_FALSE(b.Run(chain_) && b.FirstSound() >= 0) << "silent before any note";

    struct Case {
        BlockEvents events;
        int firstSound;
        int silentFrom;  // -1: sounds to the end
    };
    // The order matters, since each case starts from the note the one before left. The first
    // leaves A held, so the second sounds from frame 0 until its note-off at 50. The third starts
    // its own note at 0 and ends it at 200. The last starts on the block's final frame.
    Case cases[] = {
        {BlockEvents{{100, 0x90, 69, 100}}, 100, -1},
        {BlockEvents{{50, 0x80, 69, 0}}, 0, 50},
        {BlockEvents{{0, 0x90, 60, 90}, {200, 0x90, 60, 0}}, 0, 200},  // velocity 0 ends the note
        {BlockEvents{{255, 0x90, 72, 90}}, 255, -1},
    };
    for (Case& c : cases) {
        // Events are delivered before the block they belong to is run, and their offsets count
        // from that block's start.
        DeliverChainEvents(c.events.filtered, c.events.list, chain_);
        ASSERT_TRUE(b.Run(chain_));
        EXPECT_EQ(b.FirstSound(), c.firstSound);
        if (c.silentFrom >= 0) {
            // The synth's square wave has a level of 0.25, so 0.2 tells a sounding note from a
            // fading one, and the silence after the note-off must be exact.
            EXPECT_GT(b.Peak(c.firstSound, c.silentFrom), 0.2f);
            EXPECT_EQ(b.Peak(c.silentFrom), 0.0f);
        }
    }
}

TEST_F(PluginHostTest, AnInstrumentsFilterDropsEventsByClassAndChannel)
{
    PluginInstance* synth = Load(synth_);
    ASSERT_NE(synth, nullptr);
    synth->wantsMidi = 1;
    struct Case {
        SInt16 classMask, channelMask;
        int status;
        bool sounds;
    };
    // A class bit is the status byte's high half and a channel bit its low half: 0x93 is class 9
    // on channel 3. Clearing bit 9 drops note-ons; the 0x80 row is silent because a note-off
    // starts nothing. In the fifth row the class mask is -1, so the cleared channel bit 3 has no
    // effect. In the last row 0x7FFF keeps the filter at work, and channel 2 passes.
    const Case cases[] = {
        {-1, -1, 0x90, true},
        {0, -1, 0x90, false},
        {static_cast<SInt16>(~(1 << 9)), -1, 0x90, false},
        {static_cast<SInt16>(~(1 << 9)), -1, 0x80, false},  // a note-off has its own class
        {-1, static_cast<SInt16>(~(1 << 3)), 0x93, true},  // with every class the filter is skipped
        {static_cast<SInt16>(0x7FFF), static_cast<SInt16>(~(1 << 3)), 0x92, true},
    };
    Buffers b;
    for (const Case& c : cases) {
        BlockEvents off{{0, 0x80, 69, 0}};
        // Both masks are opened before the note-off goes out, or those of the previous case could
        // drop it and its note would sound on into this one.
        synth->eventClassMask = -1;
        synth->channelMask = -1;
        DeliverChainEvents(off.filtered, off.list, chain_);
        b.Run(chain_);
        synth->eventClassMask = c.classMask;
        synth->channelMask = c.channelMask;
        BlockEvents on{{10, c.status, 69, 100}};
        DeliverChainEvents(on.filtered, on.list, chain_);
        b.Run(chain_);
        EXPECT_EQ(b.FirstSound() >= 0, c.sounds) << std::hex << c.classMask << " " << c.channelMask << " " << c.status;
    }
    // Bank selects are noted on the way through the filter.
    synth->eventClassMask = static_cast<SInt16>(0x7FFF);
    // Controller 0 carries the high part and controller 32 the low part: 3 and 5 give 3 * 16384 +
    // 5 * 128 = 49792. No block has to be run, since the value is noted on delivery.
    BlockEvents bank{{0, 0xB0, 0, 3}, {0, 0xB0, 32, 5}};
    DeliverChainEvents(bank.filtered, bank.list, chain_);
    EXPECT_EQ(synth->bankSelect, (3u << 14) | (5u << 7));
}

TEST_F(PluginHostTest, ChainsPassBypassedEffectsAndSilenceBypassedInstruments)
{
    PluginInstance* synth = Load(synth_);
    PluginInstance* gain = Load(gain_);
    ASSERT_TRUE(synth && gain);
    // Marks the synth as wanting MIDI directly, where a plug-in would ask through the callback.
    // The note delivered next stays held, so the runs below need no new events.
    synth->wantsMidi = 1;
    BlockEvents note{{0, 0x90, 69, 100}};
    DeliverChainEvents(note.filtered, note.list, chain_);
    Buffers b;
    ASSERT_TRUE(b.Run(chain_));
    // The gain (0.5) halves the square wave's 0.25.
    EXPECT_NEAR(b.Peak(), 0.125f, 1e-6f);
    SetPluginBypass(gain, true, 2);
    ASSERT_TRUE(b.Run(chain_));
    EXPECT_NEAR(b.Peak(), 0.25f, 1e-6f) << "a bypassed effect passes its input unchanged";
    SetPluginBypass(synth, true, 2);
    b.Run(chain_);
    EXPECT_EQ(b.Peak(), 0.0f) << "a bypassed instrument at the start is silence";
    SetPluginBypass(gain, false, 2);
    SetPluginBypass(synth, false, 2);

    // An instrument after an effect plays over the effect's output.
    ASSERT_EQ(MoveChainItems(&chain_, 0, 1), kPluginNoInputsInChain);
    // Separate buffers, so that the effect now at the head has a constant input of 1.0. The gain
    // makes it 0.5 and the synth adds or takes 0.25, so each sample is 0.75 or 0.25.
    Buffers fed;
    std::fill(fed.inL.begin(), fed.inL.end(), 1.0f);
    std::fill(fed.inR.begin(), fed.inR.end(), 1.0f);
    DeliverChainEvents(note.filtered, note.list, chain_);
    ASSERT_TRUE(fed.Run(chain_));
    // The square wave (plus or minus 0.25) rides on the halved input.
    for (int f = 0; f < kFrames; ++f) ASSERT_NEAR(std::fabs(fed.pair[0][f] - 0.5f), 0.25f, 1e-6f) << f;
}

// The test synth, like plug-ins that make their processing when opened and prepare it when
// resumed, takes a rate only after its opening and while suspended: its A (440 Hz) lasts
// 48000 / 440 frames at the engine's rate, whatever rate it was made at and resumed with.
TEST_F(PluginHostTest, APlugInPlaysAtTheEnginesRateWhateverRateItWasMadeAt)
{
    for (const double made : {48000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(made);
        ASSERT_EQ(LoadPlugin(&chain_, synth_, 0, made, kLoadSilent), 0);
        PrepareChain(chain_, made, kFrames);
        // The first call left the synth running at the rate it was made at, so this one has to
        // suspend it before the new rate can take effect.
        PrepareChain(chain_, 48000.0, kFrames);
        Buffers b;
        BlockEvents note{{0, 0x90, 69, 100}};
        DeliverChainEvents(note.filtered, note.list, chain_);
        int rises = 0, first = -1, last = -1;
        // Kept across blocks, so that a rise falling on a block boundary is counted. Starting at 0
        // keeps the step from silence into the first note from counting as a rise.
        float before = 0;
        for (int block = 0; block < 40; ++block) {
            b.Run(chain_);
            for (int f = 0; f < kFrames; ++f) {
                const float v = b.pair[0][f];
                if (before < 0 && v > 0) {
                    const int at = block * kFrames + f;
                    if (first < 0) first = at;
                    last = at;
                    ++rises;
                }
                before = v;
            }
        }
        ASSERT_GT(rises, 10);
        // The rises span rises - 1 periods, and averaging over them evens out the rounding to
        // whole frames. The expected period is 109.09 frames; a synth stuck at 44100 would give
        // 100.2 and one at 96000 would give 218.2, both far outside the tolerance.
        EXPECT_NEAR(static_cast<double>(last - first) / (rises - 1), 48000.0 / 440.0, 0.5);
        while (chain_) chain_ = RemoveChainItem(chain_, 0, nullptr, false);
    }
}

TEST(DebianPlugins, AnInstalledInstrumentPlaysAtTheNotesFrame)
{
    const fs::path folder = "/usr/lib/vst";
    if (!fs::exists(folder / "Kars-vst.so")) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    setenv("VST_PATH", folder.c_str(), 1);
    ASSERT_EQ(SearchPlugins(false), 0);
    SInt32 kars = -1;
    // Found by its unique id, so the test does not depend on how the database composes names.
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (PluginInfoAt(i)->uniqueId == static_cast<UInt32>(VstFourCC('D', 'K', 'r', 's'))) kars = i;
    ASSERT_GE(kars, 0);
    EXPECT_TRUE(PluginInfoAt(kars)->capabilities & kPluginInstrument);
    PluginInstance* chain = nullptr;
    ASSERT_EQ(LoadPlugin(&chain, kars, 0, 48000.0, kLoadSilent), 0);
    PrepareChain(chain, 48000.0, kFrames);
    chain->wantsMidi = 1;
    Buffers b;
    // A block without events comes first, to show that the instrument is silent until it gets a
    // note.
    b.Run(chain);
    EXPECT_EQ(b.FirstSound(), -1);
    BlockEvents note{{128, 0x90, 60, 120}};
    DeliverChainEvents(note.filtered, note.list, chain);
    b.Run(chain);
    EXPECT_GE(b.FirstSound(), 128);
    // A real instrument may need a few frames to rise above the silence threshold, so the sound
    // may begin anywhere from frame 128 to 139.
    EXPECT_LT(b.FirstSound(), 140);
    while (chain) chain = RemoveChainItem(chain, 0, nullptr, false);
    DisposePluginDatabase();
}
