// The notation window in the whole program on a real display: a musician opens a MIDI file that
// lilypond wrote from a known waltz and then the Notation window from the Windows menu, which
// starts the notation editor in it; the page shows the song's two staves with their clefs and
// notes; Ctrl+= and Ctrl+- (Special > Zoom In and Zoom Out) step the scale in and out, and the
// vertical scroll bar pages the view down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include <thread>
#include <chrono>

#include "notation/framework/Views.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/TransportEntry.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/PageView.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/ToolBar.h"
#include "shell/PlatformUtilities.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/framework/ScoreEntry.h"
#include "notation/score/Line.h"
#include "notation/score/Page.h"
#include "notation/score/Score.h"
#include "notation/score/Text.h"
#include "notation/score/Bar.h"
#include "editors/markers/MarkerDialogs.h"
#include "editors/markers/MarkerList.h"
#include "compose/ChordTable.h"
#include "platform/win32/Windows.h"
#include "platform/win32/WinDialogs.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SectionFollow.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/notation/score_points.h"
#include "tests/score/notation_fixture.h"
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
// the screen, the scale, the vertical scroll, and where the first staff's lines and first bar lie.
struct View {
    POINT page{};
    SInt16 percent = 0;
    SInt32 scrolled = 0;
    int staffLeft = 0, space = 0, barLeft = 0, barWidth = 0;
    std::vector<int> lines;
    int staves = 0;
};

View ViewNow()
{
    View view;
    OnProgramThread([&] {
        CZelDoc* doc = CurrentScoreDocument();
        if (!doc || !doc->mainPane || !doc->score || doc->score->lines.GetCount() == 0)
            return;
        CPagePane* page = doc->mainPane->GetPagePane();
        const LongRect frame = page->GetFrame();
        const Point at = page->FrameToWindow({frame.top, frame.left});
        view.page = POINT{at.h, at.v};
        ClientToScreen(NotationWindow(), &view.page);
        view.percent = doc->scale;
        SInt32 h = 0;
        doc->mainPane->GetPosition(&view.scrolled, &h);
        const CPage* first = doc->score->GetPage(0);
        const CLine* line = doc->score->GetLine(0);
        const CStaff* staff = line->GetStaff(0);
        view.staves = line->StaffTotal();
        view.staffLeft = view.page.x + line->frame.left - first->paper.left;
        view.space = staff->staffSpace;
        const int middle = view.page.y + staff->middleY - first->paper.top;
        for (int k = 2; k >= -2; --k)
            view.lines.push_back(middle - k * view.space);
        const CBar* bar = doc->score->GetBar(0);
        view.barLeft = view.page.x + bar->left - first->paper.left + bar->noteAreaOffset;
        view.barWidth = bar->totalWidth - bar->noteAreaOffset;
    });
    return view;
}

// The dark rows of a column just inside the first staff's left end, around its lines.
std::vector<int> StaffLines(const View& view)
{
    if (view.lines.empty())
        return {};
    return DarkRows(view.staffLeft + 2, view.lines.front() - 8, 4 * view.space + 17);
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
    int clef = 0, notes = 0;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        // Windows > Notation starts the editor in the sequencer's Notation window.
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        drawn = Eventually([&] {
            first = ViewNow();
            lines = StaffLines(first);
            return first.percent == 100 && !lines.empty() && lines == first.lines;
        });
        Screenshot("notation-program-100");
        if (!drawn)
            return;
        const int top = first.lines.front() - 5 * first.space, height = 14 * first.space;
        clef = DarkCount(first.staffLeft + first.space / 2, top, 3 * first.space, height);
        notes = DarkCount(first.barLeft, top, first.barWidth, height);

        // Ctrl+= (Special > Zoom In): one step, 100 to 150 percent.
        zoomedIn = velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "ctrl+equal"}) &&
                   Eventually([&] {
                       in = ViewNow();
                       zoomedLines = StaffLines(in);
                       return in.percent == 150 && !zoomedLines.empty() && zoomedLines == in.lines;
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
    EXPECT_TRUE(drawn) << "the first staff's lines are drawn where the score's layout puts them";
    EXPECT_EQ(lines, first.lines);
    EXPECT_EQ(first.staves, 2) << "one staff for each of the song's two tracks";
    EXPECT_GT(clef, 8 * first.space) << "the treble clef";
    EXPECT_GT(notes, 3 * 6 * first.space) << "the first bar's three quarter notes";

    EXPECT_TRUE(zoomedIn) << "Zoom In steps the scale to 150 percent and the staff lines are drawn further apart";
    EXPECT_EQ(in.percent, 150);
    EXPECT_NEAR(in.space, first.space * 3 / 2, 1);
    EXPECT_EQ(zoomedLines, in.lines);

    ASSERT_TRUE(scrolled) << "the vertical scroll bar pages the view";
    EXPECT_EQ(down.page.y, in.page.y - down.scrolled);
    EXPECT_TRUE(zoomedOut) << "Ctrl+- steps back to 100 percent";
}

// A song whose metre and key change at bar 5 (lilypond wrote it: four bars of 4/4 in C major,
// then 3/4 in D major): the Notation window draws the two sharps and then the 3/4 at the start
// of bar 5, inside its line, each in the room the bar keeps for it.
TEST(NotationWindowInTheProgram, ASongsMetreAndKeyChangeAtBarFiveIsDrawnThere)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    struct Area {
        int left = 0, top = 0, width = 0, height = 0;
        int Ink() const { return width > 0 ? DarkCount(left, top, width, height) : 0; }
    };
    bool shown = false, drawn = false, inside = false;
    Area key, metre;
    int keyInk = 0, metreInk = 0;
    const std::string song = velto::test::Fixture("notation/lilypond/change.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        drawn = Eventually([&] {
            OnProgramThread([&] {
                CZelDoc* doc = CurrentScoreDocument();
                if (!doc || !doc->mainPane || !doc->score || doc->score->bars.GetCount() < 5)
                    return;
                CPagePane* page = doc->mainPane->GetPagePane();
                const LongRect frame = page->GetFrame();
                const Point at = page->FrameToWindow({frame.top, frame.left});
                POINT origin{at.h, at.v};
                ClientToScreen(NotationWindow(), &origin);
                const CPage* first = doc->score->GetPage(0);
                const CBar* bar = doc->score->GetBar(4);
                const CStaff* staff = bar->GetLine()->GetStaff(0);
                inside = bar->GetLine()->firstBar != 4;
                // Over the staff, from its top line to its bottom line and a little beyond.
                const int top = origin.y + staff->middleY - first->paper.top - 3 * staff->staffSpace;
                const int x = origin.x - first->paper.left;
                key = {x + bar->left + 2, top, bar->keyArea - 2, 6 * staff->staffSpace};
                metre = {x + bar->TimeSignatureX(), top, bar->signatureArea, 6 * staff->staffSpace};
            });
            keyInk = key.Ink();
            metreInk = metre.Ink();
            return inside && keyInk > 5 * key.width + 25 && metreInk > 5 * metre.width + 25;
        });
        Screenshot("notation-program-change");
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(inside) << "bar 5 starts inside a line";
    EXPECT_TRUE(drawn) << "bar 5 draws its signatures";
    EXPECT_GT(keyInk, 5 * key.width + 25) << "two sharps over the staff lines";
    EXPECT_GT(metreInk, 5 * metre.width + 25) << "3/4 over the staff lines";
}

// The view pop-up's "X%..." asks for the scale in the "View Percentage" dialog: what is typed
// is held to 10 ... 800 percent, and Cancel keeps the scale.
struct PercentAnswer {
    const char* typed;
    bool ok;
    UINT shownTemplate = 0;
    std::string shownText;
};

void AnswerPercent(HWND dialog, UINT templateId, void* data)
{
    auto* answer = static_cast<PercentAnswer*>(data);
    answer->shownTemplate = templateId;
    char text[32] = {};
    GetDlgItemTextA(dialog, 3, text, sizeof text);
    answer->shownText = text;
    SetDlgItemTextA(dialog, 3, answer->typed);
    const int button = answer->ok ? IDOK : IDCANCEL;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

TEST(NotationWindowInTheProgram, TheViewPercentageDialogHoldsTheScaleWithinItsRange)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    struct Case {
        const char* typed;
        bool ok;
        SInt16 percent;
    } cases[] = {{"75", true, 75}, {"5", true, 10}, {"1000", true, 800}, {"300", false, 800}, {"-20", true, 10},
                 {"abc", true, 10}, {"250", true, 250}};
    bool shown = false;
    std::vector<PercentAnswer> answers;
    std::vector<SInt16> percents;
    std::vector<SInt16> marked;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        for (const Case& c : cases) {
            PercentAnswer answer{c.typed, c.ok};
            OnProgramThread([&] {
                CZelDoc* doc = CurrentScoreDocument();
                velto::win32::SetModalDialogHook(AnswerPercent, &answer);
                // Item 9 of the view pop-up, "X%...".
                doc->statusBar->ChooseViewItem(9);
                velto::win32::SetModalDialogHook(nullptr, nullptr);
                percents.push_back(doc->scale);
                marked.push_back(doc->statusBar->MarkedScaleItem());
            });
            answers.push_back(answer);
        }
        Screenshot("notation-program-percent");
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_EQ(percents.size(), std::size(cases));
    SInt16 before = 100;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i].shownTemplate, 2300u) << cases[i].typed;
        EXPECT_EQ(answers[i].shownText, std::to_string(before)) << "the field shows the scale before " << cases[i].typed;
        EXPECT_EQ(percents[i], cases[i].percent) << cases[i].typed << (cases[i].ok ? " and OK" : " and Cancel");
        before = percents[i];
    }
    EXPECT_EQ(marked[1], 9) << "10 % marks X%...";
    EXPECT_EQ(marked.back(), 3) << "250 % marks its own item";
}

// The Markers window's Synchronize Chords with Notation: the chord markers' names stand over
// the score's top staff at their bars and beats; done again, the old ones are replaced.
TEST(NotationWindowInTheProgram, SynchronizeChordsPutsTheChordNamesOverTheTopStaff)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    bool shown = false, drawn = false;
    std::vector<std::pair<SInt32, std::string>> texts, again;
    int ink = 0;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()) && !ViewNow().lines.empty(); });
        if (!shown)
            return;
        const auto chordTexts = [] {
            std::vector<std::pair<SInt32, std::string>> out;
            for (SInt32 b = 0; b < gScore->bars.GetCount(); ++b)
                for (CBarItem* item = gScore->GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
                    if (item->type == kTextType && !item->IsDeleted() && TextKind(*item) == kTextChordKind)
                        out.emplace_back(b, std::string(TextCharacters(*item)));
            return out;
        };
        const auto markChords = [](const std::vector<std::pair<SInt32, std::string>>& chords) {
            MarkerList list;
            ReadCurrentMarkers(&list);
            list.markers.clear();
            const SInt32 ppq = gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ;
            for (const auto& [beat, name] : chords) {
                Marker m;
                m.tick = static_cast<UInt32>(1 + beat * ppq);
                m.flags = kChordMarkerFlag;
                m.name = name;
                list.markers.push_back(m);
            }
            Marker plain;
            plain.tick = static_cast<UInt32>(1 + ppq);
            plain.name = "Verse";
            list.markers.push_back(plain);
            SortMarkers(list.markers);
            StoreCurrentMarkers(list);
        };
        OnProgramThread([&] {
            // The waltz is in 3/4: beat 4 starts bar 2.
            markChords({{0, "Eb"}, {4, "Cm7"}, {6, "Ab"}});
            RunMarkerOption(4);
            texts = chordTexts();
        });
        View view;
        drawn = Eventually([&] {
            view = ViewNow();
            // Over the top staff, from a space above its top line up by eight, across the first
            // bar (the small text's strokes are grey where they are thin).
            const int top = view.lines.front() - 9 * view.space;
            const std::vector<long> pixels =
                velto::test::ScreenPixels(view.barLeft - 2 * view.space, top, view.barWidth, 8 * view.space);
            ink = static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](long p) { return p >= 0 && (p & 0xFF) < 0xA0; }));
            return ink > 12;
        });
        Screenshot("notation-program-chords");
        OnProgramThread([&] {
            markChords({{0, "Gm"}});
            RunMarkerOption(4);
            again = chordTexts();
        });
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    const std::vector<std::pair<SInt32, std::string>> expected{{0, "Eb"}, {1, "Cm7"}, {2, "Ab"}};
    EXPECT_EQ(texts, expected) << "a text for each chord marker, none for the plain one";
    EXPECT_TRUE(drawn) << "the first bar's chord name is drawn over the top staff (" << ink << " dark pixels)";
    const std::vector<std::pair<SInt32, std::string>> replaced{{0, "Gm"}};
    EXPECT_EQ(again, replaced) << "synchronizing again replaces the chord symbols";
}

// The pointer over the page takes the cursor of the tool chosen and of what lies under it: the
// eraser's anywhere on the page, the cross over a staff and the side cursor beside its start for
// the note tool, the arrow for the arrow.
TEST(NotationWindowInTheProgram, ThePointersCursorFollowsTheToolAndThePlaceOnThePage)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    bool shown = false;
    struct Row {
        SInt16 tool;
        bool beside;
        SInt16 expected;
        SInt16 seen = -1;
    };
    std::vector<Row> rows = {{kEraserKind, false, ShellCursorOf(kEraseCursor)},
                             {kNoteKind, false, ShellCursorOf(kScoreCrossCursor)},
                             {kNoteKind, true, ShellCursorOf(kLeftOfStaffCursor)},
                             {kArrowKind, false, ShellCursorOf(kScoreArrowCursor)}};
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()) && !ViewNow().lines.empty(); });
        if (!shown)
            return;
        const View view = ViewNow();
        for (Row& row : rows) {
            OnProgramThread([&] { gTool = row.tool; });
            // On the middle line at the first bar's end, away from its notes; or level with it
            // left of the staff's start, on the page's margin.
            const int x = row.beside ? view.staffLeft - 2 * view.space : view.barLeft + view.barWidth - view.space;
            const int y = view.lines[2];
            // Somewhere else first, so that the move is seen.
            velto::test::Xdotool({"mousemove", std::to_string(x + 40), std::to_string(y + 3 * view.space)});
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            velto::test::Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
            Eventually([&] {
                OnProgramThread([&] { row.seen = CurrentCursorId(); });
                return row.seen == row.expected;
            });
        }
        OnProgramThread([] { gTool = kArrowKind; });
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    for (const Row& row : rows)
        EXPECT_EQ(row.seen, row.expected) << "tool " << row.tool << (row.beside ? " left of the staff" : " on the staff");
}

// The keyboard in the Notation window: with the waltz made sixty bars long the score takes
// several pages; Page Down and Page Up step through them, End goes to the last bar and Home back
// to the first. With the pages stacked the same keys scroll the desk instead.
TEST(NotationWindowInTheProgram, PageKeysStepThroughThePagesOrScrollTheStackedPages)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    struct Where {
        SInt16 page = -1, bar = -1, pages = 0, bars = 0;
        SInt32 scrolled = 0;
    };
    auto where = [] {
        Where w;
        OnProgramThread([&] {
            CZelDoc* doc = CurrentScoreDocument();
            if (!doc || !doc->score || gScoreStale || !doc->mainPane)
                return;
            w.page = doc->currentPage;
            w.bar = doc->cursor.barIndex;
            w.pages = static_cast<SInt16>(doc->score->pages.GetCount());
            w.bars = static_cast<SInt16>(doc->score->bars.GetCount());
            SInt32 h = 0;
            doc->mainPane->GetPosition(&w.scrolled, &h);
        });
        return w;
    };
    bool shown = false, lengthened = false, focused = false;
    Where afterDown, afterUp, afterEnd, afterHome, stacked, stackedDown;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        OnProgramThread([] {
            ConductorState state;
            SetSectionLength(BarsToTicksIn(gCurrentSection, &state, 60));
            InvalidateRect(NotationWindow(), nullptr, FALSE);
        });
        lengthened = Eventually([&] { return where().pages >= 3; });
        if (!lengthened)
            return;
        // A click on the tool bar's strip gives the window the keyboard.
        velto::test::WaitUntilOnScreen(NotationWindow());
        POINT strip{200, 10};
        OnProgramThread([&] { ClientToScreen(NotationWindow(), &strip); });
        focused = velto::test::ClickAt(strip.x, strip.y) && velto::test::WaitUntilKeyboardIn(gMainWindow);
        auto press = [&](const char* key, const std::function<bool(const Where&)>& done, Where* seen) {
            velto::test::Xdotool({"key", key});
            Eventually([&] {
                *seen = where();
                return done(*seen);
            });
        };
        press("Next", [](const Where& w) { return w.page == 1; }, &afterDown);
        press("Prior", [](const Where& w) { return w.page == 0; }, &afterUp);
        press("End", [](const Where& w) { return w.bar == w.bars - 1; }, &afterEnd);
        Screenshot("notation-program-end");
        press("Home", [](const Where& w) { return w.bar == 0 && w.page == 0; }, &afterHome);

        OnProgramThread([] { CurrentScoreDocument()->DoCommand(kCommandVerticalPages); });
        stacked = where();
        press("Next", [](const Where& w) { return w.scrolled > 0; }, &stackedDown);
        Screenshot("notation-program-stacked-page-down");
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(lengthened) << "sixty bars take several pages";
    ASSERT_TRUE(focused);
    EXPECT_EQ(afterDown.page, 1) << "Page Down";
    EXPECT_EQ(afterUp.page, 0) << "Page Up";
    EXPECT_EQ(afterEnd.bar, afterEnd.bars - 1) << "End goes to the last bar";
    EXPECT_EQ(afterEnd.page, afterEnd.pages - 1) << "on the last page";
    EXPECT_EQ(afterHome.bar, 0) << "Home";
    EXPECT_EQ(afterHome.page, 0);
    EXPECT_EQ(stacked.scrolled, 0);
    EXPECT_GT(stackedDown.scrolled, 0) << "with the pages stacked Page Down scrolls the desk";
    EXPECT_EQ(stackedDown.page, 0) << "and leaves the current page";
}

// A click on a staff puts the insertion caret there: a line over the staff at the click's place
// in its bar, which the program's idle time makes blink.
TEST(NotationWindowInTheProgram, AClickOnAStaffPutsABlinkingCaretThere)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    struct Caret {
        int x = -1, top = 0, height = 0;
    };
    auto caretOnScreen = [] {
        Caret c;
        OnProgramThread([&] {
            CZelDoc* doc = CurrentScoreDocument();
            if (!doc || !doc->mainPane || !doc->score)
                return;
            CPagePane* page = doc->mainPane->GetPagePane();
            const Rect r = page->CaretRect();
            if (EmptyRect(&r))
                return;
            const LongRect frame = page->GetFrame();
            const Point at = page->FrameToWindow({frame.top, frame.left});
            POINT origin{at.h, at.v};
            ClientToScreen(NotationWindow(), &origin);
            const CPage* first = doc->score->GetPage(0);
            c.x = origin.x + r.left - first->paper.left;
            c.top = origin.y + r.top - first->paper.top;
            c.height = r.bottom - r.top;
        });
        return c;
    };
    bool shown = false, drawn = false, placed = false, on = false, off = false, onAgain = false;
    View first;
    Caret caret;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        drawn = Eventually([&] {
            first = ViewNow();
            return first.percent == 100 && !first.lines.empty() && StaffLines(first) == first.lines;
        });
        if (!drawn)
            return;
        // Into the second bar, two thirds along, on the middle line of the first staff.
        velto::test::WaitUntilOnScreen(NotationWindow());
        const int x = first.barLeft + first.barWidth + first.barWidth * 2 / 3, y = first.lines[2];
        placed = velto::test::ClickAt(x, y) && Eventually([&] {
                     caret = caretOnScreen();
                     return caret.x >= 0;
                 });
        if (!placed)
            return;
        // The caret inverts its column: the spaces between the staff lines go dark (and the five
        // lines light).
        auto ink = [&] { return static_cast<int>(DarkRows(caret.x, caret.top, caret.height).size()); };
        on = Eventually([&] { return ink() >= caret.height - 8; });
        Screenshot("notation-program-caret");
        off = on && Eventually([&] { return ink() <= 6; });
        onAgain = off && Eventually([&] { return ink() >= caret.height - 8; });
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(drawn);
    ASSERT_TRUE(placed) << "the click puts the cursor on the staff";
    EXPECT_GT(caret.x, first.barLeft + first.barWidth) << "in the second bar";
    EXPECT_GE(caret.height, 4 * first.space) << "over the staff's five lines";
    EXPECT_TRUE(on) << "the caret is drawn";
    EXPECT_TRUE(off) << "and taken away";
    EXPECT_TRUE(onAgain) << "and drawn again: it blinks";
}

// Shift and Alt held, a drag on the page away from the notes grabs the desk: the view scrolls
// with the pointer, as far as the pages go.
TEST(NotationWindowInTheProgram, AShiftAltDragGrabsTheDeskAndScrollsIt)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    bool shown = false, drawn = false, dragged = false, draggedBack = false;
    View first, down, back;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        drawn = Eventually([&] {
            first = ViewNow();
            return first.percent == 100 && !first.lines.empty() && StaffLines(first) == first.lines;
        });
        if (!drawn)
            return;
        velto::test::WaitUntilOnScreen(NotationWindow());
        // Below the last line of music, in the page's empty lower part.
        RECT client{};
        GetClientRect(NotationWindow(), &client);
        POINT start{client.right / 2, client.bottom - 60};
        ClientToScreen(NotationWindow(), &start);
        // A plain click there first gives the window the keyboard, so that Shift and Alt count.
        velto::test::ClickAt(start.x, start.y);
        velto::test::WaitUntilKeyboardIn(gMainWindow);
        auto drag = [&](int dy) {
            const std::string x = std::to_string(start.x);
            velto::test::Xdotool({"mousemove", x, std::to_string(start.y)});
            velto::test::Xdotool({"keydown", "shift", "keydown", "alt"});
            velto::test::Xdotool({"mousedown", "1"});
            for (int step = 1; step <= 5; ++step)
                velto::test::Xdotool({"mousemove", x, std::to_string(start.y + dy * step / 5)});
            velto::test::Xdotool({"mouseup", "1", "keyup", "alt", "keyup", "shift"});
        };
        drag(-200);
        dragged = Eventually([&] {
            down = ViewNow();
            return down.scrolled > 0;
        });
        Screenshot("notation-program-grabbed");
        // Dragged down by more than it went: the view stops at the top.
        drag(300);
        draggedBack = Eventually([&] {
            back = ViewNow();
            return back.scrolled == 0;
        });
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(dragged) << "the view scrolled down with the page dragged up";
    EXPECT_EQ(down.scrolled, 200) << "by the pointer's movement";
    EXPECT_EQ(down.page.y, first.page.y - 200);
    EXPECT_TRUE(draggedBack) << "and back to the top, not past it";
}

// Two clicks on a staff away from its notes bring the Graphic Editor to the front with that
// staff's track current; two clicks on a note do not.
TEST(NotationWindowInTheProgram, ADoubleClickBesideTheNotesShowsTheStaffsTrackInTheGraphicEditor)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    struct Places {
        int empty = -1, note = -1;
    };
    // In the second bar of the first staff: the middle of the widest gap between the notes, and
    // a note's head.
    auto placesInSecondBar = [] {
        Places p;
        OnProgramThread([&] {
            CZelDoc* doc = CurrentScoreDocument();
            if (!doc || !doc->mainPane || !doc->score || doc->score->bars.GetCount() < 2)
                return;
            CPagePane* page = doc->mainPane->GetPagePane();
            const LongRect frame = page->GetFrame();
            const Point at = page->FrameToWindow({frame.top, frame.left});
            POINT origin{at.h, at.v};
            ClientToScreen(NotationWindow(), &origin);
            const int paperLeft = doc->score->GetPage(0)->paper.left;
            CBar* bar = doc->score->GetBar(1);
            std::vector<int> xs{bar->left + bar->noteAreaOffset, bar->left + bar->totalWidth};
            int head = -1;
            for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
                if (!item->IsDeleted() && item->IsNote() && item->GetTrack() == 0) {
                    xs.push_back(bar->PositionToX(item->position));
                    head = xs.back();
                }
            std::sort(xs.begin(), xs.end());
            size_t widest = 1;
            for (size_t i = 1; i < xs.size(); ++i)
                if (xs[i] - xs[i - 1] > xs[widest] - xs[widest - 1])
                    widest = i;
            p.empty = origin.x + (xs[widest] + xs[widest - 1]) / 2 - paperLeft;
            if (head >= 0)
                p.note = origin.x + head + 3 - paperLeft;
        });
        return p;
    };
    auto frontKind = [] {
        SInt16 kind = -1;
        OnProgramThread([&] {
            if (const WindowRecord* front = FrontWindowRecord())
                kind = front->kind;
        });
        return kind;
    };
    auto currentStaff = [] {
        int staff = -1;
        OnProgramThread([&] { staff = gCurrentTrack ? static_cast<int>(gCurrentTrack->kept107) : -1; });
        return staff;
    };
    auto doubleClick = [](int x, int y) {
        velto::test::Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        return velto::test::Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    };
    bool shown = false, drawn = false, onNoteStays = false, shownInEditor = false;
    int staffBefore = -1, staffAfter = -1;
    View first;
    Places places;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        drawn = Eventually([&] {
            first = ViewNow();
            return first.percent == 100 && !first.lines.empty() && StaffLines(first) == first.lines;
        });
        if (!drawn)
            return;
        places = placesInSecondBar();
        // The second staff's track is made current first, so that the first staff's is seen to
        // become so.
        OnProgramThread([] {
            for (UInt16 r = 0; r < gCurrentSection->trackCount; ++r)
                if (const TrackRecord* t = GetNthTrackRecord(r); t && t->kept107 == 1)
                    SelectTrackNumber(t->number);
        });
        staffBefore = currentStaff();
        velto::test::WaitUntilOnScreen(NotationWindow());
        if (places.note >= 0) {
            doubleClick(places.note, first.lines[2]);
            // Given time to act, the Notation window stays in front.
            velto::test::WaitUntil([] { return false; }, 600);
            onNoteStays = frontKind() == kNotationKind;
        }
        doubleClick(places.empty, first.lines[2]);
        shownInEditor = Eventually([&] { return frontKind() == kGraphicEditorKind; });
        staffAfter = currentStaff();
        Screenshot("notation-program-double-click");
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(drawn);
    ASSERT_GE(places.note, 0) << "the waltz's second bar has notes on the first staff";
    EXPECT_TRUE(onNoteStays) << "two clicks on a note leave the Notation window in front";
    EXPECT_EQ(staffBefore, 1);
    EXPECT_TRUE(shownInEditor) << "two clicks beside the notes bring the Graphic Editor to the front";
    EXPECT_EQ(staffAfter, 0) << "with the clicked staff's track current";
}

// The sequencer located elsewhere (a wind, a typed counter, Return to Start): the score shows
// that bar's page and its cursor goes there, the play position staying where it was put.
TEST(NotationWindowInTheProgram, ALocateInTheSequencerShowsItsBarInTheScore)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    struct Where {
        SInt16 page = -1, bar = -1, pages = 0, pageOfBar = -1;
        SInt32 scrolled = 0, tick = 0;
    };
    // The song tick of a bar (from 0), a number of beats into it.
    auto barTick = [](SInt32 bar, SInt32 beats) {
        SInt32 tick = 0;
        OnProgramThread([&] {
            ConductorState state;
            tick = BarsToTicksIn(gCurrentSection, &state, bar) + beats * gCurrentSection->ppq;
        });
        return tick;
    };
    // Locates there (nowhere for a negative tick) and says what the score shows.
    auto locate = [](SInt32 tick) {
        Where w;
        OnProgramThread([&] {
            CZelDoc* doc = CurrentScoreDocument();
            if (!doc || !doc->score || gScoreStale || !doc->mainPane)
                return;
            if (tick >= 0) {
                // What the sequencer does after every locate of its own.
                LocatePlayPosition(std::max<SInt32>(1, tick));
                RefreshEditorWindows(kEditorWindowKindsMask, std::max<SInt32>(1, tick));
            }
            w.page = doc->currentPage;
            w.bar = doc->cursor.barIndex;
            w.pages = static_cast<SInt16>(doc->score->pages.GetCount());
            const CLine* line = doc->score->GetBar(std::max<SInt32>(0, w.bar))->GetLine();
            w.pageOfBar = line && line->GetPage() ? static_cast<SInt16>(line->GetPage()->index) : -1;
            SInt32 h = 0;
            doc->mainPane->GetPosition(&w.scrolled, &h);
            w.tick = gPlayPosition.tick;
        });
        return w;
    };
    bool shown = false, lengthened = false;
    Where far, back, stacked;
    SInt32 farTick = 0;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        OnProgramThread([] {
            ConductorState state;
            SetSectionLength(BarsToTicksIn(gCurrentSection, &state, 60));
            InvalidateRect(NotationWindow(), nullptr, FALSE);
        });
        lengthened = Eventually([&] { return locate(-1).pages >= 3; });
        if (!lengthened)
            return;
        // Into bar 41, a beat on.
        farTick = barTick(40, 1);
        far = locate(farTick);
        back = locate(barTick(0, 0));
        // With the pages stacked the view scrolls down to the bar's page.
        OnProgramThread([] { CurrentScoreDocument()->DoCommand(kCommandVerticalPages); });
        stacked = locate(barTick(40, 0));
        Screenshot("notation-program-located");
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(lengthened) << "sixty bars fill three pages or more";
    EXPECT_EQ(far.bar, 40) << "the cursor goes to the located bar";
    EXPECT_GT(far.page, 0);
    EXPECT_EQ(far.page, far.pageOfBar) << "the page that holds it is shown";
    EXPECT_EQ(far.tick, farTick) << "the sequencer stays a beat into the bar";
    EXPECT_EQ(back.bar, 0);
    EXPECT_EQ(back.page, 0);
    EXPECT_GT(stacked.scrolled, 0) << "the stacked pages scroll to the bar's page";
    EXPECT_EQ(stacked.page, stacked.pageOfBar);
}

// The Transport's own locates reach the score as the sequencer's do: a bar typed into the counter
// shows that bar's page, and the Return button brings the score back to its first bar.
TEST(NotationWindowInTheProgram, TheTransportsCounterAndReturnButtonMoveTheScore)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    struct Where {
        SInt16 page = -1, bar = -1, pages = 0;
    };
    auto where = [] {
        Where w;
        OnProgramThread([&] {
            CZelDoc* doc = CurrentScoreDocument();
            if (!doc || !doc->score || gScoreStale)
                return;
            w.page = doc->currentPage;
            w.bar = doc->cursor.barIndex;
            w.pages = static_cast<SInt16>(doc->score->pages.GetCount());
        });
        return w;
    };
    // The screen point at the middle of a rectangle of the Transport window.
    auto screen = [](const Rect& r) {
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        OnProgramThread([&] { ClientToScreen(gTransportWindow->window, &p); });
        return p;
    };
    auto click = [](POINT p) {
        return velto::test::Xdotool({"mousemove", std::to_string(p.x + 4), std::to_string(p.y + 4)}) &&
               velto::test::ClickAt(p.x, p.y);
    };
    bool shown = false, lengthened = false, typed = false, returned = false;
    Where far, back;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        OnProgramThread([] {
            ConductorState state;
            SetSectionLength(BarsToTicksIn(gCurrentSection, &state, 60));
            InvalidateRect(NotationWindow(), nullptr, FALSE);
            // The Notation window opens over part of the Transport: the Transport comes to the front.
            BringWindowToTop(gTransportWindow->window);
        });
        lengthened = Eventually([&] { return where().pages >= 3; });
        if (!lengthened)
            return;
        Rect bar{}, returnButton{};
        OnProgramThread([&] {
            bar = CounterPartRect(kCounterBar);
            returnButton = TransportControlRect(kTransportButton1 + 3);
        });
        typed = click(screen(bar)) && velto::test::Xdotool({"type", "41"}) &&
                velto::test::Xdotool({"key", "Return"}) && Eventually([&] { return where().bar == 40; });
        far = where();
        returned = click(screen(returnButton)) && Eventually([&] { return where().bar == 0; });
        back = where();
        Screenshot("notation-program-returned");
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(lengthened) << "sixty bars fill three pages or more";
    EXPECT_TRUE(typed) << "bar 41 typed into the counter puts the score's cursor there";
    EXPECT_GT(far.page, 0) << "and shows its page";
    EXPECT_TRUE(returned) << "the Return button brings the score's cursor to the first bar";
    EXPECT_EQ(back.page, 0);
}

namespace {

// A button of the tool bar, its palette and the tool published, read on the program's thread.
struct ToolBarView {
    RECT button{};          // on the screen
    bool pressed = false;
    RECT palette{};         // the palette window on the screen, while it is shown
    bool paletteShown = false;
    SInt16 tool = -1, value = -1, variant = -1;
};

ToolBarView ToolBarNow(SInt16 kind)
{
    ToolBarView view;
    OnProgramThread([&] {
        CToolButton* b = gToolBar ? gToolBar->ButtonOfKind(kind) : nullptr;
        if (!b)
            return;
        const Rect r = b->FrameToWindowRect(b->GetFrame());
        POINT a{r.left, r.top}, z{r.right, r.bottom};
        ClientToScreen(NotationWindow(), &a);
        ClientToScreen(NotationWindow(), &z);
        view.button = RECT{a.x, a.y, z.x, z.y};
        view.pressed = b->IsPressed();
        if (CTearOffMenu* t = b->TearOff(); t && t->IsShown() && t->NativeWindow()) {
            view.paletteShown = true;
            GetWindowRect(t->NativeWindow(), &view.palette);
        }
        view.tool = gTool;
        view.value = gToolItem;
        view.variant = gNoteMode;
    });
    return view;
}

std::vector<std::string> NotatedTrack(SInt16 track)
{
    std::vector<std::string> bars;
    OnProgramThread([&] {
        CZelDoc* doc = CurrentScoreDocument();
        std::vector<std::string> problems;
        if (doc && doc->score && gScoreBuilt && track < doc->score->tracks.GetCount())
            bars = DescribeNotatedTrack(*doc->score, track, &problems);
    });
    return bars;
}

// A picture of the screen as it is now (with VELTO_SCREENSHOTS naming a folder): a palette over
// the Notation window keeps the window itself from ever showing just its own picture.
void Snap(const std::string& name)
{
    if (const char* folder = std::getenv("VELTO_SCREENSHOTS")) {
        velto::test::WaitUntil([] { return false; }, 300);
        velto::test::RunCommand({"import", "-window", "root", std::string(folder) + "/" + name + ".png"});
    }
}

// The middle of cell n of the note palette (3 columns of 11, the cells down each column, 22
// pixels square below the 10-pixel drag bar) on the screen.
POINT NoteCell(const RECT& palette, int n)
{
    return POINT{palette.left + (n - 1) / 11 * 22 + 11, palette.top + 10 + (n - 1) % 11 * 22 + 11};
}

}  // namespace

// The tool bar of the Notation window: a click on the eraser chooses it and shows it pressed;
// the note button held pops its palette up at the pointer, whose cell chooses the eighth note
// and closes it; the palette dragged away by its bar is torn off and stays open after a choice;
// the quantize box's pop-up chooses the half note and the score is notated again to it; keys
// choose tools too.
TEST(NotationWindowInTheProgram, TheToolBarChoosesToolsTearsOffThePaletteAndQuantizesTheScoreAgain)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    bool shown = false, eraser = false, popped = false, chosen = false, closed = false, torn = false, stays = false,
         quantized = false, barlineKey = false, eighthKey = false;
    ToolBarView arrow, erased, popUp, afterChoice, tornOff, afterTorn;
    std::vector<std::string> before, after;
    SInt16 gridCode = -1;
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && IsWindowVisible(NotationWindow()); }) &&
                Eventually([&] { return !(before = NotatedTrack(0)).empty(); });
        if (!shown)
            return;
        Screenshot("notation-toolbar");
        arrow = ToolBarNow(kArrowKind);

        ToolBarView e = ToolBarNow(kEraserKind);
        eraser = velto::test::ClickAt((e.button.left + e.button.right) / 2, (e.button.top + e.button.bottom) / 2) &&
                 Eventually([&] { return (erased = ToolBarNow(kEraserKind)).pressed && erased.tool == kEraserKind; });

        // Held, the note button pops its palette up; a click on the eighth note chooses it.
        ToolBarView n = ToolBarNow(kNoteKind);
        const int nx = (n.button.left + n.button.right) / 2, ny = (n.button.top + n.button.bottom) / 2;
        popped = velto::test::Xdotool({"mousemove", std::to_string(nx), std::to_string(ny)}) &&
                 velto::test::Xdotool({"mousedown", "1"}) &&
                 Eventually([&] { return (popUp = ToolBarNow(kNoteKind)).paletteShown; });
        velto::test::Xdotool({"mouseup", "1"});
        Snap("notation-toolbar-popup");
        if (!popped)
            return;
        const POINT eighth = NoteCell(popUp.palette, 5);
        chosen = velto::test::ClickAt(eighth.x, eighth.y) &&
                 Eventually([&] { return (afterChoice = ToolBarNow(kNoteKind)).value == 4; });
        closed = Eventually([&] { return !ToolBarNow(kNoteKind).paletteShown; });

        // Popped up again and dragged away by its bar, it stays open after the next choice.
        velto::test::Xdotool({"mousemove", std::to_string(nx), std::to_string(ny)});
        velto::test::Xdotool({"mousedown", "1"});
        const bool again = Eventually([&] { return (popUp = ToolBarNow(kNoteKind)).paletteShown; });
        velto::test::Xdotool({"mouseup", "1"});
        if (!again)
            return;
        const int bx = popUp.palette.left + 30, by = popUp.palette.top + 5;
        torn = velto::test::DragThrough({{bx, by}, {bx + 100, by + 60}, {bx + 300, by + 150}, {bx + 400, by + 200}}) &&
               Eventually([&] {
                   tornOff = ToolBarNow(kNoteKind);
                   return tornOff.paletteShown && tornOff.palette.left == popUp.palette.left + 400;
               });
        Snap("notation-toolbar-torn-off");
        const POINT quarterRest = NoteCell(tornOff.palette, 15);
        velto::test::ClickAt(quarterRest.x, quarterRest.y);
        stays = Eventually([&] { return (afterTorn = ToolBarNow(kNoteKind)).value == 14; });
        velto::test::WaitUntil([] { return false; }, 400);
        afterTorn = ToolBarNow(kNoteKind);
        Snap("notation-toolbar-torn-off-chosen");

        // The quantize box: its menu opens 25 pixels below its top, items 24 pixels high under a
        // 4-pixel edge; the third is the half note.
        ToolBarView q = ToolBarNow(kQuantizeKind);
        velto::test::ClickAt((q.button.left + q.button.right) / 2, (q.button.top + q.button.bottom) / 2);
        velto::test::WaitUntil([] { return false; }, 500);
        Snap("notation-toolbar-quantize-menu");
        velto::test::ClickAt(q.button.left + 40, q.button.top + 25 + 4 + 2 * 24 + 12);
        quantized = Eventually([&] {
            OnProgramThread([&] { gridCode = gScorePrefs ? gScorePrefs->gridCode : SInt16{-1}; });
            after = NotatedTrack(0);
            return gridCode == 2 && !after.empty() && after != before;
        });
        Snap("notation-toolbar-quantized");

        // Keys in the Notation window choose tools too: B the barlines, then 8 the eighth note.
        RECT client{};
        GetClientRect(NotationWindow(), &client);
        POINT paper{client.right / 2, client.bottom / 2};
        ClientToScreen(NotationWindow(), &paper);
        barlineKey = velto::test::ClickAt(paper.x, paper.y) && velto::test::Xdotool({"key", "b"}) &&
                     Eventually([&] { return ToolBarNow(kBarlineKind).pressed; });
        eighthKey = velto::test::Xdotool({"key", "8"}) && Eventually([&] {
                        const ToolBarView v = ToolBarNow(kNoteKind);
                        return v.pressed && v.tool == kNoteKind && v.value == 4;
                    });
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    EXPECT_TRUE(arrow.pressed) << "the arrow is the tool at first";
    EXPECT_EQ(arrow.tool, kArrowKind);
    EXPECT_TRUE(eraser) << "a click on the eraser chooses it";
    EXPECT_FALSE(ToolBarNow(kArrowKind).pressed);

    ASSERT_TRUE(popped) << "the note button held pops its palette up";
    EXPECT_LE(std::abs(popUp.palette.left - (popUp.button.left + popUp.button.right) / 2), 12)
        << "at the pointer";
    EXPECT_TRUE(chosen) << "the eighth note cell chooses the eighth";
    EXPECT_EQ(afterChoice.tool, kNoteKind);
    EXPECT_EQ(afterChoice.variant, 4);
    EXPECT_TRUE(afterChoice.pressed) << "the note button is the pressed one";
    EXPECT_TRUE(closed) << "the pop-up palette closes after the choice";

    EXPECT_TRUE(torn) << "the palette's bar drags it away";
    EXPECT_TRUE(stays) << "the torn-off palette chooses the quarter rest";
    EXPECT_TRUE(afterTorn.paletteShown) << "and stays open";
    EXPECT_EQ(afterTorn.variant, 5);

    EXPECT_TRUE(quantized) << "the quantize box chose the half note and the score was notated again";
    EXPECT_EQ(gridCode, 2);
    EXPECT_TRUE(barlineKey) << "B chooses the barlines";
    EXPECT_TRUE(eighthKey) << "8 chooses the eighth note";
}

// In a song that lilypond wrote (four bars of 4/4, then 3/4 in D), a band drawn on the page from
// beside the last note of bar 5 over its A and F sharp selects those two (and not the D below
// them), Backspace takes them from the track, Ctrl+Z brings them back and Ctrl+Shift+Z takes them
// again.
TEST(NotationWindowInTheProgram, ABandSelectsNotesBackspaceDeletesThemAndUndoAndRedoFollow)
{
    velto::test::XvfbDisplay display(1280, 1000);
    ASSERT_TRUE(display.running());
    // Bar 5 at 384 to the quarter: D, F sharp and A, one beat apart.
    constexpr SInt32 kBarFive = 4 * 4 * 384 + 1, kBeat = 384;
    auto plays = [](int key, SInt32 tick) {
        bool found = false;
        OnProgramThread([&] {
            const TrackRecord* track = GetNthTrackRecord(0);
            if (!track || !track->events.get())
                return;
            for (auto* e = reinterpret_cast<SeqEvent*>(*track->events.get()); e->tick != 0;
                 e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + EventSize(e)))
                found = found || ((e->status & 0xF0) == 0x90 && e->data[0] == key && static_cast<SInt32>(e->tick) == tick);
        });
        return found;
    };
    auto twoGone = [&] { return !plays(66, kBarFive + kBeat) && !plays(69, kBarFive + 2 * kBeat) && plays(62, kBarFive); };
    auto allThere = [&] { return plays(66, kBarFive + kBeat) && plays(69, kBarFive + 2 * kBeat) && plays(62, kBarFive); };
    bool shown = false, banded = false, deleted = false, undone = false, redone = false;
    std::vector<bool> chosen;
    const std::string song = velto::test::Fixture("notation/lilypond/change.mid").string();
    velto::test::RunProgram(song, [&] {
        shown = velto::test::ClickMenuCommand(gMainWindow, kWindowsMenu, kNotationItem) &&
                Eventually([] { return IsScoreReady() && gScoreBuilt && IsWindowVisible(NotationWindow()); });
        if (!shown)
            return;
        velto::test::WaitUntilOnScreen(NotationWindow());
        const POINT fSharp = ScoreNotePoint(NotationWindow(), 4, 1), a = ScoreNotePoint(NotationWindow(), 4, 2);
        int space = 0;
        OnProgramThread([&] { space = CurrentScoreDocument()->score->GetBar(4)->GetLine()->GetStaff(0)->staffSpace; });
        if (fSharp.x < 0 || a.x < 0 || space <= 0)
            return;
        // From the paper right of the A, a space above it, to left of the F sharp down to just
        // above the bottom line (the D hangs below it).
        const int fromX = a.x + 3 * space, fromY = a.y - space, toX = fSharp.x - space, toY = fSharp.y + space / 2 - 1;
        banded = velto::test::Xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"}) &&
                 velto::test::Xdotool({"mousemove", std::to_string((fromX + toX) / 2), std::to_string((fromY + toY) / 2)}) &&
                 velto::test::Xdotool({"mousemove", std::to_string(toX), std::to_string(toY)}) &&
                 velto::test::Xdotool({"mouseup", "1"}) && Eventually([&] {
                     bool done = false;
                     OnProgramThread([&] {
                         chosen.clear();
                         const CBar* bar = CurrentScoreDocument()->score->GetBar(4);
                         for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
                             if (!item->IsDeleted() && item->IsNote())
                                 chosen.push_back((item->itemFlags & kItemSelected) != 0);
                         done = chosen == std::vector<bool>{false, true, true};
                     });
                     return done;
                 });
        Screenshot("notation-program-band");
        if (!banded)
            return;
        deleted = velto::test::WaitUntilKeyboardIn(gMainWindow) && velto::test::Xdotool({"key", "BackSpace"}) &&
                  Eventually(twoGone);
        Screenshot("notation-program-band-deleted");
        undone = deleted && velto::test::Xdotool({"key", "ctrl+z"}) && Eventually(allThere);
        redone = undone && velto::test::Xdotool({"key", "ctrl+shift+z"}) && Eventually(twoGone);
    }, false, 2000);

    ASSERT_TRUE(shown) << "Windows > Notation shows the notation editor";
    ASSERT_TRUE(banded) << "the band selects the F sharp and the A, not the D";
    EXPECT_TRUE(deleted) << "Backspace takes both from the track and leaves the D";
    EXPECT_TRUE(undone) << "Ctrl+Z brings both back";
    EXPECT_TRUE(redone) << "Ctrl+Shift+Z takes them again";
}
