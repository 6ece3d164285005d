#pragma once
// Where the program's windows stand: the window layout record that travels with each song (608
// bytes: a rectangle per window kind, the frame's placement, the stacking depths and the visible
// set), capturing it from the windows, placing the windows from it and restoring their stacking.
// Every rectangle that comes from a file is pulled onto the screens that exist now, so a window
// is never put where the user cannot reach it.

#include <cstddef>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct WindowRecord;

// A rectangle entry: top, left and then height and width (or, in older documents, bottom and
// right).
struct LayoutRect {
    SInt16 top = 0, left = 0, third = 0, fourth = 0;
};

// The window layout record as it sits in memory (host order; the song file keeps it big-endian).
struct WindowLayoutRecord {
    LayoutRect windows[63];     // entry k-1 for window kind k
    SInt16 frameRect[4];        // the frame's normal rectangle: top, left, bottom, right (screen)
    UInt8 depths[24];           // stacking depth of window kinds 1 to 24
    UInt8 unused536[39];
    UInt8 frameShow;            // the frame's show command
    UInt32 visibleSet[2];       // bit k-1 of the first for window kind k
    UInt32 oldLaneRowMarker;    // the lane-row marker of the older 600-byte form
    UInt8 advanceMode;          // the Sections window: 0 off, 1 advance and play, 2 advance
    UInt8 waitSeconds;          // before the next section plays, 0 to 200
    UInt8 sectionsFlags;        // bit 0 total remaining time shown, bit 1 overall loop
    UInt8 timeColumn;           // 0 none, 1 each section's total, 2 each section's remaining time
    UInt16 tracksRowHeight;     // the Tracks window's row height (11 to 150)
    SInt16 mixerScroll;         // kept by the preferences' copy only
    UInt8 unused596[4];
    UInt32 laneRowMarker;       // non-zero while written: the lane rows follow the record
    UInt8 unused604[4];
};
static_assert(sizeof(WindowLayoutRecord) == 608);

// Offsets in the layout record.
constexpr Size kLayoutRecordSize = sizeof(WindowLayoutRecord);
constexpr Size kLayoutFrameRect = offsetof(WindowLayoutRecord, frameRect);
constexpr Size kLayoutDepths = offsetof(WindowLayoutRecord, depths);
constexpr Size kLayoutFrameShow = offsetof(WindowLayoutRecord, frameShow);
constexpr Size kLayoutVisibleSet = offsetof(WindowLayoutRecord, visibleSet);
constexpr Size kLayoutTimeColumn = offsetof(WindowLayoutRecord, timeColumn);
constexpr Size kLayoutTracksRow = offsetof(WindowLayoutRecord, tracksRowHeight);
constexpr int kLayoutKinds = 24;
static_assert(kLayoutFrameRect == 504 && kLayoutDepths == 512 && kLayoutFrameShow == 575 && kLayoutVisibleSet == 576);
static_assert(offsetof(WindowLayoutRecord, oldLaneRowMarker) == 584 && offsetof(WindowLayoutRecord, advanceMode) == 588);
static_assert(kLayoutTimeColumn == 591 && kLayoutTracksRow == 592 && offsetof(WindowLayoutRecord, mixerScroll) == 594);
static_assert(offsetof(WindowLayoutRecord, laneRowMarker) == 600);

LayoutRect LayoutEntry(const UInt8* record, int index);
void SetLayoutEntry(UInt8* record, int index, const LayoutRect& rect);

// The live state while capturing and applying: bit k-1 of gVisibleWindowMask is window kind k
// (WindowKinds.h), gWindowZOrder the depth of each kind (127 marks one already placed).
extern UInt8 gWindowZOrder[kLayoutKinds];
// Bit 3: the Transport stands in front; bit 6: the Mixer does (read by the plug-in windows).
extern UInt16 gFloatingFrontFlags;
// Bit 0 is set while a layout is applied; the floating windows are then not shown here.
extern UInt16 gWindowStateWord;
constexpr UInt16 kRestoringLayout = 0x0001;

inline UInt32 KindBit(SInt16 kind) { return kind >= 1 && kind <= 32 ? 1u << (kind - 1) : 0; }

// Makes sure a layout record exists (a new one is zero-filled with the Sections window's time
// column set); false when memory ran out.
bool EnsureWindowLayoutRecord();

// 0 for a floating window that stands in front of the frame; else 1 + the number of visible
// program windows in front of it inside the frame.
SInt16 GetWindowZOrderDepth(GrafPtr port);
void SelectAppWindow(WindowRecord* record);
void ShowAppWindow(WindowRecord* record, bool show);
void RecordWindowPlacement(WindowRecord* record, LayoutRect* rect, int index);
UINT GetFramePlacement(LayoutRect* rect);  // top, left, bottom, right
void SetFramePlacement(const LayoutRect& rect, UINT command);
void CaptureWindowLayout();
void ApplyWindowLayout(bool atStartup, const LayoutRect& frame, UINT command);
bool IsFloatingKind(SInt16 kind);
bool IsFloatingWindow(const WindowRecord* record);
bool IsSavedFrontKind(SInt16 kind, bool byDefault);
// The document flags that say how the rectangles read (bit 2 inside the frame, bit 3 height and
// width); the document's own unless a placement pass gives others.
void PlaceWindow(WindowRecord* record, const LayoutRect& rect, const LayoutRect* reference, UINT command);
void PlaceWindowAndRedraw(WindowRecord* record, const LayoutRect& rect);
void PlaceWindowIfShown(WindowRecord* record, const LayoutRect& rect, int index, const LayoutRect* reference,
                        UINT command);

// A layout record that was read (a document's or the preferences'): places every window kind
// from its entries and then applies its stacking and visibility. The record's visible set
// replaces the live one first.
void PlaceWindowsFromRecord(const UInt8* record, UInt8 documentFlags, bool atStartup);
