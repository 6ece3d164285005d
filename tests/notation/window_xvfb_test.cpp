// The notation window on a real display: the framework builds it over the window the sequencer
// hands over, the page shows staves, clefs, notes and a beam in the music font, a click on the
// vertical scroll bar scrolls the page, and a zoom step redraws it larger.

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
#include "notation/framework/page_services.h"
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
    auto* director = hosting.director = MakeAttached<CDirector>(gScoreApplication);
    NotationWindowParts parts = MakeWindow(director, doc);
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
    // Staff lines at 100 percent: the music size 24 gives a spacing of 9; the top line lies 108
    // below the paper's top (the printable top, 18, and 90).
    POINT page = pageOrigin();
    const int column = page.x + 18 + 36 + 4;  // just inside the staff's left end
    std::vector<int> rows;
    ASSERT_TRUE(velto::test::WaitUntil([&] {
        Pump();
        rows = DarkRows(column, page.y + 100, 60);
        return rows.size() >= 5;
    })) << "the treble staff's lines are drawn";
    Screenshot(host, "notation-100");
    const std::vector<int> expected{page.y + 108, page.y + 117, page.y + 126, page.y + 135, page.y + 144};
    EXPECT_EQ(rows, expected);
    // Between the lines the paper is white, and the clef, the notes and the beam put ink on the
    // staff well beyond its lines.
    EXPECT_EQ(DarkCount(column, page.y + 112, 1, 3), 0);
    const int staffLeft = page.x + 18 + 36;
    EXPECT_GT(DarkCount(staffLeft + 9, page.y + 95, 30, 70), 120) << "the treble clef";
    EXPECT_GT(DarkCount(staffLeft + 63, page.y + 100, 110, 60), 5 * 70 + 200) << "heads, stems and ledger line";
    EXPECT_GT(DarkCount(staffLeft + 63 + 3 * 36, page.y + 85, 4 * 36, 30), 150) << "the beam over four eighths";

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
    if (scrolled.y + 108 > client.top) {
        ASSERT_TRUE(velto::test::WaitUntil([&] {
            Pump();
            return DarkRows(column, scrolled.y + 100, 60).size() >= 5;
        }));
    }
    Screenshot(host, "notation-scrolled");

    // A step in: 150 percent, the lines 13 apart.
    parts.scrollPane->ScrollBy(0, -v);
    doc.ZoomStep(true);
    EXPECT_EQ(doc.scale, 150);
    page = pageOrigin();
    const int zoomedColumn = page.x + (18 + 36) * 3 / 2 + 4;
    ASSERT_TRUE(velto::test::WaitUntil([&] {
        Pump();
        rows = DarkRows(zoomedColumn, page.y + 150, 90);
        return rows.size() >= 5;
    })) << "the zoomed staff";
    Screenshot(host, "notation-150");
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[1] - rows[0], 13);
    EXPECT_EQ(rows[4] - rows[0], 52);
    EXPECT_EQ(rows[0], page.y + 162);
}
