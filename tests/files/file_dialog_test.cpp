// The Win32 layer's file dialogs and folder browser, answered through the test hook.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "tests/files/files_test_util.h"

using namespace files_test;
using velto::win32::FileDialogRequest;

namespace {

class FileDialogTest : public testing::Test {
protected:
    // The hook holds a pointer to this fixture, so it is cleared before the fixture goes away.
    void TearDown() override { velto::win32::SetFileDialogHook(nullptr); }
    // Answers the dialogs that follow until it is called again. The request is recorded for the
    // test to look at; an empty path makes the hook return false, which stands for Cancel.
    void Answer(const std::string& path, DWORD filterIndex = 0)
    {
        velto::win32::SetFileDialogHook([this, path, filterIndex](const FileDialogRequest& r, std::string* out, DWORD* index) {
            asked_.push_back(r);
            *out = path;
            *index = filterIndex;
            return !path.empty();
        });
    }
    std::vector<FileDialogRequest> asked_;
};

// Label and pattern follow one another, each closed by a zero. The literal's own closing zero
// gives the second one that ends the list.
const char kFilter[] = "Songs\0*.bysq;*.msd\0MIDI\0*.mid;*.midi;*.kar\0All Files\0*.*\0";

}  // namespace

TEST_F(FileDialogTest, ChosenPathFillsTheRecord)
{
    char file[260] = "/home/u/Start/Old Name.bysq";
    char title[64];
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrTitle = "Save it";
    ofn.Flags = OFN_OVERWRITEPROMPT;
    Answer("/data/My Song.v2.bysq", 2);
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].kind, FileDialogRequest::Save);
    EXPECT_EQ(asked_[0].title, "Save it");
    EXPECT_EQ(asked_[0].initialFolder, "/home/u/Start");
    EXPECT_EQ(asked_[0].initialName, "Old Name.bysq");
    EXPECT_EQ(asked_[0].filter, "Songs|*.bysq;*.msd|MIDI|*.mid;*.midi;*.kar|All Files|*.*");
    EXPECT_STREQ(file, "/data/My Song.v2.bysq");
    EXPECT_STREQ(title, "My Song.v2.bysq");
    // "/data/" has 6 characters, so the name starts at 6. The extension starts after the last dot,
    // at 17, not after the one before v2.
    EXPECT_EQ(ofn.nFileOffset, 6);
    EXPECT_EQ(ofn.nFileExtension, std::strlen("/data/My Song.v2."));
    EXPECT_EQ(ofn.nFilterIndex, 2u);

    // An initial folder given on its own wins over the folder of the start path.
    ofn.lpstrInitialDir = "/elsewhere";
    // The record still holds /data/My Song.v2.bysq from the first call, so /data would be the
    // folder without this field.
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(asked_.back().kind, FileDialogRequest::Open);
    EXPECT_EQ(asked_.back().initialFolder, "/elsewhere");
}

TEST_F(FileDialogTest, CancelAndErrors)
{
    char small[8] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = small;
    ofn.nMaxFile = sizeof small;

    // Headless and without a hook, a dialog is cancelled: FALSE with no extended error.
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    Answer("");
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    // The path has 30 characters and the buffer 8, so the call fails although the hook chose a
    // file.
    Answer("/a/path/longer/than/eight.bysq");
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // The long answer is still in place; getting CDERR_STRUCTSIZE shows that the record's size is
    // judged before the length of the path.
    ofn.lStructSize = 12;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(FileDialogTest, FilterPatterns)
{
    struct Case {
        const char* name;
        const char* patterns;
        bool match;
    };
    // The whole name has to match, letter case aside, and one pattern of the list is enough. *.*
    // takes a name without a dot too, while an empty list takes nothing.
    const Case cases[] = {
        {"song.mid", "*.mid;*.midi;*.kar", true},  {"SONG.KAR", "*.mid;*.midi;*.kar", true},
        {"song.midi", "*.mid;*.midi;*.kar", true}, {"song.mid.txt", "*.mid;*.midi;*.kar", false},
        {"midi", "*.mid;*.midi;*.kar", false},     {"anything", "*.*", true},
        {"a.wav", "*.wav", true},                  {"a.wave", "*.wav", false},
        {"take1.aif", "take?.aif", true},          {"x.bysq", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velto::win32::FileMatchesFilterPatterns(c.name, c.patterns), c.match) << c.name << " " << c.patterns;
}

namespace {
int SelectRemembered(HWND hwnd, UINT msg, LPARAM, LPARAM data)
{
    // Here data is the lParam of the BROWSEINFOA, and TRUE says that it points to a path and not
    // to an item list. The browser has to be set up before it can take a selection.
    if (msg == BFFM_INITIALIZED)
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}
}  // namespace

TEST_F(FileDialogTest, FolderBrowserStartsAtTheCallbacksSelection)
{
    char name[MAX_PATH] = "";
    BROWSEINFOA info{};
    info.lpszTitle = "Pick";
    info.pszDisplayName = name;
    info.lpfn = SelectRemembered;
    info.lParam = reinterpret_cast<LPARAM>("/music/old");
    Answer("/music/new folder");
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(asked_.back().kind, FileDialogRequest::Folder);
    EXPECT_EQ(asked_.back().title, "Pick");
    EXPECT_EQ(asked_.back().initialFolder, "/music/old");
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(chosen, path));
    EXPECT_STREQ(path, "/music/new folder");
    EXPECT_STREQ(name, "new folder");
    CoTaskMemFree(chosen);
    Answer("");
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
}

namespace {

// The script of one dialog run. A timer procedure gets no pointer of the caller's, so it reads
// this through gDrive; a new Drive is assigned before each run to set ticks back to 0.
struct Drive {
    std::string snapshot;
    std::vector<std::string> typed;
    int ticks = 0;
};
Drive gDrive;

// Runs inside the dialog's modal loop: looks at the window, then types into it.
void DriveDialog(HWND, UINT, UINT_PTR id, DWORD)
{
    HWND dialog = FindWindowA("VeltoFileDialog", nullptr);
    if (!dialog)
        return;
    // Ticks count only while the dialog exists. The picture is taken on the first one, before any
    // text goes in.
    if (++gDrive.ticks == 1 && !gDrive.snapshot.empty())
        velto::win32::SnapshotWindowPng(dialog, gDrive.snapshot);
    // One step goes in per tick: with "fresh" and Enter, tick 1 types the name and tick 2 presses
    // Enter. A tick after the last step stops the timer.
    if (gDrive.ticks <= static_cast<int>(gDrive.typed.size())) {
        const std::string& step = gDrive.typed[static_cast<size_t>(gDrive.ticks - 1)];
        if (step == "\n") {
            velto::win32::InjectKey(VK_RETURN, true);
            velto::win32::InjectKey(VK_RETURN, false);
        } else if (step == "\x1b") {
            velto::win32::InjectKey(VK_ESCAPE, true);
            velto::win32::InjectKey(VK_ESCAPE, false);
        } else {
            velto::win32::InjectText(step);
        }
    } else {
        KillTimer(nullptr, id);
    }
}

}  // namespace

TEST(FileDialogWindow, TypedNameIsSavedWithTheDefaultExtension)
{
    const fs::path folder = Home() / "Songs";
    WriteText(folder / "one.bysq", "1");
    WriteText(folder / "groove.mid", "m");
    fs::create_directories(folder / "Older");
    // Without this a headless dialog is cancelled and no window appears for the timer to drive.
    velto::win32::ShowFileDialogWindowsHeadless(true);

    char file[260] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    const std::string start = folder.string();
    ofn.lpstrInitialDir = start.c_str();
    ofn.lpstrDefExt = "bysq";
    ofn.lpstrTitle = "Save Velto Document as:";
    ofn.Flags = OFN_OVERWRITEPROMPT;
    gDrive = Drive{};
    gDrive.snapshot = (Home() / "save-dialog.png").string();
    gDrive.typed = {"fresh", "\n"};
    // The timer has to be set first, since the save call stays in its modal loop until the dialog
    // closes.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, DriveDialog);
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    KillTimer(nullptr, timer);
    EXPECT_EQ(std::string(file), (folder / "fresh.bysq").string());
    EXPECT_TRUE(fs::file_size(gDrive.snapshot) > 1000);
    // Setting the variable keeps a copy of the picture at a path of one's choice.
    if (const char* keep = std::getenv("VELTO_DIALOG_SNAPSHOT"))
        fs::copy_file(gDrive.snapshot, keep, fs::copy_options::overwrite_existing);

    // Escape cancels; the window is gone afterwards.
    gDrive = Drive{};
    gDrive.typed = {"x", "\x1b"};
    timer = SetTimer(nullptr, 0, 10, DriveDialog);
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    KillTimer(nullptr, timer);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(FindWindowA("VeltoFileDialog", nullptr), nullptr);
    velto::win32::ShowFileDialogWindowsHeadless(false);
}
