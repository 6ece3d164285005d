// The Sections window's commands on the section table: new sections, selection, renaming,
// moving rows and type-ahead.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "midi/Engine.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "songdb/SectionFollow.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

std::string P(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

class SectionsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ResetSongForTest();
        gTransportRunning = 0;
        gDocumentDirty = 0;
        ClearSectionsTypeAhead();
    }
    void TearDown() override
    {
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        gTransportRunning = 0;
        CloseResFile(fork_);
    }
    // A section at the slot, named.
    static void Make(SInt32 slot, const char* name)
    {
        ASSERT_TRUE(SelectSectionRow(slot));
        Str255 p;
        p[0] = static_cast<UInt8>(std::strlen(name));
        std::memcpy(p + 1, name, p[0]);
        RenameCurrentSection(p);
    }
    static std::vector<std::string> Names(SInt32 count)
    {
        std::vector<std::string> out;
        for (SInt32 i = 0; i < count; ++i) {
            Str255 n;
            SectionNameOrEmpty(i, n);
            out.push_back(P(n));
        }
        return out;
    }
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(SectionsWindowTest, AnEmptyRowBecomesASectionUnlessTheTransportRuns)
{
    EXPECT_EQ(Names(2), (std::vector<std::string>{"Untitled", "Empty"}));
    gTransportRunning = 1;
    EXPECT_FALSE(SelectSectionRow(1));
    EXPECT_EQ(gCurrentSectionIndex, 0);
    EXPECT_EQ(*GetSectionSlot(1), nullptr);
    gTransportRunning = 0;
    ASSERT_TRUE(SelectSectionRow(1));
    EXPECT_EQ(gCurrentSectionIndex, 1);
    ASSERT_NE(gCurrentSection, nullptr);
    EXPECT_EQ(gCurrentSection->trackCount, 1);
    // A fresh id: no other section has it.
    EXPECT_NE(UInt16(gCurrentSection->sectionId),
              UInt16(reinterpret_cast<SectionHeader*>(**GetSectionSlot(0))->sectionId));
    EXPECT_EQ(gDocumentDirty, 1);
    // Rows past the table are no rows.
    EXPECT_FALSE(SelectSectionRow(static_cast<SInt32>(GetSectionSlotCount())));
}

TEST_F(SectionsWindowTest, NamesAreCutTo31CharactersAndTitleTheTracksWindow)
{
    Make(2, "A name much longer than thirty-one characters");
    EXPECT_EQ(Names(3)[2], "A name much longer than thirty-");
    EXPECT_NE(P(gTracksWindowTitle).find("A name much longer"), std::string::npos);
}

TEST_F(SectionsWindowTest, ModifiersExtendOrToggleTheSelection)
{
    for (SInt32 i = 0; i < 5; ++i) Make(i, ("S" + std::to_string(i)).c_str());
    SelectSectionWithModifiers(1, 0);
    SelectSectionWithModifiers(3, shiftKey);
    SInt32 first = 0, last = 0, count = 0;
    GetSelectedSectionRange(&first, &last, &count);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(count, 3);
    SelectSectionWithModifiers(2, cmdKey);
    GetSelectedSectionRange(&first, &last, &count);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(IsSectionSelected(2));
    SelectSectionWithModifiers(4, 0);
    GetSelectedSectionRange(&first, &last, &count);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(count, 1);
    DeselectAllSections();
    GetSelectedSectionRange(&first, &last, &count);
    EXPECT_EQ(first, 25001);
    EXPECT_EQ(last, -1);
}

TEST_F(SectionsWindowTest, SelectedRowsMoveAsOneBlockAndTheOthersCloseUp)
{
    Make(0, "A");
    Make(1, "B");
    Make(2, "C");
    Make(3, "D");
    SelectSectionWithModifiers(1, 0);
    SelectSectionWithModifiers(3, cmdKey);
    ASSERT_EQ(MoveSelectedSections(0), noErr);
    EXPECT_EQ(Names(5), (std::vector<std::string>{"B", "D", "A", "C", "Empty"}));
    EXPECT_EQ(gCurrentSectionIndex, 0);
    EXPECT_EQ(P(gCurrentSection->name), "B");
    // Moved down, past the empty rows.
    DeselectAllSections();
    SetSectionSelected(0, true);
    ASSERT_EQ(MoveSelectedSections(5), noErr);
    EXPECT_EQ(Names(7), (std::vector<std::string>{"D", "A", "C", "Empty", "Empty", "B", "Empty"}));
    EXPECT_EQ(gCurrentSectionIndex, 5);
}

TEST_F(SectionsWindowTest, AMoveGrowsTheTableBelowTheLimitAndNeverLeavesTheFirstSlotEmpty)
{
    Make(0, "A");
    Make(1, "B");
    Make(2, "C");
    for (SInt32 i = 0; i < 3; ++i) SetSectionSelected(i, true);
    const UInt32 slots = GetSectionSlotCount();
    EXPECT_EQ(MoveSelectedSections(24997), kSectionTableLimitErr);
    EXPECT_EQ(GetSectionSlotCount(), slots);
    EXPECT_EQ(Names(3), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(MoveSelectedSections(24996), noErr);
    EXPECT_EQ(GetSectionSlotCount(), 24999u);
    EXPECT_EQ(Names(1)[0], "Untitled") << "a new first section";
    EXPECT_EQ(P(reinterpret_cast<SectionHeader*>(**GetSectionSlot(24998))->name), "C");
}

TEST_F(SectionsWindowTest, NewRowsStopAtTheLimitWithTheAlert)
{
    struct Seen {
        int alerts = 0;
        std::string text;
    } seen;
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT, void* data) {
            auto* s = static_cast<Seen*>(data);
            ++s->alerts;
            char text[200] = "";
            GetDlgItemTextA(dialog, 4, text, sizeof text);
            s->text = text;
            EndDialog(dialog, 1);
        },
        &seen);
    SetSectionSlotCount(24999);
    ASSERT_EQ(AddNewSection(), noErr);
    EXPECT_EQ(GetSectionSlotCount(), 25000u);
    EXPECT_EQ(seen.alerts, 0);
    EXPECT_EQ(Names(25000).back(), "Empty");
    AddNewSection();
    EXPECT_EQ(GetSectionSlotCount(), 25000u);
    EXPECT_EQ(seen.alerts, 1);
    EXPECT_EQ(seen.text, "This document already contains the maximum number of sections supported.");
}

TEST_F(SectionsWindowTest, TypingFindsTheShortestNameThatStartsSo)
{
    Make(0, "Interlude");
    Make(1, "Intro");
    Make(2, "Outro");
    SelectSectionRow(3);  // unnamed: found by its untitled text
    struct Case {
        const char* typed;
        SInt32 found;
    };
    for (Case c : {Case{"IN", 1}, Case{"INTRO", 1}, Case{"INTE", 0}, Case{"o", 2}, Case{"UNT", 3}, Case{"X", -1}}) {
        Str255 t;
        t[0] = static_cast<UInt8>(std::strlen(c.typed));
        std::memcpy(t + 1, c.typed, t[0]);
        EXPECT_EQ(FindSectionByTypedName(t), c.found) << c.typed;
    }
    SelectSectionRow(2);
    EXPECT_TRUE(SectionsKeyDown('i'));
    EXPECT_EQ(gCurrentSectionIndex, 1);
    for (UInt8 c : {'n', 't', 'e'}) EXPECT_TRUE(SectionsKeyDown(c));
    EXPECT_EQ(gCurrentSectionIndex, 0);
    EXPECT_TRUE(IsSectionSelected(0));
    EXPECT_FALSE(IsSectionSelected(1));
    // A new prefix may not start with a space or punctuation below '0'.
    ClearSectionsTypeAhead();
    EXPECT_FALSE(SectionsKeyDown(' '));
}
