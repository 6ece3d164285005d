// The sequence window's ruler band and selected rows in the whole program on a real display
// with a JACK server: the section's markers stand as flags in the band and the band's filter
// hides the ones it does not take; a looped track's repeat shows in the ghost colour; with Display Pitch Bend a bend lifts
// the notes after it, and a SysEx message shows as a column while its switch is on; a Shift-press on a row's title adds the row to the selected
// rows, whose lanes all show the time selection, and a plain press leaves it in that row only;
// a note lane's down arrow scrolls it a key and the track keeps it; a key range narrows the shading to its keys; and a press right of "Controller:" chooses the
// lane's controller from a pop-up, and that data lane shows the selection too. Every check of the drawing reads the screen's pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "editors/import_services.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/RulerMarkers.h"
#include "editors/sequence/SequenceWindow.h"
#include "platform/win32/WinBackend.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/EditorPanes.h"
#include "shell/WindowKinds.h"
#include "shell/ColorSchemes.h"
#include "shell/ScrollBars.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/editors/jig_run.h"
#include "tests/support/program_run.h"
#include "tests/support/screen.h"

using namespace velto::test;

namespace {

POINT Screen(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gGraphicEditorWindow->window, &p);
    return p;
}

Rect Client()
{
    Rect client;
    GetPortBounds(gGraphicEditorWindow->port, &client);
    return client;
}

int LaneRight() { return Client().right - GetSystemMetrics(SM_CXVSCROLL); }

// A point on a row's title that no field takes (a press there selects the row).
POINT TitlePoint(int row)
{
    const int y = PaneTop(row) + 3;
    for (int x = LaneRight() - 40; x > 0; --x) {
        int hit = -1;
        if (LaneHeaderHitTest(Point{static_cast<SInt16>(y), static_cast<SInt16>(x)}, LaneRight(), PaneAreaBottom(), &hit) ==
                kHeaderTitle &&
            hit == row)
            return Screen(x, y);
    }
    return POINT{-1, -1};
}

// A black key's row in a row's lane, inside the selection (bar 2) and left of it (bar 1), at
// the same distance from their bar lines. `key` < 0: the first black key in view.
struct KeyRowSpot {
    POINT inside{}, outside{};
    int key = -1;
};
KeyRowSpot SpotInRow(int row, int key)
{
    KeyRowSpot s;
    const Rect lane = LaneRectOfRow(row, Client());
    const int top = TopKeyOfRow(row), origin = lane.top - KeyOffsetY(top);
    for (int k = key < 0 ? top : key; k >= 0; --k) {
        const int y = origin + KeyOffsetY(k) + 2;
        if (y >= lane.bottom - 2) break;
        if (!IsBlackKey(k) || y <= lane.top + 2) {
            if (key >= 0) break;
            continue;
        }
        s.key = k;
        s.inside = Screen(TickToViewX(BarToTicks(1)) + 6, y);
        s.outside = Screen(TickToViewX(BarToTicks(0)) + 6, y);
        break;
    }
    return s;
}

bool Shaded(const KeyRowSpot& s, long rowColour)
{
    return WaitUntil([&] { return ScreenPixel(s.inside.x, s.inside.y) != rowColour; }, 3000) &&
           ScreenPixel(s.outside.x, s.outside.y) == rowColour;
}

bool Unshaded(const KeyRowSpot& s, long rowColour)
{
    return WaitUntil([&] { return ScreenPixel(s.inside.x, s.inside.y) == rowColour; }, 3000);
}

void Redraw() { InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE); }

ConstStr255Param P(const char* s)
{
    static Str255 b[4];
    static int n = 0;
    StringPtr out = b[n++ % 4];
    out[0] = static_cast<UInt8>(std::strlen(s));
    std::memcpy(out + 1, s, out[0]);
    return out;
}

}  // namespace

TEST(SequenceRowsXvfb, MarkersSelectedRowsKeyRangeAndTheControllerPopup)
{
    bool flag = false, ghostly = false, keyScrolled = false, filtered = false, lyric = false, added = false, shiftSelected = false, bothShaded = false,
         plainSelected = false, onlyOne = false, bent = false, sysex = false, keyRange = false, controllerLane = false, chosen = false, dataShaded = false;
    const bool ran = RunJig([&](NoteSink&) {
        WaitUntilOnScreen(gGraphicEditorWindow->window);
        // Markers: a named marker in bar 2, a lyric in bar 3.
        POINT verse{}, words{};
        long text = 0, back = 0;
        OnProgramThread([&] {
            AddMarker(P("Verse"), BarToTicks(1) + 1, 1, false, 0);
            AddMarker(P("la la"), BarToTicks(2) + 1, 2, false, 0);
            ScrollToTick(1);
            Redraw();
            verse = Screen(TickToViewX(BarToTicks(1) + 1) + 3, kStripHeight + 4);
            words = Screen(TickToViewX(BarToTicks(2) + 1), kStripHeight + 4);
            text = SchemeRgb(67, RGBColor{0, 0, 0});
            back = SchemeRgb(66, RGBColor{0xE000, 0xE000, 0xD000});
        });
        flag = WaitUntil([&] { return ScreenPixel(verse.x, verse.y) == text; }, 3000) &&
               ScreenPixel(verse.x + 10, verse.y - 3) == back;
        // Lyric markers only: the named marker's flag goes, the lyric's staff stays.
        OnProgramThread([] {
            gMarkerStripFilter = 2;
            Redraw();
        });
        filtered = WaitUntil([&] { return ScreenPixel(verse.x, verse.y) == back; }, 3000);
        lyric = ScreenPixel(words.x, words.y) == text;
        OnProgramThread([] {
            gMarkerStripFilter = 0;
            Redraw();
        });

        // The track looped as a whole: its first note comes again one period (length - 1) on, in
        // the ghost colour; the note itself keeps the note colour.
        POINT first{}, repeat{};
        long noteColour = -1, ghostColour = -2;
        SInt32 tick0 = 0, period = 0;
        int key = -1, channel = 0;
        auto keyY = [&] {
            const Rect lane = LaneRectOfRow(0, Client());
            return lane.top - KeyOffsetY(TopKeyOfRow(0)) + KeyOffsetY(key) + 1;
        };
        OnProgramThread([&] {
            TrackRecord* t = GetTrackRecordByNumber(PaneRow(0)[kPaneTrack]);
            if (!t || !t->events.get()) return;
            for (UInt32 at = 0;;) {
                const auto* e = reinterpret_cast<const SeqEvent*>(*t->events.get() + at);
                if (UInt32(e->tick) == 0 || EventSize(e) == 0) break;
                if ((e->status & 0xF0) == 0x90) {
                    tick0 = SInt32(e->tick);
                    key = e->data[0] & 0x7F;
                    channel = e->status & 0x0F;
                    break;
                }
                at += EventSize(e);
            }
            if (key < 0) return;
            t->playFlags |= kTrackLooped;
            period = SInt32(t->lengthTicks) - 1;
            SetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false, 131 - (key + 3));
            ScrollToTick(1);
            Redraw();
            first = Screen(TickToViewX(tick0) + 1, keyY());
            RGBColor bar{};
            SchemeColor(28, &bar);
            ghostColour = ((((bar.red >> 8) + 56) & 0xFF) << 16) | ((((bar.green >> 8) + 56) & 0xFF) << 8) |
                          (((bar.blue >> 8) + 56) & 0xFF);
            noteColour = SchemeRgb(46, RGBColor{0, 0, 0});
        });
        ghostly = key >= 0 && noteColour != ghostColour &&
                  WaitUntil([&] { return ScreenPixel(first.x, first.y) == noteColour; }, 3000);
        OnProgramThread([&] {
            ScrollToTick(tick0 + period - gPPQ);
            Redraw();
            repeat = Screen(TickToViewX(tick0 + period) + 1, keyY());
        });
        ghostly = ghostly && WaitUntil([&] { return ScreenPixel(repeat.x, repeat.y) == ghostColour; }, 3000);
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "looped-ghosts.png"); });
        OnProgramThread([&] {
            GetTrackRecordByNumber(PaneRow(0)[kPaneTrack])->playFlags &= static_cast<UInt8>(~kTrackLooped);
            ScrollToTick(1);
            Redraw();
        });

        // Display Pitch Bend: a full bend up just before the first note lifts it by the bend
        // range (two keys); the key's own row is left bare.
        POINT plain{}, lifted{};
        OnProgramThread([&] {
            TrackRecord* t = GetTrackRecordByNumber(PaneRow(0)[kPaneTrack]);
            TrackRecord* saved = gCurrentTrack;
            gCurrentTrack = t;
            InsertShortEvent(0xE0, std::max<SInt32>(1, tick0 - 1), UInt8(channel), 0x7F, 0x7F);
            gCurrentTrack = saved;
            gCurrentLaneRow = 0;
            ToggleBendDisplay();
            Redraw();
            const int x = TickToViewX(tick0) + 2;
            plain = Screen(x, keyY());
            lifted = Screen(x, keyY() - (KeyOffsetY(key) - KeyOffsetY(key + 2)));
        });
        bool on = false, off = true;
        OnProgramThread([&] { on = IsPitchBendDisplayed(); });
        bent = on && WaitUntil([&] { return ScreenPixel(lifted.x, lifted.y) == noteColour; }, 3000) &&
               ScreenPixel(plain.x, plain.y) != noteColour;
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "bent-notes.png"); });
        OnProgramThread([&] {
            ToggleBendDisplay();
            off = !IsPitchBendDisplayed();
            Redraw();
        });
        bent = bent && off && WaitUntil([&] { return ScreenPixel(plain.x, plain.y) == noteColour; }, 3000);

        // Show Sysex in Graphic Editor: a named SysEx message a beat after the first note
        // stands as a framed column down the lane, gone again when the switch is off.
        POINT column{};
        long bare = -3;
        OnProgramThread([&] {
            TrackRecord* t = GetTrackRecordByNumber(PaneRow(0)[kPaneTrack]);
            TrackRecord* saved = gCurrentTrack;
            gCurrentTrack = t;
            const UInt8 data[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
            const SInt32 at = tick0 + gPPQ;
            InsertSysEx(at, data, sizeof data);
            for (UInt32 offset = 0;;) {
                auto* e = reinterpret_cast<SysExEventHeader*>(*t->events.get() + offset);
                if (UInt32(e->tick) == 0) break;
                if (e->status == 0x40) std::memcpy(e->name, "\x05Reset", 6);
                offset += EventSize(reinterpret_cast<const SeqEvent*>(e));
            }
            gCurrentTrack = saved;
            const Rect lane = LaneRectOfRow(0, Client());
            column = Screen(TickToViewX(at), lane.top + 6);
        });
        bare = ScreenPixel(column.x, column.y);
        OnProgramThread([] {
            ToggleSysExInEditor();
            Redraw();
        });
        sysex = bare != noteColour && WaitUntil([&] { return ScreenPixel(column.x, column.y) == noteColour; }, 3000);
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "sysex-marker.png"); });
        OnProgramThread([] {
            ToggleSysExInEditor();
            Redraw();
        });
        sysex = sysex && WaitUntil([&] { return ScreenPixel(column.x, column.y) == bare; }, 3000);

        // The note lane's down arrow moves it a key, and its track keeps the position.
        POINT arrow{};
        SInt32 before = 0;
        OnProgramThread([&] {
            HWND bar = PaneScrollBar(0);
            RECT r{};
            GetWindowRect(bar, &r);
            arrow = POINT{(r.left + r.right) / 2, r.bottom - 4};
            before = GetScrollBarValue(gGraphicEditorWindow, bar, false);
        });
        ClickAt(arrow, nullptr);
        keyScrolled = Eventually([&] {
            const SInt32 now = GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(0), false);
            const TrackRecord* t = GetTrackRecordByNumber(PaneRow(0)[kPaneTrack]);
            return now == before + 1 && t && t->noteRow == now;
        });

        // A second row; both rows show a track without events, so only the lanes' own pixels
        // are read.
        POINT add{};
        OnProgramThread([&] { add = Screen((kAddPaneBox.left + kAddPaneBox.right) / 2, (kAddPaneBox.top + kAddPaneBox.bottom) / 2); });
        ClickAt(add, nullptr);
        if (!Eventually([] { return gLaneRowCount == 2; }, 1500)) ClickAt(add, nullptr);
        added = Eventually([] { return gLaneRowCount == 2 && gCurrentLaneRow == 1; });
        if (!added) return;
        long rowColour = 0;
        POINT title0{}, title1{};
        OnProgramThread([&] {
            PaneRow(0)[kPaneTrack] = PaneRow(1)[kPaneTrack] = 97;
            gSelectedLaneRows = 0x02;
            gSelectionLowKey = 0;
            gSelectionHighKey = 127;
            SetTimeSelection(BarToTicks(1), BarToTicks(2));
            Redraw();
            rowColour = SchemeRgb(42, RGBColor{0xEC00, 0xEC00, 0xEC00});
            title0 = TitlePoint(0);
            title1 = TitlePoint(1);
        });
        ASSERT_GE(title0.x, 0);
        // Shift on row 0's title: both rows are selected, row 0 current.
        ClickAt(title0, "shift");
        shiftSelected = Eventually([] { return gSelectedLaneRows == 0x03 && gCurrentLaneRow == 0; });
        KeyRowSpot spot0, spot1;
        OnProgramThread([&] {
            spot0 = SpotInRow(0, -1);
            spot1 = SpotInRow(1, -1);
        });
        bothShaded = spot0.key >= 0 && spot1.key >= 0 && Shaded(spot0, rowColour) && Shaded(spot1, rowColour);
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "selected-rows.png"); });
        // A plain press on row 1's title: row 1 alone.
        ClickAt(title1, nullptr);
        plainSelected = Eventually([] { return gSelectedLaneRows == 0x02 && gCurrentLaneRow == 1; });
        OnProgramThread([&] {
            spot0 = SpotInRow(0, -1);
            spot1 = SpotInRow(1, -1);
        });
        onlyOne = Unshaded(spot0, rowColour) && Shaded(spot1, rowColour);

        // A key range of one black key: its row is shaded, the same key an octave away is not.
        KeyRowSpot in, out;
        OnProgramThread([&] {
            in = SpotInRow(1, -1);
            out = SpotInRow(1, in.key - 12);
            if (out.key < 0) out = SpotInRow(1, in.key + 12);
            gSelectionHighKey = static_cast<UInt8>(in.key);
            gSelectionLowKey = static_cast<UInt8>(in.key);
            Redraw();
        });
        keyRange = in.key >= 0 && out.key >= 0 && Shaded(in, rowColour) && Unshaded(out, rowColour);
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "selection-key-range.png"); });

        // Row 1 a Controller lane: a press right of "Controller:" chooses controller 7, a
        // favourite listed after the current controller 1.
        WaitUntilKeyboardIn(gGraphicEditorWindow->window);
        Key("k");
        controllerLane = Eventually([] { return PaneKind(1) == kLaneController; });
        POINT type{};
        OnProgramThread([&] {
            SInt16 one = 1;
            std::memcpy(PaneRow(1) + kPaneController, &one, 2);
            gDefaultFavorites[0] |= 0x80;
            gFavoriteControllers = gDefaultFavorites;
            Redraw();
            const Rect f = TitleFieldRect(1, kHeaderLaneTitle, LaneRight());
            type = Screen(f.right - 30, (f.top + f.bottom) / 2);
        });
        ClickAt(type, nullptr);
        chosen = PickPopupItem(type, 1) && Eventually([] {
                     SInt16 c = 0;
                     std::memcpy(&c, PaneRow(1) + kPaneController, 2);
                     return c == 7;
                 });
        // The data lane shows the selection (bar 2) over its background, not bar 1.
        POINT inData{}, outData{};
        long laneBack = 0;
        OnProgramThread([&] {
            const Rect lane = LaneRectOfRow(1, Client());
            const int y = lane.top + (lane.bottom - lane.top) / 3 + 1;
            inData = Screen(TickToViewX(BarToTicks(1)) + 6, y);
            outData = Screen(TickToViewX(BarToTicks(0)) + 6, y);
            laneBack = SchemeRgb(27, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
        });
        dataShaded = WaitUntil([&] { return ScreenPixel(inData.x, inData.y) != laneBack; }, 3000) &&
                     ScreenPixel(outData.x, outData.y) == laneBack;
        OnProgramThread([] { velto::win32::SnapshotWindowPng(gMainWindow, "controller-chosen.png"); });
    });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(filtered);
    EXPECT_TRUE(lyric);
    EXPECT_TRUE(ghostly);
    EXPECT_TRUE(bent);
    EXPECT_TRUE(sysex);
    EXPECT_TRUE(keyScrolled);
    ASSERT_TRUE(added);
    EXPECT_TRUE(shiftSelected);
    EXPECT_TRUE(bothShaded);
    EXPECT_TRUE(plainSelected);
    EXPECT_TRUE(onlyOne);
    EXPECT_TRUE(keyRange);
    EXPECT_TRUE(controllerLane);
    EXPECT_TRUE(chosen);
    EXPECT_TRUE(dataShaded);
}
