// The selection filter: its tests on notes, the start-time window at the bar's ends, the first n
// of every m over a sweep, an edit limited to the notes it names (and undone), the presets in
// the preferences resource file, and the dialog's Cancel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editors/sequence/EditTargets.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "shell/RandomNumbers.h"
#include "shell/ResourceAccess.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SelectionFilter.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

namespace {

// A note as the tests write it down. The key is missing because Put gives all of them key 60.
struct Note {
    SInt32 tick;
    UInt8 velocity;
    UInt32 duration;
};

// The filter's switch, values, flags and pattern are globals, and so are the track and selection
// it works on. SetUp puts them into a known state and does not rely on a TearDown before it,
// because several tests call it again for each case of a table.
class Filter : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        SetUndoLevels(16);
        ResetUndoTask();
        SelectTrackRecord(0);
        ClearTrackSelection();
        TrackSetAdd(gTrackSelection, 0);
        gEditOptionBits = 0;
        // The whole key range, so that a note is not left out because of its key.
        gSelectionLowKey = 0;
        gSelectionHighKey = 127;
        // Put inserts into the current track's event list, so the list has to exist first.
        ASSERT_EQ(EnsureTrackEventList(), noErr);
        // Cleared as well as disposed: Use looks at this handle to decide whether to make a new
        // record, and a stale one would pass for a record in force.
        if (gSelectionFilterPattern) DisposeHandle(gSelectionFilterPattern);
        gSelectionFilterPattern = nullptr;
        gFilterValues = SelectionFilterValues{};
        gSelectionFilterOn = gRememberedSelectionFilter = 0;
        // A fixed seed makes the random test draw the same numbers on each run.
        SeedRandom(7);
    }
    void TearDown() override { DisposeUndoRing(); }

    static void Put(const std::vector<Note>& notes)
    {
        for (const Note& n : notes) ASSERT_EQ(InsertNote(n.tick, 0, 60, n.velocity, n.duration), noErr);
    }
    // The filter on with these tests and a pattern record in force.
    static void Use(UInt8 flags)
    {
        // Without a record the filter lets every note through, so even a test that has nothing to
        // do with start times needs one.
        if (!gSelectionFilterPattern) {
            ASSERT_EQ(StoreFilterInPattern(), noErr);
        }
        SetSelectionFilterFlags(flags);
        gSelectionFilterOn = 1;
    }
    static std::vector<SeqEvent*> Notes()
    {
        // The pointers lead into the event block itself, so they hold only while the block is
        // neither moved nor resized. Callers fetch them again after an edit or an insertion.
        std::vector<SeqEvent*> out;
        Handle h = gCurrentTrack->events.get();
        for (UInt32 at = 0; at < static_cast<UInt32>(GetHandleSize(h));) {
            auto* e = reinterpret_cast<SeqEvent*>(*h + at);
            // Real events start at tick 1, so a tick of 0 marks the end of the list, which may
            // come before the end of the handle. Events differ in size, and EventSize gives the
            // step to the next.
            if (e->tick == 0) break;
            // The high four bits of a MIDI status byte give the kind of message, and the low four
            // the channel; this takes note-ons of any channel.
            if ((e->status & 0xF0) == 0x90) out.push_back(e);
            at += EventSize(e);
        }
        return out;
    }
    static std::vector<int> SelectedIndexes()
    {
        std::vector<int> out;
        const std::vector<SeqEvent*> notes = Notes();
        // An index counts notes only; other events between them are already left out by Notes.
        for (size_t i = 0; i < notes.size(); ++i)
            if (notes[i]->flags & kEventSelected) out.push_back(static_cast<int>(i));
        return out;
    }
    static std::vector<int> Velocities()
    {
        std::vector<int> out;
        for (SeqEvent* e : Notes()) out.push_back(e->data[1]);
        return out;
    }
    // The program's fork and a pattern of one note, for presets to be saved from.
    static void OpenForkWithPattern()
    {
        ASSERT_EQ(RegisterResourceFlippers(), noErr);
        gAppResFile = OpenProgramForkCopy();
        ASSERT_NE(gAppResFile, kResFileNotOpened);
        Put({{1, 64, 10}});
        // From tick 1 up to but not including 1537, so the selection is 1536 ticks long and the
        // note stands at its very start.
        SetTimeSelection(1, 1537);
        ASSERT_EQ(CapturePatternFromBar(), noErr);
    }
    static void SelectAll()
    {
        SelectSection(0);
        SelectEditTrack(0);
        // Put has added notes since the length was last worked out, so it is brought up to date
        // before everything is selected.
        RecalcSectionLength();
        DoEditMenuCommand(26);
    }
};

}  // namespace

TEST_F(Filter, NotesPassTheTestsThatAreSwitchedOn)
{
    // One note against one set of flags. The ranges are the same for all rows, 10 to 500 ticks and
    // velocity 40 to 90, and both ends belong to the range: 10 and 500 pass, 9 and 501 do not.
    struct Case {
        const char* what;
        UInt8 flags;
        UInt8 velocity;
        UInt32 duration;
        UInt8 percent;
        bool taken;
    };
    const Case cases[] = {
        {"no test set", 0, 1, 70000, 50, true},
        {"duration at the shortest", kFilterDurations, 64, 10, 50, true},
        {"duration at the longest", kFilterDurations, 64, 500, 50, true},
        {"duration below", kFilterDurations, 64, 9, 50, false},
        {"duration above", kFilterDurations, 64, 501, 50, false},
        // 65,546 ticks: its low 16 bits alone would read as 10, inside the range.
        {"24-bit duration", kFilterDurations, 64, 0x1000A, 50, false},
        {"velocity at the lowest", kFilterVelocities, 40, 100, 50, true},
        {"velocity at the highest", kFilterVelocities, 90, 100, 50, true},
        {"velocity below", kFilterVelocities, 39, 100, 50, false},
        {"velocity above", kFilterVelocities, 91, 100, 50, false},
        {"random 0%", kFilterRandom, 64, 100, 0, false},
        {"random 100%", kFilterRandom, 64, 100, 100, true},
        {"the first failure ends it", kFilterDurations | kFilterRandom, 64, 5, 100, false},
    };
    for (const Case& c : cases) {
        // Run again for each case, so that the note put in below is the only one and Notes()[0]
        // means the case's own.
        SetUp();
        // The ranges are filled in even when their test is off. The first case, with velocity 1
        // and 70000 ticks, passes because only the flags decide which ranges count.
        gFilterValues.shortest = 10;
        gFilterValues.longest = 500;
        gFilterValues.lowVelocity = 40;
        gFilterValues.highVelocity = 90;
        gFilterValues.percent = c.percent;
        Use(c.flags);
        Put({{100, c.velocity, c.duration}});
        // Random outcomes are checked over many draws.
        for (int draw = 0; draw < 50; ++draw) EXPECT_EQ(SelectionFilterAccepts(Notes()[0]), c.taken) << c.what;
    }
}

TEST_F(Filter, EveryNotePassesWhileNoRecordExists)
{
    // The flags are set directly rather than with Use, which would make a record. The random test
    // at 0 percent would refuse any note, so the note can pass only because the tests are not
    // applied.
    SetSelectionFilterFlags(kFilterVelocities | kFilterRandom);
    gFilterValues.percent = 0;
    Put({{100, 1, 10}});
    EXPECT_TRUE(SelectionFilterAccepts(Notes()[0]));
}

TEST_F(Filter, StartTimeWindowWrapsAtTheBarsEnds)
{
    SetSelectionFilterFlags(0);
    // The cases near the bar's end are given relative to its length, so they hold for whatever
    // length is in force.
    const SInt32 L = gFilterBarLength;
    struct Case {
        SInt32 barTick;
        bool taken;
    };
    struct Pattern {
        SInt32 position;  // of the one note the pattern is captured from
        std::vector<Case> cases;
    };
    // A window of 10 ticks: a position near the bar's start also takes the bar's last ticks, one
    // near its end the first ticks of the bar.
    const Pattern patterns[] = {
        {3, {{0, true}, {13, true}, {14, false}, {L - 7, true}, {L - 1, true}, {L - 8, false}, {L / 2, false}}},
        {L - 6, {{L - 16, true}, {L - 17, false}, {L - 1, true}, {0, true}, {4, true}, {5, false}}},
    };
    for (const Pattern& pattern : patterns) {
        SetUp();
        // Ticks count from 1, so a position of 3 in the bar is tick 4.
        Put({{1 + pattern.position, 64, 10}});
        SetTimeSelection(1, 1 + L);
        ASSERT_EQ(CapturePatternFromBar(), noErr);
        ASSERT_EQ(PatternCount(), 1);
        EXPECT_EQ(PatternPositionTicks(0), pattern.position);
        // Position 3 takes tick 13, which is 10 away, but not 14. Going back over the bar line, L
        // - 7 is 3 + 7 = 10 away and taken, while L - 8 is 11 away. In the same way position L - 6
        // reaches 6 + 4 ticks on to tick 4 of the bar, but not to 5.
        gFilterValues.window = 10;
        // The switch turns the answer round, so each case is tried both ways and the expected
        // result flips with it.
        for (UInt8 dontOccur : {0, 1}) {
            gFilterValues.dontOccur = dontOccur;
            Use(kFilterStartTimes);
            for (const Case& c : pattern.cases) {
                SeqEvent e{};
                // Three bars past the captured one: only the place within a bar counts, not the
                // bar. The event never enters a track; the filter judges it from its own fields.
                e.tick = static_cast<UInt32>(1 + L * 3 + c.barTick);
                e.status = 0x90;
                e.data[0] = 60;
                e.data[1] = 64;
                EXPECT_EQ(SelectionFilterAccepts(&e), c.taken != (dontOccur != 0))
                    << pattern.position << ": " << c.barTick << " " << int(dontOccur);
            }
        }
    }
    // Without positions no start time occurs near one.
    RemovePatternPosition(0);
    EXPECT_EQ(PatternCount(), 0);
    // The loop ended with the reversed setting, which would turn the expected refusal into a pass.
    gFilterValues.dontOccur = 0;
    SeqEvent e{};
    e.tick = 1;
    e.status = 0x90;
    // The start-time flag is still set from the loop. With no position left there is nothing to be
    // near, so even the first tick of a bar is refused.
    EXPECT_FALSE(SelectionFilterAccepts(&e));
}

TEST_F(Filter, FirstNOfEveryMCountsTheNotesOfTheSelection)
{
    // The count starts with the sweep's first note and begins again after m notes: 2 of 3 over
    // eight notes takes 0, 1, then 3, 4, then 6, 7. With m at 0 it does not begin again, so only
    // the first n are taken.
    struct Case {
        SInt32 n, m;
        std::vector<int> selected;
    };
    const Case cases[] = {
        {1, 3, {0, 3, 6}},
        {2, 3, {0, 1, 3, 4, 6, 7}},
        {1, 0, {0}},
        {0, 2, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<Note> notes;
        // Starts at 100, 300 and so on up to 1500, each 50 ticks long, so the notes do not overlap
        // and their order is plain.
        for (int i = 0; i < 8; ++i) notes.push_back({100 + 200 * i, 64, 50});
        Put(notes);
        gFilterValues.firstN = c.n;
        gFilterValues.everyM = c.m;
        Use(kFilterFirstOfEvery);
        // The result depends on how many notes came before, so it is checked through a whole sweep
        // and not by asking about single notes.
        SelectAll();
        EXPECT_EQ(SelectedIndexes(), c.selected) << c.n << " of " << c.m;
    }
}

TEST_F(Filter, AnEditTakesOnlyTheNotesTheFilterNamesAndUndoGivesThemBack)
{
    // Velocities 60 and 100 lie within 50 to 110, so only the notes at index 1 and 2 are taken.
    Put({{100, 20, 50}, {300, 60, 50}, {500, 100, 50}, {700, 120, 50}});
    gFilterValues.lowVelocity = 50;
    gFilterValues.highVelocity = 110;
    Use(kFilterVelocities);
    SelectAll();
    EXPECT_EQ(SelectedIndexes(), (std::vector<int>{1, 2}));
    // Removes the selected notes; the two outside the range must stay.
    DoEditMenuCommand(8);
    // Velocities reads through gCurrentTrack, so the section and track are selected again after
    // the edit and again after the undo.
    SelectSection(0);
    SelectEditTrack(0);
    EXPECT_EQ(Velocities(), (std::vector<int>{20, 120}));
    DoEditMenuCommand(1);
    SelectSection(0);
    SelectEditTrack(0);
    EXPECT_EQ(Velocities(), (std::vector<int>{20, 60, 100, 120}));

    // Switched off, the same selection takes every note; on again, the same filter is back.
    ToggleSelectionFilter();
    EXPECT_FALSE(IsSelectionFilterOn());
    SelectAll();
    EXPECT_EQ(SelectedIndexes(), (std::vector<int>{0, 1, 2, 3}));
    // Switching off keeps the values and flags, so the velocity range need not be set again.
    ToggleSelectionFilter();
    SelectAll();
    EXPECT_EQ(SelectedIndexes(), (std::vector<int>{1, 2}));
}

TEST_F(Filter, PresetsAreStoredReplacedRemovedAndListedByName)
{
    OpenForkWithPattern();
    gFilterValues.lowVelocity = 30;
    SetSelectionFilterFlags(kFilterVelocities);
    ASSERT_EQ(SaveFilterPreset("soft"), noErr);
    gFilterValues.lowVelocity = 90;
    ASSERT_EQ(SaveFilterPreset("Loud"), noErr);
    gFilterValues.lowVelocity = 100;
    SetSelectionFilterFlags(kFilterVelocities | kFilterRandom);
    ASSERT_EQ(SaveFilterPreset("soft"), noErr);  // replaces the first "soft"
    // The names come sorted, not in the order they were saved.
    EXPECT_EQ(FilterPresetNames(), (std::vector<std::string>{"Loud", "soft"}));
    ASSERT_TRUE(UsePrefsResFile());
    // Count1Resources looks only in the current resource file, so the preferences file has to be
    // current here, and the program's own file is made current again straight after. Three saves
    // under two names must leave two resources.
    EXPECT_EQ(Count1Resources(FourCharCode("RSFd")), 2);
    UseAppResFile();

    // The live values are wiped first, so what is found after choosing can only come from the
    // preset.
    gFilterValues = SelectionFilterValues{};
    SetSelectionFilterFlags(0);
    ASSERT_TRUE(ChooseFilterPreset("soft"));
    EXPECT_EQ(gFilterValues.lowVelocity, 100);
    EXPECT_EQ(gSelectionFilterFlags, kFilterVelocities | kFilterRandom);
    // The pattern is stored with the preset too, not only the values and flags.
    EXPECT_EQ(PatternCount(), 1);

    // The file keeps them across a close (read back big-endian through the resource filter).
    ClosePrefsFiles();
    ASSERT_TRUE(ChooseFilterPreset("Loud"));
    EXPECT_EQ(gFilterValues.lowVelocity, 90);
    EXPECT_EQ(gLastFilterPreset, "Loud");

    ASSERT_EQ(RemoveFilterPreset("Loud"), noErr);
    EXPECT_EQ(FilterPresetNames(), (std::vector<std::string>{"soft"}));
    // Loud was the last preset used, so removing it must clear the remembered name as well.
    EXPECT_TRUE(gLastFilterPreset.empty());
    EXPECT_FALSE(ChooseFilterPreset("Loud"));

    // A damaged preset does not load and leaves the list.
    ASSERT_TRUE(UsePrefsResFile());
    Handle bad = NewHandleClear(20);
    // The name is a Pascal string with its length as an escape. The literal is in two parts
    // because b, a and d are hex digits and would otherwise be read as part of the escape.
    AddResource(bad, FourCharCode("RSFd"), 500, reinterpret_cast<ConstStr255Param>("\x03" "bad"));
    // Written while it still belongs to the resource file. Detaching then hands the memory to the
    // test, and only after that may it be disposed as an ordinary handle.
    WriteResource(bad);
    DetachResource(bad);
    DisposeHandle(bad);
    UseAppResFile();
    EXPECT_FALSE(ChooseFilterPreset("bad"));
    EXPECT_EQ(FilterPresetNames(), (std::vector<std::string>{"soft"}));
    ClosePrefsFiles();
    CloseResFile(gAppResFile);
}

TEST_F(Filter, TheLastPresetUsedIsChosenAgainAtTheNextStart)
{
    OpenForkWithPattern();
    gFilterValues.lowVelocity = 90;
    SetSelectionFilterFlags(kFilterVelocities);
    ASSERT_EQ(SaveFilterPreset("Loud"), noErr);
    gFilterValues.lowVelocity = 20;
    ASSERT_EQ(SaveFilterPreset("Soft"), noErr);
    // Soft was saved last but Loud is chosen last, so the later check tells the two apart.
    ASSERT_TRUE(ChooseFilterPreset("Loud"));

    // A new run: the values start from nothing, the preferences are read again.
    ClosePrefsFiles();
    // Forgets the name in memory, so that it can come back only from the preferences file.
    gLastFilterPreset.clear();
    gFilterValues = SelectionFilterValues{};
    SetSelectionFilterFlags(0);
    LoadLastFilterPreset();
    EXPECT_EQ(gLastFilterPreset, "Loud");
    EXPECT_EQ(gFilterValues.lowVelocity, 90);
    EXPECT_EQ(gSelectionFilterFlags, kFilterVelocities);

    // A preset removed in another run is not chosen, and its name is forgotten.
    ASSERT_TRUE(UsePrefsResFile());
    // Only the handle is needed to remove the resource, so its data is not read in. The setting is
    // global and is put back right after the lookup.
    SetResLoad(false);
    Handle loud = Get1NamedResource(FourCharCode("RSFd"), reinterpret_cast<ConstStr255Param>("\x04" "Loud"));
    SetResLoad(true);
    ASSERT_NE(loud, nullptr);
    // Removed through the Resource Manager and not with RemoveFilterPreset, which would also
    // forget the name. The stored name must still point at a preset that is gone.
    RemoveResource(loud);
    DisposeHandle(loud);
    // Writes the removal to the file, so that the reopened preferences no longer hold the preset.
    UpdateResFile(gPrefsResFile);
    UseAppResFile();
    ClosePrefsFiles();
    LoadLastFilterPreset();
    EXPECT_TRUE(gLastFilterPreset.empty());
    ASSERT_TRUE(UsePrefsResFile());
    // The stored name has to be gone from the file too, not just from memory.
    EXPECT_EQ(Get1Resource(FourCharCode("STR "), 523), nullptr);
    UseAppResFile();
    ClosePrefsFiles();
    CloseResFile(gAppResFile);
}

namespace {

std::function<void(HWND)> gAnswer;
void Answer(HWND dialog, UINT id, void*)
{
    EXPECT_EQ(id, 523u);
    gAnswer(dialog);
}

}  // namespace

TEST_F(Filter, TheDialogKeepsNothingOnCancelAndOkAssignsTheFilter)
{
    velto::win32::UseHeadlessDisplay();
    ASSERT_EQ(RegisterResourceFlippers(), noErr);
    gAppResFile = OpenProgramForkCopy();
    ASSERT_NE(gAppResFile, kResFileNotOpened);
    velto::win32::SetModalDialogHook(Answer, nullptr);
    SetSelectionFilterFlags(0);
    const SInt32 beat = gFilterBeatLength;
    // One note on each of the first three beats, so the captured pattern has three positions.
    Put({{1, 64, 10}, {1 + beat, 64, 10}, {1 + 2 * beat, 64, 10}});
    SetTimeSelection(1, 1 + gFilterBarLength);
    ASSERT_EQ(CapturePatternFromBar(), noErr);
    ASSERT_EQ(PatternCount(), 3);

    // Setup captures a new pattern from a bar with one note; Cancel puts the three back.
    SetTimeSelection(1, beat / 2);
    // The selection now ends half a beat in and covers only the first note. Item 29 therefore
    // shows 1, which proves that the capture is done before the dialog appears.
    gAnswer = [](HWND d) {
        EXPECT_EQ(GetDlgItemInt(d, 29, nullptr, FALSE), 1u);
        char title[128] = "";
        GetWindowTextA(d, title, sizeof title);
        EXPECT_STREQ(title, "Selection Filter: Setup");
        // Switches on the velocity test. After Cancel the flags must be 0 again, along with the
        // old pattern.
        SendDlgItemMessageA(d, 4, BM_CLICK, 0, 0);
        SendDlgItemMessageA(d, IDCANCEL, BM_CLICK, 0, 0);
    };
    SelectionFilterMenuCommand(true);
    EXPECT_EQ(PatternCount(), 3);
    EXPECT_EQ(gSelectionFilterFlags, 0);
    EXPECT_FALSE(IsSelectionFilterOn());

    // Edit keeps the pattern; OK takes the velocity range and Setup's OK turns the filter on.
    gAnswer = [](HWND d) {
        // The selection still covers one note, yet the count is 3: opened for editing, the dialog
        // does not capture.
        EXPECT_EQ(GetDlgItemInt(d, 29, nullptr, FALSE), 3u);
        SendDlgItemMessageA(d, 4, BM_CLICK, 0, 0);
        SetDlgItemInt(d, 8, 60, FALSE);
        SetDlgItemInt(d, 9, 70, FALSE);
        SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0);
    };
    SelectionFilterMenuCommand(false);
    EXPECT_EQ(PatternCount(), 3);
    EXPECT_EQ(gSelectionFilterFlags, kFilterVelocities);
    EXPECT_EQ(gFilterValues.lowVelocity, 60);
    EXPECT_EQ(gFilterValues.highVelocity, 70);
    // OK in the edit form stores the test and its range but leaves the filter switched off; it
    // takes OK in the setup form to turn it on.
    EXPECT_FALSE(IsSelectionFilterOn());
    gAnswer = [](HWND d) { SendDlgItemMessageA(d, IDOK, BM_CLICK, 0, 0); };
    SelectionFilterMenuCommand(true);
    EXPECT_TRUE(IsSelectionFilterOn());
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    CloseResFile(gAppResFile);
}

TEST_F(Filter, TheSweepTakesEventsOfTheSelectionAndNotesSoundingIntoIt)
{
    // Notes at 100 (sounding to 400), 500 and 900; a controller at 300 and one at 950.
    Put({{100, 64, 300}, {500, 64, 50}, {900, 64, 50}});
    ASSERT_EQ(InsertShortEvent(0xB0, 300, 0, 7, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 950, 0, 7, 2), noErr);
    // Like Notes, but it takes events of all kinds and gives their ticks, so controllers are seen
    // as well.
    const auto selectedTicks = [] {
        std::vector<SInt32> out;
        Handle h = gCurrentTrack->events.get();
        for (UInt32 at = 0; at < static_cast<UInt32>(GetHandleSize(h));) {
            auto* e = reinterpret_cast<SeqEvent*>(*h + at);
            if (e->tick == 0) break;
            if (e->flags & kEventSelected) out.push_back(SInt32(e->tick));
            at += EventSize(e);
        }
        return out;
    };
    // The sweep covers 250 up to but not including 900, so the note at 900 and the controller at
    // 950 stay out in every case.
    struct Case {
        bool onlyInside;
        bool toggle;
        std::vector<SInt32> selected;
    };
    const Case cases[] = {
        {false, false, {100, 300, 500}},  // the note at 100 sounds into [250, 900)
        {true, false, {300, 500}},
        {false, true, {100, 300, 500}},
    };
    for (const Case& c : cases) {
        DeselectAllEvents();
        gEditOptionBits = c.onlyInside ? kEditInSelectionOnly : 0;
        SetTimeSelection(250, 900);
        SelectEventsInSelection(false, AcceptAnyEvent);
        if (c.toggle) {
            // Toggling twice must end where it began: the first pass clears the three selected
            // events, the second takes the same three again, including the note that only sounds
            // into the range.
            SelectEventsInSelection(true, AcceptAnyEvent);
            EXPECT_TRUE(selectedTicks().empty());
            SelectEventsInSelection(true, AcceptAnyEvent);
        }
        EXPECT_EQ(selectedTicks(), c.selected) << c.onlyInside << c.toggle;
    }
    gEditOptionBits = 0;

    // The selection grows from the selected events: from the first one's tick to the last one's end.
    SetTimeSelection(600, 700);
    SelectionFromSelectedEvents(false);
    EXPECT_EQ(SInt32(gSelectionStart.tick), 100);
    // The last selected event starts at 500 and lasts 50 ticks.
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 550);
    SetTimeSelection(50, 60);
    // With true the old selection is kept and widened: its start at 50 stays, and its end moves
    // from 60 to 550.
    SelectionFromSelectedEvents(true);
    EXPECT_EQ(SInt32(gSelectionStart.tick), 50);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 550);
}

TEST_F(Filter, EventEndsAndClicksOnEvents)
{
    SeqEvent note{}, zero{}, control{};
    note.tick = zero.tick = 100;
    note.status = zero.status = 0x90;
    SetNoteDuration(&note, 0x20000);  // past 16 bits
    SetNoteDuration(&zero, 0);
    control.tick = 100;
    control.status = 0xB0;
    EXPECT_EQ(EventEndTick(&note), 100 + 0x20000);
    // A note without length and a controller still take up one tick, so an event's end always lies
    // after its start in these cases.
    EXPECT_EQ(EventEndTick(&zero), 101);
    EXPECT_EQ(EventEndTick(&control), 101);

    // A click selects an unselected note (growing the selection and key range), deselects a
    // selected one only with mode bit 0, and with bit 3 also takes the controllers under it.
    Put({{100, 64, 200}});
    ASSERT_EQ(InsertShortEvent(0xB0, 150, 0, 7, 1), noErr);
    ASSERT_EQ(InsertShortEvent(0xB0, 400, 0, 7, 2), noErr);
    // Fetched after both insertions, since an insertion may move the event block and leave the
    // pointer behind.
    SeqEvent* first = Notes()[0];
    // Set beforehand so that the click has something to clear; a plain selected event has neither
    // of these bits.
    first->flags |= 0x0C;
    // Lies wholly inside the note, so both ends have to move: the start back to 100 and the end on
    // to 100 + 200 = 300. The key range of 70 alone must likewise reach down to the note's 60.
    SetTimeSelection(120, 130);
    gSelectionLowKey = gSelectionHighKey = 70;
    EXPECT_EQ(ClickSelectEvent(first, 0x2 | 0x8, true), 2);
    EXPECT_EQ(first->flags & 0x0C, 0);
    EXPECT_TRUE(IsEventPlainSelected(first));
    EXPECT_EQ(SInt32(gSelectionStart.tick), 100);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 300);
    EXPECT_EQ(gSelectionLowKey, 60);
    EXPECT_EQ(gSelectionHighKey, 70);
    auto* after = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(first) + EventSize(first));
    EXPECT_TRUE(after->flags & kEventSelected);  // the controller at 150
    // The controller at 400 comes after the note's end at 300, so it is not under the note and
    // stays unselected.
    EXPECT_FALSE(reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(after) + EventSize(after))->flags & kEventSelected);
    // The note is selected by now, and without bit 0 a second click leaves it so.
    EXPECT_EQ(ClickSelectEvent(first, 0x2, false), 0);
    EXPECT_EQ(ClickSelectEvent(first, 0x1, false), 1);
    EXPECT_FALSE(first->flags & kEventSelected);
}
