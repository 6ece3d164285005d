// Window geometry: scroll bar places, the pane layout, rows and scroll ranges, front windows.

#include "shell/WindowGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editors/conductor/ConductorList.h"
#include "editors/events/EventEditor.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/menu_services.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/tracks/TracksWindow.h"
#include "shell/remote/RemoteWindow.h"
#include "shell/AppGlobals.h"
#include "shell/DrawingUtilities.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/SkinnedControls.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"
#include "midi/MidiMessages.h"
#include "plugins/MixerOperations.h"
#include "plugins/mixer/MixerLayout.h"
#include "plugins/mixer/MixerWindow.h"
#include "shell/FloatingWindows.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

ScrollTarget gScrollTarget;
// Goes up at each call of LayoutEditorPanes, also when there is no window to lay out.
UInt32 gPaneLayouts = 0;
// Slots 0 and 1 stand below the vertical bar, 2 and 3 to the right of the horizontal one; the even
// slots are the minus buttons.
HWND gTracksZoomButtons[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {

constexpr SInt32 kTrackRows = 99;

int BarWidth() { return gScrollBarWidth > 0 ? gScrollBarWidth : 15; }

// Without a window this is an empty rectangle at 0, 0, so callers can do their sums without a test
// of their own.
RECT Client(const WindowRecord* r)
{
    RECT c{0, 0, 0, 0};
    if (r && r->window) GetClientRect(r->window, &c);
    return c;
}

// A missing bar is ignored, so callers need not check. Width and height are raised to at least 1,
// because a very small window makes the callers' subtractions come out at zero or below.
void Place(HWND bar, int x, int y, int w, int h)
{
    if (bar) SetWindowPos(bar, nullptr, x, y, std::max(w, 1), std::max(h, 1), SWP_NOZORDER | SWP_NOACTIVATE);
}

SInt32 CountTrackEvents()
{
    if (!gCurrentTrack) return 0;
    Handle h = gCurrentTrack->events.get();
    if (!h || !*h) return 0;
    const UInt32 bytes = ValidateEventList(reinterpret_cast<UInt8*>(*h), static_cast<UInt32>(GetHandleSize(h)));
    SInt32 n = 0;
    // The walk stops short of the end marker, so the marker is not counted as an event. An event
    // of size 0 ends it too, since `at` would otherwise stand still and the loop would not finish.
    for (UInt32 at = 0; at + kEndMarkerSize < bytes; ++n) {
        const UInt32 size = EventSize(reinterpret_cast<const SeqEvent*>(*h + at));
        if (!size) break;
        at += size;
    }
    return n;
}

SInt32 CountMarkers()
{
    if (!gCurrentSection || !gCurrentSection->markers.get()) return 0;
    Handle h = gCurrentSection->markers.get();
    if (!*h || GetHandleSize(h) < 4) return 0;
    // The list is in host order in memory, like every list the song file swaps on reading.
    UInt32 count = 0;
    std::memcpy(&count, *h, 4);
    // The cap keeps a huge stored count from turning negative in the cast.
    return static_cast<SInt32>(std::min<UInt32>(count, 0x7FFFFFFF));
}

// Sets a list window's vertical range: `count` rows of which `rows` fit.
void UpdateListScroll(WindowRecord* r, SInt32 count, SInt32 rows)
{
    if (!r || !r->window) return;
    // The range can belong to a bar control or to a bar of the window's own frame; a window with
    // neither has nothing to set.
    if (!r->verticalScrollBar && !(GetWindowLongA(r->window, GWL_STYLE) & WS_VSCROLL)) return;
    SetScrollBarPage(r, nullptr, false, std::max<SInt32>(rows, 1));
    SetScrollBarMax(r, nullptr, false, ListScrollLast(count, rows));
}

// Callers may use the window's record and its port without a further null test once this has said
// yes.
bool IsProgramWindow(HWND w)
{
    WindowRecord* r = WindowRecordForWindow(w);
    return r && r->port;
}

}  // namespace

// The highest scroll position, which puts the last row at the bottom of the window: 50 rows of
// which 20 fit give 30. A list that fits whole gives 0.
SInt32 ListScrollLast(SInt32 count, SInt32 rows) { return std::max<SInt32>(0, count - rows); }

// The result is left in the shared gScratchRect, so a caller must copy it before anything else
// writes there. Room is taken off just for bars that are controls, because a frame's own bars
// already lie outside the client area. The right and bottom edges are held at or beyond the left
// and top, so the rectangle does not turn inside out.
void GetWindowContentToScratch(const WindowRecord* record)
{
    const RECT c = Client(record);
    const int right = c.right - (record && record->verticalScrollBar ? BarWidth() : 0);
    const int bottom = c.bottom - (record && record->horizontalScrollBar ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    SetRectLTRB(&gScratchRect, static_cast<short>(c.left), static_cast<short>(c.top), static_cast<short>(std::max<int>(c.left, right)),
                static_cast<short>(std::max<int>(c.top, bottom)));
}

void EventEditorContent() { GetWindowContentToScratch(gEventEditorWindow); }
void SectionEventEditorContent() { GetWindowContentToScratch(gSectionEventWindow); }
void MarkersContent() { GetWindowContentToScratch(gMarkersWindow); }
void RemoteContent() { GetWindowContentToScratch(gRemoteWindow); }
void SectionsContent() { GetWindowContentToScratch(gSectionsWindow); }
void PluginsContent() { GetWindowContentToScratch(gPluginsWindow); }

// Counts whole rows: with content from 0 to 300, a header of 20 and rows of 16, 280 / 16 gives 17,
// and the partly visible row is dropped. A row height of zero or less gives 0 instead of a
// division by zero.
SInt32 VisibleRows(WindowRecord* record, int header, int rowHeight)
{
    if (!record || !record->window || rowHeight <= 0) return 0;
    GetWindowContentToScratch(record);
    const Rect content = gScratchRect;
    int bottom = content.bottom;
    if (gMainWindow && GetParent(record->window) == gMainWindow) {
        // Rows hidden below the frame's client area do not count.
        RECT frame;
        GetClientRect(gMainWindow, &frame);
        POINT corner{0, frame.bottom};
        // Brings the frame's bottom edge into the window's own coordinates. If the window's client
        // area starts 100 pixels down a frame 300 high, the corner comes out at 200, and rows
        // below that are cut off.
        MapWindowPoints(gMainWindow, record->window, &corner, 1);
        bottom = std::min<int>(bottom, corner.y);
    }
    return std::max<SInt32>(0, (bottom - (content.top + header)) / rowHeight);
}

// Each list's rows in the height it draws them.
SInt32 EventEditorVisibleRows() { return VisibleRows(gEventEditorWindow, EventListTop(), EventRowHeight()); }
SInt32 SectionEventEditorVisibleRows()
{
    return VisibleRows(gSectionEventWindow, ConductorHeaderHeight(), ConductorRowHeight());
}
SInt32 RemoteVisibleRows() { return VisibleRows(gRemoteWindow, kRemoteHeaderHeight, kRemoteRowHeight); }
SInt32 MarkersVisibleRows() { return VisibleRows(gMarkersWindow, kMarkersHeaderHeight, kMarkersRowHeight); }

void UpdateEventEditorScroll() { UpdateListScroll(gEventEditorWindow, CountTrackEvents(), EventEditorVisibleRows()); }
void UpdateSectionEventEditorScroll()
{
    UpdateListScroll(gSectionEventWindow, CountConductorListRows(), SectionEventEditorVisibleRows());
}
void UpdateRemoteScroll()
{
    UpdateListScroll(gRemoteWindow, static_cast<SInt32>(RemoteEventCount(CurrentRemoteEventList())), RemoteVisibleRows());
}
void UpdateMarkersScroll() { UpdateListScroll(gMarkersWindow, CountMarkers(), MarkersVisibleRows()); }
void UpdateSectionsScroll()
{
    UpdateListScroll(gSectionsWindow, static_cast<SInt32>(GetSectionSlotCount()), SectionsVisibleRows());
}

SInt32 StripsFittingIn(const Rect& content)
{
    // The strips are laid out for at least the window's least width.
    const int width = std::max<int>(content.right - content.left, kMixerMinimumWidth);
    // The width is capped at 32767 before the cast, since a larger one would not fit in a short.
    return std::max(0, VisibleStripColumns(static_cast<short>(std::min(width, 32767))));
}

SInt32 MixerVisibleStrips()
{
    GetWindowContentToScratch(gMixerWindow);
    return StripsFittingIn(gScratchRect);
}

void UpdateMixerScroll()
{
    if (!gMixerWindow || !gMixerWindow->window) return;
    const SInt32 strips = MixerVisibleStrips();
    const SInt32 last = ListScrollLast(ShownMainStrips(), strips);
    SetScrollBarPage(gMixerWindow, nullptr, true, std::max<SInt32>(1, strips));
    SetScrollBarMax(gMixerWindow, nullptr, true, last);
    // Widening the window or hiding strips lowers the last position, so a position beyond it is
    // pulled back. With 12 strips and 8 fitting the last is 4, and a position of 6 becomes 4.
    if (GetMixerScrollPos() > last) SetMixerScrollPos(last);
}

// Each channel counts as either audio or MIDI, by whether it has an audio driver, so those two add
// up to the total. The plug-in counts overlap them: a hidden audio channel whose first layer goes
// to a plug-in adds one to allAudio and one to allPlugin, and nothing to the shown counts. Layers
// after the first are not looked at.
MixerChannelCounts CountMixerChannelsByKind()
{
    MixerChannelCounts n;
    for (UInt32 i = 0; i < gMainChannelCount && i < MixerRecordCount(); ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        if (!c) continue;
        const bool shown = !c->hidden, audio = GetChannelAudioDriver(c) != nullptr;
        const bool plugin = c->layerPortKind[0] == kPortKindPlugin || c->layerPortKind[0] == kPortKindReWire;
        if (shown) ++n.shown;
        (audio ? n.allAudio : n.allMidi) += 1;
        if (shown) (audio ? n.shownAudio : n.shownMidi) += 1;
        if (plugin) {
            ++n.allPlugin;
            if (shown) ++n.shownPlugin;
        }
    }
    return n;
}

SInt32 TracksHeaderHeight() { return BarWidth() + 1; }

SInt32 CountVisibleTrackRows()
{
    if (!gTracksWindow || !gTracksWindow->window || !IsWindowVisible(gTracksWindow->window)) return 0;
    const RECT c = Client(gTracksWindow);
    // Keeps the division below from meeting a row height of zero.
    const int row = std::max<int>(gTracksRowHeight, 1);
    return std::max<SInt32>(0, (c.bottom - kTracksHeaderHeight - GetSystemMetrics(SM_CYHSCROLL)) / row);
}

// Held to the row count: a scroll position of 90 with 20 rows visible gives 99, not 110.
SInt32 LastVisibleTrackRow() { return std::min<SInt32>(kTrackRows, GetTracksVScroll() + CountVisibleTrackRows()); }

void UpdateTracksScroll()
{
    WindowRecord* r = gTracksWindow;
    if (!r || !r->verticalScrollBar) return;
    const SInt32 rows = CountVisibleTrackRows();
    SetScrollBarPage(r, nullptr, false, std::max<SInt32>(rows, 1));
    // With 30 rows visible the last position is 69. When all 99 fit the maximum is set to 1, not
    // 0, and it is the disabling below that stops the bar.
    SetScrollBarMax(r, nullptr, false, rows >= kTrackRows ? 1 : kTrackRows - rows);
    if (rows > kTrackRows) SetScrollBarValue(r, nullptr, false, 0);
    // The position is read after the reset above. If all rows fit but the position is not 0, the
    // bar stays enabled, so that the user can still scroll back to the top.
    const bool allShown = GetTracksVScroll() == 0 && rows >= kTrackRows;
    EnableScrollBarControl(r, nullptr, false, allShown ? 0 : 1);
}

// Works on the lane that gCurrentLaneRow names, so that has to be set to the wanted row before the
// call.
void UpdatePaneScroll()
{
    HWND bar = PaneScrollBar(gCurrentLaneRow);
    if (!bar || !gGraphicEditorWindow) return;
    const int height = PaneBottom(gCurrentLaneRow) - PaneTop(gCurrentLaneRow) - kPaneTitleHeight;
    // Note lanes scroll through the 132 keys, a key a step; the keys that fit are the page.
    const SInt32 rows = std::max<SInt32>(1, PixelsToPitch(std::max(0, height), gKeyLayout.octaveHeight));
    // With an octave 84 pixels high, a lane of 420 pixels shows 60 keys, so the last position is
    // 72. A lane without notes gets 0 and cannot scroll.
    const SInt32 last = PaneShowsNotes(gCurrentLaneRow) ? std::max<SInt32>(0, 132 - rows) : 0;
    SetScrollBarPage(gGraphicEditorWindow, bar, false, rows);
    SetScrollBarMax(gGraphicEditorWindow, bar, false, last);
}

// Turns a height into keys, where `h` pixels hold an octave of 12. Whole octaves and the remainder
// are converted apart, which keeps the product small for large heights: 100 pixels at 84 an octave
// give 12 + 16 * 12 / 84 = 14. An octave height of zero or less gives 0.
SInt32 PixelsToPitch(SInt32 pixels, SInt32 h)
{
    if (h <= 0) return 0;
    return pixels / h * 12 + (pixels % h) * 12 / h;
}

SInt32 PaneOrigin()
{
    const SInt32 value = std::max<SInt32>(0, GetPaneScrollValue());
    // A note lane's value counts keys down from the top key, whose rows differ in height.
    if (PaneShowsNotes(gCurrentLaneRow)) return KeyOffsetY(131 - std::min<SInt32>(value, 131));
    // The product is taken in 64 bits so that a large scroll value does not overflow. A value of
    // 24 at 84 pixels an octave gives 168.
    return static_cast<SInt32>(static_cast<SInt64>(value) * gKeyLayout.octaveHeight / 12);
}

// For a note lane the result is the number of keys scrolled past from the top, not a key number: a
// value of 10 means that key 121 is the topmost one.
SInt32 PaneTopPitch()
{
    if (PaneShowsNotes(gCurrentLaneRow)) return std::min<SInt32>(std::max<SInt32>(0, GetPaneScrollValue()), 131);
    return PixelsToPitch(PaneOrigin(), gKeyLayout.octaveHeight);
}

SInt32 GetTracksVScroll() { return GetScrollBarValue(gTracksWindow, nullptr, false); }
SInt32 GetTracksHScroll() { return GetScrollBarValue(gTracksWindow, nullptr, true); }
SInt32 GetEventEditorScroll() { return GetScrollBarValue(gEventEditorWindow, nullptr, false); }
SInt32 GetSectionEventEditorScroll() { return GetScrollBarValue(gSectionEventWindow, nullptr, false); }
// Reads the bar of the lane in gCurrentLaneRow, so the answer changes with the current lane.
SInt32 GetPaneScrollValue() { return GetScrollBarValue(gGraphicEditorWindow, PaneScrollBar(gCurrentLaneRow), false); }
// This and the other target functions act on whatever gScrollTarget names at that moment: its
// record, its control and its direction. It has to be filled in before they are called.
SInt32 GetTargetScrollValue()
{
    return GetScrollBarValue(gScrollTarget.record, gScrollTarget.control, gScrollTarget.horizontal);
}
void SetTargetScrollValue(SInt32 position)
{
    SetScrollBarValue(gScrollTarget.record, gScrollTarget.control, gScrollTarget.horizontal, position);
}
SInt32 GetTargetScrollMax() { return GetScrollBarMax(gScrollTarget.record, gScrollTarget.control, gScrollTarget.horizontal); }
void SetTargetScrollRange(SInt32 page, SInt32 last)
{
    SetScrollBarPage(gScrollTarget.record, gScrollTarget.control, gScrollTarget.horizontal, page);
    SetScrollBarMax(gScrollTarget.record, gScrollTarget.control, gScrollTarget.horizontal, last);
}

// Matches the set of pane scroll bars to the lane rows, stacks the panes from the top of the pane
// area downwards, and then places the horizontal bar and the corner box. The row values are
// clamped first, because the loops below index by gLaneRowCount.
void LayoutEditorPanes()
{
    ++gPaneLayouts;
    ClampLaneRows();
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !w->window) return;
    // Every row in use has its bar; bars beyond the rows go.
    for (int i = 0; i < kMaxEditorPanes; ++i) {
        if (i < gLaneRowCount && !gPaneScrollBars[i] && w->port) {
            SetRectLTRB(&gScratchRect, 0, 0, 1, 1);
            // The bar starts as a single pixel; the placing loop below gives it its real size.
            gPaneScrollBars[i] = CreateScrollBarControl(w->port, false);
        } else if (i >= gLaneRowCount && gPaneScrollBars[i]) {
            DestroyControlWindow(gPaneScrollBars[i]);
            // An emptied slot is what lets a later call make a new bar if the row comes back.
            gPaneScrollBars[i] = nullptr;
        }
    }
    const RECT c = Client(w);
    const int bar = BarWidth();
    const int usableBottom = c.bottom - GetSystemMetrics(SM_CYHSCROLL);
    // One above the area, so that the first pane, which starts at previousBottom + 1, lands
    // exactly on its top.
    int previousBottom = PaneAreaTop() - 1;
    for (int i = 0; i < gLaneRowCount; ++i) {
        UInt8* row = PaneRow(i);
        SInt16 top = PaneTop(i);
        // Each pane starts below the one above it and ends above the pane area's bottom.
        if (i == 0 || top <= previousBottom) top = static_cast<SInt16>(previousBottom + 1);
        // The corrected top is stored back in the row, so the layout changes the pane itself and
        // not just its bar. If the pane above ends at 200, a stored top of 190 becomes 201, while
        // a top of 230 stays and leaves a gap.
        std::memcpy(row + kPaneTop, &top, 2);
        // The bottom is held at or below the top, so previousBottom moves down with each pane and
        // the next one cannot climb back over it.
        const int bottom = std::max<int>(top, PaneBottom(i));
        previousBottom = bottom;
        // A collapsed pane, or one that starts beneath the horizontal bar, keeps its place in the
        // stack but has its bar hidden.
        const bool shown = !(row[kPaneFlags] & kPaneCollapsed) && top < usableBottom;
        HWND b = gPaneScrollBars[i];
        if (gSkinnedControls) {
            // Drawn bars close the one-pixel gaps; a data lane's bar stands there without a thumb.
            const int barTop = top - 1, barBottom = std::min(usableBottom, bottom) + 1;
            Place(b, c.right - bar, barTop, bar, barBottom - barTop);
            // A bar of five pixels or less is hidden. Unlike the branch below, a lane without
            // notes keeps its bar here, disabled.
            ShowControl(b, shown && barBottom - barTop > 5);
            EnableScrollBarControl(w, b, false, PaneShowsNotes(i) ? 1 : 0);
        } else {
            // The last pane's bar is a pixel longer than the others, still ending no lower than
            // the horizontal bar's top.
            const int barBottom = std::min(usableBottom, bottom + (i + 1 == gLaneRowCount ? 1 : 0));
            Place(b, c.right - bar, top, bar, barBottom - top);
            ShowWindow(b, shown && PaneShowsNotes(i) && barBottom - top > 5 ? SW_SHOWNA : SW_HIDE);
        }
    }
    if (w->horizontalScrollBar)
        Place(w->horizontalScrollBar, 0, usableBottom, c.right - bar + (gSkinnedControls ? 1 : 0),
              GetSystemMetrics(SM_CYHSCROLL));
    Place(w->sizeGrip, c.right - bar, usableBottom, bar, GetSystemMetrics(SM_CYHSCROLL));
    UpdateSongScrollRange();
    InvalidateRect(w->window, nullptr, FALSE);
}

// Places the bars without setting their ranges; RelayoutWindowScrollBars does both. The graphic
// editor is handed to LayoutEditorPanes, since it has a bar for each pane.
void LayoutWindowScrollBars(WindowRecord* r)
{
    if (!r || !r->window || r->kind == kJukeboxKind) return;
    const RECT c = Client(r);
    const int bar = BarWidth(), hbar = GetSystemMetrics(SM_CYHSCROLL);
    if (r->kind == kGraphicEditorKind) {
        LayoutEditorPanes();
        return;
    }
    if (r->kind == kTracksKind) {
        // Each pair of zoom buttons stands at the end of its bar, two overlapping squares; the
        // drawn look keeps the room even without them.
        const bool rowPair = gTracksZoomButtons[0] && gTracksZoomButtons[1];
        const bool timePair = gTracksZoomButtons[2] && gTracksZoomButtons[3];
        // Two buttons that overlap each other and the bar by a pixel take 2 * bar - 2. With a
        // client height of 400, a horizontal bar of 17 and a bar width of 15, the vertical bar
        // ends at 355 and the buttons start at 354 and 368, so the second ends at 383, right where
        // the horizontal bar begins.
        const int vBottom = c.bottom - hbar - (rowPair || gSkinnedControls ? 2 * bar - 2 : 0);
        Place(r->verticalScrollBar, c.right - bar, kTracksHeaderHeight, bar, vBottom - kTracksHeaderHeight);
        if (rowPair) {
            Place(gTracksZoomButtons[0], c.right - bar, vBottom - 1, bar, bar);
            Place(gTracksZoomButtons[1], c.right - bar, vBottom + bar - 2, bar, bar);
        }
        // The horizontal bar starts at the overview's left edge.
        const int hLeft = TracksColumnEdges()[9] - (gSkinnedControls ? 0 : 1);
        // The same sum along the other axis: the pair fills the room between the horizontal bar
        // and the corner box.
        const int hRight = c.right - bar - (timePair || gSkinnedControls ? 2 * bar - 2 : 0);
        Place(r->horizontalScrollBar, hLeft, c.bottom - hbar, hRight - hLeft, hbar);
        if (timePair) {
            Place(gTracksZoomButtons[2], hRight - 1, c.bottom - hbar, bar, hbar);
            Place(gTracksZoomButtons[3], hRight + bar - 2, c.bottom - hbar, bar, hbar);
        }
        Place(r->sizeGrip, c.right - bar, c.bottom - hbar, bar, hbar);
        return;
    }
    const int top = kListHeaderHeight;
    // The vertical bar starts below the list header and stops above the horizontal bar if the
    // window has one. Place ignores whichever of the two is missing.
    Place(r->verticalScrollBar, c.right - bar, top, bar, c.bottom - top - (r->horizontalScrollBar ? hbar : 0));
    Place(r->horizontalScrollBar, 0, c.bottom - hbar, c.right - bar, hbar);
}

void CreateWindowScrollBars()
{
    // Makes just the bars that do not exist yet, so running it again adds no second bar. It needs
    // the window's port, and it ends by laying out the window and setting its range.
    auto make = [](WindowRecord* r, bool vertical, bool horizontal) {
        if (!r || !r->port) return;
        if (vertical && !r->verticalScrollBar) {
            SetRectLTRB(&gScratchRect, 0, 0, 1, 1);
            r->verticalScrollBar = CreateScrollBarControl(r->port, false);
        }
        if (horizontal && !r->horizontalScrollBar) {
            SetRectLTRB(&gScratchRect, 0, 0, 1, 1);
            r->horizontalScrollBar = CreateScrollBarControl(r->port, true);
        }
        // The control takes the place of a bar the window's template gave it: never both.
        if (r->window) {
            const LONG style = GetWindowLongA(r->window, GWL_STYLE);
            if (vertical && (style & WS_VSCROLL)) ShowScrollBar(r->window, SB_VERT, FALSE);
            if (horizontal && (style & WS_HSCROLL)) ShowScrollBar(r->window, SB_HORZ, FALSE);
        }
        RelayoutWindowScrollBars(r);
    };
    make(gTracksWindow, true, true);
    make(gGraphicEditorWindow, false, true);
    // The Sections window scrolls with its own frame's bar (its template asks for one); its range
    // is set with the others.
    RelayoutWindowScrollBars(gSectionsWindow);
    make(gEventEditorWindow, true, false);
    make(gSectionEventWindow, true, false);
    make(gMarkersWindow, true, false);
    make(gRemoteWindow, true, false);
    make(gMixerWindow, false, true);
}

void CreateCornerBoxes()
{
    // The box where the two bars of the sequence and Tracks windows leave the corner free.
    for (WindowRecord* r : {gGraphicEditorWindow, gTracksWindow}) {
        // A window that already has its box is passed over, so repeated calls do not stack up
        // boxes.
        if (!r || !r->window || r->sizeGrip) continue;
        r->sizeGrip = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SS_GRAYRECT, 0, 0,
                                      BarWidth(), GetSystemMetrics(SM_CYHSCROLL), r->window,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCornerBoxId)), nullptr, nullptr);
        if (gSkinnedControls) UseSkinnedControl(r->sizeGrip, kSkinnedPictureKind, false);
    }
    // The Tracks window's zoom buttons: row height down and up, time zoom out and in.
    if (gTracksWindow && gTracksWindow->window) {
        for (int i = 0; i < 4; ++i) {
            if (gTracksZoomButtons[i]) continue;
            const bool minus = (i & 1) == 0;
            // The control id is kTracksZoomFirstId plus the slot, so the id and the place in
            // gTracksZoomButtons agree. Position and size here are provisional; the layout at the
            // end sets them.
            HWND b = CreateWindowExA(0, "Button", minus ? "-" : "+", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_PUSHBUTTON,
                                     0, 0, 16, 16, gTracksWindow->window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTracksZoomFirstId + i)), nullptr, nullptr);
            // A button that could not be made leaves its slot null, and the next call tries it
            // again.
            if (!b) continue;
            gTracksZoomButtons[i] = b;
            if (minus) SetIconButton(b);
            if (gSkinnedControls) UseSkinnedControl(b, kSkinnedButtonKind, minus);
        }
    }
    // The layout comes after the buttons are made, because the Tracks bars are shortened according
    // to which pairs exist.
    RelayoutWindowScrollBars(gTracksWindow);
    LayoutEditorPanes();
}

// Places the bars, then sets the range that goes with the window's kind. To be used after a change
// of size or content; a kind missing from the switch just gets its bars placed.
void RelayoutWindowScrollBars(WindowRecord* r)
{
    if (!r) return;
    LayoutWindowScrollBars(r);
    switch (r->kind) {
    case kTracksKind: UpdateTracksScroll(); break;
    case kEventEditorKind: UpdateEventEditorScroll(); break;
    case kSectionEventKind: UpdateSectionEventEditorScroll(); break;
    case kMarkersKind: UpdateMarkersScroll(); break;
    case kRemoteKind: UpdateRemoteScroll(); break;
    case kMixerKind: UpdateMixerScroll(); break;
    case kSectionsKind: UpdateSectionsScroll(); break;
    case kGraphicEditorKind: RelayoutAllEditorPanes(); break;
    default: break;
    }
}

// Walks down the stacking order from `from`, itself included, and gives the first visible window
// that has a record and a port. Null when there is none.
GrafPtr FirstVisibleWindow(HWND from, bool withFloating)
{
    for (HWND w = from; w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w) || !IsProgramWindow(w)) continue;
        WindowRecord* r = WindowRecordForWindow(w);
        if (!withFloating && IsFloatingWindow(r)) continue;
        return r->port;
    }
    return nullptr;
}

GrafPtr FrontWindowFrom(bool withFloating)
{
    // With floating windows wanted, the top-level windows stacked above the main frame are tried
    // first, and the walk ends at the frame. The search among the frame's children leaves floating
    // windows out in both cases.
    if (!gMainWindow) return nullptr;
    if (withFloating)
        for (HWND w = GetTopWindow(nullptr); w && w != gMainWindow; w = GetWindow(w, GW_HWNDNEXT))
            if (IsWindowVisible(w) && IsProgramWindow(w)) return WindowRecordForWindow(w)->port;
    return FirstVisibleWindow(GetTopWindow(gMainWindow), false);
}

GrafPtr GetFrontWindow() { return FrontWindowFrom(false); }
WindowRecord* GetFrontWindowRecord() { return WindowRecordForPort(GetFrontWindow()); }

// Finds the frame's child under a screen point and sets `code` to 5 on its border, 3 elsewhere on
// it, or 0 when there is no such window. The search needs frame coordinates, while the border test
// compares screen coordinates.
GrafPtr WindowAtPoint(POINT screen, SInt16* code)
{
    if (code) *code = 0;
    if (!gMainWindow) return nullptr;
    POINT p = screen;
    ScreenToClient(gMainWindow, &p);
    HWND child = ChildWindowFromPointEx(gMainWindow, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
    WindowRecord* r = child ? WindowRecordForWindow(child) : nullptr;
    if (!r || !r->port) return nullptr;
    RECT outer, inner;
    GetWindowRect(child, &outer);
    GetClientRect(child, &inner);
    POINT tl{0, 0}, br{inner.right, inner.bottom};
    ClientToScreen(child, &tl);
    ClientToScreen(child, &br);
    // Above the client area just the thin top edge counts as border. For a window whose top is at
    // 100, client area at 127 and frame thickness 4, a point at 102 gives 5 and one at 115, on the
    // caption, gives 3.
    const bool onBorder = screen.x < tl.x || screen.x >= br.x || screen.y >= br.y ||
                          (screen.y < tl.y && screen.y < outer.top + GetSystemMetrics(SM_CYFRAME));
    if (code) *code = onBorder ? 5 : 3;
    return r->port;
}

void BringWindowToFront(GrafPtr port)
{
    HWND w = PortWindow(port);
    if (!w) return;
    // Enabling has to come before SetFocus, because a disabled window cannot take the keyboard
    // focus.
    EnableWindow(w, TRUE);
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetFocus(w);
}

void ShowWindowRecord(GrafPtr port)
{
    HWND w = PortWindow(port);
    if (!w) return;
    if (gMainWindow && GetParent(w) == gMainWindow) {
        // A window dragged wholly out of the frame's client area comes back to its nearest edge.
        RECT frame, r;
        GetClientRect(gMainWindow, &frame);
        GetWindowRect(w, &r);
        POINT tl{r.left, r.top};
        ScreenToClient(gMainWindow, &tl);
        const int width = r.right - r.left, height = r.bottom - r.top;
        RECT inFrame{tl.x, tl.y, tl.x + width, tl.y + height}, overlap;
        // Both rectangles are in the frame's client coordinates here; a window that overlaps the
        // frame at all stays where it is.
        if (!IntersectRect(&overlap, &inFrame, &frame)) {
            // In a frame 600 high, a window 200 high at 650 is 50 from the bottom edge and 850
            // from the top one, so it goes to 400. One that is out to the side alone keeps its
            // height.
            const int toTop = std::abs(inFrame.bottom - frame.top), toBottom = std::abs(inFrame.top - frame.bottom);
            int y = inFrame.top;
            if (inFrame.bottom <= frame.top || inFrame.top >= frame.bottom)
                y = toTop <= toBottom ? frame.top : frame.bottom - height;
            // The window goes to the frame's left edge whichever side it was lost on, and its top
            // is held inside the frame even when it is taller than the frame.
            SetWindowPos(w, nullptr, frame.left, std::max<int>(frame.top, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ShowWindow(w, SW_SHOWNORMAL);
    if (WindowRecord* r = WindowRecordForWindow(w)) gVisibleWindowMask |= KindBit(r->kind);
    NoteFloatingShown(port, true);
}

// Keeps gFloatingWindowsMask in step as the Transport (1), the keyboard (2) and the Pulsewright
// window (4) are shown or hidden; windows of other kinds leave it alone. Hiding the Transport
// clears its bit even when it is docked, so no stale bit remains. Hiding the keyboard turns a mask
// of 3 into 1.
void NoteFloatingShown(GrafPtr port, bool shown)
{
    WindowRecord* r = WindowRecordForPort(port);
    if (!r) return;
    UInt8 bit = 0;
    // The Transport counts as a floating window only while it floats.
    if (r->kind == kTransportKind && (gTransportFloating || !shown)) bit = 1;
    if (r->kind == kKeyboardKind) bit = 2;
    if (r->kind == kPulsewrightKind) bit = 4;
    if (!bit) return;
    if (shown)
        gFloatingWindowsMask |= bit;
    else
        gFloatingWindowsMask &= static_cast<UInt8>(~bit);
}
