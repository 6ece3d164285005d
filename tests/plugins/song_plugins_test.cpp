// The song's plug-ins: the table of live instruments and its ids, a track's chain put in through
// the chooser's insertion and kept in the song file, and the chooser's lists; with the tests'
// own plug-ins.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/ChannelProcessing.h"
#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "audio/PluginChannels.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EfxLanes.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/LaneRows.h"
#include "media/media_services.h"
#include "midi/InputPorts.h"
#include "midi/PortMenu.h"
#include "midi/MidiClock.h"
#include "editors/drums/DrumSetEditor.h"
#include "editors/drums/DrumSets.h"
#include "editors/sequence/EditTargets.h"
#include "midi/MidiMessages.h"
#include "midi/OutputDialogs.h"
#include "midi/PitchLfo.h"
#include "midi/Engine.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/BlockEvents.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/Preferences.h"
#include "shell/ResourceAccess.h"
#include "shell/WindowKinds.h"
#include "plugins/MetronomeHost.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginDrag.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginMidiOutput.h"
#include "plugins/PluginParameters.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/FavoriteControllers.h"
#include "songdb/MixerTable.h"
#include "songdb/SectionCopy.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/plugins/plugin_test_util.h"
#include "tests/shell/shell_test_util.h"

namespace fs = std::filesystem;
using namespace plugin_test;

namespace {

SInt32 IndexNamed(const std::string& name)
{
    for (SInt32 i = 0; i < PluginCount(); ++i)
        if (PluginInfoName(PluginInfoAt(i)) == name) return i;
    return -1;
}

class SongPluginsTest : public testing::Test {
protected:
    void SetUp() override
    {
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        const fs::path vst = Home() / "plugins" / "vst";
        fs::create_directories(vst);
        // A copy goes in under a new name and replaces the old file: a library an earlier test
        // left loaded keeps its own file.
        for (const char* kind : {"gain", "synth"}) {
            const fs::path to = vst / (std::string("Velto") + kind + ".so");
            fs::copy_file(velto::test::BinDir() / "test-plugins" / (std::string("Velto") + kind + ".so"),
                          to.string() + ".new", fs::copy_options::overwrite_existing);
            fs::rename(to.string() + ".new", to);
        }
        setenv("VST_PATH", vst.c_str(), 1);
        ASSERT_EQ(SearchPlugins(false), 0);
        gain_ = IndexNamed("Velto Tests-Veltogain");
        synth_ = IndexNamed("Velto Tests-Veltosynth");
        ASSERT_GE(gain_, 0);
        ASSERT_GE(synth_, 0);
        DisposeDocumentData();
        AllocateMixerTable();
        NewEmptyDocument();
        SelectTrackRecord(0);
        std::memset(gRecentPlugins, 0, sizeof gRecentPlugins);
    }
    void TearDown() override
    {
        if (gCurrentSection)
            for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
                if (TrackRecord* t = GetNthTrackRecord(i)) {
                    CloseChain(TrackChain(t));
                    SetLiveChain(t->audio.get(), nullptr);
                }
        DisposeDocumentData();
        DisposePluginDatabase();
        CloseResFile(fork_);
    }
    ResFileRefNum fork_ = kResFileNotOpened;
    SInt32 gain_ = -1, synth_ = -1;
};

// A chain of instances that are no plug-ins: the table only keeps their addresses.
struct BareChain {
    PluginInstance instance;
};

// Registers a bare chain under a free id, with every ring emptied.
SInt32 RegisterBare(BareChain* chain)
{
    PluginSlotOwner owner;
    SInt32 id = 0;
    RegisterPluginInstance(&chain->instance, &id, owner);
    ClearEntryRings();
    return id;
}

}  // namespace

TEST_F(SongPluginsTest, TheTableHandsOutTheSmallestFreeIdsAndKeepsTheMetronomesId)
{
    BareChain a, b, c, d, metronome;
    PluginSlotOwner owner;
    SInt32 id = 1;
    ASSERT_EQ(RegisterPluginInstance(&a.instance, &id, owner), noErr);
    id = 2;
    ASSERT_EQ(RegisterPluginInstance(&b.instance, &id, owner), noErr);
    id = 4;
    ASSERT_EQ(RegisterPluginInstance(&c.instance, &id, owner), noErr);
    id = 0;
    ASSERT_EQ(RegisterPluginInstance(&d.instance, &id, owner), noErr);
    EXPECT_EQ(id, 3) << "the smallest id no entry has";
    EXPECT_EQ(d.instance.instanceId, 3);
    id = 2;
    BareChain e;
    ASSERT_EQ(RegisterPluginInstance(&e.instance, &id, owner), noErr);
    EXPECT_EQ(id, 5) << "a live entry keeps its id";

    id = kMetronomePluginId;
    ASSERT_EQ(RegisterPluginInstance(&metronome.instance, &id, owner), noErr);
    EXPECT_EQ(CountPluginTableEntries(false), 5);
    EXPECT_EQ(CountPluginTableEntries(true), 6);
    MarkEntriesOfInstanceGone(&metronome.instance);
    id = kMetronomePluginId;
    ASSERT_EQ(RegisterPluginInstance(&metronome.instance, &id, owner), noErr);
    EXPECT_EQ(id, kMetronomePluginId);
    EXPECT_EQ(CountPluginTableEntries(true), 6) << "the gone metronome entry is revived, not added";
    EXPECT_EQ(FindPluginInstanceById(kMetronomePluginId), &metronome.instance);

    // Names: unique against every entry, bracketed once gone.
    char name[64];
    PluginPortName(kPluginPortKind, 3, name, sizeof name);
    EXPECT_STREQ(name, "-- 4");
    MarkEntriesOfInstanceGone(&d.instance);
    PluginPortName(kPluginPortKind, 3, name, sizeof name);
    EXPECT_STREQ(name, "[-- 4]");
    EXPECT_EQ(FindPluginInstanceById(3), nullptr);
    EXPECT_EQ(NthPluginTableId(2, false), 4);

    // The file form is big-endian with the run-time words cleared, and reads back as it was.
    Handle table = gSongHeader.pluginTable.get();
    std::vector<UInt8> bytes(reinterpret_cast<UInt8*>(*table), reinterpret_cast<UInt8*>(*table) + GetHandleSize(table));
    const std::vector<UInt8> before = bytes;
    SwapPluginTable(bytes.data(), static_cast<Size>(bytes.size()), true);
    EXPECT_EQ(bytes[36 + 3], 1);
    EXPECT_EQ(bytes[80 + 36 + 3], 2);
    EXPECT_EQ(bytes[32 + 3], 20);
    SwapPluginTable(bytes.data(), static_cast<Size>(bytes.size()), false);
    EXPECT_EQ(bytes, before);
}

TEST_F(SongPluginsTest, LiveEventsReachTheInstrumentsRingUntilItIsFull)
{
    BareChain a, b;
    PluginSlotOwner owner;
    SInt32 one = 0, two = 0;
    RegisterPluginInstance(&a.instance, &one, owner);
    RegisterPluginInstance(&b.instance, &two, owner);
    ClearEntryRings();
    MidiMessage note;
    note.data[0] = 0x90;
    note.data[1] = 60;
    note.data[2] = 100;
    SendToPluginPort(&note, static_cast<UInt8>(two));
    QueueLiveEvent(0, 0xB0, 7, 200, true);  // every instrument's; a value above 127 reads 0
    VstMidiEvent got[256];
    ASSERT_EQ(TakeLiveEvents(FindPluginRingById(two), got, 256), 2);
    EXPECT_EQ(static_cast<UInt8>(got[0].midiData[0]), 0x90);
    EXPECT_EQ(got[0].midiData[1], 60);
    EXPECT_EQ(got[1].midiData[2], 0);
    EXPECT_EQ(got[1].flags, kVstMidiEventIsRealtime);
    EXPECT_EQ(TakeLiveEvents(FindPluginRingById(one), got, 256), 1);
    for (int i = 0; i < 300; ++i) QueueLiveEvent(one, 0x90, 1, 1, false);
    EXPECT_EQ(TakeLiveEvents(FindPluginRingById(one), got, 256), 255) << "a full ring drops new events";
}

TEST_F(SongPluginsTest, AnInstrumentOnATrackTakesItsPortAndTheSongKeepsTheChainWithItsState)
{
    TrackRecord* t = gCurrentTrack;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(InsertPluginOnTrack(t, synth_, false), noErr);
    EXPECT_EQ(t->portKind, kPluginPortKind);
    const UInt8 id = t->portChannel;
    ASSERT_GT(id, 0);
    EXPECT_EQ(FindPluginInstanceById(id), TrackChain(t));
    char name[64];
    PluginPortName(kPluginPortKind, id, name, sizeof name);
    EXPECT_STREQ(name, "Velto Tests-Veltosynth");

    // An effect next to it; its parameter set away from its default.
    EXPECT_EQ(InsertPluginOnTrack(t, gain_, true), noErr);
    ASSERT_EQ(CountPluginChain(TrackChain(t)), 2);
    PluginInstance* gain = GetPluginChainItem(TrackChain(t), 1);
    gain->effect->setParameter(gain->effect, 0, 0.25f);
    gain->bypass = 1;

    std::vector<UInt8> file;
    ASSERT_EQ(SaveSongToMemory(&file), noErr);
    std::vector<UInt8> again;
    ASSERT_EQ(SaveSongToMemory(&again), noErr);
    EXPECT_EQ(again, file) << "no live address reaches the file";
    CloseChain(TrackChain(t));
    SetLiveChain(t->audio.get(), nullptr);

    ASSERT_EQ(ReadSongFromMemory(file.data(), static_cast<Size>(file.size())), noErr);
    SelectTrackRecord(0);
    t = gCurrentTrack;
    EXPECT_TRUE(HasStoredChain(t->audio.get()));
    EXPECT_EQ(TrackChain(t), nullptr) << "the plug-ins are made after the song was read";
    EXPECT_EQ(DocumentHasPlugins(), 2);
    PluginInstance* head = TrackChain(t);
    ASSERT_EQ(CountPluginChain(head), 2);
    EXPECT_EQ(GetPluginInfoIndex(head, false), synth_);
    PluginInstance* gainAgain = GetPluginChainItem(head, 1);
    EXPECT_EQ(GetPluginInfoIndex(gainAgain, false), gain_);
    EXPECT_FLOAT_EQ(gainAgain->effect->getParameter(gainAgain->effect, 0), 0.25f);
    EXPECT_EQ(gainAgain->bypass, 1);
    EXPECT_EQ(t->portChannel, id);
    EXPECT_EQ(FindPluginInstanceById(id), head) << "the track plays into the same id";
    EXPECT_EQ(DocumentHasPlugins(), 0) << "the chains are live: nothing more to make";
}

// An audio track's chain is an insert on its audio: its chooser lists effects, the plug-in
// leaves the track's output alone, the run's channel of the track plays its audio through the
// chain (float and 16-bit, stereo and mono), and the song keeps the chain.
TEST_F(SongPluginsTest, AnAudioTracksChainProcessesTheAudioItPlays)
{
    TrackRecord* t = gCurrentTrack;
    t->kind = 1;
    t->portKind = 7;
    t->portChannel = 1;
    std::vector<SInt32> listed;
    for (const ChooserItem& i : BuildChooserItems(t, {}))
        // (A plug-in shows in the latest discovered as well as in the database's groups.)
        if (i.kind == ChooserItem::kPlugin && std::find(listed.begin(), listed.end(), i.value) == listed.end())
            listed.push_back(i.value);
    EXPECT_EQ(listed, std::vector<SInt32>{gain_}) << "an audio track's chooser lists effects";
    ASSERT_EQ(InsertPluginOnTrack(t, gain_, false), noErr);
    EXPECT_EQ(t->portKind, 7) << "the track keeps its audio output";
    EXPECT_EQ(t->portChannel, 1);
    EXPECT_EQ(FindPluginTableEntry(TrackChain(t)), nullptr) << "an insert is no instrument of the table";

    struct Case {
        SInt16 bits;
        SInt32 channels;
    };
    for (const Case k : {Case{32, 2}, Case{16, 2}, Case{16, 1}}) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, " << k.channels << " channels");
        EngineChannel c;
        c.frames = 64;
        c.sampleRate = 48000;
        c.processBits = k.bits;
        c.streamChannels = k.channels;
        c.section = gCurrentSectionHandle;
        c.trackIndex = 0;
        gEngineChannels[0] = &c;
        gEngineChannelCount = 1;
        RunBuildContext run;
        ASSERT_EQ(BuildPluginChannels(&run), noErr);
        ASSERT_NE(c.pluginStage, nullptr);
        // A ramp through the channel: the gain plug-in halves it.
        const size_t n = 64 * static_cast<size_t>(k.channels);
        std::vector<float> floats(n);
        std::vector<SInt16> shorts(n);
        for (size_t i = 0; i < n; ++i) {
            floats[i] = static_cast<float>(i) / static_cast<float>(n) - 0.5f;
            shorts[i] = static_cast<SInt16>(floats[i] * 32767.0f);
        }
        const void* source = k.bits > 16 ? static_cast<const void*>(floats.data()) : shorts.data();
        const void* out = ProcessEngineChannel(&c, source, c.pluginOutput[0], 64, kUnityGain, 0);
        EXPECT_EQ(out, c.pluginOutput[0]);
        EXPECT_TRUE(HostedStageActive(&c)) << "the chain's tail plays on after the audio";
        for (size_t i = 0; i < n; ++i) {
            const float got = k.bits > 16 ? static_cast<const float*>(out)[i] : static_cast<const SInt16*>(out)[i] / 32767.0f;
            ASSERT_NEAR(got, floats[i] * 0.5f, 1.0f / 8192) << "sample " << i;
        }
        // Silence in (no source half), silence out.
        out = ProcessEngineChannel(&c, nullptr, c.pluginOutput[1], 64, kUnityGain, 0);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(k.bits > 16 ? static_cast<const float*>(out)[i] : static_cast<const SInt16*>(out)[i], 0);
        for (void*& b : c.pluginOutput) FreeLockedBuffer(b);
        delete c.pluginStage;
        gEngineChannels[0] = nullptr;
        gEngineChannelCount = 0;
    }

    std::vector<UInt8> file;
    ASSERT_EQ(SaveSongToMemory(&file), noErr);
    CloseChain(TrackChain(t));
    SetLiveChain(t->audio.get(), nullptr);
    ASSERT_EQ(ReadSongFromMemory(file.data(), static_cast<Size>(file.size())), noErr);
    SelectTrackRecord(0);
    EXPECT_EQ(DocumentHasPlugins(), 1);
    EXPECT_EQ(GetPluginInfoIndex(TrackChain(gCurrentTrack), false), gain_);
    EXPECT_EQ(gCurrentTrack->portKind, 7);
}

// An aux bus's chain: its chooser lists effects, an instrument is refused, and the song keeps
// the chain with its values.
TEST_F(SongPluginsTest, AnAuxBusTakesEffectsAndTheSongKeepsThem)
{
    ASSERT_EQ(ResizeMixerAuxBusses(1), noErr);
    const SInt32 bus = static_cast<SInt32>(gMainChannelCount);
    ChooserRequest request;
    request.channel = bus;
    std::vector<SInt32> listed;
    for (const ChooserItem& i : BuildChooserItems(nullptr, request))
        // (A plug-in shows in the latest discovered as well as in the database's groups.)
        if (i.kind == ChooserItem::kPlugin && std::find(listed.begin(), listed.end(), i.value) == listed.end())
            listed.push_back(i.value);
    EXPECT_EQ(listed, std::vector<SInt32>{gain_}) << "a bus's chooser lists effects";
    EXPECT_EQ(InsertPluginOnChannel(bus, synth_, false), paramErr);
    EXPECT_EQ(ChannelChain(bus), nullptr);
    ASSERT_EQ(InsertPluginOnChannel(bus, gain_, false), noErr);
    ASSERT_EQ(InsertPluginOnChannel(bus, gain_, true), noErr);
    ASSERT_EQ(CountPluginChain(ChannelChain(bus)), 2);
    PluginInstance* second = GetPluginChainItem(ChannelChain(bus), 1);
    second->effect->setParameter(second->effect, 0, 0.75f);
    EXPECT_EQ(FindPluginTableEntry(ChannelChain(bus)), nullptr) << "a bus's effects take no table entry";

    std::vector<UInt8> file;
    ASSERT_EQ(SaveSongToMemory(&file), noErr);
    CloseDocumentPlugins();
    ASSERT_EQ(ReadSongFromMemory(file.data(), static_cast<Size>(file.size())), noErr);
    EXPECT_EQ(ChannelChain(bus), nullptr) << "the plug-ins are made after the song was read";
    EXPECT_EQ(DocumentHasPlugins(), 2);
    PluginInstance* head = ChannelChain(bus);
    ASSERT_EQ(CountPluginChain(head), 2);
    EXPECT_EQ(GetPluginInfoIndex(head, false), gain_);
    PluginInstance* again = GetPluginChainItem(head, 1);
    EXPECT_FLOAT_EQ(again->effect->getParameter(again->effect, 0), 0.75f);
    RemovePluginFromChannel(bus, 0);
    EXPECT_EQ(CountPluginChain(ChannelChain(bus)), 1);
    EXPECT_EQ(ChannelChain(bus), again);
    CloseDocumentPlugins();
}

// Inserting on an aux bus and removing from the master are one Undo step each, as the chooser
// takes them: Undo gives the channel its former chain back, the same instances, and Redo the
// later one.
TEST_F(SongPluginsTest, InsertsOnABusAndTheMasterAreUndoneAndRedoneWithTheSameInstances)
{
    ASSERT_EQ(ResizeMixerAuxBusses(1), noErr);
    const SInt32 bus = static_cast<SInt32>(gMainChannelCount);
    const SInt32 master = static_cast<SInt32>(MixerRecordCount()) - 1;
    SetUndoLevels(8);
    ResetUndoTask();
    ASSERT_EQ(InsertPluginOnChannel(bus, gain_, false), noErr);
    PluginInstance* first = ChannelChain(bus);
    ASSERT_TRUE(DoUndoableTimeEdit(BeginInsertPluginUndo));
    ASSERT_EQ(InsertPluginOnChannel(bus, gain_, true), noErr);
    PluginInstance* second = GetPluginChainItem(ChannelChain(bus), 1);
    ASSERT_NE(second, nullptr);
    UndoCommand();
    EXPECT_EQ(ChannelChain(bus), first);
    EXPECT_EQ(CountPluginChain(ChannelChain(bus)), 1) << "the added plug-in is out again";
    RedoCommand();
    ASSERT_EQ(CountPluginChain(ChannelChain(bus)), 2);
    EXPECT_EQ(ChannelChain(bus), first);
    EXPECT_EQ(GetPluginChainItem(ChannelChain(bus), 1), second) << "the same instance comes back";

    ASSERT_EQ(InsertPluginOnChannel(master, gain_, false), noErr);
    PluginInstance* mastering = ChannelChain(master);
    ASSERT_TRUE(DoUndoableTimeEdit(BeginInsertPluginUndo));
    RemovePluginFromChannel(master, 0);
    EXPECT_EQ(ChannelChain(master), nullptr);
    UndoCommand();
    EXPECT_EQ(ChannelChain(master), mastering);
    EXPECT_EQ(CountPluginChain(ChannelChain(bus)), 2) << "the bus keeps what it had";
    RedoCommand();
    EXPECT_EQ(ChannelChain(master), nullptr);
    DisposeUndoRing();
    EXPECT_EQ(first->refCount, 1) << "a history that goes lets go of what it kept";
    EXPECT_EQ(second->undoRefs, 0);
    CloseDocumentPlugins();
}

TEST_F(SongPluginsTest, StoredChainsThatAreDamagedOrNameMissingPluginsMakeWhatTheyCan)
{
    PluginInstance* chain = nullptr;
    ASSERT_EQ(LoadPlugin(&chain, synth_, 0, 48000.0, kLoadSilent), 0);
    ASSERT_EQ(LoadPlugin(&chain, gain_, 0, 48000.0, kLoadSilent), 0);
    Handle stored = SerializeChain(chain);
    CloseChain(chain);
    ASSERT_NE(stored, nullptr);
    const std::vector<UInt8> good(reinterpret_cast<UInt8*>(*stored), reinterpret_cast<UInt8*>(*stored) + GetHandleSize(stored));
    DisposeHandle(stored);
    auto make = [](std::vector<UInt8> bytes, UInt32* count) {
        Handle h = NewHandle(static_cast<Size>(bytes.size()));
        if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
        PluginInstance* head = InstantiateStoredChain(h, 48000.0, 64, count);
        DisposeHandle(h);
        const SInt32 n = CountPluginChain(head);
        CloseChain(head);
        return n;
    };
    UInt32 count = 0;
    EXPECT_EQ(make(good, &count), 2);
    EXPECT_EQ(count, 2u);
    // Cut short, or a state claiming more bytes than there are: nothing is made.
    EXPECT_EQ(make(std::vector<UInt8>(good.begin(), good.end() - 2), &count), 0);
    std::vector<UInt8> claims = good;
    claims[4 + 72] = 0x7F;
    EXPECT_EQ(make(claims, &count), 0);
    std::vector<UInt8> many = good;
    many[0] = 0xFF;
    EXPECT_EQ(make(many, &count), 0);
    // A plug-in the database does not know is left out; the rest is made.
    std::vector<UInt8> unknown = good;
    unknown[4] ^= 0x55;
    unknown[4 + 9] ^= 0x55;
    EXPECT_EQ(make(unknown, &count), 1);
}

TEST_F(SongPluginsTest, TheChooserListsInstrumentsForATrackAndEverythingWhenAdding)
{
    TrackRecord* t = gCurrentTrack;
    auto plugins = [](const std::vector<ChooserItem>& items) {
        std::vector<SInt32> list;
        for (const ChooserItem& i : items)
            if (i.kind == ChooserItem::kPlugin) list.push_back(i.value);
        return list;
    };
    gChooserViewMode = 1;
    std::vector<ChooserItem> items = BuildChooserItems(t, {});
    EXPECT_EQ(items[0].text, "Select a Soft-Synth");
    EXPECT_FALSE(items[1].enabled) << "Edit without a chain";
    EXPECT_FALSE(items[2].enabled) << "Clear without a chain";
    // Only the instrument, in the latest discovered and in the whole database.
    std::vector<SInt32> first = plugins(items);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(std::count(first.begin(), first.end(), synth_), static_cast<std::ptrdiff_t>(first.size()));

    ASSERT_EQ(InsertPluginOnTrack(t, synth_, false), noErr);
    ChooserRequest add;
    add.add = true;
    items = BuildChooserItems(t, add);
    EXPECT_EQ(items[0].text, "Select a Plug-In");
    EXPECT_EQ(items[2].text, "Clear Velto Tests-Veltosynth");
    EXPECT_TRUE(items[2].enabled);
    std::vector<SInt32> listed = plugins(items);
    EXPECT_EQ(listed.size(), 1u + LatestUsedPlugins().size() + MostUsedPlugins().size() + 2u)
        << "the recent list, the latest and the most used, then every plug-in";
    EXPECT_EQ(listed[0], synth_);
    std::vector<std::string> headings;
    for (const ChooserItem& i : items)
        if (i.kind == ChooserItem::kHeader) headings.push_back(i.text);
    ASSERT_GE(headings.size(), 3u);
    EXPECT_EQ(headings[0], "Recently Instantiated");
    EXPECT_EQ(headings[1], "Recently Discovered");
    EXPECT_EQ(headings[2], "Most Instantiated");
    EXPECT_EQ(MostUsedPlugins(), std::vector<SInt32>{synth_}) << "the one used";
    bool synthChecked = false;
    for (const ChooserItem& i : items)
        if (i.kind == ChooserItem::kPlugin && i.value == synth_) synthChecked = synthChecked || i.checked;
    EXPECT_TRUE(synthChecked) << "a plug-in of the chain is checked";

    // By manufacturer: the vendor prefix heads the group.
    gChooserViewMode = 2;
    items = BuildChooserItems(t, add);
    bool maker = false;
    for (const ChooserItem& i : items) maker = maker || (i.kind == ChooserItem::kHeader && i.text == "Velto Tests");
    EXPECT_TRUE(maker);
    gChooserViewMode = 1;

    // Instantiating the same plug-in twice keeps one recent entry, at the front.
    ASSERT_EQ(InsertPluginOnTrack(t, gain_, true), noErr);
    ASSERT_EQ(InsertPluginOnTrack(t, synth_, true), kPluginNoInputsInChain);
    EXPECT_EQ(RecentPluginList(), (std::vector<SInt32>{synth_, gain_}));

    // Removing the first keeps the track's entry on the chain's new first instance.
    const UInt8 id = t->portChannel;
    RemovePluginFromTrack(t, 0);
    ASSERT_EQ(CountPluginChain(TrackChain(t)), 2);
    EXPECT_EQ(FindPluginInstanceById(id), TrackChain(t));
}

TEST_F(SongPluginsTest, LatestAndMostUsedLists)
{
    PluginInfoAt(gain_)->lastUse = 100.0;
    PluginInfoAt(synth_)->lastUse = 100.0;
    PluginInfoAt(gain_)->useCount = 0;
    PluginInfoAt(synth_)->useCount = 3;
    std::vector<SInt32> latest = LatestUsedPlugins();
    EXPECT_EQ(latest.size(), 2u) << "two plug-ins of the same time both appear";
    EXPECT_EQ(MostUsedPlugins(), std::vector<SInt32>{synth_}) << "a plug-in never used is not listed";
    PluginInfoAt(synth_)->flags |= 0x8;
    EXPECT_TRUE(MostUsedPlugins().empty()) << "hidden from the lists";
}

TEST_F(SongPluginsTest, TheMetronomeIsTheProgramsOwnLibraryUnderId254)
{
    // The tests run in the program's folder, which holds metronome.so; the search did not list it.
    EXPECT_LT(FindMetronomeRecord(), 0);
    EXPECT_EQ(LoadMetronomePlugin(true), 0) << "a library registered once is not registered again";
    ASSERT_EQ(LoadMetronomePlugin(false), kMetronomePluginId);
    const SInt32 record = FindMetronomeRecord();
    ASSERT_GE(record, 0);
    PluginInstance* metronome = FindPluginInstanceById(kMetronomePluginId);
    ASSERT_NE(metronome, nullptr);
    EXPECT_EQ(metronome->instanceId, kMetronomePluginId);
    EXPECT_EQ(metronome->wantsMidi, 1) << "an instrument takes the clicks' notes without asking for them";
    EXPECT_EQ(CountPluginTableEntries(false), 0) << "port menus leave the metronome out";
    EXPECT_EQ(CountPluginTableEntries(true), 1);
    const SInt32 records = PluginCount();
    EXPECT_EQ(LoadMetronomePlugin(false), kMetronomePluginId);
    EXPECT_EQ(PluginCount(), records);
    EXPECT_EQ(FindPluginInstanceById(kMetronomePluginId), metronome) << "loaded once";

    // A new document's table names the metronome again, under the same id.
    DisposeDocumentData();
    NewEmptyDocument();
    RebuildPluginTable();
    EXPECT_EQ(FindPluginInstanceById(kMetronomePluginId), metronome);
    // An instrument put on a track never gets the metronome's id.
    SelectTrackRecord(0);
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    EXPECT_EQ(gCurrentTrack->portChannel, 1);
    ReleaseMetronomePlugin();
}

namespace {

struct SentThru {
    UInt8 port, status, data1, data2;
};
std::vector<SentThru> gSentThru;
void RecordThru(MidiMessage* m, UInt8 port) { gSentThru.push_back({port, m->data[0], m->data[1], m->data[2]}); }

// One block of the track's chain with the given events, as the engine's instrument channel runs
// it; what its left output played.
std::vector<float> RunBlock(PluginInstance* chain, std::vector<VstMidiEvent> events)
{
    struct {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[16];
    } list{}, filtered{};
    for (VstMidiEvent& e : events) {
        e.type = kVstMidiType;
        e.byteSize = sizeof e;
        list.events[list.numEvents++] = reinterpret_cast<VstEvent*>(&e);
    }
    std::vector<float> store(8 * 64);
    float* scratch[6];
    for (int i = 0; i < 6; ++i) scratch[i] = store.data() + (i + 2) * 64;
    float* pair[2] = {store.data(), store.data() + 64};
    bool produced = false;
    DeliverChainEvents(reinterpret_cast<VstEvents*>(&filtered), reinterpret_cast<VstEvents*>(&list), chain);
    ProcessPluginChain(chain, pair, scratch, 6, 64, 2, &produced);
    return std::vector<float>(pair[0], pair[0] + 64);
}

VstMidiEvent Midi(UInt8 status, UInt8 d1, UInt8 d2, VstInt32 frame, VstInt32 length = 0)
{
    VstMidiEvent e{};
    e.deltaFrames = frame;
    e.noteLength = length;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
}

}  // namespace

// "MIDI From Track Output": a track whose input is another track's output hears the MIDI the
// instrument of that track sends, recorded at the tick of its frame and sent thru to the track's
// own output; the thru into the instrument itself would feed it its own output and is left out.
TEST_F(SongPluginsTest, AnInstrumentsMidiOutputReachesTheTrackThatTakesIt)
{
    const UInt8 sourceNumber = gCurrentTrack->number;
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    RebuildTrackNumberMap();
    TrackRecord* taker = gCurrentTrack;
    TrackRecord* source = GetTrackRecordByNumber(sourceNumber);
    ASSERT_TRUE(source && taker && source != taker);
    ASSERT_EQ(InsertPluginOnTrack(source, synth_, false), noErr);
    PluginInstance* synth = TrackChain(source);
    const UInt8 id = source->portChannel;
    ASSERT_TRUE(synth && id > 0);
    PluginOutputEvent drop[64];
    TakePluginMidiOutput(drop, 64);

    // Not taken by any track: the instrument's output stays off and nothing is queued.
    RunBlock(synth, {Midi(0x90, 60, 100, 0)});
    EXPECT_EQ(TakePluginMidiOutput(drop, 64), 0);

    taker->input = kInputFromTrackOutput + source->number;
    taker->input2 = 0;
    const UInt8 tracks[] = {taker->number};
    ASSERT_EQ(BindInputPortsToTracks(tracks, 1, false), 1);
    MidiInputPort* port = NthInputPort(0);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->deviceIdentity.load(), PluginSourceIdentity(id));
    SetPortThruTarget(0, RecordThru, 9);
    gSentThru.clear();

    gCurrentTick.store(961);
    RunBlock(synth, {Midi(0x80, 60, 0, 0), Midi(0x90, 64, 100, 32)});
    DispatchPluginMidiOutput();
    // The synth sends its notes back an octave up, at their frames.
    const double ticksAtFrame32 = 32.0 / synth->lastSampleRate / SecondsPerTick(GetScaledTempo());
    const InputEvent* e = ReadInputRingEntry(&port->ring);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, 0x80);
    EXPECT_EQ(e->tick, 961u);
    e = ReadInputRingEntry(&port->ring);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->status, 0x90);
    EXPECT_EQ(e->data1, 76);
    EXPECT_EQ(e->data2, 100);
    EXPECT_EQ(e->tick, static_cast<UInt32>(961 + ticksAtFrame32 + 0.5));
    ASSERT_FALSE(gSentThru.empty());
    EXPECT_EQ(gSentThru.back().port, 9);
    EXPECT_EQ(gSentThru.back().status, 0x90);
    EXPECT_EQ(gSentThru.back().data1, 76);

    // What the host relays (index 666), a program change (one data byte), and a note with a
    // length (its note-off follows at its end), sent from a render thread.
    struct Case {
        VstMidiEvent event;
        std::vector<std::array<UInt8, 3>> want;
    };
    const Case cases[] = {
        {Midi(0xC3, 5, 99, 0), {{0xC3, 5, 255}}},
        {Midi(0xD1, 40, 99, 0), {{0xD1, 40, 255}}},
        {Midi(0x92, 50, 70, 0, 64), {{0x92, 50, 70}, {0x82, 50, 70}}},
        {Midi(0xF0, 1, 2, 0), {}},
    };
    for (const Case& c : cases) {
        VstMidiEvent ev = c.event;
        ev.type = kVstMidiType;
        struct {
            VstInt32 numEvents = 1;
            VstIntPtr reserved = 0;
            VstEvent* events[1];
        } list;
        list.events[0] = reinterpret_cast<VstEvent*>(&ev);
        SetThreadRendersAudio(true);
        synth->options &= ~0x10u;
        EXPECT_EQ(PluginHostCallback(synth->effect, audioMasterProcessEvents, 666, 0, &list, 0), 1);
        SetThreadRendersAudio(false);
        PluginOutputEvent got[4];
        const SInt32 n = TakePluginMidiOutput(got, 4);
        ASSERT_EQ(n, static_cast<SInt32>(c.want.size())) << int(static_cast<UInt8>(c.event.midiData[0]));
        for (SInt32 i = 0; i < n; ++i) {
            EXPECT_EQ(got[i].id, id);
            EXPECT_EQ(got[i].status, c.want[i][0]);
            EXPECT_EQ(got[i].data1, c.want[i][1]);
            EXPECT_EQ(got[i].data2, c.want[i][2]);
        }
        if (n == 2) {
            EXPECT_GT(got[1].tick, got[0].tick);
        }
    }
    // Without an instance the callback answers 0.
    EXPECT_EQ(PluginHostCallback(nullptr, audioMasterProcessEvents, 0, 0, nullptr, 0), 0);

    // Thru into the same instrument would loop: the output is only queued.
    synth->options |= 0x10;
    while (ReadInputRingEntry(&port->ring)) {
    }
    {
        std::lock_guard hold(port->thruLock);
        port->thru.kind = kPluginPortKind;
        port->thru.port = id;
    }
    gSentThru.clear();
    RunBlock(synth, {Midi(0x90, 62, 90, 0)});
    DispatchPluginMidiOutput();
    EXPECT_TRUE(gSentThru.empty());
    e = ReadInputRingEntry(&port->ring);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data1, 74);
}

// The undo history keeps a track's chain as the same instances: an undo of an edit made after
// the plug-in went in leaves it playing, an undo of the insertion takes it out (alive in the
// history, out of the table) and the redo puts the same instance back, at its id.
TEST_F(SongPluginsTest, UndoAndRedoKeepTheTracksLiveChain)
{
    gUndoLevels = 8;
    SetUndoLevels(8);
    ResetUndoTask();
    const UInt8 number = gCurrentTrack->number;
    auto track = [&] { return GetTrackRecordByNumber(number); };
    ASSERT_TRUE(DoUndoableEditCurrentTrack(BeginInsertPluginUndo));
    ASSERT_EQ(InsertPluginOnTrack(track(), synth_, false), noErr);
    PluginInstance* synth = TrackChain(track());
    ASSERT_NE(synth, nullptr);
    const UInt8 id = track()->portChannel;
    ASSERT_EQ(InsertPluginOnTrack(track(), gain_, true), noErr);
    PluginInstance* gain = GetPluginChainItem(synth, 1);
    gain->bypass = 1;

    // An edit of the track after the insertion, undone: the chain plays on.
    ASSERT_TRUE(DoUndoableEditCurrentTrack(BeginNameEditUndo));
    std::memcpy(track()->name, "Renamed", 7);
    UndoCommand();
    SelectTrackNumber(number);
    EXPECT_NE(std::memcmp(track()->name, "Renamed", 7), 0);
    EXPECT_EQ(TrackChain(track()), synth) << "the same instance, live";
    EXPECT_EQ(GetPluginChainItem(TrackChain(track()), 1), gain);
    EXPECT_EQ(FindPluginInstanceById(id), synth);
    EXPECT_EQ(synth->refCount, 2) << "the chain's and the redo's";
    EXPECT_EQ(synth->undoRefs, 1);

    // The insertion undone (the gain went in without an undo step of its own, so it goes too).
    UndoCommand();
    SelectTrackNumber(number);
    EXPECT_EQ(TrackChain(track()), nullptr);
    EXPECT_NE(track()->portKind, kPluginPortKind);
    EXPECT_EQ(FindPluginInstanceById(id), nullptr) << "a chain in the history is out of the table";
    EXPECT_EQ(synth->refCount, synth->undoRefs) << "only the history holds it";

    RedoCommand();
    SelectTrackNumber(number);
    ASSERT_EQ(TrackChain(track()), synth);
    EXPECT_EQ(GetPluginChainItem(synth, 1), gain);
    EXPECT_EQ(gain->bypass, 1);
    EXPECT_EQ(track()->portKind, kPluginPortKind);
    EXPECT_EQ(track()->portChannel, id);
    EXPECT_EQ(FindPluginInstanceById(id), synth);
    DisposeUndoRing();
    EXPECT_EQ(synth->refCount, 1) << "a history that goes lets go of what it kept";
    EXPECT_EQ(synth->undoRefs, 0);

    // The chooser's Clear of the instrument, undone: the same two plug-ins, in their order.
    SetUndoLevels(8);
    ResetUndoTask();
    ASSERT_TRUE(DoUndoableTimeEdit(BeginInsertPluginUndo));
    RemovePluginFromTrack(track(), 0);
    ASSERT_EQ(TrackChain(track()), gain);
    UndoCommand();
    SelectTrackNumber(number);
    ASSERT_EQ(TrackChain(track()), synth);
    EXPECT_EQ(GetPluginChainItem(synth, 1), gain);
    EXPECT_EQ(FindPluginInstanceById(id), synth);
    // Redone, the instrument is out again; the history that goes then closes it (the leak
    // checker sees it otherwise).
    RedoCommand();
    SelectTrackNumber(number);
    EXPECT_EQ(TrackChain(track()), gain);
    DisposeUndoRing();
}

// Plug-ins dragged between places: within a chain the instrument's entry follows the chain's
// first instance; an instrument that leaves its track alone takes its id to a track that had no
// chain, so that the tracks playing into the id go on playing it; what a track would not list
// in its chooser is refused; the drop on the Effects/Synths window is one undoable step.
TEST_F(SongPluginsTest, PlugInsMovedByDragTakeTheirEntriesAlong)
{
    const UInt8 a = gCurrentTrack->number;
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    const UInt8 b = gCurrentTrack->number;
    RebuildTrackNumberMap();
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    const UInt8 audio = gCurrentTrack->number;
    ASSERT_TRUE(a != b && b != audio && a != audio);
    RebuildTrackNumberMap();
    auto track = [](UInt8 n) { return GetTrackRecordByNumber(n); };
    track(audio)->kind = 1;
    ASSERT_EQ(InsertPluginOnTrack(track(a), synth_, false), noErr);
    ASSERT_EQ(InsertPluginOnTrack(track(a), gain_, true), noErr);
    const UInt8 id = track(a)->portChannel;
    PluginInstance* synth = TrackChain(track(a));
    PluginInstance* gain = GetPluginChainItem(synth, 1);

    // What the tracks refuse, and moves that would do nothing.
    EXPECT_EQ(MovePluginToTrack(track(a), 1, track(b)), kPluginDropRefused) << "an effect alone on a MIDI track";
    EXPECT_EQ(MovePluginToTrack(track(a), 0, track(audio)), kPluginDropRefused) << "an instrument on an audio track";
    EXPECT_EQ(MovePluginToTrack(track(a), 0, track(a)), kPluginDropRefused);
    EXPECT_EQ(MovePluginInChain(track(a), 1, 1), kPluginDropRefused);
    EXPECT_EQ(CountPluginChain(TrackChain(track(a))), 2);

    // The effect before the instrument: the entry names the chain's new first instance.
    EXPECT_EQ(MovePluginInChain(track(a), 1, 0), kPluginNoInputsInChain);
    EXPECT_EQ(TrackChain(track(a)), gain);
    EXPECT_EQ(FindPluginInstanceById(id), gain);
    EXPECT_EQ(track(a)->portChannel, id);

    // The instrument to a track without a chain: it takes the id along.
    ASSERT_EQ(MovePluginToTrack(track(a), 1, track(b)), noErr);
    EXPECT_EQ(TrackChain(track(b)), synth);
    EXPECT_EQ(synth->next, nullptr);
    EXPECT_EQ(TrackChain(track(a)), gain);
    EXPECT_EQ(gain->next, nullptr);
    EXPECT_EQ(track(b)->portKind, kPluginPortKind);
    EXPECT_EQ(track(b)->portChannel, id);
    EXPECT_EQ(FindPluginInstanceById(id), synth);
    EXPECT_EQ(track(a)->portChannel, id) << "the track goes on playing into the id";
    EXPECT_EQ(synth->refCount, 1) << "one chain holds it";

    // The effect behind it, and the effect on to the audio track.
    ASSERT_EQ(MovePluginToTrack(track(a), 0, track(b)), noErr);
    EXPECT_EQ(TrackChain(track(a)), nullptr);
    EXPECT_EQ(GetPluginChainItem(TrackChain(track(b)), 1), gain);
    EXPECT_EQ(FindPluginInstanceById(id), synth);
    ASSERT_EQ(MovePluginToTrack(track(b), 1, track(audio)), noErr);
    EXPECT_EQ(TrackChain(track(audio)), gain);
    EXPECT_EQ(FindPluginTableEntry(gain), nullptr) << "an audio track's insert takes no entry";

    // The drop on the Effects/Synths window: the row under the drop is the new place, and Undo
    // gives the order back.
    SetUndoLevels(8);
    ResetUndoTask();
    ASSERT_EQ(InsertPluginOnTrack(track(b), gain_, true), noErr);
    SelectTrackNumber(b);
    PluginInstance* second = GetPluginChainItem(TrackChain(track(b)), 1);
    PluginDragPayload p{gCurrentSection->sectionId, b, 0, 1};
    std::vector<UInt8> payload(sizeof p);
    std::memcpy(payload.data(), &p, sizeof p);
    const Point onFirstRow{static_cast<SInt16>(kEffectsHeaderHeight + kEffectsRowHeight / 2), 40};
    EXPECT_EQ(DropPluginOnWindow(kEffectsKind, std::vector<UInt8>(payload.begin(), payload.end() - 1), onFirstRow),
              kPluginDropRefused)
        << "a payload of another size";
    PluginDragPayload other = p;
    other.sectionId ^= 1;
    std::vector<UInt8> elsewhere(sizeof other);
    std::memcpy(elsewhere.data(), &other, sizeof other);
    EXPECT_EQ(DropPluginOnWindow(kEffectsKind, elsewhere, onFirstRow), kPluginDropRefused) << "another section's";
    DropPluginOnWindow(kEffectsKind, payload, onFirstRow);
    EXPECT_EQ(TrackChain(track(b)), second);
    EXPECT_EQ(FindPluginInstanceById(id), second);
    UndoCommand();
    SelectTrackNumber(b);
    EXPECT_EQ(TrackChain(track(b)), synth);
    EXPECT_EQ(GetPluginChainItem(TrackChain(track(b)), 1), second);
    EXPECT_EQ(FindPluginInstanceById(id), synth);

    // A move between two tracks, undone and done again: each chain gets its own plug-ins back.
    ASSERT_TRUE(DoUndoableTimeEdit(BeginDragUndo));
    ASSERT_EQ(MovePluginToTrack(track(b), 0, track(a)), noErr);
    EXPECT_EQ(TrackChain(track(a)), synth);
    EXPECT_EQ(TrackChain(track(b)), second);
    UndoCommand();
    EXPECT_EQ(TrackChain(track(a)), nullptr);
    EXPECT_EQ(TrackChain(track(b)), synth);
    EXPECT_EQ(synth->next, second);
    EXPECT_EQ(FindPluginInstanceById(id), synth);
    RedoCommand();
    EXPECT_EQ(TrackChain(track(a)), synth);
    EXPECT_EQ(synth->next, nullptr);
    EXPECT_EQ(TrackChain(track(b)), second);
    EXPECT_EQ(second->next, nullptr);
    DisposeUndoRing();
    EXPECT_EQ(synth->refCount, 1) << "the history that goes lets go of what it kept";
    EXPECT_EQ(second->refCount, 1);
}

namespace {

// A track's plug-in points as (time, chain place, parameter), in the list's order.
using PointKey = std::array<UInt32, 3>;
std::vector<PointKey> PluginPoints(const TrackRecord* t)
{
    std::vector<PointKey> out;
    Handle list = t && t->audio.get() ? GetBlockSlot(t->audio.get(), kAudioStateAutomation) : nullptr;
    if (!list) return out;
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    for (size_t i = 0; i < static_cast<size_t>(GetHandleSize(list)) / sizeof(AutomationRecord) && r[i].time < kAutomationEnd; ++i)
        if (r[i].type == kAutomationPlugin) out.push_back({r[i].time, AutomationPluginSlot(r[i]), UInt32(UInt16(r[i].index))});
    return out;
}

void AddPluginPoint(TrackRecord* t, UInt32 time, UInt32 slot, SInt16 parameter)
{
    AutomationRecord r{};
    r.time = time;
    r.type = kAutomationPlugin;
    r.parameter = 0.5f;
    r.index = parameter;
    SetAutomationPluginSlot(&r, slot);
    Handle list = GetBlockSlot(t->audio.get(), kAudioStateAutomation);
    ASSERT_EQ(InsertAutomationRecord(&list, r, false), noErr);
    SetBlockSlot(t->audio.get(), kAudioStateAutomation, list);
}

void SetRate(TrackRecord* t, float rate) { std::memcpy(*t->audio.get() + kAudioStateRate, &rate, sizeof rate); }

}  // namespace

// A plug-in's automation points name it by its place in its chain, and follow it: moved in its
// chain it takes them to its new place and the plug-ins it passed theirs one place over; removed,
// its points go and the later places close up (and Undo gives both back); dragged to another
// track its points go into that track's list at its place there, their times at that track's
// rate. An EFX lane that shows a plug-in goes on showing it.
TEST_F(SongPluginsTest, APlugInsAutomationPointsFollowItWhenItIsMovedRemovedOrDragged)
{
    const UInt8 a = gCurrentTrack->number;
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    const UInt8 b = gCurrentTrack->number;
    RebuildTrackNumberMap();
    auto track = [](UInt8 n) { return GetTrackRecordByNumber(n); };
    ASSERT_EQ(InsertPluginOnTrack(track(a), synth_, false), noErr);
    ASSERT_EQ(InsertPluginOnTrack(track(a), gain_, true), noErr);
    ASSERT_EQ(InsertPluginOnTrack(track(a), gain_, true), noErr);
    ASSERT_EQ(InsertPluginOnTrack(track(b), synth_, false), noErr);
    SetRate(track(a), 48000);
    SetRate(track(b), 96000);
    PluginInstance* p0 = TrackChain(track(a));
    PluginInstance* p1 = GetPluginChainItem(p0, 1);
    PluginInstance* p2 = GetPluginChainItem(p0, 2);
    // Each plug-in's points by time: 100s the first, 200s the second, 300s the third.
    AddPluginPoint(track(a), 100, 0, 0);
    AddPluginPoint(track(a), 200, 1, 0);
    AddPluginPoint(track(a), 210, 1, kParameterBypass);
    AddPluginPoint(track(a), 300, 2, 1);
    AddPluginPoint(track(b), 150, 0, 0);
    // An EFX lane of track a that shows its third plug-in.
    std::memset(gLaneRows, 0, kLaneRowTableSize);
    gLaneRowCount = 1;
    PaneRow(0)[kPaneKind] = kLaneEfx;
    PaneRow(0)[kPaneTrack] = a;
    const SInt16 third = 2;
    std::memcpy(PaneRow(0) + kPaneController, &third, 2);
    ASSERT_EQ(RowEfxPlugin(0), p2);

    // The first of three to the end: slots 0, 1, 2 become 2, 0, 1.
    MovePluginInChain(track(a), 0, 2);
    ASSERT_EQ(GetPluginChainItem(TrackChain(track(a)), 2), p0);
    EXPECT_EQ(PluginPoints(track(a)), (std::vector<PointKey>{{100, 2, 0}, {200, 0, 0}, {210, 0, 0xFFFF}, {300, 1, 1}}));
    EXPECT_EQ(RowEfxPlugin(0), p2);

    // The one now first removed: its points go, the others' places close up; Undo gives it back
    // with its points.
    SetUndoLevels(8);
    ResetUndoTask();
    SelectTrackNumber(a);
    ASSERT_TRUE(DoUndoableTimeEdit(BeginInsertPluginUndo));
    RemovePluginFromTrack(track(a), 0);
    ASSERT_EQ(TrackChain(track(a)), p2);
    EXPECT_EQ(PluginPoints(track(a)), (std::vector<PointKey>{{100, 1, 0}, {300, 0, 1}}));
    EXPECT_EQ(RowEfxPlugin(0), p2);
    UndoCommand();
    SelectTrackNumber(a);
    ASSERT_EQ(TrackChain(track(a)), p1);
    EXPECT_EQ(PluginPoints(track(a)), (std::vector<PointKey>{{100, 2, 0}, {200, 0, 0}, {210, 0, 0xFFFF}, {300, 1, 1}}));
    RedoCommand();
    SelectTrackNumber(a);
    ASSERT_EQ(TrackChain(track(a)), p2);
    DisposeUndoRing();
    EXPECT_EQ(PluginPoints(track(a)), (std::vector<PointKey>{{100, 1, 0}, {300, 0, 1}}));
    const SInt16 second = 1;
    std::memcpy(PaneRow(0) + kPaneController, &second, 2);
    ASSERT_EQ(RowEfxPlugin(0), p0);

    // The plug-in at place 1 (the synth) dragged behind track b's synth: its points go along
    // at twice the frames, the gain keeps its own; the lane shows what is at its place now.
    ASSERT_EQ(MovePluginToTrack(track(a), 1, track(b)), noErr);
    EXPECT_EQ(GetPluginChainItem(TrackChain(track(b)), 1), p0);
    EXPECT_EQ(PluginPoints(track(a)), (std::vector<PointKey>{{300, 0, 1}}));
    EXPECT_EQ(PluginPoints(track(b)), (std::vector<PointKey>{{150, 0, 0}, {200, 1, 0}}));
    EXPECT_EQ(RowEfxPlugin(0), nullptr) << "the lane's plug-in left the track";

    // A plug-in chosen in place of the whole chain: the chain's points go with it.
    ASSERT_EQ(InsertPluginOnTrack(track(b), gain_, false), noErr);
    EXPECT_TRUE(PluginPoints(track(b)).empty());
    gLaneRowCount = 0;
}

// The instrument's block takes what the tracks played at the frames of their ticks, two blocks
// behind the transport: 256 frames at 10 frames a tick are 25.6 ticks.
TEST_F(SongPluginsTest, ABlocksEventsLandAtTheFramesOfTheirTicks)
{
    BareChain a;
    const SInt32 id = RegisterBare(&a);
    LiveEventRing* ring = FindPluginRingById(id);
    ASSERT_NE(ring, nullptr);
    InstrumentBlockClock clock;
    VstMidiEvent got[256];
    using Heard = std::vector<std::array<int, 3>>;  // status, key, frame
    // Blocks rendered a block apart on the steady clock (256 frames at 48 kHz).
    constexpr UInt64 kBlockNs = 256 * 1000000000ull / 48000;
    UInt64 renderedAt = 1000 * kBlockNs;
    auto block = [&](bool running, double now) {
        BlockTiming timing;
        timing.frames = 256;
        timing.framesPerTick = 10.0;
        timing.running = running;
        timing.tickNow = now;
        timing.sampleRate = 48000;
        timing.nowNs = renderedAt += kBlockNs;
        const SInt32 n = BuildPluginBlockEvents(ring, &clock, got, 256, timing);
        Heard h;
        for (SInt32 i = 0; i < n; ++i)
            h.push_back({static_cast<UInt8>(got[i].midiData[0]), got[i].midiData[1], got[i].deltaFrames});
        return h;
    };
    const UInt64 longAgo = 1;

    // The transport at tick 1025.6: the block covers ticks 974.4 to 1000.
    QueueLiveEvent(id, 0x90, 60, 100, false, 999);
    QueueLiveEvent(id, 0x90, 61, 100, false, 980);
    QueueLiveEvent(id, 0x90, 62, 100, false, 0, longAgo);  // played in live before the block before: at the start
    QueueLiveEvent(id, 0x90, 63, 100, false, 970);   // behind the block: at the start
    QueueLiveEvent(id, 0x90, 64, 100, false, 990);   // a note begun again at a frame
    QueueLiveEvent(id, 0x80, 64, 0, false, 990);     // where it ends: the end goes first
    QueueLiveEvent(id, 0x90, 65, 100, false, 1001);  // the next block's, and what follows it
    QueueLiveEvent(id, 0x90, 66, 100, false, 1002);
    EXPECT_EQ(block(true, 1025.6), (Heard{{0x90, 62, 0}, {0x90, 63, 0}, {0x90, 61, 56}, {0x80, 64, 156},
                                        {0x90, 64, 156}, {0x90, 60, 246}}));
    EXPECT_EQ(block(true, 1051.2), (Heard{{0x90, 65, 10}, {0x90, 66, 20}}));

    // The play jumped back (a cycle's end): the clock starts again from the transport, and what
    // was played before the jump comes at once.
    QueueLiveEvent(id, 0x90, 67, 100, false, 1100);
    QueueLiveEvent(id, 0x90, 68, 100, false, 10);
    EXPECT_EQ(block(true, 55.6), (Heard{{0x90, 67, 0}, {0x90, 68, 56}}));

    // Stopped: what was played while the transport ran is heard at the block's start.
    QueueLiveEvent(id, 0x90, 69, 100, false, 500);
    QueueLiveEvent(id, 0x90, 70, 100, false, 0, longAgo);
    EXPECT_EQ(block(false, 30), (Heard{{0x90, 69, 0}, {0x90, 70, 0}}));
    EXPECT_FALSE(clock.valid);
}

// An instrument chain that reports a delay takes its events that much earlier, so that its notes
// leave the chain at the frames of their ticks: a note lands that many frames sooner in its
// block, or in the block before; more than the block the clock keeps for a late timer is not
// made up.
TEST_F(SongPluginsTest, ADelayingInstrumentChainTakesItsEventsThatMuchEarlier)
{
    BareChain a;
    const SInt32 id = RegisterBare(&a);
    LiveEventRing* ring = FindPluginRingById(id);
    ASSERT_NE(ring, nullptr);
    const struct {
        double lead;
        UInt32 tick;
        int frame;  // in the block the transport at tick 1025.6 renders; -1 not in it
    } kCases[] = {
        {0, 999, 246},    // the block covers ticks 974.4 to 1000
        {100, 999, 146},  // 10 ticks earlier: 984.4 to 1010
        {100, 1005, 206},
        {100, 1012, -1},  // the next block's
        {256, 1020, 200}, // a whole block earlier: 1000 to 1025.6
        {1000, 1020, 200},// no more than that
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.lead << " " << c.tick);
        InstrumentBlockClock clock;
        QueueLiveEvent(id, 0x90, 60, 100, false, c.tick);
        BlockTiming timing;
        timing.frames = 256;
        timing.framesPerTick = 10.0;
        timing.running = true;
        timing.tickNow = 1025.6;
        timing.sampleRate = 48000;
        timing.nowNs = 1;
        timing.leadFrames = c.lead;
        VstMidiEvent got[8];
        const SInt32 n = BuildPluginBlockEvents(ring, &clock, got, 8, timing);
        if (c.frame < 0) {
            EXPECT_EQ(n, 0);
            timing.tickNow += 25.6;
            ASSERT_EQ(BuildPluginBlockEvents(ring, &clock, got, 8, timing), 1) << "it comes in the next block";
        } else {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(got[0].deltaFrames, c.frame);
        }
    }
}

// Notes played in live land one block after they came, at the frame of the moment they came, so
// that a phrase keeps its timing inside the blocks; after a pause, what came before the block
// before would have been rendered comes at the start. The same while the transport runs, for
// events sent without a tick.
TEST_F(SongPluginsTest, LiveEventsLandAtTheFramesOfWhenTheyCame)
{
    BareChain a;
    const SInt32 id = RegisterBare(&a);
    LiveEventRing* ring = FindPluginRingById(id);
    ASSERT_NE(ring, nullptr);
    InstrumentBlockClock clock;
    VstMidiEvent got[256];
    constexpr UInt64 kBlockNs = 256 * 1000000000ull / 48000;  // 5333333 ns
    using Heard = std::vector<std::array<int, 2>>;            // key, frame
    auto block = [&](UInt64 at, bool running) {
        BlockTiming timing;
        timing.frames = 256;
        timing.framesPerTick = 10.0;
        timing.running = running;
        timing.tickNow = 5000;
        timing.sampleRate = 48000;
        timing.nowNs = at;
        const SInt32 n = BuildPluginBlockEvents(ring, &clock, got, 256, timing);
        Heard h;
        for (SInt32 i = 0; i < n; ++i) h.push_back({got[i].midiData[1], got[i].deltaFrames});
        return h;
    };
    const UInt64 t0 = 500 * kBlockNs;
    // The first block of a run: as if the one before had been rendered a block ago.
    QueueLiveEvent(id, 0x90, 60, 100, false, 0, t0 - 3 * kBlockNs);
    QueueLiveEvent(id, 0x90, 61, 100, false, 0, t0 - kBlockNs + kBlockNs / 2);
    QueueLiveEvent(id, 0x90, 62, 100, false, 0, t0 + 10);  // came as the block was rendered
    EXPECT_EQ(block(t0, false), (Heard{{60, 0}, {61, 128}, {62, 255}}));
    // The next block takes what came since this one, spread as it came.
    QueueLiveEvent(id, 0x90, 63, 100, false, 0, t0 + kBlockNs / 4);
    QueueLiveEvent(id, 0x80, 63, 0, false, 0, t0 + 3 * kBlockNs / 4);
    EXPECT_EQ(block(t0 + kBlockNs, false), (Heard{{63, 64}, {63, 192}}));
    // After a pause (no block for a while), what came long before comes at the start.
    const UInt64 t1 = t0 + 100 * kBlockNs;
    QueueLiveEvent(id, 0x90, 64, 100, false, 0, t0 + 50 * kBlockNs);
    QueueLiveEvent(id, 0x90, 65, 100, false, 0, t1 - kBlockNs / 2);
    EXPECT_EQ(block(t1, false), (Heard{{64, 0}, {65, 128}}));
    // While the transport runs, an event without a tick is placed the same way.
    QueueLiveEvent(id, 0x90, 66, 100, false, 0, t1 + kBlockNs / 2);
    EXPECT_EQ(block(t1 + kBlockNs, true), (Heard{{66, 128}}));
}

// The same, with the program's drum sets copied into a preferences file.
class SongPluginDrums : public SongPluginsTest {
protected:
    void SetUp() override
    {
        SongPluginsTest::SetUp();
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        savedApp_ = gAppResFile;
        gAppResFile = fork_;
        MigrateDrumSets();
        ASSERT_NE(gPrefsResFile, kResFileNotOpened);
        UseResFile(gPrefsResFile);
    }
    void TearDown() override
    {
        ClosePrefsFiles();
        gAppResFile = savedApp_;
        SongPluginsTest::TearDown();
    }
    SInt16 savedApp_ = 0;
};

// The drum set of an instrument that names its keys: made under the instrument's name when the
// set pop-up asks, with a user drum on each named key, and made afresh rather than twice.
TEST_F(SongPluginDrums, AnInstrumentThatNamesItsKeysGivesADrumSetOfItsName)
{
    constexpr ResType kDSET = FourCharCode("DSET");
    const auto setsNamed = [&](const char* text) {
        Str255 name{};
        name[0] = static_cast<UInt8>(std::strlen(text));
        std::memcpy(name + 1, text, name[0]);
        UseResFile(gPrefsResFile);
        std::vector<Handle> found;
        for (SInt16 i = 1; i <= Count1Resources(kDSET); ++i) {
            Handle h = Get1IndResource(kDSET, i);
            ResID id = 0;
            ResType type = 0;
            Str255 got{};
            GetResInfo(h, &id, &type, got);
            if (std::memcmp(got, name, name[0] + 1u) == 0) found.push_back(h);
        }
        return found;
    };

    TrackRecord* t = gCurrentTrack;
    t->midiChannel = 9;
    EXPECT_FALSE(BuildDrumSetFromPlugin()) << "a track on a MIDI port has no instrument to ask";
    ASSERT_EQ(InsertPluginOnTrack(t, synth_, false), noErr);
    t->midiChannel = 15;
    EXPECT_FALSE(BuildDrumSetFromPlugin()) << "no key is named on this channel";
    EXPECT_TRUE(setsNamed("Velto Tests-Veltosynth").empty());

    t->midiChannel = 9;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(BuildDrumSetFromPlugin());
        const std::vector<Handle> sets = setsNamed("Velto Tests-Veltosynth");
        ASSERT_EQ(sets.size(), 1u) << "round " << round;
        Handle set = sets[0];
        EXPECT_EQ(SetUserDrumCount(set), 3);
        const std::map<int, std::string> expected = {
            {36, "Deep Kick"}, {38, "Tight Snare"}, {44, std::string(64, 'H')}};
        for (int key = 0; key < 128; ++key) {
            Str255 name{};
            const bool has = DrumNameInSet(set, key, name);
            const auto it = expected.find(key);
            if (it == expected.end()) {
                EXPECT_FALSE(has) << "key " << key;
            } else {
                EXPECT_TRUE(has) << "key " << key;
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), it->second);
            }
        }
    }
}

// Drum sets are remembered per plug-in: a second slot playing the same plug-in gets the set
// chosen on the first.
TEST_F(SongPluginDrums, SlotsOfOnePlugInShareItsDrumSet)
{
    while (gCurrentSection->trackCount < 2) {
        ASSERT_TRUE(FindFreeTrackNumber());
        ASSERT_TRUE(CreateTrackRecord());
    }
    for (UInt16 track : {0, 1}) {
        SelectTrackRecord(track);
        ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
        ASSERT_EQ(EnsureTrackEventList(), noErr);
        ASSERT_EQ(InsertNote(10, 9, 38, 100, 60), noErr);
    }
    SelectTrackRecord(0);
    const UInt8 first = gCurrentTrack->portChannel;
    EXPECT_EQ(CurrentInstrumentIdentity().plugin, static_cast<UInt32>(VstFourCC('V', 't', 'S', 'y')));
    AssignDrumSetToTrack(134);
    SelectTrackRecord(1);
    ASSERT_NE(gCurrentTrack->portChannel, first) << "each track has a slot of its own";
    UpdateTrackDrumMap();
    ASSERT_NE(GetTrackDrumMap(), nullptr);
    EXPECT_EQ(GetHost<UInt16>(DrumBytes(GetTrackDrumMap()) + kDrumMapSetId), 134);
}

// Deleting a section takes the instruments of its tracks out of the table: their ids are free
// again and no port menu lists them.
TEST_F(SongPluginsTest, DeletingASectionTakesItsInstrumentsOutOfTheTable)
{
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    const SInt32 kept = gCurrentTrack->portChannel;
    ASSERT_TRUE(SelectSectionRow(1)) << "an empty row becomes a section";
    const SInt32 added = gCurrentSectionIndex;
    ASSERT_EQ(added, 1);
    if (gCurrentSection->trackCount == 0) {
        ASSERT_TRUE(FindFreeTrackNumber());
        ASSERT_TRUE(CreateTrackRecord());
    }
    SelectTrackRecord(0);
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    const SInt32 gone = gCurrentTrack->portChannel;
    ASSERT_NE(gone, kept);
    ASSERT_NE(FindPluginTableEntryById(gone, kPluginEntryGone), nullptr);

    SelectOnlySection(added);
    DeleteSelectedSections(true);
    EXPECT_EQ(FindPluginTableEntryById(gone, kPluginEntryGone), nullptr) << "the deleted section's instrument";
    EXPECT_NE(FindPluginTableEntryById(kept, kPluginEntryGone), nullptr) << "the first section's instrument";
}

// Deleting the track that holds an instrument leaves the tracks that played into it playing
// nowhere ("Off") rather than into whatever instrument takes the id next; a track of another
// instrument keeps its own.
TEST_F(SongPluginsTest, TracksThatPlayedIntoADeletedTracksInstrumentPlayNowhere)
{
    const UInt8 a = gCurrentTrack->number;
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    const UInt8 id = gCurrentTrack->portChannel;
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    const UInt8 listener = gCurrentTrack->number;
    gCurrentTrack->portKind = kPluginPortKind;
    gCurrentTrack->portChannel = id;
    gCurrentTrack->kind = 3;
    ASSERT_EQ(InsertShortEvent(0x90, 1, 0, 60, 100), noErr);  // a track with events stays
    RebuildTrackNumberMap();
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    const UInt8 other = gCurrentTrack->number;
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    const UInt8 otherId = gCurrentTrack->portChannel;
    ASSERT_EQ(InsertShortEvent(0x90, 1, 0, 60, 100), noErr);
    RebuildTrackNumberMap();

    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, a);
    gTrackSelection.first = gTrackSelection.last = a;
    DeleteSelectedTracks();
    ASSERT_NE(GetTrackRecordByNumber(listener), nullptr);
    ASSERT_NE(GetTrackRecordByNumber(other), nullptr);
    EXPECT_EQ(GetTrackRecordByNumber(listener)->portKind, kPortKindOff);
    EXPECT_EQ(GetTrackRecordByNumber(listener)->kind, 0);
    EXPECT_EQ(GetTrackRecordByNumber(other)->portKind, kPluginPortKind);
    EXPECT_EQ(GetTrackRecordByNumber(other)->portChannel, otherId);
    EXPECT_NE(FindPluginInstanceById(otherId), nullptr);
}

// A section copied into a track (the Sections window's drag with Alt) gets plug-ins of its own,
// with the same settings: replacing the copy's instrument, undoing the copy and closing the
// song leave the original's chain whole and playing.
TEST_F(SongPluginsTest, ACopiedSectionOwnsItsChainAndLeavesTheOriginalsAlone)
{
    gUndoLevels = 8;
    SetUndoLevels(8);
    ResetUndoTask();
    ASSERT_TRUE(SelectSectionRow(1));
    SelectTrackRecord(0);
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, gain_, true), noErr);
    PluginInstance* synth = TrackChain(gCurrentTrack);
    PluginInstance* gain = GetPluginChainItem(synth, 1);
    ASSERT_NE(gain, nullptr);
    const SInt32 id = gCurrentTrack->portChannel;
    auto original = [] {
        SelectSection(1);
        ReselectCurrentTrack();
        return GetNthTrackRecord(0);
    };
    auto originalIsWhole = [&] {
        TrackRecord* t = original();
        return TrackChain(t) == synth && synth->next == gain && gain->next == nullptr && synth->refCount >= 1 &&
               FindPluginInstanceById(id) == synth;
    };

    // The copy goes into section 0's track as its sub-section, as a drop makes it.
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    ASSERT_EQ(SetSubSectionCount(1), 0);
    ASSERT_EQ(DoUndoableSectionsEdit(BeginDragUndo, false), noErr);
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    ASSERT_EQ(DuplicateSection(1, 1, 0), noErr);
    RebuildPluginTable();
    auto copyTrack = [] {
        SelectSection(0);
        ReselectCurrentTrack();
        SelectTrackRecord(0);
        Handle copy = TrackSubSections(gCurrentTrack)[0].section.get();
        return copy ? reinterpret_cast<TrackRecord*>(*copy + kSectionHeaderSize) : nullptr;
    };
    ASSERT_NE(copyTrack(), nullptr);
    PluginInstance* copied = TrackChain(copyTrack());
    ASSERT_NE(copied, nullptr) << "the copy keeps an instrument";
    EXPECT_NE(copied, synth) << "an instance of its own";
    EXPECT_EQ(CountPluginChain(copied), 2);
    EXPECT_NE(GetPluginChainItem(copied, 1), gain);
    EXPECT_TRUE(originalIsWhole());

    // The chooser replaces the copy's instrument: the original's chain stays as it was.
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    EnterSubSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    EXPECT_TRUE(originalIsWhole());

    // The copy undone, and its record freed by a later edit: the original plays on.
    UndoCommand();
    ASSERT_TRUE(originalIsWhole());
    SelectSection(0);
    ReselectCurrentTrack();
    ASSERT_TRUE(DoUndoableEditCurrentTrack(BeginNameEditUndo));
    EXPECT_TRUE(originalIsWhole());
    DisposeUndoRing();
    EXPECT_TRUE(originalIsWhole());
}


namespace {

// An audio device at 48 kHz, as the chooser and the engine see it.
struct FakeOutputDevice {
    AudioDriver driver;
    FakeOutputDevice()
    {
        driver.id = kPortAudioDriverId;
        driver.flags = kDriverHasOutputs;
        driver.sampleRate = 48000.0f;
        gAudioDriverList = &driver;
        gAudioDriverId = driver.id;
    }
    ~FakeOutputDevice()
    {
        gAudioDriverList = nullptr;
        gAudioDriverId = 0;
    }
};

// What a chain plays (its left output) for note 69 held over `blocks` blocks of 64 frames,
// with `first` given before the note.
std::vector<float> PlayNote(PluginInstance* chain, int blocks, std::vector<VstMidiEvent> first = {})
{
    std::vector<float> heard;
    first.push_back(Midi(0x90, 69, 100, 0));
    for (int b = 0; b < blocks; ++b) {
        const std::vector<float> block = RunBlock(chain, b == 0 ? first : std::vector<VstMidiEvent>{});
        heard.insert(heard.end(), block.begin(), block.end());
    }
    RunBlock(chain, {Midi(0x80, 69, 0, 0)});
    return heard;
}

// The period (in frames) that repeats best in a sound, from its 2000th frame on.
int PeriodOf(const std::vector<float>& s)
{
    int best = 0;
    double bestScore = -1;
    for (int lag = 20; lag < 400; ++lag) {
        double sum = 0, energy = 0;
        for (size_t i = 2000; i + lag < s.size(); ++i) {
            sum += static_cast<double>(s[i]) * s[i + lag];
            energy += static_cast<double>(s[i]) * s[i];
        }
        if (energy > 0 && sum / energy > bestScore + 1e-3) bestScore = sum / energy, best = lag;
    }
    return best;
}

std::vector<float> Parameters(PluginInstance* p)
{
    std::vector<float> v;
    for (VstInt32 i = 0; p->effect && i < p->effect->numParams; ++i) v.push_back(p->effect->getParameter(p->effect, i));
    return v;
}

}  // namespace

// A song with Debian's plug-ins plays after it was saved and opened again as it did when they
// were chosen: Kars with SoulForce behind it sounds its A at the same pitch, with the same
// values, and amsynth (whose state is a chunk of text) keeps its program and its values.
// The chooser makes plug-ins at the device's rate and a read song at its tracks' rate (the
// engine then gives them the device's): each must take the rate it is told.
TEST_F(SongPluginsTest, DebiansPlugInsPlayAfterTheSongIsOpenedAgainAsWhenTheyWereChosen)
{
    const fs::path debian = "/usr/lib/vst";
    for (const char* f : {"Kars-vst.so", "SoulForce-vst.so", "amsynth_vst.so"})
        if (!fs::exists(debian / f)) GTEST_SKIP() << f << " is not installed";
    const fs::path vst = Home() / "plugins" / "vst";
    for (const char* f : {"Kars-vst.so", "SoulForce-vst.so", "amsynth_vst.so"})
        fs::copy_file(debian / f, vst / f, fs::copy_options::overwrite_existing);
    ASSERT_EQ(SearchPlugins(false), 0);
    auto named = [](const char* word) {
        for (SInt32 i = 0; i < PluginCount(); ++i)
            if (PluginInfoName(PluginInfoAt(i)).find(word) != std::string::npos) return i;
        return SInt32{-1};
    };
    const SInt32 kars = named("Kars"), soul = named("SoulForce"), amsynth = named("amsynth");
    ASSERT_TRUE(kars >= 0 && soul >= 0 && amsynth >= 0);
    FakeOutputDevice device;
    const UInt8 a = gCurrentTrack->number;
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    const UInt8 b = gCurrentTrack->number;
    RebuildTrackNumberMap();
    ASSERT_EQ(InsertPluginOnTrack(GetTrackRecordByNumber(a), kars, false), noErr);
    ASSERT_EQ(InsertPluginOnTrack(GetTrackRecordByNumber(a), soul, true), noErr);
    ASSERT_EQ(InsertPluginOnTrack(GetTrackRecordByNumber(b), amsynth, false), noErr);

    struct Heard {
        int period = 0;
        std::vector<std::vector<float>> values;
        SInt32 program = -1;
        std::string programName;
    };
    // Each chain as the engine plays it: made ready at the device's rate and block size.
    auto listen = [&](bool chooseProgram) {
        Heard h;
        PluginInstance* karsChain = TrackChain(GetTrackRecordByNumber(a));
        PluginInstance* synth = TrackChain(GetTrackRecordByNumber(b));
        EXPECT_EQ(CountPluginChain(karsChain), 2);
        EXPECT_EQ(CountPluginChain(synth), 1);
        if (CountPluginChain(karsChain) != 2 || !synth) return h;
        PrepareChain(karsChain, 48000.0, 64);
        PrepareChain(synth, 48000.0, 64);
        const std::vector<float> sound = PlayNote(karsChain, 200);
        h.period = PeriodOf(sound);
        for (PluginInstance* p = karsChain; p; p = p->next) h.values.push_back(Parameters(p));
        if (chooseProgram) PluginSetProgram(synth, 5);
        PlayNote(synth, 20);
        h.values.push_back(Parameters(synth));
        h.program = static_cast<SInt32>(PluginDispatch(synth, effGetProgram));
        char name[kVstMaxProgNameLen + 1] = {};
        PluginDispatch(synth, effGetProgramName, 0, 0, name);
        h.programName = name;
        return h;
    };
    const Heard chosen = listen(true);
    ASSERT_GT(chosen.period, 0);
    EXPECT_EQ(chosen.program, 5);

    std::vector<UInt8> file;
    ASSERT_EQ(SaveSongToMemory(&file), noErr);
    for (UInt8 n : {a, b}) {
        CloseChain(TrackChain(GetTrackRecordByNumber(n)));
        SetLiveChain(GetTrackRecordByNumber(n)->audio.get(), nullptr);
    }
    ASSERT_EQ(ReadSongFromMemory(file.data(), static_cast<Size>(file.size())), noErr);
    ASSERT_EQ(DocumentHasPlugins(), 3);
    const Heard reopened = listen(false);

    EXPECT_NEAR(reopened.period, chosen.period, 1) << "the same pitch";
    ASSERT_EQ(reopened.values.size(), chosen.values.size());
    for (size_t i = 0; i < chosen.values.size(); ++i) {
        ASSERT_EQ(reopened.values[i].size(), chosen.values[i].size()) << "plug-in " << i;
        for (size_t k = 0; k < chosen.values[i].size(); ++k)
            EXPECT_NEAR(reopened.values[i][k], chosen.values[i][k], 1e-6) << "plug-in " << i << ", value " << k;
    }
    EXPECT_EQ(reopened.program, chosen.program);
    EXPECT_EQ(reopened.programName, chosen.programName);
}

// An instrument's engine channel has no mixer channel of its own: it plays at full level, not
// at the level of whichever track is current when the song starts (a song opened again may
// make another track current than the one chosen before it was saved).
TEST_F(SongPluginsTest, AnInstrumentPlaysAtFullLevelWhicheverTrackIsCurrent)
{
    FakeOutputDevice device;
    ASSERT_EQ(InsertPluginOnTrack(gCurrentTrack, synth_, false), noErr);
    ASSERT_TRUE(FindFreeTrackNumber() && CreateTrackRecord());
    RebuildTrackNumberMap();
    // The current track plays through mixer channel 0, turned down.
    gCurrentTrack->playFlags |= kTrackBound;
    gCurrentTrack->outputLayers[0] = 0;
    MixerChannelAt(0)->volume = 40;
    MixerChannelAt(0)->switches |= kChannelOn;
    gEngineChannelCount = 0;
    RunBuildContext run;
    ASSERT_EQ(BuildPluginChannels(&run), noErr);
    ASSERT_EQ(gEngineChannelCount, 1);
    EngineChannel* c = gEngineChannels[0];
    ASSERT_TRUE(c->pluginStage && c->pluginStage->isInstrument);
    EXPECT_EQ(c->volumeGain.load(), kUnityGain);
    EXPECT_EQ(c->gainLeft.load(), kUnityGain);
    EXPECT_EQ(c->gainRight.load(), kUnityGain);
    ReleaseEngineChannel(c, 0, 0);
    gEngineChannelCount = 0;
    device.driver.masterChannel = nullptr;
}

// Find Program lists the programs of the instrument a track plays into (all of them for an
// empty text) and the chosen one becomes the instrument's program.
TEST_F(SongPluginsTest, FindProgramListsTheTracksInstrumentProgramsAndChoosesOne)
{
    TrackRecord* t = gCurrentTrack;
    ASSERT_EQ(InsertPluginOnTrack(t, synth_, false), noErr);
    const UInt8 port = t->portChannel;
    EXPECT_EQ(SearchProgramNames("", port, kPluginPortKind), 3u);
    ASSERT_EQ(SearchProgramNames("PAD", port, kPluginPortKind), 2u);
    EXPECT_EQ(gFindResults[0].set, -1);
    EXPECT_EQ(gFindResults[1].program, 2u);
    ApplyFindResult(1, 2);
    EXPECT_EQ(PluginDispatch(TrackChain(t), effGetProgram), 2);
}

// A strip that plays an instrument: its vibrato's bends, stepped with the ticks the transport
// plays, land in the instrument's block at the frames of their ticks, as its notes do.
TEST_F(SongPluginsTest, AStripsVibratoBendsLandInTheInstrumentsBlockAtTheirTicks)
{
    BareChain a;
    const SInt32 id = RegisterBare(&a);
    LiveEventRing* ring = FindPluginRingById(id);
    ASSERT_NE(ring, nullptr);
    ASSERT_GE(gMainChannelCount, 1u);
    MixerChannel* c = MixerChannelAt(0);
    c->layerMask = 1;
    c->layerPortKind[0] = kPortKindPlugin;
    c->layerPort[0] = static_cast<UInt8>(id);
    c->layerChannel[0] = 0;
    c->bendRange = 2;
    SetMixerLayerRoutine(0, 0, SendToPluginPort);
    SetChannelVibrato(c, ChannelVibrato{200, 8, 0, 1, 0x90});  // the whole range, 8 ticks a period
    SetUpChannelVibratos();
    ASSERT_TRUE(ChannelVibratoOn(0));

    // The wheel at tick 975, then a step each tick up to 999, as the timer thread plays them.
    gTransportRunning = 1;
    gCurrentTick.store(975);
    EXPECT_EQ(ChannelVibratoInput(0, 0xB0, 1, 127, true, nullptr), kVibratoTaken);
    for (SInt32 tick = 975; tick < 1000; ++tick) {
        gCurrentTick.store(tick);
        RunPitchLfos();
    }
    gTransportRunning = 0;

    // The block of ticks 974.4 to 1000 at 10 frames a tick: a bend every tick after the first
    // (which stays at the centre), each at (tick - 974.4) x 10; the swing's top is clamped to
    // 16383.
    BlockTiming timing;
    timing.frames = 256;
    timing.framesPerTick = 10.0;
    timing.running = true;
    timing.tickNow = 1025.6;
    timing.sampleRate = 48000;
    timing.nowNs = 1000000000;
    InstrumentBlockClock clock;
    VstMidiEvent got[256];
    const SInt32 n = BuildPluginBlockEvents(ring, &clock, got, 256, timing);
    std::vector<std::array<int, 2>> heard, want;
    for (SInt32 i = 0; i < n; ++i) {
        EXPECT_EQ(static_cast<UInt8>(got[i].midiData[0]), 0xE0);
        heard.push_back({got[i].deltaFrames, got[i].midiData[2] << 7 | got[i].midiData[1]});
    }
    const int swing[8] = {0, 4096, 8192, 4096, 0, -4096, -8192, -4096};
    for (SInt32 tick = 976; tick < 1000; ++tick) {
        const int v = std::clamp(8192 + swing[(tick - 975) % 8], 0, 16383);
        want.push_back({static_cast<int>((tick - 974.4) * 10 + 0.001), v});
    }
    EXPECT_EQ(heard, want);
    SetChannelVibrato(c, ChannelVibrato{200, 8, 0, 1, 0x80});
    SetUpChannelVibratos();
    RunPitchLfos();  // back at the centre
    ClearEntryRings();
}
