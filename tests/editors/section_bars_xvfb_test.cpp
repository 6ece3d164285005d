// A section dropped into a track shows in the track's note lane, on a real display: the bar of
// its section-play event runs from the drop time for the section's length, in the section's
// colour with its name, in the display row it was dropped at (16 pixels down the lane a row).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SequenceWindow.h"
#include "shell/EditorPanes.h"
#include "shell/FrameWindow.h"
#include "shell/Preferences.h"
#include "shell/WindowKinds.h"
#include "songdb/SectionsWindow.h"
#include "shell/WindowGeometry.h"
#include "songdb/EventList.h"
#include "songdb/SectionDrag.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "tests/songdb/section_drag_song.h"

using namespace section_drag_test;

TEST(SectionBarsXvfb, ADroppedSectionShowsAsABarInTheTracksLane)
{
    const fs::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::AudioSetupAnswer decliner;
    bool loaded = false, dropped = false, bar = false, before = false, moved = false;
    int movedRow = 0;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        loaded = WaitOnProgram([] {
            Handle* bass = GetSectionSlot(1);
            return gCurrentSectionIndex == 0 && bass && *bass && gGraphicEditorWindow && HasDocumentName();
        });
        if (!loaded) return;
        velto::test::WaitUntilKeyboardIn(gMainWindow);
        velto::test::Xdotool({"key", "ctrl+j"});
        if (!velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000)) return;
        POINT inBar{}, leftOf{}, lower{};
        long colour = -1;
        OnProgramThread([&] {
            // The Bass section a fixed colour, dropped at the lane's left third.
            auto* bass = reinterpret_cast<SectionHeader*>(**GetSectionSlot(1));
            const UInt8 rgba[4] = {0x20, 0xC0, 0x40, 0xFF};
            std::memcpy(bass->colour, rgba, 4);
            RECT c{};
            GetClientRect(gGraphicEditorWindow->window, &c);
            const Point at{static_cast<SInt16>(PaneTop(0) + kPaneTitleHeight + 40), static_cast<SInt16>(gLaneAreaLeft + 200)};
            dropped = DropSectionOnGraphicEditor(1, at, true) == noErr && PlaysNow().size() == 1;
            if (!dropped) return;
            const SInt32 tick = PlaysNow()[0].tick;
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
            const Rect lane = LaneRectOfRow(0, Rect{0, 0, static_cast<SInt16>(c.bottom), static_cast<SInt16>(c.right)});
            auto screen = [](int x, int y) {
                POINT p{x, y};
                ClientToScreen(gGraphicEditorWindow->window, &p);
                return p;
            };
            // The drop put the bar in the display row under the pointer (the section's row byte).
            TrackRecord* t = GetTrackRecordByNumber(PaneRow(0)[kPaneTrack]);
            const int row = reinterpret_cast<SectionHeader*>(*TrackSubSections(t)[0].section.get())->kept47;
            // Inside the bar, below its frame and left of the name; a pixel before it; and the
            // same place in the top row.
            inBar = screen(TickToViewX(tick) + 6, lane.top + row * 16 + 3);
            leftOf = screen(TickToViewX(tick) - 4, lane.top + row * 16 + 3);
            lower = screen(TickToViewX(tick) + 6, lane.top + 3);
            movedRow = row;
            colour = 0x20C040;
        });
        if (!dropped) return;
        bar = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(inBar.x, inBar.y) == colour; }, 3000);
        before = velto::test::ScreenPixel(leftOf.x, leftOf.y) != colour;
        velto::test::OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "section-bar.png"); });
        // The row byte at 0: the bar moves up to the lane's top, 16 pixels a row.
        OnProgramThread([] {
            TrackRecord* t = GetTrackRecordByNumber(PaneRow(0)[kPaneTrack]);
            auto* played = reinterpret_cast<SectionHeader*>(*TrackSubSections(t)[0].section.get());
            played->kept47 = 0;
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        moved = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(lower.x, lower.y) == colour; }, 3000) &&
                velto::test::ScreenPixel(inBar.x, inBar.y) != colour;
    }, false);
    decliner.Join();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(dropped);
    EXPECT_TRUE(bar);
    EXPECT_TRUE(before);
    EXPECT_GT(movedRow, 0);
    EXPECT_TRUE(moved);
}

// Coloured by channel (the preferences' colour-by-selection bit clear), a note takes its
// channel's colour (channel 3's default blue while the table holds no colour for it) and a
// selected note is only framed in its channel's colour (channel 1's default red).
TEST(SectionBarsXvfb, NotesColouredByChannelTakeTheirChannelsColourAndASelectedOneIsFramed)
{
    const fs::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::AudioSetupAnswer decliner;
    bool shown = false, blue = false, framed = false, hollow = false, bySelection = false;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        if (!WaitOnProgram([] { return gCurrentSectionIndex == 0 && gGraphicEditorWindow && HasDocumentName(); })) return;
        velto::test::WaitUntilKeyboardIn(gMainWindow);
        velto::test::Xdotool({"key", "ctrl+j"});
        if (!velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000)) return;
        POINT middleBlue{}, middleRed{}, edgeRed{};
        OnProgramThread([&] {
            SelectTrackNumber(PaneRow(0)[kPaneTrack]);
            const int key = TopKeyOfRow(0) - 6;
            // Two long notes a bar apart: channel 3 (index 2), and channel 1 selected.
            InsertNote(1537, 2, static_cast<UInt8>(key), 90, 768);
            InsertNote(3073, 0, static_cast<UInt8>(key), 90, 768);
            Handle h = gCurrentTrack->events.get();
            for (UInt32 at = 0; at + kEndMarkerSize <= static_cast<UInt32>(GetHandleSize(h));) {
                auto* e = reinterpret_cast<SeqEvent*>(*h + at);
                if (e->tick == 0) break;
                if (e->tick == 3073) e->flags |= kEventSelected;
                at += EventSize(e);
            }
            TrackSetAdd(gTrackSelection, gCurrentTrack->number);
            SetPrefU8(kPrefWindowOptionByte, static_cast<UInt8>(PrefU8(kPrefWindowOptionByte) & ~kWindowColourBySelection));
            RECT c{};
            GetClientRect(gGraphicEditorWindow->window, &c);
            const Rect lane = LaneRectOfRow(0, Rect{0, 0, static_cast<SInt16>(c.bottom), static_cast<SInt16>(c.right)});
            const int top = lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key);
            auto screen = [](int x, int y) {
                POINT p{x, y};
                ClientToScreen(gGraphicEditorWindow->window, &p);
                return p;
            };
            middleBlue = screen(TickToViewX(1537 + 384), top + gKeyLayout.keyHeight / 2);
            middleRed = screen(TickToViewX(3073 + 384), top + gKeyLayout.keyHeight / 2);
            edgeRed = screen(TickToViewX(3073 + 384), top - 1);
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        shown = true;
        blue = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(middleBlue.x, middleBlue.y) == 0x0000FF; }, 3000);
        framed = velto::test::ScreenPixel(edgeRed.x, edgeRed.y) == 0xFF0000;
        hollow = velto::test::ScreenPixel(middleRed.x, middleRed.y) != 0xFF0000;
        velto::test::OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "notes-by-channel.png"); });
        // Back to colours by selection: the channel colours go.
        OnProgramThread([] {
            SetPrefU8(kPrefWindowOptionByte, static_cast<UInt8>(PrefU8(kPrefWindowOptionByte) | kWindowColourBySelection));
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        bySelection = velto::test::WaitUntil([&] { return velto::test::ScreenPixel(middleBlue.x, middleBlue.y) != 0x0000FF; }, 3000);
    }, false);
    decliner.Join();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(blue);
    EXPECT_TRUE(framed);
    EXPECT_TRUE(hollow);
    EXPECT_TRUE(bySelection);
}

// The back button shows only while the window shows a sub-section: after entering the
// sub-section a dropped section became, it stands right of the strip's panel; pressed, it pops
// up the sections, and choosing the checked one (Return) goes back there and hides it again.
TEST(SectionBarsXvfb, TheBackButtonShowsInsideASubSectionAndTakesTheUserBack)
{
    const fs::path song = WriteSong();
    velto::test::XvfbDisplay display(1280, 800);
    ASSERT_TRUE(display.running());
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    velto::test::AudioSetupAnswer decliner;
    bool hiddenFirst = false, entered = false, shown = false, back = false, hiddenAgain = false;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        decliner.Stop();
        if (!WaitOnProgram([] { return gCurrentSectionIndex == 0 && gGraphicEditorWindow && HasDocumentName(); })) return;
        velto::test::WaitUntilKeyboardIn(gMainWindow);
        velto::test::Xdotool({"key", "ctrl+j"});
        if (!velto::test::WaitUntilOnScreen(gGraphicEditorWindow->window, 8000)) return;
        auto button = [] { return GetDlgItem(gGraphicEditorWindow->window, kSectionButtonId); };
        hiddenFirst = WaitOnProgram([&] { return button() && !IsWindowVisible(button()); });
        OnProgramThread([&] {
            const Point at{static_cast<SInt16>(PaneTop(0) + kPaneTitleHeight + 40), static_cast<SInt16>(gLaneAreaLeft + 200)};
            if (DropSectionOnGraphicEditor(1, at, true) != noErr) return;
            SelectTrackNumber(PaneRow(0)[kPaneTrack]);
            EnterSubSection(0);
            ReselectCurrentTrack();
            RefreshAfterSectionChange(true);
            entered = gCurrentSubIndex == 0;
            InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
        });
        if (!entered) return;
        shown = velto::test::WaitUntil([&] {
            bool v = false;
            OnProgramThread([&] { v = IsWindowVisible(button()) != FALSE; });
            return v;
        }, 3000);
        velto::test::OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "back-button.png"); });
        if (!shown) return;
        POINT c{};
        OnProgramThread([&] {
            RECT r{};
            GetWindowRect(button(), &r);
            c = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        });
        velto::test::ClickAt(c.x, c.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        velto::test::Xdotool({"key", "Return"});
        back = WaitOnProgram([] { return gCurrentSubIndex < 0 && gCurrentSectionIndex == 0; });
        hiddenAgain = velto::test::WaitUntil([&] {
            bool v = true;
            OnProgramThread([&] { v = IsWindowVisible(button()) != FALSE; });
            return !v;
        }, 3000);
    }, false);
    decliner.Join();
    EXPECT_TRUE(hiddenFirst);
    ASSERT_TRUE(entered);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(back);
    EXPECT_TRUE(hiddenAgain);
}
