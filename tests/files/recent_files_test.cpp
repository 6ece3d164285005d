// Recent files: the order of a list, the texts and commands of its submenu, the Clear Recents
// prompt, and the records in the preferences fork across a restart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/Preferences.h"
#include "shell/RecentFiles.h"
#include "tests/files/files_test_util.h"
#include "tests/shell/shell_test_util.h"

using namespace files_test;

namespace {

// Checks the recent-file lists by adding real files and reading the lists, the submenu and the
// preferences fork back. The lists are globals shared by the tests, so they are emptied before and
// after each one. A test fills a list through Add, runs the call it is about, and compares Paths
// for the list's order or Items for the menu's texts. The preferences test also empties the lists
// and closes the fork between saving and loading, so that what comes back was read from the stored
// records.
class RecentFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        ForgetRecentFiles();
        fork_ = OpenProgramForkCopy();
        // A failure here leaves SetUp before gAppResFile is set; the test body is then skipped,
        // but TearDown still runs.
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
    }
    void TearDown() override
    {
        // The hook's data may point at a local of the test body, which is gone by now.
        velto::win32::SetModalDialogHook(nullptr, nullptr);
        ForgetRecentFiles();
        ClosePrefsFiles();
        CloseResFile(fork_);
    }
    // Makes a file and puts it first in the list.
    fs::path Add(const std::string& name, RecentList* list = &gRecentDocuments)
    {
        const fs::path path = Home() / "songs" / name;
        // The file is written first, so that the list entry is made from a file that exists.
        WriteText(path, "x");
        FSSpec spec = SpecOf(path);
        AddRecentFile(&spec, list, nullptr);
        return path;
    }
    // The paths of the list, first to last.
    static std::vector<std::string> Paths(RecentList* list = &gRecentDocuments)
    {
        std::vector<std::string> out;
        for (SInt32 i = 0; i < RecentEntryCount(list); ++i) {
            FSSpec spec{};
            // An entry that cannot be found gives an empty string and keeps its place, so indexes
            // here match those of the list.
            out.push_back(GetRecentEntryName(RecentEntryAt(list, i), nullptr, &spec, nullptr, false) ? PathOf(spec) : "");
        }
        return out;
    }
    static std::vector<std::string> Items(HMENU menu, int from)
    {
        std::vector<std::string> out;
        for (int i = from; i < GetMenuItemCount(menu); ++i) {
            // Cleared for each item, so a text that cannot be read comes out empty instead of
            // repeating the previous one.
            char text[300] = "";
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            out.push_back(text);
        }
        return out;
    }
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(RecentFilesTest, AFileComesFirstOnceAndAFullListDropsTheLeastRecent)
{
    // The declarations run left to right: a is the oldest and d the newest.
    const fs::path a = Add("a.bysq"), b = Add("b.bysq"), c = Add("c.bysq"), d = Add("d.bysq");
    EXPECT_EQ(Paths(), (std::vector<std::string>{d, c, b, a}));
    // Entry 3 again: it moves to the front and the list keeps its length.
    Add("a.bysq");
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, d, c, b}));
    // A spec without a name matches nothing and adds nothing.
    FSSpec none{};
    AddRecentFile(&none, &gRecentDocuments, nullptr);
    EXPECT_EQ(RecentEntryCount(&gRecentDocuments), 4);

    // With the four already there this makes 79 additions to a list that holds 75, so b, c, d and
    // a drop off the end in that order.
    for (int i = 0; i < 75; ++i)
        Add("full" + std::to_string(i) + ".bysq");
    ASSERT_EQ(RecentEntryCount(&gRecentDocuments), 75);
    EXPECT_EQ(Paths().front(), (Home() / "songs/full74.bysq").string());
    // The four first files went, least recent first; the 75 newest stay.
    EXPECT_EQ(Paths().back(), (Home() / "songs/full0.bysq").string());
    // One more on the full list: full0 drops out and full1 becomes the last.
    const fs::path fresh = Add("fresh.bysq");
    EXPECT_EQ(RecentEntryCount(&gRecentDocuments), 75);
    EXPECT_EQ(Paths().front(), fresh.string());
    EXPECT_EQ(Paths().back(), (Home() / "songs/full1.bysq").string());
    // The lists are apart from each other.
    EXPECT_EQ(RecentEntryCount(&gRecentMidiFiles), 0);
}

TEST_F(RecentFilesTest, MenuTextsShowBundleAndStationeryExtensionsOnly)
{
    struct Case {
        const char* name;
        const char* shown;
    };
    // Where an extension is hidden only the last one goes: "a.b.wav" gives "a.b", and ".hidden"
    // leaves nothing. A name without a dot gains one when the flag is true, and stays as it is
    // when the flag is false.
    const Case cases[] = {
        {"Song.msd", "Song.msd"},   {"Song.bysq", "Song"},     {"Trip.BNDL", "Trip.BNDL"}, {"Plain", "Plain."},
        {"Groove.mid", "Groove"},   {"Tour.ms", "Tour.ms"},    {"a.b.wav", "a.b"},         {".hidden", ""},
    };
    for (const Case& c : cases) {
        Str255 name, text;
        // A Str255 holds its length in the first byte and its characters after it, without a
        // terminator.
        name[0] = static_cast<UInt8>(std::strlen(c.name));
        std::memcpy(name + 1, c.name, name[0]);
        RecentMenuText(name, true, text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), c.shown) << c.name;
    }
    Str255 name = "\5Plain", text;
    RecentMenuText(name, false, text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Plain");
}

TEST_F(RecentFilesTest, TheSubmenuListsTheFilesThatAreStillThereWithTheirCommands)
{
    Add("Gone.bysq");
    Add("Tom & Jerry.bysq");
    const fs::path moved = Add("Moved.bysq");
    Add("Stay.msd");
    fs::remove(Home() / "songs/Gone.bysq");
    fs::rename(moved, Home() / "Moved.bysq");  // the alias finds it where it went
    HMENU menu = CreatePopupMenu();
    for (const char* t : {"Open...", "-", "Clear Recents...", "-"})
        AppendMenuItemLiteral(menu, t);
    gRecentDocuments.resolveMark = 0;
    BuildRecentMenu(&gRecentDocuments, menu, 4, true);
    // The newest comes first. An ampersand is doubled because a menu takes a single one as the
    // mark of an underlined letter.
    EXPECT_EQ(Items(menu, 4), (std::vector<std::string>{"Stay.msd", "Moved", "Tom && Jerry"}));
    // The command follows the position: item 4 has 6004, item 5 has 6005, item 6 has 6006.
    for (UINT i = 0; i < 3; ++i)
        EXPECT_EQ(GetMenuItemID(menu, static_cast<int>(4 + i)), 6004 + i);
    // The gone file left the list; the moved one is listed at its new place.
    EXPECT_EQ(RecentEntryCount(&gRecentDocuments), 3);
    EXPECT_EQ(Paths()[1], (Home() / "Moved.bysq").string());
    // A rebuild starts again from the position: nothing is listed twice.
    BuildRecentMenu(&gRecentDocuments, menu, 4, true);
    // Four fixed items and three files; files listed twice would make ten.
    EXPECT_EQ(GetMenuItemCount(menu), 7);
    DestroyMenu(menu);
}

TEST_F(RecentFilesTest, ChoosingAFileThatIsGoneRemovesItWithABeep)
{
    Add("a.bysq");
    const fs::path b = Add("b.bysq");
    fs::remove(b);
    // The count runs on from earlier beeps, so only the difference tells.
    const int beeps = velto::win32::BeepCount();
    // The first file item is the newest entry, b, whose file was just deleted.
    RecentMenuCommand(&gRecentDocuments, kFirstRecentItem, 2, true);
    EXPECT_EQ(velto::win32::BeepCount(), beeps + 1);
    EXPECT_EQ(Paths(), (std::vector<std::string>{(Home() / "songs/a.bysq").string()}));
}

TEST_F(RecentFilesTest, ClearRecentsAsksAndOnlyYesEmptiesTheList)
{
    Add("a.bysq");
    Add("b.bysq");
    // Shared with the dialog hook: the test sets the button to press, and the hook fills in how
    // often it was asked and the prompt it saw.
    struct Answer {
        int button;  // 0: Escape
        int asked = 0;
        std::string text;
    } answer{1};
    velto::win32::SetModalDialogHook(
        [](HWND dialog, UINT id, void* data) {
            auto* a = static_cast<Answer*>(data);
            // Counted before the id is checked, so an unexpected dialog would also upset the
            // totals below.
            ++a->asked;
            char text[200] = "";
            GetDlgItemTextA(dialog, 4, text, sizeof text);
            a->text = text;
            if (id != kClearRecentsDialogId) return;
            if (a->button) SendMessageA(GetDlgItem(dialog, a->button), BM_CLICK, 0, 0);
            else SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        },
        &answer);
    // Item 3, counted from one, is Clear Recents..., below Open... and a separator.
    RecentMenuCommand(&gRecentDocuments, 3, 2, true);
    EXPECT_EQ(answer.asked, 1);
    EXPECT_EQ(answer.text, "Are you sure you want to clear these recent items?");
    EXPECT_EQ(RecentEntryCount(&gRecentDocuments), 2);
    answer.button = 0;
    RecentMenuCommand(&gRecentDocuments, 3, 2, true);
    EXPECT_EQ(RecentEntryCount(&gRecentDocuments), 2) << "Escape keeps the list";
    answer.button = kClearRecentsYes;
    RecentMenuCommand(&gRecentDocuments, 3, 2, true);
    EXPECT_EQ(RecentEntryCount(&gRecentDocuments), 0);
    // An empty list is not asked about.
    RecentMenuCommand(&gRecentDocuments, 3, 2, true);
    // Four commands but three prompts: the last one found the list empty.
    EXPECT_EQ(answer.asked, 3);
}

TEST_F(RecentFilesTest, ListsComeBackFromThePreferencesAndGoneFilesLeaveThem)
{
    const fs::path a = Add("a.bysq"), b = Add("b.bysq"), c = Add("c.bysq");
    const fs::path m = Add("m.mid", &gRecentMidiFiles);
    // The records follow the list's order: c in 6000, b in 6001, a in 6002.
    SaveAllRecentFiles();
    ForgetRecentFiles();
    ClosePrefsFiles();
    fs::remove(b);

    LoadAllRecentFiles();
    EXPECT_EQ(Paths(), (std::vector<std::string>{c, a}));
    EXPECT_EQ(Paths(&gRecentMidiFiles), (std::vector<std::string>{m}));
    // The record of the gone file was taken out of the fork at loading.
    ASSERT_TRUE(UsePrefsResFile());
    // Get1Resource searches the current resource file only, so the preferences must be made
    // current before it and the program's file afterwards.
    EXPECT_EQ(Get1Resource(FourCharCode("BMID"), 6001), nullptr);
    Handle first = Get1Resource(FourCharCode("BMID"), 6002);
    EXPECT_NE(first, nullptr);  // a's record, until the next save
    if (first) ReleaseResource(first);
    UseAppResFile();

    // Saving the shorter list removes the records past its end.
    SaveAllRecentFiles();
    ForgetRecentFiles();
    ClosePrefsFiles();
    ASSERT_TRUE(UsePrefsResFile());
    // Now c is in 6000 and a has moved up to 6001, which leaves 6002 without a record.
    EXPECT_NE(Get1Resource(FourCharCode("BMID"), 6000), nullptr);
    EXPECT_NE(Get1Resource(FourCharCode("BMID"), 6001), nullptr);
    EXPECT_EQ(Get1Resource(FourCharCode("BMID"), 6002), nullptr);
    UseAppResFile();
}

TEST_F(RecentFilesTest, AStoredRecordOfAnyBytesAddsAFileOnlyWhenItFindsOne)
{
    const std::vector<UInt8> junk = {0, 1, 2, 3, 'V', 'L', 'T', 'a', 0xFF, 0xFF};
    EXPECT_FALSE(AddRecentFromStoredAlias(&gRecentDocuments, junk.data(), static_cast<Size>(junk.size())));
    // A length of zero is refused as well, whatever the pointer holds.
    EXPECT_FALSE(AddRecentFromStoredAlias(&gRecentDocuments, junk.data(), 0));
    EXPECT_EQ(RecentEntryCount(&gRecentDocuments), 0);
    const fs::path a = Add("a.bysq", &gRecentAudio);
    RecentEntry* e = RecentEntryAt(&gRecentAudio, 0);
    ASSERT_NE(e->alias, nullptr);
    // The call gets a bare pointer into the handle's block, which must not move while it is in
    // use.
    HLock(e->alias);
    EXPECT_TRUE(AddRecentFromStoredAlias(&gRecentDocuments, *e->alias, GetHandleSize(e->alias)));
    HUnlock(e->alias);
    EXPECT_EQ(Paths(), (std::vector<std::string>{a}));
}
