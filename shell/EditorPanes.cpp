// The sequence window's editor panes: creating, activating, removing and sharing the height.

#include "shell/EditorPanes.h"

#include <algorithm>
#include <cstring>

#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/SongRefresh.h"
#include "shell/AppGlobals.h"
#include "shell/DrawingUtilities.h"
#include "shell/IntegerMath.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/SongModel.h"

// Keeps the table of stacked editor panes and the scroll bars that go with it. Each pane is a byte
// row in gLaneRows, with its scroll bar at the same index in gPaneScrollBars, so the two must be
// changed together. Only tops are stored; a bottom follows from the next pane's top or from the
// window. Most work goes to the current pane: SelectEditorPane sets just the index, while
// ActivateEditorPane also brings the track, controller and scroll bar along.
SInt16 gLaneController = 0;
HWND gPaneScrollBars[kMaxEditorPanes] = {};

namespace {

// A pane is never shorter than its title strip and a few rows.
constexpr int kMinPaneHeight = kPaneTitleHeight + 12;

SInt16 ReadS16(const UInt8* p)
{
    // A row is plain bytes, so the value is copied out and no alignment is assumed.
    SInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}

void WriteS16(UInt8* p, SInt16 v) { std::memcpy(p, &v, 2); }

int ClientBottom()
{
    RECT c{0, 0, 0, 0};
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) GetClientRect(gGraphicEditorWindow->window, &c);
    return c.bottom;
}

}  // namespace

HWND PaneScrollBar(int index) { return gPaneScrollBars[std::clamp(index, 0, kMaxEditorPanes - 1)]; }

void ClampLaneRows()
{
    if (gLaneRowCount > kMaxEditorPanes) gLaneRowCount = kMaxEditorPanes;
    if (gCurrentLaneRow >= std::max<int>(gLaneRowCount, 1)) gCurrentLaneRow = 0;
}

// The index is held to the table, so a wrong one reaches the first or last row and never memory
// outside it.
UInt8* PaneRow(int index) { return gLaneRows + kPaneRowSize * std::clamp(index, 0, kMaxEditorPanes - 1); }
SInt16 PaneTop(int index) { return ReadS16(PaneRow(index) + kPaneTop); }
UInt8 PaneKind(int index) { return PaneRow(index)[kPaneKind]; }

bool PaneShowsNotes(int index)
{
    const UInt8 k = PaneKind(index);
    return k == 0 || k == 1 || k == 16 || k == 17;
}

int PaneAreaTop() { return LanesTop(); }
// The window's horizontal scroll bar takes up the strip below the panes.
int PaneAreaBottom() { return ClientBottom() - GetSystemMetrics(SM_CYHSCROLL); }

SInt16 PaneBottom(int index)
{
    const int count = std::min<int>(gLaneRowCount, kMaxEditorPanes);
    if (index + 1 < count) return static_cast<SInt16>(PaneTop(index + 1) - 1);
    return static_cast<SInt16>(PaneAreaBottom());
}

void AddEditorPane(HWND scrollBar, SInt16 top, UInt8 track)
{
    const int n = gLaneRowCount;
    // With a full table the bar is not taken over, so a caller has to check the count before
    // making one, as CreateEditorPane does.
    if (n >= kMaxEditorPanes) return;
    // Row 0 and row 1 carry the count and the current row; the rest of a new row is zero.
    UInt8* row = PaneRow(n);
    const UInt8 saved = row[kPaneTableByte];
    std::memset(row, 0, kPaneRowSize);
    row[kPaneTableByte] = saved;
    WriteS16(row + kPaneTop, top);
    row[kPaneTrack] = track;
    row[kPaneCreated] = 255;
    WriteS16(row + kPaneController, gLaneController);
    gPaneScrollBars[n] = scrollBar;
    // The count goes up before the selection; otherwise SelectEditorPane would hold the new index
    // n to n - 1.
    gLaneRowCount = static_cast<UInt8>(n + 1);
    SelectEditorPane(n);
}

void CreateEditorPane(SInt16 top, bool relayout, UInt8 track)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !w->port || gLaneRowCount >= kMaxEditorPanes) return;
    RECT c;
    GetClientRect(w->window, &c);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    SetRectLTRB(&gScratchRect, static_cast<short>(c.right - bar), top, static_cast<short>(c.right),
                static_cast<short>(std::max<int>(top + 1, c.bottom - bar)));
    AddEditorPane(CreateScrollBarControl(w->port, false), top, track);
    if (relayout) {
        LayoutEditorPanes();
        InvalidateRect(w->window, nullptr, FALSE);
    }
    ActivateEditorPane(gCurrentLaneRow);
}

void SelectEditorPane(int index)
{
    // At least one row is assumed, so the upper limit of the clamp cannot fall below 0.
    if (gLaneRowCount < 1) gLaneRowCount = 1;
    gCurrentLaneRow = static_cast<UInt8>(std::clamp(index, 0, gLaneRowCount - 1));
}

void SelectPaneTrackPosition()
{
    if (gCurrentSection) SelectTrackNumber(CurrentPaneTrack());
}

UInt8 CurrentPaneTrack() { return PaneRow(gCurrentLaneRow)[kPaneTrack]; }

void ActivateEditorPane(int index)
{
    SelectEditorPane(index);
    SelectPaneTrackPosition();
    gLaneController = static_cast<SInt16>(ReadS16(PaneRow(gCurrentLaneRow) + kPaneController) + 1);
    SyncPaneScrollToTrack();
}

void SyncPaneScrollToTrack()
{
    UInt8* row = PaneRow(gCurrentLaneRow);
    if (row[kPaneFlags] & kPaneKeepsScroll) return;
    HWND bar = PaneScrollBar(gCurrentLaneRow);
    if (!bar || !gCurrentTrack) return;
    SInt32 note = gCurrentTrack->noteRow;
    const SInt32 maximum = GetScrollBarMax(gGraphicEditorWindow, bar, false);
    // A note row above 127 is replaced by the middle of the bar's range and stored in the track:
    // 200 with a maximum of 90 becomes 45. With a maximum of 0 it stays, and the bar is not set.
    if (note > 127 && maximum != 0) {
        note = maximum / 2;
        gCurrentTrack->noteRow = static_cast<UInt8>(note);
    }
    if (note <= maximum) SetScrollBarValue(gGraphicEditorWindow, bar, false, note);
    UpdatePaneScroll();
}

void RelayoutAllEditorPanes()
{
    ClampLaneRows();
    // An empty table must stay empty: the walk ends in SelectEditorPane, which would raise the
    // count to 1.
    if (gLaneRowCount == 0) return;
    ForEachEditorPane([](int, UInt8*, void*) { UpdatePaneScroll(); }, nullptr);
    SelectPaneTrackPosition();
}

namespace {

// Visits the panes until `visit` gives true; the pane and track current before come back.
template <typename F> int WalkPanes(F visit)
{
    ClampLaneRows();
    const int current = gCurrentLaneRow;
    const UInt32 track = gCurrentTrackNumber;
    int found = -1;
    // The count is read anew for each step, so the walk still ends correctly when a visit changes
    // the number of panes.
    for (int i = 0; i < gLaneRowCount && found < 0; ++i) {
        SelectEditorPane(i);
        if (visit(i)) found = i;
    }
    SelectEditorPane(current);
    // The walk itself selects only panes, so the track needs restoring only when a visit has
    // changed it.
    if (gCurrentSection && gCurrentTrackNumber != track) SelectTrackNumber(track);
    return found;
}

}  // namespace

void ForEachEditorPane(void (*proc)(int index, UInt8* row, void* context), void* context)
{
    if (!proc) return;
    // Cleared first so that an earlier stop does not end this walk; the flag is looked at after
    // each call, so the first pane is always visited.
    gStopFlag = 0;
    WalkPanes([&](int i) {
        proc(i, PaneRow(i), context);
        return gStopFlag != 0;
    });
}

int ForEachEditorPaneUntil(bool (*proc)(int index, UInt8* row, void* context), void* context)
{
    return proc ? WalkPanes([&](int i) { return proc(i, PaneRow(i), context); }) : -1;
}

void RemoveEditorPane(int index)
{
    const int n = gLaneRowCount;
    // The last remaining pane cannot be removed.
    if (index < 0 || index >= n || n <= 1) return;
    DestroyControlWindow(gPaneScrollBars[index]);
    // Byte 13 of the first two rows belongs to the table, not to a pane. Removing pane 0 or 1
    // moves other rows over them, so both values are saved here and written back after the move.
    const UInt8 count = gLaneRows[13], current = gLaneRows[kPaneRowSize + 13];
    std::memmove(PaneRow(index), PaneRow(index + 1), static_cast<size_t>(kPaneRowSize * (kMaxEditorPanes - 1 - index)));
    std::memset(PaneRow(kMaxEditorPanes - 1), 0, kPaneRowSize);
    std::move(gPaneScrollBars + index + 1, gPaneScrollBars + kMaxEditorPanes, gPaneScrollBars + index);
    gPaneScrollBars[kMaxEditorPanes - 1] = nullptr;
    gLaneRows[13] = static_cast<UInt8>(count - 1);
    gLaneRows[kPaneRowSize + 13] = current;
    // The first pane starts the pane area.
    WriteS16(PaneRow(0) + kPaneTop, static_cast<SInt16>(PaneAreaTop()));
    // Panes behind the removed one move up by one, and the current index with them. If the current
    // pane itself goes, its successor takes over: removing pane 2 of 3 while current leaves 2,
    // which SelectEditorPane holds to 1.
    int keep = current > index ? current - 1 : current;
    SelectEditorPane(keep);
    LayoutEditorPanes();
    ActivateEditorPane(gCurrentLaneRow);
}

void DistributePaneHeights()
{
    const int n = gLaneRowCount;
    if (n < 1) return;
    // In a very low window, or without one, the area's bottom can lie above its top; the height is
    // then 0 and all panes get the same top.
    const int top = PaneAreaTop(), height = std::max(0, PaneAreaBottom() - top);
    // Each top is worked out from the whole height, so rounding does not add up from pane to pane:
    // height 300 with 3 panes gives offsets 0, 100 and 200.
    for (int i = 0; i < n; ++i) WriteS16(PaneRow(i) + kPaneTop, static_cast<SInt16>(top + MulDivRound(height, i, n)));
}

void MovePaneBorder(int index, int top)
{
    if (index < 1 || index >= gLaneRowCount) return;
    const int low = PaneTop(index - 1) + kMinPaneHeight;
    // Bottoms are inclusive, hence the + 1: the pane below keeps exactly the minimum height at
    // this limit. When both panes cannot have that height, the border stays where it is.
    const int high = PaneBottom(index) - kMinPaneHeight + 1;
    if (high < low) return;
    WriteS16(PaneRow(index) + kPaneTop, static_cast<SInt16>(std::clamp(top, low, high)));
    LayoutEditorPanes();
}

int FindEditorPaneOfKind(UInt8 kind)
{
    // The lambda captures nothing, as a plain function pointer is needed; the kind travels through
    // the context pointer instead.
    return ForEachEditorPaneUntil([](int i, UInt8*, void* k) { return PaneKind(i) == *static_cast<UInt8*>(k); }, &kind);
}

SInt32 GetCurrentPaneScroll()
{
    return gGraphicEditorWindow ? GetScrollBarValue(gGraphicEditorWindow, nullptr, true) : 0;
}

bool ScrollCurrentPaneBy(SInt32 delta)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || delta == 0) return false;
    const SInt32 value = GetCurrentPaneScroll();
    const SInt32 next = static_cast<SInt32>(
        std::clamp<SInt64>(SInt64(value) + delta, 0, std::max<SInt32>(0, GetScrollBarMax(w, nullptr, true))));
    if (next == value) return false;
    SetScrollBarValue(w, nullptr, true, next);
    SyncOriginToScroll();
    RedrawSequenceWindow();
    return true;
}

bool ScrollCurrentPaneByAndSave(SInt32 delta)
{
    const bool moved = ScrollCurrentPaneBy(delta);
    // The value is read back from the scroll bar, so what is saved is the position after clamping
    // and not the requested one.
    if (moved && gCurrentSection) gCurrentSection->paneScroll = GetCurrentPaneScroll();
    return moved;
}
