// The notation window in the whole program on a real display: a musician opens it from the
// Windows menu, which starts the notation editor in it; the page shows staves, a clef, notes and
// a beam; Ctrl+= and Ctrl+- (Special > Zoom In and Zoom Out) step the scale in and out, and the
// vertical scroll bar pages the view down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "notation/framework/Views.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/page_services.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using velto::test::OnProgramThread;

namespace {

constexpr int kWindowsMenu = 3;
constexpr UINT kNotationItem = 130;

bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

HWND NotationWindow() { return gNotationWindow ? gNotationWindow->window : nullptr; }

bool IsDark(long pixel) { return pixel >= 0 && (pixel & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60; }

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

// What the document shows now, read on the program's thread: the page's top left corner on
// the screen, the scale and the vertical scroll.
struct View {
    POINT page{};
    SInt16 percent = 0;
    SInt32 scrolled = 0;
};

View ViewNow()
{
    View view;
    OnProgramThread([&] {
        CZelDoc* doc = CurrentScoreDocument();
        if (!doc || !doc->mainPane)
            return;
        CPagePane* page = doc->mainPane->GetPagePane();
        const LongRect frame = page->GetFrame();
        const Point at = page->FrameToWindow({frame.top, frame.left});
        view.page = POINT{at.h, at.v};
        ClientToScreen(NotationWindow(), &view.page);
        view.percent = doc->scale;
        SInt32 h = 0;
        doc->mainPane->GetPosition(&view.scrolled, &h);
    });
    return view;
}

// The dark rows of a column just inside the treble staff's left end, around its lines.
std::vector<int> TrebleLines(const View& view)
{
    const int column = view.page.x + (18 + 36) * view.percent / 100 + 4;
    const int top = view.page.y + 100 * view.percent / 100;
    return DarkRows(column, top, 60 * view.percent / 100);
}

// Where the treble staff's five lines belong at the view's scale: the music size 24 spaces them
// 9 apart at 100 percent, the top one 108 below the paper's top (the printable top, 18, and 90).
std::vector<int> ExpectedTrebleLines(const View& view)
{
    const int top = view.page.y + 108 * view.percent / 100, spacing = 9 * view.percent / 100;
    return {top, top + spacing, top + 2 * spacing, top + 3 * spacing, top + 4 * spacing};
}

// With VELTO_SCREENSHOTS naming a folder, a picture of the screen goes there once the display
// shows the Notation window as drawn.
void Screenshot(const std::string& name)
{
    velto::test::WaitUntilOnScreen(NotationWindow());
    if (const char* folder = std::getenv("VELTO_SCREENSHOTS"))
        velto::test::RunCommand({"import", "-window", "root", std::string(folder) + "/" + name + ".png"});
}

}  // namespace

TEST(NotationWindowInTheProgram, OpensFromTheWindowsMenuShowsThePageZoomsAndScrolls)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());

    bool shown = false, drawn = false, zoomedIn = false, zoomedOut = false, scrolled = false;
    View first, in, out, down;
    std::vector<int> lines, zoomedLines, scrolledLines;
    int clef = 0, notes = 0, beam = 0;
    velto::test::RunProgram("", [&] {
        // Windows > Notation starts the editor in the sequencer's Notation window.
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        drawn = Eventually([&] {
            first = ViewNow();
            lines = TrebleLines(first);
            return first.percent == 100 && lines == ExpectedTrebleLines(first);
        });
        Screenshot("notation-program-100");
        if (!drawn)
            return;
        const int staffLeft = first.page.x + 18 + 36;
        clef = DarkCount(staffLeft + 9, first.page.y + 95, 30, 70);
        notes = DarkCount(staffLeft + 63, first.page.y + 100, 110, 60);
        beam = DarkCount(staffLeft + 63 + 3 * 36, first.page.y + 85, 4 * 36, 30);

        // Ctrl+= (Special > Zoom In): one step, 100 to 150 percent.
        zoomedIn = velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "ctrl+equal"}) &&
                   Eventually([&] {
                       in = ViewNow();
                       zoomedLines = TrebleLines(in);
                       return in.percent == 150 && zoomedLines == ExpectedTrebleLines(in);
                   });
        Screenshot("notation-program-150");

        // A click on the vertical bar below its thumb pages the view down: the page moves up. The
        // window may reach below the frame's visible desktop; the click stays inside it.
        RECT client{}, desk{};
        GetClientRect(NotationWindow(), &client);
        GetClientRect(gMainWindow, &desk);
        POINT bar{client.right - 8, client.bottom - 60}, deskBottom{0, desk.bottom - 30};
        ClientToScreen(NotationWindow(), &bar);
        ClientToScreen(gMainWindow, &deskBottom);
        bar.y = std::min(bar.y, deskBottom.y);
        scrolled = velto::test::ClickAt(bar.x, bar.y) && Eventually([&] {
                       down = ViewNow();
                       return down.scrolled > 0;
                   });
        Screenshot("notation-program-scrolled");

        // Ctrl+- (Special > Zoom Out) steps back out to 100 percent.
        zoomedOut = velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "ctrl+minus"}) &&
                    Eventually([&] {
                        out = ViewNow();
                        return out.percent == 100;
                    });
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    EXPECT_TRUE(drawn) << "the treble staff's lines are drawn 9 apart";
    EXPECT_EQ(lines, ExpectedTrebleLines(first));
    EXPECT_GT(clef, 120) << "the treble clef";
    EXPECT_GT(notes, 5 * 70 + 200) << "heads, stems and ledger line";
    EXPECT_GT(beam, 150) << "the beam over four eighths";

    EXPECT_TRUE(zoomedIn) << "Zoom In steps the scale to 150 percent and the staff lines are drawn 13 apart";
    EXPECT_EQ(in.percent, 150);
    EXPECT_EQ(zoomedLines, ExpectedTrebleLines(in));

    ASSERT_TRUE(scrolled) << "the vertical scroll bar pages the view";
    EXPECT_EQ(down.page.y, in.page.y - down.scrolled);
    EXPECT_TRUE(zoomedOut) << "Ctrl+- steps back to 100 percent";
}
