// Trim Outputs to Tracks and Restore Outputs: the mixer's main channels rebuilt while every track
// stays on its physical output; and a channel's stored port ids resolved to port numbers.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "media/media_services.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/MixerChannels.h"
#include "midi/OutputRouting.h"
#include "platform/toolbox/MacMemory.h"
#include "plugins/MixerOperations.h"
#include "plugins/host_services.h"
#include "shell/CurrentDocument.h"
#include "shell/Preferences.h"
#include "shell/SongLoading.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/Outputs.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"
#include "tests/songdb/song_builder.h"

namespace {

// Track `number` bound to the main channels given, one layer each; the layer words' low bytes
// carry the layer's number, which the commands must keep.
TrackRecord* BoundTrack(UInt32 number, std::initializer_list<UInt32> channels)
{
    if (number == 0) {
        SelectTrackRecord(0);
    } else {
        gCurrentTrackNumber = number;
        EXPECT_TRUE(CreateTrackRecord());
        RegisterTrackNumber();
    }
    TrackRecord* t = gCurrentTrack;
    UInt8 layer = 0;
    for (UInt32 c : channels) {
        t->outputLayers[layer] = static_cast<UInt16>((c << 8) | (0x10 + layer));
        ++layer;
    }
    t->layerCount = layer;
    t->playFlags |= kTrackBound;
    return t;
}

// The main channel each layer of track record `index` names.
std::vector<UInt32> LayerChannels(UInt16 index)
{
    const TrackRecord* t = GetNthTrackRecord(index);
    std::vector<UInt32> v;
    for (int l = 0; l < t->layerCount; ++l) {
        EXPECT_EQ(t->outputLayers[l] & 0xFF, 0x10 + l);
        v.push_back(t->outputLayers[l] >> 8);
    }
    return v;
}

// The MIDI channel of each main channel's first layer: which output it is (all on port 0).
std::vector<UInt32> MainOutputs()
{
    std::vector<UInt32> v;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) v.push_back(MixerChannelAt(i)->layerChannel[0]);
    return v;
}

std::vector<UInt8> TableBytes()
{
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*gMixerTable),
                              reinterpret_cast<UInt8*>(*gMixerTable) + GetHandleSize(gMixerTable));
}

// The default-outputs file of a mixer with main channels on the MIDI channels given (port 0).
void SaveDefaults(std::initializer_list<UInt8> midiChannels)
{
    Handle live = gMixerTable;
    gMixerTable = nullptr;
    AllocateMixerTable();
    ASSERT_EQ(ResizeMixerTable(static_cast<SInt16>(midiChannels.size())), noErr);
    UInt32 i = 0;
    for (UInt8 ch : midiChannels) InitMixerChannel(MixerChannelAt(i++), ch, kPortKindMidiDevice, 0, "Default", 0);
    ASSERT_EQ(SaveDefaultOutputs(), noErr);
    DisposeMixerTable();
    gMixerTable = live;
    CountMixerChannels();
    LockMixerTable();
}

class Outputs : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        SetUndoLevels(8);
        ResetUndoTask();
        gDocumentDirty = 0;
    }
    void TearDown() override
    {
        DisposeUndoRing();
        DisposeMixerTable();
    }
};

}  // namespace

TEST_F(Outputs, SnapshotListsEveryBoundLayerInTrackOrderAndClearsTheirMarks)
{
    BoundTrack(3, {9});
    BoundTrack(0, {5});
    BoundTrack(1, {2, 5});
    SelectTrackRecord(0);
    gCurrentTrackNumber = 2;
    ASSERT_TRUE(CreateTrackRecord());  // unbound: no entry
    RegisterTrackNumber();
    for (UInt32 i = 0; i < gMainChannelCount; ++i) MixerChannelAt(i)->switches |= kChannelRemovalMark;
    Handle snapshot = nullptr;
    ASSERT_EQ(TakeOutputSnapshot(&snapshot, kChannelRemovalBit), noErr);
    ASSERT_EQ(OutputSnapshotCount(snapshot), 4u);
    const UInt8 want[] = {5, 2, 5, 9};
    for (UInt32 n = 0; n < 4; ++n)
        EXPECT_EQ(OutputSnapshotEntry(snapshot, n), (ChannelOutput{kPortKindMidiDevice, 0, want[n]})) << n;
    for (UInt32 i = 0; i < gMainChannelCount; ++i)
        EXPECT_EQ(!(MixerChannelAt(i)->switches & kChannelRemovalMark), i == 2 || i == 5 || i == 9) << i;
    DisposeHandle(snapshot);

    // A snapshot that outgrows its first block grows by 400 bytes at a time.
    for (UInt32 n = 4; n < 20; ++n) BoundTrack(n, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(TakeOutputSnapshot(&snapshot, 0), noErr);
    EXPECT_EQ(OutputSnapshotCount(snapshot), 4u + 16 * 8);
    EXPECT_EQ(GetHandleSize(snapshot), 408 + 400);
    DisposeHandle(snapshot);
}

TEST_F(Outputs, TrimKeepsTheUsedChannelsInTheOrderTheTracksUseThem)
{
    BoundTrack(0, {5});
    BoundTrack(1, {2, 5});
    BoundTrack(2, {9});
    RebuildMixerChannelMap();  // as after a load: the strips are numbered
    const std::vector<UInt8> before = TableBytes();
    TrimOutputsToTracks();
    EXPECT_EQ(MainOutputs(), (std::vector<UInt32>{5, 2, 9}));
    EXPECT_EQ(gAuxChannelCount, 0u);
    EXPECT_EQ(MixerRecordCount(), 4u);
    // Two layers of different tracks on the same output share its one channel.
    EXPECT_EQ(LayerChannels(0), (std::vector<UInt32>{0}));
    EXPECT_EQ(LayerChannels(1), (std::vector<UInt32>{1, 0}));
    EXPECT_EQ(LayerChannels(2), (std::vector<UInt32>{2}));
    EXPECT_TRUE(gDocumentDirty);
    for (UInt32 i = 0; i < gMainChannelCount; ++i) EXPECT_FALSE(MixerChannelAt(i)->switches & kChannelRemovalMark);

    // Trimming again changes nothing; undo brings the whole mixer and the bindings back.
    const std::vector<UInt8> trimmed = TableBytes();
    TrimOutputsToTracks();
    EXPECT_EQ(TableBytes(), trimmed);
    ASSERT_EQ(GetUndoKind(), kUndoKindModifyOutputs);
    UndoCommand();
    UndoCommand();
    EXPECT_EQ(TableBytes(), before);
    EXPECT_EQ(LayerChannels(1), (std::vector<UInt32>{2, 5}));
}

TEST_F(Outputs, TrimKeepsEveryChannelThatHasAPlugIn)
{
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        Handle state = NewHandleClear(kChannelAudioStateSize);
        SetBlockSlot(state, kAudioStatePluginChain, NewHandleClear(16));
        MixerChannelAt(i)->audioState.set(state);
    }
    BoundTrack(0, {7});
    TrimOutputsToTracks();
    ASSERT_EQ(gMainChannelCount, 16u);
    // Nothing goes; the used channel still comes first.
    EXPECT_EQ(MixerChannelAt(0)->layerChannel[0], 7);
    EXPECT_EQ(LayerChannels(0), (std::vector<UInt32>{0}));
}

TEST_F(Outputs, RestoreRebindsEachTrackToTheDefaultChannelOnItsOutput)
{
    SaveDefaults({2, 5, 11});
    BoundTrack(0, {5});
    BoundTrack(1, {2, 5});
    // Track 2's output is not among the defaults and no driver plays its kind: it keeps its word.
    BoundTrack(2, {9});
    // Track 3 plays through a plug-in output the defaults lack: a channel is made for it.
    MixerChannel* plugin = MixerChannelAt(7);
    InitMixerChannel(plugin, 3, kPortKindPlugin, 2, "Synth", 0);
    BoundTrack(3, {7});
    SetMasterVolume(40);

    RestoreOutputs(true);
    ASSERT_EQ(gMainChannelCount, 4u);
    EXPECT_EQ(MainOutputs(), (std::vector<UInt32>{2, 5, 11, 3}));
    EXPECT_EQ(MixerChannelAt(3)->layerPortKind[0], kPortKindPlugin);
    EXPECT_EQ(MixerChannelAt(3)->layerPort[0], 2);
    EXPECT_EQ(LayerChannels(0), (std::vector<UInt32>{1}));
    EXPECT_EQ(LayerChannels(1), (std::vector<UInt32>{0, 1}));
    EXPECT_EQ(LayerChannels(2), (std::vector<UInt32>{9}));
    EXPECT_EQ(LayerChannels(3), (std::vector<UInt32>{3}));
    EXPECT_EQ(gMasterVolume, 127);
    EXPECT_EQ(GetUndoKind(), kUndoKindModifyOutputs);
    EXPECT_TRUE(gDocumentDirty);

    // The reset to a new document restores them too, without an undo step.
    ResetUndoTask();
    const SInt32 kind = GetUndoKind();
    BoundTrack(0, {3});
    RestoreOutputs(false);
    EXPECT_EQ(MainOutputs(), (std::vector<UInt32>{2, 5, 11, 3}));
    EXPECT_EQ(GetUndoKind(), kind);
}

TEST_F(Outputs, RestoreWithoutAUsableFileOnlySetsTheMasterVolume)
{
    const std::string path = PreferencesFolderPath() + "/Velto 7w Preferenceoutputs";
    auto write = [&](UInt32 tag, UInt32 version, bool withBlock) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&tag), 4);
        out.write(reinterpret_cast<const char*>(&version), 4);
        if (withBlock) {
            const UInt8 size[4] = {0, 0, 1, 0};  // one record
            out.write(reinterpret_cast<const char*>(size), 4);
            out.write(std::string(256, '\1').data(), 256);
        }
    };
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"no file", [&] { std::filesystem::remove(path); }},
        {"version 2", [&] { write(kDefaultOutputsTag, 2, true); }},
        {"another tag", [&] { write(FourCharCode("BMID"), 1, true); }},
        {"cut short", [&] { write(kDefaultOutputsTag, 1, false); std::filesystem::resize_file(path, 6); }},
    };
    BoundTrack(0, {5});
    DefaultOutputsFileSpec();  // makes the folder
    const std::vector<UInt8> before = TableBytes();
    const SInt32 kind = GetUndoKind();
    for (const Case& c : cases) {
        c.make();
        SetMasterVolume(40);
        RestoreOutputs(true);
        EXPECT_EQ(TableBytes(), before) << c.what;
        EXPECT_EQ(gMasterVolume, 127) << c.what;
        EXPECT_EQ(GetUndoKind(), kind) << c.what;
        EXPECT_EQ(LayerChannels(0), (std::vector<UInt32>{5})) << c.what;
        EXPECT_FALSE(IsDocumentFileOpen()) << c.what;
    }
}

TEST_F(Outputs, ANewDocumentDropsTheOldDocumentsPlugInChannels)
{
    InitMixerChannel(MixerChannelAt(4), 0, kPortKindPlugin, 1, "Synth", 0);
    InitMixerChannel(MixerChannelAt(9), 1, kPortKindPlugin, 1, "Synth", 0);
    MixerChannelAt(3)->switches |= kChannelRemovalMark;  // a stale mark is not a reason to go
    ResetToNewDocument(true, false, true);
    ASSERT_EQ(gMainChannelCount, 14u);
    for (UInt32 i = 0; i < gMainChannelCount; ++i) EXPECT_EQ(MixerChannelAt(i)->layerPortKind[0], kPortKindMidiDevice);
    EXPECT_EQ(MainOutputs(), (std::vector<UInt32>{0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}));
}

TEST(SongLoading, StoredPortIdsBecomeTheNumbersOfThePortsWithThoseIds)
{
    ASSERT_TRUE(OpenLoopbackMidi(2));
    UInt16 id1 = 0, channels = 0;
    GetMidiPortIdAndChannels(1, &id1, &channels);
    ASSERT_NE(id1, 0);

    MixerChannel c{};
    c.layerPortKind[0] = c.layerPortKind[1] = c.layerPortKind[2] = kPortKindMidiDevice;
    c.layerPortId[0] = id1;                       // found: port 1
    c.layerPort[0] = 7;
    c.layerPortId[1] = 0;                         // no id: skipped
    c.layerPort[1] = 6;
    c.layerPortId[2] = static_cast<UInt16>(id1 + 1);  // missing, none reassigned: kept
    c.layerPort[2] = 5;
    ChannelPortContext context{&c, 1};
    ResolveChannelPortIds(&context);
    EXPECT_EQ(c.layerPort[0], 1);
    EXPECT_EQ(c.layerPort[1], 6);
    EXPECT_EQ(c.layerPort[2], 5);

    // A channel that plays through an audio driver keeps its numbers.
    AudioDriver driver;
    driver.id = 40;
    AudioDriver* saved = gAudioDriverTable[0];
    gAudioDriverTable[0] = &driver;
    MixerChannel a{};
    a.layerPortKind[0] = 40;
    a.layerPortId[0] = id1;
    a.layerPort[0] = 7;
    ChannelPortContext audio{&a, 0};
    ResolveChannelPortIds(&audio);
    EXPECT_EQ(a.layerPort[0], 7);
    gAudioDriverTable[0] = saved;
    CloseLoopbackMidi();
    DisposeMixerTable();
}

TEST(SongLoading, TheEffectsWindowIsSizedOncePerDocument)
{
    ResetSongForTest();
    gSongHeader.documentFlags &= static_cast<UInt8>(~kDocumentEffectsSized);
    const UInt32 before = gEffectsWindowSizings;
    SizeEffectsWindowOnce();
    SizeEffectsWindowOnce();
    EXPECT_EQ(gEffectsWindowSizings, before + 1);
    EXPECT_TRUE(gSongHeader.documentFlags & kDocumentEffectsSized);
    DisposeMixerTable();
}
