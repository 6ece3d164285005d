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
#include "midi/RecordBuffer.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/Preferences.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

// The hash is 13 times the sum of the name's character codes: "Synth" sums to 534, giving 6942.
// UniqueInputHash steps past a value that an input slot of gMidiSetup already holds, so the slot
// is filled between the two calls and the second answer is one higher.
TEST(DeviceIdentity, HashesAreMadeUniqueAndPortNumbersCanBeIgnored)
{
    ResetMidiSetup();
    const UInt32 h = DeviceNameHash("Synth", false);
    EXPECT_EQ(h, 13u * ('S' + 'y' + 'n' + 't' + 'h'));
    SetSlot(gMidiSetup.inputs[0], UniqueInputHash(h), 1, 1, "Synth");
    EXPECT_EQ(UniqueInputHash(h), h + 1);

    // With the flag set, a differing "1- " or "2- " prefix does not change the hash, so a device
    // moved to another USB port is still recognised. The flag does not discard every leading
    // number: "12345 Keys" and "12346 Keys" remain two devices.
    EXPECT_EQ(DeviceNameHash("1- USB Keys", true), DeviceNameHash("2- USB Keys", true));
    EXPECT_NE(DeviceNameHash("1- USB Keys", false), DeviceNameHash("2- USB Keys", false));
    EXPECT_NE(DeviceNameHash("12345 Keys", true), DeviceNameHash("12346 Keys", true));
}

TEST(MidiSetupResource, OnlyTheFullSizeIsTaken)
{
    ResetMidiSetup();
    // Each byte is 0x55, so a load that copied part of the block before checking its size would
    // show up in the flags compared below.
    std::vector<UInt8> wrong(1000, 0x55);
    EXPECT_FALSE(LoadMidiSetupResource(wrong.data(), static_cast<UInt32>(wrong.size())));
    EXPECT_EQ(gMidiSetup.flags, kSetupHideGsWavetable);

    SetSlot(gMidiSetup.syncInput, 1234, 0, 2, "Clock Source");
    gMidiSetup.flags2 = kSetupIgnoreUsbPort;
    std::vector<UInt8> stored = MakeMidiSetupResource();
    ASSERT_EQ(stored.size(), kSetupResourceSize);
    // The reset wipes the live record, so the values checked afterwards can only have come from
    // the stored bytes.
    ResetMidiSetup();
    ASSERT_TRUE(LoadMidiSetupResource(stored.data(), kSetupResourceSize));
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncInput), 1234u);
    EXPECT_STREQ(gMidiSetup.syncInput.name, "Clock Source");
    EXPECT_EQ(gMidiSetup.flags2, kSetupIgnoreUsbPort);
}

TEST(MidiSetupResource, IsKeptInThePreferencesFork)
{
    ResetMidiSetup();
    SetSlot(gMidiSetup.inputs[3], 777, 4, 1, "Keys");
    gMidiSetup.flags = kSetupInputsOpen;  // the hide flag off; the open flag is not kept
    ASSERT_EQ(SaveMidiSetupResource(), noErr);
    ResetMidiSetup();
    // The reset turns the hide flag on again. Clearing it here means a zero at the end shows that
    // neither the hide flag nor the open flag came back from the fork.
    gMidiSetup.flags = 0;
    ASSERT_TRUE(ReadMidiSetupResource());
    EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[3]), 777u);
    EXPECT_STREQ(gMidiSetup.inputs[3].name, "Keys");
    EXPECT_EQ(gMidiSetup.flags, 0);

    // A resource of another size replaces the stored one and is not taken.
    Handle wrong = NewHandleClear(1000);
    ASSERT_EQ(WriteBmidResource(wrong, kMidiSetupResourceId, nullptr, true), noErr);
    DisposeHandle(wrong);
    ResetMidiSetup();
    EXPECT_FALSE(ReadMidiSetupResource());
    // Slot 3 is still as the reset left it, so the "Keys" entry saved earlier is gone and nothing
    // of the odd-sized resource was copied.
    EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[3]), 0u);
    EXPECT_EQ(gMidiSetup.flags, kSetupHideGsWavetable);
}

TEST(DeviceNames, FileKeepsItsLayoutAndDamageLeavesTheListsEmpty)
{
    // A user name of "--" means that the device has none of its own, so "Other" is displayed under
    // its device name. The 40-character name tests the cut made on the way through the file.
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
    // The low byte comes first in this 16-bit count, which covers the input entries. It is what
    // remains after the first 32 bytes, two 4-byte parts and the single output entry of 49 bytes,
    // where 14 is the length of "Loopback Out 1" and 31 that of the cut user name.
    EXPECT_EQ(bytes[32] | (bytes[33] << 8), static_cast<int>(bytes.size()) - 32 - 4 - 4 - (2 + 1 + 14 + 1 + 31));
    std::vector<DeviceNamePair> in, out;
    // Every shorter length is tried, from no bytes at all to one byte missing. A failed parse must
    // leave both lists empty, even when the cut falls after some complete entries.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(ParseDeviceNames(bytes.data(), cut, &in, &out)) << cut;
        EXPECT_TRUE(in.empty() && out.empty());
    }
    bytes[0] = 2;
    EXPECT_FALSE(ParseDeviceNames(bytes.data(), bytes.size(), &in, &out));
}

namespace {

// Gives each test two loopback inputs and outputs and a timer that the test moves by hand. With
// the backend set to None, the loopback pairs are the only devices, so names and counts do not
// depend on the machine. A failed assertion in SetUp skips the test body but still runs TearDown,
// which stops the clock first, then closes the outputs and then shuts down the MIDI layer they
// use.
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

// Flushes pending callbacks before reading, then copies the bytes of each message in order.
// Reading does not empty the device's list, so later calls also return earlier messages until
// ClearLoopbackReceived is called.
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
    // The result -1 concerns recording alone: the outputs are open and usable all the same.
    EXPECT_EQ(InitMidiDevices(), -1);  // no record input set up
    ASSERT_EQ(gValidMidiPorts, 2u);
    MidiOutPort* table = GetMidiPortTable();
    ASSERT_NE(table, nullptr);
    // The port name is a Pascal string, its length in byte 0 and its text from byte 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table[1].name + 1), table[1].name[0]), "Loopback Out 2");
    // A port id keeps just the low 16 bits of the device hash.
    EXPECT_EQ(PortId(table[0]), DeviceNameHash("Loopback Out 1", false) & 0xFFFF);
    mm::ClearLoopbackReceived(0);
    mm::ClearLoopbackReceived(1);

    SendMidiMessage(SendToMidiPort, 1, 0x90, 60, 100);
    SendMidiMessage(SendToMidiPort, 2, 0x90, 61, 100);  // beyond the valid entries
    EXPECT_TRUE(Received(0).empty());
    ASSERT_EQ(Received(1).size(), 1u);
    EXPECT_EQ(Received(1)[0], (std::vector<BYTE>{0x90, 60, 100}));
    // Sending is what sets the used flag; being open is not enough.
    EXPECT_TRUE(table[1].flags & kPortUsedFlag);
    EXPECT_FALSE(table[0].flags & kPortUsedFlag);

    // Sustain-off at stop goes only to outputs used since they were opened.
    SustainOffAllChannels();
    EXPECT_TRUE(Received(0).empty());
    // The list still holds the note sent above, so 17 is that one message plus a sustain-off for
    // each of the 16 channels.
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
    // The table is fetched again after reopening, so the checks do not rely on a pointer taken
    // before it.
    table = GetMidiPortTable();
    // The count stays at 2 although one output is left, so port numbers keep pointing at the same
    // entries.
    EXPECT_EQ(gValidMidiPorts, 2u);
    EXPECT_TRUE(PortIsOpen(table[0]));
    EXPECT_FALSE(PortIsOpen(table[1]));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table[1].name + 1), table[1].name[0]), "[Loopback Out 2]");
    SendMidiMessage(SendToMidiPort, 1, 0x90, 60, 100);
    // A message to the absent port is dropped without marking it used.
    EXPECT_FALSE(table[1].flags & kPortUsedFlag);
}

TEST_F(Devices, SysExGoesOutWhole)
{
    InitMidiDevices();
    mm::ClearLoopbackReceived(0);
    std::vector<UInt8> data(149999);
    // The remainder keeps the values from 0 to 126, so no byte before the closing F7 can be taken
    // for a status byte.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<UInt8>(i % 127);
    data.back() = 0xF7;
    // The caller passes the body without F0, which is added on sending: 149999 bytes become one
    // message of 150000.
    SendSysExBytes(data.data(), static_cast<UInt32>(data.size()), 0);
    auto got = Received(0);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 150000u);
    EXPECT_EQ(got[0][0], 0xF0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got[0].begin() + 1));
}

TEST_F(Devices, SyncInputFeedsTheTimeCodeAndOtherInputReachesTheRouter)
{
    // The router lambda captures nothing, so it can reach the list only because it is static. A
    // static outlives the test body, hence the clear before use.
    static std::vector<MidiMessage> routed;
    routed.clear();
    gMidiInputRouter = [](const MidiMessage& m, SInt32, UInt32, UInt32) { routed.push_back(m); };
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash("Loopback In 1", false), 0, 1, "Loopback In 1");
    SetSlot(gMidiSetup.syncInput, DeviceNameHash("Loopback In 2", false), 0, 2, "Loopback In 2");
    gSongHeader.syncMode = 2;
    EXPECT_EQ(InitMidiDevices(), 0);
    const BYTE note[] = {0x90, 64, 99};
    ASSERT_EQ(mm::LoopbackInject(0, note, 3), MMSYSERR_NOERROR);
    // A full-frame time code message for 0 hours, 1 minute, 2 seconds and 3 frames.
    const BYTE fullFrame[] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x00, 0x01, 0x02, 0x03, 0xF7};
    ASSERT_EQ(mm::LoopbackInject(1, fullFrame, sizeof fullFrame), MMSYSERR_NOERROR);
    mm::FlushMidiCallbacks();
    // One message in all: the note from the first input. The time code from the sync input is not
    // passed to the router.
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].data[1], 64);
    // The position counts 2400 units a second and 80 a frame: 62 seconds and 3 frames give 148800
    // + 240 = 149040.
    EXPECT_EQ(LastMtcPosition(), 2400 * 62 + 3 * 80);
    EXPECT_TRUE(gClockFlags.load() & kClockPlayBit);
    gMidiInputRouter = nullptr;
}

TEST_F(Devices, TrackSysExEventsGoOutThroughTheirPort)
{
    InitMidiDevices();
    AddTrack(0, 1);
    // The event stores its body without F0 but with F7; F0 is put in front when it is played.
    const UInt8 body[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_EQ(InsertSysEx(5, body, sizeof body), noErr);
    UseCurrentSectionForPlayback();
    ResetTrackPlayers(gEnginePlaySection, 1);
    mm::ClearLoopbackReceived(1);
    gCurrentTick.store(1);
    SequencerTick();
    // The timer is in manual mode, so the clock moves only when the test advances it.
    for (int i = 0; i < 10; ++i) AdvanceClock();
    auto got = Received(1);
    ASSERT_EQ(got.size(), 1u);
    std::vector<BYTE> want = {0xF0};
    want.insert(want.end(), body, body + sizeof body);
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(gMidiClock.latenessLimit, 30000);
}

namespace {

// A message of `size` bytes, F0 to F7.
std::vector<BYTE> SysExOf(size_t size)
{
    // Size must be at least 2, to hold both F0 and F7. The filler stays below 100, so no status
    // byte can cut the message short.
    std::vector<BYTE> m(size);
    for (size_t i = 0; i < size; ++i) m[i] = static_cast<BYTE>(i % 100);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

}  // namespace

TEST_F(Devices, SysExInputIsRecordedAcrossBuffersWhileThePortCollectsIt)
{
    static std::vector<MidiMessage> routed;
    routed.clear();
    gMidiInputRouter = [](const MidiMessage& m, SInt32, UInt32, UInt32) { routed.push_back(m); };
    SetSlot(gMidiSetup.inputs[0], DeviceNameHash("Loopback In 1", false), 0, 1, "Loopback In 1");
    ASSERT_EQ(InitMidiDevices(), 0);
    SetPrefU32(kPrefSysExSize, 64);  // two buffers of 32 bytes for the one input
    SetSysExInputBuffers(true);
    // Flushing inside the helper means recording and routing are finished when it returns. A
    // failed assertion here leaves the lambda, not the whole test.
    auto inject = [](const std::vector<BYTE>& bytes) {
        ASSERT_EQ(mm::LoopbackInject(0, bytes.data(), bytes.size()), MMSYSERR_NOERROR);
        mm::FlushMidiCallbacks();
    };

    // Not collecting: nothing is recorded, the buffers keep coming back.
    inject(SysExOf(100));
    EXPECT_TRUE(TakeRecordedSysEx(0).empty());

    // Giving the port a capacity is what starts collecting.
    SetSysExRecordCapacity(0, 1000);
    gCurrentTick.store(480);
    const std::vector<BYTE> whole = SysExOf(100);  // four buffers' worth
    inject(whole);
    auto got = TakeRecordedSysEx(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tick, 480);
    // The recorded data drops F0 and keeps F7, so 100 bytes sent are 99 stored, joined from
    // buffers of 32, 32, 32 and 4.
    EXPECT_EQ(got[0].data, std::vector<UInt8>(whole.begin() + 1, whole.end()));

    // Cut short by a status byte: dropped, and the note that cut it still goes on.
    inject({0xF0, 0x43, 0x10, 0x90, 60, 100});
    inject(SysExOf(10));
    got = TakeRecordedSysEx(0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data.size(), 9u);
    // The router has seen the note alone; SysEx goes to the port's collection instead.
    ASSERT_EQ(routed.size(), 1u);
    EXPECT_EQ(routed[0].data[0], 0x90);

    // Larger than the port holds: the overflow flag, nothing recorded; the next one fits.
    SetSysExRecordCapacity(0, 50);
    inject(SysExOf(100));
    EXPECT_TRUE(SysExOverflowed(0));
    inject(SysExOf(20));
    got = TakeRecordedSysEx(0);
    ASSERT_EQ(got.size(), 1u);
    // The 20-byte message stores 19 bytes and fits in 50, which shows that the overflow before it
    // did not stop collecting.
    EXPECT_EQ(got[0].data.size(), 19u);

    // The end of the run takes every buffer back, so the input closes at once.
    SetSysExInputBuffers(false);
    EXPECT_EQ(CloseMidiInputs(), noErr);
    gMidiInputRouter = nullptr;
}

TEST_F(Devices, SetupDialogChoicesBecomeTheSetup)
{
    gOutputNames = {{"Loopback Out 2", "Drums"}};
    gInputNames = {{"Loopback In 2", "Keys"}};
    ASSERT_EQ(WriteDeviceNamesFile(), noErr);
    InitMidiDevices();
    MidiSetupChoices c;
    ASSERT_TRUE(BeginMidiSetup(&c));
    EXPECT_EQ(c.inputs, (std::vector<std::string>{"Loopback In 1", "Keys"}));
    EXPECT_EQ(c.outputs, (std::vector<std::string>{"Loopback Out 1", "Drums"}));
    EXPECT_EQ(c.recordFrom, (std::vector<bool>{false, false}));
    // No sync input is expressed as -1; other values are positions in the inputs list.
    EXPECT_EQ(c.syncFrom, -1);
    EXPECT_EQ(c.clocksPerQuarter, 5);  // 384
    EXPECT_TRUE(c.disableGsWavetable);

    // The choices run parallel to the device lists: position 1 is the second device.
    c.recordFrom = {true, true};
    c.syncFrom = 1;
    c.sendSyncTo = {false, true};
    c.sendSongPosition = false;
    c.clocksPerQuarter = 10;
    ApplyMidiSetup(c);
    EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[0]), DeviceNameHash("Loopback In 1", false));
    EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[1]), DeviceNameHash("Loopback In 2", false));
    EXPECT_STREQ(gMidiSetup.inputs[1].name, "Keys");
    // Device numbers in the slots count from 1, so list position 1 is stored as 2.
    EXPECT_EQ(SlotDeviceNumber(gMidiSetup.syncInput), 2u);
    EXPECT_EQ(gSendSongPosition, 0);
    // Choice 10 stands for 960 clocks per quarter, and both the song header and gPPQ must follow
    // it.
    EXPECT_EQ(static_cast<SInt32>(gSongHeader.ppq), 960);
    EXPECT_EQ(gPPQ, 960);
    // The renamed output is known by its own name: it is found and gets sync.
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncOutputs[0]), DeviceNameHash("Loopback Out 2", false));
    // The chosen output is second in the list but sits in slot 0, as chosen devices fill the slots
    // from the front.
    EXPECT_NE(GetSyncOutputHandle(0), nullptr);
    EXPECT_TRUE(gMidiSetup.flags & kSetupInputsOpen);

    // The next start finds the same setup in the preferences fork.
    const MidiSetupRecord saved = gMidiSetup;
    CloseMidiOutputs();
    ResetMidiSetup();
    // The test itself saves nothing, so this read succeeds because ApplyMidiSetup has already
    // written the record.
    ASSERT_TRUE(ReadMidiSetupResource());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SlotIdentity(gMidiSetup.inputs[i]), SlotIdentity(saved.inputs[i]));
        EXPECT_STREQ(gMidiSetup.inputs[i].name, saved.inputs[i].name);
    }
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncInput), SlotIdentity(saved.syncInput));
    EXPECT_EQ(SlotIdentity(gMidiSetup.syncOutputs[0]), SlotIdentity(saved.syncOutputs[0]));

    // The dialog opened again shows what was chosen; nothing valid chosen for the clocks: 384.
    InitMidiDevices();
    ASSERT_TRUE(BeginMidiSetup(&c));
    EXPECT_EQ(c.recordFrom, (std::vector<bool>{true, true}));
    EXPECT_EQ(c.syncFrom, 1);
    EXPECT_EQ(c.sendSyncTo, (std::vector<bool>{false, true}));
    EXPECT_EQ(c.clocksPerQuarter, 10);
    c.clocksPerQuarter = -1;
    ApplyMidiSetup(c);
    EXPECT_EQ(static_cast<SInt32>(gSongHeader.ppq), 384);
}

TEST_F(Devices, SetupDialogKeepsAtMostEightInputsAndFourOutputs)
{
    mm::MidiConfig config;
    config.backend = mm::MidiBackend::None;
    config.loopbackPairs = 10;
    ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
    InitMidiDevices();
    MidiSetupChoices c;
    ASSERT_TRUE(BeginMidiSetup(&c));
    ASSERT_EQ(c.inputs.size(), 10u);
    c.recordFrom.assign(10, true);
    // Leaving out the first input shows that slots are filled by chosen devices, not by list
    // position: slots 0 to 7 take devices 2 to 9, and device 10 finds no room.
    c.recordFrom[0] = false;
    c.sendSyncTo.assign(10, true);
    ApplyMidiSetup(c);
    for (int i = 0; i < kRecordInputSlots; ++i) EXPECT_EQ(SlotDeviceNumber(gMidiSetup.inputs[i]), i + 2u) << i;
    // All ten outputs are chosen, and the first four take the slots.
    for (int i = 0; i < kSyncOutputSlots; ++i) EXPECT_EQ(SlotDeviceNumber(gMidiSetup.syncOutputs[i]), i + 1u) << i;
    EXPECT_STREQ(gMidiSetup.inputs[7].name, "Loopback In 9");
}

TEST_F(Devices, SetupDialogWithoutDevicesReportsOncePerRun)
{
    // Static so that the dialog procedure, which captures nothing, can count its calls.
    static int reported = 0;
    SetErrorDialogProc([](ConstStr255Param) { ++reported; });
    mm::MidiConfig config;
    config.backend = mm::MidiBackend::None;
    config.loopbackPairs = 0;
    ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
    MidiSetupChoices c;
    EXPECT_FALSE(BeginMidiSetup(&c));
    // The second attempt fails as well but shows no further dialog, so the count stays at 1.
    EXPECT_FALSE(BeginMidiSetup(&c));
    EXPECT_EQ(reported, 1);
    SetErrorDialogProc(nullptr);
}

TEST_F(Devices, RenamedDevicesAreMergedIntoTheNamesFile)
{
    gInputNames = {{"Elsewhere", "Old"}, {"Loopback In 1", "Piano"}};
    gOutputNames.clear();
    // The list for editing covers the devices present now, so "Elsewhere" is left out, and a
    // device without a stored name gets an empty one.
    auto listed = DeviceNamesForEditing(true);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].device, "Loopback In 1");
    EXPECT_EQ(listed[0].user, "Piano");
    EXPECT_EQ(listed[1].user, "");
    listed[0].user = "Grand";
    listed[1].user = "--";
    // Entries are matched by device name: "Loopback In 1" is changed in place and "Loopback In 2",
    // unknown so far, is added at the end, making three with "Elsewhere".
    ASSERT_EQ(RenameMidiDevices(true, listed), noErr);
    ASSERT_EQ(ReadDeviceNamesFile(), noErr);
    ASSERT_EQ(gInputNames.size(), 3u);
    EXPECT_EQ(gInputNames[0].user, "Old");  // a device not present keeps its name
    EXPECT_EQ(gInputNames[1].user, "Grand");
    EXPECT_EQ(gInputNames[2].device, "Loopback In 2");
    char shown[64];
    GetMidiInputName(1, shown, sizeof shown);
    EXPECT_STREQ(shown, "Loopback In 2");  // "--" keeps the device's own name
}
