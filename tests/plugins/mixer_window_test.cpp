// The Mixer window's layout and texts on the start-up table (sixteen MIDI channels and the
// master) with two aux busses added: what the program, port and number rows say, the page's
// title, where the fader cap stands for a value, and which strip and part lie under a point.

#include <gtest/gtest.h>

#include "plugins/mixer/MixerLayout.h"
#include "plugins/mixer/MixerWindow.h"
#include "midi/OutputRouting.h"
#include "plugins/MixerOperations.h"
#include "shell/ResourceAccess.h"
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
