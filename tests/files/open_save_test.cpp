// Open, Save and Save As through the file dialog hook: round trips, the backup and last-save
// copies, the untitled document, and saves that fail without touching the user's file.

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. The spawned processes below get the test's own
// environment through it.
extern char** environ;

#include "platform/toolbox/MacResources.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/DialogHelpers.h"
#include "shell/FileLayer.h"
#include "shell/MenuCommands.h"
#include "shell/PStrings.h"
#include "shell/ResourceAccess.h"
#include "shell/UserInterfaceHooks.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/DocumentFile.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/files/files_test_util.h"
#include "tests/shell/shell_test_util.h"
#include "tests/songdb/song_builder.h"

using namespace files_test;
using velto::win32::FileDialogRequest;

namespace {

// Gives the current song as the bytes a save would write. The tests compare songs in this form, so
// two songs count as equal when they would be stored alike.
std::vector<UInt8> SongBytes()
{
    std::vector<UInt8> bytes;
    EXPECT_EQ(SaveSongToMemory(&bytes), noErr);
    return bytes;
}

// ReadBytes gives plain char, which may be signed; the conversion wraps modulo 256, so a char of
// -1 becomes 0xFF and the bytes stay the same.
std::vector<UInt8> AsBytes(const std::vector<char>& v) { return std::vector<UInt8>(v.begin(), v.end()); }

// The button AnswerPrompt presses: 1 is Save, 2 Cancel, 3 Don't Save. SetUp does not reset it, so
// a test that depends on the answer has to set it.
SInt16 gPromptAnswer = 2;
int gPrompts = 0;
std::string gPromptReason;
// Stands in for the save-changes dialog. It counts the calls and keeps the reason text, so a test
// can tell whether and why the user would have been asked.
SInt16 AnswerPrompt(ConstStr255Param, ConstStr255Param reason)
{
    ++gPrompts;
    gPromptReason = Text(reason);
    return gPromptAnswer;
}

// Runs the real commands on the global document, with dialogs, prompts and file failures scripted
// through hooks. Each test starts from a reset, untitled, clean song and works in folder_.
class OpenSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        fork_ = OpenProgramForkCopy();
        ASSERT_NE(fork_, kResFileNotOpened);
        gAppResFile = fork_;
        ResetSongForTest();
        MakeDocumentUntitled();
        // Cleared last, so the document counts as clean whatever the two calls above did to the
        // flag.
        gDocumentDirty = 0;
        SetSaveChangesAnswerProc(AnswerPrompt);
        gPrompts = 0;
        folder_ = Home() / "Songs";
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        // The dialog hook points into this fixture, and a failure hook may refer to a test's
        // locals, so neither may outlive the test.
        velto::win32::SetFileDialogHook(nullptr);
        SetFileFailureHook(nullptr);
        SetSaveChangesAnswerProc(nullptr);
        // Puts write permission back in case a test ended with the folder read-only; files could
        // not be removed from it otherwise.
        chmod(folder_.c_str(), 0755);
        CloseResFile(fork_);
    }
    // Every dialog is answered with `path` (empty: cancelled), the filter index given.
    void Answer(const fs::path& path, DWORD filterIndex = 1)
    {
        velto::win32::SetFileDialogHook([this, path, filterIndex](const FileDialogRequest& r, std::string* out, DWORD* index) {
            // The list grows over several Answer calls, so tests that count dialogs from a certain
            // point clear it first.
            asked_.push_back(r);
            if (path.empty())
                return false;
            *out = path.string();
            *index = filterIndex;
            return true;
        });
    }
    // What opening a song file must give: the song as the reader and the rebuild leave it.
    std::vector<UInt8> ExpectedAfterOpen(const std::vector<UInt8>& file)
    {
        // This replaces the current song with the file's, so callers must open or reset the
        // document afterwards. The bytes are taken after RebuildAfterLoad because the rebuild may
        // change the song, and the file's own bytes need not match what an open leaves.
        EXPECT_EQ(ReadSongFromMemory(file.data(), static_cast<Size>(file.size())), noErr);
        RebuildAfterLoad(true);
        return SongBytes();
    }
    std::vector<FileDialogRequest> asked_;
    fs::path folder_;
    ResFileRefNum fork_ = kResFileNotOpened;
};

}  // namespace

TEST_F(OpenSaveTest, SongSavesClosesAndOpensAgainEqual)
{
    BuildRichSong();
    gDocumentDirty = 1;
    // Taken before the save, so that the file is compared with the song as it was when the command
    // started.
    const std::vector<UInt8> song = SongBytes();
    const fs::path path = folder_ / "Rich.bysq";

    // Untitled: Save goes to Save As, which proposes the default document's name.
    Answer(path);
    SaveCommand();
    // Fatal on purpose: the lines below index asked_[0].
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].kind, FileDialogRequest::Save);
    EXPECT_EQ(asked_[0].initialName, kDefaultDocumentName);
    EXPECT_EQ(asked_[0].title, "Save Velto Document as:");
    EXPECT_EQ(gDocumentIOError, noErr);
    EXPECT_EQ(gDocumentDirty, 0);
    ASSERT_TRUE(HasDocumentName());
    EXPECT_EQ(PathOf(gDocumentFile.spec), path.string());
    EXPECT_EQ(Text(gDocumentTitle), path.string());
    const std::vector<UInt8> onDisk = AsBytes(ReadBytes(path));
    EXPECT_EQ(onDisk, song);
    // A first save leaves nothing else in the folder: no backup, no last-save copy, no scratch.
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Rich.bysq"});

    // Worked out before NewDocument, since the helper loads the file into the current song.
    // NewDocument then clears that away, and the match below can come only from OpenCommand.
    const std::vector<UInt8> expected = ExpectedAfterOpen(onDisk);
    NewDocument(true);
    EXPECT_FALSE(HasDocumentName());
    Answer(path);
    OpenCommand();
    EXPECT_EQ(SongBytes(), expected);
    EXPECT_EQ(PathOf(gDocumentFile.spec), path.string());
    EXPECT_EQ(Text(gDocumentTitle), path.string());
    EXPECT_EQ(gDocumentDirty, 0);
}

TEST_F(OpenSaveTest, SecondSaveKeepsThePreviousVersionAsLastSave)
{
    const fs::path path = folder_ / "Tune.bysq";
    Answer(path);
    // Saves the reset song, so the first version differs from the rich one saved next and the two
    // can be told apart in the copies.
    SaveAsCommand();
    const std::vector<char> first = ReadBytes(path);
    ASSERT_FALSE(first.empty());

    BuildRichSong();
    SaveCommand();
    EXPECT_EQ(asked_.size(), 1u);  // a named document saves without a dialog
    EXPECT_EQ(gDocumentIOError, noErr);
    EXPECT_EQ(AsBytes(ReadBytes(path)), SongBytes());
    // The last-save copy holds what the file contained before this save, not what was just
    // written.
    EXPECT_EQ(ReadBytes(folder_ / "VeltoLastSave.msd"), first);
    EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"Tune.bysq", "VeltoLastSave.msd"}));

    // A stale backup from an earlier run stays where it is, and saving still works.
    WriteText(folder_ / "Tunebu.msd", "stale");
    // The file's contents just before the third save. VeltoLastSave.msd must move on to these and
    // no longer hold the first version.
    const std::vector<char> second = ReadBytes(path);
    ResetSongForTest();
    SaveCommand();
    EXPECT_EQ(gDocumentIOError, noErr);
    EXPECT_EQ(ReadBytes(folder_ / "VeltoLastSave.msd"), second);
    EXPECT_EQ(ReadBytes(folder_ / "Tunebu.msd"), (std::vector<char>{'s', 't', 'a', 'l', 'e'}));
    EXPECT_EQ(Listing(folder_), (std::vector<std::string>{"Tune.bysq", "Tunebu.msd", "VeltoLastSave.msd"}));
}

// Each case makes Save fail at another stage, then checks the same promises: an error is reported,
// the document stays dirty, the old bytes remain and nothing is left beside the file.
TEST_F(OpenSaveTest, FailedSavesLeaveTheFileByteForByte)
{
    const fs::path path = folder_ / "Keep.bysq";
    Answer(path);
    SaveAsCommand();
    ASSERT_EQ(gDocumentIOError, noErr);
    const std::vector<char> before = ReadBytes(path);
    BuildRichSong();
    gDocumentDirty = 1;

    // A hook returns 0 to let an operation go ahead, or a platform error code to make it fail.
    struct Case {
        const char* what;
        FileFailureHook hook;
        bool readOnlyFolder;
    };
    // Shared with the first hook by reference, so it must be set back to zero before each save.
    SInt64 written = 0;
    // The read-only case has to come last: it takes the document's name away, and a later case
    // would then go through Save As instead of a plain Save.
    const Case cases[] = {
        {"the disk fills while writing",
         [&written](FileOperation op, const std::string&, SInt32 count) -> UInt32 {
             if (op != FileOperation::Write)
                 return 0;
             written += count;
             // Fails once the total passes 4000 bytes, so part of the song is already written.
             // With writes of 3000 and 1500 bytes the first passes and the second, at 4500, is
             // refused.
             return written > 4000 ? UInt32(kPlatformDiskFull) : 0u;
         },
         false},
        {"the final rename is refused",
         [](FileOperation op, const std::string&, SInt32) -> UInt32 {
             // By this point the new contents have been written in full, so the case checks that a
             // complete scratch file is also removed when it cannot take the song's place.
             return op == FileOperation::Replace ? UInt32(kPlatformAccessDenied) : 0u;
         },
         false},
        // Permission bits do not stop root, so the folder also refuses writers through the hook.
        {"the folder is read-only",
         [this](FileOperation op, const std::string& p, SInt32) -> UInt32 {
             // The rfind call with position 0 is a prefix test: only paths inside folder_ are
             // refused, and only for root. Other users are stopped by the folder's permission
             // bits.
             return op == FileOperation::OpenForWrite && geteuid() == 0 && p.rfind(folder_.string(), 0) == 0
                        ? UInt32(kPlatformAccessDenied)
                        : 0u;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        written = 0;
        SetFileFailureHook(c.hook);
        if (c.readOnlyFolder)
            chmod(folder_.c_str(), 0555);
        SaveCommand();
        // Restored before the checks, so the next case starts with a writable folder.
        chmod(folder_.c_str(), 0755);
        SetFileFailureHook(nullptr);
        EXPECT_NE(gDocumentIOError, noErr);
        // The flag must survive a failed save, or the user could close the song without being
        // asked and lose the changes.
        EXPECT_EQ(gDocumentDirty, 1);
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Keep.bysq"});
        if (!c.readOnlyFolder) {
            EXPECT_TRUE(HasDocumentName());
        }
    }
    // A folder that refused writing makes the document nameless: the next Save asks for a name.
    EXPECT_FALSE(HasDocumentName());
    // Drops the earlier requests so that the count covers only the save below. That dialog is
    // cancelled, which leaves the file alone.
    asked_.clear();
    Answer({});
    SaveCommand();
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(OpenSaveTest, SaveThroughALinkKeepsTheLinkAndTheFilesRights)
{
    // The real file has a folder of its own, so the test can tell whether the last-save copy lands
    // beside it or beside the link.
    const fs::path real = folder_ / "real/Song.bysq";
    fs::create_directories(real.parent_path());
    Answer(real);
    SaveAsCommand();
    ASSERT_EQ(gDocumentIOError, noErr);
    // Narrower rights than a new file usually gets, so a save that swaps in a fresh file without
    // copying the rights would show.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = folder_ / "Link.bysq";
    fs::create_symlink(real, link);
    const FSSpec linkSpec = SpecOf(link);
    // The document now goes by the link's path. A save that renamed its new file onto that path
    // would turn the link into an ordinary file and leave the real song old.
    SetDocumentFile(&linkSpec);
    BuildRichSong();
    SaveCommand();
    ASSERT_EQ(gDocumentIOError, noErr);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(AsBytes(ReadBytes(real)), SongBytes());
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::exists(real.parent_path() / "VeltoLastSave.msd"));
}

TEST_F(OpenSaveTest, FailedOpenKeepsTheCurrentDocument)
{
    BuildRichSong();
    const fs::path path = folder_ / "Mine.bysq";
    Answer(path);
    SaveAsCommand();
    const std::vector<UInt8> song = SongBytes();
    // 600 bytes of 0x7F, so the open gets past finding the file and fails on its contents.
    WriteText(folder_ / "Broken.bysq", std::string(600, '\x7f'));
    Answer(folder_ / "Broken.bysq");
    OpenCommand();
    EXPECT_EQ(SongBytes(), song);
    EXPECT_EQ(PathOf(gDocumentFile.spec), path.string());

    // A cancelled dialog changes nothing either, the dirty flag included.
    gDocumentDirty = 1;
    // A dirty document is asked about before Open shows its dialog. Answer 3, Don't Save, lets the
    // command go on to the dialog, and cancelling there must still leave the changes and the flag
    // in place.
    gPromptAnswer = 3;
    Answer({});
    OpenCommand();
    EXPECT_EQ(gDocumentDirty, 1);
    EXPECT_EQ(SongBytes(), song);
}

TEST_F(OpenSaveTest, AFailedOpenIsReportedOnceAndNamesTheFile)
{
    // Static because the error proc is a lambda without captures and could not reach a local. It
    // keeps its contents between cases, hence the clear in the loop.
    static std::vector<std::string> shown;
    SetErrorDialogProc([](ConstStr255Param text) { shown.push_back(Text(text)); });
    ASSERT_EQ(RegisterResourceFlippers(), noErr);  // the error texts' table, as at start-up
    BuildRichSong();
    std::vector<UInt8> cut = SongBytes();
    // Half a song starts correctly and then runs out, which gives the end-of-file error and not a
    // complaint about the format.
    cut.resize(cut.size() / 2);
    WriteText(folder_ / "Broken.bysq", std::string(cut.begin(), cut.end()));
    fs::create_directories(folder_ / "Folder.bysq");
    // Opening a pipe for reading normally waits for a writer, and none comes here. The file's kind
    // must therefore be checked before it is opened, or the test would hang.
    ASSERT_EQ(mkfifo((folder_ / "Pipe.bysq").c_str(), 0600), 0);
    struct Case {
        const char* file;
        bool byDialog;  // File > Open; otherwise as the command line and drops open it
        const char* text;
    };
    const Case cases[] = {
        {"Broken.bysq", true, "Logical end-of-file reached during read operation"},
        {"Broken.bysq", false, "Logical end-of-file reached during read operation"},
        {"Missing.bysq", false, "File not found"},
        {"Folder.bysq", false, "Not a file"},
        {"Pipe.bysq", false, "Not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.byDialog ? " by the dialog" : " by request"));
        shown.clear();
        const FSSpec spec = SpecOf(folder_ / c.file);
        if (c.byDialog) {
            Answer(folder_ / c.file);
            OpenCommand();
        } else {
            RequestOpenDocument(&spec, kOpenNow, false);
        }
        // One failure must give exactly one message, whichever way the file was opened; the check
        // is fatal because shown[0] is read next.
        ASSERT_EQ(shown.size(), 1u);
        // The error text, a blank line and the bare file name without its folder, as in "File not
        // found", an empty line, "Missing.bysq".
        EXPECT_EQ(shown[0], std::string(c.text) + "\n\n" + c.file);
    }
    SetErrorDialogProc(nullptr);
}

TEST_F(OpenSaveTest, SavesAndOpensClearTheScratchFilesOfSavesThatWereCutOff)
{
    const fs::path path = folder_ / "Tune.bysq";
    Answer(path);
    SaveAsCommand();
    ASSERT_EQ(gDocumentIOError, noErr);
    // A process that is gone, a copy of this program that still runs (a child of this test, the
    // same program file), and another program that took a process id.
    const pid_t gone = fork();
    // _exit skips the exit handlers and buffered output the child inherited, which belong to the
    // test process.
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    // Keeps the copy alive: it blocks reading an empty pipe until every write end is closed.
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    const pid_t copy = fork();
    if (copy == 0) {
        char c;
        // The child must close its own write end, or its read would never see the end of the pipe
        // and it would wait forever.
        close(hold[1]);
        (void)!read(hold[0], &c, 1);
        _exit(0);
    }
    close(hold[0]);
    pid_t other = -1;
    char sleepName[] = "sleep", sleepTime[] = "60";
    char* sleepArgs[] = {sleepName, sleepTime, nullptr};
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, sleepArgs, environ), 0);
    // /proc shows the other program's file only once it has replaced the spawned copy of this one.
    for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(other) + "/exe").filename() != "sleep"; ++i)
        usleep(10000);
    // Copies of this program installed elsewhere: one in another folder, and one whose program
    // file an update replaced while it runs. (A program file of this program's name.)
    const std::string ownName = fs::read_symlink("/proc/self/exe").filename().string();
    // Starts the sleep program from a copy placed at `file`, so that /proc shows a running process
    // with that path as its program. The copy is taken through /proc of `other`, which works only
    // after the loop above has seen sleep there.
    auto startAs = [&](const fs::path& file) {
        fs::create_directories(file.parent_path());
        fs::copy_file(fs::read_symlink("/proc/" + std::to_string(other) + "/exe"), file);
        pid_t pid = -1;
        std::string program = file.string();
        char* args[] = {program.data(), sleepTime, nullptr};
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ), 0);
        // Until the new program has taken over, the link may still show the test's own file. The
        // wait is at most 500 steps of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") != file; ++i)
            usleep(10000);
        return pid;
    };
    const fs::path installs = velto::test::TestHome() / "installs";
    const pid_t installed = startAs(installs / "a" / ownName);
    const pid_t replaced = startAs(installs / "b" / ownName);
    // Removed only after startAs has returned, since its wait compares the exact path. The process
    // runs on, but Linux then marks the link's target as deleted.
    fs::remove(installs / "b" / ownName);
    // Builds the name of a save's scratch file: head ".Tune.bysq", process 4321 and number 1 give
    // ".Tune.bysq.saving-4321-1".
    auto scratch = [&](const std::string& head, pid_t pid, int n) {
        return head + ".saving-" + std::to_string(pid) + "-" + std::to_string(n);
    };
    // Leftovers that must go: three from a process that has ended, one whose id now belongs to
    // sleep, and one with the test's own id, which can be no save in progress because the test is
    // not saving yet.
    const std::vector<std::string> stale = {scratch(".Tune.bysq", gone, 1), scratch(".Tunebu.msd", gone, 2),
                                            scratch(".velto", gone, 3), scratch(".Tune.bysq", other, 4),
                                            scratch(".Tune.bysq", getpid(), 5)};
    // These must stay: scratch files of the three running copies, including the one whose program
    // file was removed, a name whose process id is not a number, one without the leading dot, and
    // a user's file that merely looks like a backup.
    const std::vector<std::string> kept = {scratch(".Tune.bysq", copy, 6), scratch(".Tune.bysq", installed, 10),
                                           scratch(".Tune.bysq", replaced, 11), ".Tune.bysq.saving-12x-1",
                                           "Tune.bysq.saving-" + std::to_string(gone) + "-7", "Tunebu.msd"};
    for (const std::string& name : stale) WriteText(folder_ / name, "part of a song");
    for (const std::string& name : kept) WriteText(folder_ / name, "the user's");
    // A folder and a link under scratch names of the ended process. Both must survive, so a
    // matching name and a dead process are not enough for removal.
    fs::create_directories(folder_ / scratch(".Folder.bysq", gone, 8));
    fs::create_symlink(path, folder_ / scratch(".Link.bysq", gone, 9));
    // The listing is compared in order, so the names given, the kept files and the two special
    // entries are sorted together.
    auto expected = [&](std::vector<std::string> names) {
        names.insert(names.end(), kept.begin(), kept.end());
        names.push_back(scratch(".Folder.bysq", gone, 8));
        names.push_back(scratch(".Link.bysq", gone, 9));
        std::sort(names.begin(), names.end());
        return names;
    };

    // Saving clears them first, and only them.
    BuildRichSong();
    SaveCommand();
    ASSERT_EQ(gDocumentIOError, noErr);
    EXPECT_EQ(Listing(folder_), expected({"Tune.bysq", "VeltoLastSave.msd"}));
    EXPECT_EQ(AsBytes(ReadBytes(path)), SongBytes());

    // Opening a song clears them in its folder.
    for (const std::string& name : stale) WriteText(folder_ / name, "part of a song");
    // Leaves the song first, so that the clearing seen below comes from opening the file. The
    // stale files had to be written again because the save removed them.
    NewDocument(true);
    Answer(path);
    OpenCommand();
    EXPECT_EQ(Listing(folder_), expected({"Tune.bysq", "VeltoLastSave.msd"}));

    // The spawned programs inherited the pipe's write end. They are ended and collected first,
    // because `copy` sees the end of the pipe only when no process holds that end open, and the
    // last waitpid would block otherwise.
    for (pid_t pid : {other, installed, replaced}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(hold[1]);
    waitpid(copy, nullptr, 0);
}

TEST_F(OpenSaveTest, StationeryOpensUntitled)
{
    BuildRichSong();
    const std::vector<UInt8> bytes = SongBytes();
    // Two spellings of the extension, since upper and lower case must both count as stationery.
    for (const char* name : {"Template.MSD", "Other.msd"}) {
        SCOPED_TRACE(name);
        // Each round starts from an empty song, so the one loaded for the previous name cannot
        // pass for this one's.
        ResetSongForTest();
        MakeDocumentUntitled();
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const FSSpec spec = SpecOf(path);
        RequestOpenDocument(&spec, 2, false);
        EXPECT_FALSE(HasDocumentName());
        EXPECT_EQ(Text(gDocumentTitle), kDefaultDocumentName);
        EXPECT_EQ(SongBytes().size(), ExpectedAfterOpen(bytes).size());
    }
    // A song file with the stationery flag opens untitled too, whatever its name.
    const fs::path flagged = folder_ / "Flagged.bysq";
    std::ofstream(flagged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FSSpec spec = SpecOf(flagged);
    FInfo info{};
    // The stored information is read first and written back with one flag added, so the file's
    // other attributes stay as they were.
    FSpGetFInfo(&spec, &info);
    info.fdFlags |= kStationeryFlag;
    ASSERT_EQ(FSpSetFInfo(&spec, &info), noErr);
    RequestOpenDocument(&spec, 2, false);
    EXPECT_FALSE(HasDocumentName());
}

TEST_F(OpenSaveTest, SavePromptAnswers)
{
    const fs::path path = folder_ / "Prompted.bysq";
    // ConfirmSaveChanges returns true when the action that asked must be called off; `cancels` is
    // that result, and `saved` tells whether the file was written.
    struct Case {
        SInt16 answer;
        bool named;
        bool cancels;
        bool saved;
    };
    const Case cases[] = {
        {2, true, true, false},    // Cancel
        {3, true, false, false},   // Don't Save
        {1, true, false, true},    // Save
        {1, false, true, false},   // Save of an untitled document whose Save As is cancelled
    };
    for (const Case& c : cases) {
        // Removed in each round, so that finding the file afterwards proves that this case wrote
        // it.
        fs::remove(path);
        MakeDocumentUntitled();
        const FSSpec spec = SpecOf(path);
        if (c.named)
            SetDocumentFile(&spec);
        // Cancels any file dialog. Only the last case gets that far: Save without a name goes to
        // Save As, and cancelling there must call off quitting as well.
        Answer({});
        // Set again for each case, since a successful save clears it and a clean document would
        // skip the prompt.
        gDocumentDirty = 1;
        gPromptAnswer = c.answer;
        EXPECT_EQ(ConfirmSaveChanges(kSaveReasonQuitting), c.cancels) << c.answer;
        EXPECT_EQ(gPromptReason, "quitting");
        EXPECT_EQ(fs::exists(path), c.saved) << c.answer;
    }
    // A clean document is never asked about.
    gPrompts = 0;
    gDocumentDirty = 0;
    EXPECT_FALSE(ConfirmSaveChanges(kSaveReasonOpening));
    EXPECT_EQ(gPrompts, 0);
}

TEST(OpenSaveNames, FileKindsAndFilters)
{
    const fs::path folder = Home() / "kinds";
    struct Case {
        const char* name;
        SInt16 kind;
        OSType type;
    };
    const Case cases[] = {
        {"a.bysq", 1, FourCharCode("BYSQ")}, {"a.MSD", 1, FourCharCode("BYSQ")},  {"a.mid", 3, FourCharCode("Midi")},
        {"a.midi", 3, FourCharCode("Midi")}, {"a.KAR", 3, FourCharCode("Midi")},  {"a.bndl", 2, FourCharCode("BNDL")},
        {"a.wav", 4, FourCharCode("WAVE")},  {"a.aif", 4, FourCharCode("AIFF")},  {"a.flac", 4, FourCharCode("FLAC")},
        {"track", 3, 0},                     {"a.mov", 3, FourCharCode("mov ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(folder / c.name, "x");
        FSSpec spec = SpecOf(folder / c.name);
        // Starts at 1, so the 0 expected for "track" shows that the call really wrote a type.
        OSType type = 1;
        EXPECT_EQ(SniffFileKind(&spec, &type), c.kind);
        EXPECT_EQ(type, c.type);
    }
    FSSpec missing = SpecOf(folder / "none.mid");
    // A missing file gives an error although its name ends in .mid, so the kind does not rest on
    // the name alone. The type pointer may be null.
    EXPECT_EQ(SniffFileKind(&missing, nullptr), fnfErr);
    FSSpec plain = SpecOf(folder / "track");
    // A name without an extension gives 'xxxx'. Otherwise the extension itself is used, in
    // capitals and padded with a space: "wav" becomes 'WAV ', not the 'WAVE' that SniffFileKind
    // reports.
    EXPECT_EQ(GetExtensionOSType(&plain, nullptr), FourCharCode("xxxx"));
    FSSpec wav = SpecOf(folder / "a.wav");
    EXPECT_EQ(GetExtensionOSType(&wav, nullptr), FourCharCode("WAV "));

    // Filters as the dialogs list them; the MIDI entry takes every usual extension.
    const OSType open[] = {FourCharCode("BYSQ"), FourCharCode("BSEQ"), FourCharCode("Midi"), FourCharCode("BNDL"),
                           FourCharCode("****")};
    std::string f = FileDialogFilter(open, 5);
    // The filter separates its parts with NUL characters and ends with two. They are turned into
    // bars so that the whole list compares as ordinary text, and the closing pair shows as "||".
    std::replace(f.begin(), f.end(), '\0', '|');
    EXPECT_EQ(f, "Velto Document|*.bysq;*.msd;*.bndl|Velto Stationery File|*.msd|Standard MIDI File|"
                 "*.mid;*.midi;*.kar|Velto Compacted Bundle File|*.bndl|All Files|*.*||");
    // The capitals in "Song.MIDI" show that patterns match without regard to case.
    EXPECT_TRUE(velto::win32::FileMatchesFilterPatterns("Song.MIDI", "*.mid;*.midi;*.kar"));
    const OSType audio[] = {FourCharCode("WAVE")};
    f = FileDialogFilter(audio, 1);
    std::replace(f.begin(), f.end(), '\0', '|');
    EXPECT_EQ(f, "WAVE Audio File|*.wav||");
}

TEST_F(OpenSaveTest, SingleBlockFilesWriteAndReadBack)
{
    // A drum set written through the single-block writer reads back with its first word in
    // host order again; the file's old contents survive a writer that fails.
    const fs::path path = folder_ / "Kit.drm";
    // Static, so that the writers can use it without capturing anything.
    static const UInt8 stored[] = {0x01, 0x02, 0xAA, 0xBB, 0xCC};
    auto writeKit = [](void*) -> OSErr { return WriteBytesBlob(stored, sizeof stored); };
    const FSSpec spec = SpecOf(path);
    ASSERT_EQ(WriteNewFile(&spec, FourCharCode("MRDM"), writeKit, nullptr), noErr);
    const std::vector<char> good = ReadBytes(path);
    // Fails after two bytes have gone out. ioErr would mean that the write itself had failed, so
    // getting dskFulErr back also proves that the partial write took place.
    auto failing = [](void*) -> OSErr { return WriteBytesBlob(stored, 2) == noErr ? OSErr(dskFulErr) : OSErr(ioErr); };
    EXPECT_EQ(WriteNewFile(&spec, FourCharCode("MRDM"), failing, nullptr), dskFulErr);
    EXPECT_EQ(ReadBytes(path), good);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Kit.drm"});

    Answer(path);
    Handle kit = ReadDrumSetFile();
    ASSERT_NE(kit, nullptr);
    ASSERT_EQ(GetHandleSize(kit), 5);
    UInt16 first = 0;
    std::memcpy(&first, *kit, 2);
    // The stored bytes 01 02 must read as 0x0102, which is 258. Left unswapped on a little-endian
    // machine they would read as 0x0201, or 513.
    EXPECT_EQ(first, 0x0102);
    // Only the first word is swapped; the bytes after it come back as stored.
    EXPECT_EQ(static_cast<UInt8>((*kit)[2]), 0xAA);
    // The reader also leaves the chosen file's name in the shared scratch string, so it has to be
    // used before something else overwrites it.
    EXPECT_EQ(Text(gScratchString), "Kit.drm");
    DisposeHandle(kit);
    Answer({});
    EXPECT_EQ(ReadDrumSetFile(), nullptr);
}

TEST(SysExEventBytes, WalkStopsAtTheStopFlagAndTheEventsEnd)
{
    std::vector<UInt8> event(SysExEventSize(5), 0);
    auto* h = reinterpret_cast<SysExEventHeader*>(event.data());
    // The header needs both lengths: the size of the whole event and the count of its data bytes,
    // which start at byte 30.
    h->size = static_cast<UInt32>(event.size());
    h->dataLength = 5;
    const UInt8 bytes[] = {0x41, 0x10, 0x42, 0x12, 0xF7};
    std::memcpy(event.data() + 30, bytes, 5);
    struct Seen {
        std::vector<UInt8> bytes;
        size_t stopAfter;
    };
    auto step = [](SysExByteContext* c) {
        auto* seen = static_cast<Seen*>(c->data);
        seen->bytes.push_back(c->currentByte);
        // The step asks for the end itself: with stopAfter at 2 the flag goes up on the second
        // byte and no third one is delivered. A limit of 99 is more than this event holds, so that
        // walk runs to the end.
        c->stop = seen->bytes.size() >= seen->stopAfter;
    };
    Seen all{{}, 99};
    SysExByteContext context;
    context.step = step;
    context.data = &all;
    // The walk returns the address just past the event, which is where a following event would
    // begin.
    EXPECT_EQ(ForEachSysExByte(event.data(), &context), event.data() + event.size());
    EXPECT_EQ(all.bytes, std::vector<UInt8>(bytes, bytes + 5));
    Seen two{{}, 2};
    context.data = &two;
    ForEachSysExByte(event.data(), &context);
    EXPECT_EQ(two.bytes.size(), 2u);
    // A damaged count never reads past the event.
    h->dataLength = 5000;
    Seen damaged{{}, 99};
    context.data = &damaged;
    ForEachSysExByte(event.data(), &context);
    // With a count of 5000 the limit comes from the event's own size less its fixed overhead.
    EXPECT_EQ(damaged.bytes.size(), SysExEventSize(5) - kSysExOverhead);
}

namespace {

struct WarningSeen {
    UINT templateId = 0;
    std::string title, message;
};

// Plays the user in the alert: copies what the dialog shows, then clicks button 1. The click is
// what ends the modal dialog and lets RunAlert return.
void ReadWarning(HWND dialog, UINT id, void* data)
{
    auto* seen = static_cast<WarningSeen*>(data);
    seen->templateId = id;
    char text[512] = "";
    GetWindowTextA(dialog, text, sizeof text);
    seen->title = text;
    GetDlgItemTextA(dialog, 4, text, sizeof text);
    seen->message = text;
    SendDlgItemMessageA(dialog, 1, BM_CLICK, 0, 0);
}

}  // namespace

// Alert 520 is the program's warning: its one message of several paragraphs comes in as ^0.
TEST_F(OpenSaveTest, WarningAlertShowsItsMessage)
{
    velto::win32::UseHeadlessDisplay();
    PStr message("MIDI file is not valid or complete: \n\nBroken.mid");
    SetParamText(message, nullptr, nullptr, nullptr);
    WarningSeen seen;
    velto::win32::SetModalDialogHook(ReadWarning, &seen);
    // The result is the number of the button that closed the alert, here the one ReadWarning
    // clicked.
    EXPECT_EQ(RunAlert(520, 0), 1);
    // Taken out at once, because the hook holds the address of the local `seen`.
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    EXPECT_EQ(seen.templateId, 520u);
    EXPECT_EQ(seen.title, "Warning");
    EXPECT_EQ(seen.message, "MIDI file is not valid or complete: \n\nBroken.mid");
}

namespace {

struct RevertAnswer {
    UINT templateId = 0;
    std::string message;
    bool escape = true;  // else the Revert button
};

// Keeps the template and the message of the Revert dialog, then leaves by the way `escape`
// selects: the cancel command, or item 3, the Revert button.
void AnswerRevert(HWND dialog, UINT templateId, void* data)
{
    auto* answer = static_cast<RevertAnswer*>(data);
    answer->templateId = templateId;
    char text[512] = "";
    GetDlgItemTextA(dialog, 4, text, sizeof text);
    answer->message = text;
    if (answer->escape)
        SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);  // what Escape and the close box send
    else
        SendDlgItemMessageA(dialog, 3, BM_CLICK, 0, 0);
}

}  // namespace

// Revert asks first, naming the document; Escape keeps the changes, only the Revert button
// reads the file again.
TEST_F(OpenSaveTest, RevertAsksAndOnlyItsButtonThrowsTheChangesAway)
{
    velto::win32::UseHeadlessDisplay();
    BuildRichSong();
    const fs::path path = folder_ / "Kept.bysq";
    Answer(path);
    SaveCommand();
    ASSERT_EQ(gDocumentIOError, noErr);
    // The helper loads the file into the current song, so the document is opened properly again
    // right after it.
    const std::vector<UInt8> expected = ExpectedAfterOpen(AsBytes(ReadBytes(path)));
    Answer(path);
    OpenCommand();
    ASSERT_EQ(SongBytes(), expected);

    NewEmptyDocument();  // stands for edits made since the save
    gDocumentDirty = 1;
    const std::vector<UInt8> edited = SongBytes();
    // Guards the test itself: if the edit had left the song equal to the file, the checks below
    // could not tell keeping from reverting.
    ASSERT_NE(edited, expected);

    RevertAnswer answer;
    velto::win32::SetModalDialogHook(AnswerRevert, &answer);
    RevertDocumentCommand();
    EXPECT_EQ(answer.templateId, 535u);
    EXPECT_NE(answer.message.find(path.string()), std::string::npos) << answer.message;
    EXPECT_EQ(gDocumentDirty, 1) << "Escape must keep the changes";
    EXPECT_EQ(SongBytes(), edited);

    // The hook reads `answer` each time the dialog appears, so changing this flag is enough to
    // have the second Revert confirmed.
    answer.escape = false;
    RevertDocumentCommand();
    velto::win32::SetModalDialogHook(nullptr, nullptr);
    EXPECT_EQ(gDocumentDirty, 0);
    EXPECT_EQ(SongBytes(), expected);
    EXPECT_EQ(PathOf(gDocumentFile.spec), path.string());
}

// Two folders compete for where a dialog starts: that of the current song and the one remembered
// from the last open. The song's own folder wins while it has a name.
TEST_F(OpenSaveTest, OpenAndSaveStartBesideTheSongThenInTheRememberedFolder)
{
    BuildRichSong();
    const fs::path other = folder_ / "Other" / "B.bysq", album = folder_ / "Album" / "A.bysq";
    fs::create_directories(other.parent_path());
    fs::create_directories(album.parent_path());
    // One answer serves both commands: the song is saved as B.bysq and the same file is then
    // opened.
    Answer(other);
    SaveCommand();
    // Open remembers the Other folder; the song then moves to the Album folder.
    OpenCommand();
    ASSERT_EQ(PathOf(gDocumentFile.spec), other.string());
    Answer(album);
    SaveAsCommand();
    ASSERT_EQ(PathOf(gDocumentFile.spec), album.string());

    asked_.clear();
    // All three dialogs are cancelled, so the document keeps its name and each command starts from
    // the same state.
    Answer({});
    OpenCommand();
    SaveCopyAsCommand();
    SaveAsCommand();
    ASSERT_EQ(asked_.size(), 3u);
    for (const FileDialogRequest& r : asked_) EXPECT_EQ(r.initialFolder, album.parent_path().string()) << r.title;

    // An untitled song opens from where the last song was opened.
    NewDocument(true);
    asked_.clear();
    OpenCommand();
    ASSERT_EQ(asked_.size(), 1u);
    // Other, not Album: saving the song to the Album folder did not change the folder remembered
    // for Open.
    EXPECT_EQ(asked_[0].initialFolder, other.parent_path().string());
}
