/*
 * Maps between window x and song time for the sequence window, and keeps the horizontal scroll bar
 * and the view's origin in step. The sign of the zoom level picks the mode: ticks times a factor
 * from 0 up, sample frames below 0. A zoom change runs from SetEditorZoom to
 * UpdateSongScrollRange, which picks the scroll unit and range, and then to SyncOriginToScroll,
 * which turns the bar's value into the origin tick and frame. The conversions read those globals
 * directly, so a change of zoom or section must go through that chain before anything is drawn or
 * hit-tested. Ticks count from 1 and frames from 0.
 */
#include "editors/sequence/EditorCoords.h"

#include "editors/sequence/EditorDrawing.h"
#include <algorithm>
#include <cmath>
#include <limits>

#include "midi/transport/PlayCursor.h"
#include "editors/undo_services.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

// Level and factor must agree: level 4 means 2^-4, which is 1/16 pixel per tick. SetEditorZoom
// changes them together.
SInt16 gEditorZoomLevel = 4;
double gEditorZoom = 1.0 / 16;
SInt32 gEditorOriginTick = 1;
SInt64 gEditorOriginFrames = 0;
SInt16 gLaneAreaLeft = 28;
SInt16 gEditorScrollUnit = 0;
float gEditorTimeScale = 1.0f / 16;
UInt8 gEditorZoomStep = 4;
SInt32 gEditorScrollOrigin[2] = {0, 0};
bool gSelectionFollowsPlay = false;

namespace {

bool TimeMode() { return gEditorZoomLevel < 0; }

// Keeps a pixel position within what 16-bit drawing coordinates can hold. Far-off times would
// otherwise wrap round and land inside the window.
SInt32 ClampForDrawing(SInt64 x)
{
    if (x < -16384) return kFarLeftX;
    if (x > 32766) return kFarRightX;
    return static_cast<SInt32>(x);
}

SInt32 HorizontalValue()
{
    return gGraphicEditorWindow ? GetScrollBarValue(gGraphicEditorWindow, nullptr, true) : 0;
}

// The bar count is stored as two 16-bit halves. The UInt16 casts stop a low half of 0x8000 or more
// from sign-extending over the high one: high 1 and low 2 give 65538.
SInt32 SectionBars()
{
    if (!gCurrentSection) return 0;
    return static_cast<SInt32>((UInt32(UInt16(gCurrentSection->barsHigh)) << 16) | UInt16(gCurrentSection->barsLow));
}

SInt32 SectionEndTick() { return gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 1; }

// The tick of a beat count from the section start, through the meter changes.
SInt32 BeatToTick(SInt32 beats)
{
    // Binary search for the first tick whose beat count reaches the target. It relies on the count
    // not falling as ticks rise, and takes about 30 steps whatever the length of the section.
    // Halving the upper limit keeps the sums clear of overflow.
    if (beats <= 0 || !gCurrentSection) return 1;
    SInt32 low = 1, high = std::numeric_limits<SInt32>::max() / 2;
    while (low < high) {
        const SInt32 mid = low + (high - low) / 2;
        if (TicksToBeatsIn(gCurrentSection, mid) < beats)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Scroll bar values are 32-bit, so a longer frame position saturates instead of wrapping, and a
// negative one becomes 0.
SInt32 FramesToS32(SInt64 frames)
{
    return frames > std::numeric_limits<SInt32>::max() ? std::numeric_limits<SInt32>::max()
                                                       : static_cast<SInt32>(std::max<SInt64>(frames, 0));
}

}  // namespace

// For the three named resolutions the limit gives a quarter note the same smallest width: 24/128,
// 48/256 and 96/512 are each 0.1875 pixel.
SInt16 MaxZoomLevelFor(SInt32 ppq)
{
    switch (ppq) {
    case 24: return 7;
    case 48: return 8;
    case 96: return 9;
    default: return 12;
    }
}

SInt16 MaxZoomLevel() { return MaxZoomLevelFor(gPPQ); }

// The offset of 5 makes level -1 equal 2^-4, or 16 frames per pixel, and level -5 one frame per
// pixel.
double ComputeZoomFactor(SInt16 level)
{
    return level >= 0 ? std::ldexp(1.0, -level) : std::ldexp(1.0, -(level + 5));
}

void SetEditorZoom(SInt16 level, double factor)
{
    bool recompute = factor == 0;
    if (factor > 0) {
        gEditorZoom = factor;
        // The mode comes from the level in force before the call, so a caller that switches
        // section must store that section's level first, as RefreshEditorViews does.
        const bool timeMode = gEditorZoomLevel < 0;
        // The level is the whole part of the factor's power of two, while gEditorZoom keeps the
        // exact factor. In tick mode 0.1 gives log2(10) = 3.32, so level 3; in time mode 1/16
        // gives 4 - 5 = -1.
        SInt32 l = static_cast<SInt32>(std::trunc(std::log2(1.0 / factor))) - (timeMode ? 5 : 0);
        // A tick-mode factor of 2 pixels per tick or more would give a negative level and
        // silently switch to frames: such a factor stays in tick mode at level 0.
        if (!timeMode && l < 0) l = 0;
        // A very small factor in time mode, such as 1/1024 (10 - 5 = 5), would otherwise yield a
        // tick-mode level.
        if (timeMode && l >= 0) l = -1;
        level = static_cast<SInt16>(std::clamp<SInt32>(l, -32768, 32767));
    }
    // A level outside the range is pulled back and its factor recomputed, since the requested
    // factor no longer fits: at PPQ 96, level 10 becomes 9 and the factor 1/512.
    if (level > MaxZoomLevel()) {
        level = MaxZoomLevel();
        recompute = true;
    }
    if (level < kMinZoomLevel) {
        level = kMinZoomLevel;
        recompute = true;
    }
    if (recompute) gEditorZoom = ComputeZoomFactor(level);
    gEditorZoomLevel = level;
    UpdatePlayCursorWidth(static_cast<SInt8>(level));
}

// Conversions in both directions must use this same rate, or a time would not come back to the
// pixel it was drawn at.
float EditorSampleRate()
{
    const float rate = gSelectionStart.rate;
    return rate > 0 ? rate : 44100.0f;
}

// In time mode originTick is ignored and the frame origin applies. In tick mode, with factor 1/16,
// origin 1 and the lane edge at 28, tick 161 gives 160/16 + 28 = 38. Subtracting as doubles avoids
// integer overflow for distant ticks.
SInt32 TickToPixelFrom(SInt32 tick, SInt32 originTick)
{
    if (TimeMode()) return PositionToPixel(TicksToSamples(tick, EditorSampleRate()));
    const double x = std::trunc(gEditorZoom * (static_cast<double>(tick) - originTick)) + gLaneAreaLeft;
    return static_cast<SInt32>(std::clamp(x, -2147483648.0, 2147483647.0));
}

SInt32 TickToViewX(SInt32 tick) { return ClampForDrawing(TickToPixelFrom(tick, gEditorOriginTick)); }

SInt64 PositionToPixelUnclamped(SInt64 frames)
{
    const SInt64 d = frames - gEditorOriginFrames;
    // Below level -5 a frame is four pixels wide, worked out in integers without gEditorZoom.
    // PixelOffsetToPosition has to branch at the same level to stay the inverse.
    const SInt64 px = gEditorZoomLevel < -5 ? d * 4 : static_cast<SInt64>(static_cast<double>(d) * gEditorZoom);
    return px + gLaneAreaLeft;
}

SInt32 PositionToPixel(SInt64 frames) { return ClampForDrawing(PositionToPixelUnclamped(frames)); }

SInt64 PixelOffsetToPosition(SInt32 dx)
{
    const SInt64 d = gEditorZoomLevel < -5 ? (static_cast<SInt64>(dx) >> 2)
                                           : static_cast<SInt64>(static_cast<double>(dx) / gEditorZoom);
    return d + gEditorOriginFrames;
}

// An x over the row headers counts as the left edge, so the result is not before the origin.
SInt64 PixelToPosition(SInt32 x) { return PixelOffsetToPosition(std::max(x - gLaneAreaLeft, 0)); }

// The inverse of TickToViewX: with factor 1/16, origin 1 and the edge at 28, x 38 gives 10 * 16 +
// 1 = 161. clampNegative matters in time mode alone; in tick mode an x left of the edge gives a
// tick before the origin in either case. The result is at least 1.
SInt32 PixelToTickEx(SInt32 x, bool clampNegative)
{
    double tick;
    if (!TimeMode()) {
        tick = std::trunc((static_cast<double>(x) - gLaneAreaLeft) / gEditorZoom + gEditorOriginTick);
    } else {
        SInt32 dx = x - gLaneAreaLeft;
        if (dx < 0 && clampNegative) dx = 0;
        ConductorState state;
        tick = static_cast<double>(SamplesToTicks(&state, PixelOffsetToPosition(dx), EditorSampleRate()));
    }
    return static_cast<SInt32>(std::clamp(tick, 1.0, 2147483647.0));
}

SInt32 PixelToTick(SInt32 x) { return PixelToTickEx(x, true); }
SInt32 PixelToTickSigned(SInt32 x) { return PixelToTickEx(x, false); }

SInt32 GetGraphicEditorRight()
{
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window) return gLaneAreaLeft + 640;
    RECT r{};
    GetClientRect(gGraphicEditorWindow->window, &r);
    return r.right;
}

// The client's right edge is exclusive, hence the - 1, and the strip under the vertical scroll
// bars does not count as visible.
SInt32 RightEdgeTick() { return PixelToTick(GetGraphicEditorRight() - 1 - EditorScrollBarMargin()); }

bool IsTickInView(SInt32 tick) { return tick >= gEditorOriginTick && RightEdgeTick() >= tick; }

// Unit 0 rounds up to whole bars, which suits lengths. For a position in bars, callers pass 3
// instead to get the bar index.
SInt32 TicksToScrollUnits(SInt32 tick, SInt16 unit)
{
    switch (unit) {
    case 1: return gCurrentSection ? static_cast<SInt32>(TicksToBeatsIn(gCurrentSection, tick)) : 0;
    case 2: return FramesToS32(TicksToSamples(tick, EditorSampleRate()));
    case 3: return TicksToBarIndex(tick);
    case 4: return tick;
    default: return TicksToBarsRoundedUp(tick);
    }
}

// Unit 2 keeps the exact frame, because going through a tick would lose the part of a tick. The
// other units find the tick first and derive the frame from it. Units 0 and 3 both read the value
// as a bar.
void ScrollUnitsToOrigin(SInt32 value, SInt16 unit, SInt32* originTick, SInt64* originFrames)
{
    SInt64 frames = 0;
    SInt32 tick;
    switch (unit) {
    case 1: tick = BeatToTick(value); break;
    case 2: {
        frames = value;
        ConductorState state;
        tick = static_cast<SInt32>(std::max<SInt64>(1, SamplesToTicks(&state, frames, EditorSampleRate())));
        break;
    }
    case 4: tick = std::max(1, value); break;
    default: tick = BarToTicks(value); break;
    }
    if (frames == 0) frames = TicksToSamples(tick, EditorSampleRate());
    *originTick = tick;
    *originFrames = frames;
}

// One unit less than the view holds, so a page scroll keeps some of the old view on screen: from
// bar 1 to bar 9 the page is 7. The minimum of 2 keeps paging moving when less than a unit or two
// fits.
SInt32 VisibleScrollUnits(SInt32 originTick, SInt16 unit)
{
    return std::max(2, TicksToScrollUnits(RightEdgeTick(), unit) - TicksToScrollUnits(originTick, unit) - 1);
}

SInt32 PageScrollUnits() { return VisibleScrollUnits(gEditorOriginTick, gEditorScrollUnit); }

SInt32 LineScrollStep()
{
    // The step is 32 pixels at each of these levels: 512 frames at 16 frames per pixel for level
    // -1, and 32 frames at one per pixel for level -5.
    if (gEditorZoomLevel <= -1 && gEditorZoomLevel >= -5) return 1 << (gEditorZoomLevel + 10);
    return 1;
}

void SyncOriginToScroll()
{
    SInt32 tick = 1;
    SInt64 frames = 0;
    ScrollUnitsToOrigin(HorizontalValue(), gEditorScrollUnit, &tick, &frames);
    if (tick != gEditorOriginTick) InvalidateLaneRows();
    gEditorOriginFrames = frames;
    gEditorOriginTick = tick;
}

void UpdateSongScrollRange()
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !gCurrentSection) return;
    const SInt32 bars = SectionBars();
    // An empty section has nothing to scroll, so the bar is disabled and the origin goes back to
    // the start.
    if (bars == 0) {
        SetScrollBarValue(w, nullptr, true, 0);
        SetScrollBarMax(w, nullptr, true, 0);
        EnableScrollBarControl(w, nullptr, true, 0);
        gEditorOriginTick = 1;
        gEditorOriginFrames = 0;
        return;
    }
    ConductorState state;
    GetConductorStateAtIn(gEditorOriginTick, gCurrentSection, &state);
    const SInt32 visible = GetGraphicEditorRight() - EditorScrollBarMargin() - gLaneAreaLeft;
    // Beats replace bars once a bar takes more than half the visible width, as bar steps would
    // then jump too far. With 1920 ticks to a bar and 1000 pixels visible, factor 1 gives 1920 >
    // 500, so beats; factor 1/16 gives 120, so bars.
    SInt16 unit = 0;
    if (TimeMode())
        unit = 2;
    else if (gEditorZoom * state.ticksPerBar > visible / 2.0)
        unit = 1;
    SInt32 maximum = bars;
    if (unit == 1) maximum = TicksToScrollUnits(SectionEndTick(), 1);
    if (unit == 2) maximum = TicksToScrollUnits(SectionEndTick(), 2);
    const SInt32 oldOrigin = gEditorOriginTick;
    SetScrollBarPage(w, nullptr, true, VisibleScrollUnits(gEditorOriginTick, unit));
    SetScrollBarMax(w, nullptr, true, maximum);
    // A new unit keeps the same time at the left edge.
    SetScrollBarValue(w, nullptr, true, TicksToScrollUnits(oldOrigin, unit == 0 ? 3 : unit));
    // Must be set before SyncOriginToScroll, which reads the bar's value in this unit.
    gEditorScrollUnit = unit;
    SyncOriginToScroll();
    EnableScrollBarControl(w, nullptr, true, 1);
}

bool ScrollLanesHorizontally(int part, SInt32 thumb)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w) return false;
    const SInt32 value = HorizontalValue();
    const SInt32 last = GetScrollBarMax(w, nullptr, true);
    SInt32 next = value;
    switch (part) {
    case SB_LINELEFT:
        if (value > 0) next = value - LineScrollStep();
        break;
    case SB_LINERIGHT:
        if (value < last) next = value + LineScrollStep();
        break;
    case SB_PAGELEFT:
        if (value >= 1) next = value - PageScrollUnits();
        break;
    case SB_PAGERIGHT:
        if (value < last) next = value + PageScrollUnits();
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: next = thumb; break;
    default: break;
    }
    // Line and page steps may overshoot, and are cut here: value 3 with a page of 7 gives -4,
    // which becomes 0. The inner max keeps the limits valid if the maximum is negative.
    next = std::clamp(next, 0, std::max(0, last));
    if (next == value && part != SB_THUMBTRACK) return false;
    // The section keeps where the user scrolled it to.
    if (!ScrollCurrentPaneByAndSave(next - value)) {
        SyncOriginToScroll();
        RedrawSequenceWindow();
    }
    return true;
}

bool ScrollLaneVertically(int pane, int part, SInt32 thumb)
{
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || pane < 0 || pane >= gLaneRowCount) return false;
    HWND bar = PaneScrollBar(pane);
    if (!bar) return false;
    const SInt32 value = GetScrollBarValue(w, bar, false);
    const SInt32 last = GetScrollBarMax(w, bar, false);
    SInt32 next = value;
    switch (part) {
    case SB_LINEUP:
        if (value > 0) next = value - 1;
        break;
    case SB_LINEDOWN:
        if (value < last) next = value + 1;
        break;
    case SB_PAGEUP:
        if (value > 0) next = value - 12;
        break;
    case SB_PAGEDOWN:
        if (value < last) next = value + 12;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: next = thumb; break;
    default: break;
    }
    next = std::clamp(next, 0, std::max(0, last));
    if (next == value) return false;
    SetScrollBarValue(w, bar, false, next);
    // A note lane's position is its track's, which it shows again when the pane is next made
    // current; a drum lane keeps its own.
    const UInt8* row = PaneRow(pane);
    if (!(row[kPaneFlags] & kPaneKeepsScroll))
        if (TrackRecord* t = GetTrackRecordByNumber(row[kPaneTrack]))
            t->noteRow = static_cast<UInt8>(std::min<SInt32>(255, GetScrollBarValue(w, bar, false)));
    RedrawSequenceWindow();
    return true;
}

// The scroll is passed on as a difference from the bar's present value, so the bar and
// gEditorScrollUnit must already match the zoom. StepEditorZoom therefore calls
// UpdateSongScrollRange first.
void ScrollToTick(SInt32 tick)
{
    const SInt32 value = TicksToScrollUnits(tick, gEditorScrollUnit == 0 ? 3 : gEditorScrollUnit);
    ScrollCurrentPaneByAndSave(value - HorizontalValue());
}

void RefreshEditorViews()
{
    if (!gCurrentSection) return;
    float factor = gCurrentSection->editorTimeScale;
    // Written as a negation so that a NaN counts as no kept factor, just like 0 or less.
    if (!(factor > 0)) {
        gCurrentSection->editorTimeScale = gEditorTimeScale;
        factor = gEditorTimeScale;
    }
    gEditorZoomLevel = gCurrentSection->zoom;
    SetEditorZoom(gEditorZoomLevel, factor);
    UpdateSongScrollRange();
}

void StepEditorZoom(int direction)
{
    const SInt32 left = gEditorOriginTick;
    // Zooming in past a pixel per tick goes on in sample frames (16 frames a pixel), down to 4
    // pixels a frame; zooming out of the frames comes back to a pixel per tick.
    const SInt16 level = static_cast<SInt16>(
        std::clamp<int>(gEditorZoomLevel + (direction < 0 ? -1 : 1), kMinZoomLevel, MaxZoomLevel()));
    // Factor 0 makes the zoom follow from the level, so a step from an in-between factor such as
    // 0.1 lands on a power of two. The result is stored in the section, where RefreshEditorViews
    // finds it again.
    SetEditorZoom(level, 0);
    if (gCurrentSection) {
        gCurrentSection->zoom = static_cast<SInt8>(gEditorZoomLevel);
        gCurrentSection->editorTimeScale = static_cast<float>(gEditorZoom);
    }
    UpdateSongScrollRange();
    ScrollToTick(left);
    RedrawSequenceWindow();
}

void ZoomFrontWindow(SInt16 out)
{
    EraseAllPlayCursors();
    // The selection start keeps its place on screen when it was in view; otherwise the left
    // edge's time does.
    const SInt32 start = std::max<SInt32>(1, SInt32(gSelectionStart.tick));
    const bool shown = IsTickInView(start);
    const SInt32 x = TickToViewX(start);
    StepEditorZoom(out ? 1 : -1);
    if (!shown) return;
    // If the start was at x 228 and the new zoom puts it at 428, the time 200 pixels right of the
    // lane edge becomes the new origin, which brings the start back to about 228, as near as the
    // scroll unit allows. The signed conversion is needed because moved is negative when zooming
    // out pulls the start left.
    const SInt32 moved = TickToViewX(start) - x;
    if (moved != 0) ScrollToTick(std::max<SInt32>(1, PixelToTickSigned(gLaneAreaLeft + moved)));
    RedrawSequenceWindow();
}
