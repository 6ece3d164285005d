// The mouse edits the score in the whole program, on a real display: in the song that lilypond
// wrote (four bars of 4/4 in C, then 3/4 in D), the F sharp of bar 5 dragged up two staff
// positions becomes a G sharp in the track, the note tool chosen by its key enters a B on the
// second beat of bar 5, the second line dragged down by its clef moves down, and Ctrl+Z takes
// each back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/PageView.h"
#include "notation/framework/ToolBar.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Staff.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/notation/score_points.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

using velto::test::OnProgramThread;

namespace {

constexpr int kWindowsMenu = 3;
constexpr UINT kNotationItem = 130;
// Four bars of 4/4 at 384 to the quarter, then one beat of bar 5.
constexpr SInt32 kSecondBeatOfBarFive = 4 * 4 * 384 + 384 + 1;

bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

HWND NotationWindow() { return gNotationWindow ? gNotationWindow->window : nullptr; }

template <typename T>
T Read(const std::function<T()>& read)
{
    T value{};
    OnProgramThread([&] { value = read(); });
    return value;
}

// The keys of the track's notes at a tick.
std::vector<int> KeysAt(SInt32 tick)
{
    std::vector<int> keys;
    const TrackRecord* track = GetNthTrackRecord(0);
    if (!track || !track->events.get())
        return keys;
    for (auto* e = reinterpret_cast<SeqEvent*>(*track->events.get()); e->tick != 0;
         e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
        if ((e->status & 0xF0) == 0x90 && static_cast<SInt32>(e->tick) == tick)
            keys.push_back(e->data[0]);
    return keys;
}

bool KeysAre(SInt32 tick, std::vector<int> keys)
{
    return Read<bool>([&] { return KeysAt(tick) == keys && !gScoreTracksEdited && !gScoreStale; });
}

// Where the page's y 0 lies on the screen.
struct StaffGeometry {
    int origin = 0;  // screen y of the page's y 0
};

StaffGeometry PageGeometry()
{
    StaffGeometry g;
    OnProgramThread([&] {
        CZelDoc* doc = CurrentScoreDocument();
        CPagePane* page = doc->mainPane->GetPagePane();
        const LongRect frame = page->GetFrame();
        const Point at = page->FrameToWindow({frame.top, frame.left});
        POINT origin{at.h, at.v};
        ClientToScreen(NotationWindow(), &origin);
        g.origin = origin.y - doc->score->GetPage(doc->currentPage)->paper.top;
    });
    return g;
}

bool Mouse(const std::vector<std::string>& args) { return velto::test::Xdotool(args); }

// Press, move through the points one by one, release.
bool DragThrough(POINT from, const std::vector<POINT>& through)
{
    bool ok = Mouse({"mousemove", std::to_string(from.x), std::to_string(from.y)}) && Mouse({"mousedown", "1"});
    for (const POINT& p : through) {
        ok = ok && Mouse({"mousemove", std::to_string(p.x), std::to_string(p.y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    return Mouse({"mouseup", "1"}) && ok;
}

void Screenshot(const std::string& name)
{
    velto::test::WaitUntilOnScreen(NotationWindow());
    if (const char* folder = std::getenv("VELTO_SCREENSHOTS"))
        velto::test::RunCommand({"import", "-window", "root", std::string(folder) + "/" + name + ".png"});
}

}  // namespace

TEST(ScoreDragsInTheProgram, APitchDragTheNoteToolAndAStaffDragEachChangeTheSongAndCtrlZTakesThemBack)
{
    velto::test::JackServer server(48000, 256);
    ASSERT_TRUE(server.running()) << server.failure();
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    bool shown = false, raised = false, raiseUndone = false, entered = false, entryUndone = false;
    bool lowered = false, lineBack = false;
    SInt16 topBefore = 0, topAfter = 0, topUndone = 0;
    const std::string song = velto::test::Fixture("notation/lilypond/change.mid").string();
    std::thread escaper([] { velto::test::EscapeDialogsUntil([] { return gStartupComplete; }); });
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return Read<bool>([] { return IsScoreReady() && gScoreBuilt && KeysAt(kSecondBeatOfBarFive).size() == 1; }); });
        if (!shown)
            return;
        velto::test::WaitUntilOnScreen(NotationWindow());
        Screenshot("score-drag-start");

        // The F sharp, pressed on its head and dragged up two staff positions.
        const POINT fSharp = ScoreNotePoint(NotationWindow(), 4, 1);
        const StaffGeometry second = PageGeometry();
        const auto stepUp = [&](int k) {
            return Read<int>([&] {
                const CStaff* staff = CurrentScoreDocument()->score->GetLine(1)->GetStaff(0);
                return second.origin + staff->PositionToY(static_cast<SInt16>(staff->PositionAt(static_cast<SInt16>(fSharp.y - second.origin)) + k));
            });
        };
        raised = DragThrough(fSharp, {POINT{fSharp.x, stepUp(1)}, POINT{fSharp.x, stepUp(2)}}) &&
                 Eventually([] { return KeysAre(kSecondBeatOfBarFive, {68}); });
        Screenshot("score-drag-raised");
        if (!raised)
            return;
        raiseUndone = velto::test::Xdotool({"key", "ctrl+z"}) && Eventually([] { return KeysAre(kSecondBeatOfBarFive, {66}); });

        // The note tool (its key 4, the quarter note), a click on the middle line at the F sharp's
        // place: a B there.
        const POINT again = ScoreNotePoint(NotationWindow(), 4, 1);
        const int middle = Read<int>([] {
            CZelDoc* doc = CurrentScoreDocument();
            return static_cast<int>(doc->score->GetLine(1)->GetStaff(0)->middleY);
        });
        const POINT onMiddle{again.x, PageGeometry().origin + middle};
        // A click on the paper below the music gives the window the keyboard.
        const POINT paper{onMiddle.x, onMiddle.y + 300};
        entered = velto::test::ClickAt(paper.x, paper.y) && velto::test::WaitUntilKeyboardIn(gMainWindow) &&
                  velto::test::Xdotool({"key", "4"}) &&
                  Eventually([] { return Read<bool>([] { return gTool == kNoteKind; }); }) &&
                  velto::test::ClickAt(onMiddle.x, onMiddle.y) &&
                  Eventually([] { return KeysAre(kSecondBeatOfBarFive, {66, 71}) || KeysAre(kSecondBeatOfBarFive, {71, 66}); });
        Screenshot("score-drag-note-entered");
        if (!entered)
            return;
        entryUndone = velto::test::Xdotool({"key", "ctrl+z"}) && Eventually([] { return KeysAre(kSecondBeatOfBarFive, {66}); });
        // The arrow again, from the tool bar, and the second line pressed on its clef and dragged
        // down.
        POINT arrow{0, 0};
        OnProgramThread([&] {
            CToolButton* button = gToolBar ? gToolBar->ButtonOfKind(kArrowKind) : nullptr;
            if (!button)
                return;
            const LongRect frame = button->GetFrame();
            const Point at = button->FrameToWindow({static_cast<SInt32>((frame.top + frame.bottom) / 2), static_cast<SInt32>((frame.left + frame.right) / 2)});
            arrow = POINT{at.h, at.v};
            ClientToScreen(NotationWindow(), &arrow);
        });
        velto::test::ClickAt(arrow.x, arrow.y);
        Eventually([] { return Read<bool>([] { return gTool == kArrowKind && !gScoreStale && !gScoreTracksEdited; }); });
        POINT clef{0, 0};
        OnProgramThread([&] {
            CZelDoc* doc = CurrentScoreDocument();
            CPagePane* page = doc->mainPane->GetPagePane();
            const LongRect frame = page->GetFrame();
            const Point at = page->FrameToWindow({frame.top, frame.left});
            POINT origin{at.h, at.v};
            ClientToScreen(NotationWindow(), &origin);
            const CPage* shown = doc->score->GetPage(doc->currentPage);
            const CLine* line = doc->score->GetLine(1);
            const CStaff* staff = line->GetStaff(0);
            clef = POINT{origin.x - shown->paper.left + staff->frame.left + 3 * staff->staffSpace,
                         origin.y - shown->paper.top + staff->middleY};
            topBefore = line->topOffset;
        });
        std::vector<POINT> down;
        for (int d = 4; d <= 24; d += 4)
            down.push_back(POINT{clef.x, clef.y + d});
        lowered = DragThrough(clef, down) && Eventually([&] {
                      return Read<bool>([&] { return (topAfter = CurrentScoreDocument()->score->GetLine(1)->topOffset) > topBefore; });
                  });
        Screenshot("score-drag-line-lowered");
        lineBack = velto::test::Xdotool({"key", "ctrl+z"}) && Eventually([&] {
                       return Read<bool>([&] { return (topUndone = CurrentScoreDocument()->score->GetLine(1)->topOffset) == topBefore; });
                   });
        Screenshot("score-drag-line-back");
    }, false, 2000);
    escaper.join();

    ASSERT_TRUE(shown) << "Windows > Notation shows the song's score";
    EXPECT_TRUE(raised) << "the F sharp dragged up two positions is a G sharp in the track";
    EXPECT_TRUE(raiseUndone) << "Ctrl+Z gives the track its F sharp back";
    EXPECT_TRUE(entered) << "the note tool enters a B on the beat clicked";
    EXPECT_TRUE(entryUndone) << "Ctrl+Z takes the B again";
    EXPECT_TRUE(lowered) << "the line dragged by its clef moves down (" << topBefore << " to " << topAfter << ")";
    EXPECT_TRUE(lineBack) << "Ctrl+Z puts the line back (" << topUndone << ")";
}
