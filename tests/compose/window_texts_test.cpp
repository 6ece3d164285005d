// The Pulsewright window's texts, read from the program's own resources: the algorithm caption,
// the help lines of the take panels and buttons; and the insert ranges of the track types.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PulsewrightWindow.h"
#include "compose/RhythmActions.h"
#include "compose/TakeGeneration.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/RandomNumbers.h"
#include "shell/Startup.h"
#include "tests/compose/compose_fixture.h"
#include "tests/shell/shell_test_util.h"

namespace fs = std::filesystem;

namespace {

class PulsewrightTexts : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        fork = OpenProgramForkCopy();
        ASSERT_NE(fork, kResFileNotOpened);
        UseResFile(fork);
    }
    void TearDown() override
    {
        if (fork != kResFileNotOpened) CloseResFile(fork);
        ComposeTest::TearDown();
    }

    static std::string HelpOf(SInt16 id)
    {
        char text[1024];
        PulsewrightHelpTag(id, text, sizeof text);
        return text;
    }

    ResFileRefNum fork = kResFileNotOpened;
};

std::vector<std::string> Split(const std::string& s, char by)
{
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

}  // namespace

TEST_F(PulsewrightTexts, TheCaptionOfAllAlgorithmsNamesTwentyOfThemAfterABlank)
{
    char caption[1024];
    AlgorithmsCaption(kAllAlgorithms, caption, sizeof caption);
    ASSERT_EQ(caption[0], ' ');
    const std::vector<std::string> names = Split(caption + 1, ',');
    EXPECT_EQ(names.size(), 20u) << caption;
    for (const std::string& name : names) {
        EXPECT_FALSE(name.empty()) << caption;
        EXPECT_NE(name, "Reserved");
    }
    // One bit, one name; no bits, the blank alone.
    char one[128];
    AlgorithmsCaption(1u << 3, one, sizeof one);
    EXPECT_EQ(std::string(one), " " + names[3]);
    AlgorithmsCaption(0, one, sizeof one);
    EXPECT_STREQ(one, " ");
}

TEST_F(PulsewrightTexts, APanelsHelpNamesItsAlgorithmAndWhatItAdded)
{
    gGeneratorSettings->passes = 1;
    GenerateTakes(kModeGenerate, false);
    TrackGeneratorRecord* r = CurrentGeneratorRecord();
    ASSERT_NE(r, nullptr);
    GeneratorLogEntry* entry = PassLog(r, 0, 0);
    ASSERT_LT(entry->algorithm, kRhythmActionCount);
    ASSERT_EQ(entry->text, nullptr);
    char name[64];
    RhythmActionName(entry->algorithm, name, sizeof name);
    ASSERT_NE(name[0], 0);
    struct Case {
        UInt8 flags;
        const char* tail;
    } cases[] = {
        {0, ""},
        {1, " with Ghost Notes"},
        {2 | 4, " with Extra Hits and Rides"},
        {1 | 2 | 4, " with Extra Hits, Ghost Notes and Rides"},
    };
    for (const Case& c : cases) {
        entry->resultFlags = c.flags;
        EXPECT_EQ(HelpOf(kPwFirstPanel), std::string(name) + c.tail) << int(c.flags);
    }
    // Buttons have their tag from the window's list; the untagged items have none.
    EXPECT_EQ(HelpOf(kPwGenerate), "Click to generate 8 new patterns");
    EXPECT_EQ(HelpOf(kPwApply), "Click to apply the currently selected pattern permanently to the track.");
    EXPECT_EQ(HelpOf(kPwFirstLabel), "");
}

TEST_F(PulsewrightTexts, EachTrackTypeHasItsInsertRangeUnlessAValidOneIsKept)
{
    struct Case {
        SInt32 type;
        UInt8 low, high;
    } cases[] = {{1, 48, 127}, {3, 40, 76}, {4, 48, 116}, {0, 48, 127}};
    for (const Case& c : cases) {
        SetDefaultRangesForType(c.type, false);
        EXPECT_EQ(gGeneratorSettings->insertLow, c.low) << c.type;
        EXPECT_EQ(gGeneratorSettings->insertHigh, c.high) << c.type;
    }
    // A bass track gets either of two ranges, as a random bit chooses.
    bool high = false, low = false;
    for (int i = 0; i < 64; ++i) {
        SetDefaultRangesForType(2, false);
        high |= gGeneratorSettings->insertLow == 40 && gGeneratorSettings->insertHigh == 76;
        low |= gGeneratorSettings->insertLow == 28 && gGeneratorSettings->insertHigh == 64;
    }
    EXPECT_TRUE(high && low);
    // Kept: a valid range stays; an empty one is replaced.
    gGeneratorSettings->insertLow = 50;
    gGeneratorSettings->insertHigh = 60;
    SetDefaultRangesForType(4, true);
    EXPECT_EQ(gGeneratorSettings->insertLow, 50);
    gGeneratorSettings->insertHigh = 50;
    SetDefaultRangesForType(4, true);
    EXPECT_EQ(gGeneratorSettings->insertLow, 48);
    EXPECT_EQ(gGeneratorSettings->insertHigh, 116);
}

// The Presets pop-up names each preset file of the presets folder by its name, in order, and
// checks the one loaded last.
TEST_F(PulsewrightTexts, ThePresetMenuNamesThePresetsAndChecksTheLastLoaded)
{
    Handle image = nullptr;
    ASSERT_EQ(WriteGeneratorSettingsImage(&image), noErr);
    const fs::path folder = fs::path(AppDataFolder()) / "Presets" / PresetsFolderName();
    fs::create_directories(folder);
    for (const char* name : {"Tight Split.mpw", "Loose Flam.mpw"}) {
        HLock(image);
        std::ofstream(folder / name, std::ios::binary).write(*image, GetHandleSize(image));
    }
    DisposeHandle(image);
    std::ofstream(folder / "notes.txt") << "not a preset";
    FSSpec spec{};
    CToPString((folder / "Tight Split.mpw").c_str(), spec.name);
    ASSERT_EQ(LoadPatternPreset(&spec), noErr);

    FillPresetPopup();
    // Item 0 is "Save As...", from the program's string table.
    std::vector<std::string> items;
    for (int i = 1; i < CountPopupItems(); ++i) {
        Str255 text;
        GetPopupItemText(i, text);
        items.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"-", "Loose Flam", "Tight Split"}));
    EXPECT_FALSE(IsPopupItemChecked(2));
    EXPECT_TRUE(IsPopupItemChecked(3));
}
