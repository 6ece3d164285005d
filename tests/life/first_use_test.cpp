// What a person meets first, with the whole program on a real display (Xvfb through the SDL2
// backend): xdotool moves the mouse and presses the keys, and the screen's own pixels and
// properties tell what the program showed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/CommDlg.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "platform/winmm/WinMMControl.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using velto::test::ScreenPixel;
using velto::test::WaitUntil;
using velto::test::WaitUntilKeyboardIn;
using velto::test::WaitUntilOnScreen;
using velto::test::Xdotool;

namespace {

RECT ScreenRectOf(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

std::string N(long v) { return std::to_string(v); }

// A loaded machine may hold the program up for many seconds; each key's effect is waited for that
// long, so that the next key never comes before the state it is meant for.
constexpr int kPatience = 30000;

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
        const auto mixerShown = [] { return gMixerWindow && gMixerWindow->window && IsWindowVisible(gMixerWindow->window); };
        shown = WaitUntil(mixerShown, kPatience) && WaitUntilOnScreen(gMainWindow, kPatience);
        if (!shown) return;
        const RECT mixer = ScreenRectOf(gMixerWindow->window);
        // A point near the Mixer's top left corner, which the drag below uncovers.
        probe = POINT{mixer.left + 30, mixer.top + 40};
        covered = ScreenPixel(probe.x, probe.y);
        // The Mixer goes away for a moment, so that what lies under the point shows.
        PostMessageA(gMixerWindow->window, WM_CLOSE, 0, 0);
        WaitUntil([&] { return !mixerShown(); }, kPatience) && WaitUntilOnScreen(gMainWindow, kPatience);
        before = ScreenPixel(probe.x, probe.y);
        PostMessageA(gMainWindow, WM_COMMAND, 127, 0);
        WaitUntil(mixerShown, kPatience) && WaitUntilOnScreen(gMainWindow, kPatience);
        // Dragged by its title bar in small steps, as a hand does, each step shown before the
        // next.
        const int x = mixer.left + 200, y = mixer.top + 10;
        dragged = Xdotool({"mousemove", "--sync", N(x), N(y)}) && Xdotool({"mousedown", "1"});
        for (int step = 1; dragged && step <= 6; ++step) {
            dragged = Xdotool({"mousemove", "--sync", N(x + 30 * step), N(y + 40 * step)}) && WaitUntil([&] {
                          const RECT now = ScreenRectOf(gMixerWindow->window);
                          return now.left == mixer.left + 30 * step && now.top == mixer.top + 40 * step;
                      }, kPatience) && WaitUntilOnScreen(gMainWindow, kPatience);
        }
        dragged = dragged && Xdotool({"mouseup", "1"}) && WaitUntilOnScreen(gMainWindow, kPatience);
        uncovered = ScreenPixel(probe.x, probe.y);
    }, false);
    EXPECT_TRUE(sdl);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(dragged);
    EXPECT_NE(covered, before) << "the Mixer and the window below it look alike at the probe";
    EXPECT_EQ(uncovered, before) << "the uncovered area still shows the Mixer";
}

TEST(FirstUse, TheMenuBarAnswersTheKeyboardAndGivesItBack)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    bool altF = false, escapeOnce = false, escapeTwice = false, f10 = false, letter = false, left = false,
         altAlone = false, quit = false;
    // A dropped menu counts once the screen shows it and the keys go to the frame again (the
    // desktop hands the keyboard to every window it shows, and the frame takes it back), so that
    // the next key cannot land while the keyboard is between them.
    auto dropped = [](int title) {
        HWND panel = TrackedMenuWindow(0);
        return IsMenuDropDownOpen() && TrackedBarTitle() == title && panel && IsWindowVisible(panel);
    };
    auto droppedAndShown = [&](int title) {
        return WaitUntil([&] { return dropped(title); }, kPatience) && WaitUntilOnScreen(TrackedMenuWindow(0), kPatience) &&
               WaitUntilKeyboardIn(gMainWindow, kPatience);
    };
    bool ready = false;
    velto::test::RunProgram("", [&] {
        ready = WaitUntilOnScreen(gMainWindow, kPatience);
        const RECT frame = ScreenRectOf(gMainWindow);
        // The pointer rests on the frame, away from its menu bar.
        ready = ready && Xdotool({"mousemove", "--sync", N(frame.left + 500), N(frame.top + 400)}) &&
                WaitUntilKeyboardIn(gMainWindow, kPatience);
        if (!ready) return;
        altF = Xdotool({"key", "alt+f"}) && droppedAndShown(0);
        // Escape closes the menu and leaves its title chosen; a second Escape leaves the bar.
        escapeOnce = Xdotool({"key", "Escape"}) &&
                     WaitUntil([] { return IsMenuDropDownOpen() && !TrackedMenuWindow(0) && TrackedBarTitle() == 0; }, kPatience);
        escapeTwice = Xdotool({"key", "Escape"}) && WaitUntil([] { return !IsMenuDropDownOpen(); }, kPatience);
        // F10 enters the bar at its first title; a letter drops the title it underlines.
        f10 = Xdotool({"key", "F10"}) && WaitUntil([] { return IsMenuDropDownOpen() && TrackedBarTitle() == 0; }, kPatience);
        letter = Xdotool({"key", "e"}) && droppedAndShown(1);
        left = Xdotool({"key", "Escape"}) && WaitUntil([] { return !TrackedMenuWindow(0); }, kPatience) &&
               Xdotool({"key", "Escape"}) && WaitUntil([] { return !IsMenuDropDownOpen(); }, kPatience);
        // Alt pressed and let go alone enters the bar at its first title; Down drops it.
        altAlone = Xdotool({"key", "alt"}) &&
                   WaitUntil([] { return IsMenuDropDownOpen() && TrackedBarTitle() == 0 && !TrackedMenuWindow(0); }, kPatience) &&
                   Xdotool({"key", "Down"}) && droppedAndShown(0) && Xdotool({"key", "Escape"}) &&
                   Xdotool({"key", "Escape"}) && WaitUntil([] { return !IsMenuDropDownOpen(); }, kPatience);
        // The keyboard is the frame's again: its accelerator quits.
        quit = WaitUntilKeyboardIn(gMainWindow, kPatience) && Xdotool({"key", "ctrl+q"}) &&
               WaitUntil([] { return gMainWindow == nullptr; }, kPatience);
    }, false);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(altF);
    EXPECT_TRUE(escapeOnce);
    EXPECT_TRUE(escapeTwice);
    EXPECT_TRUE(f10);
    EXPECT_TRUE(letter);
    EXPECT_TRUE(left);
    EXPECT_TRUE(altAlone);
    EXPECT_TRUE(quit);
}

TEST(FirstUse, TheDesktopShowsTheSongsNameAndTheProgramsIcon)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const std::string saved = (velto::test::TestHome() / "Tunes.bysq").string();
    velto::win32::SetFileDialogHook([&](const velto::win32::FileDialogRequest&, std::string* path, DWORD* index) {
        *path = saved;
        *index = 1;
        return true;
    });
    std::string untitled, named;
    std::vector<unsigned long> icon;
    velto::test::RunProgram("", [&] {
        auto titleOfFrame = [] {
            std::vector<unsigned long> ids = velto::test::XWindowsNamed("Velto$");
            return ids.empty() ? std::string() : velto::test::XWindowTitle(ids.front());
        };
        WaitUntil([&] { return !titleOfFrame().empty(); });
        untitled = titleOfFrame();
        // The icons come with the desktop window's first picture.
        WaitUntil([&] {
            std::vector<unsigned long> ids = velto::test::XWindowsNamed("Velto$");
            if (!ids.empty()) icon = velto::test::XWindowCardinals(ids.front(), "_NET_WM_ICON");
            return !icon.empty();
        });
        PostMessageA(gMainWindow, WM_COMMAND, 1009, 0);  // File > Save As...
        WaitUntil([&] { return titleOfFrame().find("Tunes") != std::string::npos; });
        named = titleOfFrame();
    }, false);
    velto::win32::SetFileDialogHook(nullptr);
    EXPECT_EQ(untitled, "VeltoDoc.bysq - Velto");
    EXPECT_EQ(named, saved + " - Velto");
    // The big icon (32 pixels) and the small one (16), each width, height and ARGB pixels, with
    // some opaque pixels in each.
    ASSERT_EQ(icon.size(), 2 + 32 * 32 + 2 + 16 * 16);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);
    EXPECT_EQ(icon[2 + 32 * 32], 16u);
    EXPECT_EQ(icon[3 + 32 * 32], 16u);
    auto opaque = [&](size_t from, size_t count) {
        size_t n = 0;
        for (size_t i = from; i < from + count; ++i) n += (icon[i] >> 24) == 0xFF;
        return n;
    };
    EXPECT_GT(opaque(2, 32 * 32), 100u);
    EXPECT_GT(opaque(4 + 32 * 32, 16 * 16), 30u);
}

TEST(FirstUse, TheMidiSetupDropDownsOpenAndEscapeClosesTheDialog)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    velto::winmm::MidiConfig config;
    config.backend = velto::winmm::MidiBackend::None;
    config.loopbackPairs = 2;
    ASSERT_EQ(velto::winmm::ConfigureMidi(config), MMSYSERR_NOERROR);
    bool shown = false, syncNamed = false, clicked = false, altDown = false, f4 = false, chosen = false, closed = false;
    std::string clocks;
    auto listOpen = [] {
        HWND list = FindWindowA("ComboLBox", nullptr);
        return list && IsWindowVisible(list);
    };
    auto center = [](HWND w) {
        RECT r = ScreenRectOf(w);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    // A dialog the keys could not close is cancelled, so that the program can be closed.
    auto cancelLeftOpen = [] {
        if (HWND left = FindWindowA(nullptr, "MIDI Setup")) PostMessageA(left, WM_COMMAND, IDCANCEL, 0);
    };
    velto::test::RunProgram("", [&] {
        WaitUntilOnScreen(gMainWindow, kPatience);
        const RECT frame = ScreenRectOf(gMainWindow);
        Xdotool({"mousemove", "--sync", N(frame.left + 500), N(frame.top + 400)});
        HWND dialog = nullptr;
        shown = WaitUntilKeyboardIn(gMainWindow, kPatience) && Xdotool({"key", "F2"}) && WaitUntil([&] {
            dialog = FindWindowA(nullptr, "MIDI Setup");
            return dialog && IsWindowVisible(dialog);
        }, kPatience) && WaitUntilOnScreen(dialog, kPatience) && WaitUntilKeyboardIn(dialog, kPatience);
        if (!shown) {
            cancelLeftOpen();
            return;
        }
        HWND sync = GetDlgItem(dialog, 1000), rate = GetDlgItem(dialog, 1010);
        char text[64] = "";
        GetWindowTextA(sync, text, sizeof text);
        syncNamed = std::string(text) == "None";
        // A click opens the list; Escape closes the list and leaves the dialog.
        const POINT at = center(sync);
        clicked = velto::test::ClickAt(at.x, at.y) && WaitUntil(listOpen, kPatience) && Xdotool({"key", "Escape"}) &&
                  WaitUntil([&] { return !listOpen(); }, kPatience) && IsWindowVisible(dialog);
        // A closed list hands the keyboard back to the dialog, on the X server some time later:
        // a key sent before then would go nowhere.
        altDown = WaitUntilKeyboardIn(dialog, kPatience) && Xdotool({"key", "alt+Down"}) && WaitUntil(listOpen, kPatience) &&
                  Xdotool({"key", "Escape"}) && WaitUntil([&] { return !listOpen(); }, kPatience);
        f4 = WaitUntilKeyboardIn(dialog, kPatience) && Xdotool({"key", "F4"}) && WaitUntil(listOpen, kPatience) &&
             Xdotool({"key", "F4"}) && WaitUntil([&] { return !listOpen(); }, kPatience);
        // The clocks: a click on the list's last row chooses it.
        const POINT rateAt = center(rate);
        if (velto::test::ClickAt(rateAt.x, rateAt.y) && WaitUntil(listOpen, kPatience)) {
            // The list is open in the window layer before the X server shows it in place: a
            // click before then would land on whatever the screen still shows there.
            HWND shownList = FindWindowA("ComboLBox", nullptr);
            const RECT list = ScreenRectOf(shownList);
            chosen = WaitUntilOnScreen(shownList, kPatience) && velto::test::ClickAt(list.left + 30, list.bottom - 8) &&
                     WaitUntil([&] { return !listOpen(); }, kPatience);
            GetWindowTextA(rate, text, sizeof text);
            clocks = text;
        }
        closed = WaitUntilKeyboardIn(dialog, kPatience) && Xdotool({"key", "Escape"}) && WaitUntil([] { return !FindWindowA(nullptr, "MIDI Setup"); }, kPatience);
        cancelLeftOpen();
    }, false);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(syncNamed);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(altDown);
    EXPECT_TRUE(f4);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(clocks, "1728");
    EXPECT_TRUE(closed);
}
