#pragma once
// Where the program's windows stand: the window layout record that travels with each song (608
// bytes: a rectangle per window kind, the frame's placement, the stacking depths and the visible
// set), capturing it from the windows, placing the windows from it and restoring their stacking.
// Every rectangle that comes from a file is pulled onto the screens that exist now, so a window
// is never put where the user cannot reach it.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

struct WindowRecord;

// Offsets in the layout record.
constexpr Size kLayoutRecordSize = 608;
constexpr Size kLayoutFrameRect = 504;    // four s16: top, left, bottom, right (screen)
constexpr Size kLayoutDepths = 512;       // 24 bytes, one per window kind 1 to 24
constexpr Size kLayoutFrameShow = 575;    // the frame's show command
constexpr Size kLayoutVisibleSet = 576;   // u32 (native in memory): bit k-1 for window kind k
constexpr Size kLayoutTimeColumn = 591;   // the Sections window's time column (1 in new records)
constexpr Size kLayoutTracksRow = 592;    // u16: the Tracks window's row height (11 to 150)
constexpr int kLayoutKinds = 24;

// A rectangle entry: top, left and then height and width (or, in older documents, bottom and
// right).
struct LayoutRect {
    SInt16 top = 0, left = 0, third = 0, fourth = 0;
};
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
