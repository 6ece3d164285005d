// A section dragged from the Sections window into the sequence window, in the running program
// on a real display with xdotool's pointer: the pane under the pointer is framed and the row's
// picture follows the pointer while the drag hovers, Escape cancels, a drop makes the section a
// linked sub-section of the pane's track played from the drop time, a look-alike drop that is
// not the program's own drag does nothing, and Ctrl+Z takes the drop back, the section as long as
// it was. Each step is kept as a screenshot.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "editors/sequence/MouseEdit.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DocumentWindow.h"
#include "shell/DragSource.h"
#include "shell/DropTarget.h"
#include "shell/EditorPanes.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/OpenSave.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/files/files_test_util.h"
#include "tests/songdb/section_drag_song.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace section_drag_test;
using velto::test::Xdotool;

TEST(SectionDragXvfb, ASectionDraggedOntoThePaneBecomesALinkedSubSectionAndUndoTakesItBack)
{
    const fs::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    bool loaded = false, shown = false, framed = false, cancelled = false, dropped = false, ignored = false,
         undone = false;
    std::vector<Play> plays;
    std::string subName;
    bool linked = false;
    SInt32 expectedTick = -1, lengthBefore = 0, lengthAfterUndo = -1;
    velto::test::AudioSetupAnswer decliner;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        loaded = WaitOnProgram([] {
            Handle* bass = GetSectionSlot(1);
            return gCurrentSectionIndex == 0 && bass && *bass && gGraphicEditorWindow && HasDocumentName();
        });
        if (!loaded) {
            OnProgramThread([] {
                Handle* bass = GetSectionSlot(1);
                std::printf("current %d, slots %u, bass %d, editor %d, named %d\n", int(gCurrentSectionIndex),
                            unsigned(GetSectionSlotCount()), bass && *bass, gGraphicEditorWindow != nullptr,
                            int(HasDocumentName()));
            });
            return;
        }
        // The song keeps no open windows: the Graphic Editor (Ctrl+J), then the Sections window.
        shown = velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+j"}) &&
                WaitOnProgram([] { return IsWindowVisible(gGraphicEditorWindow->window) != FALSE; }) &&
                velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000) && Xdotool({"key", "ctrl+y"}) &&
                WaitOnProgram([] { return gSectionsWindow && IsWindowVisible(gSectionsWindow->window); }) &&
                velto::test::WaitUntilOnScreen(gSectionsWindow->window);
        if (!shown) return;
        // From the name of the second row to the pane of the sequence window, right of the
        // Sections window.
        POINT from{}, to{}, target{};
        OnProgramThread([&] {
            from = POINT{150, kSectionsHeaderHeight + kSectionsRowHeight + kSectionsRowHeight / 2};
            ClientToScreen(gSectionsWindow->window, &from);
            RECT c{};
            GetClientRect(gGraphicEditorWindow->window, &c);
            target = POINT{c.right - 160, PaneTop(0) + kPaneTitleHeight + 40};
            to = target;
            ClientToScreen(gGraphicEditorWindow->window, &to);
            expectedTick = TickAtX(target.x);
        });
        const POINT mid{(from.x + to.x) / 2, (from.y + to.y) / 2};
        OnProgramThread([&] { lengthBefore = gCurrentSection->lengthTicks; });

        // Hover over the pane: it is framed; Escape ends the drag with nothing dropped.
        Xdotool({"mousemove", std::to_string(from.x), std::to_string(from.y)});
        Xdotool({"mousedown", "1"});
        for (POINT p : {POINT{from.x + 8, from.y + 3}, mid, to}) {
            Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)});
            usleep(80000);
        }
        // The sequence window comes to the front under the drag, its pane framed.
        framed = WaitOnProgram([] {
            return IsDragDropActive() && FrontWindowRecord() == gGraphicEditorWindow && gDragState.targetRow == 1 &&
                   (gDragState.feedback & kHighlightDrawn) && gDragState.imageShown &&
                   gDragState.imageWindow == gGraphicEditorWindow->window;
        });
        Snapshot("section-drag-1-hover.png");
        Xdotool({"key", "Escape"});
        cancelled = WaitOnProgram([] { return !IsDragDropActive() && !gDragState.imageShown; });
        Xdotool({"mouseup", "1"});
        cancelled = cancelled && WaitOnProgram([] { return PlaysNow().empty(); });

        // The drag again, let go over the pane.
        dropped = velto::test::WaitUntilOnScreen(gSectionsWindow->window) &&
                  velto::test::DragThrough({{from.x, from.y}, {from.x + 8, from.y + 3}, {mid.x, mid.y}, {to.x, to.y}}) &&
                  WaitOnProgram([] { return PlaysNow().size() == 1; });
        OnProgramThread([&] {
            plays = PlaysNow();
            subName = SubSectionNow(0, &linked);
        });
        Snapshot("section-drag-2-dropped.png");

        // The same list from anywhere but the program's own running drag is not acted on.
        OnProgramThread([&] {
            const SInt32 index = 1;
            DragItems items;
            IDataObject* data = nullptr;
            if (FillDragItems(&items, kSectionFlavour, &index, sizeof index) == noErr && NewDataObject(items, &data) == S_OK) {
                HandleDrop(gGraphicEditorWindow->window, kGraphicEditorKind, data, target);
                data->Release();
            }
            ReleaseDragItems(&items);
            ignored = PlaysNow().size() == 1;
        });

        undone = velto::test::WaitUntilKeyboardIn(gMainWindow) && Xdotool({"key", "ctrl+z"}) &&
                 WaitOnProgram([] { return PlaysNow().empty(); });
        OnProgramThread([&] { lengthAfterUndo = gCurrentSection->lengthTicks; });
        Snapshot("section-drag-3-undone.png");
    }, false);
    decliner.Join();
    SetSaveChangesAnswerProc(nullptr);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(framed);
    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(static_cast<SInt32>(plays[0].tick), expectedTick);
    EXPECT_EQ(plays[0].length, static_cast<UInt32>(kBassLength - 1));
    EXPECT_EQ(plays[0].reference, 0);  // sub-section 0
    EXPECT_EQ(subName, "Bass");
    EXPECT_TRUE(linked);
    EXPECT_TRUE(ignored);
    EXPECT_TRUE(undone);
    // "Verse" is four bars long, longer than its empty track: the undo gives that length back.
    EXPECT_EQ(lengthAfterUndo, lengthBefore);
}
