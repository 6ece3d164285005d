// The menu-state pass in the running program: which items the menus offer for a few states of
// the windows and the document.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <pthread.h>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/CommandsNotBuilt.h"
#include "shell/MenuBar.h"
#include "shell/MenuState.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/Undo.h"
#include "tests/support/program_run.h"
#include "tests/support/services.h"

namespace {

void RunProgram(const std::function<void()>& during)
{
    velto::test::RunProgram("", during);
}

bool WaitFor(const std::function<bool()>& f)
{
    for (int i = 0; i < 300 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return f();
}

// The enabled items of a menu, as a mask (bit n - 1 for item n), after the pass ran.
uint64_t Enabled(SInt16 menuId, int items)
{
    uint64_t mask = 0;
    for (int i = 1; i <= items; ++i)
        if (IsMenuItemEnabled(MenuHandleForId(menuId), static_cast<SInt16>(i))) mask |= uint64_t{1} << (i - 1);
    return mask;
}

constexpr uint64_t Items(std::initializer_list<int> items)
{
    uint64_t m = 0;
    for (int i : items) m |= uint64_t{1} << (i - 1);
    return m;
}

// What the menu offers of the items the state asks for: the ones built so far (a menu's item n
// is command firstId + n - 1).
uint64_t Offered(UInt16 firstId, uint64_t items)
{
    for (int i = 1; i <= 64; ++i)
        if (IsCommandNotBuilt(static_cast<UInt16>(firstId + i - 1))) items &= ~(uint64_t{1} << (i - 1));
    return items;
}

void RunPass() { SendMessageA(gMainWindow, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(gMainWindow)), 0); }

bool IsRadio(SInt16 menuId, SInt16 item)
{
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE;
    GetMenuItemInfoA(MenuHandleForId(menuId), static_cast<UINT>(item - 1), TRUE, &mii);
    return (mii.fType & MFT_RADIOCHECK) && (mii.fState & MFS_CHECKED);
}

std::string ItemText(SInt16 menuId, SInt16 item)
{
    char text[128] = "";
    GetMenuStringA(MenuHandleForId(menuId), static_cast<UINT>(item - 1), text, sizeof text, MF_BYPOSITION);
    return text;
}

}  // namespace

TEST(MenuState, UndoAndRedoNameTheStepTheyWouldTakeBackOrDoAgain)
{
    std::string fresh, afterEdit, afterUndo, redoAfterUndo;
    RunProgram([&] {
        RunPass();
        fresh = ItemText(kEditMenuId, 1);
        velto::test::OnProgramThread([] { DoUndoableEditNoTracks(BeginTempoUndo); });
        RunPass();
        afterEdit = ItemText(kEditMenuId, 1);
        velto::test::OnProgramThread([] { UndoCommand(); });
        RunPass();
        afterUndo = ItemText(kEditMenuId, 1);
        redoAfterUndo = ItemText(kEditMenuId, 2);
    });
    // The shortcut stays after the name.
    EXPECT_EQ(fresh, "Undo \tCtrl+Z");
    EXPECT_EQ(afterEdit, "Undo Tempo\tCtrl+Z");
    EXPECT_EQ(afterUndo, "Undo \tCtrl+Z");
    EXPECT_EQ(redoAfterUndo.rfind("Redo Tempo", 0), 0u) << redoAfterUndo;
}

TEST(MenuState, FollowsTheFrontWindowAndTheDocument)
{
    bool markersFront = false, allClosed = false;
    uint64_t optionsWithMarkers = 0, editWithMarkers = 0, editWithoutWindows = 0, fileWithoutWindows = 0;
    uint64_t fileUntitled = 0;
    bool markersChecked = false, tracksBullet = false, tracksPlain = true;
    RunProgram([&] {
        // The Markers window comes to the front through its Windows menu item.
        PostMessageA(gMainWindow, WM_COMMAND, 128, 0);
        markersFront = WaitFor([] { return FrontWindowRecord() == gMarkersWindow; });
        RunPass();
        optionsWithMarkers = Enabled(kOptionsMenuId, 19);
        editWithMarkers = Enabled(kEditMenuId, 27);
        fileUntitled = Enabled(kFileMenuId, 33);
        markersChecked = IsMenuItemChecked(MenuHandleForId(kWindowsMenuId), 11) && !IsRadio(kWindowsMenuId, 11);
        tracksBullet = IsRadio(kWindowsMenuId, 6);
        // Close Window, again and again, until no window is left.
        for (int i = 0; i < 40 && FrontWindowRecord(); ++i) {
            WindowRecord* front = FrontWindowRecord();
            PostMessageA(gMainWindow, WM_COMMAND, 1003, 0);
            WaitFor([front] { return FrontWindowRecord() != front; });
        }
        allClosed = FrontWindowRecord() == nullptr;
        RunPass();
        editWithoutWindows = Enabled(kEditMenuId, 27);
        fileWithoutWindows = Enabled(kFileMenuId, 33);
        tracksPlain = IsMenuItemChecked(MenuHandleForId(kWindowsMenuId), 6);
    });
    ASSERT_TRUE(markersFront);
    // With the Markers window in front, Options offers exactly Transpose, Shift, Tempo and Time
    // && Key Signatures; Edit the Markers' own items (Undo and Redo need history, Audio a
    // selected track that carries audio, which a new document has not).
    EXPECT_EQ(optionsWithMarkers, Offered(1200, Items({3, 9, 17, 18})));
    EXPECT_EQ(editWithMarkers, Offered(1100, Items({4, 5, 7, 8, 17, 26, 27})));
    EXPECT_TRUE(markersChecked);
    EXPECT_TRUE(tracksBullet);
    // An untitled document cannot be reverted; the front window can be closed.
    EXPECT_FALSE(fileUntitled & Items({13}));
    EXPECT_TRUE(fileUntitled & Items({4}));

    ASSERT_TRUE(allClosed);
    EXPECT_EQ(editWithoutWindows, Offered(1100, Items({1, 4, 5, 7, 8})));
    EXPECT_FALSE(fileWithoutWindows & Items({4}));
    EXPECT_FALSE(tracksPlain);  // hidden windows have no mark
}

TEST(MenuState, CommandsNotBuiltYetStayGreyAndTheOthersFollowTheState)
{
    bool ready = false;
    uint64_t file = 0, help = 0, setup = 0, windows = 0;
    RunProgram([&] {
        ready = WaitFor([] { return FrontWindowRecord() != nullptr; });
        RunPass();
        file = Enabled(kFileMenuId, 33);
        help = Enabled(kHelpMenuId, 7);
        setup = Enabled(kSetupMenuId, 25);
        windows = Enabled(kWindowsMenuId, 23);
    });
    ASSERT_TRUE(ready);
    // File: New, Open, Save, Save As, Import and Export MIDI File, Preferences and Quit are
    // there; Insert Sysex File is not built, so it is grey whatever the document.
    EXPECT_EQ(file & Items({1, 2, 6, 10, 23, 28, 33}), Items({1, 2, 6, 10, 23, 28, 33}));
    EXPECT_FALSE(file & Items({24}));
    EXPECT_TRUE(IsMenuItemEnabled(GetSubMenu(MenuHandleForId(kFileMenuId), 21), 1));
    // Help: the About window, the help pages and the two help options are offered.
    EXPECT_EQ(help & Items({1, 3, 4, 6, 7}), Items({1, 3, 4, 6, 7}));
    // Setup: the Font command, Chasing, Favorite Controllers, MIDI Time Code and MIDI Setup are
    // offered.
    EXPECT_EQ(setup & Items({6, 11, 17, 23, 25}), Items({6, 11, 17, 23, 25}));
    // Windows: Transports, JukeBox, Keyboard, Tracks, Mixer, Record Loop, Pulsewright, Note Pad
    // and Movie open.
    EXPECT_EQ(windows & Items({1, 2, 3, 6, 10, 17, 18, 19, 20}), Items({1, 2, 3, 6, 10, 17, 18, 19, 20}));
    EXPECT_TRUE(IsCommandNotBuilt(1023));
    EXPECT_FALSE(IsCommandNotBuilt(1021));
    EXPECT_FALSE(IsCommandNotBuilt(1009));
}
