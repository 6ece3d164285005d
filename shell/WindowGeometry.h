#pragma once
// The geometry the windows share: where their scroll bars go, how the sequence window's editor
// panes stack, how many rows the list windows show and what their scroll ranges are, which
// window is in front, which lies under a point, and showing and bringing windows forward.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct WindowRecord;

// The list windows' rows and header strips (the Sections, Event Editor, Section Event Editor,
// Markers and Remote Control windows draw with these).
constexpr int kListRowHeight = 22;
constexpr int kListHeaderHeight = 24;
// The title strip of each of the sequence window's panes.
constexpr int kPaneTitleHeight = 18;

// The bar being dragged, for scrolling code that works on it.
struct ScrollTarget {
    WindowRecord* record = nullptr;
    HWND control = nullptr;
    bool horizontal = false;
};
extern ScrollTarget gScrollTarget;
// How often the panes were laid out (the layouts run from many places).
extern UInt32 gPaneLayouts;

// Layout.
void LayoutEditorPanes();
void LayoutWindowScrollBars(WindowRecord* record);
// Makes the scroll bar controls of the windows that scroll (once; later calls lay them out).
void CreateWindowScrollBars();
// Gives the sequence and Tracks windows their corner box (child id 12) and the Tracks window
// its four zoom buttons (ids 708 to 711: "-" and "+" of the row height, then of the time zoom),
// native or program-drawn by the scheme (once; later calls lay them out).
void CreateCornerBoxes();
constexpr int kCornerBoxId = 12;
constexpr int kTracksZoomFirstId = 708;
extern HWND gTracksZoomButtons[4];
// Lays a window out again after its size or content changed: its bars and their ranges.
void RelayoutWindowScrollBars(WindowRecord* record);

// Rows and scroll ranges. A list of `count` rows of which `rows` fit scrolls to count - rows
// (never below 0) with a page of `rows`.
SInt32 ListScrollLast(SInt32 count, SInt32 rows);
void UpdateEventEditorScroll();
void UpdateSectionEventEditorScroll();
void UpdateRemoteScroll();
void UpdateMarkersScroll();
void UpdateSectionsScroll();
void UpdateTracksScroll();
void UpdatePaneScroll();
// Rows of `rowHeight` between the content's top + header and the lower of the content's bottom
// and the frame's client bottom; never negative.
SInt32 VisibleRows(WindowRecord* record, int header, int rowHeight = kListRowHeight);
SInt32 CountVisibleTrackRows();
SInt32 LastVisibleTrackRow();
SInt32 TracksHeaderHeight();
SInt32 GetTracksVScroll();
SInt32 GetTracksHScroll();
SInt32 GetEventEditorScroll();
SInt32 GetSectionEventEditorScroll();
SInt32 GetPaneScrollValue();
SInt32 GetTargetScrollValue();
void SetTargetScrollValue(SInt32 position);
SInt32 GetTargetScrollMax();
void SetTargetScrollRange(SInt32 page, SInt32 last);
// With note rows of height h: pixels / h * 12 + (pixels mod h) * 12 / h.
SInt32 PixelsToPitch(SInt32 pixels, SInt32 rowHeight);

// Front windows and hit tests.
GrafPtr FirstVisibleWindow(HWND from, bool withFloating);
GrafPtr FrontWindowFrom(bool withFloating);
GrafPtr GetFrontWindow();
WindowRecord* GetFrontWindowRecord();
// The program window under a screen point and where: 5 on its border, 3 inside, 0 nothing.
GrafPtr WindowAtPoint(POINT screen, SInt16* code);
void BringWindowToFront(GrafPtr port);
void ShowWindowRecord(GrafPtr port);
void NoteFloatingShown(GrafPtr port, bool shown);
