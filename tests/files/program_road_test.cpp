// The whole road of a song through the running program, driven headless by messages as the menus
// and the desktop send them: opened from the command line, saved through File > Save As, put
// away by File > New, opened again through File > Open and by a drop, saved again by File >
// Save; the save prompt of New and of quitting; and the known files kept from one run to the
// next.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/PStrings.h"
#include "shell/Startup.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "songdb/KnownFiles.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/files/files_test_util.h"
#include "tests/songdb/song_builder.h"

using namespace files_test;
using velto::win32::FileDialogRequest;

namespace {

// Command ids of the File menu: its first id plus the item less one.
constexpr WPARAM kFileNew = 1000, kFileOpen = 1001, kFileSave = 1005, kFileSaveAs = 1009;

// The file dialogs are answered from here: the path given for the next dialog, and what each
// dialog asked.
std::mutex gDialogLock;
std::string gDialogAnswer;
std::vector<FileDialogRequest> gDialogsAsked;

void AnswerDialogsWith(const fs::path& path)
{
    std::lock_guard<std::mutex> lock(gDialogLock);
    gDialogAnswer = path.string();
}

std::vector<FileDialogRequest> DialogsAsked()
{
    std::lock_guard<std::mutex> lock(gDialogLock);
    return gDialogsAsked;
}

void InstallDialogHook()
{
    velto::win32::SetFileDialogHook([](const FileDialogRequest& r, std::string* out, DWORD* index) {
        std::lock_guard<std::mutex> lock(gDialogLock);
        gDialogsAsked.push_back(r);
        *out = gDialogAnswer;
        *index = 1;
        return !gDialogAnswer.empty();
    });
}

// The save prompt: its answer (1 Save, 2 Cancel, 3 Don't Save) and the reasons it was shown for.
std::atomic<SInt16> gPromptAnswer{3};
std::mutex gPromptLock;
std::vector<std::string> gPromptReasons;

SInt16 AnswerPrompt(ConstStr255Param, ConstStr255Param reason)
{
    std::lock_guard<std::mutex> lock(gPromptLock);
    gPromptReasons.emplace_back(reinterpret_cast<const char*>(reason + 1), reason[0]);
    return gPromptAnswer.load();
}

std::vector<std::string> PromptReasons()
{
    std::lock_guard<std::mutex> lock(gPromptLock);
    return gPromptReasons;
}

bool WaitFor(const std::function<bool()>& done)
{
    // A bound, not a time the test measures: a loaded machine may take long.
    for (int i = 0; i < 3000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

std::string DocumentPath() { return HasDocumentName() ? PathOf(gDocumentFile.spec) : std::string(); }

void PostCommand(WPARAM id) { PostMessageA(gMainWindow, WM_COMMAND, id, 0); }

// Files dropped on the Tracks window where the user sees it: brought to the front first, since
// the song's other windows may lie over that place, and they take a drop of their own.
void DropOnTracksWindow(const fs::path& file)
{
    HWND tracks = nullptr;
    velto::test::OnProgramThread([&] {
        SelectWindowRecord(gTracksWindow);
        tracks = gTracksWindow->window;
    });
    velto::win32::InjectDropFiles(tracks, 40, 40, {file.string()});
}

// Once `during` returns, the program is closed with the save prompt answered Don't Save.
int RunProgram(const std::string& commandLine, const std::function<void()>& during)
{
    return velto::test::RunProgram(commandLine, [&] {
        during();
        gPromptAnswer = 3;
    });
}

class ProgramRoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = Home() / "Songs";
        fs::create_directories(folder_);
        InstallDialogHook();
        SetSaveChangesAnswerProc(AnswerPrompt);
    }
    void TearDown() override
    {
        velto::win32::SetFileDialogHook(nullptr);
        SetSaveChangesAnswerProc(nullptr);
    }
    // A song with data of every kind, written as a file that another run left.
    fs::path WriteRichSong(const std::string& name)
    {
        ResetSongForTest();
        BuildCompactRichSong();
        const fs::path path = folder_ / name;
        FSSpec spec = SpecOf(path);
        EXPECT_EQ(WriteSongFile(&spec), noErr);
        return path;
    }
    fs::path folder_;
};

}  // namespace

TEST_F(ProgramRoadTest, SongSavedThroughTheMenusOpensAgainEqual)
{
    const fs::path original = WriteRichSong("Original.bysq");
    const fs::path saved = folder_ / "Saved As.bysq";
    std::string openedAtStart, afterSaveAs, afterNew, afterOpen, afterDrop;
    std::string titleAfterSaveAs;
    bool cleanAfterStart = false, cleanAfterSaveAs = false, savedAgain = false;
    std::vector<std::string> reasonsOfNew;

    const int rc = RunProgram("\"" + original.string() + "\"", [&] {
        // The command line opened the song as the document.
        // (A document is in place once its name and its state are: the one is set before the
        // other.)
        WaitFor([&] { return DocumentPath() == original.string() && gDocumentDirty == 0; });
        openedAtStart = DocumentPath();
        cleanAfterStart = gDocumentDirty == 0;

        AnswerDialogsWith(saved);
        PostCommand(kFileSaveAs);
        WaitFor([&] { return DocumentPath() == saved.string() && gDocumentDirty == 0; });
        afterSaveAs = DocumentPath();
        titleAfterSaveAs = std::string(reinterpret_cast<const char*>(gDocumentTitle + 1), gDocumentTitle[0]);
        cleanAfterSaveAs = gDocumentDirty == 0;

        // New with unsaved changes asks first; Cancel keeps the document, Don't Save lets it go.
        gDocumentDirty = 1;
        gPromptAnswer = 2;
        PostCommand(kFileNew);
        WaitFor([&] { return !PromptReasons().empty(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool keptOnCancel = DocumentPath() == saved.string();
        EXPECT_TRUE(keptOnCancel);
        gPromptAnswer = 3;
        PostCommand(kFileNew);
        // The new document is in place once it has neither a name nor changes.
        WaitFor([&] { return !HasDocumentName() && gDocumentDirty == 0; });
        afterNew = DocumentPath();
        reasonsOfNew = PromptReasons();
        EXPECT_EQ(gDocumentDirty, 0);

        AnswerDialogsWith(saved);
        PostCommand(kFileOpen);
        WaitFor([&] { return DocumentPath() == saved.string(); });
        afterOpen = DocumentPath();

        // Saved again where it came from: the version it replaces becomes the last-save copy,
        // which must be the same bytes if the song came back whole.
        PostCommand(kFileSave);
        savedAgain = WaitFor([&] { return fs::exists(folder_ / "VeltoLastSave.msd"); });

        // A drop on the Tracks window opens the song too.
        PostCommand(kFileNew);
        WaitFor([&] { return !HasDocumentName(); });
        DropOnTracksWindow(original);
        WaitFor([&] { return DocumentPath() == original.string(); });
        afterDrop = DocumentPath();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(openedAtStart, original.string());
    EXPECT_TRUE(cleanAfterStart);
    EXPECT_EQ(afterSaveAs, saved.string());
    EXPECT_EQ(titleAfterSaveAs, saved.string());
    EXPECT_TRUE(cleanAfterSaveAs);
    EXPECT_EQ(reasonsOfNew, (std::vector<std::string>{"creating a new document", "creating a new document"}));
    EXPECT_EQ(afterNew, "");
    EXPECT_EQ(afterOpen, saved.string());
    EXPECT_EQ(afterDrop, original.string());
    ASSERT_TRUE(savedAgain);

    const std::vector<char> first = ReadBytes(folder_ / "VeltoLastSave.msd");
    const std::vector<char> second = ReadBytes(saved);
    EXPECT_GT(first.size(), 10000u);
    EXPECT_TRUE(first == second) << "the song changed between Save As and the Save after opening it";

    // The dialogs asked: Save As with the song's own name, then Open.
    const auto asked = DialogsAsked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].kind, FileDialogRequest::Save);
    EXPECT_EQ(asked[0].initialName, "Original.bysq");
    EXPECT_EQ(asked[1].kind, FileDialogRequest::Open);
}

TEST_F(ProgramRoadTest, QuitAsksToSaveAndTheKnownFilesComeBackAtTheNextStart)
{
    const fs::path saved = folder_ / "Quit Save.bysq";
    // A changed, untitled document: quitting asks, Save goes through Save As, and the program
    // ends with the song on disk.
    int rc = RunProgram("", [&] {
        gDocumentDirty = 1;
        AnswerDialogsWith(saved);
        gPromptAnswer = 1;
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
        WaitFor([] { return gMainWindow == nullptr; });
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(PromptReasons(), std::vector<std::string>{"quitting"});

    // The next start remembers where the song was saved, and the Save As dialog starts there.
    ForgetKnownFiles();
    std::string remembered;
    rc = RunProgram("", [&] {
        if (const FSSpec* known = KnownFile(kKnownSaveDocument))
            remembered = PathOf(*known);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(remembered, saved.string());
}

namespace {

// The Error dialog's messages while the program runs.
std::mutex gErrorLock;
std::vector<std::string> gErrors;

void RecordErrors()
{
    {
        std::lock_guard<std::mutex> lock(gErrorLock);
        gErrors.clear();
    }
    SetErrorDialogProc([](ConstStr255Param text) {
        std::lock_guard<std::mutex> lock(gErrorLock);
        gErrors.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    });
}

std::vector<std::string> Errors()
{
    std::lock_guard<std::mutex> lock(gErrorLock);
    return gErrors;
}

}  // namespace

TEST_F(ProgramRoadTest, ADamagedSongIsRefusedOnceAndTheNextSongsOpen)
{
    // The damaged file once left the heap corrupted: the program went on and failed at a later
    // open.
    const fs::path damaged = folder_ / "Damaged.bysq";
    fs::copy_file(velto::test::Fixture("songdb/sub-section-track-with-sub-sections.bysq"), damaged);
    const fs::path good = WriteRichSong("Good.bysq");
    const fs::path old = folder_ / "Old.bysq";
    fs::copy_file(velto::test::Fixture("songdb/song-v1400.bysq"), old);
    std::vector<std::string> errors;
    std::string afterDamaged, first, second;
    const int rc = RunProgram("", [&] {
        RecordErrors();
        DropOnTracksWindow(damaged);
        WaitFor([] { return !Errors().empty(); });
        afterDamaged = DocumentPath();
        DropOnTracksWindow(good);
        WaitFor([&] { return DocumentPath() == good.string(); });
        first = DocumentPath();
        DropOnTracksWindow(old);
        WaitFor([&] { return DocumentPath() == old.string(); });
        second = DocumentPath();
        errors = Errors();
        SetErrorDialogProc(nullptr);
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("\n\nDamaged.bysq"), std::string::npos) << errors[0];
    EXPECT_EQ(afterDamaged, "");
    EXPECT_EQ(first, good.string());
    EXPECT_EQ(second, old.string());
}

TEST_F(ProgramRoadTest, ASaveThatReachesTheFileSizeLimitIsReportedAndTheProgramGoesOn)
{
    const fs::path path = WriteRichSong("Limit.bysq");
    const std::vector<char> before = ReadBytes(path);
    ASSERT_GT(before.size(), 8192u);
    std::vector<std::string> errors;
    bool running = false;
    const int rc = RunProgram("\"" + path.string() + "\"", [&] {
        WaitFor([&] { return DocumentPath() == path.string(); });
        RecordErrors();
        // A limit on the size of the files this process writes (a shell's ulimit -f).
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        gDocumentDirty = 1;
        PostCommand(kFileSave);
        WaitFor([] { return !Errors().empty(); });
        setrlimit(RLIMIT_FSIZE, &old);
        errors = Errors();
        running = gMainWindow != nullptr && gDocumentDirty == 1;
        SetErrorDialogProc(nullptr);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(running);
    // Reported as a full disk is.
    EXPECT_EQ(errors, std::vector<std::string>{"All allocation blocks on the volume are full"});
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(Listing(folder_), std::vector<std::string>{"Limit.bysq"});
}

TEST_F(ProgramRoadTest, AHandedOverPathIsTheSendersFileAndOnlyAFileIsTaken)
{
    // Two folders hold a "song.bysq": the sender's and the running copy's own.
    const fs::path senders = folder_ / "sender";
    const fs::path own = folder_ / "own";
    fs::create_directories(senders);
    fs::create_directories(own / "folder.bysq");
    const fs::path wanted = WriteRichSong("sender/song.bysq");
    WriteRichSong("own/song.bysq");
    const fs::path start = fs::current_path();
    std::string opened;
    bool missingTaken = true, folderTaken = true;
    const int rc = RunProgram("", [&] {
        // The sender's folder is where "song.bysq" was typed; the running copy has another.
        fs::current_path(senders);
        const bool taken = ForwardCommandLine("song.bysq");
        fs::current_path(own);
        WaitFor([&] { return HasDocumentName(); });
        opened = DocumentPath();
        EXPECT_TRUE(taken);
        missingTaken = ForwardCommandLine("\"missing.bysq\"");
        folderTaken = ForwardCommandLine("folder.bysq");
    });
    fs::current_path(start);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(opened, wanted.string());
    EXPECT_FALSE(missingTaken);
    EXPECT_FALSE(folderTaken);
}
