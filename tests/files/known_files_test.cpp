// Known files: the remembered file of each dialog kind, its record in the preferences, and the
// pickers answered through the file dialog hook.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "songdb/KnownFiles.h"
#include "tests/files/files_test_util.h"
#include "tests/shell/shell_test_util.h"

using namespace files_test;
using velto::win32::FileDialogRequest;

namespace {

// Each test starts with nothing remembered and with the fork from OpenProgramForkCopy as
// gAppResFile. Answer scripts the dialogs, and asked_ keeps each request so that a test can check
// its title and starting folder.
class KnownFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The remembered files outlast a test, so they are cleared on both sides of it; a leftover
        // would upset the checks that expect KnownFile to give null.
        ForgetKnownFiles();
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
    }
    void TearDown() override
    {
        CloseResFile(fork_);
        // The hook's lambda holds a pointer to this fixture, so it must go before the fixture is
        // destroyed.
        velto::win32::SetFileDialogHook(nullptr);
        ForgetKnownFiles();
    }
    // Answers every dialog with `path` (empty: cancel), keeping what it was asked.
    void Answer(const fs::path& path, DWORD filterIndex = 0)
    {
        // The answer is copied into the hook because the caller's path is often a temporary; only
        // asked_ is reached through the fixture.
        velto::win32::SetFileDialogHook([this, path, filterIndex](const FileDialogRequest& r, std::string* out, DWORD* index) {
            // Recorded before the cancel check, so that cancelled dialogs can be examined too.
            asked_.push_back(r);
            if (path.empty())
                return false;
            *out = path.string();
            *index = filterIndex;
            return true;
        });
    }
    std::vector<FileDialogRequest> asked_;
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(KnownFilesTest, RecordRoundTripAndShortOrOddRecords)
{
    WriteText(Home() / "a/one.bysq", "1");
    fs::create_directories(Home() / "jukebox");
    FSSpec one = SpecOf(Home() / "a/one.bysq");
    FSSpec folder = SpecOf(Home() / "jukebox");
    FSSpec gone = SpecOf(Home() / "a/not-yet.mid");  // a remembered file may be gone since
    ASSERT_EQ(RememberKnownFile(&one, kKnownOpen), noErr);
    ASSERT_EQ(RememberKnownFile(&folder, kKnownJukeboxFolder), noErr);
    ASSERT_EQ(RememberKnownFile(&gone, kKnownArtistPresets), noErr);
    // Kinds run from 0 to 22, so 23 and -1 are the nearest values outside the range on either
    // side.
    EXPECT_EQ(RememberKnownFile(&one, 23), paramErr);
    EXPECT_EQ(RememberKnownFile(&one, -1), paramErr);

    // One entry of 262 bytes for each of the 23 kinds, 6026 bytes in all. EncodeKnownFiles gets
    // only a pointer, so the buffer must hold the whole table.
    std::vector<UInt8> record(23 * 262);
    EncodeKnownFiles(record.data());
    EXPECT_EQ(std::count(record.begin(), record.begin() + 262, 0), 262);  // kind 0 empty

    ForgetKnownFiles();
    DecodeKnownFiles(record.data(), static_cast<Size>(record.size()));
    ASSERT_NE(KnownFile(kKnownOpen), nullptr);
    EXPECT_EQ(PathOf(*KnownFile(kKnownOpen)), PathOf(one));
    EXPECT_EQ(PathOf(*KnownFile(kKnownJukeboxFolder)), PathOf(folder));
    EXPECT_EQ(PathOf(*KnownFile(kKnownArtistPresets)), PathOf(gone));
    EXPECT_EQ(KnownFile(kKnownSaveDocument), nullptr);

    // Only the kinds a shorter record holds come back; a size that is no multiple is ignored.
    ForgetKnownFiles();
    // 1310 bytes hold kinds 0 to 4: kKnownOpen is among them, kKnownJukeboxFolder comes later.
    DecodeKnownFiles(record.data(), 262 * 5);
    EXPECT_NE(KnownFile(kKnownOpen), nullptr);
    EXPECT_EQ(KnownFile(kKnownJukeboxFolder), nullptr);
    ForgetKnownFiles();
    // 1311 bytes are five entries and one byte over; even the five whole entries are then left
    // out.
    DecodeKnownFiles(record.data(), 262 * 5 + 1);
    EXPECT_EQ(KnownFile(kKnownOpen), nullptr);
}

TEST_F(KnownFilesTest, SavedInThePreferencesAndLoadedAgain)
{
    WriteText(Home() / "songs/x.bysq", "x");
    FSSpec x = SpecOf(Home() / "songs/x.bysq");
    ASSERT_EQ(RememberKnownFile(&x, kKnownSaveDocument), noErr);
    ASSERT_EQ(SaveKnownFiles(), noErr);
    ForgetKnownFiles();
    // With the table forgotten and the files closed, LoadKnownFiles has to bring the entry back
    // from what was saved.
    ClosePrefsFiles();
    LoadKnownFiles();
    ASSERT_NE(KnownFile(kKnownSaveDocument), nullptr);
    EXPECT_EQ(PathOf(*KnownFile(kKnownSaveDocument)), PathOf(x));
    // Get1Resource searches the current resource file alone, so the preferences must be made
    // current first and the program's file put back at the end.
    ASSERT_TRUE(UsePrefsResFile());
    Handle h = Get1Resource(FourCharCode("BMID"), kKnownFilesResID);
    ASSERT_NE(h, nullptr);
    // 23 * 262: the record has its full size although only one kind was remembered.
    EXPECT_EQ(GetHandleSize(h), 6026);
    ReleaseResource(h);
    UseAppResFile();
}

TEST_F(KnownFilesTest, PickersStartWhereTheKindLastWas)
{
    WriteText(Home() / "bundles/trip.bndl", "b");
    WriteText(Home() / "midi/groove.mid", "m");
    WriteText(Home() / "songs/s.bysq", "s");
    const OSType types[] = {FourCharCode("BYSQ"), FourCharCode("Midi"), FourCharCode("BNDL"), FourCharCode("****")};
    FSSpec chosen{};

    // A bundle chosen through Open is remembered as the bundle kind's too: the next bundle save
    // starts in its folder. A MIDI file goes under the MIDI import kind.
    Answer(Home() / "bundles/trip.bndl");
    ASSERT_EQ(ChooseFileToOpen(4, types, &chosen, kKnownOpen), noErr);
    EXPECT_EQ(PathOf(chosen), (Home() / "bundles/trip.bndl").string());
    EXPECT_EQ(asked_.back().title, "Open");
    Answer(Home() / "midi/groove.mid");
    ASSERT_EQ(ChooseFileToOpen(4, types, &chosen, kKnownOpen), noErr);
    ASSERT_NE(KnownFile(kKnownImportMidi), nullptr);

    bool wrote = false;
    SaveChoiceContext context;
    context.data = &wrote;
    // The lambda captures nothing and reaches `wrote` through context.data, the pointer the picker
    // hands on to the writer.
    auto writer = [](FSSpec*, SaveChoiceContext* c) -> OSErr {
        *static_cast<bool*>(c->data) = true;
        return noErr;
    };
    // Index 2 answers as if the second file type had been picked, which is why firstType is
    // expected to be false below.
    Answer(Home() / "bundles/copy.bndl", 2);
    const OSType bundle[] = {FourCharCode("BNDL")};
    ASSERT_EQ(ChooseFileToSaveThen(bundle, 1, 9, nullptr, &chosen, nullptr, kKnownSaveBundle, writer, &context), noErr);
    EXPECT_EQ(asked_.back().kind, FileDialogRequest::Save);
    // The MIDI file was opened last, yet the save starts in the bundles folder: the folder goes by
    // kind, not by the latest dialog.
    EXPECT_EQ(asked_.back().initialFolder, (Home() / "bundles").string());
    EXPECT_TRUE(wrote);
    EXPECT_FALSE(context.firstType);

    // Cancelling the save gives -128 and never calls the writer.
    wrote = false;
    Answer({});
    EXPECT_EQ(ChooseFileToSaveThen(bundle, 1, 9, nullptr, &chosen, nullptr, kKnownSaveBundle, writer, &context),
              userCanceledErr);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(ChooseFileToOpen(4, types, &chosen, kKnownOpen), userCanceledErr);
}

TEST_F(KnownFilesTest, FolderPickerRemembersAndCancelKeepsTheOldFolder)
{
    fs::create_directories(Home() / "scan/one");
    fs::create_directories(Home() / "scan/two");
    FSSpec result{};
    Answer(Home() / "scan/one");
    ASSERT_EQ(ChooseFolder(&result, kKnownJukeboxFolder), noErr);
    EXPECT_EQ(asked_.back().kind, FileDialogRequest::Folder);
    EXPECT_EQ(asked_.back().title, "Specify location to scan for Jukebox files");
    // The next time the browser starts in the remembered folder.
    Answer({});
    // A cancelled folder picker gives -4, unlike the file pickers, which give userCanceledErr.
    EXPECT_EQ(ChooseFolder(&result, kKnownJukeboxFolder), -4);
    EXPECT_EQ(asked_.back().initialFolder, (Home() / "scan/one").string());
    ASSERT_NE(KnownFile(kKnownJukeboxFolder), nullptr);
    EXPECT_EQ(PathOf(*KnownFile(kKnownJukeboxFolder)), (Home() / "scan/one").string());
    Answer(Home() / "scan/two");
    ASSERT_EQ(ChooseFolder(&result, kKnownSoundFont), noErr);
    // The title follows the kind passed in, so the same picker shows another text here than for
    // the Jukebox folder.
    EXPECT_EQ(asked_.back().title, "Select VST Plug-ins Path");
}
