// Where the windows stand: the layout record captured from the windows, carried in a song byte
// for byte, the windows placed from it and pulled onto the screen, their stacking restored; the
// scroll bar layer; the geometry of lists, panes and front windows.

#include "shell/WindowLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "editors/menu_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/tracks/TracksWindow.h"
#include "shell/AppGlobals.h"
#include "shell/DocumentWindow.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/MenuBar.h"
#include "shell/ScrollBars.h"
#include "shell/SearchFields.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowButtons.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/SongFile.h"
#include "songdb/SectionFollow.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

namespace {

RECT Placed(const WindowRecord* r)
{
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    GetWindowPlacement(r->window, &p);
    return p.rcNormalPosition;
}

// A frame at (100, 50), 1000 x 700, and child windows of the Sections, sequence and Tracks
// kinds in it.
class Layout : public testing::Test {
protected:
    void SetUp() override
    {
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "LAYOUTFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "LAYOUTFRAME", "Velto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 1000, 700,
                                      nullptr, nullptr, nullptr, nullptr);
        UpdateScreenBounds();
        NewEmptyDocument();
        ASSERT_TRUE(EnsureWindowLayoutRecord());
        for (SInt16 kind : {kSectionsKind, kGraphicEditorKind, kTracksKind}) {
            WindowRecord* r = StaticRecordForKind(kind);
            r->kind = kind;
            r->window = CreateWindowExA(0, "LAYOUTFRAME", "", WS_CHILD | WS_CAPTION | WS_VISIBLE, 10 * kind, 10 * kind,
                                        300, 200, gMainWindow, nullptr, nullptr, nullptr);
            r->port = CreatePortAssociation(r->window, nullptr, 0);
            *PointerGlobalForKind(kind) = r;
            AppendToWindowList(r);
        }
        gVisibleWindowMask = KindBit(kSectionsKind) | KindBit(kGraphicEditorKind) | KindBit(kTracksKind);
    }
    void TearDown() override
    {
        for (SInt16 kind : {kSectionsKind, kGraphicEditorKind, kTracksKind}) {
            WindowRecord* r = WindowForKind(kind);
            DestroyWindow(r->window);
            r->window = nullptr;
            r->port = nullptr;
            r->verticalScrollBar = r->horizontalScrollBar = nullptr;  // they went with it
            *PointerGlobalForKind(kind) = nullptr;
        }
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
        // The pane bars went with the sequence window.
        std::fill(std::begin(gPaneScrollBars), std::end(gPaneScrollBars), nullptr);
    }
    static UInt8* Record() { return reinterpret_cast<UInt8*>(*gWindowLayout); }
    static void Move(WindowRecord* r, int x, int y, int w, int h)
    {
        SetWindowPos(r->window, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
};

}  // namespace

TEST_F(Layout, CapturingTakesEachWindowsPlaceDepthAndVisibility)
{
    Move(gTracksWindow, 40, 30, 500, 220);
    Move(gGraphicEditorWindow, 40, 260, 700, 300);
    SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowWindow(gSectionsWindow->window, SW_HIDE);
    CaptureWindowLayout();
    const LayoutRect tracks = LayoutEntry(Record(), kTracksKind - 1);
    EXPECT_EQ(tracks.top, 30);
    EXPECT_EQ(tracks.left, 40);
    EXPECT_EQ(tracks.third, 220);  // height
    EXPECT_EQ(tracks.fourth, 500);  // width
    EXPECT_EQ(gWindowZOrder[kTracksKind - 1], 1);
    EXPECT_EQ(gWindowZOrder[kGraphicEditorKind - 1], 2);
    EXPECT_EQ(gVisibleWindowMask, KindBit(kGraphicEditorKind) | KindBit(kTracksKind));
    LayoutRect frame;
    std::memcpy(&frame, Record() + kLayoutFrameRect, sizeof frame);
    EXPECT_EQ(frame.top, 50);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.third, 750);  // bottom
    EXPECT_EQ(frame.fourth, 1100);  // right
}

TEST_F(Layout, TheRecordTravelsWithTheSongByteForByte)
{
    Move(gTracksWindow, 40, 30, 500, 220);
    Move(gGraphicEditorWindow, 60, 280, 640, 300);
    gTracksRowHeight = 24;
    std::vector<UInt8> first;
    ASSERT_EQ(SaveSongToMemory(&first), noErr);
    const std::vector<UInt8> captured(Record(), Record() + kLayoutRecordSize);
    // The windows move away and the song is read again: they come back.
    Move(gTracksWindow, 300, 300, 200, 100);
    Move(gGraphicEditorWindow, 0, 0, 100, 100);
    gTracksRowHeight = 18;
    ASSERT_EQ(ReadSongFromMemory(first.data(), static_cast<Size>(first.size())), noErr);
    EXPECT_EQ(Placed(gTracksWindow).left, 40);
    EXPECT_EQ(Placed(gTracksWindow).top, 30);
    EXPECT_EQ(Placed(gTracksWindow).right, 540);
    EXPECT_EQ(Placed(gGraphicEditorWindow).bottom, 580);
    EXPECT_EQ(gTracksRowHeight, 24);
    EXPECT_EQ(std::vector<UInt8>(Record(), Record() + kLayoutRecordSize), captured);
    // Saved again, read with the windows elsewhere and saved once more: the same bytes.
    std::vector<UInt8> second, third;
    ASSERT_EQ(SaveSongToMemory(&second), noErr);
    Move(gTracksWindow, 300, 300, 200, 100);
    ASSERT_EQ(ReadSongFromMemory(second.data(), static_cast<Size>(second.size())), noErr);
    ASSERT_EQ(SaveSongToMemory(&third), noErr);
    EXPECT_EQ(third, second);
}

TEST_F(Layout, WindowsArePulledOntoTheScreensThereAreNow)
{
    // The frame's reference rectangle as the song stored it: top, left, bottom, right.
    const LayoutRect frame{50, 100, 750, 1100};
    struct Case {
        const char* name;
        LayoutRect entry;
        RECT expected;
    } cases[] = {
        {"a rectangle on the area stands", {100, 200, 300, 400}, {200, 100, 600, 400}},
        {"above the frame: moved down to its top", {-80, 20, 200, 300}, {20, 0, 320, 200}},
        {"wholly right of the frame: to the frame's corner", {40, 5000, 200, 300}, {0, 0, 300, 200}},
        {"wholly left of it: the same", {40, -5000, 200, 300}, {0, 0, 300, 200}},
        {"below the screen: the same", {3000, 20, 200, 300}, {0, 0, 300, 200}},
    };
    for (const Case& c : cases) {
        PlaceWindow(gTracksWindow, c.entry, &frame, SW_SHOWNORMAL);
        const RECT r = Placed(gTracksWindow);
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right - r.left, c.expected.right - c.expected.left) << c.name;
        EXPECT_EQ(r.bottom - r.top, c.expected.bottom - c.expected.top) << c.name;
    }
    // A size no screen could show (a damaged song) is held to the screens' size.
    PlaceWindow(gTracksWindow, LayoutRect{10, 10, 29000, 30000}, &frame, SW_SHOWNORMAL);
    RECT huge = Placed(gTracksWindow);
    EXPECT_EQ(huge.right - huge.left, gScreenBounds.right - gScreenBounds.left);
    EXPECT_EQ(huge.bottom - huge.top, gScreenBounds.bottom - gScreenBounds.top);
    // An empty or zero-sized entry leaves the window where it is.
    const RECT before = Placed(gTracksWindow);
    PlaceWindow(gTracksWindow, LayoutRect{10, 10, 0, 0}, &frame, SW_SHOWNORMAL);
    const RECT after = Placed(gTracksWindow);
    EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(Layout, TheFrameKeepsToTheScreen)
{
    // A song saved on a wider screen: the frame shifts left so that its right edge is on it.
    SetFramePlacement(LayoutRect{100, 1500, 800, 2700}, SW_SHOWNORMAL);
    RECT f{};
    GetWindowRect(gMainWindow, &f);
    EXPECT_EQ(f.right, 1920);
    EXPECT_EQ(f.right - f.left, 1200);
    EXPECT_EQ(f.top, 100);
    // Taller than the screen: it is made to fit.
    SetFramePlacement(LayoutRect{-300, 10, 2000, 800}, SW_SHOWNORMAL);
    GetWindowRect(gMainWindow, &f);
    EXPECT_EQ(f.top, 0);
    EXPECT_EQ(f.bottom, 1080);
    // An empty rectangle only shows the frame; with command 10 maximised.
    SetFramePlacement(LayoutRect{0, 0, 0, 0}, SW_SHOWDEFAULT);
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    GetWindowPlacement(gMainWindow, &p);
    EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
}

TEST_F(Layout, StackingAndVisibilityComeBackFromTheSavedDepths)
{
    UInt8* rec = Record();
    std::memset(rec + kLayoutDepths, 0, kLayoutKinds);
    // The sequence window and the Tracks window share a depth: kind order puts the sequence
    // window (4) in front; the Sections window stood behind both and was hidden.
    rec[kLayoutDepths + kGraphicEditorKind - 1] = 1;
    rec[kLayoutDepths + kTracksKind - 1] = 1;
    rec[kLayoutDepths + kSectionsKind - 1] = 3;
    gVisibleWindowMask = KindBit(kGraphicEditorKind) | KindBit(kTracksKind);
    SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ApplyWindowLayout(false, LayoutRect{50, 100, 750, 1100}, SW_SHOWNORMAL);
    EXPECT_EQ(GetTopWindow(gMainWindow), gGraphicEditorWindow->window);
    EXPECT_EQ(GetWindow(gGraphicEditorWindow->window, GW_HWNDNEXT), gTracksWindow->window);
    EXPECT_FALSE(IsWindowVisible(gSectionsWindow->window));
    EXPECT_FALSE(gWindowStateWord & kRestoringLayout);
    // Depths and visibility that equal the live ones change nothing.
    CaptureWindowLayout();
    std::memcpy(rec + kLayoutDepths, gWindowZOrder, kLayoutKinds);
    SetWindowPos(gTracksWindow->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CaptureWindowLayout();
    std::memcpy(rec + kLayoutDepths, gWindowZOrder, kLayoutKinds);
    ApplyWindowLayout(false, LayoutRect{50, 100, 750, 1100}, SW_SHOWNORMAL);
    EXPECT_EQ(GetTopWindow(gMainWindow), gTracksWindow->window);
}

TEST_F(Layout, AHiddenTransportThatTheLayoutShowsComesBack)
{
    WindowRecord* t = StaticRecordForKind(kTransportKind);
    t->kind = kTransportKind;
    t->window = CreateWindowExA(0, "LAYOUTFRAME", "", WS_CHILD | WS_CAPTION, 4, 4, 400, 80, gMainWindow, nullptr,
                                nullptr, nullptr);
    t->port = CreatePortAssociation(t->window, nullptr, 0);
    *PointerGlobalForKind(kTransportKind) = t;
    AppendToWindowList(t);
    UInt8* rec = Record();
    std::memset(rec + kLayoutDepths, 127, kLayoutKinds);
    rec[kLayoutDepths + kTracksKind - 1] = 1;
    rec[kLayoutDepths + kTransportKind - 1] = 2;
    gVisibleWindowMask = KindBit(kTracksKind) | KindBit(kTransportKind);
    ApplyWindowLayout(true, LayoutRect{50, 100, 750, 1100}, SW_SHOWNORMAL);
    EXPECT_TRUE(IsWindowVisible(t->window));
    EXPECT_TRUE(gVisibleWindowMask & KindBit(kTransportKind));
    // A layout that leaves it out hides it again.
    CaptureWindowLayout();
    std::memcpy(rec + kLayoutDepths, gWindowZOrder, kLayoutKinds);
    gVisibleWindowMask = KindBit(kTracksKind);
    ApplyWindowLayout(true, LayoutRect{50, 100, 750, 1100}, SW_SHOWNORMAL);
    EXPECT_FALSE(IsWindowVisible(t->window));
    DestroyWindow(t->window);
    t->window = nullptr;
    t->port = nullptr;
    *PointerGlobalForKind(kTransportKind) = nullptr;
}

TEST_F(Layout, TheTracksRowHeightAppliesOnlyWithinItsRange)
{
    for (UInt16 h : {10, 151, 11, 150}) {
        gTracksRowHeight = 18;
        std::memcpy(Record() + kLayoutTracksRow, &h, 2);
        ApplyWindowLayout(false, LayoutRect{50, 100, 750, 1100}, SW_SHOWNORMAL);
        EXPECT_EQ(gTracksRowHeight, h >= 11 && h <= 150 ? h : 18) << h;
    }
}

TEST_F(Layout, AWindowOutsideTheFrameComesBackWhenShown)
{
    Move(gSectionsWindow, 200, -900, 300, 200);
    ShowWindowRecord(gSectionsWindow->port);
    EXPECT_EQ(Placed(gSectionsWindow).top, 0);
    EXPECT_EQ(Placed(gSectionsWindow).left, 0);
    Move(gSectionsWindow, 200, 5000, 300, 200);
    ShowWindowRecord(gSectionsWindow->port);
    RECT client;
    GetClientRect(gMainWindow, &client);
    EXPECT_EQ(Placed(gSectionsWindow).bottom, client.bottom);
}

TEST(ScrollBarLayer, PartsOfABar)
{
    struct Case {
        int length, box;
        SInt32 minimum, maximum, page, position;
        ScrollBarPartsResult expected;
    } cases[] = {
        // A bar of 100 pixels with 15-pixel arrows: the track is 70 long.
        {100, 15, 0, 99, 10, 0, {15, 15, 70, 15, 15}},
        {100, 15, 0, 99, 10, 99, {15, 15, 70, 70, 15}},
        {100, 15, 0, 99, 50, 20, {15, 15, 70, 29, 37}},
        // The range below the page: no thumb.
        {100, 15, 0, 5, 10, 0, {15, 15, 70, 0, 0}},
        // Too short for its arrows.
        {25, 15, 0, 99, 10, 0, {0, 0, 25, 0, 15}},
        // Maximum equal to the minimum: the thumb fills the track.
        {100, 15, 0, 0, 0, 0, {15, 15, 70, 15, 70}},
    };
    for (const Case& c : cases) {
        const ScrollBarPartsResult p = ScrollBarParts(c.length, c.box, c.minimum, c.maximum, c.page, c.position);
        EXPECT_EQ(p.arrow, c.expected.arrow) << c.length << " " << c.page << " " << c.position;
        EXPECT_EQ(p.trackLength, c.expected.trackLength) << c.position;
        EXPECT_EQ(p.thumbStart, c.expected.thumbStart) << c.position;
        EXPECT_EQ(p.thumbLength, c.expected.thumbLength) << c.position;
    }
    const ScrollBarPartsResult p = ScrollBarParts(100, 15, 0, 99, 10, 0);
    EXPECT_EQ(ThumbPosition(p, 0, 99, 15 + 35, 0), 50);
    EXPECT_EQ(ThumbPosition(p, 0, 99, -40, 0), 0);
    EXPECT_EQ(ThumbPosition(p, 0, 99, 400, 0), 99);
}

TEST(ScrollBarLayer, ValuesRangesAndPages)
{
    velto::win32::UseHeadlessDisplay();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BARPARENT";
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, "BARPARENT", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    HWND bar = CreateWindowExA(0, "ScrollBar", "", WS_CHILD | SBS_VERT, 0, 0, 15, 100, parent, nullptr, nullptr, nullptr);
    ASSERT_TRUE(bar);
    WindowRecord record;
    record.window = parent;
    record.verticalScrollBar = bar;
    SetScrollBarPage(&record, nullptr, false, 10);
    SetScrollBarMax(&record, nullptr, false, 89);
    EXPECT_EQ(GetScrollBarMax(&record, nullptr, false), 89);
    SetScrollBarValue(&record, nullptr, false, 40);
    EXPECT_EQ(GetScrollBarValue(&record, nullptr, false), 40);
    // A new page keeps the last position's distance: maximum - page stays.
    SetScrollBarPage(&record, nullptr, false, 20);
    EXPECT_EQ(GetScrollBarMax(&record, nullptr, false), 89);
    // A last position below 0 gives page 1 and the largest maximum.
    SetScrollBarMax(&record, nullptr, false, -5);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &si);
    EXPECT_EQ(si.nPage, 1u);
    EXPECT_EQ(si.nMax, INT_MAX);
    // With a range below the page the position is not set.
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 5;
    si.nPage = 10;
    si.nPos = 0;
    SetScrollInfo(bar, SB_CTL, &si, FALSE);
    SetScrollBarValue(&record, nullptr, false, 3);
    EXPECT_EQ(GetScrollBarValue(&record, nullptr, false), 0);
    DestroyWindow(parent);
}

TEST(WindowGeometryRules, ListRangesAndPitchRows)
{
    struct Case {
        SInt32 count, rows, last;
    } lists[] = {{5, 10, 0}, {10, 10, 0}, {25, 10, 15}, {0, 0, 0}};
    for (const Case& c : lists) EXPECT_EQ(ListScrollLast(c.count, c.rows), c.last) << c.count << "/" << c.rows;
    struct Pitch {
        SInt32 pixels, height, pitch;
    } pitches[] = {{0, 10, 0}, {10, 10, 12}, {15, 10, 18}, {9, 10, 10}, {70000000, 7, 120000000}, {70000006, 7, 120000010}};
    for (const Pitch& p : pitches) EXPECT_EQ(PixelsToPitch(p.pixels, p.height), p.pitch) << p.pixels;
}

TEST_F(Layout, TheTracksBarIsOffWhenEveryRowFits)
{
    CreateWindowScrollBars();
    gTracksRowHeight = 18;
    Move(gTracksWindow, 0, 0, 500, 300);
    RelayoutWindowScrollBars(gTracksWindow);
    const SInt32 rows = CountVisibleTrackRows();
    EXPECT_GT(rows, 5);
    EXPECT_EQ(GetScrollBarMax(gTracksWindow, nullptr, false), 99 - rows);
    EXPECT_TRUE(IsWindowEnabled(gTracksWindow->verticalScrollBar));
    gTracksRowHeight = 2;
    RelayoutWindowScrollBars(gTracksWindow);
    EXPECT_FALSE(IsWindowEnabled(gTracksWindow->verticalScrollBar));
    gTracksRowHeight = 18;
}

// The Tracks window's zoom buttons stand in pairs at the ends of its two bars, which stop short
// of them; the corner box fills the corner both bars leave; the sequence window has one too.
TEST_F(Layout, TheTracksZoomButtonsStandAtTheEndsOfItsBars)
{
    gScrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
    CreateWindowScrollBars();
    Move(gTracksWindow, 0, 0, 600, 300);
    CreateCornerBoxes();
    ASSERT_NE(gTracksZoomButtons[3], nullptr);
    ASSERT_NE(gTracksWindow->sizeGrip, nullptr);
    ASSERT_NE(gGraphicEditorWindow->sizeGrip, nullptr);
    RECT c;
    GetClientRect(gTracksWindow->window, &c);
    auto at = [](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        MapWindowPoints(nullptr, gTracksWindow->window, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const int bar = GetSystemMetrics(SM_CXVSCROLL), hbar = GetSystemMetrics(SM_CYHSCROLL);
    const RECT v = at(gTracksWindow->verticalScrollBar), h = at(gTracksWindow->horizontalScrollBar);
    const RECT minusRows = at(gTracksZoomButtons[0]), plusRows = at(gTracksZoomButtons[1]);
    const RECT minusTime = at(gTracksZoomButtons[2]), plusTime = at(gTracksZoomButtons[3]);
    const RECT corner = at(gTracksWindow->sizeGrip);
    // Row height: below the vertical bar, each overlapping the one before by a pixel.
    EXPECT_EQ(minusRows.top, v.bottom - 1);
    EXPECT_EQ(plusRows.top, minusRows.bottom - 1);
    EXPECT_EQ(plusRows.bottom, c.bottom - hbar);
    EXPECT_EQ(minusRows.left, c.right - bar);
    // Time zoom: right of the horizontal bar, the corner box after them.
    EXPECT_EQ(minusTime.left, h.right - 1);
    EXPECT_EQ(plusTime.left, minusTime.right - 1);
    EXPECT_EQ(plusTime.right, c.right - bar);
    EXPECT_EQ(corner.left, c.right - bar);
    EXPECT_EQ(corner.top, c.bottom - hbar);
    // The horizontal bar runs under the overview only.
    EXPECT_EQ(h.left, TracksColumnEdges()[9] - 1);
    char text[4] = {};
    GetWindowTextA(gTracksZoomButtons[0], text, sizeof text);
    EXPECT_STREQ(text, "-");
}

TEST_F(Layout, PanesAreAddedResizedAndClosed)
{
    std::memset(gLaneRows, 0, sizeof gLaneRows);
    Move(gGraphicEditorWindow, 0, 0, 600, 424);
    CreateWindowScrollBars();
    CreateEditorPane(static_cast<SInt16>(PaneAreaTop()), true, 0);
    ASSERT_EQ(gLaneRowCount, 1);
    EXPECT_EQ(PaneRow(0)[kPaneCreated], 255);
    // A second and a third pane share the height evenly.
    CreateEditorPane(200, false, 1);
    CreateEditorPane(300, false, 2);
    DistributePaneHeights();
    LayoutEditorPanes();
    ASSERT_EQ(gLaneRowCount, 3);
    const int area = PaneAreaBottom() - PaneAreaTop();
    EXPECT_NEAR(PaneTop(1) - PaneTop(0), area / 3.0, 1);
    // Dragging the border above the second pane makes the first taller.
    MovePaneBorder(1, PaneTop(1) + 40);
    EXPECT_NEAR(PaneTop(1) - PaneTop(0), area / 3.0 + 40, 1);
    RECT bar;
    GetWindowRect(gPaneScrollBars[0], &bar);
    EXPECT_EQ(bar.bottom - bar.top, PaneBottom(0) - PaneTop(0));
    // A border never comes closer to its neighbour than a pane's least height.
    MovePaneBorder(1, 0);
    EXPECT_GT(PaneTop(1), PaneTop(0) + kPaneTitleHeight);
    // Closing the middle pane keeps a valid current pane and removes its bar.
    SelectEditorPane(2);
    HWND closed = gPaneScrollBars[1];
    RemoveEditorPane(1);
    EXPECT_EQ(gLaneRowCount, 2);
    EXPECT_EQ(gCurrentLaneRow, 1);
    EXPECT_FALSE(IsWindow(closed));
    EXPECT_EQ(PaneRow(1)[kPaneTrack], 2);
    // The last pane stays.
    RemoveEditorPane(0);
    RemoveEditorPane(0);
    EXPECT_EQ(gLaneRowCount, 1);
}

TEST_F(Layout, LaneRowsFromASongNeverReachPastSixteenPanes)
{
    Move(gGraphicEditorWindow, 0, 0, 600, 424);
    // Rows as a damaged song could bring them: 39 panes, the current one the 200th.
    for (size_t i = 0; i < sizeof gLaneRows; ++i) gLaneRows[i] = static_cast<UInt8>(i * 3);
    gCurrentLaneRow = 200;
    CreateWindowScrollBars();
    LayoutEditorPanes();
    RelayoutAllEditorPanes();
    EXPECT_EQ(gLaneRowCount, kMaxEditorPanes);
    EXPECT_LT(gCurrentLaneRow, kMaxEditorPanes);
    for (int i = 0; i < kMaxEditorPanes; ++i) EXPECT_TRUE(IsWindow(gPaneScrollBars[i])) << i;
    std::memset(gLaneRows, 0, sizeof gLaneRows);
    LayoutEditorPanes();
    EXPECT_EQ(gPaneScrollBars[0], nullptr);
}

TEST_F(Layout, APaneTooShortHidesItsBar)
{
    std::memset(gLaneRows, 0, sizeof gLaneRows);
    Move(gGraphicEditorWindow, 0, 0, 600, 424);
    CreateEditorPane(static_cast<SInt16>(PaneAreaTop()), true, 0);
    CreateEditorPane(100, true, 1);
    EXPECT_TRUE(IsWindowVisible(gPaneScrollBars[0]));
    // The second pane starts 4 pixels below the first.
    const SInt16 top = static_cast<SInt16>(PaneAreaTop() + 4);
    std::memcpy(PaneRow(1) + kPaneTop, &top, 2);
    LayoutEditorPanes();
    EXPECT_FALSE(IsWindowVisible(gPaneScrollBars[0]));
    EXPECT_TRUE(IsWindowVisible(gPaneScrollBars[1]));
}

// The sequence window's horizontal scroll moves within its bar's range and takes the view's
// origin along; a section brought back scrolls to the value it keeps.
TEST_F(Layout, TheSequenceWindowScrollsWithinItsRangeAndComesBackWithItsSection)
{
    Move(gGraphicEditorWindow, 0, 0, 600, 424);
    CreateWindowScrollBars();
    gEditorScrollUnit = 0;  // bars
    SetScrollBarPage(gGraphicEditorWindow, nullptr, true, 4);
    SetScrollBarMax(gGraphicEditorWindow, nullptr, true, 40);
    SetScrollBarValue(gGraphicEditorWindow, nullptr, true, 0);
    const SInt32 last = GetScrollBarMax(gGraphicEditorWindow, nullptr, true);
    ASSERT_GT(last, 20);

    struct Step {
        SInt32 delta;
        bool moved;
        SInt32 value;
    };
    const Step steps[] = {{10, true, 10}, {0, false, 10}, {1000, true, last}, {1, false, last}, {-1000, true, 0}, {-1, false, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(ScrollCurrentPaneBy(s.delta), s.moved) << s.delta;
        EXPECT_EQ(GetCurrentPaneScroll(), s.value) << s.delta;
    }
    ScrollCurrentPaneBy(10);
    EXPECT_EQ(gEditorOriginTick, BarToTicks(10));

    gCurrentSection->paneScroll = 7;
    RestoreSectionPaneScroll();
    EXPECT_EQ(GetCurrentPaneScroll(), 7);
    EXPECT_EQ(gEditorOriginTick, BarToTicks(7));

    // Where the user scrolls to, the section keeps; a scroll that goes nowhere keeps nothing.
    EXPECT_TRUE(ScrollLanesHorizontally(SB_PAGERIGHT, 0));
    const SInt32 scrolled = GetCurrentPaneScroll();
    EXPECT_GT(scrolled, 7);
    EXPECT_EQ(gCurrentSection->paneScroll, scrolled);
    gCurrentSection->paneScroll = 3;
    EXPECT_FALSE(ScrollCurrentPaneByAndSave(0));
    EXPECT_EQ(gCurrentSection->paneScroll, 3);
}

// The panes are walked with each one current in turn; the walk ends at the stop flag or at the
// first pane asked for, and the pane current before is current again.
TEST_F(Layout, ThePanesAreWalkedEachCurrentInTurn)
{
    std::memset(gLaneRows, 0, sizeof gLaneRows);
    Move(gGraphicEditorWindow, 0, 0, 600, 424);
    for (UInt8 track : {0, 1, 2}) CreateEditorPane(static_cast<SInt16>(PaneAreaTop() + 60 * track), false, track);
    PaneRow(2)[kPaneKind] = 8;
    SelectEditorPane(1);
    struct Walk {
        std::vector<int> seen;
        int stopAt = -1;
    } walk;
    auto visit = [](int index, UInt8* row, void* context) {
        auto* w = static_cast<Walk*>(context);
        EXPECT_EQ(gCurrentLaneRow, index);
        EXPECT_EQ(row, PaneRow(index));
        w->seen.push_back(index);
        if (index == w->stopAt) gStopFlag = 1;
    };
    ForEachEditorPane(visit, &walk);
    EXPECT_EQ(walk.seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(gCurrentLaneRow, 1);
    walk = Walk{{}, 1};
    ForEachEditorPane(visit, &walk);
    EXPECT_EQ(walk.seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(FindEditorPaneOfKind(8), 2);
    EXPECT_EQ(FindEditorPaneOfKind(9), -1);
    EXPECT_EQ(gCurrentLaneRow, 1);
}

// The Sections window's rows below its two header bands: never more than the slots, never
// those the frame's client area hides; its content is its client less the bars it has.
TEST_F(Layout, TheSectionsRowsFitBelowTheHeaderAndWithinTheFrame)
{
    RECT frame;
    GetClientRect(gMainWindow, &frame);
    struct Case {
        int top, clientHeight;
        UInt32 slots;
        SInt32 rows;
    } cases[] = {
        {0, kSectionsHeaderHeight + 10 * kSectionsRowHeight + 5, 32, 10},  // ten whole rows and a sliver
        {0, kSectionsHeaderHeight + 10 * kSectionsRowHeight, 4, 4},       // fewer slots than fit
        {0, kSectionsHeaderHeight - 5, 32, 0},                            // the header alone, cut short
        // The window reaches 100 pixels below the frame: those rows do not count.
        {static_cast<int>(frame.bottom) - kSectionsHeaderHeight - 4 * kSectionsRowHeight - 1,
         kSectionsHeaderHeight + 4 * kSectionsRowHeight + 1 + 100, 32, 4},
    };
    for (const Case& k : cases) {
        SetSectionSlotCount(k.slots);
        // A child window without a frame of its own: its client is its whole rectangle.
        SetWindowLongA(gSectionsWindow->window, GWL_STYLE, WS_CHILD | WS_VISIBLE);
        SetWindowPos(gSectionsWindow->window, nullptr, 10, k.top, 300, k.clientHeight, SWP_NOZORDER | SWP_FRAMECHANGED);
        EXPECT_EQ(SectionsVisibleRows(), k.rows) << k.top << " " << k.clientHeight << " " << k.slots;
        SectionsContent();
        EXPECT_EQ(gScratchRect.bottom - gScratchRect.top, k.clientHeight);
    }
    // The window's own bar pages through the slots from the start: the last first row leaves a
    // page of rows.
    SetWindowLongA(gSectionsWindow->window, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_VSCROLL);
    SetSectionSlotCount(32);
    SetWindowPos(gSectionsWindow->window, nullptr, 10, 0, 300, kSectionsHeaderHeight + 10 * kSectionsRowHeight,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
    CreateWindowScrollBars();
    EXPECT_EQ(GetScrollBarMax(gSectionsWindow, nullptr, false), 22);
    SetScrollBarValue(gSectionsWindow, nullptr, false, 500);
    EXPECT_EQ(GetScrollBarValue(gSectionsWindow, nullptr, false), 22);
    // A bar of its own takes its width off the content.
    gScrollBarWidth = GetSystemMetrics(SM_CXVSCROLL);
    RECT tracks;
    GetClientRect(gTracksWindow->window, &tracks);
    GetWindowContentToScratch(gTracksWindow);
    EXPECT_EQ(gScratchRect.right, tracks.right - GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(gScratchRect.bottom, tracks.bottom - GetSystemMetrics(SM_CYHSCROLL));
    SetSectionSlotCount(32);
}

// A pane's scrolled top: a note lane's in key rows of uneven height, another lane's in twelfths
// of the octave height.
TEST_F(Layout, APanesScrolledTopInPixelsAndPitchRows)
{
    std::memset(gLaneRows, 0, sizeof gLaneRows);
    Move(gGraphicEditorWindow, 0, 0, 600, 424);
    CreateWindowScrollBars();
    CreateEditorPane(static_cast<SInt16>(PaneAreaTop()), true, 0);
    SelectEditorPane(0);
    ComputeKeyLayout(0);
    // The top key stands a pixel or so below the lane's top: the origin counts from there.
    const int octave = gKeyLayout.octaveHeight, base = KeyOffsetY(131);
    HWND bar = PaneScrollBar(0);
    SetScrollBarPage(gGraphicEditorWindow, bar, false, 1);
    SetScrollBarMax(gGraphicEditorWindow, bar, false, 131);
    struct Case {
        SInt32 value, origin, pitch;
    } notes[] = {{0, base, 0}, {12, base + octave, 12}, {24, base + 2 * octave, 24}, {131, KeyOffsetY(0), 131}};
    for (const Case& k : notes) {
        SetScrollBarValue(gGraphicEditorWindow, bar, false, k.value);
        EXPECT_EQ(PaneOrigin(), k.origin) << k.value;
        EXPECT_EQ(PaneTopPitch(), k.pitch) << k.value;
    }
    SetScrollBarValue(gGraphicEditorWindow, bar, false, 5);
    PaneRow(0)[kPaneKind] = 8;  // a data lane
    EXPECT_EQ(PaneOrigin(), 5 * octave / 12);
    EXPECT_EQ(PaneTopPitch(), PixelsToPitch(5 * octave / 12, octave));
}

namespace {

// What the search field's owner hears: each change, and whether it came while the fields were
// quiet.
struct Heard {
    int changes = 0, quiet = 0;
} gHeard;

LRESULT CALLBACK SearchOwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COMMAND && HIWORD(wparam) == EN_CHANGE) {
        ++gHeard.changes;
        if (SearchFieldsQuiet()) ++gHeard.quiet;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

// A search field stands at its place in its owner's top strip, kept inside the owner's right
// edge and hidden when the owner is too narrow or hidden; emptied by the program, it shows its
// placeholder again without its owner taking the change as the user's.
TEST_F(Layout, ASearchFieldsPlaceAndItsPlaceholder)
{
    struct Case {
        int width, height;
        bool visible, shown;
        RECT rect;
    } cases[] = {
        {800, 400, true, true, {300, 6, 495, 28}},   // room to spare: where it was asked
        {450, 400, true, true, {245, 6, 440, 28}},   // pulled left to stay 10 pixels inside
        {300, 400, true, false, {}},                 // x is past the owner's width
        {800, 400, false, false, {}},                // a hidden owner
        {800, 15, true, true, {300, 6, 495, 21}},    // no taller than the owner
    };
    for (const Case& k : cases) {
        RECT r{};
        EXPECT_EQ(SearchFieldRect(kPluginsSearchPlacement, k.width, k.height, k.visible, &r), k.shown) << k.width;
        if (k.shown) {
            EXPECT_EQ(r.left, k.rect.left) << k.width;
            EXPECT_EQ(r.right, k.rect.right) << k.width;
            EXPECT_EQ(r.bottom, k.rect.bottom) << k.width;
        }
    }
    // The Jukebox's field sits two pixels lower and is two pixels less tall.
    RECT jukebox{};
    ASSERT_TRUE(SearchFieldRect(kJukeboxSearchPlacement, 450, 400, true, &jukebox));
    EXPECT_EQ(jukebox.left, 245);
    EXPECT_EQ(jukebox.top, 8);
    EXPECT_EQ(jukebox.bottom, 28);

    WNDCLASSA wc{};
    wc.lpfnWndProc = SearchOwnerProc;
    wc.lpszClassName = "SEARCHOWNER";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "SEARCHOWNER", "", WS_CHILD | WS_VISIBLE, 0, 0, 600, 300, gMainWindow, nullptr, nullptr, nullptr);
    HWND field = CreateSearchField(owner, 703, "Search 12 Plugins");
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(PlaceholderText(field), "Search 12 Plugins");
    EXPECT_TRUE(IsShowingPlaceholder(field));
    // Typed text is black; the field draws its text in the colour it is given.
    auto colour = [&] {
        CHARFORMATA format{};
        format.cbSize = sizeof format;
        SendMessageA(field, EM_GETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
        return format.crTextColor;
    };
    EXPECT_EQ(colour(), kTypedTextColour);
    SetTextColour(field, kPlaceholderColour);
    EXPECT_EQ(colour(), kPlaceholderColour);
    SetTextColour(field, kTypedTextColour);
    SetWindowTextA(field, "reverb");
    EXPECT_FALSE(IsShowingPlaceholder(field));
    // Select All takes the whole text.
    SelectAllText(field);
    DWORD from = 9, to = 9;
    SendMessageA(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 6u);
    gHeard = {};
    RestorePlaceholder(field);
    EXPECT_TRUE(IsShowingPlaceholder(field));
    EXPECT_GT(gHeard.changes, 0);
    EXPECT_EQ(gHeard.changes, gHeard.quiet);  // what the owner heard came while quiet
    EXPECT_TRUE(FieldEventsEnabled(field));
    EXPECT_FALSE(SearchFieldsQuiet());
    DestroyWindow(owner);
}

// A pop-up button's value is its menu's one checked item; a check button's value is its check.
TEST_F(Layout, AButtonsValueIsItsMenusCurrentItemOrItsCheck)
{
    HWND popup = CreateWindowExA(0, "Button", "View", WS_CHILD | WS_VISIBLE, 0, 0, 60, 16, gTracksWindow->window, nullptr,
                                 nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    for (const char* item : {"Events", "Buttons", "Keys"}) AppendMenuA(menu, MF_STRING, 0, item);
    SetWindowLongPtrA(popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(menu));
    EXPECT_EQ(GetControlValue(popup), 0);
    for (SInt16 value : {2, 3, 1, 0}) {
        SetControlValue(popup, value);
        EXPECT_EQ(GetControlValue(popup), value);
        for (SInt16 i = 1; i <= 3; ++i) EXPECT_EQ(IsMenuItemChecked(menu, i), i == value) << value << " " << i;
    }
    HWND check = CreateWindowExA(0, "Button", "Auto", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 20, 60, 16,
                                 gTracksWindow->window, nullptr, nullptr, nullptr);
    SetControlValue(check, 1);
    EXPECT_EQ(SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(GetControlValue(check), 1);
    DestroyMenu(menu);
}
