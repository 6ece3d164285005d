// A row's title in the whole program on a real display with a JACK server: the lane-kind pop-up
// of a row's title makes it a Drum Bars lane, the zoom-pane button maximises the row and gives
// the heights back (the drum lane's middle rows kept in view), and the close box closes it; the
// record, mute, solo and loop buttons, the output pop-up, the length field and the plug-ins field
// of a row's title work on its track as the Tracks window's cells do.

#include <gtest/gtest.h>

#include <algorithm>

#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/tracks/TracksWindow.h"
#include "plugins/PluginChooser.h"
#include "plugins/PluginInstance.h"
#include "shell/FieldEntry.h"
#include "shell/PopupMenu.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"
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

TEST(LaneRowsXvfb, ARowTitleSwitchesRoutesAndSizesItsTrack)
{
    // One plug-in for the chooser to offer.
    if (!UseKarsPlugin()) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    bool armed = false, muted = false, soloed = false, looped = false, unsoloed = false, routed = false, lengthTyped = false,
         chooserOpened = false, chained = false;
    std::string lengthShown;
    const bool ran = RunJig([&](NoteSink&) {
        // Wide enough for every title field.
        OnProgramThread([] {
            RECT r;
            GetWindowRect(gGraphicEditorWindow->window, &r);
            SetWindowPos(gGraphicEditorWindow->window, HWND_TOP, 0, 0, 1100, std::max<int>(r.bottom - r.top, 400), SWP_NOMOVE);
            SetForegroundWindow(gGraphicEditorWindow->window);
        });
        WaitUntilOnScreen(gGraphicEditorWindow->window);
        POINT record{}, mute{}, solo{}, loop{}, output{}, length{}, plugins{};
        OnProgramThread([&] {
            record = FieldPoint(0, kHeaderRecord);
            mute = FieldPoint(0, kHeaderMute);
            solo = FieldPoint(0, kHeaderSolo);
            loop = FieldPoint(0, kHeaderLoop);
            output = FieldPoint(0, kHeaderOutput);
            length = FieldPoint(0, kHeaderMeasures);
            plugins = FieldPoint(0, kHeaderPlugins);
        });
        const int track = 0;
        bool wasArmed = false;
        OnProgramThread([&] { wasArmed = (Track(track)->flags & kTrackArmed) != 0; });
        armed = ClickAt(record, nullptr) && Eventually([&] { return ((Track(track)->flags & kTrackArmed) != 0) != wasArmed; });
        muted = ClickAt(mute, nullptr) && Eventually([&] {
                    const TrackRecord* t = Track(track);
                    return (t->playFlags & kTrackMute) && !(t->playFlags & kTrackAudible);
                });
        // While a track is soloed its mute switch is the solo; unmute first.
        ClickAt(mute, nullptr);
        Eventually([&] { return (Track(track)->playFlags & kTrackAudible) != 0; });
        soloed = ClickAt(solo, nullptr) && Eventually([&] { return (Track(track)->playFlags & kTrackSolo) && gCurrentSection->soloCount == 1; });
        looped = ClickAt(loop, nullptr) && Eventually([&] { return (Track(track)->playFlags & kTrackLooped) != 0; });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "row-title-switches.png"); });
        unsoloed = ClickAt(solo, nullptr) && Eventually([] { return gCurrentSection->soloCount == 0; });
        // The output pop-up: the fifth mixer channel.
        routed = ClickAt(output, nullptr) && PickPopupItem(output, 5) && Eventually([&] {
                     const TrackRecord* t = Track(track);
                     return (t->playFlags & kTrackBound) && t->layerCount == 1 && (UInt16(t->outputLayers[0]) >> 8) == 4;
                 });
        // The length: typed after the press, ended by Return.
        lengthTyped = ClickAt(length, nullptr) && Eventually([] { return IsFieldEntryActive(); }) &&
                      velto::test::Xdotool({"type", "12"}) && Key("Return") && Eventually([&] {
                          char text[16];
                          TrackLengthText(Track(track), text, sizeof text);
                          lengthShown = text;
                          return lengthShown == "12";
                      });
        // The plug-ins field opens the chooser; the plug-in chosen joins the track's chain and
        // the field names it.
        int index = -1;
        chooserOpened = ClickAt(plugins, nullptr) && Eventually([&] { return (index = EnabledPopupItemWith("Kars")) >= 0; });
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "row-title-plugins.png"); });
        chained = chooserOpened && PickPopupItem(plugins, index) && Eventually([&] {
                      const PluginInstance* p = TrackChain(Track(track));
                      return p && PluginInstanceName(p).find("Kars") != std::string::npos;
                  }, 20000);
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "row-title-fields.png"); });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(armed);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(soloed);
    EXPECT_TRUE(looped);
    EXPECT_TRUE(unsoloed);
    EXPECT_TRUE(routed);
    EXPECT_TRUE(lengthTyped) << lengthShown;
    EXPECT_TRUE(chooserOpened);
    EXPECT_TRUE(chained);
}
