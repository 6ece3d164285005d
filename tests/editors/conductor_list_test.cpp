// The Section Event Editor in the whole program on a real display: a song with a tempo change is
// opened, the window comes from the Windows menu and lists the change, a tempo is typed in place,
// its bar is typed (the entry moves and the list stays in time order), rows are selected by
// dragging across them, entries are inserted from the Insert pop-up, and the header's starting
// tempo and loop box are set by clicks and keys.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editors/conductor/ConductorList.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "shell/EditorPanes.h"
#include "midi/Transport.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/PopupMenu.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"
#include "tests/support/services.h"

namespace {

using velto::test::OnProgramThread;

bool Eventually(const std::function<bool()>& done) { return velto::test::WaitUntil(done, 20000); }

struct Row {
    UInt8 type;
    SInt32 tick;
    UInt16 value;
    bool selected;
    bool operator==(const Row&) const = default;
};

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    OnProgramThread([&] {
        for (int i = 0; i < CountConductorListRows(); ++i) {
            const ConductorEntry& e = GetConductorList()[i];
            rows.push_back(Row{e.type, e.tick, e.value, (e.flags & kConductorSelected) != 0});
        }
    });
    return rows;
}

HWND ListWindow()
{
    HWND w = nullptr;
    OnProgramThread([&] {
        if (gSectionEventWindow) w = gSectionEventWindow->window;
    });
    return w;
}

// The screen point at the middle of a field of a row (or of the header).
POINT FieldPoint(int row, ConductorField field)
{
    POINT p{0, 0};
    OnProgramThread([&] {
        const Rect r = ConductorFieldRect(row, field);
        p = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(gSectionEventWindow->window, &p);
    });
    return p;
}

POINT NamePoint(int row)
{
    POINT p = FieldPoint(row, kFieldBar);
    OnProgramThread([&] {
        const Rect r = ConductorFieldRect(row, kFieldBar);
        p.x -= (r.right - r.left) / 2 + 30;
    });
    return p;
}

// The pointer is moved off the point first: a synchronised move onto the point where it already
// rests would wait for a motion that never comes.
bool ClickAt(POINT p)
{
    return velto::test::Xdotool({"mousemove", std::to_string(p.x + 4), std::to_string(p.y + 4)}) &&
           velto::test::ClickAt(p.x, p.y);
}

bool ClickField(int row, ConductorField field) { return ClickAt(FieldPoint(row, field)); }

bool Type(const char* text)
{
    return velto::test::Xdotool({"type", text}) && velto::test::Xdotool({"key", "Return"});
}

// Picks an item of the Insert pop-up with the mouse once the pop-up shows.
bool InsertByPopup(int item)
{
    if (!ClickField(0, kHeaderInsert)) return false;
    PopupLayout layout{};
    if (!Eventually([&] {
            OnProgramThread([&] { layout = CurrentPopupLayout(); });
            return layout.running;
        }))
        return false;
    POINT top{0, 0};
    OnProgramThread([&] {
        const Rect r = ConductorFieldRect(0, kHeaderInsert);
        top = POINT{r.left, r.bottom};
        ClientToScreen(gSectionEventWindow->window, &top);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return ClickAt(POINT{top.x + 30, top.y + 3 + layout.rowHeight * item + layout.rowHeight / 2});
}

}  // namespace

TEST(ConductorListXvfb, ListsTypesMovesSelectsAndInsertsConductorEntries)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    // Two staves in 3/4 at 144 BPM with a change to 120 at bar 5, in E flat major.
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    const SInt32 bar5 = 1 + 4 * 3 * 384;
    // After a 4/4 from bar 3 on, bar 6 starts three 4/4 bars later.
    const SInt32 bar6 = 1 + 2 * 3 * 384 + 3 * 4 * 384;

    bool opened = false, shown = false, drawn = false, typedTempo = false, moved = false, dragged = false;
    bool insertedAtBar2 = false, scrolled = false;
    std::vector<Row> afterBar2;
    int startBeats = 0;
    bool dragAll = false, resorted = false, followed = false;
    std::vector<int> playingRows;
    std::vector<Row> afterResort;
    bool insertedKey = false, insertedMeter = false, headerTempo = false, looped = false, ppqKnown = false;
    std::vector<Row> start, afterTempo, afterMove, afterDrag, afterKey, afterMeter;
    SInt32 bar3 = 0;
    velto::test::RunProgram("\"" + song + "\"", [&] {
        opened = Eventually([] {
            bool ok = false;
            OnProgramThread([&] { ok = gCurrentSection && gCurrentSection->lengthTicks > 1000; });
            return ok;
        });
        if (!opened) return;
        OnProgramThread([&] {
            ppqKnown = gPPQ == 384;
            bar3 = BarBeatTickToTicks(2, 0, 0);
        });
        // Windows > Section Event Editor.
        shown = velto::test::ClickMenuCommand(gMainWindow, 3, 126) && Eventually([] {
            HWND w = ListWindow();
            return w && IsWindowVisible(w) && velto::test::WaitUntilOnScreen(w);
        });
        if (!shown) return;
        start = Rows();
        // The row is drawn: its value column is not the plain background.
        const POINT value = FieldPoint(0, kFieldValue);
        const std::vector<long> pixels = velto::test::ScreenPixels(value.x - 20, value.y - 4, 40, 8);
        for (long px : pixels) drawn = drawn || px != pixels.front();

        // The tempo typed in place keeps the entry where it is.
        typedTempo = ClickField(0, kFieldValue) && Type("100") && Eventually([] {
            const std::vector<Row> r = Rows();
            return r.size() == 1 && r[0].value == 1000;
        });
        afterTempo = Rows();
        // Its bar typed: the entry moves to bar 3.
        moved = ClickField(0, kFieldBar) && Type("3") && Eventually([&] {
            const std::vector<Row> r = Rows();
            return r.size() == 1 && r[0].tick == bar3;
        });
        afterMove = Rows();

        // A press on the entry's name selects it, locates there and selects its tick.
        const POINT name = NamePoint(0);
        dragged = ClickAt(name) && Eventually([&] {
            bool at = false;
            OnProgramThread([&] { at = gPlayPosition.tick == bar3 && gSelectionStart.tick == bar3 && gSelectionEnd.tick == bar3 + 1; });
            return at;
        });
        afterDrag = Rows();

        // Insert > Key Signature: C major at the selection start, beside the tempo.
        insertedKey = InsertByPopup(1) && Eventually([] { return Rows().size() == 2; });
        afterKey = Rows();
        // Insert > Time Signature: 4/4 there (a bar line).
        insertedMeter = InsertByPopup(2) && Eventually([] { return Rows().size() == 3; });
        afterMeter = Rows();

        // A drag down the names column from the first row to the third selects all three.
        const POINT first = NamePoint(0), third = NamePoint(2);
        dragAll = velto::test::DragThrough({{first.x, first.y}, {third.x, third.y}}) && Eventually([] {
                      const std::vector<Row> r = Rows();
                      return r.size() == 3 && r[0].selected && r[1].selected && r[2].selected;
                  });

        // The tempo moved past the others by its bar goes to the end of the list.
        int tempoRow = -1;
        const std::vector<Row> now = Rows();
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].type == kConductorTempo) tempoRow = static_cast<int>(i);
        resorted = tempoRow >= 0 && ClickField(tempoRow, kFieldBar) && Type("6") && Eventually([&] {
            const std::vector<Row> r = Rows();
            return r.size() == 3 && r[2].type == kConductorTempo && r[2].tick == bar6;
        });
        afterResort = Rows();

        // The header: the starting tempo typed, the loop box clicked.
        headerTempo = ClickField(0, kHeaderTempo) && Type("96.5") && Eventually([] {
            bool ok = false;
            OnProgramThread([&] { ok = gCurrentSection->tempo == 965; });
            return ok;
        });
        looped = ClickField(0, kHeaderLoop) && Eventually([] {
            bool ok = false;
            OnProgramThread([&] { ok = (gCurrentSection->options & kSectionCycle) != 0; });
            return ok;
        });

        // Played from the start, the list marks the entries in force: none, then those of bar 3.
        OnProgramThread([] { LocatePlayPosition(1); });
        std::vector<int> seen;
        followed = velto::test::Xdotool({"key", "space"}) && Eventually([&] {
            int row = -2;
            OnProgramThread([&] { row = ConductorPlayingRow(); });
            if (seen.empty() || seen.back() != row) seen.push_back(row);
            return row == 1;
        });
        velto::test::Xdotool({"key", "space"});
        Eventually([] {
            bool stopped = false;
            OnProgramThread([&] { stopped = !gTransportRunning; });
            return stopped;
        });
        playingRows = seen;

        // With no selection a meter goes to the start of bar 2: the starting meter stays.
        OnProgramThread([] { SetTimeSelectionToPoint(1); });
        insertedAtBar2 = InsertByPopup(2) && Eventually([] { return Rows().size() == 4; });
        afterBar2 = Rows();
        OnProgramThread([&] { startBeats = gCurrentSection->beatsPerBar; });

        // A list longer than the window scrolls a row with the scroll bar's down arrow.
        OnProgramThread([] {
            for (int bar = 10; bar < 50; ++bar) SetTempoAt(1200, BarToTicks(bar));
            UpdateSectionEventEditorScroll();
            InvalidateRect(gSectionEventWindow->window, nullptr, FALSE);
        });
        RECT bar{};
        OnProgramThread([&] { GetWindowRect(gSectionEventWindow->verticalScrollBar, &bar); });
        scrolled = ClickAt(POINT{(bar.left + bar.right) / 2, bar.bottom - 6}) && Eventually([] {
            SInt32 first = 0;
            OnProgramThread([&] { first = GetSectionEventEditorScroll(); });
            return first == 1;
        });
    }, false);

    EXPECT_TRUE(scrolled);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(ppqKnown);
    ASSERT_TRUE(shown);
    ASSERT_EQ(start, (std::vector<Row>{{kConductorTempo, bar5, 1200, false}}));
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(typedTempo);
    EXPECT_EQ(afterTempo, (std::vector<Row>{{kConductorTempo, bar5, 1000, false}}));
    EXPECT_TRUE(moved);
    EXPECT_EQ(bar3, 1 + 2 * 3 * 384);
    EXPECT_EQ(afterMove, (std::vector<Row>{{kConductorTempo, bar3, 1000, false}}));
    EXPECT_TRUE(dragged);
    EXPECT_EQ(afterDrag, (std::vector<Row>{{kConductorTempo, bar3, 1000, true}}));
    EXPECT_TRUE(insertedKey);
    ASSERT_EQ(afterKey.size(), 2u);
    EXPECT_EQ(afterKey[1].type, kConductorKey);
    EXPECT_EQ(afterKey[1].tick, bar3);
    EXPECT_EQ(afterKey[1].value, 0);
    EXPECT_TRUE(insertedMeter);
    ASSERT_EQ(afterMeter.size(), 3u);
    int meters = 0;
    for (const Row& r : afterMeter)
        if (r.type == kConductorMeter) {
            ++meters;
            EXPECT_EQ(r.tick, bar3);
            EXPECT_EQ(r.value, 384);  // quarter-note beats
        }
    EXPECT_EQ(meters, 1);
    EXPECT_TRUE(dragAll);
    EXPECT_TRUE(resorted);
    ASSERT_EQ(afterResort.size(), 3u);
    EXPECT_EQ(afterResort[2], (Row{kConductorTempo, bar6, 1000, false}));
    EXPECT_TRUE(followed);
    ASSERT_FALSE(playingRows.empty());
    EXPECT_EQ(playingRows.back(), 1);
    EXPECT_TRUE(insertedAtBar2);
    ASSERT_FALSE(afterBar2.empty());
    EXPECT_EQ(afterBar2[0], (Row{kConductorMeter, 1 + 3 * 384, 384, false}));
    EXPECT_EQ(startBeats, 3);
    EXPECT_TRUE(headerTempo);
    EXPECT_TRUE(looped);
}

// A double click on a tempo row shows the tempo lane in the Sequence window, scrolled to the
// entry: a row of the Sequence window becomes a tempo lane and the view starts at its bar.
TEST(ConductorListXvfb, ADoubleClickOnATempoRowShowsItsLaneInTheSequenceWindow)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    const SInt32 bar5 = 1 + 4 * 3 * 384;
    bool shown = false, laneShown = false;
    int rowsBefore = 0, rowsAfter = 0;
    SInt32 origin = 0;
    velto::test::RunProgram("\"" + song + "\"", [&] {
        if (!Eventually([] {
                bool ok = false;
                OnProgramThread([&] { ok = gCurrentSection && gCurrentSection->lengthTicks > 1000 && gGraphicEditorWindow; });
                return ok;
            }))
            return;
        shown = velto::test::ClickMenuCommand(gMainWindow, 3, 126) && Eventually([] {
            HWND w = ListWindow();
            return w && IsWindowVisible(w) && velto::test::WaitUntilOnScreen(w);
        });
        if (!shown) return;
        OnProgramThread([&] { rowsBefore = gLaneRowCount; });
        const POINT name = NamePoint(0);
        laneShown = velto::test::Xdotool({"mousemove", std::to_string(name.x), std::to_string(name.y)}) &&
                    velto::test::Xdotool({"click", "--repeat", "2", "--delay", "80", "1"}) && Eventually([&] {
                        bool ok = false;
                        OnProgramThread([&] {
                            ok = PaneKind(gCurrentLaneRow) == kLaneTempo;
                            rowsAfter = gLaneRowCount;
                            origin = gEditorOriginTick;
                        });
                        return ok;
                    });
    }, false);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(laneShown);
    EXPECT_EQ(rowsAfter, rowsBefore + 1);
    EXPECT_GT(origin, bar5 - 3 * 384);
    EXPECT_LE(origin, bar5);
}

// Switches > SMPTE Display: the positions read as SMPTE time and a time typed there moves the
// entry to it; the item then reads "Bar Display" and switches back.
TEST(ConductorListXvfb, SmpteDisplayShowsAndTakesPositionsAsTime)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    // 144 BPM to the tempo change at bar 5: twelve beats, five seconds.
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    bool shown = false, switched = false, typed = false, back = false;
    std::vector<Row> after;
    velto::test::RunProgram("\"" + song + "\"", [&] {
        if (!Eventually([] {
                bool ok = false;
                OnProgramThread([&] { ok = gCurrentSection && gCurrentSection->lengthTicks > 1000; });
                return ok;
            }))
            return;
        shown = velto::test::ClickMenuCommand(gMainWindow, 3, 126) && Eventually([] {
            HWND w = ListWindow();
            return w && IsWindowVisible(w) && velto::test::WaitUntilOnScreen(w);
        });
        if (!shown) return;
        switched = velto::test::ClickMenuCommand(gMainWindow, 4, 1400) && Eventually([] { return gSmpteDisplay; });
        // The seconds field takes 10: ten seconds at 144 BPM are 24 beats.
        typed = ClickField(0, kFieldBeat) && Type("10") && Eventually([] {
            const std::vector<Row> r = Rows();
            return r.size() == 1 && r[0].tick == 1 + 24 * 384;
        });
        after = Rows();
        back = velto::test::ClickMenuCommand(gMainWindow, 4, 1400) && Eventually([] { return !gSmpteDisplay; });
    }, false);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(switched);
    EXPECT_TRUE(typed);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].tick, 1 + 24 * 384);
    EXPECT_TRUE(back);
}

// The Keyboard window's computer keys stop playing while a field of the list takes typing, even
// with the Keyboard window in front: the digits of a tempo go into the field, not into notes.
// Once the entry ends (and when the list steps back) the keys play again.
TEST(ConductorListXvfb, AFieldOfTheListTakesTheKeysFromTheComputerKeyboard)
{
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    const std::string song = velto::test::Fixture("smf/lilypond_waltz.mid").string();
    bool shown = false, polling = false, heldOff = false, typed = false, playsAgain = false;
    bool offInList = false, onAfterList = false;
    velto::test::RunProgram("\"" + song + "\"", [&] {
        if (!Eventually([] {
                bool ok = false;
                OnProgramThread([&] { ok = gCurrentSection && gCurrentSection->lengthTicks > 1000; });
                return ok;
            }))
            return;
        shown = velto::test::ClickMenuCommand(gMainWindow, 3, 126) && Eventually([] {
            HWND w = ListWindow();
            return w && IsWindowVisible(w) && velto::test::WaitUntilOnScreen(w);
        });
        if (!shown) return;
        HWND keyboard = nullptr;
        shown = velto::test::Xdotool({"key", "ctrl+alt+k"}) && Eventually([&] {
            OnProgramThread([&] { keyboard = gKeyboardWindow ? gKeyboardWindow->window : nullptr; });
            return keyboard && IsWindowVisible(keyboard) && velto::test::WaitUntilOnScreen(keyboard);
        });
        if (!shown) return;
        // "Computer Keyboard" (item 21) checked: the keys play.
        RECT box{};
        GetWindowRect(GetDlgItem(keyboard, 21), &box);
        polling = velto::test::ClickAt((box.left + box.right) / 2, (box.top + box.bottom) / 2) &&
                  Eventually([] { return IsComputerKeyboardPolling(); });
        if (!polling) return;
        RECT window{};
        GetWindowRect(keyboard, &window);
        const POINT back{window.right - 12, window.bottom - 12};

        // A tempo field opened in the list, then the Keyboard window clicked: it stays silent
        // through many of its own checks (25 a second) and the digits type the tempo.
        if (!ClickField(0, kFieldValue) || !ClickAt(back)) return;
        heldOff = true;
        for (int i = 0; i < 30 && heldOff; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            heldOff = !IsComputerKeyboardPolling();
        }
        typed = Type("96") && Eventually([] {
            const std::vector<Row> r = Rows();
            return r.size() == 1 && r[0].value == 960;
        });
        playsAgain = Eventually([] { return IsComputerKeyboardPolling(); });

        // The list brought to the front takes the focus (the keys stop); when it steps back
        // for the Keyboard window they play again.
        const POINT name = NamePoint(0);
        offInList = ClickAt(name) && Eventually([] { return !IsComputerKeyboardPolling(); });
        onAfterList = ClickAt(back) && Eventually([] { return IsComputerKeyboardPolling(); });
    }, false);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(polling);
    EXPECT_TRUE(heldOff);
    EXPECT_TRUE(typed);
    EXPECT_TRUE(playsAgain);
    EXPECT_TRUE(offInList);
    EXPECT_TRUE(onAfterList);
}
