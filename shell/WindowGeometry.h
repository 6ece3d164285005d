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
// Content rectangles: each puts a window's content into gScratchRect, its bounds less the scroll
// bars it has (a bar's width each); empty while the window does not exist.
void GetWindowContentToScratch(const WindowRecord* record);
void EventEditorContent();
void SectionEventEditorContent();
void MarkersContent();
void RemoteContent();
void SectionsContent();
void PluginsContent();
// The rows each list window shows below its header, in its own row height.
SInt32 EventEditorVisibleRows();
SInt32 SectionEventEditorVisibleRows();
SInt32 RemoteVisibleRows();
SInt32 MarkersVisibleRows();
// The Mixer's main strips that fit beside its label column and its bus and master strips in a
// content rectangle (at most the shown main strips), those of its own content, and its
// horizontal bar's range from them (page = the strips that fit, last = the rest).
SInt32 StripsFittingIn(const Rect& content);
SInt32 MixerVisibleStrips();
void UpdateMixerScroll();
// The main mixer channels counted by kind in one pass: a channel whose hidden byte is set counts
// only in the `all` counters. Audio channels play through an audio driver, the others are MIDI;
// plug-in and ReWire channels are those routed to those port kinds.
struct MixerChannelCounts {
    SInt32 shown = 0;
    SInt32 shownAudio = 0, allAudio = 0;
    SInt32 shownMidi = 0, allMidi = 0;
    SInt32 shownPlugin = 0, allPlugin = 0;
};
MixerChannelCounts CountMixerChannelsByKind();
// The current pane's scrolled top: its pixel offset from the lane's top key (note lanes) or from
// the scroll value in twelfths of a key-row octave (other lanes), and the pitch rows above it.
SInt32 PaneOrigin();
SInt32 PaneTopPitch();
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
