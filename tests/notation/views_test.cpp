// Views, windows and scroll panes over a native window of the test: sizing modes, clicks,
// 16-bit visibility, panorama scrolling and redrawing, the size limits of windows, the scroll
// bars' ranges for large content, paging and the ends of the content; and the zoom steps of the
// notation window.

#include <gtest/gtest.h>

#include <vector>

#include "notation/framework/CDirector.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/Collections.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/Views.h"
#include "notation/framework/PaneBorder.h"
#include "notation/framework/FrameworkHelpers.h"
#include "notation/framework/HeaderPane.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/PageView.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/Windows.h"
#include "tests/notation/measuring_artist.h"

namespace {

// Drives the framework through a real native window, whose messages go straight to the default
// handling. The fixture builds a chain in which an owner holds a director, the director holds the
// framework window and the tests attach panes to that window. A test then resizes, scrolls or
// clicks and reads back positions, logged draw areas or pixels; for pixels the window has to be
// invalidated and updated first. Borders, zoom steps, rectangle arithmetic and key state need no
// window and run outside the fixture.
LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A panorama that keeps the areas it was asked to draw.
class DrawLog : public CPanorama {
public:
    using CPanorama::CPanorama;
    // Paints nothing and just logs. The log grows until a test clears it, so it is cleared right
    // before the action under test.
    void DrawContent(const Rect& area) override { drawn.push_back(area); }
    std::vector<Rect> drawn;
};

// A framework window over a plain native window of 400 x 300.
class Views : public ::testing::Test {
protected:
    // The order matters: the native window and its port must exist before the framework window is
    // tied to them and shown.
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = "VeltoViewsTest";
        // Nothing unregisters the class, so in later tests of the same process this call fails and
        // the class already registered serves. That is why its result is not checked, while the
        // window's is.
        RegisterClassA(&wc);
        native = CreateWindowExA(0, "VeltoViewsTest", "Views", WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(native, nullptr);
        CreatePortAssociation(native, nullptr, 0);
        RECT client{0, 0, 400, 300};
        // The size given to CreateWindowExA includes title bar and frame. Here the outer size is
        // worked out for a client area of exactly 400 x 300, on which the expected numbers of the
        // resizing test depend.
        AdjustWindowRectEx(&client, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(native, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        owner = MakeObject<CDirectorOwner>(nullptr);
        director = MakeAttached<CDirector>(owner.get());
        // The director takes ownership of the window; the fixture fetches it back as a plain
        // pointer.
        director->SetWindow(MakeObject<CWindow>(director));
        window = static_cast<CWindow*>(director->GetWindow());
        window->SetNativeWindow(native);
        window->Show();
    }
    void TearDown() override
    {
        // The framework objects go first, while their native window still exists. The port is
        // looked up through the window, so its association is removed before the window is
        // destroyed. When SetUp failed to create a window there is nothing to undo.
        owner.reset();
        if (native) {
            DestroyPortAssociation(GetNativeWindowPort(native));
            DestroyWindow(native);
        }
    }

    MeasuringArtist artist;
    HWND native = nullptr;
    // The one owning pointer of the chain. The two below are borrowed and dangle once it is reset.
    Owned<CDirectorOwner> owner;
    CDirector* director = nullptr;
    CWindow* window = nullptr;
};

SInt32 Width(const LongRect& r) { return r.right - r.left; }

}  // namespace

TEST_F(Views, WindowSizesKeepToTheLimitsUnlessTheFlagSaysOtherwise)
{
    // With flag 0 a size of 50 is raised to the minimum of 100 in both directions; with flag 1 it
    // is taken as given. The native client area has to follow in both cases.
    window->ChangeSize(50, 50, 0);
    RECT client{};
    GetClientRect(native, &client);
    EXPECT_EQ(window->Width(), 100);
    EXPECT_EQ(window->Height(), 100);
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 100);
    window->ChangeSize(50, 50, 1);
    GetClientRect(native, &client);
    EXPECT_EQ(client.right, 50);
    EXPECT_EQ(client.bottom, 50);
}

TEST_F(Views, ElasticPanesGrowWithTheEnclosureAndRightFollowersMove)
{
    auto* elastic = MakeAttached<CPane>(window, director, 200, 100, 10, 10, kSizeElastic, kSizeElastic);
    auto* follower = MakeAttached<CPane>(window, director, 50, 20, 300, 10, kSizeFollowRight, kSizeFollowTop);
    // From 400 x 300 the window grows by 60 and 40. The elastic pane takes that up as 200 + 60 and
    // 100 + 40; the follower moves from 300 to 360, and its top stays at 10.
    window->ChangeSize(460, 340, 0);
    SInt16 w = 0, h = 0;
    elastic->GetSize(&w, &h);
    EXPECT_EQ(w, 260);
    EXPECT_EQ(h, 140);
    follower->GetSize(&w, &h);
    EXPECT_EQ(w, 50) << "a pane that follows the right edge keeps its size";
    EXPECT_EQ(follower->PositionInEnclosure().h, 360);
    EXPECT_EQ(follower->PositionInEnclosure().v, 10);
}

TEST_F(Views, AClickOverASubviewThatTakesNoClicksGoesNowhere)
{
    auto* below = MakeAttached<CPane>(window, director, 100, 100, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    below->SetWantsClicks(true);
    // Both panes cover the same square and the one attached later lies on top. It hides the lower
    // pane from clicks even though it takes none itself, so the search ends with null and does not
    // fall through.
    auto* above = MakeAttached<CPane>(window, director, 100, 100, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    EXPECT_EQ(window->FindSubviewAt(Point{50, 50}), nullptr);
    above->SetWantsClicks(true);
    EXPECT_EQ(window->FindSubviewAt(Point{50, 50}), above);
    EXPECT_EQ(window->FindSubviewAt(Point{150, 150}), nullptr);
}

TEST_F(Views, QuickDrawPanesTakeADoubleClickOnlyOnTheSamePoint)
{
    auto* pane = MakeAttached<CQDPane>(window, director, 100, 100, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    EXPECT_TRUE(pane->IsNearLastClick(Point{20, 30}, Point{20, 30}));
    // There is no tolerance: one pixel sideways already makes it a different place.
    EXPECT_FALSE(pane->IsNearLastClick(Point{20, 30}, Point{20, 31}));
}

TEST_F(Views, PanesBeyondSixteenBitsAreVisibleOnlyInLargeCoordinates)
{
    auto* pane = MakeAttached<CPane>(window, director, 100, 100, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    EXPECT_TRUE(pane->IsTrulyVisible());
    // 40000 does not fit a 16-bit coordinate, whose highest value is 32767. The test is about that
    // range and not about overlap: in large coordinates the pane counts as visible although it
    // lies far to the right of a window 400 wide.
    pane->Place(40000, 0, false);
    EXPECT_FALSE(pane->IsTrulyVisible());
    pane->SetLargeCoordinates(true);
    EXPECT_TRUE(pane->IsTrulyVisible());
}

TEST_F(Views, ScrollingFartherThanTheFrameRedrawsAllOfIt)
{
    auto* panorama = MakeAttached<DrawLog>(window, director, 200, 100, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    panorama->SetBounds({0, 0, 1000, 2000});
    // Flushes the first drawing of the new pane, so that the log holds just what the scrolls
    // cause. The scrolls below draw before they return, with no further update.
    window->Update();
    panorama->drawn.clear();

    panorama->Scroll(30, 0, true);
    ASSERT_FALSE(panorama->drawn.empty());
    for (const Rect& r : panorama->drawn)
        EXPECT_LE(r.right - r.left, 30) << "a small scroll moves the bits and draws the strip it uncovers";

    // The frame is 200 wide, so after a move by 500 none of the old bits can be reused.
    panorama->drawn.clear();
    panorama->Scroll(500, 0, true);
    ASSERT_FALSE(panorama->drawn.empty());
    const Rect& all = panorama->drawn.back();
    EXPECT_EQ(all.right - all.left, 200);
    EXPECT_EQ(all.bottom - all.top, 100);
}

TEST_F(Views, AutoScrollStopsAtTheBounds)
{
    auto* panorama = MakeAttached<CPanorama>(window, director, 200, 100, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    panorama->SetBounds({0, 0, 1000, 2000});
    const LongRect frame = panorama->GetFrame();
    // Points are vertical first: this one lies 5 to the left of the frame. The result tells
    // whether anything moved, so it is false at position 0 and true towards the right, where
    // content 2000 wide leaves room.
    EXPECT_FALSE(panorama->AutoScroll({frame.top + 10, frame.left - 5})) << "already at the left edge";
    EXPECT_TRUE(panorama->AutoScroll({frame.top + 10, frame.right + 5}));
    SInt32 v = 0, h = 0;
    panorama->GetPosition(&v, &h);
    EXPECT_GT(h, 0);
}

TEST_F(Views, ScrollBarsDivideContentBeyondSixteenBits)
{
    auto* scroll = MakeAttached<ThinkCScrollPane>(window, director, 300, 0, kSizeElastic, true, true, true);
    scroll->FitToEnclosureFrame(true, true);
    auto* panorama = MakeAttached<CPanorama>(scroll, director, 100, 100, 0, 0, kSizeElastic, kSizeElastic);
    panorama->FitToEnclosureInterior(true, true);
    // The bounds are top, left, bottom, right, so the content is 100000 wide and 500 high.
    panorama->SetBounds({0, 0, 500, 100000});
    scroll->InstallPanorama(panorama);
    // A control's value has 16 bits. The width less the frame, divided by 3, would still be about
    // 33200, over the limit of 32767; divided by 4 it is about 24900. One step of the bar
    // therefore stands for four units of content, while the height of 500 needs no division.
    EXPECT_EQ(scroll->HorizontalDivisor(), 4);
    EXPECT_LT(scroll->HorizontalBar()->GetMaxValue(), 32768);
    EXPECT_GT(scroll->HorizontalBar()->GetMaxValue(), 24000);
    EXPECT_EQ(scroll->VerticalDivisor(), 1);
    EXPECT_GT(Width(panorama->GetFrame()), 0);
}

TEST_F(Views, PagingByLessThanTheOverlapStillMovesOneUnitAndTheEndsStay)
{
    auto* scroll = MakeAttached<ThinkCScrollPane>(window, director, 300, 0, kSizeElastic, true, true, true);
    scroll->FitToEnclosureFrame(true, true);
    auto* panorama = MakeAttached<DrawLog>(scroll, director, 100, 100, 0, 0, kSizeFollowLeft, kSizeFollowTop);
    // Ten pixels make one unit, so the frame of 100 pixels spans 10 units and the content of 50
    // units ends at position 50 - 10 = 40.
    panorama->SetScales(10, 10);
    panorama->SetBounds({0, 0, 50, 50});
    scroll->InstallPanorama(panorama);
    // An overlap larger than the span would make the page step 10 - 12 = -2, which would move
    // backwards; it is raised to 1.
    scroll->SetOverlap(12, 12);
    scroll->DoVertScroll(kScrollPageDown);
    SInt32 v = 0, h = 0;
    panorama->GetPosition(&v, &h);
    EXPECT_EQ(v, 1) << "span 10 less overlap 12 is still a step forward";
    scroll->DoVertScroll(kScrollPageUp);
    panorama->GetPosition(&v, &h);
    EXPECT_EQ(v, 0);

    panorama->drawn.clear();
    scroll->DoVertScroll(kScrollLineUp);
    panorama->GetPosition(&v, &h);
    EXPECT_EQ(v, 0) << "nothing before the start";
    EXPECT_TRUE(panorama->drawn.empty()) << "and nothing drawn again";
    // Far more steps than the 40 units there are, so the position has to stop at the end by
    // itself.
    for (int i = 0; i < 100; ++i)
        scroll->DoVertScroll(kScrollLineDown);
    panorama->GetPosition(&v, &h);
    EXPECT_EQ(v, 40) << "the content's end less the frame's span";
    panorama->drawn.clear();
    scroll->DoVertScroll(kScrollLineDown);
    panorama->GetPosition(&v, &h);
    EXPECT_EQ(v, 40);
    EXPECT_TRUE(panorama->drawn.empty());
}

TEST(ZoomSteps, StepInAndOutFromTheScale)
{
    struct Case {
        SInt16 from;
        bool in;
        SInt16 to;
    };
    // A scale between two steps goes to a neighbouring step first, as 95 goes in to 100 and 180 to
    // 200. At the ends, 800 going in and 10 going out, the scale stays.
    const Case cases[] = {{95, true, 100},  {180, true, 200},  {800, true, 800}, {20, true, 30},
                          {100, true, 150}, {200, true, 300},  {260, false, 100}, {10, false, 10},
                          {100, false, 70}, {150, false, 100}, {250, false, 200}, {40, false, 30}};
    for (const Case& c : cases)
        EXPECT_EQ(CZelDoc::ZoomStepPercent(c.from, c.in), c.to) << c.from << (c.in ? " in" : " out");
}

TEST(PaneBorder, TheBorderRectGrowsByThePenOnTheEdgesDrawnAndByTheShadowBelowAndRight)
{
    struct Case {
        const char* what;
        // A lambda without captures converts to this pointer, so a case can carry its own set-up.
        void (*set)(CPaneBorder&);
        Rect grown;  // of the rectangle (100, 100, 200, 300)
    };
    // Rectangles are top, left, bottom, right. A new border is a whole frame with a pen of 1,
    // hence 99 and 201. The pen's width counts sideways and its height up and down, so 2 x 3 gives
    // left 98 and top 97. The shadow adds to the right and bottom after the pen: 300 + 1 + 3 = 304
    // and 200 + 1 + 4 = 205.
    const Case cases[] = {
        {"a whole frame", [](CPaneBorder&) {}, {99, 99, 201, 301}},
        {"a 2 x 3 pen", [](CPaneBorder& b) { b.SetPenSize(2, 3); }, {97, 98, 203, 302}},
        {"a shadow 3 right, 4 down", [](CPaneBorder& b) { b.SetShadow(2, 2, 3, 4); }, {99, 99, 205, 304}},
        {"an oval", [](CPaneBorder& b) { b.SetSides(kBorderOval); }, {99, 99, 201, 301}},
        {"the left and bottom edges of a 2 x 2 pen",
         [](CPaneBorder& b) {
             // An edge that is not drawn adds nothing: top and right stay at 100 and 300, while
             // left and bottom move out by the pen's 2.
             b.SetSides(kBorderLeft | kBorderBottom);
             b.SetPenSize(2, 2);
         },
         {100, 98, 202, 300}},
        {"a margin of 5 outside", [](CPaneBorder& b) { b.SetMargin({-5, -5, 5, 5}); }, {94, 94, 206, 306}},
        {"one edge after a shadow",
         [](CPaneBorder& b) {
             // The shadow is set first on purpose: choosing a single side must drop it again, so
             // the bottom and right stay at 200 and 300.
             b.SetShadow(2, 2, 3, 3);
             b.SetSides(kBorderLeft);
         },
         {100, 99, 200, 300}},
    };
    for (const Case& c : cases) {
        Owned<CPaneBorder> border = MakeObject<CPaneBorder>();
        c.set(*border);
        Rect r{100, 100, 200, 300};
        border->CalcBorderRect(&r);
        EXPECT_EQ(r.top, c.grown.top) << c.what;
        EXPECT_EQ(r.left, c.grown.left) << c.what;
        EXPECT_EQ(r.bottom, c.grown.bottom) << c.what;
        EXPECT_EQ(r.right, c.grown.right) << c.what;
    }
    Owned<CPaneBorder> rounded = MakeObject<CPaneBorder>();
    rounded->SetShadow(1, 1, 1, 1);
    // Setting an oval changes the sides to a rounded rectangle by itself, and the shadow set
    // before goes with the whole frame.
    rounded->SetOval(8, 8);
    EXPECT_EQ(rounded->GetSides(), kBorderRoundRect);
    EXPECT_FALSE(rounded->HasShadow()) << "only a whole frame keeps a shadow";
}

TEST(PaneBorder, ABorderDescriptionSetsItsSidesPenShadowOvalAndMargin)
{
    // Builds a description from 16-bit values, high byte first, so that -4 becomes FF FC. The
    // fourteen values used below make 28 bytes.
    auto bytes = [](std::initializer_list<SInt16> values) {
        std::vector<UInt8> out;
        for (SInt16 v : values) {
            out.push_back(static_cast<UInt8>(static_cast<UInt16>(v) >> 8));
            out.push_back(static_cast<UInt8>(v));
        }
        return out;
    };
    // Pattern (0: black), sides, pen, shadow, oval, margin.
    Owned<CPaneBorder> framed = MakeObject<CPaneBorder>();
    // The parts add up outwards: the top is 100 less margin 4 and pen 2, which is 94, and the
    // bottom is 200 + 4 + 2 + 3 = 209, because the shadow falls on the lower and right sides.
    const std::vector<UInt8> shadowed = bytes({0, kBorderFrame, 2, 2, 1, 1, 3, 3, 0, 0, -4, -4, 4, 4});
    framed->TakeBorderDescription(shadowed.data(), shadowed.size());
    Rect r{100, 100, 200, 300};
    framed->CalcBorderRect(&r);
    EXPECT_TRUE(framed->HasShadow());
    EXPECT_EQ(r.top, 94);
    EXPECT_EQ(r.left, 94);
    EXPECT_EQ(r.bottom, 209) << "margin, pen and shadow below";
    EXPECT_EQ(r.right, 309);
    // A shadow with an offset that is not positive is not taken; the oval only with its side.
    Owned<CPaneBorder> rounded = MakeObject<CPaneBorder>();
    // The first shadow offset is 0, which is enough to refuse the whole shadow even though the
    // second is 2. The oval of 12 x 10 is kept because the side is the rounded rectangle.
    const std::vector<UInt8> oval = bytes({0, kBorderRoundRect, 1, 1, 2, 2, 0, 2, 12, 10, 0, 0, 0, 0});
    rounded->TakeBorderDescription(oval.data(), oval.size());
    SInt16 w = 0, h = 0;
    rounded->GetOval(&w, &h);
    EXPECT_FALSE(rounded->HasShadow());
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 10);
    // Too short a description changes nothing; nor does a resource that is not there.
    Owned<CPaneBorder> kept = MakeObject<CPaneBorder>();
    // One byte short of the 28 needed. The border must keep its initial state, a whole frame with
    // a pen of 1.
    kept->TakeBorderDescription(oval.data(), oval.size() - 1);
    kept->LoadBorder(31000);
    EXPECT_EQ(kept->GetSides(), kBorderFrame);
    kept->GetPenSize(&w, &h);
    EXPECT_EQ(w, 1);
}

TEST_F(Views, TheEnclosureDrawsAPanesBorderAndShadowOutsideItsFrame)
{
    auto* pane = MakeAttached<CQDPane>(window, director, 100, 60, 50, 40, kSizeFollowLeft, kSizeFollowTop);
    Owned<CPaneBorder> border = MakeObject<CPaneBorder>();
    border->SetShadow(2, 2, 3, 3);
    // The pane takes over the border, so the local pointer is empty from here on.
    pane->SetBorder(std::move(border));
    const LongRect area = pane->BorderArea();
    const LongRect frame = pane->GetFrame();
    EXPECT_EQ(area.left, frame.left - 1);
    // Pen 1 and shadow offset 3 make 4 below, while the left side has just the pen.
    EXPECT_EQ(area.bottom, frame.bottom + 4);
    InvalidateRect(native, nullptr, TRUE);
    window->Update();

    const Rect f = pane->FrameToWindowRect(frame);
    SetPort(GetNativeWindowPort(native));
    // Pixels are read in the port's local coordinates, and drawing a pane may leave the origin
    // shifted. At (0, 0) they agree with the window coordinates in f.
    SetOrigin(0, 0);
    auto dark = [](short h, short v) {
        RGBColor c{};
        GetCPixel(h, v, &c);
        return c.red < 0x6000 && c.green < 0x6000;
    };
    const short middleV = static_cast<short>((f.top + f.bottom) / 2), middleH = static_cast<short>((f.left + f.right) / 2);
    EXPECT_TRUE(dark(static_cast<short>(f.left - 1), middleV)) << "the frame's left edge, a pixel outside";
    // The right edge of a rectangle is exclusive, so f.right is already the first pixel outside
    // the frame, whereas on the left the border lies at f.left - 1.
    EXPECT_TRUE(dark(f.right, middleV)) << "its right edge";
    EXPECT_TRUE(dark(middleH, static_cast<short>(f.top - 1))) << "its top edge";
    EXPECT_TRUE(dark(static_cast<short>(f.right + 2), middleV)) << "the shadow down the right";
    EXPECT_TRUE(dark(middleH, static_cast<short>(f.bottom + 2))) << "the shadow along the bottom";
    EXPECT_FALSE(dark(static_cast<short>(f.right + 2), f.top)) << "the shadow starts two pixels down";
    EXPECT_FALSE(dark(f.left, static_cast<short>(f.bottom + 2))) << "and two pixels in";
    EXPECT_FALSE(dark(static_cast<short>(f.left - 3), middleV)) << "nothing beyond the border";
}

TEST(LongRects, ConversionsClampToSixteenBitsAndTouchingRectanglesDoNotMeet)
{
    struct Case {
        LongRect in;
        Rect out;
    };
    // Values out of range stop at the nearest limit: 40000 becomes 32767, where a plain cast would
    // wrap round to -25536.
    const Case cases[] = {
        {{0, 0, 100, 40000}, {0, 0, 100, 32767}},
        {{-40000, -40000, 0, 0}, {-32768, -32768, 0, 0}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        const Rect r = LongRectToRect(c.in);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.bottom, c.out.bottom);
        EXPECT_EQ(r.right, c.out.right);
    }
    const Point p = LongPointToPoint({70000, -70000});
    EXPECT_EQ(p.v, 32767);
    EXPECT_EQ(p.h, -32768);

    LongRect meet{1, 1, 1, 1};
    // The two share the line at 10, so the common part would run from 10 to 10 and has no width.
    EXPECT_FALSE(SectLongRect({0, 0, 10, 10}, {0, 10, 10, 20}, &meet)) << "touching at an edge";
    EXPECT_TRUE(EmptyLongRect(meet));
    // The common part takes the larger top and left and the smaller bottom and right, here 5, 5,
    // 10, 10. The checks that follow go on working with this rectangle.
    EXPECT_TRUE(SectLongRect({0, 0, 10, 10}, {5, 5, 20, 20}, &meet));
    EXPECT_TRUE(EqualLongRect(meet, {5, 5, 10, 10}));
    InsetLongRectByOne(&meet);
    EXPECT_TRUE(EqualLongRect(meet, {6, 6, 9, 9}));
    EXPECT_TRUE(LongPtInRect({6, 6}, meet));
    EXPECT_FALSE(LongPtInRect({9, 6}, meet)) << "the bottom edge is outside";
    LongPoint pinned{100, -100};
    // Pinning stops on the edge itself: v goes from 100 to 9 and h from -100 to 6. The bottom edge
    // is outside for LongPtInRect, so a pinned point need not pass that test.
    PinInLongRect(meet, &pinned);
    EXPECT_TRUE(EqualLongPoint(pinned, {9, 6}));
}

TEST(FrameworkHelpers, CommandPeriodIsExactlyCtrlAndThePeriod)
{
    // 0x37 is the Mac key code of the command key. The period shortcut asks for an exact state of
    // the keys, so a further key held down makes it fail.
    velto::win32::InjectKey(VK_CONTROL, true);
    EXPECT_TRUE(TestKeyMapBit(0x37)) << "Ctrl is the command key";
    EXPECT_FALSE(IsCommandPeriod());
    velto::win32::InjectKey(VK_OEM_PERIOD, true);
    EXPECT_TRUE(IsCommandPeriod());
    velto::win32::InjectKey(VK_SHIFT, true);
    EXPECT_FALSE(IsCommandPeriod()) << "Shift lies in the same word";
    // Injected keys stay down until they are released, and a key left down would disturb later
    // tests that read the keyboard.
    for (int key : {VK_SHIFT, VK_OEM_PERIOD, VK_CONTROL})
        velto::win32::InjectKey(key, false);
    EXPECT_FALSE(TestKeyMapBit(0x37));
}

// The director of a header: what it was asked to draw and where it was clicked.
class HeaderDirector : public CDirector, public HeaderOwner {
public:
    using CDirector::CDirector;
    // Draws nothing itself, so dark pixels found in the header come from the pane.
    void DrawHeader(const Rect& area) override { drawn.push_back(area); }
    void ClickHeader(LongPoint where) override { clicks.push_back(where); }
    std::vector<Rect> drawn;
    std::vector<LongPoint> clicks;
};

TEST_F(Views, AHeaderDrawsItsRuleAndLeavesTheRestAndItsClicksToItsDirector)
{
    // A second director beside the fixture's, freed by the same owner. The pane sits in the
    // fixture's window but reports to this director.
    auto* header = MakeAttached<HeaderDirector>(owner.get());
    auto* pane = MakeAttached<CStdHeaderPane>(window, header, 200, 20, 10, 10, kSizeFollowLeft, kSizeFollowTop);
    InvalidateRect(native, nullptr, TRUE);
    window->Update();
    ASSERT_FALSE(header->drawn.empty());
    SetPort(GetNativeWindowPort(native));
    SetOrigin(0, 0);
    auto dark = [](short h, short v) {
        RGBColor c{};
        GetCPixel(h, v, &c);
        return c.red < 0x6000;
    };
    // The pane runs from 10 to 30 vertically with the bottom exclusive, so its last row is 29 and
    // the rule lies on 28. Row 20, halfway down, must stay light.
    EXPECT_TRUE(dark(100, 28)) << "the rule one pixel above the bottom";
    EXPECT_FALSE(dark(100, 20));
    pane->ClickContent({5, 50});
    ASSERT_EQ(header->clicks.size(), 1u);
    EXPECT_EQ(header->clicks[0].h, 50);
}
