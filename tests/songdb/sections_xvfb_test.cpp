// The Sections window on a real display: xdotool opens it with its key, makes a section of an
// Empty row, renames it with Alt-click and typing, drags it above the first section by its
// number and finds the other one again by typing its name.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DocumentWindow.h"
#include "shell/FieldEntry.h"
#include "shell/Startup.h"
#include "shell/WindowKinds.h"
#include "songdb/OpenSave.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

using velto::test::WaitUntil;
using velto::test::Xdotool;

std::string NameAt(SInt32 slot)
{
    Handle* h = GetSectionSlot(slot);
    if (!h || !*h || !**h) return "";
    const auto* s = reinterpret_cast<const SectionHeader*>(**h);
    return std::string(reinterpret_cast<const char*>(s->name + 1), s->name[0]);
}

// The screen point of a row of the list: in its number (x 20) or its name (x 150).
POINT RowPoint(SInt32 row, int x)
{
    POINT p{x, kSectionsHeaderHeight + static_cast<int>(row) * kSectionsRowHeight + kSectionsRowHeight / 2};
    ClientToScreen(gSectionsWindow->window, &p);
    return p;
}

}  // namespace

TEST(SectionsXvfb, RowsAreMadeRenamedMovedAndFoundWithTheMouseAndKeys)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    gProgramPathOverride = (velto::test::BinDir() / "velto").string();
    velto::test::BlockSessionEndSignals();
    // The song made here is not kept.
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });

    bool shown = false, made = false, renamed = false, moved = false, found = false;
    std::thread helper([&] {
        WaitUntil([] { return gStartupComplete; }, 20000);
        shown = velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+y"}) &&
                WaitUntil([] { return gSectionsWindow && IsWindowVisible(gSectionsWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        if (!shown) return PostMessageA(gMainWindow, WM_CLOSE, 0, 0), void();
        const POINT second = RowPoint(1, 150);
        made = velto::test::ClickAt(second.x, second.y) &&
               WaitUntil([] { return gCurrentSectionIndex == 1 && *GetSectionSlot(1) != nullptr; });
        renamed = made && velto::test::WaitUntilOnScreen(gSectionsWindow->window) && Xdotool({"keydown", "alt"}) &&
                  velto::test::ClickAt(second.x, second.y) && Xdotool({"keyup", "alt"}) &&
                  WaitUntil([] { return IsFieldEntryActive(); }) && Xdotool({"type", "--delay", "40", "Verse"}) &&
                  Xdotool({"key", "Return"}) && WaitUntil([] { return NameAt(1) == "Verse"; });
        // The number of the second row, dragged a row up.
        const POINT from = RowPoint(1, 20), to = RowPoint(0, 20);
        moved = renamed && velto::test::WaitUntilOnScreen(gSectionsWindow->window) &&
                velto::test::DragThrough({{from.x, from.y}, {to.x, from.y - 6}, {to.x, to.y - 4}}) &&
                WaitUntil([] { return NameAt(0) == "Verse" && gCurrentSectionIndex == 0; });
        // The first section, now the second row, is found again by its untitled name.
        found = moved && Xdotool({"type", "--delay", "40", "unt"}) && WaitUntil([] { return gCurrentSectionIndex == 1; });
        PostMessageA(gMainWindow, WM_CLOSE, 0, 0);
    });
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, SW_SHOWDEFAULT), 0);
    helper.join();
    SetSaveChangesAnswerProc(nullptr);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(made);
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(moved);
    EXPECT_TRUE(found);
}

// The header's "+" button adds an "Empty" row at the end of the list and scrolls it into view;
// a click on that row makes the new section there.
TEST(SectionsXvfb, ThePlusButtonShowsANewEmptyRowThatAClickMakesASection)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    bool shown = false, added = false, inView = false, made = false;
    SInt32 before = 0;
    velto::test::RunProgram("", [&] {
        shown = velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+y"}) &&
                WaitUntil([] { return gSectionsWindow && IsWindowVisible(gSectionsWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        if (!shown) return;
        POINT plus{};
        velto::test::OnProgramThread([&] {
            before = static_cast<SInt32>(GetSectionSlotCount());
            const Rect r = SectionsHeaderPartRect(kNewSectionButton);
            plus = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(gSectionsWindow->window, &plus);
        });
        added = velto::test::ClickAt(plus.x, plus.y) &&
                WaitUntil([&] { return static_cast<SInt32>(GetSectionSlotCount()) == before + 1; });
        if (!added) return;
        SInt32 row = -1;
        velto::test::OnProgramThread([&] {
            const SInt32 first = FirstVisibleSectionRow();
            inView = before >= first && before < first + SectionsVisibleRows();
            row = before - first;
            const std::string shot = (velto::test::TestHome() / "sections-plus.png").string();
            velto::win32::SnapshotWindowPng(gSectionsWindow->window, shot);
        });
        if (!inView) return;
        const POINT at = RowPoint(row, 150);
        made = velto::test::ClickAt(at.x, at.y) &&
               WaitUntil([&] { return gCurrentSectionIndex == before && *GetSectionSlot(before) != nullptr; });
        velto::test::OnProgramThread([] {
            velto::win32::SnapshotWindowPng(gSectionsWindow->window,
                                            (velto::test::TestHome() / "sections-plus-made.png").string());
        });
    }, false);
    SetSaveChangesAnswerProc(nullptr);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(added);
    EXPECT_TRUE(inView) << "the new row is shown";
    EXPECT_TRUE(made);
}
