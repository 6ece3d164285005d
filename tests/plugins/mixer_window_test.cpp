// The Mixer window's layout and texts on the start-up table (sixteen MIDI channels and the
// master) with two aux busses added: what the program, port and number rows say, the page's
// title, where the fader cap stands for a value, which strip and part lie under a point, and what
// the Assign Slider dialog stores for a control.

#include <gtest/gtest.h>

#include "plugins/mixer/AssignSlider.h"
#include "plugins/mixer/MixerLayout.h"
#include "plugins/mixer/MixerWindow.h"
#include "midi/OutputRouting.h"
#include "platform/win32/WinBackend.h"
#include "plugins/MixerOperations.h"
#include "shell/ResourceAccess.h"
#include "shell/WindowGeometry.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

class MixerWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        UseResFile(fork_);
        ASSERT_EQ(ResizeMixerAuxBusses(2), noErr);
        CountMixerChannels();
        LockMixerTable();
        NumberMixerStrips();
    }
    void TearDown() override
    {
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
    }
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(MixerWindowTest, TheRowsSayWhatTheChannelIsAndPlaysOn)
{
    ASSERT_EQ(gMainChannelCount, 16u);
    ASSERT_EQ(gAuxChannelCount, 2u);
    MixerChannel* c = MixerChannelAt(0);
    struct Case {
        UInt8 program, options;
        const char* text;
    } programs[] = {{255, 0, "--"}, {0x80, 0, "--"}, {0, 0, "0"}, {0, kChannelProgramsFromOne, "1"}, {41, kChannelProgramsFromOne, "42"}};
    for (const Case& k : programs) {
        c->program = k.program;
        c->options = k.options;
        EXPECT_EQ(ProgramPartText(c), k.text) << int(k.program) << " " << int(k.options);
    }
    EXPECT_EQ(StripNumberText(9), "010");
    EXPECT_EQ(StripNumberText(gMainChannelCount + 1), "A02");
    EXPECT_EQ(GetInstrumentLabel(1), "Port");  // the list's carriage return is taken off
    EXPECT_EQ(GetInstrumentLabel(10), "Master");

    // No layer in use: "  Off  "; one that is not the layer shown: the "On" label; two or more:
    // " Layer" whichever is shown.
    c->layerMask = 0;
    EXPECT_EQ(PortPartText(c, 0), "  Off  ");
    c->layerMask = 0x02;
    EXPECT_EQ(PortPartText(c, 0), GetInstrumentLabel(12));
    EXPECT_EQ(GetInstrumentLabel(12).size(), 7u);
    c->layerMask = 0x07;
    EXPECT_EQ(PortPartText(c, 0), " Layer");
    EXPECT_EQ(PortPartText(c, 5), " Layer");

    EXPECT_EQ(MixerTitleForPage(0), "Mixer");
    EXPECT_EQ(MixerTitleForPage(2), "Mixer - " + BusDisplayName(1));
}

TEST_F(MixerWindowTest, StripsAndPartsAreFoundWhereTheyAreDrawn)
{
    const short width = 900;
    // The fader's cap: 127 at the top of its travel, 0 at the bottom, out-of-range values held.
    const Rect fader = StripPartRect(0, kPartFader, width, 0);
    const short cap = Metrics().capHeight;
    EXPECT_EQ(FaderCapTop(fader, 127), fader.top);
    EXPECT_EQ(FaderCapTop(fader, 0), fader.bottom - cap);
    EXPECT_EQ(FaderCapTop(fader, 300), fader.top);
    EXPECT_EQ(FaderCapTop(fader, -5), fader.bottom - cap);
    EXPECT_LT(FaderCapTop(fader, 100), FaderCapTop(fader, 50));

    // Each shown strip's parts are found at their own centres, a scrolled strip by its column.
    const int columns = VisibleStripColumns(width);
    ASSERT_GE(columns, 3);
    for (int scroll : {0, 2}) {
        for (UInt32 channel : {UInt32(scroll), UInt32(scroll + 1), gMainChannelCount, gMainChannelCount + 1, MasterChannelIndex()}) {
            ASSERT_TRUE(IsStripVisible(channel, width, scroll)) << channel;
            for (int part : {kPartFader, kPartLevelValue, kPartMute, kPartPanValue}) {
                const Rect r = StripPartRect(channel, part, width, scroll);
                if (r.bottom <= r.top) continue;  // the master has no pan or lights
                const Point centre{static_cast<SInt16>((r.top + r.bottom) / 2), static_cast<SInt16>((r.left + r.right) / 2)};
                EXPECT_EQ(StripAtPoint(centre, width, scroll), static_cast<SInt32>(channel)) << channel << " " << part;
                EXPECT_EQ(PartAtPoint(channel, centre, width, scroll), part) << channel << " " << part;
            }
        }
        EXPECT_FALSE(IsStripVisible(static_cast<UInt32>(scroll + columns), width, scroll));
        if (scroll > 0) {
            EXPECT_FALSE(IsStripVisible(0, width, scroll));
        }
    }
    // A hidden strip gives its column to the next one.
    MixerChannelAt(1)->hidden = 1;
    NumberMixerStrips();
    EXPECT_FALSE(IsStripVisible(1, width, 0));
    EXPECT_EQ(StripLeft(2, width, 0), StripLeft(0, width, 0) + Metrics().stripWidth);
    EXPECT_EQ(MixerScrollLimit(width), ShownMainStrips() - columns);
}

// What OK in the Assign Slider dialog stores: a held controller number, a template with its
// placeholders' places that the fader then fills and sends, its text shown again with the
// placeholders, a text that does not parse refused while SysEx is asked for, and an emptied text
// with a controller assignment taking the template away.
TEST_F(MixerWindowTest, TheAssignSliderDialogStoresWhatTheControlSends)
{
    MixerChannel* c = MixerChannelAt(0);
    const int beeps = velto::win32::BeepCount();
    ASSERT_TRUE(ApplySliderAssignment(c, true, 200, 0, 127, false, ""));
    EXPECT_EQ(c->faderController, 127);
    EXPECT_GT(velto::win32::BeepCount(), beeps);
    EXPECT_EQ(c->faderSysEx.get(), nullptr);

    const std::string text = "F0 41 10 42 12 40 00 VV SS F7 ";
    ASSERT_TRUE(ApplySliderAssignment(c, true, 7, 0, 127, true, text));
    Handle t = c->faderSysEx.get();
    ASSERT_NE(t, nullptr);
    SInt32 at[3];
    std::memcpy(at, *t + 16, sizeof at);
    EXPECT_EQ(at[0], 7);  // the value
    EXPECT_EQ(at[1], 0);  // no channel
    EXPECT_EQ(at[2], 8);  // the checksum
    EXPECT_NE(c->controlSwitches & 0x08, 0);
    EXPECT_EQ(SliderTemplateText(c, true), text);
    std::vector<UInt8> event;
    ASSERT_TRUE(FillSysExTemplateRecord(reinterpret_cast<const UInt8*>(*t), static_cast<size_t>(GetHandleSize(t)), 127, 0, &event));
    const std::vector<UInt8> sent(event.begin() + sizeof(SysExEventHeader), event.begin() + sizeof(SysExEventHeader) + 9);
    EXPECT_EQ(sent, (std::vector<UInt8>{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x41, 0xF7}));

    // Without its F7 the text is refused while SysEx is chosen, and nothing changes.
    EXPECT_FALSE(ApplySliderAssignment(c, true, 7, 0, 127, true, "F0 41 10 VV"));
    EXPECT_EQ(c->faderSysEx.get(), t);
    EXPECT_NE(c->controlSwitches & 0x08, 0);
    // The knob's assignment is its own.
    EXPECT_EQ(c->knobSysEx.get(), nullptr);
    EXPECT_EQ(c->controlSwitches & 0x04, 0);

    ASSERT_TRUE(ApplySliderAssignment(c, true, 11, 0, 127, false, "  "));
    EXPECT_EQ(c->faderSysEx.get(), nullptr);
    EXPECT_EQ(c->controlSwitches & 0x08, 0);
    EXPECT_EQ(c->faderController, 11);
}

// The main strips that fit beside the label column and the two busses and the master: never
// fewer than the least window width gives, never more than are shown; the channels counted by
// kind, hidden ones only among all.
TEST_F(MixerWindowTest, TheStripsThatFitAndTheChannelsByKind)
{
    struct Case {
        short width;
        int hidden;
        SInt32 strips;
    } cases[] = {{100, 0, 1}, {320, 0, 1}, {350, 0, 2}, {700, 0, 9}, {2000, 0, 16}, {2000, 3, 13}, {700, 3, 9}};
    for (const Case& k : cases) {
        for (UInt32 i = 0; i < gMainChannelCount; ++i) MixerChannelAt(i)->hidden = i < UInt32(k.hidden) ? 1 : 0;
        NumberMixerStrips();
        EXPECT_EQ(StripsFittingIn(Rect{0, 0, 400, k.width}), k.strips) << k.width << " " << k.hidden;
    }

    MixerChannelAt(4)->layerPortKind[0] = 20;  // a plug-in's port
    MixerChannelAt(5)->layerPortKind[0] = 21;  // a ReWire port, and hidden
    MixerChannelAt(5)->hidden = 1;
    const MixerChannelCounts n = CountMixerChannelsByKind();
    EXPECT_EQ(n.shown, 12);
    EXPECT_EQ(n.allMidi, 16);
    EXPECT_EQ(n.shownMidi, 12);
    EXPECT_EQ(n.allAudio, 0);
    EXPECT_EQ(n.allPlugin, 2);
    EXPECT_EQ(n.shownPlugin, 1);
    EXPECT_FALSE(AreAllMidiStripsShown());
    EXPECT_TRUE(AreAllAudioStripsShown());
}
