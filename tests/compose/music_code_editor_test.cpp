// The Music Code editor, run headless over the program's own templates: the fields of a word
// through the combos, tables made with dialog 811, entries added, deleted and walked through
// the history, and what OK stores in the settings.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorSettings.h"
#include "compose/MusicCodeEditor.h"
#include "compose/MusicCodeTables.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/UserInterfaceHooks.h"
#include "songdb/SongModel.h"
#include "tests/compose/compose_fixture.h"
#include "tests/shell/shell_test_util.h"

namespace {

using Answer = std::function<void(HWND dialog, UINT id)>;
// Passes each modal dialog on to the Answer behind data. SetUp registers the address of answer_
// just once, so Run can put a new function there without setting the hook again.
void Dispatch(HWND dialog, UINT id, void* data) { (*static_cast<Answer*>(data))(dialog, id); }

void Click(HWND window, int item) { SendDlgItemMessageA(window, item, BM_CLICK, 0, 0); }
void Type(HWND window, int item, const char* text) { SetDlgItemTextA(window, item, text); }
// The field is read as 64 bits and then narrowed, so a word with its top bit set comes through
// whole.
UInt32 Word(HWND d, int step) { return static_cast<UInt32>(GetDlgItemInt64(d, kMceFirstStep + step)); }
// CB_SETCURSEL does not notify the parent window, so the CBN_SELCHANGE a user's choice would cause
// is sent by hand. Without it the editor would not learn of the new selection.
void Choose(HWND d, int combo, int index)
{
    SendDlgItemMessageA(d, combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(d, combo)));
}
// Sends the focus notice itself instead of moving the focus. The combos write to the word whose
// field was focused last, so this has to come before Choose when a word is to be changed.
void Focus(HWND d, int step)
{
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(kMceFirstStep + step, EN_SETFOCUS),
                 reinterpret_cast<LPARAM>(GetDlgItem(d, kMceFirstStep + step)));
}
int Count(HWND d, int combo) { return static_cast<int>(SendDlgItemMessageA(d, combo, CB_GETCOUNT, 0, 0)); }

// The alert callback set in SetUp captures nothing, so it reaches this list as a global. SetUp
// empties it, and a test that loops over cases empties it again for each.
std::vector<std::string> gAlerts;

// Fixture that runs the real editor without a user. SetUp opens a copy of the program's resource
// fork and installs the two callbacks, one for alerts and one for modal dialogs; Run then stores a
// script in answer_ and starts the editor, which calls back into that script through Dispatch.
class MusicCodeEditor : public ComposeTest {
protected:
    void SetUp() override
    {
        ComposeTest::SetUp();
        velto::win32::UseHeadlessDisplay();
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        UseResFile(fork_);
        gAlerts.clear();
        // The text is a Pascal string: the first byte is the length and the characters follow it.
        SetErrorDialogProc([](ConstStr255Param t) { gAlerts.emplace_back(reinterpret_cast<const char*>(t + 1), t[0]); });
        velto::win32::SetModalDialogHook(Dispatch, &answer_);
    }
    void TearDown() override
    {
        // The hook holds a pointer to answer_, a member of this fixture, so it has to be removed
        // before the fixture goes away.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        SetErrorDialogProc(nullptr);
        // TearDown also runs when the ASSERT in SetUp has failed, so there may be no fork to
        // close.
        if (fork_ != kResFileNotOpened) CloseResFile(fork_);
        UseResFile(kResFileNotOpened);
        ComposeTest::TearDown();
    }
    // Runs the editor: `act` on it (and `table` on dialog 811), then OK or Cancel.
    bool Run(const std::function<void(HWND)>& act, bool ok, const std::function<void(HWND)>& table = nullptr)
    {
        // act and table are captured by reference, which holds because the script is called only
        // while RunMusicCodeEditor is still running. The next Run replaces the function.
        answer_ = [&, ok](HWND d, UINT id) {
            // Opening the table dialog from within act calls this function again, nested in the
            // first call, and the id tells the two apart. Nothing is clicked here for that dialog,
            // so table has to close it itself.
            if (id == kAddMusicCodeTableId) {
                if (table) table(d);
                return;
            }
            act(d);
            Click(d, ok ? IDOK : IDCANCEL);
        };
        return RunMusicCodeEditor(nullptr);
    }
    Answer answer_;
    ResFileRefNum fork_ = kResFileNotOpened;
};

TEST_F(MusicCodeEditor, ComboIndexesMapToFieldValues)
{
    // Indexes 0 to 37 are the codes themselves. From 38 on 91 is added, so 38 gives 129 and 54
    // gives 145, and the codes between 37 and 129 have no line in the list.
    struct Code {
        int index;
        UInt32 code;
    } codes[] = {{0, 0}, {37, 37}, {38, 129}, {46, 137}, {47, 138}, {53, 144}, {54, 145}};
    for (const Code& c : codes) {
        EXPECT_EQ(EditorCodeOfIndex(c.index), c.code);
        EXPECT_EQ(EditorIndexOfCode(static_cast<UInt8>(c.code)), c.index);
    }
    // The middle of the list is the index less 28, so 2 gives -26 and 54 gives 26. The ends jump
    // to the extremes: -32 and -31 at the start, 31 at the last line.
    struct Amount {
        int index;
        SInt32 amount;
    } amounts[] = {{0, -32}, {1, -31}, {2, -26}, {28, 0}, {54, 26}, {55, 31}};
    for (const Amount& a : amounts) {
        EXPECT_EQ(EditorAmountOfIndex(a.index), a.amount);
        EXPECT_EQ(EditorIndexOfAmount(a.amount), a.index);
    }
    // The last two lines are swapped against their values: index 6 stands for 7 and index 7 for 6.
    const int repeats[] = {0, 1, 2, 3, 4, 5, 7, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(EditorRepeatOfIndex(i), repeats[i]);
}

TEST_F(MusicCodeEditor, TheCombosRewriteTheFocusedWord)
{
    gGeneratorSettings->motifSteps[1] = WithCode(0, 62);
    const bool stored = Run(
        [](HWND d) {
            EXPECT_EQ(Word(d, 1), 62u);
            Focus(d, 1);
            Choose(d, kMceCode + 1, 0);  // "Crescendo"
            Choose(d, kMceCode + 3, 6);  // the list's 7th line: major blues (value 7)
            Choose(d, kMceCode + 6, 22);
            Choose(d, kMceCode, 38);     // "Tie"
            EXPECT_EQ(Count(d, kMceCode + 6), 31);
        },
        true);
    EXPECT_TRUE(stored);
    const UInt32 w = gGeneratorSettings->motifSteps[1];
    EXPECT_EQ(MusicCodeAmount(w), -32);
    // The amount is kept as six bits in two's complement, so -32 is stored as 0x20.
    EXPECT_EQ((w >> 8) & 0x3F, 0x20u);
    EXPECT_EQ(MusicCodeRepeat(w), 7);
    EXPECT_EQ(MusicCodeKind(w), 22);
    EXPECT_EQ(MusicCodeCode(w), 129);
    EXPECT_EQ(gDocumentDirty, 1);
}

TEST_F(MusicCodeEditor, CancelStoresNothing)
{
    gGeneratorSettings->motifSteps[0] = WithCode(0, 60);
    EXPECT_FALSE(Run([](HWND d) { Type(d, kMceFirstStep, "61"); }, false));
    EXPECT_EQ(gGeneratorSettings->motifSteps[0], 60u);
}

TEST_F(MusicCodeEditor, NewTablesTakeTheirWidthStepAndShuffle)
{
    // Only the width and the shuffle box are filled in, so the step of 24 is what the dialog
    // itself offers. Widths 1 and 17 lie just outside the limits and must leave no table behind.
    struct Case {
        const char* width;
        bool shuffle;
        bool made;
        SInt16 step;
    } cases[] = {
        {"5", true, true, 24},                                    // an odd width: no shuffle bit
        {"4", true, true, static_cast<SInt16>(24 | 0x8000)},
        {"16", false, true, 24},
        {"1", false, false, 0},
        {"17", true, false, 0},
    };
    for (const Case& c : cases) {
        ClearMusicCodeTables();
        gAlerts.clear();
        bool stayedOpen = false;
        Run(
            [](HWND d) {
                const int items = Count(d, kMceTable);
                // The last line of the list opens the table dialog, so the function below runs
                // before this call returns.
                Choose(d, kMceTable, items - 1);  // "Add Table..."
            },
            true,
            [&](HWND t) {
                Type(t, 3, c.width);
                SetDlgItemCheck(t, 6, c.shuffle);
                Click(t, IDOK);
                // Read right after OK: a refused width has to leave the dialog up, and then Cancel
                // is needed to get back to the editor.
                stayedOpen = IsWindow(t) && IsWindowVisible(t);
                if (!c.made) Click(t, IDCANCEL);
            });
        ASSERT_EQ(gMusicCodeTables.size(), c.made ? 1u : 0u) << c.width;
        if (c.made) {
            EXPECT_EQ(gMusicCodeTables[0]->width, std::atoi(c.width));
            EXPECT_EQ(gMusicCodeTables[0]->step, c.step) << "an eighth triplet is 24/72 of a quarter";
            EXPECT_TRUE(gAlerts.empty());
            // The new table is the motif's.
            EXPECT_EQ(MusicCodeCode(gGeneratorSettings->motifWord), 145);
        } else {
            ASSERT_EQ(gAlerts.size(), 1u);
            EXPECT_EQ(gAlerts[0], "The number of entries must be bettwen 2 and 16");
            EXPECT_TRUE(stayedOpen);
        }
    }
}

TEST_F(MusicCodeEditor, EntriesAreAddedDeletedAndWalkedBackAndForth)
{
    MusicCodeTable* t = AddMusicCodeTable(3, 9, false);
    ASSERT_NE(t, nullptr);
    gGeneratorSettings->motifWord = WithCode(0, 145);
    // Cleared here so that the check at the end shows the work on entries setting it again.
    SetPresetsModified(false);
    std::vector<UInt32> seen;
    Run(
        [&](HWND d) {
            Type(d, kMcePitch, "0");
            for (UInt32 k = 0; k < 3; ++k) {
                // Entry k starts at 60 + k: 60 61 62, then 61 62 63, then 62 63 64. The first word
                // alone thus tells which entry is shown.
                for (int i = 0; i < 3; ++i) Type(d, kMceFirstStep + i, std::to_string(60 + k + static_cast<UInt32>(i)).c_str());
                Click(d, kMceAdd);
            }
            EXPECT_EQ(GetDlgItemSigned(d, kMceEntryCount), 3);
            EXPECT_EQ(GetDlgItemSigned(d, kMceTotal), 3);
            // Viewed: entries 1, 2, 3 in turn.
            for (const char* n : {"1", "2", "3"}) Type(d, kMceEntry, n);
            // From entry 3, two steps back show 61 and 60, and two steps forward show 61 and 62.
            // That is the newest place, so Forward is then disabled.
            Click(d, kMceBack);
            seen.push_back(Word(d, 0));
            Click(d, kMceBack);
            seen.push_back(Word(d, 0));
            Click(d, kMceForward);
            seen.push_back(Word(d, 0));
            Click(d, kMceForward);
            seen.push_back(Word(d, 0));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kMceForward)));
            // Rotating the shown words by one.
            Type(d, kMceRotateCount, "1");
            Click(d, kMceRotate);
            // The last word moves to the front: 62 63 64 becomes 64 62 63. Only the fields change,
            // as entry 3 still begins with 62 in the table afterwards.
            EXPECT_EQ(Word(d, 0), 64u);
            EXPECT_EQ(Word(d, 1), 62u);
            Type(d, kMceEntry, "2");
            Click(d, kMceDelete);
        },
        false);
    EXPECT_EQ(seen, (std::vector<UInt32>{61, 60, 61, 62}));
    // Deleting marks the first word of the entry and keeps its place, so the count stays 3 and
    // entry 3 keeps its number. All this is in the table although the editor was cancelled: adding
    // and deleting do not wait for OK.
    ASSERT_EQ(ListCount(t->lists[0]), 3);
    EXPECT_EQ(MusicCodeCode(MusicCodeEntryAt(t->lists[0], 3, 1, nullptr)[0]), kDeletedEntry);
    EXPECT_EQ(MusicCodeCode(MusicCodeEntryAt(t->lists[0], 3, 2, nullptr)[0]), 62);
    EXPECT_TRUE(PresetsModified());
}

TEST_F(MusicCodeEditor, OkStoresTheKeyVelocityRows)
{
    GeneratorSettings& g = *gGeneratorSettings;
    g.switchModes = 0x02;
    // Limits are stored one higher than shown, which leaves 0 free to mean an empty row. 101 is
    // shown as 100, and the 36 typed below is stored as 37.
    g.switchLow[1] = 101;  // velocity 100..
    g.switchHigh[1] = 121;
    Run(
        [](HWND d) {
            EXPECT_EQ(GetDlgItemSigned(d, 70), 100);
            EXPECT_EQ(GetDlgItemSigned(d, 78), 120);
            // Row 2 goes by velocity, as bit 1 of switchModes says, and so has an upper limit to
            // edit. Row 1 goes by key and its upper field is disabled.
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 78)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 77)));
            Type(d, 69, "36");  // row 1 by key, a number
            Type(d, 70, "");    // row 2 emptied
        },
        true);
    EXPECT_EQ(g.switchLow[0], 37);
    // Emptying the lower field clears the whole row, the upper limit included.
    EXPECT_EQ(g.switchLow[1], 0);
    EXPECT_EQ(g.switchHigh[1], 0);
    EXPECT_EQ(g.switchModes & 0x01, 0);
}

TEST(EditorHistoryTest, BackAndForwardReturnThroughThePlaces)
{
    EditorHistory h;
    EXPECT_FALSE(CanGoBack(h));
    PushEditorHistory(h, {0, 1, 0});
    PushEditorHistory(h, {0, 1, 0});  // the current one again: not added
    PushEditorHistory(h, {0, 1, 1});
    PushEditorHistory(h, {1, 3, 7});
    ASSERT_EQ(h.places.size(), 3u);
    EXPECT_TRUE(CanGoBack(h));
    EXPECT_FALSE(CanGoForward(h));
    // Stands in for going back to the first place. The push then drops the two places after it and
    // adds one, which leaves 2.
    h.current = 0;
    PushEditorHistory(h, {2, 0, 0});  // a new place drops those ahead
    EXPECT_EQ(h.places.size(), 2u);
    EXPECT_FALSE(CanGoForward(h));
}

}  // namespace

namespace {

TEST_F(MusicCodeEditor, ReferencesAndExtensionCandidatesNameTheirEntries)
{
    MusicCodeTable* callee = AddMusicCodeTable(3, 9, false);
    MusicCodeTable* caller = AddMusicCodeTable(4, 9, false);
    ASSERT_TRUE(callee && caller);
    // A list starts with its number of entries, followed by the words of each, here two entries of
    // three words.
    callee->lists[7] = {2, 67, 71, 74, 67, 69, 71};
    // Entry 1 of the caller's C list calls entry 2 of the callee's G list; entry 2 calls at random.
    caller->lists[0] = {2, 60, 145, 7, 1, 60, 145, WithVelocity(7, 1), 1};
    const std::vector<EditorPlace> refs = EntryReferences(0, 7, 1);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0], (EditorPlace{1, 0, 0}));
    EXPECT_TRUE(EntryReferences(0, 7, 0).empty());
    // Places count from 0 while the label counts entries from 1, so entry 0 reads as Entry 1. The
    // pitch is shown as it is.
    EXPECT_EQ(PlaceLabel(refs[0]), "4 8th Notes:Pitch 0:Entry 1");
    const UInt32 played[] = {67};
    const std::vector<EditorPlace> ext = ExtensionPlaces(*callee, played, 1);
    // Both entries of the G list begin with the 67 already played, so both can continue it.
    ASSERT_EQ(ext.size(), 2u);
    EXPECT_EQ(ext[0], (EditorPlace{0, 7, 0}));
    EXPECT_EQ(ext[1], (EditorPlace{0, 7, 1}));
    // The editor shows the reference count of the shown entry.
    gGeneratorSettings->motifWord = WithCode(0, 145);
    Run(
        [](HWND d) {
            Type(d, kMcePitch, "7");
            Type(d, kMceEntry, "2");
            EXPECT_EQ(GetDlgItemString(d, kMceReferenceCount), "1");
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kMceReferences)));
            Type(d, kMceEntry, "1");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kMceReferences)));
        },
        false);
}

}  // namespace

namespace {

TEST_F(MusicCodeEditor, FindAndInPlaceEditWorkOnTheEntryOfTheFields)
{
    MusicCodeTable* t = AddMusicCodeTable(2, 9, false);
    ASSERT_NE(t, nullptr);
    // Three entries of two words. The 64 and 65 typed below match the second, and Find puts its
    // number into the entry field.
    t->lists[0] = {3, 60, 62, 64, 65, 67, 69};
    gGeneratorSettings->motifWord = WithCode(0, 145);
    Run(
        [](HWND d) {
            Type(d, kMcePitch, "0");
            Type(d, kMceFirstStep, "64");
            Type(d, kMceFirstStep + 1, "65");
            Click(d, kMceFind);
            EXPECT_EQ(GetDlgItemSigned(d, kMceEntry), 2);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, kMceOutOfRange)));
            // Edited in place: a field chosen goes into entry 2 at once.
            Click(d, kMceInPlace);
            Focus(d, 1);
            Choose(d, kMceCode + 6, 15);  // "Tremolo Picking"
            // The list has only three entries, so the notice that was hidden after the first
            // search must now show.
            Type(d, kMceEntry, "9");
            Click(d, kMceFind);
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, kMceOutOfRange)));
        },
        false);
    // The kind has gone into the second word of entry 2 in spite of Cancel. The word keeps its
    // code 65, and the same word of entry 1 is untouched.
    EXPECT_EQ(MusicCodeKind(MusicCodeEntryAt(t->lists[0], 2, 1, nullptr)[1]), 15);
    EXPECT_EQ(MusicCodeCode(MusicCodeEntryAt(t->lists[0], 2, 1, nullptr)[1]), 65);
    EXPECT_EQ(MusicCodeKind(MusicCodeEntryAt(t->lists[0], 2, 0, nullptr)[1]), 0);
}

}  // namespace
