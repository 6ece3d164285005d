// The mixer table: counting and renumbering its records, a track's send routine, the messages
// sent to every channel, and the mixer block of a song file (written and read back, and read
// from older songs that have none).

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "audio/EngineChannel.h"
#include "midi/MidiClock.h"
#include "midi/undo_services.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/Preferences.h"
#include "songdb/ByteOrder.h"
#include "songdb/DocumentFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace mm = velto::winmm;

namespace {

// A table of `n` records whose records `auxFrom`..n-2 are aux busses (the last is the master),
// each record's volume its index.
void MakeTable(UInt32 n, UInt32 auxFrom)
{
    DisposeMixerTable();
    gMixerTable = NewHandleClear(static_cast<Size>(n * kMixerChannelSize));
    for (UInt32 i = 0; i < n; ++i) {
        auto* c = reinterpret_cast<MixerChannel*>(*gMixerTable + i * kMixerChannelSize);
        c->switches = kChannelOn | (i >= auxFrom && i + 1 < n ? kChannelAuxBus : 0);
        c->volume = static_cast<SInt16>(i);
        c->layerMask = 1;
        c->layerChannel[0] = static_cast<UInt8>(i & 15);
        c->layerPortKind[0] = kPortKindMidiDevice;
    }
    CountMixerChannels();
    LockMixerTable();
}

std::vector<UInt8> TableBytes()
{
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*gMixerTable),
                              reinterpret_cast<UInt8*>(*gMixerTable) + GetHandleSize(gMixerTable));
}

std::vector<UInt8> WriteBlock(bool convert)
{
    std::vector<UInt8> bytes;
    OpenDocumentMemoryForWrite(&bytes);
    EXPECT_EQ(WriteMixerChannels(convert), noErr);
    EXPECT_EQ(CloseDocumentFile(), noErr);
    return bytes;
}

void ReadBlock(const std::vector<UInt8>& bytes, bool convert)
{
    OpenDocumentMemoryForRead(bytes.data(), static_cast<Size>(bytes.size()));
    ReadMixerChannels(kProgramVersion, convert);
    EXPECT_TRUE(IsDocumentIOOk());
    CloseDocumentFile();
    LockMixerTable();
}

std::vector<UInt8> LoadFixture(const char* name)
{
    std::ifstream in(velto::test::Fixture(std::string("songdb/") + name), std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

class Mixer : public testing::Test {
protected:
    void SetUp() override { ResetSongForTest(); }
    void TearDown() override { DisposeMixerTable(); }
};

}  // namespace

TEST_F(Mixer, StartUpTableIsSixteenMidiChannelsAndTheMaster)
{
    ASSERT_EQ(MixerRecordCount(), 17u);
    EXPECT_EQ(gMainChannelCount, 16u);
    EXPECT_EQ(gAuxChannelCount, 0u);
    EXPECT_EQ(MasterChannelIndex(), 16u);
    for (UInt32 i = 0; i < 16; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        EXPECT_EQ(c->layerChannel[0], i);
        EXPECT_EQ(c->layerPort[0], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->name + 1), c->name[0]), "MIDI-" + std::to_string(i + 1));
    }
}

TEST_F(Mixer, CountsComeFromTheAuxBitsBelowTheMaster)
{
    struct Case {
        UInt32 records, auxFrom, main, aux;
    } cases[] = {
        {20, 16, 16, 3},  // three aux busses under the master
        {20, 19, 19, 0},  // none
        {1, 0, 0, 0},     // the master alone
        {5, 0, 0, 4},     // every record below the master an aux bus
    };
    for (const Case& c : cases) {
        MakeTable(c.records, c.auxFrom);
        EXPECT_EQ(gMainChannelCount, c.main) << c.records << "/" << c.auxFrom;
        EXPECT_EQ(gAuxChannelCount, c.aux) << c.records << "/" << c.auxFrom;
        EXPECT_EQ(MasterChannelIndex(), c.records - 1);
    }
    // An aux bit on the master itself does not count.
    MakeTable(4, 3);
    MixerChannelAt(3)->switches |= kChannelAuxBus;
    CountMixerChannels();
    EXPECT_EQ(gMainChannelCount, 3u);
    EXPECT_FALSE(MixerChannelAt(3)->switches & kChannelAuxBus);
}

TEST_F(Mixer, RemovingChannelsRenumbersTheReferencesAfterThem)
{
    MakeTable(20, 16);
    MixerChannelAt(2)->switches |= kChannelRemovalMark;
    MixerChannelAt(5)->switches |= kChannelRemovalMark;
    const UInt8 bit = 4;
    const std::pair<SInt32, SInt32> map[] = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, 3}, {5, -1}, {6, 4}, {15, 13}};
    for (auto [from, to] : map) EXPECT_EQ(RemapChannelIndexAfterRemoval(from, bit, 0), to) << from;
    // Without keepRemoved a removed channel's reference falls to the place before it.
    EXPECT_EQ(RemapChannelIndexAfterRemoval(5, bit, -1), 4);
    SInt16 plugin = 6;
    RemapPluginChannelIndex(&plugin, bit, 0);
    EXPECT_EQ(plugin, 4);
    SInt16 none = -1;
    ShiftPluginChannelIndex(&none, 3, 2, 7);
    EXPECT_EQ(none, 7);
    SInt16 after = 5;
    ShiftPluginChannelIndex(&after, 3, 2, 7);
    EXPECT_EQ(after, 7);

    // The tracks follow the removal: one on channel 6 moves to 4, one on channel 5 is unbound.
    SelectTrackRecord(0);
    BindTrackToMixerChannel(6);
    TrackRecord* first = gCurrentTrack;
    gCurrentTrackNumber = 1;
    ASSERT_TRUE(CreateTrackRecord());
    RegisterTrackNumber();
    BindTrackToMixerChannel(5);
    TrackRecord* second = gCurrentTrack;
    // The strip a frozen track's audio plays through, the engine's channels and an open MIDI
    // input name channels by index too.
    GetNthTrackRecord(0)->kindFlags |= kTrackFrozen;
    GetNthTrackRecord(0)->outputLayers[kMixerLayers - 1] = static_cast<UInt16>(9 << 8);
    GetNthTrackRecord(1)->kindFlags |= kTrackFrozen;
    GetNthTrackRecord(1)->outputLayers[kMixerLayers - 1] = static_cast<UInt16>(5 << 8);
    EngineChannel removed, kept;
    removed.mixerChannel = 5;
    kept.mixerChannel = 9;
    EngineChannel* savedEngine[2] = {gEngineChannels[0], gEngineChannels[1]};
    const SInt32 savedCount = gEngineChannelCount;
    gEngineChannels[0] = &removed;
    gEngineChannels[1] = &kept;
    gEngineChannelCount = 2;
    const MidiInputPortBinding savedInput = gMidiInputPorts[0];
    gMidiInputPorts[0] = {true, 10, 0};
    RefreshMixerRouting(bit);
    gEngineChannels[0] = savedEngine[0];
    gEngineChannels[1] = savedEngine[1];
    gEngineChannelCount = savedCount;
    const UInt16 input = gMidiInputPorts[0].mixerChannel;
    gMidiInputPorts[0] = savedInput;
    EXPECT_EQ(removed.mixerChannel, -1);
    EXPECT_EQ(kept.mixerChannel, 7);
    EXPECT_EQ(input, 8);
    EXPECT_EQ(GetNthTrackRecord(0)->outputLayers[kMixerLayers - 1] >> 8, 7);
    EXPECT_EQ(GetNthTrackRecord(1)->outputLayers[kMixerLayers - 1], kNoFrozenOutput) << "its strip went";
    EXPECT_EQ(gMainChannelCount, 14u);
    EXPECT_EQ(gAuxChannelCount, 3u);
    EXPECT_EQ(MixerChannelAt(4)->volume, 6);
    first = GetNthTrackRecord(0);
    second = GetNthTrackRecord(1);
    EXPECT_EQ(first->outputLayers[0] >> 8, 4);
    EXPECT_TRUE(first->playFlags & kTrackBound);
    EXPECT_FALSE(second->playFlags & kTrackBound);
}

namespace {
void ChannelRoutine(MidiMessage*, UInt8) {}
}  // namespace

TEST_F(Mixer, ABoundTrackPlaysThroughItsChannelAndAnotherThroughItsPort)
{
    SetMixerLayerRoutine(3, 0, ChannelRoutine);
    SelectTrackRecord(0);
    gCurrentTrack->portKind = kPortKindMidiDevice;
    BindTrackToMixerChannel(3);
    EXPECT_EQ(GetTrackSendRoutine(), &ChannelRoutine);
    EXPECT_EQ(GetTrackMixerChannelForLayer(gCurrentTrack, 0), 3);
    // A channel whose first layer is off sends nothing.
    MixerChannelAt(3)->layerMask = 0;
    EXPECT_EQ(GetTrackSendRoutine(), nullptr);
    MixerChannelAt(3)->layerMask = 1;
    gCurrentTrack->playFlags &= static_cast<UInt8>(~kTrackBound);
    EXPECT_EQ(GetTrackSendRoutine(), GetPortSendRoutine(kPortKindMidiDevice));
    ClearMixerLayerRoutines();
}

TEST(MixerPanic, AllNotesOffOrEveryKeyOnEveryChannel)
{
    ASSERT_TRUE(OpenLoopbackMidi(1));
    auto heard = [] {
        mm::FlushMidiCallbacks();
        std::vector<std::vector<BYTE>> out;
        for (const auto& m : mm::LoopbackReceived(0)) out.push_back(m.bytes);
        mm::ClearLoopbackReceived(0);
        return out;
    };
    heard();

    MidiPanic();
    std::vector<std::vector<BYTE>> quick = heard();
    ASSERT_EQ(quick.size(), 16u);
    for (UInt8 ch = 0; ch < 16; ++ch) EXPECT_EQ(quick[ch], (std::vector<BYTE>{static_cast<BYTE>(0xB0 | ch), 123, 0}));

    // The slow method, for devices that ignore All Notes Off, rests a tick after every other
    // key; the frozen clock lets those rests pass at once.
    ToolboxTestSetTicks(1000);
    SetPrefU8(143, static_cast<UInt8>(PrefU8(143) | 0x02));
    MidiPanic();
    std::vector<std::vector<BYTE>> slow = heard();
    ASSERT_EQ(slow.size(), 16u * 128u);
    EXPECT_EQ(slow[0], (std::vector<BYTE>{0x80, 0, 0}));
    EXPECT_EQ(slow[129], (std::vector<BYTE>{0x81, 1, 0}));
    EXPECT_EQ(TickCount(), 1000u + 16u * 64u);
    SetPrefU8(143, static_cast<UInt8>(PrefU8(143) & ~0x02));
    ToolboxTestReleaseTicks();
    CloseLoopbackMidi();
}

TEST_F(Mixer, BlockIsWrittenBigEndianAndReadBackByteForByte)
{
    MakeTable(6, 3);
    // Every field of every record differs, apart from what is never stored: the handle slots
    // (only their presence is), the send routines bound at run time, the meters' peaks and the
    // bank the player last received.
    for (UInt32 i = 0; i < 6; ++i) {
        auto* raw = reinterpret_cast<UInt8*>(MixerChannelAt(i));
        for (size_t b = 1; b < kMixerChannelSize; ++b) raw[b] = static_cast<UInt8>(i * 31 + b * 7 + 1);
        MixerChannel* c = MixerChannelAt(i);
        for (HandleSlot* slot : {&c->knobSysEx, &c->faderSysEx, &c->markers, &c->audioState}) slot->clear();
        std::memset(c->layerSendRoutine, 0, sizeof c->layerSendRoutine);
        c->meterPeakLeft = 0;
        c->meterPeakRight = 0;
        c->bankReceived = 0;
        c->volume = static_cast<SInt16>(0x0102 + i);
        c->layerPortId[1] = static_cast<UInt16>(0xA1B2 + i);
    }
    for (UInt32 i = 3; i < 5; ++i) MixerChannelAt(i)->switches = kChannelOn | kChannelAuxBus;
    MixerChannelAt(5)->switches = kChannelOn | kChannelInUse;  // a master already prepared
    const std::vector<UInt8> before = TableBytes();

    const std::vector<UInt8> file = WriteBlock(true);
    ASSERT_EQ(file.size(), 4 + 6 * kMixerChannelSize);
    EXPECT_EQ(GetBE32(file.data()), 6 * kMixerChannelSize);
    const UInt8* second = file.data() + 4 + kMixerChannelSize;
    EXPECT_EQ(GetBE16(second + offsetof(MixerChannel, volume)), 0x0103);
    EXPECT_EQ(GetBE16(second + offsetof(MixerChannel, layerPortId) + 2), 0xA1B3);
    // Written twice, the same bytes.
    EXPECT_EQ(WriteBlock(true), file);

    DisposeMixerTable();
    ReadBlock(file, true);
    ASSERT_EQ(MixerRecordCount(), 6u);
    EXPECT_EQ(gMainChannelCount, 3u);
    EXPECT_EQ(gAuxChannelCount, 2u);
    EXPECT_EQ(TableBytes(), before);

    // Without conversion (the default-outputs file) the records are in the machine's order.
    const std::vector<UInt8> host = WriteBlock(false);
    EXPECT_EQ(std::memcmp(host.data() + 4, before.data(), before.size()), 0);
    ReadBlock(host, false);
    EXPECT_EQ(TableBytes(), before);
}

TEST_F(Mixer, SongsWithoutAMixerGetAMasterAndKeepItWhenSavedAgain)
{
    for (const char* name : {"song-v1400.bysq", "song-v1911.bysq", "song-v1600.bysq"}) {
        SCOPED_TRACE(name);
        ResetSongForTest();
        const std::vector<UInt8> bytes = LoadFixture(name);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
        const bool hadOne = std::string(name) == "song-v1600.bysq";
        // The older file's channel (v1600) becomes the master; an empty block gets a new master.
        ASSERT_EQ(MixerRecordCount(), 1u);
        EXPECT_EQ(gMainChannelCount, 0u);
        EXPECT_TRUE(MixerChannelAt(0)->switches & kChannelInUse);
        if (!hadOne) {
            const UInt8* master = MixerChannelAt(0)->name;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(master + 1), master[0]), "Master");
        }
        const std::vector<UInt8> table = TableBytes();

        std::vector<UInt8> saved;
        ASSERT_EQ(SaveSongToMemory(&saved), noErr);
        ASSERT_EQ(ReadSongFromMemory(saved.data(), static_cast<Size>(saved.size())), noErr);
        ASSERT_EQ(MixerRecordCount(), 1u);
        // Apart from the SysEx record's slot (a new block each time) the same bytes.
        std::vector<UInt8> again = TableBytes();
        for (Size o : {offsetof(MixerChannel, knobSysEx), offsetof(MixerChannel, faderSysEx)})
            for (Size b = 0; b < 8; ++b) again[o + b] = table[o + b];
        EXPECT_EQ(again, table);
    }
}

TEST_F(Mixer, InsertingChannelsShiftsTheReferencesFromThePositionOn)
{
    MakeTable(20, 16);
    SelectTrackRecord(0);
    BindTrackToMixerChannel(0);
    TrackRecord* t = gCurrentTrack;
    struct Case {
        const char* name;
        UInt16 entry;
        UInt32 position;
        SInt32 shift;
        UInt16 none;
        UInt16 expected;
    } cases[] = {
        {"below the position stays", 2 * 256, 5 * 256, 2 * 256, 0xFFFF, 2 * 256},
        {"at the position moves", 5 * 256, 5 * 256, 2 * 256, 0xFFFF, 7 * 256},
        {"after it moves with its low byte", 9 * 256 + 3, 5 * 256, 2 * 256, 0xFFFF, 11 * 256 + 3},
        {"a layer on no channel stays so", 0xFFFF, 5 * 256, 2 * 256, 0xFFFF, 0xFFFF},
        {"a layer on no channel takes the value", 0xFFFF, 5 * 256, 2 * 256, 3 * 256, 3 * 256},
        {"a shift of 0 changes nothing", 0xFFFF, 5 * 256, 0, 3 * 256, 0xFFFF},
        {"at 0 every channel moves", 0, 0, 256, 0xFFFF, 256},
    };
    for (const Case& c : cases) {
        t->outputLayers[0] = c.entry;
        RemapReferencesForInsert(c.position, c.shift, c.none);
        EXPECT_EQ(t->outputLayers[0], c.expected) << c.name;
    }

    // A frozen track's last entry follows; an unbound track's layers are not channels, but the
    // strip of its frozen audio is one.
    t->outputLayers[0] = 6 * 256;
    t->outputLayers[kMixerLayers - 1] = 6 * 256;
    t->kindFlags |= kTrackFrozen;
    RemapReferencesForInsert(5 * 256, 256, 0xFFFF);
    EXPECT_EQ(t->outputLayers[0], 7 * 256);
    EXPECT_EQ(t->outputLayers[kMixerLayers - 1], 7 * 256);
    t->playFlags &= static_cast<UInt8>(~kTrackBound);
    t->outputOptions = static_cast<UInt16>(t->outputOptions & ~kTrackMultichannel);
    RemapReferencesForInsert(0, 256, 0xFFFF);
    EXPECT_EQ(t->outputLayers[0], 7 * 256);
    EXPECT_EQ(t->outputLayers[kMixerLayers - 1], 8 * 256);
    t->outputLayers[kMixerLayers - 1] = kNoFrozenOutput;
    RemapReferencesForInsert(0, 256, 3 * 256);
    EXPECT_EQ(t->outputLayers[kMixerLayers - 1], kNoFrozenOutput) << "no strip stays none";

    // The audio engine's channels and the open MIDI inputs move in channel units.
    EngineChannel engine;
    engine.mixerChannel = 6;
    EngineChannel unrouted;
    EngineChannel* const saved[2] = {gEngineChannels[0], gEngineChannels[1]};
    const SInt32 savedCount = gEngineChannelCount;
    gEngineChannels[0] = &engine;
    gEngineChannels[1] = &unrouted;
    gEngineChannelCount = 2;
    gMidiInputPorts[0] = {true, 4, 0};
    gMidiInputPorts[1] = {true, 6, 0};
    RemapReferencesForInsert(5 * 256, 2 * 256, 0xFFFF);
    gEngineChannels[0] = saved[0];
    gEngineChannels[1] = saved[1];
    gEngineChannelCount = savedCount;
    EXPECT_EQ(engine.mixerChannel, 8);
    EXPECT_EQ(unrouted.mixerChannel, -1);
    EXPECT_EQ(gMidiInputPorts[0].mixerChannel, 4);
    EXPECT_EQ(gMidiInputPorts[1].mixerChannel, 8);
    gMidiInputPorts[0] = gMidiInputPorts[1] = {};
}
