// A row's title in the whole program on a real display with a JACK server: the lane-kind pop-up
// of a row's title makes it a Drum Bars lane, the zoom-pane button maximises the row and gives
// the heights back (the drum lane's middle rows kept in view), and the close box closes it.

#include <gtest/gtest.h>

#include <algorithm>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SequenceWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace velto::test;

namespace {

// The middle of a title field of a row, on the screen.
POINT FieldPoint(int row, int code)
{
    Rect client;
    GetPortBounds(gGraphicEditorWindow->port, &client);
    const Rect f = TitleFieldRect(row, code, client.right - GetSystemMetrics(SM_CXVSCROLL));
    POINT p{(f.left + f.right) / 2, (f.top + f.bottom) / 2};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

}  // namespace

TEST(LaneRowsXvfb, TheKindPopupTheZoomButtonAndTheCloseBoxOfARowTitle)
{
    bool added = false, drumBars = false, maximised = false, restored = false, closed = false;
    SInt16 secondTop = 0, maximisedTop = -1, restoredTop = -1;
    SInt32 drumOffset = -1, expectedOffset = -2;
    const bool ran = RunJig([&](NoteSink&) {
        POINT add{};
        OnProgramThread([&] {
            add = POINT{(kAddPaneBox.left + kAddPaneBox.right) / 2, (kAddPaneBox.top + kAddPaneBox.bottom) / 2};
            ClientToScreen(gGraphicEditorWindow->window, &add);
        });
        WaitUntilOnScreen(gGraphicEditorWindow->window);
        ClickAt(add, nullptr);
        if (!Eventually([] { return gLaneRowCount == 2; }, 1500)) ClickAt(add, nullptr);
        added = Eventually([] { return gLaneRowCount == 2 && gCurrentLaneRow == 1; });
        if (!added) return;
        POINT kindField{}, zoom{};
        OnProgramThread([&] {
            secondTop = PaneTop(1);
            kindField = FieldPoint(1, kHeaderLaneTitle);
        });
        // Notes, Drum Strikes, Drum Bars, ...
        ClickAt(kindField, nullptr);
        drumBars = PickPopupItem(kindField, 2) && Eventually([] { return PaneKind(1) == kLaneDrumBars; });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "lane-kind-drum-bars.png"); });
        OnProgramThread([&] { zoom = FieldPoint(1, kHeaderZoom); });
        ClickAt(zoom, nullptr);
        maximised = Eventually([] { return IsPaneMaximised(); });
        OnProgramThread([&] {
            maximisedTop = PaneTop(1);
            velto::win32::SnapshotWindowPng(gMainWindow, "lane-row-maximised.png");
            zoom = FieldPoint(1, kHeaderZoom);
        });
        int maximisedHeight = 0;
        OnProgramThread([&] { maximisedHeight = PaneBottom(1) - PaneTop(1); });
        ClickAt(zoom, nullptr);
        restored = Eventually([] { return !IsPaneMaximised(); });
        POINT close{};
        OnProgramThread([&] {
            restoredTop = PaneTop(1);
            // The drum lane's first row shown moves down by half the height it lost, so that its
            // middle rows stay in view.
            const int lost = maximisedHeight - (PaneBottom(1) - PaneTop(1));
            drumOffset = GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(1), false);
            expectedOffset = lost / 2 / std::max(1, DrumRowHeightForKind(kLaneDrumBars));
            close = FieldPoint(1, kHeaderClose);
        });
        ClickAt(close, nullptr);
        closed = Eventually([] { return gLaneRowCount == 1 && gCurrentLaneRow == 0; });
    });
    ASSERT_TRUE(ran);
    ASSERT_TRUE(added);
    EXPECT_TRUE(drumBars);
    EXPECT_TRUE(maximised);
    EXPECT_LT(maximisedTop, secondTop);  // the row took the whole pane area
    EXPECT_TRUE(restored);
    EXPECT_EQ(restoredTop, secondTop);
    EXPECT_GT(expectedOffset, 0);
    EXPECT_EQ(drumOffset, expectedOffset);
    EXPECT_TRUE(closed);
}
