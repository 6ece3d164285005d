#pragma once
// The sequence window's time axis: one shared state (zoom factor and level, the time at the left
// edge of the lane area and that edge's x) and the conversions between a window x and a song
// time that every lane, the ruler, the play cursors and the mouse tools use. A zoom level of 0 or
// more shows ticks; a negative level shows sample frames. Also the horizontal scroll model: the
// scroll bar's value counts bars, beats, frames, bar indexes or ticks, and the origin follows it.

#include "platform/toolbox/MacTypes.h"

// Level >= 0: tick mode, factor in pixels per tick; level < 0: time mode, pixels per frame.
extern SInt16 gEditorZoomLevel;
extern double gEditorZoom;
extern SInt32 gEditorOriginTick;
extern SInt64 gEditorOriginFrames;
// The window x of the lane area's left edge (the width of the row-header column).
extern SInt16 gLaneAreaLeft;
// 0 bars, 1 beats, 2 sample frames, 3 bar index, 4 ticks.
extern SInt16 gEditorScrollUnit;
// The zoom factor a section keeps (stored with it as f32), and the factor used for a section
// that keeps none.
extern float gEditorTimeScale;
// The rest of the view a section keeps: the vertical zoom step of note lanes, the scroll origin
// (0: none kept) and whether the selection follows the play position.
extern UInt8 gEditorZoomStep;
extern SInt32 gEditorScrollOrigin[2];
extern bool gSelectionFollowsPlay;

constexpr SInt16 kMinZoomLevel = -6;
// Drawing code relies on these lying outside any real window.
constexpr SInt32 kFarLeftX = -16385, kFarRightX = 16385;

// 7 for PPQ 24, 8 for 48, 9 for 96, 12 for any other resolution (of the current document).
SInt16 MaxZoomLevel();
SInt16 MaxZoomLevelFor(SInt32 ppq);
// 2^-level in tick mode, 2^-(level + 5) in time mode.
double ComputeZoomFactor(SInt16 level);
// A factor of 0 or less sets the zoom by level; a positive factor sets it by factor within the
// current mode (a tick-mode factor of 2 or more stays at level 0 rather than changing the mode).
void SetEditorZoom(SInt16 level, double factor);

// The sample rate the frame positions count in (that of the selection start, else 44100).
float EditorSampleRate();

SInt32 TickToPixelFrom(SInt32 tick, SInt32 originTick);
SInt32 TickToViewX(SInt32 tick);
SInt64 PositionToPixelUnclamped(SInt64 frames);
SInt32 PositionToPixel(SInt64 frames);
SInt64 PixelOffsetToPosition(SInt32 dx);
SInt64 PixelToPosition(SInt32 x);
SInt32 PixelToTickEx(SInt32 x, bool clampNegative);
SInt32 PixelToTick(SInt32 x);
SInt32 PixelToTickSigned(SInt32 x);

// The right edge of the sequence window's port and the tick shown there.
SInt32 GetGraphicEditorRight();
SInt32 RightEdgeTick();
bool IsTickInView(SInt32 tick);

// Scroll units.
SInt32 TicksToScrollUnits(SInt32 tick, SInt16 unit);
void ScrollUnitsToOrigin(SInt32 value, SInt16 unit, SInt32* originTick, SInt64* originFrames);
SInt32 VisibleScrollUnits(SInt32 originTick, SInt16 unit);
SInt32 PageScrollUnits();
SInt32 LineScrollStep();
// Reads the horizontal scroll bar into the origin.
void SyncOriginToScroll();
// The scroll bar's unit, range and page after the zoom, the section length or the meter changed.
void UpdateSongScrollRange();
// A horizontal scroll-bar part (SB_LINELEFT, SB_LINERIGHT, SB_PAGELEFT, SB_PAGERIGHT, or
// SB_THUMBTRACK with the thumb's value); true when the view moved.
bool ScrollLanesHorizontally(int part, SInt32 thumb = 0);
// A vertical scroll-bar part on a note or drum pane's bar: a key or drum row per line, an octave
// (12) per page, each only when not already at the end; the thumb as it is. A note lane's track
// keeps the new position as its top key. True when the pane moved.
bool ScrollLaneVertically(int pane, int part, SInt32 thumb = 0);
// Scrolls so that the tick's scroll unit is at the left edge.
void ScrollToTick(SInt32 tick);
// The zoom of the section that just became current.
void RefreshEditorViews();
// One zoom level in (direction < 0) or out (> 0), keeping the left edge's time.
void StepEditorZoom(int direction);
// Special > Zoom In (out 0) and Zoom Out (out 1), and their keys: a zoom step of the Sequence
// window, whichever window is in front (the score zooms its own way).
void ZoomFrontWindow(SInt16 out);
