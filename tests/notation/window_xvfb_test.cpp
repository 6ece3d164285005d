// The notation window on a real display: the framework builds it over the window the sequencer
// hands over, the page shows the score's staff, clef, notes and beams in the music font, a click
// on the vertical scroll bar scrolls the page, and a zoom step redraws it larger.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "notation/framework/CArtist.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/framework/PageView.h"
#include "notation/score/Bar.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "platform/win32/Windows.h"
#include "tests/notation/notation_test_util.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

// The sequencer's side of the window: paints, scroll bar messages and sizes go to the
// framework window that adopted it.
LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindow* window = FindWindowObject(hwnd);
    switch (message) {
    case WM_PAINT:
        if (window) {
            window->Update();
            return 0;
        }
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (DispatchScrollBarMessage(message, wParam, lParam))
            return 0;
        break;
    case WM_SIZE:
        if (window)
            window->ChangeSize(static_cast<SInt16>(LOWORD(lParam)), static_cast<SInt16>(HIWORD(lParam)), 2);
        return 0;
    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool IsDark(long pixel) { return pixel >= 0 && (pixel & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60; }

// The rows of a column of the screen that are dark.
std::vector<int> DarkRows(int x, int top, int height)
{
    std::vector<int> rows;
    const std::vector<long> column = velto::test::ScreenPixels(x, top, 1, height);
    for (int i = 0; i < static_cast<int>(column.size()); ++i)
        if (IsDark(column[i]))
            rows.push_back(top + i);
    return rows;
}

int DarkCount(int x, int y, int width, int height)
{
    const std::vector<long> pixels = velto::test::ScreenPixels(x, y, width, height);
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), IsDark));
}

// The sequencer's window with the framework's notation window over it, undone in order
// however the test ends.
struct NotationHost {
    HWND native = nullptr;
    CDirector* director = nullptr;
    ~NotationHost()
    {
        if (director)
            director->Close(true);
        if (gNotationWindowPort)
            DestroyPortAssociation(gNotationWindowPort);
        gNotationWindowPort = nullptr;
        if (native)
            DestroyWindow(native);
        EndScore();
        SetCurrentScoreDocument(nullptr);
        EndScoreApplication();
    }
};

// With VELTO_SCREENSHOTS naming a folder, a picture of the screen goes there (once the display
// has had a moment to show what was drawn last).
void Screenshot(HWND host, const std::string& name)
{
    const char* folder = std::getenv("VELTO_SCREENSHOTS");
    if (!folder)
        return;
    UpdateWindow(host);
    velto::test::WaitUntil([] { Pump(); return false; }, 300);
    velto::test::RunCommand({"import", "-window", "root", std::string(folder) + "/" + name + ".png"});
}

}  // namespace

TEST(NotationWindowXvfb, ThePageDrawsScrollsAndZooms)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    ASSERT_TRUE(StartScoreApplication(nullptr));

    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "VeltoNotationHost";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    NotationHost hosting;
    HWND host = hosting.native = CreateWindowExA(0, "VeltoNotationHost", "Notation", WS_OVERLAPPEDWINDOW, 20, 20, 700, 600, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    gNotationWindowPort = CreatePortAssociation(host, nullptr, 0);

    CZelDoc doc;
    SetCurrentScoreDocument(&doc);
    auto* director = hosting.director = MakeAttached<CDirector>(gScoreApplication);
    NotationWindowParts parts = MakeWindow(director, doc);
    // One staff of four bars: a rising line of quarters from C below the staff in the first.
    ASSERT_TRUE(SetUpScore(1, 4, {}));
    ASSERT_TRUE(SetScoreMeter(0, 4, 4));
    std::vector<SequencerNoteRecord> notes;
    for (UInt8 i = 0; i < 4; ++i) {
        SequencerNoteRecord n{};
        n.start = i * 480;
        n.duration = 460;
        n.velocity = 90;
        n.pitch = static_cast<UInt8>(60 + 2 * i);
        notes.push_back(n);
    }
    // The second bar: eight eighths, four on G and four rising, which the notator beams in two
    // groups of four (the first flat, the second rising).
    const UInt8 eighths[8] = {67, 67, 67, 67, 67, 69, 71, 72};
    for (int i = 0; i < 8; ++i) {
        SequencerNoteRecord n{};
        n.start = 1920 + i * 240;
        n.duration = 220;
        n.velocity = 90;
        n.pitch = eighths[i];
        notes.push_back(n);
    }
    ASSERT_TRUE(NotateScoreTrack(0, notes.data(), static_cast<SInt32>(notes.size()), 0));
    ASSERT_TRUE(LayOutScore());
    ASSERT_NE(parts.window, nullptr);
    EXPECT_EQ(parts.window->GetNativeWindow(), host) << "the sequencer's window is adopted";
    ASSERT_TRUE(IsWindowVisible(host));
    UpdateWindow(host);

    // The page pane's top left corner on the screen.
    auto pageOrigin = [&] {
        CPagePane* page = parts.mainPane->GetPagePane();
        const LongRect frame = page->GetFrame();
        Point at = page->FrameToWindow({frame.top, frame.left});
        POINT screen{at.h, at.v};
        ClientToScreen(host, &screen);
        return screen;
    };
    // Where the first staff's five lines and its left end lie on the screen, from the score's
    // layout at the document's scale.
    struct StaffPlace {
        int left = 0, right = 0;
        std::vector<int> lines;
    };
    auto staffPlace = [&] {
        const POINT page = pageOrigin();
        const CPage* first = gScore->GetPage(0);
        const CLine* line = gScore->GetLine(0);
        const CStaff* staff = line->GetStaff(0);
        StaffPlace place;
        place.left = page.x + line->frame.left - first->paper.left;
        place.right = page.x + line->frame.right - first->paper.left;
        const int middle = page.y + staff->middleY - first->paper.top;
        for (int k = 2; k >= -2; --k)
            place.lines.push_back(middle - k * staff->staffSpace);
        return place;
    };
    StaffPlace staff = staffPlace();
    const int space = gScore->GetLine(0)->GetStaff(0)->staffSpace;
    ASSERT_GE(space, 4);
    const int column = staff.left + 2;  // just inside the staff's left end, before the clef
    std::vector<int> rows;
    ASSERT_TRUE(velto::test::WaitUntil([&] {
        Pump();
        rows = DarkRows(column, staff.lines.front() - 8, 4 * space + 17);
        return rows == staff.lines;
    })) << "the staff's lines are drawn";
    Screenshot(host, "notation-100");
    EXPECT_EQ(rows, staff.lines);
    // Between the lines the paper is white; the clef and the notes put ink on the staff well
    // beyond its lines, and the notes stand in the first bar.
    EXPECT_EQ(DarkCount(column, staff.lines[0] + 3, 1, 3), 0);
    const int top = staff.lines.front() - 5 * space, height = 14 * space;
    EXPECT_GT(DarkCount(staff.left + space / 2, top, 3 * space, height), 8 * space) << "the treble clef";
    const CBar* bar = gScore->GetBar(0);
    const int barLeft = staff.left + (bar->left - gScore->GetLine(0)->frame.left);
    EXPECT_GT(DarkCount(barLeft + bar->noteAreaOffset - 4, top, bar->totalWidth - bar->noteAreaOffset, height), 4 * 6 * space)
        << "four quarter notes with their heads, stems and a ledger line";
    // The beams: the longest run of ink along a row of the second bar, off the staff's lines,
    // is a beam's band across its four notes (a head, a ledger line or a flag is far shorter).
    auto longestBeamRun = [&](const StaffPlace& at, int staffSpace) {
        const CBar* second = gScore->GetBar(1);
        const int left = at.left + (second->left - gScore->GetLine(0)->frame.left);
        int longest = 0;
        for (int y = at.lines.front() - 5 * staffSpace; y < at.lines.back() + 5 * staffSpace; ++y) {
            if (std::find(at.lines.begin(), at.lines.end(), y) != at.lines.end())
                continue;
            int run = 0;
            for (long pixel : velto::test::ScreenPixels(left, y, second->totalWidth, 1)) {
                run = IsDark(pixel) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    const auto firstGroupWidth = [&] {
        // From the first eighth's stem to the fourth's: three note distances of the bar.
        const CBar* second = gScore->GetBar(1);
        std::vector<SInt16> xs;
        for (CBarItem* item = second->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->IsNote() && !item->IsDeleted())
                xs.push_back(second->PositionToX(item->position));
        return xs.size() >= 4 ? xs[3] - xs[0] : 0;
    };
    ASSERT_GT(firstGroupWidth(), 3 * space);
    EXPECT_GE(longestBeamRun(staff, space), firstGroupWidth()) << "a beam drawn across the first four eighths";
    const POINT page = pageOrigin();

    // A click on the vertical bar below its thumb pages down: the staves move up.
    RECT client{};
    GetClientRect(host, &client);
    POINT barAt{client.right - 8, client.bottom - 60};
    ClientToScreen(host, &barAt);
    ASSERT_TRUE(velto::test::ClickAt(barAt.x, barAt.y));
    SInt32 v = 0, h = 0;
    ASSERT_TRUE(velto::test::WaitUntil([&] {
        Pump();
        parts.mainPane->GetPosition(&v, &h);
        return v > 0;
    })) << "the page scrolled";
    POINT scrolled = pageOrigin();
    EXPECT_EQ(scrolled.y, page.y - v);
    POINT clientTop{0, kToolBarHeight};
    ClientToScreen(host, &clientTop);
    const int shifted = staff.lines.front() - v;
    if (shifted - 8 > clientTop.y) {
        ASSERT_TRUE(velto::test::WaitUntil([&] {
            Pump();
            return DarkRows(column, shifted - 8, 4 * space + 17).size() == 5;
        }));
    }
    Screenshot(host, "notation-scrolled");

    // A step in: 150 percent, the lines half as far apart again.
    parts.scrollPane->ScrollBy(0, -v);
    doc.ZoomStep(true);
    EXPECT_EQ(doc.scale, 150);
    const StaffPlace zoomed = staffPlace();
    const int zoomedSpace = gScore->GetLine(0)->GetStaff(0)->staffSpace;
    EXPECT_NEAR(zoomedSpace, space * 3 / 2, 1);
    ASSERT_TRUE(velto::test::WaitUntil([&] {
        Pump();
        rows = DarkRows(zoomed.left + 2, zoomed.lines.front() - 12, 4 * zoomedSpace + 25);
        return rows == zoomed.lines;
    })) << "the zoomed staff";
    Screenshot(host, "notation-150");
    EXPECT_EQ(rows, zoomed.lines);
    EXPECT_GE(longestBeamRun(zoomed, zoomedSpace), firstGroupWidth()) << "the beam at 150 percent";

    // The window grows after those updates: its new part shows the rest of the staff.
    RECT before{};
    GetClientRect(host, &before);
    POINT edge{before.right, 0};
    ClientToScreen(host, &edge);
    parts.window->ChangeSize(static_cast<SInt16>(before.right + 200), static_cast<SInt16>(before.bottom), 0);
    doc.RefreshView();
    const int grown = edge.x + 60;
    ASSERT_LT(grown, zoomed.right);
    auto linesAt = [&](int x) {
        const std::vector<int> dark = DarkRows(x, zoomed.lines.front() - 12, 4 * zoomedSpace + 25);
        return std::all_of(zoomed.lines.begin(), zoomed.lines.end(),
                           [&](int y) { return std::find(dark.begin(), dark.end(), y) != dark.end(); });
    };
    EXPECT_TRUE(velto::test::WaitUntil([&] {
        Pump();
        return linesAt(grown) && linesAt(grown + 40);
    })) << "the staff runs on into the window's new part";
    Screenshot(host, "notation-grown");
}

// The status bar's fields and pop-ups on a score of several pages: what each field shows and
// takes, the view pop-up's items and marks, the voice pop-up, and the page buttons, clicked
// where the bar draws them.
TEST(NotationWindowXvfb, TheStatusBarsFieldsAndPopUpsMoveTheCursorAndTheView)
{
    velto::test::XvfbDisplay display(1024, 768);
    ASSERT_TRUE(display.running());
    ProgramResources resources;
    ASSERT_TRUE(resources.Open());
    ASSERT_TRUE(StartScoreApplication(nullptr));

    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "VeltoNotationStatusHost";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassA(&wc), 0);
    NotationHost hosting;
    HWND host = hosting.native = CreateWindowExA(0, "VeltoNotationStatusHost", "Notation", WS_OVERLAPPEDWINDOW, 20, 20, 700, 600,
                                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    gNotationWindowPort = CreatePortAssociation(host, nullptr, 0);
    CZelDoc doc;
    SetCurrentScoreDocument(&doc);
    hosting.director = MakeAttached<CDirector>(gScoreApplication);
    NotationWindowParts parts = MakeWindow(hosting.director, doc);
    ASSERT_NE(parts.statusBar, nullptr);
    ASSERT_TRUE(SetUpScore(3, 120, {}));
    SetScoreTrackName(0, "Flute");
    SetScoreTrackName(2, "Cello");
    ASSERT_TRUE(LayOutScore());
    const SInt16 pages = static_cast<SInt16>(gScore->pages.GetCount());
    ASSERT_GE(pages, 3);
    CStatusBar& bar = *parts.statusBar;
    using B = CStatusBar;

    // The track field counts from the last track; its range is the tracks, the bar's the bars
    // (from 1 without a pick-up), the page's the pages.
    struct Range {
        B::Numeric kind;
        SInt16 least, most;
    };
    for (const Range& r : {Range{B::kTrackNumber, 0, 2}, Range{B::kBarNumber, 1, 120}, Range{B::kPageNumber, 1, pages}}) {
        SInt16 least = -1, most = -1;
        bar.NumericRange(r.kind, &least, &most);
        EXPECT_EQ(least, r.least) << r.kind;
        EXPECT_EQ(most, r.most) << r.kind;
    }
    EXPECT_EQ(bar.NumericValue(B::kTrackNumber), 2) << "the first track";
    bar.ChangeNumeric(B::kTrackNumber, 0);
    EXPECT_EQ(doc.cursor.trackIndex, 2) << "the last track";

    // A bar typed in moves the cursor there at its start and shows its page; one beyond the
    // score is held to the last bar.
    bar.ChangeNumeric(B::kBarNumber, 70);
    EXPECT_EQ(doc.cursor.barIndex, 69);
    EXPECT_EQ(doc.cursor.time, 0);
    EXPECT_EQ(doc.currentPage, gScore->GetBar(69)->GetPageIndex());
    EXPECT_EQ(bar.NumericValue(B::kBarNumber), 70);
    bar.ChangeNumeric(B::kBarNumber, 500);
    EXPECT_EQ(doc.cursor.barIndex, 119);
    bar.ChangeNumeric(B::kPageNumber, 1);
    EXPECT_EQ(doc.currentPage, 0);
    bar.ChangeNumeric(B::kPageNumber, 99);
    EXPECT_EQ(doc.currentPage, pages - 1) << "a page beyond the count is the last";

    // The view pop-up: its items' commands, the scale it marks, a scale chosen.
    EXPECT_EQ(B::ViewItemCommand(0), 10200);
    EXPECT_EQ(B::ViewItemCommand(9), 10209);
    EXPECT_EQ(B::ViewItemCommand(10), 0) << "the separator";
    EXPECT_EQ(B::ViewItemCommand(13), 3220);
    bar.ChooseViewItem(5);
    EXPECT_EQ(doc.scale, 150);
    EXPECT_EQ(bar.MarkedScaleItem(), 5);
    doc.SetScale(75, true);
    EXPECT_EQ(bar.MarkedScaleItem(), 9) << "75 % marks X%...";
    bar.ChooseViewItem(6);
    EXPECT_EQ(doc.scale, 100);

    // The voice pop-up: All, then the voices from 1.
    bar.ChooseVoiceItem(3);
    EXPECT_EQ(doc.cursor.voice, 2);
    EXPECT_EQ(bar.MarkedVoiceItem(), 3);
    bar.ChooseVoiceItem(0);
    EXPECT_TRUE(doc.cursor.flags2 & kCursorAllVoices);
    EXPECT_EQ(bar.MarkedVoiceItem(), 0);

    // The page buttons where they are drawn: back from the last page, and no further on from it.
    const LongRect frame = bar.GetFrame();
    const Point origin = bar.FrameToWindow({frame.top, frame.left});
    const auto centre = [&](B::Field f) {
        const Rect r = B::FieldRect(f);
        return Point{static_cast<SInt16>(origin.v + (r.top + r.bottom) / 2), static_cast<SInt16>(origin.h + (r.left + r.right) / 2)};
    };
    EXPECT_EQ(bar.FieldAt(centre(B::kBarField)), B::kBarField);
    EXPECT_EQ(bar.FieldAt(centre(B::kViewBox)), B::kViewBox);
    ASSERT_EQ(doc.currentPage, pages - 1);
    EXPECT_TRUE(bar.ClickAt(centre(B::kNextPage)));
    EXPECT_EQ(doc.currentPage, pages - 1) << "the next-page button on the last page";
    EXPECT_TRUE(bar.ClickAt(centre(B::kPreviousPage)));
    EXPECT_EQ(doc.currentPage, pages - 2);
    EXPECT_FALSE(bar.ClickAt(Point{static_cast<SInt16>(origin.v - 40), origin.h})) << "above the bar";
    UpdateWindow(host);
    Screenshot(host, "notation-status-bar");

    // Horizontal and Vertical Pages give every page a pane of its own, each a paper width (or
    // height) and a gap after the one before; going to a page scrolls its pane into view. Back
    // to the single page the first pane stays and the others go.
    ASSERT_NE(parts.mainPane, nullptr);
    CMainPane& main = *parts.mainPane;
    CPagePane* first = main.GetPagePane();
    doc.SetScale(50, true);
    const Rect paper = doc.ScaledPaper();
    struct Arrangement {
        SInt16 item, viewMode;
        SInt32 dh, dv;
    };
    for (const Arrangement& a : {Arrangement{12, 1, paper.right + kPageGap, 0}, Arrangement{13, 2, 0, paper.bottom + kPageGap}}) {
        bar.ChooseViewItem(a.item);
        EXPECT_EQ(doc.cursor.viewMode, a.viewMode);
        ASSERT_EQ(main.PagePaneCount(), pages) << a.item;
        EXPECT_EQ(main.GetPagePane(), first);
        for (SInt16 i = 0; i < pages; ++i) {
            const CPagePane* pane = main.FindPagePane(i);
            ASSERT_NE(pane, nullptr) << i;
            EXPECT_EQ(pane->PositionInEnclosure().h, kDeskMargin + i * a.dh) << a.item << " page " << i;
            EXPECT_EQ(pane->PositionInEnclosure().v, kDeskMargin + i * a.dv) << a.item << " page " << i;
        }
        // The last page's pane comes to the view's start, as far as the bounds let it.
        doc.GoToPage(static_cast<SInt16>(pages - 1));
        SInt32 v = 0, h = 0, hSpan = 0, vSpan = 0;
        main.GetPosition(&v, &h);
        main.GetFrameSpan(&hSpan, &vSpan);
        const LongRect bounds = main.GetBounds();
        const SInt32 place = (pages - 1) * (a.dh + a.dv);
        EXPECT_EQ(a.dh ? h : v, std::min(place, a.dh ? bounds.right - hSpan : bounds.bottom - vSpan)) << a.item;
        EXPECT_LE(a.dh ? h : v, kDeskMargin + place) << "the last page's pane in view";
        UpdateWindow(host);
        Screenshot(host, a.item == 12 ? "notation-pages-side-by-side" : "notation-pages-stacked");
        doc.GoToPage(0);
    }
    bar.ChooseViewItem(11);
    EXPECT_EQ(doc.cursor.viewMode, 0);
    EXPECT_EQ(main.PagePaneCount(), 1);
    EXPECT_EQ(main.GetPagePane(), first);
    EXPECT_EQ(first->ShownPage(), doc.currentPage);
}
