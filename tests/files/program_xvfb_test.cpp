// The program on a real display: xdotool clicks the File menu's titles and items as a person
// does, saving the song through Save As (the file dialog answered by the test) and opening it
// again through Open and through the list of recent songs.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/Startup.h"
#include "songdb/OpenSave.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/files/files_test_util.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/songdb/song_builder.h"

using namespace files_test;

namespace {

std::mutex gAnswerLock;
std::string gAnswer;
std::atomic<int> gDialogs{0};

bool ClickAt(POINT p) { return velto::test::ClickAt(p.x, p.y); }

bool WaitFor(const std::function<bool()>& done) { return velto::test::WaitUntil(done); }

std::string DocumentPath() { return HasDocumentName() ? PathOf(gDocumentFile.spec) : std::string(); }

// The menu windows that show, the cascade's first level first.
std::vector<HWND> MenuPanels()
{
    std::vector<HWND> panels;
    for (int depth = 0; HWND w = TrackedMenuWindow(depth); ++depth)
        if (IsWindowVisible(w))
            panels.push_back(w);
    return panels;
}

// The screen point in the middle of a 0-based item of a menu shown as a panel: items are 24
// pixels high, separators 9, below a 4-pixel edge.
POINT ItemPoint(HWND panel, HMENU menu, int index)
{
    RECT r{};
    GetWindowRect(panel, &r);
    int y = 4;
    for (int i = 0; i < index; ++i)
        y += (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) ? 9 : 24;
    return POINT{r.left + 40, r.top + y + 12};
}

POINT FileTitlePoint()
{
    RECT wr{};
    GetWindowRect(gMainWindow, &wr);
    const RECT title = MenuBarTitleRect(gMainWindow, 0);
    return POINT{wr.left + (title.left + title.right) / 2, wr.top + (title.top + title.bottom) / 2};
}

// Clicks File, then the item of the File menu at `index`; with `subIndex` not negative the item
// opens a submenu, whose item at that index is clicked.
bool ClickFileMenuItem(int index, int subIndex = -1)
{
    // Each click waits until the screen shows what it clicks on.
    HMENU file = GetSubMenu(GetMenu(gMainWindow), 0);
    if (!velto::test::WaitUntilOnScreen(gMainWindow) || !ClickAt(FileTitlePoint()) ||
        !WaitFor([] { return MenuPanels().size() == 1; }) || !velto::test::WaitUntilOnScreen(MenuPanels()[0]))
        return false;
    const HWND first = MenuPanels()[0];
    const POINT item = ItemPoint(first, file, index);
    if (subIndex < 0)
        return ClickAt(item);
    if (!ClickAt(item) || !WaitFor([] { return MenuPanels().size() == 2; }) ||
        !velto::test::WaitUntilOnScreen(MenuPanels()[1]))
        return false;
    const HWND sub = MenuPanels()[1];
    return ClickAt(ItemPoint(sub, GetSubMenu(file, static_cast<UINT>(index)), subIndex));
}

}  // namespace

TEST(ProgramXvfb, ClicksOnTheFileMenuSaveTheSongAndOpenItAgain)
{
    const fs::path folder = Home() / "Songs";
    fs::create_directories(folder);
    ResetSongForTest();
    BuildCompactRichSong();
    const fs::path original = folder / "Clicked.bysq";
    FSSpec spec = SpecOf(original);
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    const fs::path saved = folder / "Clicked Copy.bysq";

    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    velto::win32::SetFileDialogHook([](const velto::win32::FileDialogRequest&, std::string* out, DWORD* index) {
        std::lock_guard<std::mutex> lock(gAnswerLock);
        ++gDialogs;
        *out = gAnswer;
        *index = 1;
        return !gAnswer.empty();
    });
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::BlockSessionEndSignals();

    bool sdl = false, savedByClicks = false, newByClicks = false, openedByClicks = false, recentByClicks = false;
    std::thread helper([&] {
        velto::test::WaitUntil([] { return gStartupComplete; }, 20000);
        sdl = velto::win32::CurrentDisplay() == velto::win32::DisplayKind::Sdl;
        if (WaitFor([&] { return DocumentPath() == original.string(); })) {
            {
                std::lock_guard<std::mutex> lock(gAnswerLock);
                gAnswer = saved.string();
            }
            // File > Save As... is the tenth item (below New, Open, Close Window, Save and
            // Save Incrementing with their separators).
            savedByClicks = ClickFileMenuItem(9) && WaitFor([&] { return DocumentPath() == saved.string(); });
            newByClicks = ClickFileMenuItem(0) && WaitFor([] { return !HasDocumentName(); });
            // File > Open > Open...
            openedByClicks = ClickFileMenuItem(1, 0) && WaitFor([&] { return DocumentPath() == saved.string(); });
            // File > Open lists the recent songs below Clear Recents, the latest first: the
            // copy, then the song the program started with.
            recentByClicks = ClickFileMenuItem(0) && WaitFor([] { return !HasDocumentName(); }) &&
                             ClickFileMenuItem(1, 5) && WaitFor([&] { return DocumentPath() == original.string(); });
        }
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    std::string line = "\"" + original.string() + "\"";
    EXPECT_EQ(WinMain(nullptr, nullptr, line.data(), SW_SHOWDEFAULT), 0);
    helper.join();
    velto::win32::SetFileDialogHook(nullptr);
    SetSaveChangesAnswerProc(nullptr);

    EXPECT_TRUE(sdl);
    EXPECT_TRUE(savedByClicks);
    EXPECT_TRUE(newByClicks);
    EXPECT_TRUE(openedByClicks);
    EXPECT_TRUE(recentByClicks);
    EXPECT_EQ(gDialogs.load(), 2);
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_GT(fs::file_size(saved), 10000u);
}
