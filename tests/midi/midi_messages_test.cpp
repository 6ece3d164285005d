// Options > MIDI Messages: the bytes each item sends to the outputs (loopback devices), and only
// to the ports whose channels hold the message's.

#include <gtest/gtest.h>

#include <vector>

#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/SwitchesMenu.h"
#include "tests/midi/engine_fixture.h"

namespace mm = velto::winmm;

namespace {

// Each test starts with two loopback ports and empty receive records. Port 0 keeps the channels it
// was set up with, and port 1 is narrowed to one, so a single menu item shows both what is sent
// and what the channel mask holds back.
class MidiMessagesMenu : public testing::Test {
protected:
    void SetUp() override
    {
        mm::MidiConfig config;
        config.backend = mm::MidiBackend::None;
        config.loopbackPairs = 2;
        ASSERT_EQ(mm::ConfigureMidi(config), MMSYSERR_NOERROR);
        ASSERT_TRUE(mm::SetTimerManualMode(true));
        ResetEngineForTest();
        InitMidiDevices();
        // The mask below is written to table entry 1, so set-up must stop here if the second port
        // is missing. gtest then skips the test body but still runs TearDown.
        ASSERT_EQ(gValidMidiPorts, 2u);
        // The second port plays channel 2 only: channel-1 messages and SysEx pass it by.
        SetPortChannelMask(GetMidiPortTable()[1], 0x0002);
        // Drops whatever set-up itself sent, so the first read holds only the menu item's
        // messages.
        mm::ClearLoopbackReceived(0);
        mm::ClearLoopbackReceived(1);
    }
    void TearDown() override
    {
        ShutDownClock();
        CloseMidiOutputs();
        mm::ShutdownMidi();
        mm::SetTimerManualMode(false);
    }
    // Reading also empties the device's record, so each call returns only the messages that
    // arrived since the previous one, one vector per message in order of arrival.
    static std::vector<std::vector<BYTE>> Received(UINT device)
    {
        mm::FlushMidiCallbacks();
        std::vector<std::vector<BYTE>> out;
        for (const auto& m : mm::LoopbackReceived(device)) out.push_back(m.bytes);
        mm::ClearLoopbackReceived(device);
        return out;
    }
};

}  // namespace

TEST_F(MidiMessagesMenu, SystemExclusiveResetsGoWhole)
{
    struct Case {
        SInt16 item;
        std::vector<BYTE> bytes;
    };
    const Case cases[] = {
        {1, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {3, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
        {5, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
    };
    for (const Case& c : cases) {
        DoMidiMessagesCommand(c.item);
        const auto got = Received(0);
        // Must be fatal: got[0] is read next and does not exist if nothing arrived.
        ASSERT_EQ(got.size(), 1u) << c.item;
        EXPECT_EQ(got[0], c.bytes) << c.item;
        EXPECT_TRUE(Received(1).empty()) << c.item;
    }
}

TEST_F(MidiMessagesMenu, ChannelModeControllersGoOnEveryChannel)
{
    struct Case {
        SInt16 item;
        BYTE controller, value;
    };
    const Case cases[] = {{8, 120, 0},  {10, 122, 0}, {11, 122, 127}, {13, 121, 0},
                          {15, 124, 0}, {16, 125, 0}, {17, 126, 0},   {18, 127, 0}};
    for (const Case& c : cases) {
        DoMidiMessagesCommand(c.item);
        const auto all = Received(0);
        // The position in the list serves as the channel below, so the messages must also come in
        // channel order: entry 0 is 0xB0, entry 15 is 0xBF.
        ASSERT_EQ(all.size(), 16u) << c.item;
        for (BYTE ch = 0; ch < 16; ++ch)
            EXPECT_EQ(all[ch], (std::vector<BYTE>{static_cast<BYTE>(0xB0 | ch), c.controller, c.value})) << c.item;
        // Mask 0x0002 has only bit 1 set, so of the sixteen messages just the one with status 0xB1
        // gets through.
        const auto second = Received(1);
        ASSERT_EQ(second.size(), 1u) << c.item;
        EXPECT_EQ(second[0], (std::vector<BYTE>{0xB1, c.controller, c.value})) << c.item;
    }
    // Separators and items past the end send nothing.
    for (SInt16 item : {2, 4, 6, 9, 12, 14, 19}) DoMidiMessagesCommand(item);
    EXPECT_TRUE(Received(0).empty());
}
