#pragma once
// The sequence window's editor panes: one 44-byte lane row each (at most 16), stacked down the
// window, each with a vertical scroll bar at the window's right edge. Creating a pane, making
// one current and keeping its scroll bar in step with its track.

#include <cstddef>

#include "editors/edit_services.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

constexpr int kMaxEditorPanes = 16;

// A pane's row as the lane-row table and the song file keep it (host order in memory).
struct EditorPaneEntry {
    SInt16 top;           // the pane's top in the window
    UInt8 unused2[4];
    UInt8 track;          // the track shown in the pane
    UInt8 drawStale;      // set when the lane's drawn rows must be made again
    UInt8 drawCache[4];
    UInt8 unused12;
    UInt8 tableByte;      // the first row keeps the pane count here, the second the current pane
    UInt8 kind;           // the lane kind
    UInt8 created;        // 255 once the pane was made
    UInt8 unused16[2];
    UInt8 flags;          // kPaneCollapsed, kPaneKeepsScroll
    UInt8 unused19[3];
    SInt16 controller;    // the controller whose name list the pane uses
    UInt8 unused24[8];
    UInt32 scrollBarSlot;  // the file's slot for the bar; the program keeps its bars in gPaneScrollBars
    UInt8 unused36[8];
};
static_assert(sizeof(EditorPaneEntry) == 44);

constexpr int kPaneRowSize = sizeof(EditorPaneEntry);
// Offsets in a row.
constexpr int kPaneTop = offsetof(EditorPaneEntry, top), kPaneTrack = offsetof(EditorPaneEntry, track),
              kPaneKind = offsetof(EditorPaneEntry, kind), kPaneCreated = offsetof(EditorPaneEntry, created),
              kPaneFlags = offsetof(EditorPaneEntry, flags), kPaneController = offsetof(EditorPaneEntry, controller);
constexpr int kPaneTableByte = offsetof(EditorPaneEntry, tableByte);
static_assert(kPaneTop == 0 && kPaneTrack == 6 && kPaneTableByte == 13 && kPaneKind == 14 && kPaneCreated == 15);
static_assert(kPaneFlags == 18 && kPaneController == 22 && offsetof(EditorPaneEntry, scrollBarSlot) == 32);
constexpr UInt8 kPaneKeepsScroll = 0x02;  // flag: the scroll bar does not follow the track
constexpr UInt8 kPaneCollapsed = 0x01;

// The row count and the current row live in the table's first two rows (as they are saved).
inline UInt8& gLaneRowCount = gLaneRows[kPaneTableByte];
inline UInt8& gCurrentLaneRow = gLaneRows[kPaneRowSize + kPaneTableByte];
// The lane controller of the current pane plus one.
extern SInt16 gLaneController;
// Each pane's scroll bar control (a row keeps no window handle of its own: rows are saved).
extern HWND gPaneScrollBars[kMaxEditorPanes];
// The scroll bar of pane `index`, held to the table.
HWND PaneScrollBar(int index);
// Lane rows come from songs and sections: a count beyond the table is held to 16 panes and the
// current row to one of them.
void ClampLaneRows();

UInt8* PaneRow(int index);
SInt16 PaneTop(int index);
// A pane reaches down to the next pane's top, the last one to the bottom of the pane area.
SInt16 PaneBottom(int index);
UInt8 PaneKind(int index);
bool PaneShowsNotes(int index);  // the note and drum lane kinds 0, 1, 16 and 17

void CreateEditorPane(SInt16 top, bool relayout, UInt8 track);
void AddEditorPane(HWND scrollBar, SInt16 top, UInt8 track);
void ActivateEditorPane(int index);
void SelectEditorPane(int index);
void SelectPaneTrackPosition();
void RelayoutAllEditorPanes();
void SyncPaneScrollToTrack();
UInt8 CurrentPaneTrack();
// Removes a pane and its scroll bar; the current pane stays within the count.
void RemoveEditorPane(int index);
// Shares the pane area evenly among the panes.
void DistributePaneHeights();
// Moves the border above pane `index` (not the first) to `top`, within its neighbours.
void MovePaneBorder(int index, int top);
// The top and bottom of the pane area in the sequence window.
int PaneAreaTop();
int PaneAreaBottom();

// Makes each pane current in turn and hands the procedure its index and row; stops once the song's
// stop flag is set (`ForEachEditorPaneUntil`: at the first procedure that gives true, whose
// index it gives, -1 when none did). The current pane and track are restored afterwards.
void ForEachEditorPane(void (*proc)(int index, UInt8* row, void* context), void* context);
int ForEachEditorPaneUntil(bool (*proc)(int index, UInt8* row, void* context), void* context);
// The first pane showing a lane kind, or -1.
int FindEditorPaneOfKind(UInt8 kind);
// The sequence window's horizontal scroll value (in the editor's scroll unit), held by its
// horizontal scroll bar.
SInt32 GetCurrentPaneScroll();
// Moves the horizontal scroll value by `delta` within the bar's range, brings the view's origin
// along and redraws; false when the value stays. `...AndSave` also keeps the new value in the
// current section, which scrolls back there when it becomes current again.
bool ScrollCurrentPaneBy(SInt32 delta);
bool ScrollCurrentPaneByAndSave(SInt32 delta);
