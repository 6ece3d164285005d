/*
 * Shows the current section's markers as rows under a fixed header and turns presses, keys and
 * edit commands into changes of that list. No copy is kept between calls: a handler reads the list
 * afresh, and a row number is simply an index into it. Selection changes are stored directly
 * through ChangeMarkerSelection, while changes to the markers themselves go through
 * EditCurrentMarkers and so become undoable steps. What does last between calls is the playing
 * row, the selection anchor and the last row clicked, all as indexes that must be checked against
 * the list before use. Playback following works once the window has been drawn, since drawing
 * registers the routines for it.
 */
#include "editors/markers/MarkersWindow.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/ChordTable.h"
#include "editors/conductor/ConductorList.h"
#include "editors/markers/MarkerDialogs.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "notation/framework/NotationBridge.h"
#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "shell/DialogHelpers.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"

namespace {

// Scheme colour numbers (see resources/schemes.vres).
constexpr int kHeaderBack = 4, kHeaderText = 24, kListBack = 34, kListAltRow = 35, kListText = 36, kGrid = 38,
              kSelection = 46, kFrame = 73, kDimText = 77;
constexpr SInt16 kPositionLeft = kMarkersLockWidth + 4, kTextLeft = 112;
constexpr SInt16 kOptionsId = 132;

// Window state: the row last clicked (for the second click) and the marker shown as playing.
DWORD gLastClickTime = 0;
// A second click counts as a double click only on this same row; -1 matches no row.
int gLastClickedRow = -1;
// -1 while no marker is in force, which includes the stretch before the first marker.
int gPlayingRow = -1;
short gFont = -1;

WindowRecord* Window() { return gMarkersWindow; }

Rect Client() { return ListWindowClient(Window()); }

// The scroll bar's value is the index of the top row; the floor of 0 keeps it usable as a list
// index.
SInt32 FirstRow() { return std::max<SInt32>(0, GetScrollBarValue(Window(), nullptr, false)); }
SInt32 VisibleRowCount() { return MarkersVisibleRows(); }

void UseFont(bool boldFace)
{
    // The name is a Pascal string: \x0B is its length, 11. The literal is split there because the
    // D of DejaVu would otherwise be read as another hex digit. The font number is looked up once
    // and kept.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(11);
    TextFace(boldFace ? bold : normal);
}

void Fill(const Rect& r, int colour)
{
    SchemeForeColor(colour, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    PaintRect(&r);
}

// Draws one line centred vertically in r. A Pascal string holds at most 255 characters, hence the
// cut. The right edge of r is not used, so long text is not clipped to its column.
void Text(const Rect& r, const std::string& s, int colour, bool boldFace = false)
{
    UseFont(boldFace);
    Str255 t;
    CToPString(s.substr(0, 255).c_str(), t);
    SchemeForeColor(colour);
    FontInfo fi;
    GetFontInfo(&fi);
    // With top 0, bottom 18, ascent 10 and descent 3 the baseline falls at (18 + 10 - 3) / 2 = 12.
    const short baseline = static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2);
    TextMode(srcOr);
    MoveTo(static_cast<short>(r.left + 2), baseline);
    DrawString(t);
}

// A padlock: a shackle over a body, closed when locked, open (the shackle raised to one side)
// when not.
void DrawLock(const Rect& row, bool locked, int colour)
{
    SchemeForeColor(colour);
    const short cx = static_cast<short>(row.left + kMarkersLockWidth / 2), mid = static_cast<short>((row.top + row.bottom) / 2);
    Rect body{static_cast<SInt16>(mid - 1), static_cast<SInt16>(cx - 4), static_cast<SInt16>(mid + 5), static_cast<SInt16>(cx + 4)};
    if (locked) PaintRect(&body);
    else FrameRect(&body);
    const short lift = locked ? 0 : 2;
    MoveTo(static_cast<short>(cx - 2), static_cast<short>(mid - 1 - lift));
    LineTo(static_cast<short>(cx - 2), static_cast<short>(mid - 4 - lift));
    LineTo(static_cast<short>(cx - 1), static_cast<short>(mid - 5 - lift));
    LineTo(static_cast<short>(cx + 1), static_cast<short>(mid - 5 - lift));
    LineTo(static_cast<short>(cx + 2), static_cast<short>(mid - 4 - lift));
    // When closed, both legs end on the body's top edge at mid - 1. When open, the left one ends
    // at mid - 3 and the right one at mid - 4, which gives the raised side.
    LineTo(static_cast<short>(cx + 2), static_cast<short>(mid - 1 - (locked ? 0 : 3)));
}

std::string PositionText(const Marker& m)
{
    return gSmpteDisplay ? ChapterPosition(m, true) : FormatPosition(static_cast<SInt32>(m.tick));
}

// Leaves the painting to the next paint message. The background need not be erased, because
// DrawMarkersWindow fills the whole port itself.
void Invalidate()
{
    if (Window() && Window()->window) InvalidateRect(Window()->window, nullptr, FALSE);
}

// UpdateWindow paints before it returns, so a changed selection shows while RowPress is still in
// its mouse loop.
void RedrawNow()
{
    if (!Window() || !Window()->window) return;
    InvalidateRect(Window()->window, nullptr, FALSE);
    UpdateWindow(Window()->window);
}

// The markers strips of the other windows show the selection too.
void RedrawMarkerViews()
{
    RedrawNow();
    RedrawSequenceWindow();
    RedrawTracksWindow();
}

// Scrolls by the least that brings the row into view and does nothing for a row already shown or
// for -1. With first 10 and 8 rows shown, row 20 sets the bar to 13, making it the bottom row.
// Counting at least one row as shown keeps a very low window from scrolling past the row asked
// for.
void ScrollToRow(int row)
{
    if (row < 0) return;
    const SInt32 first = FirstRow(), shown = std::max<SInt32>(1, VisibleRowCount());
    if (row < first) SetScrollBarValue(Window(), nullptr, false, row);
    else if (row >= first + shown) SetScrollBarValue(Window(), nullptr, false, row - shown + 1);
}

void LocateTo(SInt32 tick)
{
    if (gTransportRunning) StopTransport();
    RefreshEditorWindows(kAllEditorKindsMask, std::max<SInt32>(1, tick));
}

// The last marker at or before the tick, or -1 when the first one lies later. It stops at the
// first later marker, so the list must be in tick order. With ticks 1, 480, 480 and 960, tick 500
// gives row 2, the later of the two at 480.
int RowOfTick(const std::vector<Marker>& markers, SInt32 tick)
{
    int row = -1;
    for (size_t i = 0; i < markers.size() && SInt32(markers[i].tick) <= tick; ++i) row = static_cast<int>(i);
    return row;
}

// Gives true only when the playing row changed, so the window is not repainted for each tick that
// passes within one marker.
bool FollowMarkersPlayback()
{
    WindowRecord* w = Window();
    if (!w || !w->window || !IsWindowRecordVisible(w) || !gCurrentSection) return false;
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return false;
    const int row = RowOfTick(list.markers, gCurrentTick.load());
    if (row == gPlayingRow) return false;
    gPlayingRow = row;
    ScrollToRow(row);
    Invalidate();
    return true;
}

void ResetPlaying()
{
    if (gPlayingRow < 0) return;
    gPlayingRow = -1;
    Invalidate();
}

// Brought to a position (RefreshEditorWindows): the marker in force there comes into view.
void ShowMarkersAt(SInt32 tick)
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return;
    ScrollToRow(RowOfTick(list.markers, tick));
    Invalidate();
}

void RegisterRoutines()
{
    SetWindowFollower(kMarkersKind, FollowMarkersPlayback, ResetPlaying);
    SetShowPositionRoutine(kMarkersKind, ShowMarkersAt);
}

void OptionsPopup()
{
    MarkerList list;
    const bool any = ReadCurrentMarkers(&list) && !list.markers.empty();
    BeginPopupMenu();
    LoadPopupFromStringsAt(kOptionsId, 0, 0);
    // Item numbers start at 1 and the bound stops before the last, so that item stays available
    // even without markers.
    for (int i = 1; i < CountPopupItems(); ++i)
        if (!any) DisablePopupItem(i);
    // The chords go to a score that is open, and only chord markers give chords.
    const bool chords = std::any_of(list.markers.begin(), list.markers.end(), [](const Marker& m) {
        return m.type != marker::kPlain && (m.flags & kChordMarkerFlag);
    });
    if (!chords || !IsScoreReady()) DisablePopupItem(4);
    const Rect box = MarkersOptionsBox();
    POINT at{box.left, box.bottom};
    ClientToScreen(Window()->window, &at);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), -1)) return;
    RunMarkerOption(gPopupChoice);
}

// A Point holds v before h, so y comes first. Outside the window the values lie beyond the client
// area, which RowPress relies on to scroll at the edges.
Point MouseInWindow()
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(Window()->window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

// The ends are inclusive and may come in either order: 5 and 2 select rows 2 to 5. Passing -1 for
// both matches no row and so, without keepOthers, deselects everything.
void SelectRange(std::vector<Marker>& markers, int from, int to, bool keepOthers)
{
    for (int i = 0; i < int(markers.size()); ++i) {
        const bool in = i >= std::min(from, to) && i <= std::max(from, to);
        if (in) markers[size_t(i)].flags |= marker::kSelected;
        else if (!keepOthers) markers[size_t(i)].flags = static_cast<UInt8>(markers[size_t(i)].flags & ~marker::kSelected);
    }
}

// Where a Shift selection starts. It outlives edits that shorten the list, so RowPress checks it
// against the count and falls back to the pressed row.
int gAnchorRow = -1;

// A press on a row: select it (Shift from the anchor), sweep while the button is held with the
// list scrolling at its edges, and locate on a release where the press began.
void RowPress(int row, bool shift)
{
    const int count = [] {
        MarkerList l;
        return ReadCurrentMarkers(&l) ? int(l.markers.size()) : 0;
    }();
    // Past this test there is at least one marker, which the clamp to count - 1 below needs for a
    // valid range.
    if (row >= count) return;
    if (!shift || gAnchorRow < 0 || gAnchorRow >= count) gAnchorRow = row;
    const int anchor = gAnchorRow;
    ChangeMarkerSelection([&](std::vector<Marker>& ms) { SelectRange(ms, anchor, row, false); });
    int last = row;
    bool dragged = false;
    int pause = 30;
    while (IsMouseStillDown()) {
        const Point m = MouseInWindow();
        const SInt32 top = FirstRow(), shown = VisibleRowCount();
        bool scrolled = false;
        if (m.v < kMarkersHeaderHeight && top > 0) {
            SetScrollBarValue(Window(), nullptr, false, top - 1);
            scrolled = true;
        } else if (m.v >= Client().bottom && top + shown < count) {
            SetScrollBarValue(Window(), nullptr, false, top + 1);
            scrolled = true;
        }
        // Worked out after any scrolling, from the new top row, so the selection grows with the
        // list even when the pointer rests beyond an edge.
        const int at = static_cast<int>(
            std::clamp<SInt32>(FirstRow() + (m.v - kMarkersHeaderHeight) / kMarkersRowHeight, 0, count - 1));
        if (at != last) {
            dragged = true;
            last = at;
            // The range is rebuilt from the fixed anchor each time, so sweeping back towards it
            // deselects the rows left behind.
            ChangeMarkerSelection([&](std::vector<Marker>& ms) { SelectRange(ms, anchor, at, false); });
        }
        // The edges scroll the faster the longer the pointer stays there.
        if (scrolled) {
            // The waits while scrolling run 150, 75, 35, 15 and then 5 ms, as pause halves from 30
            // through 15, 7 and 3 to 1. A pass that does not scroll starts the series again.
            Sleep(static_cast<DWORD>(pause * 5));
            pause = std::max(1, pause / 2);
        } else {
            pause = 30;
            Sleep(10);
        }
    }
    // dragged stays set once the pointer has reached another row, so sweeping away and back does
    // not locate.
    if (dragged || shift) return;
    MarkerList list;
    if (ReadCurrentMarkers(&list) && size_t(row) < list.markers.size()) LocateTo(SInt32(list.markers[size_t(row)].tick));
}

void ToggleLock(int row)
{
    EditCurrentMarkers([row](MarkerList& list) {
        if (row < 0 || size_t(row) >= list.markers.size()) return false;
        Marker& m = list.markers[size_t(row)];
        // A plain record has no flag byte: locking makes it a named marker first.
        if (m.type == marker::kPlain) m.type = marker::kMarker;
        m.flags ^= marker::kLocked;
        // The stored time must match the tick before the edit ends: EditCurrentMarkers then places
        // locked markers by their time, and an outdated one would move the marker as it is locked.
        m.time = MarkerTimeOfTick(SInt32(m.tick));
        return true;
    });
}

}  // namespace

// The tick at which commands act: the running position during playback, otherwise the resting play
// position, and never below 1, the lowest tick a marker may have.
SInt32 MarkerCommandTick() { return std::max<SInt32>(1, gTransportRunning ? gCurrentTick.load() : SInt32(gPlayPosition.tick)); }

// The box is 70 wide and its right edge never falls below 112 + 130 = 242, so its left edge stays
// at 172 or more. In a narrower window it runs off the right side instead of covering the title.
Rect MarkersOptionsBox()
{
    // At the header's right end, clear of the column titles.
    const SInt16 right = std::max<SInt16>(static_cast<SInt16>(kTextLeft + 130), static_cast<SInt16>(Client().right - 4));
    return Rect{3, static_cast<SInt16>(right - 70), static_cast<SInt16>(kMarkersHeaderHeight - 4), right};
}

// Gives -1 for the header but sets no upper limit: a press below the last row gives an index past
// the list, which the caller must check.
int MarkersRowAt(Point p)
{
    if (p.v < kMarkersHeaderHeight) return -1;
    return static_cast<int>(FirstRow() + (p.v - kMarkersHeaderHeight) / kMarkersRowHeight);
}

void DrawMarkersWindow(GrafPtr port)
{
    RegisterRoutines();
    Rect all;
    GetPortBounds(port, &all);
    Fill(all, kListBack);
    const Rect c = Client();
    // The header: the Options box, then the column titles.
    Fill(Rect{c.top, c.left, static_cast<SInt16>(c.top + kMarkersHeaderHeight), c.right}, kHeaderBack);
    const Rect box = MarkersOptionsBox();
    Fill(box, kListBack);
    SchemeForeColor(kFrame);
    FrameRect(&box);
    Text(Rect{box.top, static_cast<SInt16>(box.left + 4), box.bottom, box.right}, "Options", kHeaderText, true);
    // The pop-up's mark: a small triangle pointing down.
    for (short i = 0; i < 4; ++i) {
        // Each line is two shorter than the one above: from right - 14 to right - 8 at first, down
        // to the single point right - 11 when i is 3.
        MoveTo(static_cast<short>(box.right - 14 + i), static_cast<short>(box.top + 8 + i));
        LineTo(static_cast<short>(box.right - 8 - i), static_cast<short>(box.top + 8 + i));
    }
    Text(Rect{c.top, kPositionLeft, static_cast<SInt16>(c.top + kMarkersHeaderHeight), kTextLeft}, "Position", kDimText, true);
    Text(Rect{c.top, kTextLeft, static_cast<SInt16>(c.top + kMarkersHeaderHeight), box.left}, "Marker", kDimText, true);
    SchemeForeColor(kFrame);
    MoveTo(c.left, static_cast<short>(c.top + kMarkersHeaderHeight - 1));
    LineTo(c.right, static_cast<short>(c.top + kMarkersHeaderHeight - 1));
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) {
        Text(Rect{static_cast<SInt16>(kMarkersHeaderHeight), 8, static_cast<SInt16>(kMarkersHeaderHeight + kMarkersRowHeight), c.right},
             "The marker list is damaged.", kDimText);
        return;
    }
    // One row more than fits is drawn, so that a row partly visible at the bottom is not left
    // blank.
    const SInt32 first = FirstRow(), last = std::min<SInt32>(SInt32(list.markers.size()), first + VisibleRowCount() + 1);
    for (SInt32 i = first; i < last; ++i) {
        const Marker& m = list.markers[size_t(i)];
        const SInt16 top = static_cast<SInt16>(kMarkersHeaderHeight + (i - first) * kMarkersRowHeight);
        const Rect row{top, c.left, static_cast<SInt16>(top + kMarkersRowHeight), c.right};
        // Striping goes by list index, not by place on screen, so a row keeps its shade while
        // scrolling.
        if (m.selected()) Fill(row, kSelection);
        else if (i & 1) Fill(row, kListAltRow);
        SchemeForeColor(kGrid);
        MoveTo(row.left, static_cast<short>(row.bottom - 1));
        LineTo(row.right, static_cast<short>(row.bottom - 1));
        if (m.type != marker::kPlain) DrawLock(row, m.locked(), m.locked() ? kListText : kDimText);
        // gPlayingRow can still name a row when the transport has stopped, so both are tested
        // before the text turns bold.
        const bool playing = i == gPlayingRow && gTransportRunning;
        Text(Rect{row.top, kPositionLeft, row.bottom, kTextLeft}, PositionText(m), kListText, playing);
        Text(Rect{row.top, kTextLeft, row.bottom, row.right}, MarkerRowText(m), kListText, playing);
    }
}

void MarkersWindowClick(EventRecord* event)
{
    WindowRecord* w = Window();
    if (!w || !w->window || !event || !gCurrentSection) return;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(w->window, &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    if (p.v < kMarkersHeaderHeight) {
        const Rect box = MarkersOptionsBox();
        if (PtInRect(p, &box)) OptionsPopup();
        return;
    }
    const int row = MarkersRowAt(p);
    MarkerList list;
    if (!ReadCurrentMarkers(&list) || row < 0 || size_t(row) >= list.markers.size()) {
        // A press below the rows deselects them all.
        ChangeMarkerSelection([](std::vector<Marker>& ms) { SelectRange(ms, -1, -1, false); });
        return;
    }
    // IsDoubleClick comes first so that it runs for every press on a row, even when the row
    // differs from the last one.
    const bool twice = IsDoubleClick(&gLastClickTime) && gLastClickedRow == row;
    gLastClickedRow = row;
    // Tested before the double click, so two quick presses here toggle the lock twice and open no
    // dialog. A plain marker shows no padlock, but a press here still converts and locks it.
    if (p.h < kMarkersLockWidth) {
        ToggleLock(row);
        return;
    }
    if (twice) {
        gLastClickTime = 0;
        RunMarkerDialog(size_t(row));
        return;
    }
    RowPress(row, (event->modifiers & shiftKey) != 0);
}

bool MarkersWindowKey(UInt8 ch)
{
    // Backspace (8) and Delete (127) both clear the selection. The 8 passed on below is the Clear
    // command's number, not the key code.
    if (ch != 8 && ch != 127) return false;
    MarkersEditCommand(8);
    return true;
}

// For changes to the selected flag only: the list is stored as it stands, with no undo step, no
// sorting and no update of stored times. If it cannot be read or stored, nothing is redrawn.
void ChangeMarkerSelection(const std::function<void(std::vector<Marker>&)>& change)
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return;
    change(list.markers);
    if (StoreCurrentMarkers(list) != noErr) return;
    RedrawMarkerViews();
}

// The selection change leaves ticks and order alone, so the tick in the copy read beforehand is
// still right for locating. This window may be closed, hence the test before scrolling.
void MarkerClick(size_t n, bool twice)
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list) || n >= list.markers.size()) return;
    if (twice) {
        RunMarkerDialog(n);
        return;
    }
    ChangeMarkerSelection([n](std::vector<Marker>& ms) { SelectRange(ms, int(n), int(n), false); });
    if (Window() && Window()->window) ScrollToRow(int(n));
    LocateTo(SInt32(list.markers[n].tick));
}

bool MarkersEditCommand(SInt16 item)
{
    enum : SInt16 { kCut = 4, kCopy = 5, kPaste = 7, kClear = 8, kSelectAll = 26 };
    MarkerList list;
    // With an unreadable list the five marker commands still count as handled but do nothing;
    // other items are passed back as false.
    if (!ReadCurrentMarkers(&list)) return item == kCut || item == kCopy || item == kPaste || item == kClear || item == kSelectAll;
    const bool anySelected = std::any_of(list.markers.begin(), list.markers.end(), [](const Marker& m) { return m.selected(); });
    switch (item) {
    case kCopy:
    case kCut:
        if (!anySelected) {
            SoundBeep(1);
            return true;
        }
        gMarkerClipboard = CopySelectedMarkers(list.markers);
        if (item == kCopy) return true;
        [[fallthrough]];
    case kClear:
        // Without a selection the edit gives false, so Clear then changes nothing and leaves no
        // undo step.
        EditCurrentMarkers([](MarkerList& live) { return DeleteSelectedMarkers(live.markers, nullptr) > 0; });
        return true;
    case kPaste: {
        if (gMarkerClipboard.markers.empty()) {
            SoundBeep(1);
            return true;
        }
        const UInt32 at = static_cast<UInt32>(MarkerCommandTick());
        size_t first = 0;
        if (EditCurrentMarkers([&](MarkerList& live) {
                PasteMarkers(live.markers, gMarkerClipboard, at);
                return true;
            })) {
            MarkerList now;
            // The index PasteMarkers gives may no longer hold, since the edit afterwards sorts the
            // list and moves locked markers to their times. Pasting leaves only the new markers
            // selected, so the first selected one is the row to show.
            if (ReadCurrentMarkers(&now))
                for (first = 0; first < now.markers.size() && !now.markers[first].selected(); ++first) {}
            ScrollToRow(int(first));
        }
        return true;
    }
    case kSelectAll:
        ChangeMarkerSelection([](std::vector<Marker>& ms) { SelectRange(ms, 0, int(ms.size()) - 1, false); });
        return true;
    default: return false;
    }
}
