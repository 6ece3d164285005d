// What a person meets first, with the whole program on a real display (Xvfb through the SDL2
// backend): xdotool moves the mouse and presses the keys, and the screen's own pixels and
// properties tell what the program showed.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using velto::test::ScreenPixel;
using velto::test::WaitUntil;
using velto::test::Xdotool;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

RECT ScreenRectOf(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

std::string N(long v) { return std::to_string(v); }

}  // namespace

TEST(FirstUse, AWindowDraggedByItsTitleLeavesNoCopyOnTheWindowsBelow)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool sdl = false, shown = false, dragged = false;
    long before = -1, covered = -1, uncovered = -1;
    POINT probe{};
    velto::test::RunProgram("", [&] {
        sdl = velto::win32::CurrentDisplay() == velto::win32::DisplayKind::Sdl;
        PostMessageA(gMainWindow, WM_COMMAND, 127, 0);  // Windows > Mixer
        shown = WaitUntil([] { return gMixerWindow && gMixerWindow->window && IsWindowVisible(gMixerWindow->window); });
        if (!shown) return;
        Pause(500);
        const RECT mixer = ScreenRectOf(gMixerWindow->window);
        // A point near the Mixer's top left corner, which the drag below uncovers.
        probe = POINT{mixer.left + 30, mixer.top + 40};
        covered = ScreenPixel(probe.x, probe.y);
        // The Mixer goes away for a moment, so that what lies under the point shows.
        PostMessageA(gMixerWindow->window, WM_CLOSE, 0, 0);
        WaitUntil([&] { return ScreenPixel(probe.x, probe.y) != covered; }, 3000);
        Pause(300);
        before = ScreenPixel(probe.x, probe.y);
        PostMessageA(gMainWindow, WM_COMMAND, 127, 0);
        WaitUntil([&] { return ScreenPixel(probe.x, probe.y) == covered; }, 3000);
        Pause(300);
        // Dragged by its title bar in small steps, as a hand does.
        const int x = mixer.left + 200, y = mixer.top + 10;
        dragged = Xdotool({"mousemove", "--sync", N(x), N(y)}) && Xdotool({"mousedown", "1"});
        for (int step = 1; dragged && step <= 6; ++step) {
            dragged = Xdotool({"mousemove", "--sync", N(x + 30 * step), N(y + 40 * step)});
            Pause(120);
        }
        dragged = dragged && Xdotool({"mouseup", "1"});
        WaitUntil([&] { return ScreenPixel(probe.x, probe.y) == before; }, 3000);
        uncovered = ScreenPixel(probe.x, probe.y);
    }, false);
    EXPECT_TRUE(sdl);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(dragged);
    EXPECT_NE(covered, before) << "the Mixer and the window below it look alike at the probe";
    EXPECT_EQ(uncovered, before) << "the uncovered area still shows the Mixer";
}
