// The Sections window's commands on the section table: new sections, selection, renaming,
// moving rows and type-ahead.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/NamePrompt.h"
#include "songdb/SectionFollow.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

// A Pascal string keeps its length in byte 0 and its text from byte 1 on, with no terminator to
// rely on, so the length is passed explicitly.
std::string P(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The window commands work on globals: the section table, the current section, the live selection,
// the transport flag and the timing settings. SetUp therefore starts each test from a fresh song,
// and TearDown puts back the playback and timing globals that the tests change, so that no test
// sees the state of the one before.
class SectionsWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        // Stored only after the assertion, so the program's resource file number is not set to
        // that of a failed open.
        gAppResFile = fork_;
        ResetSongForTest();
        gTransportRunning = 0;
        gDocumentDirty = 0;
        ClearSectionsTypeAhead();
    }
    void TearDown() override
    {
        // Several tests pass the address of a local variable as the hook's data. That variable is
        // gone when the test body ends, so the hook must not outlive the test.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        gTransportRunning = 0;
        gEnginePlaySectionHandle = nullptr;
        gSectionGapDeadline = 0;
        SetSectionTiming(SectionTiming{});
        CloseResFile(fork_);
    }
    // A section at the slot, named.
    static void Make(SInt32 slot, const char* name)
    {
        // With the transport stopped, selecting an empty row makes a section there, so the helper
        // serves filled and empty slots alike. It also makes that section current, which is the
        // one the rename below acts on. A failed assertion leaves only this helper, not the test
        // that called it.
        ASSERT_TRUE(SelectSectionRow(slot));
        Str255 p;
        p[0] = static_cast<UInt8>(std::strlen(name));
        std::memcpy(p + 1, name, p[0]);
        RenameCurrentSection(p);
    }
    static std::vector<std::string> Names(SInt32 count)
    {
        std::vector<std::string> out;
        // Reads the slots from 0 to count - 1 without selecting them, because selecting an empty
        // one would fill it. An unnamed section gives "Untitled" and a null slot gives "Empty".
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
    // A fresh song has one unnamed section in slot 0 and nothing in slot 1.
    EXPECT_EQ(Names(2), (std::vector<std::string>{"Untitled", "Empty"}));
    gTransportRunning = 1;
    // The refusal has to leave everything alone: the current index stays 0 and the slot stays
    // null.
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

TEST_F(SectionsWindowTest, EachSectionKeepsTheTimeAndTrackSelectionLeftInIt)
{
    Make(1, "Chorus");
    ASSERT_TRUE(SelectSectionRow(0));
    // Only the live selection globals are set here. Leaving the row has to store them with the
    // section, and coming back has to load them again.
    SetTimeSelection(100, 900);
    ClearTrackSelection();
    TrackSetAdd(gTrackSelection, 0);
    ASSERT_TRUE(SelectSectionRow(1));
    SetTimeSelection(5, 7);
    ClearTrackSelection();
    ASSERT_TRUE(SelectSectionRow(0));
    EXPECT_EQ(SInt32(gSelectionStart.tick), 100);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 900);
    EXPECT_TRUE(TrackSetContains(gTrackSelection, 0));
    ASSERT_TRUE(SelectSectionRow(1));
    // Section 1 gets back its own 5 and its empty track set, not the 100 and track 0 just shown
    // for section 0, so the two are stored apart.
    EXPECT_EQ(SInt32(gSelectionStart.tick), 5);
    EXPECT_FALSE(TrackSetContains(gTrackSelection, 0));
}

TEST_F(SectionsWindowTest, NamesAreCutTo31CharactersAndTitleTheTracksWindow)
{
    Make(2, "A name much longer than thirty-one characters");
    // The name has 45 characters; the first 31 end just after the hyphen of "thirty-one".
    EXPECT_EQ(Names(3)[2], "A name much longer than thirty-");
    // Searched for rather than compared, since the title may hold more than the section's name.
    EXPECT_NE(P(gTracksWindowTitle).find("A name much longer"), std::string::npos);
}

TEST_F(SectionsWindowTest, ModifiersExtendOrToggleTheSelection)
{
    // The temporary string lives until the call ends, so the pointer is valid for as long as Make
    // copies from it.
    for (SInt32 i = 0; i < 5; ++i) Make(i, ("S" + std::to_string(i)).c_str());
    SelectSectionWithModifiers(1, 0);
    // The plain click on row 1 is the fixed end, and the shift-click extends from it to row 3,
    // which takes in rows 1, 2 and 3.
    SelectSectionWithModifiers(3, shiftKey);
    SInt32 first = 0, last = 0, count = 0;
    GetSelectedSectionRange(&first, &last, &count);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(count, 3);
    // The command key takes row 2 out and leaves rows 1 and 3. The count can thus be smaller than
    // last - first + 1, and code that walks the range must still ask IsSectionSelected for each
    // row.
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
    // With nothing selected, first lies above any row a table of at most 25000 slots can have and
    // last lies below row 0, so a loop from first to last does not run.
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
    // Rows 1 and 3 are not adjacent, but they arrive as one block in their old order, B then D. A
    // and C keep their order behind them.
    ASSERT_EQ(MoveSelectedSections(0), noErr);
    EXPECT_EQ(Names(5), (std::vector<std::string>{"B", "D", "A", "C", "Empty"}));
    EXPECT_EQ(gCurrentSectionIndex, 0);
    EXPECT_EQ(P(gCurrentSection->name), "B");
    // Moved down, past the empty rows.
    DeselectAllSections();
    SetSectionSelected(0, true);
    // The destination is the row the block starts at after it has been taken out. Without B the
    // table reads D, A, C and then empty slots; putting B back at row 5 leaves rows 3 and 4 empty
    // before it.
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
    // Three rows from 24997 would fill 24997 to 24999 and need 25000 slots, which a move does not
    // allow. The error must come before anything changes, so both the slot count and the names are
    // compared with those from before.
    EXPECT_EQ(MoveSelectedSections(24997), kSectionTableLimitErr);
    EXPECT_EQ(GetSectionSlotCount(), slots);
    EXPECT_EQ(Names(3), (std::vector<std::string>{"A", "B", "C"}));
    // One row lower the block ends at 24998, and the table grows to just 24999 slots.
    ASSERT_EQ(MoveSelectedSections(24996), noErr);
    EXPECT_EQ(GetSectionSlotCount(), 24999u);
    // All the sections have left the top of the table, so the move puts a new unnamed section into
    // slot 0.
    EXPECT_EQ(Names(1)[0], "Untitled") << "a new first section";
    EXPECT_EQ(P(reinterpret_cast<SectionHeader*>(**GetSectionSlot(24998))->name), "C");
}

TEST_F(SectionsWindowTest, NewRowsStopAtTheLimitWithTheAlert)
{
    // Filled in by the dialog hook. The hook is a plain function pointer and cannot capture, so it
    // reaches this struct through its data argument.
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
            // Ends the modal loop in place of a user's click. Without it the call that raised the
            // alert would not return.
            EndDialog(dialog, 1);
        },
        &seen);
    // One slot short of the limit: the first new row still fits and brings no alert, the second is
    // refused with one.
    SetSectionSlotCount(24999);
    ASSERT_EQ(AddNewSection(), noErr);
    EXPECT_EQ(GetSectionSlotCount(), 25000u);
    EXPECT_EQ(seen.alerts, 0);
    // A new row is an empty slot; it becomes a section only when it is selected.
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
    // "IN" fits both Interlude and Intro, and the shorter Intro wins although it comes later in
    // the table. "INTE" leaves only Interlude. "o" finds Outro, so case does not matter, and -1
    // means that no name fits.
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
    // The keys build up one prefix. "i", "in" and "int" all stay on Intro as the shortest match,
    // and only the "e" of "inte" moves on to Interlude in row 0.
    EXPECT_TRUE(SectionsKeyDown('i'));
    EXPECT_EQ(gCurrentSectionIndex, 1);
    for (UInt8 c : {'n', 't', 'e'}) EXPECT_TRUE(SectionsKeyDown(c));
    EXPECT_EQ(gCurrentSectionIndex, 0);
    // A match replaces the selection, so the row found before is no longer selected.
    EXPECT_TRUE(IsSectionSelected(0));
    EXPECT_FALSE(IsSectionSelected(1));
    // A new prefix may not start with a space or punctuation below '0'.
    ClearSectionsTypeAhead();
    EXPECT_FALSE(SectionsKeyDown(' '));
}

TEST(SectionTimes, ShowAsHoursMinutesAndSecondsRoundedUpFromFifteenFrames)
{
    // 30 frames a second, 80 subframes a frame.
    constexpr SInt32 kSecond = 2400, kFrame = 80;
    // The rounding has to come before the split into hours, minutes and seconds. 3599 seconds and
    // 20 frames become 3600 seconds and so show as "1:00:00". Minutes get two digits only once
    // hours are shown, and a negative time shows as zero.
    struct Case {
        SInt32 subframes;
        const char* shown;
    };
    for (Case c : {Case{0, "0:00"}, Case{59 * kSecond + 14 * kFrame, "0:59"}, Case{59 * kSecond + 15 * kFrame, "1:00"},
                   Case{3600 * kSecond, "1:00:00"}, Case{3599 * kSecond + 20 * kFrame, "1:00:00"},
                   Case{(10 * 3600 + 8 * 60 + 7) * kSecond, "10:08:07"}, Case{-5, "0:00"}}) {
        Str255 out;
        FormatSectionTime(c.subframes, 2400.0, out);
        EXPECT_EQ(P(out), c.shown) << c.subframes;
    }
    Str255 out;
    // The 15 frames are 1200 subframes, which is 0.6 of a second at this rate, and they round 59
    // seconds up to a minute.
    FormatSectionTime(59 * 2000 + 15 * 80, 2000.0, out);  // 25 frames a second
    EXPECT_EQ(P(out), "1:00");
}

TEST_F(SectionsWindowTest, TheButtonsAndTheLabelSwitchTheAdvanceAndTimeColumnModes)
{
    ASSERT_TRUE(SetSectionTiming(SectionTiming{}));
    // The expected modes after a click. The steps run in order on one shared state, so each row
    // starts from what the row before left, and reordering them changes the expected values.
    struct Step {
        int part;
        UInt8 advance, column;
    };
    // Button 1 turns advancing and playing on and off, button 2 advancing alone; each takes
    // over from the other. The label cycles the column through its three modes.
    for (Step s : {Step{kAdvancePlayButton, 1, 0}, Step{kAdvancePlayButton, 0, 0}, Step{kAdvanceNextButton, 2, 0},
                   Step{kAdvancePlayButton, 1, 0}, Step{kAdvanceNextButton, 2, 0}, Step{kAdvanceNextButton, 0, 0},
                   Step{kTimeColumnLabel, 0, 1}, Step{kTimeColumnLabel, 0, 2}, Step{kTimeColumnLabel, 0, 0}}) {
        SectionsHeaderClick(s.part);
        EXPECT_EQ(GetSectionTiming().advanceMode, s.advance) << s.part;
        EXPECT_EQ(GetSectionTiming().timeColumn, s.column) << s.part;
    }
    EXPECT_EQ(gDocumentDirty, 1);
    // With the overall loop, mode 1 goes round (3), and button 1 turns it off again.
    SectionTiming t = GetSectionTiming();
    t.advanceMode = 1;
    t.flags = kOverallLoop;
    SetSectionTiming(t);
    // This mode is derived from the stored one and the flags: a stored 1 with the overall loop
    // flag reads as 3.
    EXPECT_EQ(SectionAdvanceMode(), 3);
    SectionsHeaderClick(kAdvancePlayButton);
    EXPECT_EQ(SectionAdvanceMode(), 0);
}

TEST_F(SectionsWindowTest, SteppingSkipsEmptySlotsAndWrapsRound)
{
    // The sections now stand in slots 0, 3 and 5, with slots 1, 2 and 4 empty.
    Make(3, "B");
    Make(5, "C");
    SelectSectionRow(0);
    // The step returns the index it lands on and moves the selection there. Forwards it goes 0, 3,
    // 5 and back to 0; one step backwards from 0 lands on 5.
    EXPECT_EQ(StepToNextSection(1), 3);
    EXPECT_TRUE(IsSectionSelected(3));
    EXPECT_FALSE(IsSectionSelected(0));
    EXPECT_EQ(StepToNextSection(1), 5);
    EXPECT_EQ(StepToNextSection(1), 0);
    EXPECT_EQ(StepToNextSection(-1), 5);
    // Empty slots are passed over, never made into sections.
    EXPECT_EQ(*GetSectionSlot(1), nullptr);
    EXPECT_EQ(*GetSectionSlot(4), nullptr);
}

namespace {

// Three sections of 10, 20 and 30 seconds (at 2400 subframes a second) and a wait of 2 seconds.
void ThreeTimedSections()
{
    for (SInt32 i = 0; i < 3; ++i) {
        ASSERT_TRUE(SelectSectionRow(i));
        // Both lengths are set by hand rather than one from the other. Ticks count from 1, so the
        // length is the tick of the section's end: for i = 1 it is 3841, with 48000 subframes for
        // 20 seconds.
        gCurrentSection->lengthTicks = 1 + 480 * 4 * (i + 1);
        gCurrentSection->lengthSubframes = 2400 * 10 * (i + 1);
    }
    SectionTiming t;
    t.waitSeconds = 2;
    t.timeColumn = 2;
    t.flags = kShowTotalRemaining;
    ASSERT_TRUE(SetSectionTiming(t));
}

std::string TimeText(SInt32 index)
{
    Str255 out;
    SectionTimeText(index, out);
    return P(out);
}

}  // namespace

TEST_F(SectionsWindowTest, TheRemainingTimeCountsFromThePlayingSectionOn)
{
    ThreeTimedSections();
    // The wait follows the document's own subframe rate, while the section lengths above are fixed
    // numbers of subframes.
    const SInt64 wait = static_cast<SInt64>(2 * DocumentSubframesPerSecond());
    // With the transport stopped the total is three waits, one before each section, plus 10 + 20 +
    // 30 seconds.
    EXPECT_EQ(TotalRemainingSubframes(), 3 * wait + 2400 * 60);
    EXPECT_EQ(TimeText(0), "0:10");
    EXPECT_EQ(TimeText(3), "") << "an empty slot has no time";

    // Playing the second section from its start: the first adds nothing and shows as played.
    gTransportRunning = 1;
    // The playing section is known by its handle, which PlayingSectionIndex looks up in the table.
    // Tick 1 is the section's start.
    gEnginePlaySectionHandle = gSectionTable[1];
    gCurrentTick.store(1);
    EXPECT_EQ(PlayingSectionIndex(), 1);
    // The wait before the second section is over once it plays, so only the one before the third
    // is still counted.
    EXPECT_EQ(TotalRemainingSubframes(), 2400 * 20 + wait + 2400 * 30);
    EXPECT_EQ(TimeText(0), "-----");
    EXPECT_EQ(TimeText(1), "0:20");
    EXPECT_EQ(TimeText(2), "0:30");

    // At its end it shows as played too.
    auto* second = reinterpret_cast<SectionHeader*>(*gSectionTable[1]);
    // The time played comes from the tick position, so the hand-set length may differ from what
    // its ticks convert to. Taking the converted value makes exactly nothing remain at the last
    // tick.
    second->lengthSubframes = static_cast<SInt32>(SectionTicksToSubframes(second, second->lengthTicks));
    gCurrentTick.store(SInt32(second->lengthTicks));
    EXPECT_EQ(TimeText(1), "-----");
    EXPECT_EQ(TotalRemainingSubframes(), wait + 2400 * 30);

    // While the wait before it runs, the section has its wait and all of its length to go.
    gCurrentTick.store(SInt32(second->lengthTicks));
    // TickCount runs at 60 a second, so 120 ticks are the 2 seconds of the wait.
    gSectionGapDeadline = TickCount() + 120;
    // Takes off all that lies behind the running wait: the second section's whole length, the next
    // wait and the third section. The tick position still stands at the section's end but must not
    // count while the deadline is set.
    const SInt64 waiting = TotalRemainingSubframes() - (SInt64(second->lengthSubframes) + wait + 2400 * 30);
    // The clock runs on between setting the deadline and reading the total, hence a tolerance of a
    // tenth of a second.
    EXPECT_NEAR(static_cast<double>(waiting), static_cast<double>(wait), DocumentSubframesPerSecond() / 10);
    gSectionGapDeadline = 0;
    gEnginePlaySectionHandle = nullptr;

    // Mode 1 shows each section's whole time, played or not.
    SectionTiming t = GetSectionTiming();
    t.timeColumn = 1;
    SetSectionTiming(t);
    EXPECT_EQ(TimeText(0), "0:10");
}

namespace {

// What to do while the dialog is up, and how often it came up. The hook keeps a pointer to this
// struct, so a new act takes effect without setting the hook again.
struct TimingAnswer {
    std::function<void(HWND)> act;
    int shown = 0;
};

}  // namespace

TEST_F(SectionsWindowTest, TimingOptionsStoreTheWaitClampedTheFlagsAndTheColumn)
{
    SetSectionTiming(SectionTiming{});
    TimingAnswer answer;
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT id, void* data) {
            auto* a = static_cast<TimingAnswer*>(data);
            EXPECT_EQ(id, 147u);
            ++a->shown;
            a->act(dialog);
        },
        &answer);
    answer.act = [](HWND d) {
        EXPECT_EQ(GetDlgItemInt(d, 3, nullptr, FALSE), 0u);
        // Above the largest wait of 200, so OK has to bring it down, with a beep.
        SetDlgItemInt(d, 3, 250, FALSE);
        SendDlgItemMessageA(d, 11, BM_CLICK, 0, 0);
        SendDlgItemMessageA(d, 15, BM_CLICK, 0, 0);
        SendDlgItemMessageA(d, 14, BM_CLICK, 0, 0);
        SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0);
    };
    // The beep count runs on through the program, so only its growth can be tested.
    const int beeps = velto::win32::BeepCount();
    gDocumentDirty = 0;
    SectionTimingOptions();
    EXPECT_EQ(answer.shown, 1);
    SectionTiming t = GetSectionTiming();
    EXPECT_EQ(t.waitSeconds, 200) << "clamped";
    EXPECT_GT(velto::win32::BeepCount(), beeps);
    EXPECT_EQ(t.flags, kShowTotalRemaining | kOverallLoop);
    EXPECT_EQ(t.timeColumn, 2);
    EXPECT_EQ(gDocumentDirty, 1);

    // Cancel keeps what was there.
    answer.act = [](HWND d) {
        EXPECT_EQ(GetDlgItemInt(d, 3, nullptr, FALSE), 200u);
        EXPECT_EQ(IsDlgButtonChecked(d, 14), static_cast<UINT>(BST_CHECKED));
        SetDlgItemInt(d, 3, 5, FALSE);
        // Cancel has to drop both changes made here, the typed 5 and the other column choice.
        SendDlgItemMessageA(d, 12, BM_CLICK, 0, 0);
        SendDlgItemMessageA(d, IDCANCEL, BM_CLICK, 0, 0);
    };
    SectionTimingOptions();
    EXPECT_EQ(GetSectionTiming().waitSeconds, 200);
    EXPECT_EQ(GetSectionTiming().timeColumn, 2);

    // Without a layout record there is nothing to show.
    DisposeHandle(gWindowLayout);
    gWindowLayout = nullptr;
    SectionTimingOptions();
    // The count is still 2, so the command returned without putting up a dialog.
    EXPECT_EQ(answer.shown, 2);
}

TEST_F(SectionsWindowTest, DeletingTheLastSlotsShrinksTheTableButNotBelow32)
{
    SetSectionSlotCount(40);
    for (SInt32 i = 0; i < 40; ++i) ASSERT_TRUE(SelectSectionRow(i));
    SelectOnlySection(39);
    // The deleted slot was the last one, so the table ends one slot sooner. The section before it
    // becomes current and is selected.
    DeleteSelectedSections(true);
    EXPECT_EQ(GetSectionSlotCount(), 39u);
    EXPECT_EQ(gCurrentSectionIndex, 38);
    EXPECT_TRUE(IsSectionSelected(38));

    // Down to 10 sections: the table keeps 32 slots.
    DeselectAllSections();
    for (SInt32 i = 10; i < 39; ++i) SetSectionSelected(i, true);
    // Slots 10 to 38 are emptied, but the table is cut only to its minimum of 32, so slots 10 to
    // 31 stay as empty rows. The current index falls back to 9, the last section left.
    DeleteSelectedSections(true);
    EXPECT_EQ(GetSectionSlotCount(), 32u);
    EXPECT_EQ(gCurrentSectionIndex, 9);
    for (SInt32 i = 0; i < 32; ++i) EXPECT_EQ(*GetSectionSlot(i) != nullptr, i < 10) << i;

    // A deletion in the middle leaves the table as long as it was; undo gives the section back.
    Make(4, "Four");
    SelectOnlySection(4);
    // Unlike a move, a deletion does not close the gap: slot 4 becomes empty, and the sections
    // behind it would keep their numbers.
    DeleteSelectedSections(true);
    EXPECT_EQ(*GetSectionSlot(4), nullptr);
    EXPECT_EQ(gCurrentSectionIndex, 3);
    EXPECT_EQ(GetSectionSlotCount(), 32u);
    UndoCommand();
    EXPECT_EQ(Names(5)[4], "Four");
}

TEST_F(SectionsWindowTest, HelpTagsNameThePartUnderThePointer)
{
    Make(1, "Chorus");
    ASSERT_TRUE(SelectSectionRow(0));
    // A plain window with a port stands for the Sections window.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "SECTIONSTAGS";
    RegisterClassA(&wc);
    WindowRecord record{};
    record.kind = kSectionsKind;
    record.window = CreateWindowExA(0, "SECTIONSTAGS", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 300, nullptr,
                                    nullptr, nullptr, nullptr);
    record.port = CreatePortAssociation(record.window, nullptr, 0);
    WindowRecord* saved = gSectionsWindow;
    // The global points at a record on this test's stack, so the old value must be back before the
    // test returns.
    gSectionsWindow = &record;
    const Rect play = SectionsHeaderPartRect(kAdvancePlayButton);
    // Rows 0 (current), 1 (Chorus) and 2 (an empty slot) are the first three of the list.
    auto rowV = [&](int row) {
        for (SInt16 v = 0; v < 300; ++v)
            if (SectionRowAt(Point{v, 10}) == row) return static_cast<SInt16>(v + 1);
        return SInt16(-1);
    };
    // Points are vertical first, then horizontal. In the same row, 5 across falls on the number
    // and 100 on the name, which have different tags.
    struct Case {
        const char* where;
        Point at;
        SInt16 tag;
        const char* text;
    } cases[] = {
        {"the advance-and-play button", Point{static_cast<SInt16>((play.top + play.bottom) / 2), static_cast<SInt16>((play.left + play.right) / 2)},
         kTagAdvancePlay, "Advance and play sections"},
        {"another section's name", Point{rowV(1), 100}, kTagDragSection, "Click and drag to Graphic Editor to create subsection"},
        {"another section's number", Point{rowV(1), 5}, kTagSelectSection, "Click to select section, Alt-click to rename section"},
        {"the current section's name", Point{rowV(0), 100}, kNoSectionsTag, ""},
        {"an empty slot", Point{rowV(2), 100}, kTagNewSection, "Click to create new section"},
    };
    for (const Case& c : cases) {
        Str255 text;
        EXPECT_EQ(SectionsHelpTag(c.at, text), c.tag) << c.where;
        EXPECT_EQ(P(text), c.text) << c.where;
    }
    // Undone in reverse: first the global lets go of the record, then the port is released, and
    // last the window it was made for.
    gSectionsWindow = saved;
    DestroyPortAssociation(record.port);
    DestroyWindow(record.window);
}

namespace {

// The hook is a plain function pointer, so a lambda that captures a test's locals has to be
// reached through this global.
std::function<void(HWND, UINT)> gPromptAnswer;
void PromptHook(HWND dialog, UINT id, void*) { gPromptAnswer(dialog, id); }

std::string ItemText(HWND dialog, int item)
{
    char text[300] = "";
    GetDlgItemTextA(dialog, item, text, sizeof text);
    return text;
}

}  // namespace

TEST_F(SectionsWindowTest, TheNamePromptShowsItsPromptAndGivesTheNameCutToItsLength)
{
    velto::win32::SetModalDialogHook(PromptHook, nullptr);
    std::string prompt, shown;
    gPromptAnswer = [&](HWND dialog, UINT id) {
        EXPECT_EQ(id, 590u);
        prompt = ItemText(dialog, 4);
        shown = ItemText(dialog, 3);
        SetDlgItemTextA(dialog, 3, "A much longer name");
        // The same message a click on the OK button sends, so the dialog's own handler runs and
        // reads the changed text.
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
    };
    // AskForName takes its prompt from this scratch string, so it must be filled before the call.
    // The name argument is both the text first shown and the place for the answer.
    CToPString("Name the section:", gScratchString);
    Str255 name;
    CToPString("Verse", name);
    gDocumentDirty = 0;
    EXPECT_TRUE(AskForName(name, 10));
    EXPECT_EQ(prompt, "Name the section:");
    EXPECT_EQ(shown, "Verse");
    EXPECT_EQ(P(name), "A much lon");
    EXPECT_EQ(gDocumentDirty, 1);

    // Cancel keeps the name and the document as they were.
    gPromptAnswer = [](HWND dialog, UINT) {
        SetDlgItemTextA(dialog, 3, "Other");
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    // The OK above left the flag at 1; it is cleared so that a change made by Cancel would show.
    gDocumentDirty = 0;
    EXPECT_FALSE(AskForName(name, 10));
    EXPECT_EQ(P(name), "A much lon");
    EXPECT_EQ(gDocumentDirty, 0);
}
