// Device identities, the setup record, the device names file, and traffic through loopback
// devices.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "platform/winmm/WinMMControl.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

TEST(DeviceIdentity, HashesAreMadeUniqueAndPortNumbersCanBeIgnored)
{
    ResetMidiSetup();
    const UInt32 h = DeviceNameHash("Synth", false);
    EXPECT_EQ(h, 13u * ('S' + 'y' + 'n' + 't' + 'h'));
    SetSlot(gMidiSetup.inputs[0], UniqueInputHash(h), 1, 1, "Synth");
    EXPECT_EQ(UniqueInputHash(h), h + 1);

    EXPECT_EQ(DeviceNameHash("1- USB Keys", true), DeviceNameHash("2- USB Keys", true));
    EXPECT_NE(DeviceNameHash("1- USB Keys", false), DeviceNameHash("2- USB Keys", false));
    EXPECT_NE(DeviceNameHash("12345 Keys", true), DeviceNameHash("12346 Keys", true));
}

TEST(MidiSetupResource, OnlyTheFullSizeIsTaken)
{
    ResetMidiSetup();
    std::vector<UInt8> wrong(1000, 0x55);
    EXPECT_FALSE(LoadMidiSetupResource(wrong.data(), static_cast<UInt32>(wrong.size())));
    EXPECT_EQ(gMidiSetup.flags, kSetupHideGsWavetable);

    SetSlot(gMidiSetup.syncInput, 1234, 0, 2, "Clock Source");
    gMidiSetup.flags2 = kSetupIgnoreUsbPort;
    std::vector<UInt8> stored = MakeMidiSetupResource();
    ASSERT_EQ(stored.size(), kSetupResourceSize);
    ResetMidiSetup();
    ASSERT_TRUE(LoadMidiSetupResource(stored.data(), kSetupResourceSize));
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncInput), 1234u);
    EXPECT_STREQ(gMidiSetup.syncInput.name, "Clock Source");
    EXPECT_EQ(gMidiSetup.flags2, kSetupIgnoreUsbPort);
}

TEST(DeviceNames, FileKeepsItsLayoutAndDamageLeavesTheListsEmpty)
{
    gInputNames = {{"Loopback In 1", "Keyboard"}, {"Other", "--"}};
    gOutputNames = {{"Loopback Out 1", std::string(40, 'x')}};
    ASSERT_EQ(WriteDeviceNamesFile(), noErr);
    ASSERT_EQ(ReadDeviceNamesFile(), noErr);
    ASSERT_EQ(gInputNames.size(), 2u);
    EXPECT_EQ(DisplayDeviceName(gInputNames, "Loopback In 1"), "Keyboard");
    EXPECT_EQ(DisplayDeviceName(gInputNames, "Other"), "Other");
    EXPECT_EQ(gOutputNames[0].user.size(), 31u);  // names fit the 32-byte fields

    std::vector<UInt8> bytes = EncodeDeviceNames(gInputNames, gOutputNames);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[32] | (bytes[33] << 8), static_cast<int>(bytes.size()) - 32 - 4 - 4 - (2 + 1 + 14 + 1 + 31));
    std::vector<DeviceNamePair> in, out;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(ParseDeviceNames(bytes.data(), cut, &in, &out)) << cut;
        EXPECT_TRUE(in.empty() && out.empty());
    }
    bytes[0] = 2;
    EXPECT_FALSE(ParseDeviceNames(bytes.data(), bytes.size(), &in, &out));
}

namespace {

class Devices : public testing::Test {
protected:
    void SetUp() override
    {
        mm::MidiConfig config;
        config.backend = mm::MidiBackend::None;
        config.loopbackPairs = 2;
        ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        ResetEngineForTest();
    }
    void TearDown() override
    {
        ShutDownClock();
        CloseMidiOutputs();
        mm::ShutdownMidi();
        mm::SetTimerManualMode(false);
    }
};

std::vector<std::vector<BYTE>> Received(UInt32 device)
{
    mm::FlushMidiCallbacks();
    std::vector<std::vector<BYTE>> out;
    for (const auto& m : mm::LoopbackReceived(device)) out.push_back(m.bytes);
    return out;
}

}  // namespace

TEST_F(Devices, OutputsOnlyStillGetAPortTable)
{
    EXPECT_EQ(InitMidiDevices(), -1);  // no record input set up
    ASSERT_EQ(gValidMidiPorts, 2u);
    MidiOutPort* table = GetMidiPortTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table[1].name + 1), table[1].name[0]), "Loopback Out 2");
    EXPECT_EQ(PortId(table[0]), DeviceNameHash("Loopback Out 1", false) & 0xFFFF);
    mm::ClearLoopbackReceived(0);
    mm::ClearLoopbackReceived(1);

    SendMidiMessage(SendToMidiPort, 1, 0x90, 60, 100);
    SendMidiMessage(SendToMidiPort, 2, 0x90, 61, 100);  // beyond the valid entries
    EXPECT_TRUE(Received(0).empty());
    ASSERT_EQ(Received(1).size(), 1u);
    EXPECT_EQ(Received(1)[0], (std::vector<BYTE>{0x90, 60, 100}));
    EXPECT_TRUE(table[1].flags & kPortUsedFlag);
    EXPECT_FALSE(table[0].flags & kPortUsedFlag);

    // Sustain-off at stop goes only to outputs used since they were opened.
    SustainOffAllChannels();
    EXPECT_TRUE(Received(0).empty());
    EXPECT_EQ(Received(1).size(), 17u);
}

TEST_F(Devices, MissingDevicesKeepTheirEntryInBrackets)
{
    InitMidiDevices();
    MidiOutPort* table = GetMidiPortTable();
    CloseMidiOutputs();
    mm::MidiConfig config;
    config.backend = mm::MidiBackend::None;
    config.loopbackPairs = 1;
    ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
    ReopenMidiDevices();
    table = GetMidiPortTable();
    EXPECT_EQ(gValidMidiPorts, 2u);
    EXPECT_TRUE(PortIsOpen(table[0]));
    EXPECT_FALSE(PortIsOpen(table[1]));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table[1].name + 1), table[1].name[0]), "[Loopback Out 2]");
    SendMidiMessage(SendToMidiPort, 1, 0x90, 60, 100);
    EXPECT_FALSE(table[1].flags & kPortUsedFlag);
}

TEST_F(Devices, SysExGoesOutWhole)
{
    InitMidiDevices();
    mm::ClearLoopbackReceived(0);
    std::vector<UInt8> data(149999);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UInt8>(i % 127);
    data.back() = 0xF7;
    SendSysExBytes(data.data(), static_cast<UInt32>(data.size()), 0);
    auto got = Received(0);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 150000u);
    EXPECT_EQ(got[0][0], 0xF0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got[0].begin() + 1));
}

TEST_F(Devices, SyncInputFeedsTheTimeCodeAndOtherInputReachesTheRouter)
{
    static std::vector<MidiMessage> routed;
    routed.clear();
    gMidiInputRouter = [](const MidiMessage& m, SInt32, UInt32, UInt32) { routed.push_back(m); };
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash("Loopback In 1", false), 0, 1, "Loopback In 1");
    SetSlot(gMidiSetup.syncInput, DeviceNameHash("Loopback In 2", false), 0, 2, "Loopback In 2");
    gSongHeader.syncMode = 2;
    EXPECT_EQ(InitMidiDevices(), 0);
    const BYTE note[] = {0x90, 64, 99};
    ASSERT_EQ(mm::LoopbackInject(0, note, 3), MMSYSERR_NOERROR);
    const BYTE fullFrame[] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x01, 0x02, 0x03, 0xF7};
    ASSERT_EQ(mm::LoopbackInject(1, fullFrame, sizeof fullFrame), MMSYSERR_NOERROR);
    mm::FlushMidiCallbacks();
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].data[1], 64);
    EXPECT_EQ(LastMtcPosition(), 2400 * 62 + 3 * 80);
    EXPECT_TRUE(gClockFlags.load() & kClockPlayBit);
    gMidiInputRouter = nullptr;
}

TEST_F(Devices, TrackSysExEventsGoOutThroughTheirPort)
{
    InitMidiDevices();
    AddTrack(0, 1);
    const UInt8 body[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_EQ(InsertSysEx(5, body, sizeof body), noErr);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    mm::ClearLoopbackReceived(1);
    gCurrentTick.store(1);
    SequencerTick();
    for (int i = 0; i < 10; ++i) AdvanceClock();
    auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    std::vector<BYTE> want = {0xF0};
    want.insert(want.end(), body, body + sizeof body);
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(gMidiClock.latenessLimit, 30000);
}
