// The program on a real display (Xvfb through the SDL2 backend): the frame with its menu bar and
// the first windows, as a person sees them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "tests/support/services.h"

// Runs the whole program through WinMain on the test's own thread, while a helper thread waits for
// startup, notes what is visible, takes a picture and posts WM_CLOSE. That message is what lets
// WinMain return, so it is posted whatever the helper found. The results are read only after the
// join.
TEST(Desktop, TheFrameShowsItsWindowsOnARealDisplay)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    bool sdl = false, visible = false, snapshot = false;
    std::thread helper([&] {
        // Waits at most 1000 times 10 ms, ten seconds, and then goes on even if startup is not
        // complete; the checks below then tell.
        for (int i = 0; i < 1000 && !gStartupComplete; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sdl = velto::win32::CurrentDisplay() == velto::win32::DisplayKind::Sdl;
        visible = IsWindowVisible(gMainWindow) && IsWindowVisible(gTransportWindow->window) &&
                  IsWindowVisible(gTracksWindow->window) && IsWindowVisible(gGraphicEditorWindow->window);
        snapshot = velto::win32::SnapshotWindowPng(gMainWindow, "desktop.png");
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, SW_SHOWDEFAULT), 0);
    helper.join();
    EXPECT_TRUE(sdl);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(snapshot);
    EXPECT_GT(std::filesystem::file_size("desktop.png"), 5000u);
}
