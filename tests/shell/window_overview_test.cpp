// The window overview: where the thumbnails go and at what scale, which messages start it, and
// a whole overview run on the windows of a frame, driven by queued keys and clicks.

#include "shell/WindowOverview.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/WinBackend.h"
#include "shell/AppGlobals.h"
#include "shell/PreferencesDialog.h"
#include "shell/SkinPictures.h"
#include "shell/WindowKinds.h"

namespace {

// RECT has no equality operator of its own, so the four edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(OverviewLayout, TheScaleGoesDownInStepsUntilEverythingFits)
{
    struct Case {
        const char* what;
        std::vector<SIZE> sizes;
        SIZE client;
        double scale;
    };
    // In the third case a scale of 0.5 would make the 2000-pixel window exactly 1000 wide, yet
    // 0.45 (900 pixels) is expected: a thumbnail has to be narrower than the frame, not just as
    // wide.
    const Case cases[] = {
        {"one small window", {{300, 200}}, {1000, 700}, 1.0},
        // 0.6 gives 5 a row, 6 rows of 122 = 734 > 700; 0.55 gives 6 rows of 112 = 674.
        {"thirty windows", std::vector<SIZE>(30, SIZE{300, 200}), {1000, 700}, 0.55},
        {"a window wider than the frame", {{2000, 300}}, {1000, 700}, 0.45},
        {"too many to ever fit stop at the last step", std::vector<SIZE>(200, SIZE{1000, 1000}), {100, 100}, 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OverviewLayout l = LayoutOverview(c.sizes, c.client);
        // Steps such as 0.55 have no exact binary form, so the scale is compared with a tolerance.
        EXPECT_NEAR(l.scale, c.scale, 1e-9);
        ASSERT_EQ(l.rects.size(), c.sizes.size());
        // At 0.05 a 1000-pixel window is still 50 pixels wide, so a 100 by 100 frame could hold
        // four at most, not 200. The layout still returns a rectangle for each window, but they
        // can't all lie inside, so the bounds are checked only for the larger scales.
        if (c.scale > 0.05)
            for (const RECT& r : l.rects) {
                EXPECT_GE(r.left, 0);
                EXPECT_GE(r.top, 0);
                EXPECT_LE(r.right, c.client.cx);
                EXPECT_LE(r.bottom, c.client.cy);
            }
    }
}

TEST(OverviewLayout, RowsShareTheirFreeWidthAndCentreTheirWindows)
{
    // Everything stays at full scale here. The third window can't join the first row, because 100
    // + 100 + 900 is already more than 1000.
    const OverviewLayout l = LayoutOverview({{100, 50}, {100, 100}, {900, 100}}, {1000, 700});
    ASSERT_EQ(l.rects.size(), 3u);
    // Row one: 800 pixels free, a third around each window; the short one centred in the row.
    EXPECT_TRUE(SameRect(l.rects[0], RECT{266, 27, 366, 77}));
    // The left edge is 266 + 100 + 266 = 632. The row starts 2 pixels down and is 100 high, so the
    // 50-pixel window beside this one moves down by 25, to 27. The next row starts at 2 + 100 + 2
    // = 104.
    EXPECT_TRUE(SameRect(l.rects[1], RECT{632, 2, 732, 102}));
    // The wide one wraps to a row of its own below the tallest of the first.
    EXPECT_TRUE(SameRect(l.rects[2], RECT{50, 104, 950, 204}));
    EXPECT_EQ(OverviewHitTest(l.rects, POINT{300, 50}), 0);
    EXPECT_EQ(OverviewHitTest(l.rects, POINT{300, 10}), -1);  // above the short window
    EXPECT_EQ(OverviewHitTest(l.rects, POINT{500, 150}), 2);
}

// Builds a real frame with three child windows registered as the program's own, so that an
// overview can run to its end without a user. Tests queue the input first and then call
// RunWindowOverview, which takes it from the queue.
class Overview : public testing::Test {
protected:
    // Bottom to top in the stacking order. Code that indexes saved_ or restacks the windows relies
    // on this order, which is the reverse of the front-first order of the thumbnails.
    static constexpr SInt16 kKinds[3] = {kSectionsKind, kGraphicEditorKind, kTracksKind};
    void SetUp() override
    {
        // Has to come before the first window is created, so that none of them needs a real
        // display.
        velto::win32::UseHeadlessDisplay();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "OVERVIEWFRAME";
        RegisterClassA(&wc);
        gMainWindow = CreateWindowExA(0, "OVERVIEWFRAME", "Velto", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 700,
                                      nullptr, nullptr, nullptr, nullptr);
        // Added bottom first, so the Tracks window is in front, then the Graphic Editor.
        for (SInt16 kind : kKinds) {
            WindowRecord* r = StaticRecordForKind(kind);
            r->kind = kind;
            r->window = CreateWindowExA(0, "OVERVIEWFRAME", "", WS_CHILD | WS_CAPTION | WS_VISIBLE, 20 * kind,
                                        15 * kind, 500, 300, gMainWindow, nullptr, nullptr, nullptr);
            r->port = CreatePortAssociation(r->window, nullptr, 0);
            *PointerGlobalForKind(kind) = r;
            AppendToWindowList(r);
            // Raising each window as it is added makes the stacking follow kKinds: the last one,
            // Tracks, ends on top. Size, position and activation are left alone.
            SetWindowPos(r->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        // Taken only after all the windows are placed; these are the positions an overview must
        // restore. Entry i belongs to kKinds[i].
        for (SInt16 kind : kKinds) saved_.push_back(Where(kind));
        gOverviewInvokeMask = 0;
        gLiveUpdateWord = 0;
    }
    void TearDown() override
    {
        for (SInt16 kind : kKinds) {
            // The record has to be fetched while the global for its kind still points to it, so
            // that pointer is cleared last.
            WindowRecord* r = WindowForKind(kind);
            DestroyWindow(r->window);
            r->window = nullptr;
            r->port = nullptr;
            *PointerGlobalForKind(kind) = nullptr;
        }
        DestroyWindow(gMainWindow);
        gMainWindow = nullptr;
        // Head and tail are cleared together, so the next SetUp appends to an empty list rather
        // than to records left from this test.
        gWindowListHead = gWindowListTail = nullptr;
        gOverviewInvokeMask = 0;
        gLiveUpdateWord = 0;
    }
    static RECT Where(SInt16 kind)
    {
        RECT r;
        GetWindowRect(WindowForKind(kind)->window, &r);
        return r;
    }
    // Posted, not sent: the key waits in the frame's queue until the overview's loop reads it.
    static void Key(WPARAM key) { PostMessageA(gMainWindow, WM_KEYDOWN, key, 0); }
    // The thumbnail of the n-th window, front first, as the overview lays them out.
    static POINT ThumbnailCentre(size_t n)
    {
        RECT client;
        GetClientRect(gMainWindow, &client);
        // The client area is used because the frame's 1000 by 700 includes its caption and
        // borders. Three equal sizes will do for the real windows, as SetUp makes each of them 500
        // by 300.
        const OverviewLayout l = LayoutOverview(std::vector<SIZE>(3, SIZE{500, 300}), SIZE{client.right, client.bottom});
        const RECT& r = l.rects[n];
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static void Click(UINT message, size_t n)
    {
        const POINT p = ThumbnailCentre(n);
        PostMessageA(gMainWindow, message, 0, MAKELPARAM(p.x, p.y));
    }
    // Checks positions, visibility and the idle state, but not the stacking order, which a choice
    // is meant to change. Tests check that through Front.
    void ExpectAllInPlace()
    {
        for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(SameRect(Where(kKinds[i]), saved_[i])) << "window " << i;
        for (SInt16 kind : kKinds) EXPECT_TRUE(IsWindowVisible(WindowForKind(kind)->window));
        EXPECT_EQ(gWindowOverviewState, 0);
    }
    static HWND Front() { return GetTopWindow(gMainWindow); }
    static void RestackAsAtFirst()
    {
        // Selecting from the bottom up ends with Tracks, so each case starts from the order that
        // SetUp made.
        for (SInt16 kind : kKinds) SelectWindowRecord(WindowForKind(kind));
    }
    std::vector<RECT> saved_;
};

TEST_F(Overview, TheChoiceComesToTheFrontAndEveryWindowGoesBack)
{
    struct Case {
        const char* what;
        bool live;
        std::vector<WPARAM> keys;
        SInt16 front;
    };
    // Thumbnails run Tracks, Graphic Editor, Sections. The first Tab chooses Tracks itself, so two
    // Tabs give the Graphic Editor, three give Sections and a fourth comes round to Tracks.
    const Case cases[] = {
        {"Tab twice and Return", false, {VK_TAB, VK_TAB, VK_RETURN}, kGraphicEditorKind},
        {"Tab round past the last", true, {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN}, kTracksKind},
        {"Shift and Control leave it open", false, {VK_TAB, VK_SHIFT, VK_CONTROL, VK_TAB, VK_TAB, VK_RETURN}, kSectionsKind},
        {"Escape keeps the front window", true, {VK_TAB, VK_TAB, VK_ESCAPE}, kTracksKind},
        {"Return with nothing chosen keeps it", false, {VK_RETURN}, kTracksKind},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLiveUpdateWord = c.live ? 1 : 0;
        for (WPARAM k : c.keys) Key(k);
        RunWindowOverview(false);
        EXPECT_EQ(Front(), WindowForKind(c.front)->window);
        ExpectAllInPlace();
        RestackAsAtFirst();
    }
}

TEST_F(Overview, AClickOnAThumbnailPicksItAndOneBesideThemPicksNothing)
{
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "real windows");
        gLiveUpdateWord = live ? 1 : 0;
        // Index 2 is the rearmost window, Sections, so a pick has to change the front window to
        // pass.
        Click(WM_LBUTTONDOWN, 2);
        RunWindowOverview(false);
        EXPECT_EQ(Front(), WindowForKind(kSectionsKind)->window);
        ExpectAllInPlace();
        // The point (1, 1) lies in the margin above the first row. Sections was brought forward by
        // the click before and must stay there.
        PostMessageA(gMainWindow, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
        RunWindowOverview(false);
        EXPECT_EQ(Front(), WindowForKind(kSectionsKind)->window);
        ExpectAllInPlace();
        RestackAsAtFirst();
    }
}

TEST_F(Overview, TriggersStartItOnlyWhenEnabledAndNotDuringAnOverview)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        int bit;
        LPARAM mouse;
    };
    // The third column is the trigger's bit in gOverviewInvokeMask, the fourth the lParam expected
    // in the posted command: 1 for a mouse button, 0 for a key. F10 is listed twice because
    // Windows normally delivers it as WM_SYSKEYDOWN.
    const Case cases[] = {
        {WM_KEYDOWN, VK_F10, 0, 0},           {WM_SYSKEYDOWN, VK_F10, 0, 0},
        {WM_KEYDOWN, VK_F11, 1, 0},           {WM_KEYDOWN, VK_F12, 2, 0},
        {WM_MBUTTONDOWN, 0, 3, 1},            {WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 4, 1},
        {WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), 5, 1},
    };
    MSG drain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        MSG m{gMainWindow, c.message, c.wParam, 0, GetTickCount(), {}};
        // Every trigger but this one is enabled: for bit 3 the mask is 0x37. A filter that only
        // asked whether the mask is nonzero would fail here.
        gOverviewInvokeMask = static_cast<UInt8>(0x3F & ~(1u << c.bit));
        EXPECT_FALSE(OverviewTriggerFilter(&m));
        gOverviewInvokeMask = static_cast<UInt8>(1u << c.bit);
        // With its own bit set, the trigger must still be refused while an overview is running,
        // which a nonzero state stands for.
        gWindowOverviewState = 2;
        EXPECT_FALSE(OverviewTriggerFilter(&m));
        gWindowOverviewState = 0;
        ASSERT_TRUE(OverviewTriggerFilter(&m));
        // Taking the command off the queue also keeps it from being counted in the next case or in
        // the final check for an empty queue.
        ASSERT_TRUE(PeekMessageA(&drain, gMainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE));
        EXPECT_EQ(LOWORD(drain.wParam), kWindowOverviewCommand);
        EXPECT_EQ(drain.lParam, c.mouse);
    }
    // With all six triggers enabled, a refusal can only come from the message itself.
    gOverviewInvokeMask = 0x3F;
    for (const MSG& other : {MSG{gMainWindow, WM_KEYDOWN, VK_F9, 0, 0, {}}, MSG{gMainWindow, WM_LBUTTONDOWN, 0, 0, 0, {}}})
        EXPECT_FALSE(OverviewTriggerFilter(&other));
    EXPECT_FALSE(PeekMessageA(&drain, gMainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE));
}

TEST_F(Overview, TheTriggerButtonLetGoAtOnceLeavesItOpenAndLaterEndsIt)
{
    gOverviewInvokeMask = 1u << 3;
    MSG drain;
    MSG press{gMainWindow, WM_MBUTTONDOWN, 0, 0, GetTickCount(), {}};
    ASSERT_TRUE(OverviewTriggerFilter(&press));
    // The command is removed because the test calls RunWindowOverview itself, passing true for a
    // start by mouse.
    PeekMessageA(&drain, gMainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE);
    // Let go at once over the Sections thumbnail: still open, so the Tabs that follow choose.
    Click(WM_MBUTTONUP, 2);
    // Had the release picked its thumbnail, Sections would be in front. Two Tabs and Return give
    // the Graphic Editor only if the overview is still open with nothing chosen.
    Key(VK_TAB);
    Key(VK_TAB);
    Key(VK_RETURN);
    RunWindowOverview(true);
    EXPECT_EQ(Front(), WindowForKind(kGraphicEditorKind)->window);
    ExpectAllInPlace();

    // Dating the press five seconds back stands for a long hold without waiting for one.
    press.time = GetTickCount() - 5000;
    ASSERT_TRUE(OverviewTriggerFilter(&press));
    PeekMessageA(&drain, gMainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE);
    // The Graphic Editor is now in front, then Tracks, then Sections, so index 2 is still
    // Sections. This time the release itself picks.
    Click(WM_MBUTTONUP, 2);
    RunWindowOverview(true);
    EXPECT_EQ(Front(), WindowForKind(kSectionsKind)->window);
    ExpectAllInPlace();
}

}  // namespace
