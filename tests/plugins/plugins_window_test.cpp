// The Plug-Ins window's list over a database of the test's making: the columns' texts and
// orders, the search field's filter, sorting by column clicks, typing to find a row and the
// options a row's menu toggles.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginsWindow.h"
#include "tests/plugins/plugin_test_util.h"
#include "tests/shell/shell_test_util.h"

using namespace plugin_test;

namespace {

struct Row {
    const char* vendor;  // "" none
    const char* name;
    UInt8 type;
    const char* category;
    SInt32 version;
    double lastUse;
    UInt32 uses;
};

class PluginsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        const Row rows[] = {
            // An instrument whose record keeps the effects' type, as a probed one does.
            {"DISTRHO", "Kars", kPluginTypeVst, "Synthesizer", 0x110, 700.0, 3},
            {"Some[jBridge] Maker", "Squash", kPluginTypeVst, "Dynamics", 0x100, 710.0, 0},
            {"Somebody", "Synthetic Verb", kPluginTypeVst, "Reverb", 0x120, 690.0, 12},
            {"", "amsynth", kPluginTypeVstInstrument, "Synthesizer", 0x100, 705.0, 1},
        };
        gPluginDatabase = NewHandleClear(static_cast<Size>(sizeof rows / sizeof rows[0] * sizeof(PluginInfo)));
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
            PluginInfo* r = PluginInfoAt(static_cast<SInt32>(i));
            const Row& w = rows[i];
            std::string full = std::string(w.vendor) + (*w.vendor ? "-" : "") + w.name;
            SetPascal(r->name, full);
            r->prefixLength = static_cast<UInt8>(*w.vendor ? std::strlen(w.vendor) + 1 : 0);
            r->type = w.type;
            r->category = CategoryIndexOfName(w.category);
            ASSERT_GE(r->category, 0) << w.category;
            r->version = w.version;
            r->lastUse = w.lastUse;
            r->useCount = w.uses;
            r->capabilities = static_cast<UInt8>(kPluginNormal | (w.category == std::string("Synthesizer") ? kPluginInstrument : 0));
            r->resFile = -1;
        }
        RefreshPluginsList();
    }
    void TearDown() override
    {
        DisposePluginDatabase();
        RefreshPluginsList();
        CloseResFile(fork_);
    }
    static std::vector<std::string> Shown()
    {
        std::vector<std::string> out;
        for (UInt16 i : PluginDisplayOrder()) out.push_back(PluginColumnText(PluginInfoAt(i), 1));
        return out;
    }
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(PluginsWindowTest, ColumnsShowTheRecordsPartsAndCompareByTheirOwnOrder)
{
    const PluginInfo* kars = PluginInfoAt(0);
    EXPECT_EQ(PluginColumnText(kars, 0), "DISTRHO");
    EXPECT_EQ(PluginColumnText(kars, 1), "Kars");
    EXPECT_EQ(PluginColumnText(kars, 2), "VST Instrument");
    EXPECT_EQ(PluginColumnText(kars, 3), "Synthesizer");
    EXPECT_EQ(PluginColumnText(kars, 6), "3");
    EXPECT_EQ(PluginColumnText(PluginInfoAt(1), 6), "");  // never used
    EXPECT_EQ(PluginColumnText(PluginInfoAt(3), 0), "");

    struct Case {
        int column;
        SInt32 a, b;
        int expected;
    } cases[] = {
        {0, 1, 2, -1},  // "Some Maker" against "Somebody": the bridge's tag does not count
        {1, 2, 3, 1},   // names ignore case
        {2, 0, 3, 0},   // both shown as instruments
        {2, 1, 0, -1},  // "VST" before "VST Instrument"
        {3, 0, 2, 1},   // "Synthesizer" after "Reverb"
        {4, 2, 0, -1},  // the larger version first
        {5, 1, 0, -1},  // the later discovery first
        {6, 2, 0, -1},  // the more used first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column);
        EXPECT_EQ(ComparePluginRecords(PluginInfoAt(c.a), PluginInfoAt(c.b), c.column), c.expected);
        EXPECT_EQ(ComparePluginRecords(PluginInfoAt(c.b), PluginInfoAt(c.a), c.column), -c.expected);
    }
}

TEST_F(PluginsWindowTest, TheSearchTextFiltersByCategoryNameVendorAndType)
{
    struct Case {
        const char* text;
        std::vector<std::string> shown;
    } cases[] = {
        {"", {"Kars", "Squash", "Synthetic Verb", "amsynth"}},
        {"SYNTH", {"Kars", "Synthetic Verb", "amsynth"}},  // the category of two, the name of one
        {"distrho", {"Kars"}},
        {"reverb", {"Synthetic Verb"}},
        {"instrument", {"Kars", "amsynth"}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PluginSearchTextChanged(c.text);
        EXPECT_EQ(Shown(), c.shown);
    }
    // A record the filter hides, selected from elsewhere, empties the filter.
    PluginSearchTextChanged("distrho");
    SelectPluginRecord(3);
    EXPECT_EQ(Shown().size(), 4u);
    EXPECT_EQ(SelectedPluginRecord(), 3);
}

TEST_F(PluginsWindowTest, ColumnClicksSortReverseAndKeepTheSelection)
{
    SelectPluginRecord(2);
    PluginsColumnClick(4);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Synthetic Verb", "Kars", "Squash", "amsynth"}));
    // Clicked again, "Version" shows the smallest version first; equal versions keep the
    // database's order.
    PluginsColumnClick(4);
    EXPECT_TRUE(PluginsSortDescending());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Squash", "amsynth", "Kars", "Synthetic Verb"}));
    EXPECT_EQ(SelectedPluginRecord(), 2);
    PluginsColumnClick(6);
    EXPECT_FALSE(PluginsSortDescending());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Synthetic Verb", "Kars", "amsynth", "Squash"}));

    // Typing finds a row by the sort column's text, or by the plug-in's name for other columns.
    EXPECT_EQ(PluginsTypeAhead("SQ"), 3);
    EXPECT_EQ(SelectedPluginRecord(), 1);
    EXPECT_EQ(PluginsTypeAhead("ZZ"), -1);
    PluginsColumnClick(0);
    EXPECT_EQ(PluginsTypeAhead("so"), 2);  // "", "DISTRHO", then "Some[jBridge] Maker"
    EXPECT_EQ(SelectedPluginRecord(), 1);
}

TEST_F(PluginsWindowTest, OptionsToggleTheirBitsAndHideTellsOfTheRestart)
{
    PluginInfo* kars = PluginInfoAt(0);
    for (int item : {7, 8, 9, 10}) {
        SCOPED_TRACE(item);
        const UInt32 bit = 1u << PluginOptionBit(item);
        const UInt32 before = kars->flags & bit;
        ApplyPluginRecordOption(0, item);
        EXPECT_NE(kars->flags & bit, before);
        ApplyPluginRecordOption(0, item);
        EXPECT_EQ(kars->flags & bit, before);
    }
    // Without a window the alert is written to the error output.
    testing::internal::CaptureStderr();
    ApplyPluginRecordOption(0, 11);
    EXPECT_EQ(kars->type, kPluginTypeInvalid);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Requires a restart to take affect"), std::string::npos);
    testing::internal::CaptureStderr();
    ApplyPluginRecordOption(0, 11);
    EXPECT_EQ(kars->type, 255);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PluginsListSettings, TheSortAndWidthsComeBackAndBadFieldsTakeTheDefaults)
{
    PluginsListSettings s;
    s.sortColumn = 4;
    s.secondColumn = 1;
    s.descending = true;
    s.widths[2] = 250;
    const std::vector<UInt8> bytes = PluginsListSettingsBytes(s);
    ASSERT_EQ(bytes.size(), kPluginsListSettingsSize);
    EXPECT_EQ(bytes[0], 0x04);  // 1024 + 4
    EXPECT_EQ(bytes[1], 0x04);
    const PluginsListSettings back = ParsePluginsListSettings(bytes.data(), bytes.size());
    EXPECT_EQ(back.sortColumn, 4);
    EXPECT_EQ(back.secondColumn, 1);
    EXPECT_TRUE(back.descending);
    EXPECT_EQ(back.widths[2], 250);
    EXPECT_EQ(back.widths[0], 120);

    const PluginsListSettings defaults;
    std::vector<UInt8> bad = bytes;
    bad[0] = 0x7F;  // no such column
    bad[7] = 3;     // a width of 3
    const PluginsListSettings mended = ParsePluginsListSettings(bad.data(), bad.size());
    EXPECT_EQ(mended.sortColumn, -1);
    EXPECT_FALSE(mended.descending);  // nothing sorted, nothing reversed
    EXPECT_EQ(mended.widths[0], defaults.widths[0]);
    // A record cut short keeps what it holds.
    const PluginsListSettings cut = ParsePluginsListSettings(bytes.data(), 9);
    EXPECT_EQ(cut.sortColumn, 4);
    EXPECT_EQ(cut.widths[1], defaults.widths[1]);
}
